#include "host/frame/host_frame.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "psx_debug_server.h"
#include "psx_exit_trace.h"
#include "host/input/host_keymap.h"
#include "host/input/input_config.h"
#include "host/input/local_mouse.h"
#include "host/input/pad_sampler.h"
#include "host/menu/disc_tray.h"
#include "host/menu/hotkeys.h"
#include "host/menu/osd.h"
#include "host/menu/pause_loops.h"
#include "host/menu/slow_notice.h"
#include "host/platform/plat_display.h"
#include "host/session_mod_setters.h"
#include "host/session_replay.h"
#include "present/frame/session_services.h"
#include "host/startup/session_reset.h"
#include "host/startup/start_refusal_path.h"
#include "mods/runtime/mod_runtime.h"
#include "gl/gl_renderer.h"
#include "gpu/gpu_backend.h"
#include "present/dynres/dynres_feed.h"
#include "present/opengl/gl_present.h"
#include "host/frame/host_frame_load.h"
#include "host/frame/host_frame_movie_skip.h"
#include "host/frame/frame_diagnostics.h"
#include "present/frame/present.h"
#include "present/opengl/present_gl.h"
#include "present/frame/present_ring.h"
#include "host/frame/savestate_notes.h"
#include "present/frame/post_load_probe.h"
#include "host/frame/runtime_perf.h"
#include "cpu_state.h"
#include "psx_core_observer.h"
#include "psx_audio.h"
#include "psx_netplay.h"
#include "state/selfcheck.h"
#include "psx_cdrom_loads.h"
#include "psx_clock.h"
#include "psx_dirty_ram.h"
#include "psx_dispatch.h"
#include "psx_gpu.h"
#include "psx_headroom.h"
#include "psx_host_spans.h"
#include "psx_latency_ring.h"
#include "psx_mdec.h"
#include "psx_overlay_capture.h"
#include "state/savestate_slots.h"
#include "psx_sio.h"
#include "psx_startup_utils.h"
#include "psx_widescreen.h"
#include "psx_thread_fibers.h"
#include "state/capture_cli.h"
#include "common/log.h"

