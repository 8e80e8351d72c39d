#include "host/startup/startup_sequence.h"
#include "common/process_exit.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "common/env_registry.h"
#include "common/log.h"
#include "common/renderer_choice.h"
#include "host/startup/legacy_player_settings.h"
#include "config/player_settings_baseline.h"
#include "config/game_config.h"
#include "config/game_options.h"
#include "config/user_settings.h"
#include "host/game_options_store.h"
#include "debug/reports/exit_report.h"
#include "psx_exit_trace.h"
#include "debug/reports/interp_report.h"
#include "mods/builtin/widescreen/ws_kw1_modules.h"
#include "mods/builtin/smooth/sm_scene.h"
#include "mods/builtin/modules/gm_modules.h"
#include "enhance/widescreen/ws_title_config.h"
#include "host/platform/plat_display.h"
#include "host/startup/bios_choice.h"
#include "host/startup/command_line.h"
#include "host/startup/disc_choice.h"
#include "host/startup/start_files.h"
#include "host/startup/pickers.h"
#include "host/startup/regional.h"
#include "host/startup/player_overrides.h"
#include "host/startup/runtime_paths.h"
#include "host/startup/session_reset.h"
#include "host/startup/start_refusal_path.h"
#include "host/startup/title_handout.h"
#include "host/startup/title_sites.h"
#include "host/session.h"
#include "host/startup/launcher_host.h"
#include "host/startup/legacy_environment.h"
#include "launcher/launcher.h"
#include "mods/runtime/mod_runtime.h"
#include "overlay/codegen_host.h"
#include "host/startup/netplay_start.h"
#include "overlay/worker.h"
#include "psx_overlay.h"
#include "psx_overlay_linked.h"
#include "psx_bios.h"
#include "psx_dirty_ram.h"
#include "psx_dispatch.h"
#include "psx_host.h"
#include "state/capture_cli.h"
#include "host/text/text_xlate.h"
#include "netplay/netplay.h"
#include "state/start_refusal.h"
#include "psx_env_number.h"

#ifndef PSXV_BUILD_IDENTITY
#define PSXV_BUILD_IDENTITY "0000000000000000000000000000000000000000000000000000000000000000"
#endif

namespace fs = std::filesystem;

extern "C" {
int g_main_argc = 0;
char** g_main_argv = nullptr;
}

