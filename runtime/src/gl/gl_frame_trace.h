// What the renderer's eye-pair transactions tell a frame trace (stage times,
// draw counts, GPU timings, outcome), through an observer the diagnostics
// fill in before main. Without one no record opens and nothing is traced.
#pragma once
#include <cstdint>

#include "psx_frame_trace_stages.h"

struct GlFrameTraceObserver {
    void (*configure_from_env)(void);
    void (*set_clock)(PsxFrameTraceClock clock);
    void (*reset)(void);
    int (*enabled)(void);
    int (*open)(void);
    void (*add)(unsigned stage, uint64_t us);
    void (*attempt)(uint64_t attempt, int shed, int shed_ms);
    void (*result)(int published, uint64_t pair_id, int failed_eye, const char* failure);
    void (*draw)(int eye, uint32_t prims, uint32_t tex_prims);
    void (*eye_cycles)(int eye, uint32_t cycles);
    void (*gpu)(uint64_t bytes, unsigned count);
    void (*gpu_sample)(uint32_t scene_us, uint32_t present_us, uint32_t age_frames);
    void (*flag)(uint32_t bits);
    void (*note)(const char* text);
    void (*commit)(void);
};

extern GlFrameTraceObserver g_gl_frame_trace;
// Takes the observer in place of the one before (null: none).
void gl_frame_trace_observe(const GlFrameTraceObserver* observer);

// The renderer's side: each tells the observer, or does nothing without one.
namespace gl_trace {

inline void configure_from_env() {
    if (g_gl_frame_trace.configure_from_env) g_gl_frame_trace.configure_from_env();
}
inline void set_clock(PsxFrameTraceClock clock) {
    if (g_gl_frame_trace.set_clock) g_gl_frame_trace.set_clock(clock);
}
inline void reset() {
    if (g_gl_frame_trace.reset) g_gl_frame_trace.reset();
}
inline int enabled() { return g_gl_frame_trace.enabled ? g_gl_frame_trace.enabled() : 0; }
inline int open() { return g_gl_frame_trace.open ? g_gl_frame_trace.open() : 0; }
inline void add(unsigned stage, uint64_t us) {
    if (g_gl_frame_trace.add) g_gl_frame_trace.add(stage, us);
}
inline void attempt(uint64_t attempt, int shed, int shed_ms) {
    if (g_gl_frame_trace.attempt) g_gl_frame_trace.attempt(attempt, shed, shed_ms);
}
inline void result(int published, uint64_t pair_id, int failed_eye, const char* failure) {
    if (g_gl_frame_trace.result) g_gl_frame_trace.result(published, pair_id, failed_eye, failure);
}
inline void draw(int eye, uint32_t prims, uint32_t tex_prims) {
    if (g_gl_frame_trace.draw) g_gl_frame_trace.draw(eye, prims, tex_prims);
}
inline void eye_cycles(int eye, uint32_t cycles) {
    if (g_gl_frame_trace.eye_cycles) g_gl_frame_trace.eye_cycles(eye, cycles);
}
inline void gpu(uint64_t bytes, unsigned count) {
    if (g_gl_frame_trace.gpu) g_gl_frame_trace.gpu(bytes, count);
}
inline void gpu_sample(uint32_t scene_us, uint32_t present_us, uint32_t age_frames) {
    if (g_gl_frame_trace.gpu_sample) g_gl_frame_trace.gpu_sample(scene_us, present_us, age_frames);
}
inline void flag(uint32_t bits) {
    if (g_gl_frame_trace.flag) g_gl_frame_trace.flag(bits);
}
inline void note(const char* text) {
    if (g_gl_frame_trace.note) g_gl_frame_trace.note(text);
}
inline void commit() {
    if (g_gl_frame_trace.commit) g_gl_frame_trace.commit();
}

}  // namespace gl_trace
