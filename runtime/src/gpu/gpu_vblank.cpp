// Vertical blank: field flags, per-frame roll-overs, the VBLANK interrupt and
// the hand-over of the finished frame to the host.
#include "gpu/gpu_backend.h"
#include "gpu/gpu_state.h"
#include "gpu/gpu_ws_face.h"
#include "psx_device_bus.h"
#include "psx_device_observer.h"
#include "psx_gpu_timeline_kinds.h"
#include "psx_irq_lines.h"
#include "psx_ws_gpu.h"

extern "C" {

// Runs the once-per-frame step in a fixed order: field flag, counter roll-over, widescreen notice,
// interrupt, host callback, then the render thread's frame boundary. A present can instead be
// armed and flushed later; s_present_pending holds the request and s_flushing_present keeps a
// callback that reaches the flush again from nesting.
void gpu_vblank_tick(void) {
    g_gpu.lcf ^= 1;
    if (g_gpu.vertical_interlace) {
        g_gpu.interlace_field = (~g_gpu.lcf) & 1;
        gpu_status_fields_changed();
    }
    psx_device_gpu_timeline(PSX_GTL_VBLANK, g_gpu.interlace_field, 0);
    // Uses the hold before it is decremented, so a hold of 2 sets the skip flag for exactly two
    // ticks and clears it on the third.
    g_gpu.s_d24_present_skip = g_gpu.s_d24_present_hold > 0 ? 1 : 0;
    if (g_gpu.s_d24_present_hold > 0) g_gpu.s_d24_present_hold--;
    // A frame without samples leaves the last published range in place.
    if (g_gpu.g_doff_cnt_this) {
        g_gpu.g_doff_min_last = g_gpu.g_doff_min_this;
        g_gpu.g_doff_max_last = g_gpu.g_doff_max_this;
        g_gpu.g_doff_cnt_last = g_gpu.g_doff_cnt_this;
    }
    g_gpu.g_doff_min_this = 0x7FFFFFFF;
    g_gpu.g_doff_max_this = -0x7FFFFFFF;
    g_gpu.g_doff_cnt_this = 0;
    g_gpu.gpustat_poll_count = 0;
    g_gpu_ws_face.gpu_ws_on_vblank();
    psx_irq_raise(PSX_IRQ_VBLANK, 0);
    // No netplay engine is linked, so the frame is presented straight away.
    if (g_gpu.vblank_callback) g_gpu.vblank_callback();
    gr_render_thread_frame_boundary();
}

void gpu_set_vblank_callback(GpuVblankCallback fn) { g_gpu.vblank_callback = fn; }

void gpu_vblank_arm_deferred_present(void) {
    if (g_gpu.s_present_pending == 0) g_gpu.s_present_pending = 1;
}

int gpu_vblank_present_pending(void) { return g_gpu.s_present_pending; }

void gpu_vblank_clear_deferred_present(void) {
    g_gpu.s_present_pending = 0;
    g_gpu.s_flushing_present = 0;
}

void gpu_vblank_release_present_flush_guard(void) { g_gpu.s_flushing_present = 0; }

void gpu_vblank_flush_present(void) {
    if (g_gpu.s_flushing_present || !(g_gpu.s_present_pending & 1) || g_psx_device_bus.in_exception()) return;
    g_gpu.s_flushing_present = 1;
    // A callback that arms another present gets a further pass instead of recursion; with no
    // callback the request is dropped.
    if (g_gpu.s_present_pending == 1) {
        do {
            g_gpu.s_present_pending = 0;
            if (!g_gpu.vblank_callback) break;
            g_gpu.vblank_callback();
        } while (g_gpu.s_present_pending == 1);
    }
    g_gpu.s_flushing_present = 0;
}

}  // extern "C"