namespace {

char s_stdout_buf[512];
char s_stderr_buf[512];

bool env_flag_set(const char* name) {
    const char* v = psx_env_get(name);
    return v && *v && std::strcmp(v, "0") != 0;
}

// The locale names the text encoding here; warn unless it is UTF-8.
void warn_unless_utf8_locale() {
    const char* names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    for (const char* n : names) {
        const char* v = psx_env_get(n);
        if (!v || !*v) continue;
        std::string s = v;
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (s.find("utf-8") == std::string::npos && s.find("utf8") == std::string::npos)
            PSX_W(MAIN, "UTF-8 code page not active (locale %s); non-ASCII file paths may fail\n", v);
        return;
    }
}

// Arguments after "--audit-mod-plugins" up to the next "--" option.
int run_plugin_audit(int argc, char** argv, int at) {
    std::vector<std::string> paths;
    for (int i = at + 1; i < argc && std::strncmp(argv[i], "--", 2) != 0; ++i) paths.push_back(argv[i]);
    auto audit = PSXVantroV4::mod_audit_registered_plugins(paths);
    auto registered = PSXVantroV4::mod_registered_plugin_ids();
    std::printf("mod plugin audit: %zu manifest(s), %zu declared id(s), %zu registered id(s)\n", audit.manifest_count,
                audit.declared_ids.size(), registered.size());
    for (const auto& e : audit.manifest_errors) std::printf("  manifest error: %s\n", e.c_str());
    for (const auto& u : audit.undeclared_registered_ids) std::printf("  UNDECLARED (can never run): %s\n", u.c_str());
    bool pass = audit.manifest_count > 0 && audit.manifest_errors.empty() && audit.undeclared_registered_ids.empty();
    std::printf("mod plugin audit: %s\n", pass ? "PASS" : "FAIL");
    // The exit status follows the usual convention: 0 when the audit passed.
    return pass ? 0 : 1;
}

// After Play the game waits for the overlay worker; while it is still busy the
// loading screen shows, and its Cancel ends the start once the worker is done.
int overlay_worker_poll(void*, volatile int32_t* cancel, char* status, int status_size) {
    std::snprintf(
        status, size_t(status_size), "%s",
        *cancel ? "Stopping once the game's code is set up\xE2\x80\xA6" : "Setting up the game's code\xE2\x80\xA6");
    if (!ovworker::overlay_worker_done()) return 0;
    return *cancel ? 2 : 1;
}

bool wait_for_overlay_worker(const PSXVantroV4::GameConfig& cfg, const fs::path& exe_dir) {
    if (ovworker::overlay_worker_done()) return true;
    PSX_I(MAIN, "the loading screen waits for the overlay worker\n");
    std::fflush(stdout);
    // The console named, so the loading screen wears the PlayStation's colours as the launcher does.
    VantroLauncherCGameInfo game{};
    game.title = cfg.name.empty() ? "psxvantro" : cfg.name.c_str();
    game.console_name = "PLAYSTATION";
    const int r =
        vantro_launcher_run_loading(game.title, &game, (exe_dir / "assets").c_str(), overlay_worker_poll, nullptr);
    if (r != 2) return true;
    PSX_I(MAIN, "the start was cancelled on the loading screen; exiting.\n");
    return false;
}

// What start-up has found so far, handed from phase to phase.
struct Start {
    int argc = 0;
    char** argv = nullptr;
    const char* argv0 = "";
    StartupOptions opts;
    int cli_renderer = -1;  // --renderer, before a capture's default
    bool explicit_launcher_choice = false;
    GameConfigPlace config_place;
    fs::path config_path;
    PSXVantroV4::GameConfig cfg;
    TitleSiteTables sites;
    TitleValues title;
    fs::path exe_dir, settings_path;
    PSXVantroV4::UserSettings settings;
    bool settings_loaded_ok = true;
    fs::path memcard_dir;
    std::string mod_error;
    bool run_launcher = false;
    fs::path remembered;  // the disc a start without --disc comes back to
    fs::path disc, bios;
};

// How a phase of start-up ended: on to the next one, or main's exit status.
struct Next {
    bool go_on = true;
    int status = 0;
};
constexpr Next kGoOn{};
Next end_with(int status) { return {false, status}; }

// The start's message boxes wear the launcher's look, from its assets beside the program.
std::string s_assets;

// The regional hand-off and --help end the run before anything else.
Next enter(Start& st) {
    const int argc = st.argc;
    char** argv = st.argv;
    psx_disc_warning_set("");
    g_main_argc = argc;
    g_main_argv = argv;
    // A regional package may start the build the disc belongs to and end here.
    if (int r = PSXVantroV4::regional::startup(argc, argv); r >= 0) return end_with(r);
    if (command_line_wants_help(argc, argv)) {
        std::fputs(command_line_usage(st.argv0).c_str(), stdout);
        return end_with(0);
    }
    return kGoOn;
}

// Line-buffered output, the build's identity, and the environment a start refuses.
Next open_output(Start& st) {
    std::setvbuf(stdout, s_stdout_buf, _IOLBF, sizeof s_stdout_buf);
    std::setvbuf(stderr, s_stderr_buf, _IOLBF, sizeof s_stderr_buf);
    PSX_I(MAIN, "main() entered\n");
    warn_unless_utf8_locale();
    PSX_I(MAIN, "execution=%s identity=%s\n", "ENHANCED", PSXV_BUILD_IDENTITY);
    std::fflush(stderr);
    try {
        PSXVantroV4::precision::validate_legacy_environment();
    } catch (const std::exception& e) {
        PSX_I(MAIN, "%s\n", e.what());
        psx_crash_trace_set_exit_origin("legacy_environment");
        return end_with(2);
    }
    launcher_boot_timing_mark("host:main_enter");
    return kGoOn;
}

// --audit-mod-plugins does only that.
Next audit_plugins_if_asked(Start& st) {
    const int argc = st.argc;
    char** argv = st.argv;
    for (int i = 1; i < argc; ++i)
        if (!std::strcmp(argv[i], "--audit-mod-plugins")) return end_with(run_plugin_audit(argc, argv, i));
    return kGoOn;
}

// The crash report, the BIOS phase line and the display guard cover everything after this.
Next install_handlers(Start& st) {
    const int argc = st.argc;
    char** argv = st.argv;
    psx_game_codegen_forward_if_built(argc, argv);
    psx_crash_trace_install_handlers();
    bios_phase_report_install();  // its exit line comes before the run report
    // A display lost before the session starts (under the launcher) ends the process with its reason.
    plat_display_guard([] {
        PSX_I(MAIN, "the connection to the display was lost; exiting\n");
        psx_crash_trace_set_exit_origin("display_lost");
        psx_exit(1);
    });
    // Dirty-RAM tracking follows the game's load and phase through these hooks.
    g_fntrace_game_load_hook = dirty_ram_pc_table_game_load;
    g_fntrace_game_phase_hook = dirty_ram_overlay_floor_on_game_phase;
    launcher_boot_timing_mark("host:crash_handlers");
    return kGoOn;
}

// The command line, the environment's switches over it, and the start's window hook.
Next parse_options(Start& st) {
    const char* argv0 = st.argv0;
    StartupOptions& opts = st.opts;
    psx_netplay_config_defaults(&opts.netplay);
    psx_netplay_apply_env(&opts.netplay);
    parse_command_line(st.argc, st.argv, opts);
    if (!opts.error.empty()) {
        PSX_I(MAIN, "%s\npsxvantro: see 'psxvantro --help' for the options this build takes\n", opts.error.c_str());
        psx_crash_trace_set_exit_origin("bad_command_line");
        return end_with(2);
    }
    // A start that asks for netplay fails for want of it, whatever disc or BIOS the
    // other arguments name: the player hears that reason, not a missing disc.
    if (opts.netplay.enabled && !session_netplay_start(opts.netplay)) return end_with(1);
    st.cli_renderer = opts.renderer;  // before a capture's default

    if (env_flag_set("PSX_HEADLESS")) {
        opts.headless = true;
        opts.launcher_refused = true;
    }
    if (psx_capture_requested()) {
        opts.hidden_window = true;
        opts.launcher_refused = true;
        if (opts.renderer < 0) opts.renderer = 1;
    }
    if (env_flag_set("PSX_HIDDEN_WINDOW")) opts.hidden_window = true;
    g_headless = opts.headless;
    g_headless_opengl = opts.headless_opengl;
    g_hidden_window = opts.hidden_window;
    st.explicit_launcher_choice = opts.launcher_wanted || opts.no_launcher;
    s_start_interactive = !g_headless && !g_hidden_window;
    s_start_without_launcher = opts.no_launcher && !psx_capture_requested();
    s_assets = (exe_dir_from_argv(argv0) / "assets").string();
    start_set_window_hook(
        [](const char* title, const char* text) { vantro_launcher_show_message(title, text, s_assets.c_str()); });
    return kGoOn;
}

// game.toml: found, read and handed out; refused when it is missing or unreadable.
Next load_game_config_or_refuse(Start& st) {
    const char* argv0 = st.argv0;
    StartupOptions& opts = st.opts;
    GameConfigPlace& config_place = st.config_place;
    fs::path& config_path = st.config_path;
    PSXVantroV4::GameConfig& cfg = st.cfg;
    TitleSiteTables& sites = st.sites;
    TitleValues& title = st.title;
    config_place = locate_game_config(opts, argv0);
    config_path = config_place.path;
    if (config_path.empty() || !path_entry_exists(config_path)) {
        // Told in the log and, in a window session, in the refusal box: a player started this.
        const std::string text = missing_game_config_text(config_place, opts, argv0);
        PSX_I(MAIN, "%s\n", text.c_str());
        refuse_start_key("config_unreadable", text, s_player_message_seq);
        return end_with(1);
    }
    if (config_place.from_above)
        PSX_I(MAIN, "no game.toml beside the executable; using %s from a folder above it\n",
              config_path.string().c_str());
    try {
        cfg = PSXVantroV4::load_game_config(config_path);
        sites = read_title_site_tables(config_path);
    } catch (const std::exception& e) {
        PSX_E(MAIN, "failed to load --game %s: %s\n", config_path.string().c_str(), e.what());
        std::string text = "This program could not read its configuration file and cannot start.\n\n" +
            config_path.string() + "\n\n" + e.what();
        psx_start_refusal_set("config_unreadable", "Configuration could not be read", text.c_str());
        psx_crash_trace_set_exit_origin("start_refused");
        return end_with(1);
    }
    title = handout_title_values(cfg, &sites);
    ws_configure_title_sites(cfg.ws_cull);
    ws_configure_title_bg2d(cfg.ws_bg2d);
    ws_configure_title_widescreen(cfg.ws);
    handout_draw_distance_and_immediate_sites(sites);
    PSX_I(MAIN, "loaded game config %s (%s, %s)\n", config_path.string().c_str(), cfg.name.c_str(), cfg.serial.c_str());
    if (!cfg.name.empty()) s_picker_game_name = cfg.name;
    launcher_boot_timing_mark("host:game_config_done");
    return kGoOn;
}

// settings.toml over the title's values; a broken one is set aside and the defaults used.
Next load_player_settings(Start& st) {
    const char* argv0 = st.argv0;
    StartupOptions& opts = st.opts;
    PSXVantroV4::GameConfig& cfg = st.cfg;
    TitleValues& title = st.title;
    fs::path& exe_dir = st.exe_dir;
    fs::path& settings_path = st.settings_path;
    PSXVantroV4::UserSettings& settings = st.settings;
    bool& settings_loaded_ok = st.settings_loaded_ok;
    exe_dir = exe_dir_from_argv(argv0);
    settings_path = exe_dir / "settings.toml";
    launcher_theme_load_game_overrides((exe_dir / "assets" / "theme_game.ini").string().c_str());
    try {
        settings = PSXVantroV4::load_user_settings(settings_path);
        // Legacy values move into the mod selection once; the file is then read as it now stands.
        if (PSXVantroV4::holds_legacy_player_settings(settings)) {
            if (std::string why; !PSXVantroV4::preserve_legacy_player_settings(settings_path, settings, &why))
                PSX_E(MAIN, "legacy player settings were not preserved: %s\n", why.c_str());
            else settings = PSXVantroV4::load_user_settings(settings_path);
        }
    } catch (const std::exception& e) {
        PSX_E(MAIN, "settings.toml could not be read: %s\n", e.what());
        settings_loaded_ok = false;
    }
    if (settings.load_status == PSXVantroV4::UserSettingsLoad::unreadable ||
        settings.load_status == PSXVantroV4::UserSettingsLoad::syntax_error)
        settings_loaded_ok = false;
    if (settings.load_status == PSXVantroV4::UserSettingsLoad::syntax_error) {
        set_aside_broken_settings(settings_path);
        settings = PSXVantroV4::UserSettings{};
    }
    apply_player_values(settings, cfg, title, argv0);
    apply_extra_player_settings(settings, cfg.runtime, exe_dir);
    // The translation tables beside the executable, in the player's language or the title's.
    text_xlate_init(exe_dir.string().c_str(), session_language(settings, cfg.runtime).c_str());

    if (st.explicit_launcher_choice || g_headless || g_hidden_window)
        s_start_interactive = opts.launcher_wanted && !g_headless && !g_hidden_window;
    else
        s_start_interactive =
            !psx_env_get("PSX_NO_LAUNCHER") && !(settings.has_skip_launcher && settings.skip_launcher);
    return kGoOn;
}

Next choose_memcard_dir_or_refuse(Start& st) {
    const char* argv0 = st.argv0;
    StartupOptions& opts = st.opts;
    PSXVantroV4::GameConfig& cfg = st.cfg;
    fs::path& exe_dir = st.exe_dir;
    PSXVantroV4::UserSettings& settings = st.settings;
    fs::path& memcard_dir = st.memcard_dir;
    // The memory-card folder: --memcard-dir, else the player's (anchored with the
    // other settings paths), else the title's, else the executable's folder.
    memcard_dir = exe_dir;
    const char* memcard_from = nullptr;
    const char* memcard_source = nullptr;
    if (!opts.memcard_dir.empty()) {
        memcard_dir = anchor_card_path(argv0, opts.memcard_dir);
        memcard_from = "--memcard-dir";
        memcard_source = "CLI";
    } else if (settings.has_memcard_dir) {
        memcard_dir = settings.memcard_dir;
        memcard_from = "[memcard] dir";
        memcard_source = "settings.toml";
    } else if (cfg.runtime.has_memcard_dir) {
        memcard_dir = cfg.runtime.memcard_dir;
        memcard_from = "[runtime] memcard_dir";
        memcard_source = "game.toml";
    }
    if (memcard_from) {
        std::string why = memcard_folder_fault(memcard_dir);
        if (!why.empty()) {
            PSX_E(MAIN, "cannot create %s %s: %s\n", memcard_from, memcard_dir.string().c_str(), why.c_str());
            refuse_start_key("memcard_dir", memcard_dir.string() + "\n\n" + why, s_player_message_seq);
            return end_with(1);
        }
        PSX_I(MAIN, "%s writable-state directory = %s\n", memcard_source, memcard_dir.string().c_str());
    }
    return kGoOn;
}

// game_options.toml: the fields whose values are kept beside the cards.
Next arm_game_options(Start& st) {
    fs::path& config_path = st.config_path;
    PSXVantroV4::GameConfig& cfg = st.cfg;
    TitleValues& title = st.title;
    fs::path& memcard_dir = st.memcard_dir;
    if (!config_path.empty()) {
        const fs::path options_path = config_path.parent_path() / "game_options.toml";
        try {
            auto options = PSXVantroV4::load_game_options(options_path);
            title.game_option_count = static_cast<int>(options.options.size());
            if (!options.options.empty()) {
                // Parallel arrays for the service; the saved values live with the cards, named by the serial.
                std::vector<uint32_t> addrs;
                std::vector<int32_t> sizes;
                std::vector<const char*> names;
                std::vector<int64_t> mins, maxs;
                for (const PSXVantroV4::GameOption& o : options.options) {
                    addrs.push_back(o.addr);
                    sizes.push_back(o.size);
                    names.push_back(o.name.c_str());
                    mins.push_back(o.has_range ? o.min : 0);
                    maxs.push_back(o.has_range ? o.max : 0);
                }
                const fs::path saved =
                    memcard_dir / ((cfg.serial.empty() ? std::string("game") : cfg.serial) + ".options");
                game_options_configure(int(addrs.size()), addrs.data(), sizes.data(), names.data(), mins.data(),
                                       maxs.data(), saved.string().c_str());
                PSX_I(MAIN, "game options persistence armed (%d field(s)) -> %s\n", int(addrs.size()),
                      saved.string().c_str());
            }
        } catch (const std::exception& e) { PSX_W(MAIN, "game_options.toml ignored: %s\n", e.what()); }
    }
    return kGoOn;
}

// The title's modules, the mod plan, and the overlay worker or the linked game code.
Next start_mods_and_overlays(Start& st) {
    StartupOptions& opts = st.opts;
    fs::path& config_path = st.config_path;
    PSXVantroV4::GameConfig& cfg = st.cfg;
    fs::path& exe_dir = st.exe_dir;
    std::string& mod_error = st.mod_error;
    PSXVantroV4::mod_runtime_set_required_disc(cfg.required_disc_sha256, cfg.required_disc_fps);
    // The title's built-in modules join the plugin registry before the plan is resolved.
    kw1_register_widescreen();
    kw1_register_near_clip();
    kw1_register_scene();
    kw1_register_camera_collision();
    kw1_register_right_stick_camera();
    kw1_register_mouse_aim();
    kw1_register_character_geometry();
    kw1_register_distant_characters();
    if (!PSXVantroV4::mod_runtime_initialize((exe_dir / "mods").string(), cfg.serial, 0, cfg.exe.string(), &mod_error))
        PSX_I(MAIN, "mods unavailable: %s\n", mod_error.c_str());
    launcher_boot_timing_mark("host:pre_overlay_worker");
    if (cfg.runtime.overlay_cache) {
        const auto& rc = cfg.runtime;
        ovworker::OverlayWorkerInputs ow;
        ow.exe_dir = exe_dir;
        ow.project_root = cfg.project_root;
        ow.serial = cfg.serial;
        ow.capture_history = rc.overlay_capture_history;
        ow.capture_persist_dir = rc.overlay_capture_persist_dir;
        ow.config_hash = PSXVantroV4::overlay_codegen_config_hash(cfg);
        ow.native_block = rc.overlay_native_block;
        ow.backend = rc.overlay_backend;
        std::error_code abs_ec;
        if (!config_path.empty()) ow.game_toml = fs::absolute(config_path, abs_ec).string();
        ow.autocompile_cmd = rc.overlay_autocompile_cmd;
        ow.autocompile_cmd_tcc = rc.overlay_autocompile_cmd_tcc;
        ow.compile_earlier_capture = !opts.disc_check;
        ovworker::overlay_worker_start(ow);
        if (opts.disc_check) ovworker::overlay_worker_join();
    } else if (psx_overlay_linked_module_count() > 0) {
        // A product build: its game code is linked in and runs without the cache's worker.
        overlay_loader_init((exe_dir / "cache").c_str(), cfg.serial.c_str(),
                            PSXVantroV4::overlay_codegen_config_hash(cfg));
    }
    return kGoOn;
}

// Game mode: fullscreen, and no launcher when a disc is known.
Next detect_game_mode(Start& st) {
    const char* argv0 = st.argv0;
    StartupOptions& opts = st.opts;
    TitleValues& title = st.title;
    PSXVantroV4::UserSettings& settings = st.settings;
    PsxGameModeEnv gm{psx_env_get("PSX_GAME_MODE"), psx_env_get("XDG_CURRENT_DESKTOP"),
                      psx_env_get("GAMESCOPE_WAYLAND_DISPLAY"), psx_env_get("SteamGamepadUI"), opts.game_mode};
    const char* gm_reason = nullptr;
    if (psx_game_mode_detect(&gm, &gm_reason) && !g_headless && !g_hidden_window) {
        // Only a default disc that is really there spares the player the launcher.
        bool disc_known =
            !opts.launcher_wanted && (!opts.disc_path.empty() || path_entry_exists(default_disc_path(settings, argv0)));
        const char* why;
        if (disc_known || opts.no_launcher) {
            title.fullscreen = 1;
            opts.launcher_refused = true;
            why = "no launcher";
        } else {
            opts.launcher_refused = false;
            why = "launcher first (no disc set up yet)";
        }
        PSX_I(MAIN, "game mode (%s): fullscreen, %s\n", gm_reason ? gm_reason : "", why);
    }
    return kGoOn;
}

// --disc-check answers whether that disc would start, and ends.
Next check_disc_if_asked(Start& st) {
    const char* argv0 = st.argv0;
    StartupOptions& opts = st.opts;
    fs::path& config_path = st.config_path;
    if (opts.disc_check) {
        // The same file a start with this --disc would mount.
        fs::path disc = normalize_disc_path_for_launch(anchor_on_exe_dir(argv0, opts.disc_path));
        VantroLauncherCDiscVerify v{};
        int ok = ae_disc_verify(disc.string().c_str(), &v);
        std::printf(
            "launcher-disc-check expected=%s serial=%s verdict=%d iso=%d handoff=%d crc_required=%d config=%s\n",
            g_lnch_expected_serial.c_str(), v.serial, v.verdict, v.iso9660, v.handoff, g_lnch_has_crc ? 1 : 0,
            config_path.string().c_str());
        return end_with((ok && v.verdict == 1 && v.iso9660 == 1 && !v.handoff) ? 0 : 1);
    }
    return kGoOn;
}

// Whether the launcher opens: asked for, or not refused and not skipped; a
// "Skip launcher on boot" whose disc was moved or deleted opens it as well,
// which says so and offers another.
Next decide_launcher(Start& st) {
    const StartupOptions& opts = st.opts;
    const PSXVantroV4::UserSettings& settings = st.settings;
    player_settings_baseline(st.settings_path);  // what the launcher's rows are judged against
    st.run_launcher = opts.launcher_wanted ||
        (!psx_env_get("PSX_NO_LAUNCHER") && !opts.launcher_refused &&
         !(settings.has_skip_launcher && settings.skip_launcher));
    st.remembered = remembered_disc(settings, st.argv0);
    const fs::path& remembered = st.remembered;
    if (!st.run_launcher && opts.disc_path.empty() && !opts.no_launcher && !opts.launcher_refused &&
        !psx_env_get("PSX_NO_LAUNCHER") && !g_headless && !g_hidden_window && !path_entry_exists(remembered)) {
        PSX_I(MAIN, "%s; opening the launcher\n",
              remembered.empty() ? "no disc is set up"
                                 : ("the disc set up, " + remembered.string() + ", is not there").c_str());
        st.run_launcher = true;
        s_start_interactive = 1;
    }
    return kGoOn;
}

// The launcher until Play, or until it closes; a Play the start refuses opens
// it again with the reason, never ends the program.
int launcher_until_play(Start& st, LauncherHostChoice& choice) {
    const char* argv0 = st.argv0;
    const StartupOptions& opts = st.opts;
    fs::path initial = opts.disc_path.empty() ? st.remembered : anchor_on_exe_dir(argv0, opts.disc_path);
    launcher_host_set_command_line_disc(opts.disc_path.empty() ? fs::path() : initial);
    int result = VANTRO_LAUNCHER_WINDOW_FAILED;
    for (std::string refusal; launcher_host_display_present();) {
        launcher_host_set_start_refusal(refusal);
        choice = LauncherHostChoice{};
        result = launcher_host_run(st.cfg, st.settings, st.settings_path, st.memcard_dir, initial, st.exe_dir, &choice,
                                   &st.title);
        if (result != VANTRO_LAUNCHER_PLAY) break;
        const fs::path played = choice.disc.empty() ? initial : anchor_on_exe_dir(argv0, choice.disc);
        refusal = disc_launch_refusal(normalize_disc_path_for_launch(played), st.cfg.serial);
        if (refusal.empty()) break;
        PSX_E(MAIN, "the start refused the disc (%s); back to the launcher\n", refusal.c_str());
        if (!choice.disc.empty()) initial = played;
    }
    return result;
}

// What the launcher's pages chose is what this run's game window uses; Play
// starts the chosen disc in this same process.
void take_launcher_play(Start& st, const LauncherHostChoice& choice) {
    PSXVantroV4::UserSettings& settings = st.settings;
    TitleValues& title = st.title;
    StartupOptions& opts = st.opts;
    apply_player_video(settings, title);
    apply_extra_player_settings(settings, st.cfg.runtime, st.exe_dir);
    apply_player_shortcuts(settings, title);
    apply_player_pads(settings, title.pads);
    text_xlate_set_language(session_language(settings, st.cfg.runtime).c_str());
    if (psx_env_get("PSX_VSYNC")) title.vsync = int(psx_env_number("PSX_VSYNC", -1, 2, title.vsync));
    if (!choice.disc.empty()) opts.disc_path = choice.disc;
    if (!choice.bios.empty()) opts.bios_path = choice.bios, opts.bios_from_cli = true;
}

// The launcher's answer: Play goes on to the disc, a close ends the run, a
// regional disc hands off to its build and a generate/rebuild relaunches.
Next run_launcher(Start& st) {
    if (!st.run_launcher) return kGoOn;
    launcher_boot_timing_mark("host:before_sdl_init");
    // A launcher that never opened: go on as without one.
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0) return kGoOn;
    launcher_boot_timing_mark("host:after_sdl_init");
    vantro_launcher_set_preserve_sdl(1);
    LauncherHostChoice choice;
    const int result = launcher_until_play(st, choice);
    if (result == VANTRO_LAUNCHER_PLAY && st.cfg.runtime.overlay_cache &&
        !wait_for_overlay_worker(st.cfg, st.exe_dir)) {
        psx_crash_trace_set_exit_origin("launcher_closed");
        SDL_Quit();
        return end_with(0);
    }
    if (result == VANTRO_LAUNCHER_PLAY) take_launcher_play(st, choice);
    if (result == VANTRO_LAUNCHER_CLOSED) {
        PSX_I(MAIN, "launcher closed; exiting.\n");
        psx_crash_trace_set_exit_origin("launcher_closed");
        SDL_Quit();
        return end_with(0);
    }
    if (result == VANTRO_LAUNCHER_REGIONAL) {
        SDL_Quit();
        return end_with(PSXVantroV4::regional::handoff());
    }
    if (result == VANTRO_LAUNCHER_RELAUNCH) {
        PSX_I(MAIN, "relaunch after generate/rebuild\n");
        std::fflush(stdout);
        psx_crash_trace_set_exit_origin("setup_relaunch");
        if (st.cfg.runtime.overlay_cache) {
            try {
                ovworker::overlay_worker_join();
            } catch (const std::exception&) {}
        }
        SDL_Quit();
        char target[512] = "";
        if (!vantro_launcher_relaunch_exe(target, sizeof target)) target[0] = '\0';
        psx_game_codegen_relaunch_or_exit(target, choice.disc.c_str());
    }
    return kGoOn;
}

