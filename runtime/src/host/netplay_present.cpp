/*
 * Turns a netplay match's picture choices into widescreen state and a swap interval. The uncap
 * sets a shared forced-off flag and the restore clears it; both then push the resulting interval
 * to the presenters.
 */
#include "host/netplay_present.h"

#include <cstdint>

#include "gl/gl_renderer.h"
#include "netplay/netplay_glue.h"
#include "present/frame/present.h"
#include "psx_netplay.h"
#include "psx_widescreen.h"

namespace {

// The swap interval the settings and the forced-off flag give, to every presenter.
void apply_present_mode() {
    if (g_gl_active) gl_renderer_set_swap_interval(present_effective_swap_interval());
    apply_present_cadence();  // the software path's renderer and the latency ring
}

}  // namespace

void apply_netplay_local_viewport_aspect(bool on) {
    const int32_t aspect = g_netplay_local_viewport_aspect;
    // Turning the viewport off leaves any display aspect set by an earlier call in place.
    if (!on || g_netplay_local_viewport != 1 || aspect <= 0 || aspect > 4) {
        gpu_ws_set_netplay_local_viewport(0, 0);
        return;
    }
    gpu_ws_set_netplay_local_viewport(1, psx_netplay_local_port() == 1 ? 1 : 0);
    // Cross-multiplying compares ratios without division, so 7:3 also counts as 21:9 (7 * 9 = 3 *
    // 21 = 63).
    const bool now_21_9 = uint64_t(g_video_aspect_num) * 9 == uint64_t(g_video_aspect_den) * 21;
    if (aspect == 2 || (aspect == 4 && now_21_9)) psx_mod_set_fixed_display_aspect(21, 9);
    else psx_mod_set_fixed_display_aspect(16, 9);
    if (aspect == 3) psx_mod_set_adaptive_display_aspect(21, 9);
}

void netplay_host_present_uncap() {
    g_netplay_vsync_forced_off = 1;
    apply_present_mode();
}

void netplay_restore_present_vsync() {
    // Without an earlier uncap this does nothing, so teardown may call it for any session.
    if (!g_netplay_vsync_forced_off) return;
    g_netplay_vsync_forced_off = 0;
    apply_present_mode();
}
