// Fills the native units' diagnostic slots (overlay/overlay_debug_face.h),
// before main.
#include "overlay/overlay_debug_face.h"
#include "psx_dirty_ram.h"
#include "psx_host_spans.h"

// Named by the layer's registration point (*_fills.cpp), so this unit and its filled slots are always there.
extern "C" const int overlay_debug_faces_filled = 1;

namespace {

const bool s_filled = [] {
    g_overlay_debug_face = {dirty_ram_xprobe_call_note, dirty_ram_xprobe_depth_word(), host_span_begin, host_span_end};
    return true;
}();

}  // namespace