// The overlay worker's code ready before the disc is chosen; refused when it failed.
Next join_overlay_worker_or_refuse(Start& st) {
    PSXVantroV4::GameConfig& cfg = st.cfg;
    if (cfg.runtime.overlay_cache) {
        try {
            ovworker::overlay_worker_join();
        } catch (const std::exception& e) {
            PSX_E(MAIN, "overlay cache init failed: %s\n", e.what());
            refuse_start_key("overlay_cache", e.what(), s_player_message_seq);
            return end_with(1);
        }
        ovworker::overlay_worker_compile_earlier_capture();
    }
    return kGoOn;
}

Next choose_disc_or_refuse(Start& st) {
    const char* argv0 = st.argv0;
    StartupOptions& opts = st.opts;
    PSXVantroV4::GameConfig& cfg = st.cfg;
    PSXVantroV4::UserSettings& settings = st.settings;
    fs::path& disc = st.disc;
    // Disc selection: a named disc is the only one tried.
    std::string expected = cfg.serial;
    uint32_t seq = s_player_message_seq;
    // The regional start found the disc to be this build's own.
    if (opts.disc_path.empty() && !PSXVantroV4::regional::selected_disc.empty())
        opts.disc_path = PSXVantroV4::regional::selected_disc;
    if (!opts.disc_path.empty()) {
        // Validated even when missing, so the player hears which path was wrong.
        const fs::path typed = anchor_on_exe_dir(argv0, opts.disc_path);
        fs::path named = normalize_disc_path_for_launch(typed);
        if (!path_entry_exists(typed)) {
            std::string text = typed.string() + ": the disc image does not exist";
            if (std::string note = relative_path_note(argv0, opts.disc_path); !note.empty()) text += "\n(" + note + ")";
            launcher_warning("Disc Image Not Found", text);
        } else if (validate_disc_for_launch(named, expected)) {
            disc = named;
        }
    } else {
        fs::path def = default_disc_path(settings, argv0);
        if (try_disc(def, expected)) disc = def;
        if (disc.empty()) {
            fs::path cached = read_cached_path(argv0, "disc.cfg");
            if (!cached.empty()) cached = normalize_disc_path_for_launch(cached);
            if (!cached.empty() && !disc_belongs_to_other_program(cached) && try_disc(cached, expected)) disc = cached;
        }
        if (disc.empty()) {
            std::string picked;
            std::string picker_title =
                "Select " + s_picker_game_name + " disc image (.cue / .bin / .img / .iso / .car / .chd)";
            if (pick_runtime_file(picker_title, kDiscPickerFilters, &picked, "--disc") && try_disc(picked, expected)) {
                disc = picked;
                write_cached_path(argv0, "disc.cfg", disc);
            }
        }
    }
    if (disc.empty()) {
        if (!s_wrong_disc_sentence.empty()) {
            refuse_start("wrong_disc", "Disc verification failed", s_wrong_disc_sentence, seq);
        } else {
            PSX_I(MAIN, "no disc image selected; exiting.\n");
            // A "Disc Image Not Found" box already told the player: record it, show no second one.
            refuse_start_key("no_disc",
                             "\n\nStart psxvantro without --no-launcher: its launcher chooses the disc with its "
                             "own file browser. Or start it with --disc PATH (a .cue, .bin, .img, .iso, .car or .chd "
                             "image).",
                             seq);
        }
        return end_with(1);
    }
    return kGoOn;
}

