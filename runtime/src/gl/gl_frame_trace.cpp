/*
 * Keeps one observer by value; passing null empties every slot.
 */
#include "gl/gl_frame_trace.h"

constinit GlFrameTraceObserver g_gl_frame_trace = {};

void gl_frame_trace_observe(const GlFrameTraceObserver* observer) {
    g_gl_frame_trace = observer ? *observer : GlFrameTraceObserver{};
}
