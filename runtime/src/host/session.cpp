#include "host/session.h"
#include "common/process_exit.h"

#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/env_registry.h"
#include "common/log.h"
#include "config/game_config.h"
#include "host/game_options_store.h"
#include "cpu_state.h"
#include "psx_core_observer.h"
#include "psx_cpu_context.h"
#include "psx_debug_server.h"
#include "debug/reports/exit_report.h"
#include "debug/traces/host_sampler.h"
#include "debug/traces/starvation_ring.h"
#include "psx_exit_trace.h"
#include "disc/disc_identify.h"
#include "gl/gl_renderer.h"
#include "disc/disc_image.h"
#include "gpu/gpu_backend.h"
#include "enhance/widescreen/ws_title_config.h"
#include "gpu/gpu_ws_prepass.h"
#include "psx_diag_paths.h"
#include "psx_host_notices.h"
#include "host/input/host_keymap.h"
#include "host/input/input_config.h"
#include "host/input/pad_sampler.h"
#include "host/platform/plat_display.h"
#include "present/frame/plat_openxr.h"
#include "host/session_mod_setters.h"
#include "host/session_replay.h"
#include "present/frame/session_services.h"
#include "host/session_video.h"
#include "host/startup/bios_hle_setup.h"
#include "host/startup/command_line.h"
#include "host/menu/menu_session.h"
#include "host/startup/disc_choice.h"
#include "host/startup/session_reset.h"
#include "host/startup/text_guard.h"
#include "host/startup/start_refusal_path.h"
#include "present/dynres/dynres_feed.h"
#include "present/opengl/gl_present.h"
#include "host/startup/title_handout.h"
#include "mods/runtime/mod_builtin_plugins.h"
#include "mods/runtime/mod_runtime.h"
#include "host/frame/host_frame.h"
#include "host/frame/host_frame_load.h"
#include "host/frame/host_frame_movie_skip.h"
#include "host/frame/host_haptics.h"
#include "present/frame/present.h"
#include "present/frame/video_apply.h"
#include "host/frame/savestate_notes.h"
#include "present/frame/video_resolution.h"
#include "state/rewind.h"
#include "state/savestate_slots.h"
#include "state/selfcheck.h"
#include "psx_audio.h"
#include "psx_bios.h"
#include "psx_bios_hle.h"
#include "psx_clock.h"
#include "psx_cdrom.h"
#include "psx_cdrom_loads.h"
#include "psx_cdrom_discs.h"
#include "psx_devices.h"
#include "psx_dirty_ram.h"
#include "psx_dispatch.h"
#include "psx_netplay.h"
#include "state/replay_session.h"
#include "psx_dma.h"
#include "psx_fmv_hd.h"
#include "psx_gpu.h"
#include "psx_gte.h"
#include "psx_overlay.h"
#include "psx_pgxp.h"
#include "psx_overlay_capture.h"
#include "psx_overlay_linked.h"
#include "overlay/worker.h"
#include "psx_irq.h"
#include "psx_memory.h"
#include "psx_program_set_lock.h"
#include "psx_sdl_glue.h"
#include "psx_sio.h"
#include "psx_spu.h"
#include "psx_thread_fibers.h"
#include "psx_timers.h"
#include "psx_latency_ring.h"
#include "psx_widescreen.h"
#include "host/startup/netplay_start.h"
#include "state/capture_cli.h"
#include "host/netplay_present.h"
#include "netplay/netplay_glue.h"
#include "state/start_refusal.h"
#include "platform/plat_file_read.h"
#include "vantro_atomic_file.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kResetPc = 0xBFC00000u;
constexpr uint32_t kResetSr = 0x00400000u;
constexpr const char* kProductTitle = "psxvantro";

struct SessionState {
    CPUState cpu{};
    int sessions = 0;
    bool torn_down = false;
    bool exit_handlers = false;
    bool audio_started = false;
    bool debug_server = false;
    // An end asked for from inside the guest's frame, with its exit status.
    bool end_asked = false;
    int end_status = 0;
    std::string window_title;
    std::string argv0;
};
SessionState s_session;
// What each source asked for the renderer this session; a mod's need is
// weighed against them by the same rule.
RendererAsks s_renderer_asks;

// One frame's audio through the host pump: the SPU's output goes to the
// capture WAV and the rate-controlled pipe, or is discarded while the guest
// runs faster than real time.
void session_audio_pump(int fast_forward) { psx_audio_host_frame(g_vblank_raise_count, fast_forward); }

void flush_cards_at_exit() { memcard_flush_all(); }

// What the teardown undoes: a start refused early leaves the process as it
// stands (the cards' atexit flush is all it needs), a failed video bring-up
// drops its windows, and a session that came up is taken down whole.
enum class Undo { nothing, windows, everything };

// How a phase of the session ended: on to the next one, or the session's end
// with main's exit status.
struct Step {
    bool go_on = true;
    int status = 0;
    Undo undo = Undo::nothing;
};
constexpr Step kNext{};
Step refused() { return {false, 1, Undo::nothing}; }
Step ended(int status) { return {false, status, Undo::everything}; }

// What the phases hand on to the ones after them.
struct SessionRun {
    const SessionInputs& in;
    const StartupOptions& o;
    PsxHostSeams* seams = nullptr;
    PSXVantroV4::DiscIdentity id;
};