namespace {

PsxHostSeams s_seams{};

// Host shortcut actions of the keymap (config.ini [KeyMap]).
constexpr int kActionFullscreen = 0, kActionTurbo = 1;
PsxSessionExitFn s_exit = nullptr;
PsxSessionEndRequestFn s_end_request = nullptr;
bool s_end_requested = false;

struct FrameState {
    bool tab_down = false;
    uint32_t turbo_skip = 0;
    bool turbo_was_down = false;
    uint32_t turbo_note_at = 0;  // when the held fast-forward's note was last put on screen
    bool disabled_presented = false;
    bool force_present = false;
    uint64_t load_last_present = 0;  // ticks of the last present while a load is accelerated
    // The pacer's target on the last frame each kind paced (ms, 0 none): what the run report shows.
    double load_target_ms = 0;
    double plain_target_ms = 0;
    // Frame rate: one count per whole wall second since the first frame.
    uint64_t t0 = 0;
    uint64_t sec_start_frame = 0;
    uint64_t sec_index = 0;
    std::vector<uint32_t> per_second;
    std::vector<uint8_t> capture_rgb;
    std::vector<int> capture_cols;     // the source column of each captured column
    int capture_w = 0, capture_h = 0;  // the headless OpenGL capture's last default size
    uint32_t recovery_ms = 0;
    bool capture_load_pending = false;
};
FrameState s_frame;

[[noreturn]] void end_process(int status) {
    psx_thread_fibers_leave_for_exit(end_process, status);
    std::fflush(stdout);
    if (s_exit) s_exit(status);
    std::exit(status);
}

// An end met inside the guest's frame (the window closed, the capture done,
// the display lost): a session that takes the request stops the guest and
// ends through its teardown from its frame loop; without one the process ends here.
void request_end(int status) {
    if (!s_end_request) end_process(status);
    s_end_requested = true;
    s_end_request(status);
}

void note_frame_time() {
    const uint64_t now = SDL_GetPerformanceCounter();
    const uint64_t freq = SDL_GetPerformanceFrequency();
    if (!s_frame.t0) {
        s_frame.t0 = now;
        s_frame.sec_start_frame = s_frame_count;
        return;
    }
    const uint64_t sec = (now - s_frame.t0) / freq;
    while (s_frame.sec_index < sec) {
        s_frame.per_second.push_back(uint32_t(s_frame_count - s_frame.sec_start_frame));
        s_frame.sec_start_frame = s_frame_count;
        s_frame.sec_index++;
    }
}

void toggle_fullscreen() {
    const int mode = psx_window_fullscreen_mode() ? 0 : (g_fullscreen ? g_fullscreen : 1);
    if (psx_window_fullscreen_set(sdl_window, mode) != 0) {
        PSX_E(NONE, "Fullscreen setup failed: %s\n", SDL_GetError());
        host_osd_push("Fullscreen change failed", 1500);
        return;
    }
    apply_present_cadence();
    log_present_cadence();
    host_osd_push(mode ? "Fullscreen" : "Windowed", 1500);
    present_sw_invalidate();
    host_video_settings_save();
}

void handle_key(const SDL_KeyboardEvent& k, bool down) {
    const int32_t sym = k.keysym.sym, scan = k.keysym.scancode;
    const uint32_t mod = k.keysym.mod;
    if (host_keymap_match_event(kActionTurbo, sym, scan, mod) ||
        (!down && host_keymap_match_event(kActionTurbo, sym, scan, 0))) {
        // In toggle mode the button poll of the frame steps flips the latch.
        if (!g_fast_forward_toggle_mode) s_frame.tab_down = down;
    } else if (down && !k.repeat && host_keymap_match_event(kActionFullscreen, sym, scan, mod)) {
        toggle_fullscreen();
    } else if (down) {
        host_hotkeys_key_down(&k);
    }
}

// A gamepad that went away is looked for again: at once when its handle is
// stale, at most every 500 ms while there is none.
void recover_controller() {
    PlayerInput& p = g_players[0];
    if (p.kind != PK_GAMEPAD) return;
    const uint32_t now = SDL_GetTicks();
    if (p.gamepad && !SDL_GameControllerGetAttached(p.gamepad)) {
        PSX_I(NONE, "psxvantro input: detached controller slot=%d instance=%d; recovering\n", 1, p.instance);
        s_frame.recovery_ms = now;
        refresh_player_devices();
    } else if (!p.gamepad && now - s_frame.recovery_ms >= 500) {
        s_frame.recovery_ms = now;
        refresh_player_devices();
    }
}

// The pacer's wait, counted in the runtime diagnostics' pacer time.
uint64_t paced_wait(double period_ms) {
    RuntimePerfSectionScope measured{runtime_perf_section_start(), &g_runtime_perf.pacer};
    const uint64_t waited = frame_pacer_wait(&g_present_frame.pacer, period_ms);
    g_frame_report_wait_ticks += waited;
    return waited;
}

// Save and load requests are served between two dispatches at the
// scheduler's top level, where the guest's next pc is known: the frame asks
// the scheduler to stop and the session serves them and runs on.
void serve_savestates() {
    if (savestate_pending()) psx_scheduler_request_stop(PSX_STOP_REQUESTED);
}

// The frame presents black once per stretch of a disabled display.
void present_frame(const PsxScanout& scan) {
    if (scan.blank) {
        if (s_frame.disabled_presented && !s_frame.force_present) return;
        s_frame.disabled_presented = true;
        s_frame.force_present = false;
        present_sw_blank();
        return;
    }
    s_frame.disabled_presented = false;
    s_frame.force_present = false;
    present_sw_frame(scan);
}

// A row of ARGB pixels as RGB bytes; four pixels make three whole words where
// the host keeps its words low byte first.
void argb_row_to_rgb(const uint32_t* src, uint8_t* dst, int n) {
    int x = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    for (; x + 4 <= n; x += 4, dst += 12) {
        // Each pixel's R, G, B in memory order in its low three bytes.
        const uint32_t a = __builtin_bswap32(src[x]) >> 8, b = __builtin_bswap32(src[x + 1]) >> 8,
                       c = __builtin_bswap32(src[x + 2]) >> 8, d = __builtin_bswap32(src[x + 3]) >> 8;
        const uint32_t words[3] = {a | b << 24, b >> 8 | c << 16, c >> 16 | d << 8};
        std::memcpy(dst, words, sizeof words);
    }
#endif
    for (; x < n; x++, dst += 3) {
        const uint32_t p = src[x];
        dst[0] = uint8_t(p >> 16);
        dst[1] = uint8_t(p >> 8);
        dst[2] = uint8_t(p);
    }
}

// Keeps the capture's copy of the presented frame. At a requested size it is
// the picture a window of that size shows: a 4:3 picture (or a wide one at its
// own proportion) letterboxed in black.
void capture_store(const PsxScanout& scan) {
    int w = 0, h = 0;
    psx_capture_size(&w, &h);
    int sw = scan.width, sh = scan.height;
    if (scan.blank || !scan.pixels) { sw = sh = 0; }
    const bool sized = w > 0 && h > 0;
    if (!sized) {
        w = sw > 0 ? sw : 640;
        h = sh > 0 ? sh : 480;
    }
    int dx = 0, dy = 0, dw = w, dh = h;
    if (sized && sw > 0 && sh > 0) {
        const int64_t num = scan.pillarbox ? 4 : sw, den = scan.pillarbox ? 3 : sh;
        dh = int(int64_t(w) * den / num);
        if (dh > h) dh = h, dw = int(int64_t(h) * num / den);
        dw = std::max(dw, 1), dh = std::max(dh, 1);
        dx = (w - dw) / 2, dy = (h - dh) / 2;
    }
    // Black only where the picture leaves bars: a picture that fills the frame writes every byte.
    const size_t bytes = size_t(w) * size_t(h) * 3;
    if (sw > 0 && sh > 0 && dw == w && dh == h) s_frame.capture_rgb.resize(bytes);
    else s_frame.capture_rgb.assign(bytes, 0);
    if (sw > 0 && sh > 0 && dw == sw) {
        for (int y = 0; y < dh; y++)
            argb_row_to_rgb(scan.pixels + size_t(int64_t(y) * sh / dh) * size_t(sw),
                            s_frame.capture_rgb.data() + (size_t(y + dy) * size_t(w) + size_t(dx)) * 3, dw);
    } else if (sw > 0 && sh > 0) {
        // Every row takes the same columns: worked out once, not per pixel.
        s_frame.capture_cols.resize(size_t(dw));
        for (int x = 0; x < dw; x++) s_frame.capture_cols[size_t(x)] = int(int64_t(x) * sw / dw);
        const int* cols = s_frame.capture_cols.data();
        for (int y = 0; y < dh; y++) {
            const uint32_t* src = scan.pixels + size_t(int64_t(y) * sh / dh) * size_t(sw);
            uint8_t* dst = s_frame.capture_rgb.data() + (size_t(y + dy) * size_t(w) + size_t(dx)) * 3;
            for (int x = 0; x < dw; x++) {
                const uint32_t p = src[cols[x]];
                dst[x * 3] = uint8_t(p >> 16);
                dst[x * 3 + 1] = uint8_t(p >> 8);
                dst[x * 3 + 2] = uint8_t(p);
            }
        }
    }
    psx_capture_store_frame(s_frame.capture_rgb.data(), w, h);
}

// Headless OpenGL captures the frame through the window's own present (bars,
// colour table, glow and post effects), drawn into a framebuffer of the
// capture's size; without a requested size that is the displayed area at the
// output scale, which the picture fills.
bool capture_present_gl() {
    if (!present_gl_active()) return false;
    int w = 0, h = 0;
    psx_capture_size(&w, &h);
    const bool sized = w > 0 && h > 0;
    if (!sized) {
        PsxScanout scan;
        if ((present_gl_scan_display(&scan) || present_scan_display(&scan)) && !scan.blank && scan.pixels)
            s_frame.capture_w = scan.width, s_frame.capture_h = scan.height;
        else if (s_frame.capture_w <= 0) s_frame.capture_w = 640, s_frame.capture_h = 480;
        w = s_frame.capture_w, h = s_frame.capture_h;
    }
    gl_present_offscreen_window(w, h, sized ? 0 : 1);
    present_gl_frame();
    return true;
}

}  // namespace

