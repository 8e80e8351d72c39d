/*
 * Measures the running session once per frame and reports it as log lines, a window title and the
 * performance panel. frame_diagnostics_tick calls the separate ticks in turn, and those defined
 * here return early until their interval has passed. Rates come from the difference between two
 * samples of running counters, after which the newer sample becomes the next starting point. The
 * report interval and the fps switch start at -1 and are read from the environment on first use.
 * All this state is in plain statics without a lock.
 */
#include "host/frame/frame_diagnostics.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/env_registry.h"
#include "common/log.h"
#include "gl/gl_renderer.h"
#include "gpu/render_ring.h"
#include "present/dynres/dynres_feed.h"
#include "host/frame/host_frame.h"
#include "host/frame/performance_panel.h"
#include "present/frame/present.h"
#include "present/frame/openxr_ready.h"
#include "host/frame/runtime_perf.h"
#include "present/postfx/frame_filters.h"
#include "psx_audio.h"
#include "psx_clock.h"
#include "psx_env_number.h"

namespace {

constexpr double kNtscHz = 59.817309662241875;
constexpr double kPalHz = 49.74685050299417;

struct FrameReport {
    int interval_ms = -1;  // -1 not read, 0 off
    // The first_ values stay fixed and give the average over the whole run. The last_ values move
    // with each report and give the current rate.
    uint32_t first_ticks = 0, last_ticks = 0;
    uint64_t first_frame = 0, last_frame = 0;
    FrameReportMarks last{};
};
FrameReport s_report;

// Samples the counters that frame_report_busy later subtracts. Units differ: counter and
// pacer_wait_ticks are performance counter ticks, while the ring's wait and busy times are
// nanoseconds.
FrameReportMarks frame_report_marks_now() {
    FrameReportMarks m{};
    m.counter = SDL_GetPerformanceCounter();
    m.pacer_wait_ticks = g_frame_report_wait_ticks;
    RenderRingStats st{};
    rt_get_stats(&st);
    // The ring's three kinds of wait are added up, since all of them count as time the emulation
    // thread was not busy.
    m.ring_wait_ns = st.backpressure_wait_ns + st.full_wait_ns + st.acquire_wait_ns;
    m.render_busy_ns = st.busy_ns;
    m.render_running = st.running != 0;
    gl_renderer_frame_gen_counts(&m.generated, &m.real);
    return m;
}

struct FpsTelemetry {
    int enabled = -1;
    // A last_counter of 0 means that no starting sample exists yet, and the next tick takes one.
    uint64_t last_counter = 0, last_frame = 0;
    std::string base_title;
};
FpsTelemetry s_fps;

void frame_report_tick() {
    if (s_report.interval_ms < 0) {
        // An hour at most; 0 is off.
        s_report.interval_ms = int(psx_env_number("PSX_FRAME_REPORT_MS", 0, 3600000, 0));
        if (!s_report.interval_ms) return;
        PSX_I(MAIN, "frame report every %d ms\n", s_report.interval_ms);
        s_report.first_ticks = s_report.last_ticks = SDL_GetTicks();
        s_report.first_frame = s_report.last_frame = s_frame_count;
        s_report.last = frame_report_marks_now();
        // The first call only sets the starting points, as there is no span to measure yet.
        return;
    }
    if (!s_report.interval_ms) return;
    const uint32_t now = SDL_GetTicks();
    // Unsigned subtraction keeps this difference right when the 32-bit tick count wraps: from
    // 0xFFFFFFF0 to 0x10 gives 32 ms.
    if (now - s_report.last_ticks < uint32_t(s_report.interval_ms)) return;
    const double dt = (now - s_report.last_ticks) / 1000.0, total = (now - s_report.first_ticks) / 1000.0;
    const double fps = dt > 0 ? double(s_frame_count - s_report.last_frame) / dt : 0;
    const double avg = total > 0 ? double(s_frame_count - s_report.first_frame) / total : 0;
    // One sample both ends this span and, stored below, starts the next, so no time is lost
    // between reports.
    const FrameReportMarks marks = frame_report_marks_now();
    const FrameReportBusy busy = frame_report_busy(s_report.last, marks, SDL_GetPerformanceFrequency());
    GlDynresStats dyn{};
    gl_renderer_dynres_stats(&dyn);
    PSX_I(MAIN,
          "frames=%llu elapsed_ms=%llu fps=%.1f avg_fps=%.1f emu_busy=%.1f%% render_busy=%.1f%% "
          "dynres=%d load=%.2f gen_fps=%.1f real_fps=%.1f\n",
          static_cast<unsigned long long>(s_frame_count), static_cast<unsigned long long>(now - s_report.first_ticks),
          fps, avg, busy.emu_busy, busy.render_busy, dyn.level, psx_dynres_load(), busy.gen_fps, busy.real_fps);
    std::fflush(stdout);
    s_report.last_ticks = now;
    s_report.last_frame = s_frame_count;
    s_report.last = marks;
}

void fps_telemetry_tick() {
    if (!fps_telemetry_enabled()) return;
    const uint64_t now = SDL_GetPerformanceCounter(), freq = SDL_GetPerformanceFrequency();
    // The first tick after a start or restart only records where to count from. The title is saved
    // here, before the readout is added to it.
    if (!s_fps.last_counter) {
        s_fps.last_counter = now;
        s_fps.last_frame = s_frame_count;
        if (sdl_window && s_fps.base_title.empty()) s_fps.base_title = SDL_GetWindowTitle(sdl_window);
        performance_panel_update(0, 0, 1);
        return;
    }
    const double dt = double(now - s_fps.last_counter) / double(freq);
    // The rate is divided by the time that really passed, not by a fixed second: 90 frames in 1.5
    // s give 60 fps.
    if (dt < 1.0) return;
    const double fps = double(s_frame_count - s_fps.last_frame) / dt;
    // Asked at every update, so the speed factor follows a change of the guest's video mode.
    const double guest_hz = psx_video_timing_is_pal() ? kPalHz : kNtscHz;
    if (sdl_window) {
        char title[256];
        frame_telemetry_title(title, sizeof title, s_fps.base_title.c_str(), fps, guest_hz);
        SDL_SetWindowTitle(sdl_window, title);
    }
    performance_panel_update(fps, fps / guest_hz, 0);
    PSX_D(NONE, "[FPS] game: %.1f fps (%.2fx) | frames: %llu\n", fps, fps / guest_hz,
          static_cast<unsigned long long>(s_frame_count));
    std::fflush(stderr);
    s_fps.last_counter = now;
    s_fps.last_frame = s_frame_count;
}

// The audio pipe's fill against its target, once a second while audio sync's
// diagnostics are on and the pipe is set up.
uint64_t s_audio_line_last = 0;

void audio_buffer_tick() {
    if (!psx_audio_sync_diagnostics()) return;
    AudioPumpStats pump{};
    psx_audio_pump_stats(&pump);
    if (!pump.pipe_ready) return;
    const uint64_t now = SDL_GetPerformanceCounter(), freq = SDL_GetPerformanceFrequency();
    // Zero means no line was written yet, so the first one does not wait. After that, freq ticks,
    // one second, must pass.
    if (s_audio_line_last && now - s_audio_line_last < freq) return;
    double fill = 0, target = 0;
    uint64_t underruns = 0, drops = 0;
    // 0 on the queued path, which has no pipe to report.
    if (!psx_audio_out_stats(&fill, &target, &underruns, &drops, nullptr, nullptr, nullptr)) return;
    // Stored only once the figures are in hand. A call that returned early above is tried again on
    // the next frame.
    s_audio_line_last = now;
    // The device closes and the pipe is set up only at the ends of the run,
    // outside any frame: while frames run, once and never.
    PSX_D(NONE,
          "audio-buffer time_ms=%.1f configured_target_ms=%d active_target_ms=%.1f fill_ms=%.2f underruns=%llu "
          "overflow_frames=%llu device_closes=%llu stream_clears=%llu bridge_initializations=%llu\n",
          double(now) * 1000.0 / double(freq), psx_audio_sync_target(180), target, fill,
          static_cast<unsigned long long>(underruns), static_cast<unsigned long long>(drops), 0ull,
          static_cast<unsigned long long>(pump.stream_clears), 1ull);
}

}  // namespace