// A match that ended back into its lobby: the game goes, the lobby's state is
// cleared for the next match; the process stays for the launcher.
void teardown_game_session_keep_lobby() {
    if (ovworker::overlay_worker_started()) autocompile_shutdown();
    code_provider_session_end_interpreted();
    netplay_restore_present_vsync();
    psx_netplay_shutdown();
    psx_rewind_shutdown();
    flush_cards_at_exit();
    if (s_session.audio_started) {
        psx_audio_shutdown();
        s_session.audio_started = false;
    }
    pad_input_shutdown();
    menu_session_end();
    if (g_gl_active) {
        gl_renderer_set_cpu_auth_dual(0);
        gl_renderer_shutdown();
        g_gl_active = 0;
    }
    present_sw_shutdown();
    session_video_close_windows(true);
    psx_lobby_set_ready();
    psx_lobby_clear_launch_pending();
    psx_clear_return_to_lobby();
}

// The one teardown of every road out of the session; returns main's exit status.
int session_teardown(const Step& end) {
    if (end.undo == Undo::windows) session_video_close_windows(true);
    if (end.undo != Undo::everything) return end.status;
    if (psx_return_to_lobby_requested()) teardown_game_session_keep_lobby();
    shutdown_runtime();
    present_sw_shutdown();
    // With the display gone the window went with it, and closing the video
    // driver's other connections would only end the process inside Xlib.
    const bool display_lost = plat_display_lost();
    session_video_close_windows(!display_lost);
    psx_run_report_note_teardown("window_destroy");
    if (!display_lost) SDL_Quit();
    psx_run_report_note_teardown("sdl_quit");
    std::fflush(stdout);
    return end.status;
}

// A road that cannot unwind to the frame loop ends the process here, after
// the same teardown; off a guest fiber first, on the thread's own stack.
[[noreturn]] void session_exit(int status) {
    psx_thread_fibers_leave_for_exit(session_exit, status);
    std::exit(session_teardown(ended(status)));
}

// The frame asks for the session's end from inside the guest: the guest stops
// at its next boundary and the frame loop ends the session. The first ask wins.
void session_request_end(int status) {
    if (!s_session.end_asked) s_session.end_status = status;
    s_session.end_asked = true;
    psx_scheduler_request_stop(PSX_STOP_REQUESTED);
}

// A quit over the debug server ends the session as closing the window does.
void debug_shutdown_callback(const char* reason) {
    (void)reason;
    session_exit(0);
}

void note_display_lost_at_start(const char* what) {
    PSX_I(MAIN, "%s; ending the session\n", what);
    psx_crash_trace_set_exit_origin("display_lost");
}

// The display went away while the session was starting, before the frame
// loop could notice: the window system's handler does not return, so the
// session ends through its teardown from there.
[[noreturn]] void end_display_lost_at_start(const char* what) {
    note_display_lost_at_start(what);
    session_exit(1);
}

// The precision settings of this session: the title's, a mod's request and the environment decide.
void arm_pgxp_session(const SessionInputs& in, bool netplay) {
    PGXPSessionConfig c{};
    if (in.cfg) {
        const auto& rc = in.cfg->runtime;
        c.geometry_correction = rc.geometry_correction;
        c.perspective_texturing = rc.perspective_texturing;
        c.pgxp_cpu_mode = rc.pgxp_cpu_mode;
        c.pgxp_tolerance = float(rc.pgxp_tolerance);
        c.pgxp_tolerance_set = rc.has_pgxp_tolerance;
        c.pgxp_position_fallback = rc.pgxp_position_fallback;
        c.pgxp_position_fallback_set = rc.has_pgxp_position_fallback;
        c.pgxp_preserve_projection = rc.pgxp_preserve_projection;
        c.pgxp_mod_only = rc.pgxp_mod_only;
    }
    c.netplay = netplay;
    PGXPSessionResult r{};
    psx_pgxp_session_arm(&r, &c, nullptr);
    PSX_I(MAIN, "geometry correction %s, perspective texturing %s\n", r.geometry_correction ? "on" : "off",
          r.texture_correction ? "on" : "off");
}

// The file SYSTEM.CNF's BOOT line names ("BOOT = cdrom:\\NAME;1"), or "".
std::string boot_file_of(const std::string& cnf) {
    size_t at = 0;
    while (at < cnf.size()) {
        const size_t end = std::min(cnf.find('\n', at), cnf.size());
        std::string line = cnf.substr(at, end - at);
        at = end + 1;
        const size_t eq = line.find('=');
        std::string key = line.substr(0, eq == std::string::npos ? 0 : eq);
        key.erase(std::remove(key.begin(), key.end(), ' '), key.end());
        for (char& c : key) c = char(std::toupper(static_cast<unsigned char>(c)));
        if (key != "BOOT") continue;
        std::string v = line.substr(eq + 1);
        if (const size_t colon = v.find(':'); colon != std::string::npos) v = v.substr(colon + 1);
        const size_t b = v.find_first_not_of(" \t\\/");
        if (b == std::string::npos) return {};
        return v.substr(b, v.find_first_of("; \t\r", b) - b);
    }
    return {};
}

// The entry PC of the program the disc boots (SYSTEM.CNF's BOOT, else PSX.EXE): the
// game's part of every save-state name. 0 when the disc names no PS-X EXE.
uint32_t disc_program_entry_pc(const fs::path& disc, uint32_t* text_addr = nullptr, uint32_t* text_size = nullptr) {
    vantro_image::ImageReader r;
    if (!r.Open(disc)) return 0;
    std::vector<uint8_t> cnf(2048, 0);
    const uint64_t n = r.ReadFile("SYSTEM.CNF", cnf.data(), cnf.size());
    std::string name = boot_file_of(std::string(reinterpret_cast<const char*>(cnf.data()), size_t(n)));
    if (name.empty()) name = "PSX.EXE";
    uint8_t head[0x800];
    if (r.ReadFile(name, head, sizeof head) < 0x20 || std::memcmp(head, "PS-X EXE", 8) != 0) return 0;
    auto word = [&](int at) {
        return uint32_t(head[at]) | uint32_t(head[at + 1]) << 8 | uint32_t(head[at + 2]) << 16 |
            uint32_t(head[at + 3]) << 24;
    };
    if (text_addr) *text_addr = word(0x18);
    if (text_size) *text_size = word(0x1C);
    return uint32_t(head[0x10]) | uint32_t(head[0x11]) << 8 | uint32_t(head[0x12]) << 16 | uint32_t(head[0x13]) << 24;
}