extern "C" {

uint64_t g_frame_report_wait_ticks = 0;

PsxHostSeams* psx_host_seams(void) { return &s_seams; }

int psx_fast_forward_active(void) {
    return (s_frame.tab_down || g_hotkey_pad_fast_forward || g_manual_turbo_latched) ? 1 : 0;
}

void host_frame_session_reset(void) {
    g_present_frame.pacer.deadline = 0;
    s_frame.disabled_presented = false;
    s_frame.force_present = false;
    s_frame.tab_down = false;
    s_frame.load_target_ms = 0;
    s_frame.plain_target_ms = 0;
    psx_late_clock_reset();
    host_slow_notice_reset();
}

void host_frame_capture_after_load(void) { s_frame.capture_load_pending = true; }

void host_frame_after_state_load(void) {
    s_frame.disabled_presented = false;
    s_frame.force_present = true;
    g_present_frame.pacer.deadline = 0;
    psx_late_clock_reset();
}

void psx_host_frame_rate(PsxHostFrameRate* out) {
    if (!out) return;
    *out = PsxHostFrameRate{};
    out->frames = s_frame_count;
    out->load_frames = g_turbo_loads_frames;
    out->load_target_ms = s_frame.load_target_ms;
    out->plain_target_ms = s_frame.plain_target_ms;
    if (!s_frame.t0) return;
    const double freq = double(SDL_GetPerformanceFrequency());
    out->wall_seconds = double(SDL_GetPerformanceCounter() - s_frame.t0) / freq;
    if (out->wall_seconds > 0) out->fps_overall = double(s_frame_count) / out->wall_seconds;
    // The last ten whole seconds; a shorter run averages the whole seconds it has, and one
    // that has none yet reports its overall rate.
    const size_t n = s_frame.per_second.size(), span = n < 10 ? n : 10;
    if (span == 0) {
        out->fps_last_10s = out->fps_overall;
    } else {
        uint64_t sum = 0;
        for (size_t i = n - span; i < n; i++) sum += s_frame.per_second[i];
        out->fps_last_10s = double(sum) / double(span);
    }
}

bool drain_host_events(void) {
    SDL_Event e;
    // A key that opens a menu leaves the events behind it queued for that
    // menu's own loop: typed ahead of a slow frame, they are the menu's keys.
    bool menu_opened = false;
    while (!menu_opened && SDL_PollEvent(&e)) {
        if ((e.type == SDL_KEYDOWN || e.type == SDL_MOUSEBUTTONDOWN) && steam_desktop_echo_guard()) continue;
        // The local mouse policy sees motion and capture clicks while the game runs, not only in pauses.
        if (psx_local_mouse_event(e) || psx_host_input_sink_dispatch(&e)) continue;
        switch (e.type) {
        case SDL_QUIT:
            psx_crash_trace_set_exit_origin("sdl_window_close");
            request_end(0);
            return false;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
                psx_crash_trace_set_exit_origin("sdl_window_close");
                request_end(0);
                return false;
            }
            if (e.window.event == SDL_WINDOWEVENT_RESIZED && psx_window_fullscreen_mode() == 0)
                host_video_settings_note_change();
            if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || e.window.event == SDL_WINDOWEVENT_MOVED)
                psx_window_fullscreen_follow(sdl_window);
            if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || e.window.event == SDL_WINDOWEVENT_EXPOSED ||
                e.window.event == SDL_WINDOWEVENT_SHOWN || e.window.event == SDL_WINDOWEVENT_RESTORED)
                present_sw_invalidate();
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            const bool menu_was = host_menu_loop_pending() != 0;
            handle_key(e.key, e.type == SDL_KEYDOWN);
            menu_opened = !menu_was && host_menu_loop_pending();
            break;
        }
        case SDL_MOUSEBUTTONDOWN: host_mouse_button_down(&e.button); break;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERDEVICEADDED:
        case SDL_CONTROLLERDEVICEREMOVED: host_gamepad_event(&e); break;
        default: break;
        }
    }
    if (plat_display_lost()) {
        // Nothing can be shown or read from the player any more: the session
        // ends through its teardown, the cards flushed on the way.
        PSX_I(MAIN, "the connection to the display was lost; ending the session\n");
        psx_crash_trace_set_exit_origin("display_lost");
        request_end(1);
        return false;
    }
    return true;
}