// The mod plan committed for the chosen disc.
Next commit_mods_or_refuse(Start& st) {
    fs::path& disc = st.disc;
    std::string& mod_error = st.mod_error;
    if (!PSXVantroV4::mod_runtime_commit(disc.string(), &mod_error, true)) {
        PSX_E(MAIN, "cannot launch with selected mods: %s\n", mod_error.c_str());
        refuse_start_key("mods", mod_error, s_player_message_seq);
        return end_with(1);
    }
    return kGoOn;
}

// The session's state reset, then the BIOS; refused when none is set up.
Next choose_bios_or_refuse(Start& st) {
    const char* argv0 = st.argv0;
    StartupOptions& opts = st.opts;
    TitleValues& title = st.title;
    fs::path& bios = st.bios;
    if (!reset_session_state(opts.netplay.enabled != 0, title)) return end_with(1);
    const uint32_t seq = s_player_message_seq;
    bios = resolve_bios_for_runtime(opts.bios_path, argv0, opts.bios_from_cli);
    if (bios.empty()) {
        PSX_I(MAIN, "no BIOS selected; exiting.\n");
        refuse_start_key(psx_bios_registry_count() == 0 ? "setup_program" : "no_bios", "", seq);
        return end_with(1);
    }
    return kGoOn;
}