// The set's discs go to the drive, each with its set disc number as its save-state
// scope, and to the save-state slots, which look for a slot under the other discs.
void hand_roster_to_drive(const fs::path& disc) {
    const size_t n = std::min<size_t>(g_disc_metadata_roster.size(), 8);
    std::vector<int32_t> numbers(n);
    for (size_t i = 0; i < n; ++i) numbers[i] = int32_t(i + 1);
    if (n >= 2) {
        std::vector<std::string> paths;
        for (size_t i = 0; i < n; ++i) paths.push_back(g_disc_metadata_roster[i].string());
        std::vector<const char*> ptrs;
        for (const std::string& p : paths) ptrs.push_back(p.c_str());
        const int index = PSXVantroV4::disc_roster_index(g_disc_metadata_roster, disc);
        cdrom_disc_roster_set(ptrs.data(), int(ptrs.size()), index >= 0 ? index + 1 : 0);
        cdrom_disc_scope_tokens_set(numbers.data(), int(n));
    }
    savestate_set_disc_roster(numbers.data(), int(n));
    // A diagnostic replay compares one disc's own slots: none is taken from another disc.
    const char* diag = psx_env_get("PSX_DIAGNOSTIC_REPLAY");
    savestate_set_cross_disc(diag && *diag ? 0 : 1);
}

// The mod plan decides whose save states these are; without a plan no slot can be named.
bool establish_savestate_scope() {
    std::string scope, error;
    if (PSXVantroV4::mod_runtime_savestate_scope(scope, &error) && savestate_set_content_scope(scope.c_str()))
        return true;
    // Without a readable catalog the run goes on with no mods at all: its states are stock ones.
    if (!PSXVantroV4::mod_runtime_error().empty() && savestate_set_content_scope("")) return true;
    savestate_set_content_scope("invalid");
    if (error.empty()) error = "the mod plan's scope is not a content digest";
    PSX_E(MAIN, "cannot establish save-state scope: %s\n", error.c_str());
    return false;
}

bool load_bios_rom(const fs::path& bios) {
    std::vector<uint8_t> bytes;
    plat_file_read_all(bios.c_str(), &bytes, {.report_refusal = true});
    return !bytes.empty() && memory_load_bios(bytes.data(), uint32_t(bytes.size())) == 1;
}

// The title's window and picture settings, the player's over them, into the session's globals.
Step apply_title_settings(SessionRun& run) {
    const SessionInputs& in = run.in;
    const StartupOptions& o = run.o;
    s_session.argv0 = in.argv0 ? in.argv0 : "";
    host_video_settings_bind(in.settings_path, in.settings_loaded_ok);
    video_apply_bind_settings(in.settings_path, in.settings_loaded_ok);

    // Window title: the product's, then the title's, then the command line's.
    s_session.window_title = kProductTitle;
    if (in.cfg && in.cfg->runtime.has_window_title && !in.cfg->runtime.window_title.empty())
        s_session.window_title = in.cfg->runtime.window_title;
    if (!o.window_title.empty()) s_session.window_title = o.window_title;
    if (in.title) {
        g_video_vsync = in.title->vsync;
        g_fullscreen = in.title->fullscreen;
        g_window_width = in.title->window_width;
        g_video_aspect_num = uint32_t(in.title->aspect_num);
        g_video_aspect_den = uint32_t(in.title->aspect_den);
        g_video_aa = in.title->smooth_scaling ? 1 : 0;
        g_fast_forward_preference = in.title->fast_forward_speed;
    }
    g_fast_forward_toggle_mode = in.fast_forward_toggle ? 1 : 0;
    if (psx_capture_requested()) g_video_vsync = 0;
    s_renderer_asks = in.renderer_asks;
    g_video_renderer = in.renderer == 1 ? 1 : 0;
    return kNext;
}

// Counters, rings and the frame pacing of a session before it, back to a fresh boot.
Step reset_for_boot(SessionRun& run) {
    const SessionInputs& in = run.in;
    psx_host_pause_set_refuse_probe([] { return host_pause_refuse_netplay() ? 1 : 0; });
    s_session.sessions++;
    PSX_I(RUNTIME, "loading BIOS from %s%s\n", in.bios.string().c_str(), s_session.sessions > 1 ? " (again)" : "");
    psx_cycles_reset_for_boot();
    starvation_ring_reset();
    present_session_reset();
    psx_netplay_cold_reset();
    psx_video_boot_reset();
    host_frame_session_reset();
    s_frame_count = 0;
    psx_write_log_frame_moved();
    return kNext;
}

// The BIOS image into the memory map: refused when it is not the one activated.
Step load_bios(SessionRun& run) {
    const SessionInputs& in = run.in;
    if (!psx_bios_active()) {
        PSX_E(MAIN, "BIOS activate failed for %s\n", in.bios.string().c_str());
        refuse_start_key("bios_mismatch", in.bios.string(), s_player_message_seq);
        return refused();
    }
    memory_init();
    if (!load_bios_rom(in.bios)) {
        PSX_E(MAIN, "BIOS activate failed for %s\n", in.bios.string().c_str());
        refuse_start_key("bios_mismatch", in.bios.string(), s_player_message_seq);
        return refused();
    }
    return kNext;
}