void host_frame_after_pause(void) {
    // The pause must not count as lateness or be caught up after it.
    fps_telemetry_restart();
    g_present_frame.pacer.deadline = 0;
    s_frame.disabled_presented = false;
    s_frame.force_present = false;
    psx_late_clock_reset();
    present_sw_invalidate();
    // A present deferred before the pause is stale, and the pause is not load to measure.
    gpu_vblank_clear_deferred_present();
    dynres_note_state_load(2.0);
}

int host_frame_swaps_synchronised(int gl_active, int swap_interval, double refresh_hz, int pal) {
    const double threshold = pal ? 48.751913492934285 : 58.62096346899704;
    return gl_active && swap_interval != 0 && refresh_hz >= threshold ? 1 : 0;
}

namespace {

// With synchronised swaps the render and present workers carry the frames:
// one attempt per run; the render thread starts at the next frame boundary.
void start_workers_for_synchronised_swaps(void) {
    static bool tried = false;
    if (tried || gl_renderer_render_thread_active() ||
        !host_frame_swaps_synchronised(gr_backend() == 1, present_effective_swap_interval(), g_host_refresh_hz,
                                       int(psx_video_timing_is_pal())))
        return;
    tried = true;
    PSX_I(MAIN,
          "synchronized swaps on a %.1f Hz panel: starting the render and present workers at vblank "
          "%llu\n",
          g_host_refresh_hz, (unsigned long long)s_frame_count);
    std::fflush(stdout);
    gl_renderer_set_present_thread(1, std::max(3, gl_renderer_present_thread_slots()));
    gr_render_thread_request(1);
}

}  // namespace

