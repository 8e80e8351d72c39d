// The wall-clock pacer and the small per-frame decisions around it: who owns
// the cadence, which swap interval to ask for, the fast-forward speed and the
// late-present clock.
#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/env_registry.h"
#include "gl/gl_renderer.h"
#include "gpu/gpu_backend.h"
#include "netplay/netplay_glue.h"
#include "present/opengl/present_gl.h"
#include "present/frame/present.h"
#include "psx_host_wait.h"
#include "psx_latency_ring.h"
#include "state/capture_cli.h"
#include "common/log.h"

extern "C" {
// Default of about 59.82 Hz (1000 / 16.7176). refresh_host_display_cadence rewrites it to the
// panel's period on a close match and to the guest's otherwise. A value that is not above zero
// means no pacing at all.
double g_frame_period_ms = 16.71756897203326;
double g_guest_frame_period_ms = 16.71756897203326;
// Zero means the refresh is unknown, and then neither vsync ownership nor a synchronized swap
// interval is granted.
double g_host_refresh_hz = 0.0;
double g_fast_forward_preference = 4.0;
int32_t g_fast_forward_toggle_mode = 0;
PsxPresentFrameState g_present_frame{};

int psx_present_host_late(void) { return g_present_frame.present_late ? 1 : 0; }
uint64_t psx_present_late_vblanks(void) { return g_present_frame.late_vblanks; }
int psx_presentation_fast_forward(void) { return g_present_frame.fast_forward ? 1 : 0; }
uint64_t host_frame_pacer_deadline(void) { return g_present_frame.pacer.deadline; }
}

namespace {

// About 200 ms at the default period. It is both the lateness that makes the pacer restart and the
// limit handed to the host wait.
constexpr uint64_t kCatchUpPeriods = 12;

// Kept for the whole run and shared by the vsync decisions, the display probe and the late clock.
// A late_clock of 0 means not started, and a last_probe_ms of 0 means never probed.
struct CadenceState {
    uint64_t late_clock = 0;
    int late_enabled = -1;  // read once
    int vsync_disabled = 0;
    int slow_presents = 0;
    uint32_t last_probe_ms = 0;
    // It differs from the -1 SDL returns for a failed display query, so the first probe counts as
    // a move even when that query fails.
    int display = -2;  // none measured yet
};
CadenceState s_cadence;

// That vendor's OpenGL driver on the render thread, windowed: the desktop
// composes the swaps, so the driver's vsync does not keep the panel's time.
bool desktop_composes() {
    return g_video_renderer == 1 && present_gl_active() && g_fullscreen != 2 && gl_renderer_render_thread_active() &&
        gl_renderer_vendor_is_nvidia();
}

// The environment override is tested first and wins over the composed desktop. Cadence ownership
// and the swap interval both ask here, so they cannot disagree about the driver.
bool driver_trusted() {
    if (psx_env_on("PSX_TRUST_DRIVER_VSYNC")) return true;
    return !desktop_composes();
}

double round_tenth(double v) { return std::floor(v * 10.0 + 0.5) / 10.0; }

}  // namespace