// The devices by name, then player 1's device and pad.
Step init_devices(SessionRun& run) {
    const SessionInputs& in = run.in;
    gr_set_backend(0);
    PSX_I(MAIN, "renderer backend requested: %s%s\n", in.renderer == 1 ? "opengl" : "software",
          g_headless_opengl ? " (hidden context)"
              : g_headless  ? " (headless)"
                            : "");
    gpu_init();
    video_env_overrides();
    if (in.title) {
        static const char* const kScreens[] = {"raw", "crt", "composite", "trinitron"};
        const int screen = std::clamp(in.title->screen_kind, 0, 3);
        gpu_set_screen_kind(uint32_t(screen));
        if (screen) PSX_I(MAIN, "screen-colour model %s\n", kScreens[screen]);
    }

    dma_init();
    mdec_init();
    timers_init();
    interrupts_init();
    sio_init();
    psx_event_step_conservative_env_init();
    spu_init();
    // Player 1's device and pad.
    set_player_device(g_players[0], in.port1_device, in.port1_mode);
    PSX_I(MAIN, "port 1 device %s, pad mode %d\n", in.port1_device.empty() ? "keyboard" : in.port1_device.c_str(),
          in.port1_mode);
    hand_pads_to_session(in.title ? in.title->pads : TitlePads{});
    const int pad_mode = assert_sio_pad_profile(0, false);
    if (live_pad_mode(0)) sio_reset_dualshock(0);
    else sio_set_pad_type(0, initial_pad_type(g_players[0], pad_mode), 0x80, 0x80, 0x80, 0x80);
    return kNext;
}

// The mod plan's plugins, the save-state scope, precision and the widescreen view.
Step activate_mods(SessionRun& run) {
    const SessionInputs& in = run.in;
    const StartupOptions& o = run.o;
    // The plan's plugins set their per-session state before the drive reads the disc through the mod layer.
    PSXVantroV4::mod_runtime_activate_plugins();
    if (const char* why = PSXVantroV4::mod_runtime_activation_error()) {
        PSX_I(MAIN, "%s\n", why);
        refuse_start_key("mods", why, s_player_message_seq);
        return refused();
    }
    if (!establish_savestate_scope()) return refused();
    apply_netplay_local_viewport_aspect(o.netplay.enabled != 0);
    arm_pgxp_session(in, o.netplay.enabled != 0);
    apply_mod_load_acceleration(in.cfg && in.cfg->runtime.fast_loading_optout);
    host_frame_load_accel_reset();
    host_frame_movie_skip_reset();
    // Both renderers draw native-wide surfaces unless the title squashes its picture.
    gpu_ws_configure_session(!in.cfg || in.cfg->ws_native_wide);
    gte_apply_fov_setting(in.title ? in.title->fov_scale : 1.0);
    if (in.cfg) {
        gpu_ws_set_auto_hooks(in.cfg->ws_auto_cull_hooks, in.cfg->ws.auto_backdrop_hooks.value_or(false));
        gpu_ws_set_auto_ui_squash(in.cfg->ws_auto_ui_squash);
        ws_configure_title_view(in.cfg->ws);
    }
    return kNext;
}

// The drive with the disc in it, and the set's other discs; refused when it cannot mount it.
Step mount_disc_or_refuse(SessionRun& run) {
    const SessionInputs& in = run.in;
    PSXVantroV4::mod_runtime_enable_disc_patches();
    cdrom_init(in.disc.string().c_str());
    dirty_ram_reset();
    psx_scheduler_clear_stop();

    run.seams = psx_host_seams();
    if (!cdrom_has_disc()) {
        std::string text =
            "The disc image was found and verified, but the CD-ROM drive could not mount it, so the "
            "game would boot with an empty drive.\n\nSelected:\n" +
            in.disc.string();
        const fs::path mounted = PSXVantroV4::resolve_disc_path(in.disc).mount_path;
        if (!mounted.empty() && mounted != in.disc) text += "\nMounted as:\n" + mounted.string();
        text +=
            "\n\nIf this is a .cue, check that every FILE line it names exists next to it; selecting the .bin "
            "directly also works.";
        const uint32_t seq = s_player_message_seq;
        launcher_warning("Disc Could Not Be Mounted", text);
        refuse_start("disc_not_mounted", "Disc Could Not Be Mounted", text, seq);
        return refused();
    }

    hand_roster_to_drive(in.disc);
    if (in.cfg) handout_warm_cd_routes(in.cfg->runtime);
    return kNext;
}