void sdl_vblank_present(void) {
    // A mod's native pacing keeps its own period across video-standard changes.
    if (double period = sync_guest_cadence_to_video_standard(); period > 0 && !g_mod_native_vblank_rate) {
        g_guest_frame_period_ms = g_frame_period_ms = period;
        if (sdl_window) {
            refresh_host_display_cadence(sdl_window, 1, 1);
            log_present_cadence();
        }
    }
    sdl_vblank_present_body();
    if (s_end_requested) return;  // the session is ending: no workers start for it
    start_workers_for_synchronised_swaps();
    dynres_feed_frame();
}

HostFrameResult sdl_vblank_present_body(void) {
    HostFrameResult res{};
    res.p1_override = -1;
    // Every way out of the frame stamps its end for the runtime diagnostics,
    // then reports to the post-load probe.
    PostLoadProbeScope probe;
    runtime_perf_frame_begin();
    RuntimePerfFrameScope frame_end_stamp;

    // Capture start after a state load.
    if (s_frame.capture_load_pending) {
        if (savestate_take_load_failed()) {
            psx_capture_finish();
            psx_crash_trace_set_exit_origin("capture-state-load-failed");
            request_end(2);
            return res;
        } else if (savestate_take_load_completed()) {
            s_frame.capture_load_pending = false;
            psx_capture_begin();
        }
    }

    // Capture end: the last frame was written.
    if (psx_capture_vblank()) {
        psx_capture_finish();
        const bool failed = psx_capture_failed() != 0;
        psx_crash_trace_set_exit_origin(failed ? "capture-output-failed" : "capture-complete");
        request_end(failed ? 2 : 0);
        return res;
    }

    psx_scheduler_top_level_resume_clear();
    debug_server_set_fmv_quiet(mdec_recently_active(2));
    debug_server_pause_gate_vblank();
    debug_server_poll();
    psx_headroom_record_frame();
    s_frame_count++;
    psx_write_log_frame_moved();
    debug_server_history_frame();
    latency_ring_frame_begin();
    host_frame_stamp(uint32_t(s_frame_count), uint32_t(g_dirty_ram_insns_run), 0);
    note_frame_time();
    frame_diagnostics_tick();
    psx_frontend_notes_tick();
    // Compiled units reach the loader here, one a frame; captures are sampled after.
    if (const OverlayCodeProvider* p = code_provider_active(); p && p->poll) {
        RuntimePerfSectionScope measured{runtime_perf_section_start(), &g_runtime_perf.provider_poll};
        const uint64_t start = host_span_begin();
        p->poll();
        host_span_end(kSpanProviderPoll, start, 0);
    }
    {
        RuntimePerfSectionScope measured{runtime_perf_section_start(), &g_runtime_perf.autocapture};
        const uint64_t capture_start = host_span_begin();
        overlay_autocapture_tick();
        host_span_end(kSpanAutocaptureTick, capture_start, 0);
    }
    // A disc a mod asks for is tried once per request.
    int32_t wanted_disc = 0;
    const uint32_t disc_request = mod_runtime_disc_request(&wanted_disc);
    if (psx_disc_tray_auto_poll(wanted_disc, int(disc_request)) >= 1)
        host_osd_push("Disc unavailable. Open game menu to choose another.", 5000);

    int32_t p1 = 0xFFFF, p2 = -1;  // p2: port 2's word, -1 when none is given
    bool overridden = false;
    if (psx_capture_requested()) {
        int a = 0xFFFF, b = 0xFFFF;
        if (psx_capture_input(&a, &b)) {
            p1 = a;
            p2 = b < 0 ? -1 : b;
        }
        overridden = true;
    } else {
        // The debug server's injected pad words, when it holds any.
        const int32_t a = debug_server_get_input_override(), b = debug_server_get_input_override_port2();
        if (a >= 0) {
            p1 = a & 0xFFFF;
            p2 = b >= 0 ? (b & 0xFFFF) : -1;
            overridden = true;
        }
    }

    // The local mouse learns the window and whether the player's own input
    // reaches the guest before this frame's events are drained.
    const bool mouse_live =
        !psx_capture_requested() && g_players[0].kind != 3 && local_mouse_live(overridden ? p1 : -1);
    psx_local_mouse_begin(sdl_window, mouse_live);

    // Event phase: interactive runs read SDL events; headless and capture runs only the pause loop.
    const bool interactive = !g_headless && !psx_capture_requested();
    if (interactive) {
        // Only a player at the window is told the game falls behind; headless and capture runs are not.
        host_slow_notice_tick();
        if (!drain_host_events()) return res;
        host_menu_frame_steps();
        recover_controller();
        host_menu_pause_loops();
    } else {
        if (!g_headless && sdl_window) {
            // A hidden capture window still answers the window system.
            SDL_PumpEvents();
            SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        }
        if (g_headless) runtime_menu_host_loop();
        host_menu_headless_steps();
        if (psx_host_pause_depth() >= 1) host_pause_loop();
    }
    res.p1_override = overridden ? p1 : -1;

    // Pads (scripted or injected words take port 1 and 2), then rumble; input waits
    // while a user interface holds it.
    g_rumble_vblank++;
    if (!psx_host_ui_capture_active() || overridden) {
        PadHostInputs pads;
        pads.override_word = overridden ? p1 : -1;
        pads.override_port2 = overridden ? p2 : -1;
        pad_input_host_frame(pads);
    }
    // Replays and the self-check take or note port 1's pad once it is sampled.
    session_replay_frame();
    latency_ring_restamp_input();

    // Load acceleration: a load from the disc may run faster than real time.
    if (!psx_netplay_is_resimulating() && !psx_selfcheck_resim_active()) cdrom_savestate_boost_vblank();
    const HostLoadAccel load = host_frame_load_accel_step();
    probe.turbo = load.engaged;
    const bool movie_skip = host_frame_movie_skip_step();

    // Fast forward and the audio update: audio is discarded while the guest runs faster than real time.
    const bool ff = interactive && psx_fast_forward_active();
    g_present_frame.fast_forward = ff || load.engaged || movie_skip;
    psx_audio_set_frame_rules(load.sound_rule ? 1 : 0, movie_skip ? 1 : 0);
    if (s_seams.audio_pump) s_seams.audio_pump(host_frame_fast_forward_sink(ff) ? 1 : 0);
    mod_run_frame_hooks();

    // The freeze watchdog tells a guest idling with its picture on from a frozen one.
    if (freeze_heartbeat_running()) freeze_heartbeat_note_picture();

    // Without a window a capture still takes the presented picture.
    const bool want_capture = psx_capture_wants_readback() != 0;
    if (g_headless) {
        res.presentation_skipped = 1;
        if (want_capture && !capture_present_gl()) {
            // Only the frames the capture writes are scanned: nothing else reads this picture.
            PsxScanout scan;
            if (psx_capture_takes_frame() && present_scan_display(&scan)) capture_store(scan);
        } else if (!want_capture) {
            present_gl_keep_display_tile();
        }
        serve_savestates();
        return res;
    }

    display_aspect_frame_update();
    refresh_host_display_cadence(sdl_window, 0, 0);
    if (ff) {
        const double m = manual_fast_forward_multiplier();
        const uint32_t skip = m < 0 ? 4 : uint32_t(std::ceil(m));
        if (!s_frame.turbo_was_down) PSX_I(MAIN, "%s\n", m < 0 ? "Fast forward: max" : "Fast forward");
        // While held the note stays on the picture (a fullscreen window shows no title); F9 says its own.
        if (!g_manual_turbo_latched && (!s_frame.turbo_was_down || SDL_GetTicks() - s_frame.turbo_note_at >= 1000)) {
            char note[40];
            if (m < 0) std::snprintf(note, sizeof note, "Fast forward: max");
            else std::snprintf(note, sizeof note, "Fast forward: %.1fx", m);
            host_osd_push(note, 1200);
            s_frame.turbo_note_at = SDL_GetTicks();
        }
        s_frame.turbo_was_down = true;
        if (m >= 1 && g_frame_period_ms > 0) paced_wait(g_frame_period_ms / m);
        s_frame.turbo_skip = (s_frame.turbo_skip + 1) % (skip ? skip : 1);
        if (s_frame.turbo_skip != 0 && !want_capture) {
            res.presentation_skipped = 1;
            return res;
        }
    } else {
        s_frame.turbo_skip = 0;
        // The held note goes with the key.
        if (s_frame.turbo_was_down && !g_manual_turbo_latched) {
            const char* shown = host_osd_message();
            if (shown && !std::strncmp(shown, "Fast forward: ", 14)) host_osd_push(shown, 1);
        }
        s_frame.turbo_was_down = false;
    }
    bool paced_by_load = false;
    if (load.engaged) {
        ++g_turbo_loads_frames;
        const int32_t m = g_turbo_load_wall_multiplier;
        if (m >= 2 && g_frame_period_ms > 0) {
            s_frame.load_target_ms = g_frame_period_ms / m;
            paced_wait(s_frame.load_target_ms);
            paced_by_load = true;
        }
        // Presents are throttled to the interval: the guest's extra frames are never shown.
        const double ms = load_present_interval_ms() > 0 ? load_present_interval_ms() : g_frame_period_ms;
        const uint64_t due = uint64_t(ms * double(SDL_GetPerformanceFrequency()) / 1000.0);
        if (!load_present_throttle(&s_frame.load_last_present, SDL_GetPerformanceCounter(), due) && !want_capture) {
            res.presentation_skipped = 1;
            serve_savestates();
            return res;
        }
    }
    if (movie_skip && host_frame_movie_skip_hides_present() && !want_capture) {
        res.presentation_skipped = 1;
        serve_savestates();
        return res;
    }
    if (!ff && !load.engaged && !paced_by_load && !psx_capture_requested() && g_frame_period_ms > 0) {
        s_frame.plain_target_ms = g_frame_period_ms;
        dynres_note_pacer_wait(paced_wait(g_frame_period_ms));
    }
    latency_ring_mark(1);
    // A 24-bit display that just changed its height holds its old picture
    // a few frames rather than show the half-drawn one.
    if (gpu_depth24_present_hold_tick() && !want_capture) {
        serve_savestates();
        return res;
    }

    if (late_present_enabled() && g_frame_period_ms > 0) {
        const uint64_t freq = SDL_GetPerformanceFrequency();
        const uint64_t late =
            psx_late_clock_tick(SDL_GetPerformanceCounter(), uint64_t(g_frame_period_ms * freq / 1000.0));
        g_present_frame.present_late = late != 0;
        if (late) g_present_frame.late_vblanks++;
    }

    RuntimePerfSectionScope presenting{runtime_perf_section_start(), &g_runtime_perf.canonical};
    probe.presented = true;
    present_ring_record_frame();
    PsxScanout scan;
    if (present_gl_active()) {
        // The first present after a load shows the loaded VRAM: what waits
        // for the GPU surfaces goes there first.
        if (s_frame.force_present) {
            gl_renderer_flush_cpu_uploads();
            s_frame.force_present = false;
        }
        // The OpenGL present keeps the window's picture for the capture.
        const uint64_t t0 = SDL_GetPerformanceCounter();
        present_gl_frame();
        dynres_note_present_ticks(SDL_GetPerformanceCounter() - t0);
        psx_ws_dbg_gate_frame_snapshot();
    } else if (present_scan_display(&scan)) {
        if (want_capture && psx_capture_takes_frame()) capture_store(scan);
        present_frame(scan);
        psx_ws_dbg_gate_frame_snapshot();
    }
    serve_savestates();
    return res;
}

}  // extern "C"

void host_frame_set_exit(PsxSessionExitFn fn) { s_exit = fn; }

void host_frame_end_process(int status) { end_process(status); }

void host_frame_set_end_request(PsxSessionEndRequestFn fn) {
    s_end_request = fn;
    s_end_requested = false;
}

void host_frame_request_end(int status) { request_end(status); }
