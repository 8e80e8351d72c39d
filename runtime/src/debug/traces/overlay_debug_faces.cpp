// Fills the native units' diagnostic slots (overlay/overlay_debug_face.h),
// before main.
#include "overlay/overlay_debug_face.h"
#include "psx_dirty_ram.h"
#include "psx_host_spans.h"

// Named in the link so this unit, and with it the filled slots, is always there.
extern "C" const int overlay_debug_faces_filled = 1;

namespace {

const bool s_filled = [] {
    g_overlay_debug_face = {dirty_ram_xprobe_call_note, host_span_begin, host_span_end};
    return true;
}();

}  // namespace