extern "C" {

// A zero deadline makes the next frame_pacer_wait return at once and start a new schedule from its
// own time.
void frame_pacer_reset(PsxFramePacer* pacer) {
    if (pacer) pacer->deadline = 0;
}

// Returns what the host wait reports, or 0 when it did not wait. The negated comparison also turns
// away a NaN period.
uint64_t frame_pacer_wait(PsxFramePacer* pacer, double period_ms) {
    if (!pacer || !(period_ms > 0)) return 0;
    const uint64_t freq = SDL_GetPerformanceFrequency();
    const uint64_t period = uint64_t(period_ms * double(freq) / 1000.0);
    const uint64_t now = SDL_GetPerformanceCounter();
    // A short stall is caught up, so the rate over seconds stays the guest's;
    // after a long one (or on the first frame) the pacer starts again from now.
    if (pacer->deadline == 0 || now > pacer->deadline + kCatchUpPeriods * period) {
        pacer->deadline = now + period;
        return 0;
    }
    const uint64_t waited = psx_host_wait_until(pacer->deadline, freq, kCatchUpPeriods * period);
    // The step is taken from the old deadline, not from now, so a late frame is repaid by the next
    // ones. With a period of 100 ticks and a deadline of 1000, a call at 1250 moves the deadline
    // to 1100, while a call at 2201 is past the 12 periods and restarts at 2301.
    pacer->deadline += period;
    return waited;
}

int psx_present_vsync_disabled(void) { return s_cadence.vsync_disabled; }
void psx_present_disable_vsync(void) { s_cadence.vsync_disabled = 1; }
// Returns the count including this call, so the first slow present yields 1.
int psx_present_note_slow(void) { return ++s_cadence.slow_presents; }

// Returns 1 when blocking swaps alone can keep the guest's time. At a guest rate of 59.82 Hz the
// 2% band is about 1.2 Hz, so a 60 Hz panel qualifies and a 75 or 120 Hz one does not.
int present_vsync_owns_cadence(void) {
    if (g_video_vsync == 0 || g_video_vsync == 2) return 0;
    if (psx_present_vsync_disabled() || !driver_trusted()) return 0;
    if (!(g_frame_period_ms > 0) || !(g_host_refresh_hz > 0) || !(g_guest_frame_period_ms > 0)) return 0;
    const double guest_hz = 1000.0 / g_guest_frame_period_ms;
    return std::fabs(g_host_refresh_hz - guest_hz) <= 0.02 * guest_hz ? 1 : 0;
}

int psx_present_vsync_owns_cadence(void) { return present_vsync_owns_cadence(); }

// Looser than ownership: any panel at 98% of the paced rate or faster gets synchronized swaps,
// with the wall-clock pacer still setting the speed. For 59.82 Hz the floor is about 58.6 Hz, so
// 144 Hz passes, while 50 Hz gets 0 because waiting for it would slow the guest.
int present_effective_swap_interval(void) {
    if (psx_capture_requested() || psx_present_vsync_disabled() || g_netplay_vsync_forced_off) return 0;
    const double rate = g_frame_period_ms > 0 ? 1000.0 / g_frame_period_ms : 0.0;
    if (!driver_trusted()) return 0;
    if ((g_video_vsync == 1 || g_video_vsync == -1) && g_host_refresh_hz > 0 && rate > 0 &&
        g_host_refresh_hz >= 0.98 * rate)
        return g_video_vsync;
    return 0;
}

// Returns -1 for "max", "MAX" or "0", otherwise a factor rounded to tenths. The variable may go up
// to 16, the preference only to 5.
double manual_fast_forward_multiplier(void) {
    const char* v = psx_env_get("PSX_FAST_FORWARD_SPEED");
    if (v && *v) {
        if (!std::strcmp(v, "max") || !std::strcmp(v, "MAX") || !std::strcmp(v, "0")) return -1.0;
        char* end = nullptr;
        const double d = std::strtod(v, &end);
        // The whole text must be a number in range. "2x" or "20" is not clamped but dropped, and
        // the preference is used instead.
        if (end && *end == '\0' && std::isfinite(d) && d >= 1.0 && d <= 16.0) return round_tenth(d);
    }
    double p = g_fast_forward_preference;
    // NaN has to be replaced before the clamps, since both comparisons would be false for it.
    if (!std::isfinite(p)) p = 4.0;
    if (p < 1.0) p = 1.0;
    if (p > 5.0) p = 5.0;
    return round_tenth(p);
}

// On unless the variable is exactly "0". The answer is cached at the first call, so later changes
// to the environment have no effect.
int late_present_enabled(void) {
    if (s_cadence.late_enabled < 0) {
        const char* v = psx_env_get("PSX_LATE_PRESENT");
        s_cadence.late_enabled = (v && !std::strcmp(v, "0")) ? 0 : 1;
    }
    return s_cadence.late_enabled;
}

// Returns how many whole periods this present is behind its clock. The first call, and one 12 or
// more periods late, restarts the clock and reports 0.
uint64_t psx_late_clock_tick(uint64_t now, uint64_t period) {
    if (period == 0) return 0;
    uint64_t& clock = s_cadence.late_clock;
    if (clock == 0 || now >= clock + 12 * period) {
        clock = now + period;
        return 0;
    }
    const uint64_t old = clock;
    // Normally the clock steps one period: at 1000 with period 100, a present at 1250 returns 2
    // and leaves 1100. The second bound keeps early presents from pushing it far ahead: a present
    // at 850 leaves 950, not 1100.
    clock = std::min(old + period, now + period);
    return now > old ? (now - old) / period : 0;
}

void psx_late_clock_reset(void) { s_cadence.late_clock = 0; }

void apply_present_cadence(void) {
    const int interval = present_effective_swap_interval();
    // SDL's renderer is given only on or off, so an interval of -1 becomes 1 here, while the
    // latency ring receives the interval itself.
    if (sdl_renderer) SDL_RenderSetVSync(sdl_renderer, interval != 0 ? 1 : 0);
    latency_ring_set_present_mode(interval);
}

void refresh_host_display_cadence(SDL_Window* window, int force_log, int force_probe) {
    if (!window) return;
    const uint32_t now = SDL_GetTicks();
    const int display = SDL_GetWindowDisplayIndex(window);
    // On an unchanged display, probes are at least a second apart unless forced. The unsigned
    // difference stays right when the tick counter wraps.
    if (!force_probe && display == s_cadence.display && s_cadence.last_probe_ms && now - s_cadence.last_probe_ms < 1000)
        return;
    // Tick 0 is stored as 1, because 0 stands for never probed.
    s_cadence.last_probe_ms = now ? now : 1;
    double rate = 0;
    SDL_DisplayMode mode;
    if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0)
        rate = mode.refresh_rate;
    // A positive override replaces SDL's answer, even when SDL gave none. Text that atof reads as
    // 0 is ignored.
    if (const char* o = psx_env_get("PSX_HOST_REFRESH_HZ")) {
        const double v = std::atof(o);
        if (v > 0) rate = v;
    }
    const bool moved = display != s_cadence.display || std::fabs(rate - g_host_refresh_hz) > 0.05;
    if (!force_log && !moved) return;
    s_cadence.display = display;
    g_host_refresh_hz = rate;
    // The renderer measures its display timing afresh for the new rate.
    if (moved) gl_renderer_invalidate_display_rate();
    // Pacing follows the panel when it is within 2% of the guest's rate.
    g_frame_period_ms = g_guest_frame_period_ms;
    // With a 59.82 Hz guest, a 60 Hz panel is 0.18 Hz off and the period becomes 16.6667 ms. A 120
    // Hz panel leaves the guest's period, restored just before so that an earlier panel's value
    // does not linger.
    const double guest_hz = g_guest_frame_period_ms > 0 ? 1000.0 / g_guest_frame_period_ms : 0.0;
    if (rate > 0 && guest_hz > 0 && std::fabs(rate - guest_hz) <= 0.02 * guest_hz) {
        g_frame_period_ms = 1000.0 / rate;
        PSX_I(MAIN, "sync-to-host-refresh: pacing to %.1f Hz panel (%.4f ms/frame)\n", rate, g_frame_period_ms);
    } else if (rate > 0) {
        PSX_I(MAIN, "host panel %.1f Hz does not match guest cadence; keeping %.2f Hz pacing\n", rate, guest_hz);
    } else {
        PSX_W(MAIN, "host refresh unknown; keeping %.2f Hz pacing\n", guest_hz);
    }
    // Has to come last, since the interval is worked out from the refresh rate and frame period
    // set above.
    apply_present_cadence();
}