// Shares of one report's wall time (counter ticks at `freq`): the emulation
// thread's is what it did not spend waiting on the render ring or the pacer.
FrameReportBusy frame_report_busy(const FrameReportMarks& from, const FrameReportMarks& to, uint64_t freq) {
    FrameReportBusy b{};
    // A zero frequency or a span that is empty or runs backwards returns the default result, which
    // also keeps the divisions below from dividing by zero.
    if (!freq || to.counter <= from.counter) return b;
    const double wall = double(to.counter - from.counter) / double(freq);
    // Both waits are brought to seconds first. With a wall time of 1 s, 200000000 ns on the ring
    // and 0.3 s in the pacer, waited is 0.5 and emu_busy is 50 percent.
    const double waited = double(to.ring_wait_ns - from.ring_wait_ns) * 1e-9 +
        double(to.pacer_wait_ticks - from.pacer_wait_ticks) / double(freq);
    b.emu_busy = 100.0 * (1.0 - waited / wall);
    // Whether the renderer runs is judged by the newer sample alone. If it does not, render_busy
    // keeps its default.
    if (to.render_running) b.render_busy = 100.0 * double(to.render_busy_ns - from.render_busy_ns) * 1e-9 / wall;
    b.gen_fps = double(to.generated - from.generated) / wall;
    b.real_fps = double(to.real - from.real) / wall;
    return b;
}

int fps_telemetry_enabled(void) {
    // The environment is read once and the answer kept, until fps_telemetry_set puts -1 back.
    if (s_fps.enabled < 0) { s_fps.enabled = psx_env_on("PSX_FPS_TELEMETRY") ? 1 : 0; }
    return s_fps.enabled;
}

// Drops the saved title and the starting sample but not the switch, so the next enabled tick takes
// both afresh and a rate never spans the restart.
void fps_telemetry_restart(void) {
    s_fps.base_title.clear();
    s_fps.last_counter = 0;
}

void fps_telemetry_set(int on) {
    // A negative value hands the choice back to the environment variable, and any positive one
    // counts as on.
    s_fps.enabled = on < 0 ? -1 : on ? 1 : 0;
    // The counter restarts; turning off gives the window its own title back.
    if (!on && sdl_window && !s_fps.base_title.empty()) SDL_SetWindowTitle(sdl_window, s_fps.base_title.c_str());
    // Must come after the title is given back, because it clears base_title.
    fps_telemetry_restart();
}

void frame_telemetry_title(char* out, int size, const char* base, double fps, double guest_hz) {
    if (!out || size <= 0) return;
    // A title too long for the buffer is cut but still terminated. With base "Demo", 59.8 fps and
    // the NTSC rate it reads "Demo  [Game 60 fps 1.00x]"; a guest rate of 0 gives 0.00x instead of
    // a division by zero.
    std::snprintf(out, size_t(size), "%s  [Game %.0f fps %.2fx]", base ? base : "", fps,
                  guest_hz > 0 ? fps / guest_hz : 0.0);
}

void frame_diagnostics_tick(void) {
    openxr_ready_report_tick();
    frame_report_tick();
    runtime_perf_diag_tick();
    audio_buffer_tick();
    fps_telemetry_tick();
    host_frame_stack_sample();
}