// The player's cards, pads, boot and rewind choices for the session.
void take_player_choices(const Start& st, SessionInputs& session) {
    const PSXVantroV4::UserSettings& settings = st.settings;
    session.bios = st.bios;
    session.memcard_dir = st.memcard_dir;
    if (settings.has_memcard_card1) session.card1 = settings.memcard_card1.string();
    if (settings.has_memcard_card2) session.card2 = settings.memcard_card2.string();
    if (settings.has_memcard_enable1) session.card1_enabled = settings.memcard_enable1;
    if (settings.has_memcard_enable2) session.card2_enabled = settings.memcard_enable2;
    session.fast_forward_toggle = settings.has_fast_forward_mode && settings.fast_forward_toggle;
    session.port1_device = st.title.pads.device;
    session.port1_mode = st.title.pads.mode;
    session.settings_path = st.settings_path;
    session.settings_loaded_ok = st.settings_loaded_ok;
    if (settings.has_fast_boot) session.settings_fast_boot = settings.fast_boot ? 1 : 0;
    if (settings.has_bios_hle) session.settings_bios_hle = settings.bios_hle ? 1 : 0;
    // Rewind lives among the player settings; the launcher's Play has written its choices there.
    const auto rewind_value = [&](const char* id, bool flag) {
        std::string v;
        if (!PSXVantroV4::player_setting_typed_get(settings, id, v)) return -1;
        if (flag) return v == "true" ? 1 : v == "false" ? 0 : -1;
        char* end = nullptr;
        const long n = std::strtol(v.c_str(), &end, 10);
        return end != v.c_str() && !*end && n > 0 && n <= 600 ? int(n) : -1;
    };
    session.rewind_enabled = rewind_value("runtime.rewind", true);
    session.rewind_depth = rewind_value("runtime.rewind_depth", false);
    session.rewind_interval = rewind_value("runtime.rewind_interval", false);
    session.argv0 = st.argv0;
}