void log_present_cadence(void) {
    if (present_vsync_owns_cadence())
        PSX_I(MAIN, "present cadence: driver vsync (%.1f Hz panel; wall-clock cap %.4f ms/frame)\n", g_host_refresh_hz,
              g_frame_period_ms);
    else if (!(g_frame_period_ms > 0)) PSX_I(MAIN, "present cadence: uncapped (no pacer, no vsync)\n");
    else if (g_video_vsync == 0) PSX_I(MAIN, "present cadence: wall-clock pacer (%.4f ms/frame)\n", g_frame_period_ms);
    else if (!driver_trusted())
        PSX_I(MAIN, "present cadence: wall-clock pacer (%.4f ms/frame); driver vsync off (%s)\n", g_frame_period_ms,
              "Windows GL, NVIDIA render thread: DWM composes");
    else if (present_effective_swap_interval() != 0)
        PSX_I(MAIN, "present cadence: wall-clock pacer (%.4f ms/frame); synchronized swaps on %.0f Hz panel\n",
              g_frame_period_ms, g_host_refresh_hz);
    else if (g_host_refresh_hz > 0)
        PSX_I(MAIN, "present cadence: wall-clock pacer (%.4f ms/frame); driver vsync off on %.0f Hz panel\n",
              g_frame_period_ms, g_host_refresh_hz);
    else
        PSX_W(MAIN,
              "present cadence: wall-clock pacer (%.4f ms/frame); driver vsync off (host refresh "
              "unknown)\n",
              g_frame_period_ms);
}

}  // extern "C"