// The disc's region picks the licence string and the video standard; its speed the drive's.
Step apply_disc_region_and_speed(SessionRun& run) {
    const SessionInputs& in = run.in;
    run.id = PSXVantroV4::identify_disc(in.disc, in.cfg ? in.cfg->serial : std::string(), 0, false, false, nullptr);
    const bool pal = run.id.region == "PAL";
    // The licence string the drive reports follows the disc's region.
    if (run.id.region == "PAL") cdrom_set_disc_scex("SCEE");
    else if (run.id.region == "NTSC-J") cdrom_set_disc_scex("SCEI");
    else if (run.id.region == "NTSC-U") cdrom_set_disc_scex("SCEA");
    if (!run.id.region.empty())
        PSX_I(MAIN, "disc region %s (serial %s)\n", run.id.region.c_str(),
              run.id.serial.empty() ? "?" : run.id.serial.c_str());
    gpu_set_power_on_video_mode(pal ? 1 : 0);
    if (double period = sync_guest_cadence_to_video_standard(); period > 0)
        g_guest_frame_period_ms = g_frame_period_ms = period;

    // Disc speed: the title's, replaced by a mod's; an instant budget from the mod, else the title.
    int divisor = 1;
    if (in.cfg && in.cfg->runtime.has_disc_speed) {
        const std::string& sp = in.cfg->runtime.disc_speed;
        divisor = sp == "instant" ? 0 : sp == "4x" ? 4 : sp == "2x" ? 2 : 1;
    }
    if (g_mod_disc_speed_divisor >= 0) divisor = g_mod_disc_speed_divisor;
    cdrom_set_game_speed(divisor);
    int budget = g_mod_disc_instant_rate > 0 ? g_mod_disc_instant_rate : 0;
    if (!budget && in.cfg && in.cfg->runtime.has_instant_max_per_frame && in.cfg->runtime.instant_max_per_frame > 0)
        budget = int(in.cfg->runtime.instant_max_per_frame);
    if (budget > 0) cdrom_set_instant_rate(budget);
    if (divisor != 1)
        PSX_I(MAIN, "disc speed divisor=%d (applied post-BIOS, instant budget %d/frame)\n", divisor, budget);
    return kNext;
}

// Programs of one set share their memory cards: only one of them may run from a folder.
Step lock_program_set(SessionRun& run) {
    const SessionInputs& in = run.in;
    if (!g_program_discs.empty()) {
        std::error_code ec;
        fs::create_directories(in.memcard_dir, ec);
        const int lock = psx_program_set_lock_acquire(in.memcard_dir.string().c_str());
        if (lock < 0) {
            refuse_start_key("program_set_lock", "", s_player_message_seq);
            return refused();
        }
        if (lock == 0) {
            const StartRefusalReason* r = start_refusal_reason("already_running");
            const uint32_t seq = s_player_message_seq;
            launcher_warning("Already running", r->message);
            refuse_start_key("already_running", "", seq);
            return refused();
        }
    }
    return kNext;
}

// The memory cards bound to their files, and the audio pump armed.
Step bind_cards(SessionRun& run) {
    const SessionInputs& in = run.in;
    MemcardBinding cards{in.card1.c_str(), in.card1_enabled ? 1 : 0, in.card2.c_str(), in.card2_enabled ? 1 : 0};
    memcard_init_slots(in.memcard_dir.string().c_str(), &cards);

    // The teardown flushes the cards itself; these keep the cards and the game's options on the
    // roads that leave the process without it (a fatal halt, a forwarded program, a refused start).
    if (!s_session.exit_handlers) {
        s_session.exit_handlers = true;
        std::atexit(flush_cards_at_exit);
        std::atexit(game_options_save_now);
    }
    if (!run.seams->audio_pump) run.seams->audio_pump = session_audio_pump;
    run.seams->audio_pump(0);
    return kNext;
}

// SDL, audio, the window and the renderer; a capture starts here unless it waits for a state.
Step bring_up_video(SessionRun& run) {
    const SessionInputs& in = run.in;
    plat_display_guard([] { end_display_lost_at_start("the connection to the display was lost while starting"); });
    const VideoBringUp video = video_bring_up(in, s_session.window_title, &s_session.audio_started);
    if (video == VideoBringUp::display_unreachable) {
        note_display_lost_at_start("the display cannot be reached");
        return ended(1);
    }
    if (video != VideoBringUp::ready) return {false, 1, Undo::windows};
    if (in.title) gr_set_texture_filter(in.title->texture_filter);
    // Repeated state captures (rewind, the self-check, a load's rollback) copy only the VRAM rows
    // drawn since the last one. Only the software rasteriser on this thread marks every row it writes.
    gpu_vram_dirty_set_tracking(gr_backend() == 0 && !gr_render_thread_requested() ? 1 : 0);
    // The latency summary's labels: the renderer that came up and its swap interval.
    latency_ring_set_backend(gr_backend() == 1 ? "opengl" : "software");
    latency_ring_set_present_mode(g_headless ? 0 : present_effective_swap_interval());
    if (g_headless && psx_capture_requested() && !psx_capture_load_state_path()) psx_capture_begin();
    if (psx_capture_failed()) {
        PSX_E(CAPTURE, "could not start\n");
        psx_crash_trace_set_exit_origin("capture-output-failed");
        return ended(2);
    }
    if (!g_headless) log_present_cadence();
    return kNext;
}

// Each guest vertical blank drives the host frame; the keymap and the menus are set up for it.
Step arm_frame_hooks(SessionRun& run) {
    const SessionInputs& in = run.in;
    host_frame_set_exit(session_exit);
    psx_exit_hook_set(session_exit);
    s_session.end_asked = false;
    host_frame_set_end_request(session_request_end);
    gpu_set_vblank_callback([] {
        // Ending: nothing more is drawn, and a stop the guest has not reached yet is asked for again.
        if (s_session.end_asked) {
            psx_scheduler_request_stop(PSX_STOP_REQUESTED);
            return;
        }
        PSXVantroV4::mod_runtime_on_vblank();  // the plan's plugins see each guest vertical blank first
        // A replay or a netplay match plays as recorded or agreed: the saved options are not put back there.
        game_options_vblank(fntrace_is_game_started() != 0, !replay_session_owns_p1() && !psx_netplay_active());
        sdl_vblank_present();
    });

    load_host_keymap(in.argv0);
    menu_session_begin(MenuSessionInputs{in.argv0, in.disc, in.settings_path, in.settings_loaded_ok,
                                         in.title ? in.title->hotkeys : nullptr, in.title ? &in.title->pads : nullptr});
    return kNext;
}