// The renderer by the one rule of precedence (common/renderer_choice.h); the
// render thread: the settings', then PSX_RENDER_THREAD.
void choose_renderer(const Start& st, SessionInputs& session) {
    const PSXVantroV4::UserSettings& settings = st.settings;
    RendererAsks& asks = session.renderer_asks;
    asks.command_line = st.cli_renderer;
    asks.game = st.title.renderer;
    if (settings.has_renderer) asks.settings = settings.renderer;
    if (asks.settings == kRendererVulkan && !st.cfg.runtime.offer_vulkan) {
        PSX_I(MAIN,
              "settings requested Vulkan, but this game does not offer Vulkan in the launcher; "
              "using OpenGL.\n");
        asks.settings = kRendererOpenGL;
    }
    if (const char* e = psx_env_get("PSX_RENDERER"); e && *e && !renderer_code(e, asks.environment))
        PSX_I(MAIN, "PSX_RENDERER=%s not understood (software, opengl, vulkan)\n", e);
    session.renderer = renderer_pick(asks, session.renderer);
    // This build has no Vulkan back end: a Vulkan choice from anywhere runs on OpenGL.
    if (session.renderer == kRendererVulkan) {
        PSX_I(MAIN,
              "Vulkan renderer is not available in this build (PSX_ENABLE_VULKAN=OFF); using OpenGL "
              "instead.\n");
        session.renderer = kRendererOpenGL;
    }
    if (settings.has_render_thread) session.render_thread = settings.render_thread ? 1 : 0;
    if (const char* e = psx_env_get("PSX_RENDER_THREAD"); e && *e) session.render_thread = e[0] != '0';
    if (const char* e = psx_env_get("PSX_RENDER_THREAD_FRAMES"); e && *e) {
        session.render_thread_frames =
            int(psx_env_number("PSX_RENDER_THREAD_FRAMES", 1, 8, session.render_thread_frames));
    }
}