// The BIOS calls the host serves, then the CPU at the reset vector.
Step reset_cpu(SessionRun& run) {
    const SessionInputs& in = run.in;
    const StartupOptions& o = run.o;
    {
        BiosHleChoices hle;
        if (in.cfg) {
            hle.title_calls = in.cfg->runtime.bios_hle;
            hle.title_fast_boot = in.cfg->runtime.fast_boot;
            hle.title_keep_intro = in.cfg->runtime.bios_hle_keep_intro;
        }
        hle.settings_fast_boot = in.settings_fast_boot;
        hle.settings_bios_hle = in.settings_bios_hle;
        hle.netplay_pinned = o.netplay.enabled && o.netplay.host_profile_required;
        session_bios_hle_setup(hle);
    }
    psx_cpu_reset(&s_session.cpu);
    s_session.cpu.pc = kResetPc;
    s_session.cpu.cop0[PSX_COP0_SR] = kResetSr;
    psx_cpu_publish(&s_session.cpu);
    return kNext;
}

// The debug server when asked for, the host profile and the freeze dump.
Step start_debug_server(SessionRun& run) {
    const SessionInputs& in = run.in;
    const StartupOptions& o = run.o;
    // --debug-port or PSX_DEBUG_SERVER=1 starts the server (a mod's psx.debug-server
    // plugin only asks); PSX_DEBUG_SERVER=0 keeps it off. The title's port replaces the default,
    // --debug-port replaces the title's.
    debug_server_set_cpu(&s_session.cpu);
    psx_netplay_bind_cpu();
    debug_server_set_shutdown_callback(debug_shutdown_callback);
    const int debug_port = o.debug_port > 0 ? o.debug_port : in.cfg ? title_debug_port(in.cfg->runtime) : 0;
    if (o.debug_port >= 0) debug_server_init(debug_port);
    if (debug_server_apply_request(debug_port)) {
        s_session.debug_server = true;
    } else if (int on = 0, err = 0; o.debug_port > 0 && (debug_server_get_status(&on, nullptr, &err), err != 0)) {
        // Asked for on the command line and not there: the player sees why, not only the log.
        char text[128];
        std::snprintf(text, sizeof text, "Debug server off: port %d is in use", debug_port);
        PSX_I(MAIN, "%s; the game runs without it\n", text);
        std::fflush(stdout);
        host_osd_push(text, 8000);
    }
    // The host profile covers the whole run where a client may ask for it: a
    // run without the debug server takes no 1 ms samples nobody reads.
    if (s_session.debug_server) host_sampler_start();
    freeze_heartbeat_start("psx-runtime");
    return kNext;
}

// Save states, rewind, replays and the self-check, tied to this disc, BIOS and program.
Step arm_savestates(SessionRun& run) {
    const SessionInputs& in = run.in;
    // Save states: per memory-card folder, tied to this BIOS image.
    char token[64];
    const PsxBiosBackend* backend = psx_bios_active();
    savestate_bios_token_for_image(in.bios.filename().string().c_str(),
                                   backend && backend->image && backend->image->bundled ? 1 : 0, token, sizeof token);
    // Slots are named by the game's program as well as the disc, BIOS and mod plan, so
    // another disc's quick save is never this one's.
    uint32_t text_addr = 0, text_size = 0;
    const uint32_t entry_pc = disc_program_entry_pc(in.disc, &text_addr, &text_size);
    // The game starts when its program's text first runs: overlay capture, accelerated
    // loads, the self-check, the dynres feed and mod dispatch all wait for it.
    fntrace_restore_game_started(0, 4, 0);  // a session after the launcher starts its game afresh
    if (text_size) fntrace_set_game_range(text_addr, text_addr + text_size);
    {
        // The game's code as loaded: the title's load address, else the executable header's.
        const fs::path exe = in.cfg ? in.cfg->exe : fs::path();
        std::error_code ec;
        uint32_t load = in.cfg && in.cfg->has_load_address ? in.cfg->load_address : 0;
        if (!load && !(!exe.empty() && fs::is_regular_file(exe, ec))) load = text_addr;
        arm_text_image_guard(exe, load, in.disc);
    }
    PSXVantroV4::mod_runtime_set_entry_pc(entry_pc);
    // A disc of a set keeps its slots apart from its sister discs'.
    savestate_set_disc_scope(g_disc_metadata_roster.size() >= 2 ? cdrom_disc_selected() : 0);
    savestate_configure(in.memcard_dir.string().c_str(), memory_get_bios_checksum(), entry_pc, token,
                        psx_bios_image.image_wordsum);
    // The title's serial keeps a set's discs together; a title that takes any disc uses the disc's.
    std::string identity = in.cfg && !in.cfg->serial.empty() ? in.cfg->serial : run.id.serial;
    if (identity.empty() && PSXVantroV4::disc_content_sha256(in.disc, identity, nullptr))
        identity = identity.substr(0, 16);
    savestate_set_disc_identity(identity.c_str());
    // Rewind: the player's settings (PSX_REWIND and its family still win), its snapshots tied to the
    // same BIOS and program as the slots.
    psx_rewind_set_title_blocked(0);
    savestate_set_title_blocked(0);
    if (entry_pc) {
        psx_rewind_set_enabled(in.rewind_enabled > 0);
        if (in.rewind_depth > 0) psx_rewind_set_depth(in.rewind_depth);
        if (in.rewind_interval > 0) psx_rewind_set_interval(in.rewind_interval);
        psx_rewind_configure(memory_get_bios_checksum(), entry_pc);
    }
    static const SavestateFrontend frontend = {
        [](int op, int slot, int ok) { psx_frontend_on_savestate_notify(op, slot, ok); },
        [](int op, int slot, const char* text) { psx_frontend_on_savestate_refused(op, slot, text); },
        [] {
            PSXVantroV4::mod_runtime_on_savestate_loaded();
            psx_frontend_on_savestate_loaded();
            debug_server_note_savestate_loaded();  // an input route waiting for a load starts now
            psx_bios_hle_rearm();                  // a state from before the game's start skips the shell again
        },
        [] { return 0; },  // served between scheduler runs: the loop resumes
    };
    savestate_set_frontend(&frontend);
    // Replays and the self-check: identity from the disc, boot recordings under the card folder.
    session_replay_begin(
        &s_session.cpu, run.id.serial.empty() && in.cfg ? in.cfg->serial.c_str() : run.id.serial.c_str(),
        in.disc.string().c_str(), in.bios.string().c_str(), in.memcard_dir.string().c_str(), session_exit);
    session_load_slot_from_env();
    if (const char* state = psx_capture_load_state_path()) {
        // The capture starts once the state is in; the frame loop waits for it.
        if (!savestate_request_load_file_quiet(state)) {
            PSX_E(CAPTURE, "cannot stage --load-state '%s'\n", state);
            psx_crash_trace_set_exit_origin("capture-state-load-failed");
            return ended(2);
        }
        host_frame_capture_after_load();
    }
    return kNext;
}