// Start-up is complete: the session is brought up from what it chose, and
// its exit status is main's.
Next hand_over_to_session(Start& st) {
    PSX_I(MAIN, "start-up complete: disc %s, BIOS %s\n", session_disc_path(st.disc).c_str(), st.bios.string().c_str());
    SessionInputs session;
    session.opts = &st.opts;
    session.cfg = &st.cfg;
    session.title = &st.title;
    session.disc = session_disc_path(st.disc);
    // The stock disc, not a mod's private copy, is the one the title names.
    if (std::string why; !PSXVantroV4::required_original_disc_matches(st.disc, &why)) {
        PSX_I(MAIN, "%s\n", why.c_str());
        return end_with(1);
    }
    take_player_choices(st, session);
    choose_renderer(st, session);
    return end_with(session_run(session));
}

}  // namespace

int psxvantro_main(int argc, char** argv) {
    using Phase = Next (*)(Start&);
    // In this order: each phase stands on the ones before it.
    static constexpr Phase kPhases[] = {
        enter,
        open_output,
        audit_plugins_if_asked,
        install_handlers,
        parse_options,
        load_game_config_or_refuse,
        load_player_settings,
        choose_memcard_dir_or_refuse,
        arm_game_options,
        start_mods_and_overlays,
        detect_game_mode,
        check_disc_if_asked,
        decide_launcher,
        run_launcher,
        join_overlay_worker_or_refuse,
        choose_disc_or_refuse,
        commit_mods_or_refuse,
        choose_bios_or_refuse,
        hand_over_to_session,
    };
    Start st;
    st.argc = argc;
    st.argv = argv;
    st.argv0 = argc > 0 ? argv[0] : "";
    for (Phase phase : kPhases)
        if (const Next next = phase(st); !next.go_on) return next.status;
    return 0;
}