// Online play needs the disc every peer has: its table of contents as the title records it.
Step admit_netplay_disc(SessionRun& run) {
    const SessionInputs& in = run.in;
    const StartupOptions& o = run.o;
    if (!o.netplay.enabled) return kNext;
    const PSXVantroV4::NetplayDiscExpect expect = netplay_expect_for_disc(in.disc);
    const PSXVantroV4::DiscIdentity id =
        PSXVantroV4::identify_disc(in.disc, in.cfg ? in.cfg->serial : std::string(), 0, false, false, &expect);
    if (!id.netplay_ok || id.toc_fingerprint.empty()) {
        if (!id.netplay_ok)
            PSX_E(MAIN, "netplay refused \xE2\x80\x94 disc mount not valid for online (%s)\n",
                  id.netplay_message.empty() ? "TOC fingerprint missing or policy failed" : id.netplay_message.c_str());
        else
            PSX_E(MAIN,
                  "netplay refused \xE2\x80\x94 no verified disc TOC fingerprint (mount the supported "
                  ".cue dump)\n");
        refuse_start_key("netplay_disc", id.netplay_ok ? "no verified disc TOC fingerprint" : id.netplay_message,
                         s_player_message_seq);
        return refused();
    }
    return kNext;
}

// The netplay match, when one was asked for; the guest then starts.
Step start_netplay(SessionRun& run) {
    const StartupOptions& o = run.o;
    psx_start_refusal_reset();
    netplay_set_exit_hook(session_exit);
    PsxNetplayConfig netplay = o.netplay;
    if (!session_netplay_start(netplay)) return refused();
    PSX_I(RUNTIME, "executing from PC=0x%08X\n", s_session.cpu.pc);
    PSX_I(MAIN, "thread scheduler = %s (PSX_HLE_SCHEDULER)\n",
          psx_hle_scheduler_enabled() ? "HLE (deterministic TCB)" : "LLE (host fibers)");
    std::fflush(stdout);
    return kNext;
}

// The frame loop: the guest runs until it or the player ends the session.
Step run_until_stop(SessionRun& run) {
    // From here the frame loop looks after the window's connection.
    if (sdl_window) plat_display_watch(sdl_window);
    psx_exit_report_set_session_running(1);
    int reason;
    for (;;) {
        reason = psx_scheduler_run(&s_session.cpu);
        // A stop for a save or load request: serve it at this pc and run on.
        if (reason != PSX_STOP_REQUESTED || psx_exit_report_soft_exit_pending() || s_session.end_asked) break;
        // A self-check snapshot or load is served here too.
        if (session_selfcheck_serve(&s_session.cpu)) continue;
        // A due rewind snapshot or a chosen one is taken or loaded here too.
        if (psx_rewind_poll_wanted()) {
            psx_rewind_poll(&s_session.cpu, s_session.cpu.pc);
            if (!savestate_pending()) continue;
        }
        if (!savestate_pending()) break;
        savestate_poll(&s_session.cpu, s_session.cpu.pc);
    }
    psx_exit_report_set_session_running(0);
    // The frame asked for this end and named its origin: no guest end to report.
    if (s_session.end_asked) return ended(s_session.end_status);

    // A diagnostic file: into the diagnostics folder, never the working folder.
    {
        std::error_code ec;
        const fs::path folder = diag_folder();
        fs::create_directories(folder, ec);
        write_exit_trace((folder / "psx_cps_exit_trace.json").string().c_str());
    }
    const char* halt = psx_env_get("PSX_EXIT_HALT");
    if (halt && *halt && std::strcmp(halt, "0") != 0 && reason == PSX_STOP_PC_ZERO)
        psx_fatal_halt("top-level dispatch returned PC=0 (abnormal boot exit \xE2\x80\x94 inspect live)");
    PSX_I(RUNTIME, "execution completed, PC=0x%08X\n", s_session.cpu.pc);
    // The guest ended the run itself; other roads named theirs before they got here.
    if (!std::strcmp(psx_crash_trace_exit_origin(), "unknown")) psx_crash_trace_set_exit_origin("session_end");
    return ended(0);
}

}  // namespace

bool session_renderer_ask_mod(int32_t code) {
    s_renderer_asks.mod = code;
    const int32_t chosen = renderer_pick(s_renderer_asks, code);
    g_video_renderer = chosen == kRendererSoftware ? 0 : 1;
    return g_video_renderer == (code == kRendererSoftware ? 0 : 1);
}

bool write_exit_trace(const char* path) {
    psx::AtomicFileStream out(path);
    std::FILE* f = out.get();
    if (!f) return false;
    const CPUState& cpu = s_session.cpu;
    std::fprintf(f,
                 "{\n  \"final_pc\": \"0x%08X\",\n  \"final_ra\": \"0x%08X\",\n  \"final_sp\": \"0x%08X\",\n  "
                 "\"fntrace_seq\": %llu,\n  \"tail\": [\n",
                 cpu.pc, cpu.gpr[31], cpu.gpr[29], static_cast<unsigned long long>(g_fntrace_seq));
    const uint64_t n = g_fntrace_seq < 128 ? g_fntrace_seq : 128;
    for (uint64_t i = 0; i < n; i++) {
        const uint64_t seq = g_fntrace_seq - n + i;
        const PsxFnTraceRecord& r = g_fntrace_ring ? g_fntrace_ring[seq % PSX_FNTRACE_RING] : PsxFnTraceRecord{};
        std::fprintf(f,
                     "    "
                     "{\"seq\":%llu,\"frame\":%u,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"a0\":\"0x%"
                     "08X\",\"a1\":\"0x%08X\"}%s\n",
                     static_cast<unsigned long long>(seq), r.frame, r.target, r.ra, r.sp, r.a0, r.a1,
                     i + 1 < n ? "," : "");
    }
    std::fprintf(f, "  ],\n  \"stack\": [\n");
    const uint32_t sp = cpu.gpr[29] & ~3u;
    for (int i = 0; i < 40; i++) {
        const uint32_t addr = sp - 0x40 + uint32_t(i) * 4;
        const uint32_t val = cpu.read_word ? cpu.read_word(addr) : 0;
        std::fprintf(f, "    {\"addr\":\"0x%08X\",\"val\":\"0x%08X\"}%s\n", addr, val, i + 1 < 40 ? "," : "");
    }
    std::fprintf(f, "  ]\n}\n");
    return out.commit();
}

void shutdown_runtime(void) {
    if (s_session.torn_down) return;
    s_session.torn_down = true;
    psx_exit_report_set_session_running(0);
    char fibers[128];
    if (psx_thread_fibers_summary(fibers, sizeof fibers)) PSX_I(MAIN, "%s\n", fibers);
    psx_capture_finish();
    menu_session_end();
    if (g_gl_active) {
        // Reads every GPU-drawn area back into VRAM before anything else looks at it.
        if (gl_renderer_cpu_auth_dual())
            gl_renderer_set_cpu_auth_dual(0);  // without taking the render thread for nothing
        gl_renderer_shutdown();
        psx_openxr_shutdown();  // the headset's surfaces and hands end with the renderer
        g_gl_active = 0;
    } else {
        gr_render_thread_stop();  // the software rasteriser's thread hands VRAM back
    }
    psx_run_report_note_teardown("capture_finish");
    if (ovworker::overlay_worker_started()) {
        // The periodic write joined, the compile child and its group ended, the
        // outgoing snapshots written, then the final capture. A game that ended
        // by itself may have run for seconds only: the compile of the capture
        // an earlier session left is let finish. A quit never waits for it.
        overlay_autocapture_shutdown();
        if (!std::strcmp(psx_crash_trace_exit_origin(), "session_end")) autocompile_finish_earlier_capture();
        autocompile_shutdown();
        code_provider_session_end_interpreted();  // a session sealed to interpreted code ends with it
        overlay_capture_wait_pending();
        overlay_capture_write_json();
    }
    if (ovworker::overlay_worker_started() || psx_overlay_linked_module_count() > 0) overlay_loader_print_summary();
    overlay_loader_warm_stop();
    session_replay_shutdown();
    psx_rewind_shutdown();
    flush_cards_at_exit();
    psx_run_report_note_teardown("memcard_flush");
    if (s_session.audio_started) {
        psx_audio_shutdown();
        s_session.audio_started = false;
        psx_run_report_note_teardown("audio_close");
    }
    pad_input_shutdown();
    psx_run_report_note_teardown("close_player");
    psx_host_haptics_release();
    host_video_settings_save_if_changed();
    psx_run_report_note_teardown("settings_save");
    if (s_session.debug_server) {
        s_session.debug_server = false;
        debug_server_shutdown();
    }
    psx_run_report_note_teardown("debug_server_shutdown");
    PSX_I(MAIN, "session torn down\n");
}

int session_run(const SessionInputs& in) {
    using Phase = Step (*)(SessionRun&);
    // In this order: each phase stands on the ones before it.
    static constexpr Phase kPhases[] = {
        apply_title_settings,
        reset_for_boot,
        load_bios,
        init_devices,
        activate_mods,
        mount_disc_or_refuse,
        apply_disc_region_and_speed,
        lock_program_set,
        bind_cards,
        bring_up_video,
        admit_netplay_disc,
        arm_frame_hooks,
        reset_cpu,
        start_debug_server,
        arm_savestates,
        start_netplay,
        run_until_stop,
    };
    SessionRun run{in, *in.opts, nullptr, {}};
    for (Phase phase : kPhases)
        if (const Step step = phase(run); !step.go_on) return session_teardown(step);
    return session_teardown(ended(0));
}
