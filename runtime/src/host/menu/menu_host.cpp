/*
 * Connects an in-game menu provider to the running session. The provider calls the mh_ functions
 * of g_menu_host, which mostly check a request and store it in s_ovl, in atomics or under its
 * mutex. host_pause_service later takes the stored requests, carries them out and serves an exit
 * request last. vantro_overlay_setup has to attach a provider first, because the service returns
 * at once without one. ovl_look_posted_reset has to run before the enhancement rows can be read or
 * set. Getters answer from a value still waiting where there is one, so the menu shows a choice
 * before it takes effect.
 */
#include "host/menu/menu_host.h"

#include <SDL.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "common/env_registry.h"
#include "common/json_writer.h"
#include "common/log.h"
#include "config/user_settings.h"
#include "psx_exit_trace.h"
#include "host/input/host_keymap.h"
#include "host/input/input_config.h"
#include "host/input/pad_sampler.h"
#include "host/input/psx_keybinds.h"
#include "host/menu/hotkeys.h"
#include "host/menu/osd.h"
#include "host/session.h"
#include "host/session_mod_setters.h"
#include "present/frame/session_services.h"
#include "host/startup/disc_choice.h"
#include "host/startup/runtime_paths.h"
#include "host/startup/start_refusal_path.h"
#include "host/startup/startup_sequence.h"
#include "host/frame/host_frame.h"
#include "present/frame/present.h"
#include "present/frame/video_apply.h"
#include "psx_cdrom.h"
#include "psx_relaunch.h"
#include "psx_sio.h"
#include "netplay/netplay.h"
#include "mods/runtime/netplay_profile.h"
#include "state/savestate_slots.h"
#include "state/selfcheck.h"
#include "host/input/mod_input.h"
#include "gl/gl_renderer.h"
#include "launcher/launcher.h"
#include "mods/runtime/mod_builtin_hd_textures.h"
#include "mods/runtime/mod_runtime.h"
#include "present/frame/video_resolution.h"
#include "psx_hd_textures.h"
#include "vantro_launcher_mods.h"

namespace fs = std::filesystem;

namespace {

[[noreturn]] void default_exit(int status) { host_frame_end_process(status); }

// The enhancement rows and the built-in mod features they drive; a row without
// an option turns its feature off (0) or on (1).
struct EnhRow {
    // Also the index into Ovl::posted and Ovl::available, so a row's id must stay inside those
    // arrays.
    int id;
    const char* package;
    const char* feature;
    // Null for a row that switches the whole feature; values is then null too and must not be
    // read.
    const char* option;
    const char* const* values;
    // Exclusive upper bound for the row's value. It must equal the length of values when there is
    // one.
    int count;
};
// A row's value is the position in its list, not the number in the text: 6 means "8x", as there is
// no 7x entry. Reordering a list changes what the menu's values mean.
const char* const kResolutionTexts[] = {"1x", "2x", "3x", "4x", "5x", "6x", "8x"};
const char* const kScanlineTexts[] = {"off", "on"};
const char* const kSmoothingTexts[] = {"default", "smooth", "sharp"};
const char* const kTextureFilterTexts[] = {"default", "nearest", "bilinear", "xbr"};
// The CRT and scanline rows share one feature, as do the smoothing and texture filter rows.
// Setting an option row to a value other than 0 can therefore switch on the feature its neighbour
// uses too.
const EnhRow kEnhRows[] = {
    {MENU_SESS_INTERNAL_RES, "psx.enhancement.internal-resolution", "internal-resolution", "resolution",
     kResolutionTexts, 7},
    {MENU_SESS_PGXP, "psx.enhancement.pgxp", "pgxp", nullptr, nullptr, 2},
    {MENU_SESS_CRT, "psx.enhancement.crt-filter", "crt-filter", nullptr, nullptr, 2},
    {MENU_SESS_SCANLINES, "psx.enhancement.crt-filter", "crt-filter", "scanlines", kScanlineTexts, 2},
    {MENU_SESS_SMOOTHING, "psx.enhancement.image-filtering", "image-filtering", "smoothing", kSmoothingTexts, 3},
    {MENU_SESS_TEXTURE_FILTER, "psx.enhancement.image-filtering", "image-filtering", "texture_filtering",
     kTextureFilterTexts, 4},
};

// Returns null for the ids without a mod feature behind them, such as antialiasing and dithering;
// callers use that to tell the two kinds apart.
const EnhRow* enh_row(int id) {
    for (const EnhRow& r : kEnhRows)
        if (r.id == id) return &r;
    return nullptr;
}

// Holds its own copies of the strings, since the caller's pointers need not outlive the call that
// posted them.
struct OvlModSet {
    std::string package, feature, option, value;  // an empty option turns the feature on or off
};

// The state shared by the menu's calls and the service. The mutex covers the video records, the
// netplay flag, the launcher record and mod_posts; single requests are atomics that the service
// empties with exchange.
struct Ovl {
    const PsxMenuProvider* provider = nullptr;
    bool on = false;
    bool pause_held = false;
    std::mutex mu;
    PsxHostVideoSettings video_current{}, video_boot{}, video_post{};
    bool video_pending = false;
    bool netplay = false;
    PsxMenuLauncherSettings ls_post{};
    bool ls_pending = false;
    // Zero means nothing is waiting, so each stored number is shifted or chosen to be nonzero.
    // exit holds the menu's code plus one, and state_req holds the slot plus one, with 256 added
    // for a save.
    std::atomic<int> pause_wanted{0}, reload_binds{0}, exit{0}, disc_req{0}, state_req{0}, sess_reinsert{0},
        restart_cold{0};
    // The empty mark depends on the range: a scale starts at 1, so 0 is free, while 0 is a real
    // volume, port, antialiasing or dithering value and -1 has to mark empty there.
    std::atomic<int> sess_scale{0}, sess_volume{-1}, sess_port{-1}, sess_aa{-1}, sess_dither{-1};
    std::atomic<int> sess_hd_dump{-1}, sess_hd_reload{0};
    // The last accepted value of each enhancement row, or -1 to read the live one. The array
    // starts as zeros, which would look like real values, so it counts only once initialised is
    // set.
    int posted[15] = {};
    bool available[15] = {};
    bool initialised = false;
    std::vector<OvlModSet> mod_posts;
    std::string exe_path, disc_path, assets, settings_path, keybinds_path, config_path;
    // Kept here because mh_launcher_game_info hands out a pointer to it that is used after the
    // call returns.
    VantroLauncherCDisc disc_entry{};
    int default_selection = 0;
    // The title's locks: player 1's mode held at locked_mode, the device kept.
    bool lock_mode = false, lock_device = false;
    int locked_mode = 1;
    // The three steps that end or replace the process, held as pointers so that
    // ovl_set_process_seams can swap them.
    OvlProcessSeams seams{shutdown_runtime, default_exit, psx_relaunch_self_with};
};
Ovl s_ovl;

int ovl_sink(const SDL_Event* e, void*) {
    const PsxMenuProvider* p = s_ovl.provider;
    return (p && p->event) ? p->event(p->context, e) : 0;
}

void ovl_draw(int32_t w, int32_t h, void*) {
    const PsxMenuProvider* p = s_ovl.provider;
    if (p && p->draw) p->draw(p->context, w, h);
}

// A provider without an is_open callback counts as closed, so the service never takes a pause for
// it.
int provider_open() {
    const PsxMenuProvider* p = s_ovl.provider;
    return (p && p->is_open) ? p->is_open(p->context) : 0;
}

void provider_set_open(int open) {
    const PsxMenuProvider* p = s_ovl.provider;
    if (p && p->set_open) p->set_open(p->context, open);
}

// Whether the mod provider lists the row's feature and, for an option row, that option.
bool provider_lists(const VantroLauncherCModProvider* mp, const EnhRow& row) {
    // Without the calls to list features, the provider counts as offering nothing. The first
    // feature matching both package and id settles the answer, and a missing option there means
    // false without looking further.
    if (!mp || !mp->feature_count || !mp->feature_get) return false;
    const int n = mp->feature_count(mp->context);
    for (int i = 0; i < n; ++i) {
        VantroLauncherCModFeature f{};
        // An entry that can't be read is skipped, and the search goes on with the next.
        if (!mp->feature_get(mp->context, i, &f)) continue;
        if (std::strcmp(f.package_id, row.package) != 0 || std::strcmp(f.id, row.feature) != 0) continue;
        if (!row.option) return true;
        if (!mp->feature_option_get) return false;
        for (int j = 0; j < f.option_count; ++j) {
            VantroLauncherCModOption o{};
            if (mp->feature_option_get(mp->context, row.package, row.feature, j, &o) &&
                std::strcmp(o.id, row.option) == 0)
                return true;
        }
        return false;
    }
    return false;
}

// The row's value: whether its feature is selected, or the index of the option's
// value among the row's texts (0 when unknown or the feature is off).
int enh_row_value(const EnhRow& row) {
    // This reads the selection, not what is running: a feature that is selected but waits for a
    // restart already shows as on.
    const bool selected = psx_mod_feature_selected(row.package, row.feature) != 0;
    if (!row.option) return selected ? 1 : 0;
    if (!selected) return 0;
    char text[64] = {};
    if (!psx_mod_option_value(row.package, row.feature, row.option, text, sizeof text)) return 0;
    for (int i = 0; i < row.count; ++i)
        if (std::strcmp(text, row.values[i]) == 0) return i;
    return 0;
}

// Applies one accepted enhancement row value through the posted mod changes:
// 1 done, 2 done with a quick restart needed, 0 refused.
int enh_row_set(const EnhRow& row, int value) {
    // Nothing changes here; the changes are queued by mh_mod_set. A return of 0 from it is a
    // refusal only online, since offline it also returns 0 for a queued change that can't take
    // effect live.
    const bool netplay = mh_netplay_active() != 0;
    if (!row.option) {
        if (!mh_mod_set(row.package, row.feature, nullptr, value ? "true" : "false") && netplay) return 0;
        // Compares the wanted state with the running one. Switching on a feature that is not
        // active gives 2, and switching it back off before a restart gives 1, because the session
        // already runs without it.
        return (value != 0) == (psx_mod_feature_active(row.package, row.feature) != 0) ? 1 : 2;
    }
    // With the feature off the row reads as 0, so asking for 0 is already met. Any other value
    // needs the feature on first, and that counts as a whole-feature change, which is refused
    // online.
    if (!psx_mod_feature_selected(row.package, row.feature)) {
        if (value == 0) return 1;
        if (netplay) return 0;
        // Queued ahead of the option; the queue is applied in order, so the feature is enabled
        // before its option is set.
        mh_mod_set(row.package, row.feature, nullptr, "true");
    }
    // A live-capable option takes effect now only if its feature is running; otherwise the value
    // waits for the restart.
    if (mh_mod_set(row.package, row.feature, row.option, row.values[value]))
        return psx_mod_feature_active(row.package, row.feature) ? 1 : 2;
    return netplay ? 0 : 2;
}

void apply_mod_posts(const std::vector<OvlModSet>& posts) {
    for (const OvlModSet& m : posts) {
        // An empty option marks a whole-feature change, whose value is the text "true" for on; any
        // other text switches it off.
        if (m.option.empty()) {
            psx_mod_feature_enable(m.package.c_str(), m.feature.c_str(), m.value == "true");
        } else {
            // Sets the option in the selection as well as in the running session, so the choice is
            // part of what is saved below.
            psx_mod_feature_set_option(m.package.c_str(), m.feature.c_str(), m.option.c_str(), m.value.c_str());
            psx_mod_set_option_live(m.package.c_str(), m.feature.c_str(), m.option.c_str(), m.value.c_str());
        }
    }
    // Saved once after the whole batch, and not at all on the calls where nothing was posted.
    if (!posts.empty()) psx_mod_save_selection();
}

// Rounds the window width to the nearest multiple of 320: 800 gives (800 + 160) / 320 = 3, while
// 799 gives 2. The result is held between 1 and 4.
int scale_from_window() {
    int w = g_window_width;
    if (w <= 0 && sdl_window) SDL_GetWindowSize(sdl_window, &w, nullptr);
    // 1120 is 3.5 times 320, where rounding first reaches 4. Without this line a width of 1920
    // would give 6, beyond the scales the menu can set.
    if (w >= 1120) return 4;
    const int s = (w + 160) / 320;
    return s < 1 ? 1 : s;
}

bool window_fullscreen() { return psx_window_fullscreen_mode() != 0; }

// Sets the width to 320 times the scale and derives the height from the aspect: scale 3 at 4:3
// gives 960 by 3 * 960 / 4 = 720. A fullscreen window is left alone.
void resize_window_to_scale(int scale) {
    if (!sdl_window || window_fullscreen()) return;
    const int w = 320 * scale;
    // Keeps the divisor below at 1 or more, so an aspect that is not set yet can't divide by zero.
    const uint32_t num = g_video_aspect_num < 2 ? 1 : g_video_aspect_num;
    const int h = int(int64_t(g_video_aspect_den) * w / num);
    SDL_SetWindowSize(sdl_window, w, h);
    // scale_from_window prefers this recorded width, so it has to follow the resize or the menu
    // would show the old scale.
    g_window_width = w;
}

// Copies the live video settings and netplay state into the records that the menu's getters read.
// The live values are fetched before the lock is taken, so the lock covers just the copy.
void refresh_video_records() {
    PsxHostVideoSettings cur{};
    psx_video_current(&cur);
    const bool net = psx_netplay_active() != 0;
    std::lock_guard<std::mutex> lock(s_ovl.mu);
    s_ovl.video_current = cur;
    s_ovl.netplay = net;
}

constexpr int kCrossButton = 4;  // the keybinds table's row for Cross

// Player 1's first gamepad source for Cross when it is a button, else -1.
int p1_cross_pad_button() {
    const PsxButtonMap* map = controller_map_for(g_players[0]);
    if (!map) return -1;
    // The first entry with the Cross mask decides. If its first source is not a button the result
    // is -1, even when a later source is one.
    for (int i = 0; i < PSX_MAP_ENTRIES; ++i)
        if (map[i].mask == 0x4000)
            return !map[i].sources.empty() && map[i].sources.front().kind == 1 ? int(map[i].sources.front().index) : -1;
    return -1;
}

// Converts a raw deadzone to a percent, rounded to the nearest. 15 percent is stored as 15 * 32767
// / 100 = 4915; plain division would read that back as 14 and make an untouched setting look
// changed.
int percent_of(int deadzone) { return (deadzone * 100 + 16383) / 32767; }

// Compares the menu's record with player 1's live state, changes what differs and writes the
// settings file only if something did. The file is loaded afresh first, so entries this function
// does not touch are kept.
void apply_launcher_settings(const PsxMenuLauncherSettings& ls) {
    const fs::path path = s_ovl.settings_path.empty() ? fs::path("settings.toml") : fs::path(s_ovl.settings_path);
    PSXVantroV4::UserSettings us = PSXVantroV4::load_user_settings(path);
    PlayerInput& p1 = g_players[0];
    bool changed = false;
    const int pct = ls.Deadzone < 0 ? 0 : ls.Deadzone > 100 ? 100 : ls.Deadzone;
    const int source = ls.SourceP1 < 0 ? 0 : ls.SourceP1 > 2 ? 2 : ls.SourceP1;
    const bool pad = ls.SourceP1 >= 2;
    // The length is bounded by the field's size, since the field may be full and have no
    // terminator.
    const std::string name = pad ? std::string(ls.GuidP1, strnlen(ls.GuidP1, sizeof ls.GuidP1)) : std::string();
    const int index = pad ? ls.p1_device_index : -1;
    int mode = s_ovl.lock_mode ? s_ovl.locked_mode : ls.p1_mode;
    // Comes after the title's lock, so a mod's override wins over both the locked mode and the
    // player's choice.
    if (g_mod_controller_mode_override >= 0) mode = g_mod_controller_mode_override;
    bool device_changed;
    // The order of the cases matters. A lock comes first, then the mouse and light gun exception;
    // none and keyboard differ by kind alone, and two gamepads are told apart by guid and index.
    if (s_ovl.lock_device) device_changed = false;
    else if (p1.kind > PK_GAMEPAD && source == 0)
        device_changed = false;  // the record has no word for a mouse or light gun, and reads them back as none
    else if (ls.SourceP1 < 2 || p1.kind != source) device_changed = p1.kind != source;
    else device_changed = name != p1.guid || index != p1.wanted_instance;
    // The pad mode is left as it is during netplay, whatever the record says.
    const bool mode_changed = p1.mode != mode && !psx_netplay_active();
    // Compared as percents, because a raw value may not be an exact percent and would otherwise
    // count as changed.
    const bool deadzone_changed = percent_of(p1.deadzone) != ls.Deadzone;
    if (device_changed || mode_changed || deadzone_changed) {
        const std::string device = source == 0 ? "none" : source == 1 ? "keyboard" : name.empty() ? "gamepad" : name;
        if (device_changed) {
            // The old device is closed before the player is given the new one. The current mode is
            // passed along, and a new mode is set just below.
            close_player(p1);
            set_player_device(p1, device, p1.mode);
            p1.wanted_instance = ls.p1_device_index;
            us.has_port_device[0] = true;
            us.port_device[0] = device;
        }
        if (mode_changed) p1.mode = mode;
        if (deadzone_changed) p1.deadzone = pct * 32767 / 100;
        // A locked mode is the title's, not the player's choice: the file keeps the player's.
        if (!s_ovl.lock_mode) {
            us.has_port_mode[0] = true;
            us.port_mode[0] = p1.mode;
        }
        // The has_ flags mark which entries hold a value. The deadzone is stored even when only
        // the device or mode changed.
        us.has_port_deadzone[0] = true;
        us.port_deadzone[0] = p1.deadzone;
        refresh_player_devices();
        controller_deadzone = p1.deadzone;
        changed = true;
    }
    // Has to be compared before host_volume_set below; afterwards the two would match and the new
    // volume would not be saved.
    if (ls.Volume != host_volume_get()) {
        us.has_volume = true;
        us.volume = ls.Volume;
        changed = true;
    }
    // A file that failed to load is the player's to mend: it is never written over.
    if (changed && !us.parse_failed && us.load_status != PSXVantroV4::UserSettingsLoad::unreadable)
        PSXVantroV4::save_user_settings(path, us);
    host_volume_set(ls.Volume);
    PsxHostVideoSettings v{};
    {
        std::lock_guard<std::mutex> lock(s_ovl.mu);
        // Starts from the current record so that settings the launcher record does not carry, such
        // as the internal resolution, keep their values.
        v = s_ovl.video_current;
    }
    // The menu only knows off and on. If fullscreen mode 2 is running, on keeps it at 2; from
    // windowed, on picks mode 1.
    v.fullscreen = ls.Fullscreen == 0 ? 0 : (v.fullscreen ? v.fullscreen : 1);
    v.frame_generation = ls.frame_generation != 0;
    v.renderer = ls.renderer;
    // The record's codes are 1 for an interval of 1, 2 for off (0), 3 for -1 and 4 for 2; an
    // unknown code falls back to 1. mh_launcher_settings_get holds the inverse and
    // mh_launcher_settings_apply the same mapping, so the three must change together.
    v.vsync = ls.VSync == 4 ? 2 : ls.VSync == 2 ? 0 : ls.VSync == 3 ? -1 : 1;
    v.render_thread = ls.render_thread != 0;
    v.present_thread = ls.present_thread != 0;
    psx_video_apply_live(&v);
}

// The origin is recorded before the shutdown, so it is already set if the shutdown itself goes
// wrong.
[[noreturn]] void end_with(const char* origin, int status) {
    psx_crash_trace_set_exit_origin(origin);
    s_ovl.seams.shutdown();
    s_ovl.seams.exit(status);
    std::abort();  // an exit seam that came back
}

// Takes the menu's code plus one: 0 is no request, 1 quits, 2 relaunches into the launcher and 3
// relaunches into the game.
void serve_exit(int code) {
    if (!code) return;
    if (code == 2 || code == 3) {
        if (code == 2) {
            // The wish and the pause itself are both dropped, and the menu is closed, before the
            // runtime is shut down.
            s_ovl.pause_wanted = 0;
            if (s_ovl.pause_held) {
                psx_host_pause_pop();
                s_ovl.pause_held = false;
            }
            provider_set_open(0);
            PSX_I(MAIN, "in-game menu -> relaunch to the launcher\n");
            // Text still buffered in stdout is lost when a process is replaced, so it is written
            // out before the relaunch.
            std::fflush(stdout);
            psx_crash_trace_set_exit_origin("menu_to_launcher");
            s_ovl.seams.shutdown();
            const char* extra[1] = {"--launcher"};
            s_ovl.seams.relaunch(g_main_argc, g_main_argv, extra, 1);
        } else {
            PSX_I(MAIN, "in-game menu -> relaunch into the game\n");
            std::fflush(stdout);
            psx_crash_trace_set_exit_origin("menu_relaunch");
            s_ovl.seams.shutdown();
            PSX_I(MAIN, "relaunching\n");
            ovl_relaunch_into_game();
        }
        // Still here: the new process did not start. That is a failure, and the run report says whose.
        const int err = errno;
        PSX_E(MAIN, "relaunch failed (%s)\n", std::strerror(err ? err : ENOENT));
        psx_crash_trace_set_exit_origin("menu_relaunch_failed");
        s_ovl.seams.exit(1);
    }
    end_with("menu_quit", 0);
}

// The folder of the program the session was started as; a bare name (found
// on PATH) is the running executable's folder, never the working folder.
fs::path program_dir() {
    const fs::path exe(s_ovl.exe_path);
    return exe.has_parent_path() ? fs::absolute(exe).parent_path() : exe_dir_from_argv(s_ovl.exe_path.c_str());
}

}  // namespace

extern "C" {

// The entries are positional and must follow the field order of PsxMenuHost. "assets" and the 0
// after it are defaults that vantro_overlay_setup replaces in its own copy.
const PsxMenuHost g_menu_host = {
    PSX_MENU_ABI,
    mh_set_paused,
    mh_netplay_active,
    mh_video_get,
    mh_video_apply,
    mh_mod_set,
    mh_reload_bindings,
    mh_request_exit,
    mh_disc_count,
    mh_disc_mounted,
    mh_disc_path,
    mh_disc_insert,
    mh_launcher_game_info,
    mh_launcher_settings_get,
    mh_launcher_settings_apply,
    "assets",
    0,
    mh_state_slot_count,
    mh_state_available,
    mh_state_info,
    mh_state_thumb,
    mh_state_save,
    mh_state_load,
    mh_session_get,
    mh_session_set,
    mh_session_enabled,
};

// The table for the runtime's fallback menu. Its context is null, and the three handlers ignore
// that argument.
const PsxRuntimeMenuHost kRuntimeMenuHost = {nullptr, runtime_menu_setting_get, runtime_menu_setting_set,
                                             runtime_menu_setting_enabled};

// Null puts the real steps back; they must match the initialiser in Ovl.
void ovl_set_process_seams(const OvlProcessSeams* seams) {
    s_ovl.seams = seams ? *seams : OvlProcessSeams{shutdown_runtime, default_exit, psx_relaunch_self_with};
}

// Call it before vantro_overlay_setup, which fills in settings.toml beside the program only when
// the path is still empty. Null clears the path.
void ovl_set_settings_path(const char* path) { s_ovl.settings_path = path ? path : ""; }

// Looks at the request without taking it; host_pause_service is what clears it.
int ovl_exit_request(void) { return s_ovl.exit.load(); }

// Takes effect for the menu's checks at once, but lasts only until the next refresh_video_records,
// which writes the session's own netplay state over it.
void ovl_set_netplay_flag(int on) {
    std::lock_guard<std::mutex> lock(s_ovl.mu);
    s_ovl.netplay = on != 0;
}

// Picks the provider, fills in the paths and records, and attaches. s_ovl.on is set only after the
// attach succeeded, so an early return leaves the fallback menu as it was.
void vantro_overlay_setup(const char* exe_path, const char* disc_path, int lock_mode, int lock_device,
                          const int* locked_modes) {
    const char* env = psx_env_get("PSX_OVERLAY");
    const PsxMenuProvider* p = static_cast<const PsxMenuProvider*>(psx_menu_provider());
    s_ovl.default_selection = 0;
    // An installed provider goes first; the built-in one is the stand-by, and default_selection
    // tells the provider which case this is.
    if (!p) {
        p = vantro_ui_psx_menu_provider();
        s_ovl.default_selection = 1;
    }
    // A second call while attached does nothing. The menu also needs an OpenGL session with a
    // window, and PSX_OVERLAY starting with 0 turns it off.
    if (!p || s_ovl.on || !g_gl_active || g_headless || !sdl_window || (env && env[0] == '0')) return;
    s_ovl.exe_path = exe_path ? exe_path : "";
    s_ovl.disc_path = disc_path ? disc_path : "";
    // A mode lock without a list of modes is ignored, as there would be no mode to hold.
    s_ovl.lock_mode = lock_mode != 0 && locked_modes;
    s_ovl.lock_device = lock_device != 0;
    s_ovl.locked_mode = locked_modes ? locked_modes[0] : 1;
    const fs::path dir = program_dir();
    s_ovl.assets = (dir / "assets").string();
    s_ovl.keybinds_path = (dir / "keybinds.ini").string();
    s_ovl.config_path = (dir / "config.ini").string();
    if (s_ovl.settings_path.empty()) s_ovl.settings_path = (dir / "settings.toml").string();
    {
        PsxHostVideoSettings cur{};
        psx_video_current(&cur);
        // Starts as a copy of the current settings, so a field that psx_video_boot does not write
        // still holds a sensible value.
        PsxHostVideoSettings boot = cur;
        psx_video_boot(&boot);
        std::lock_guard<std::mutex> lock(s_ovl.mu);
        s_ovl.video_current = cur;
        s_ovl.video_boot = boot;
        s_ovl.netplay = psx_netplay_active() != 0;
    }
    PsxMenuHost host = g_menu_host;
    host.assets_dir = s_ovl.assets.c_str();
    host.default_selection = s_ovl.default_selection;
    // The provider gets a pointer to this table, so it must outlive this function. assets_dir in
    // turn points into s_ovl.assets, which must not be reassigned while the provider uses it.
    static PsxMenuHost s_host_copy;
    s_host_copy = host;
    if (!p->attach || !p->attach(p->context, sdl_window, SDL_GL_GetCurrentContext(), &s_host_copy)) return;
    // Set before the two hooks below, because both callbacks reach the provider through this
    // field.
    s_ovl.provider = p;
    psx_host_set_input_sink(ovl_sink, nullptr);
    psx_host_overlay_set_draw_cb(ovl_draw, nullptr);
    s_ovl.on = true;
    psx_runtime_menu_set_fallback_enabled(0);
    PSX_I(MAIN, "in-game menu ready (%s)\n", p->name ? p->name : "provider");
}

void vantro_overlay_teardown(void) {
    if (!s_ovl.on) return;
    const PsxMenuProvider* p = s_ovl.provider;
    // The hooks come off before the detach, so no event or draw call can reach a provider that has
    // already let go.
    psx_host_set_input_sink(nullptr, nullptr);
    psx_host_overlay_set_draw_cb(nullptr, nullptr);
    if (p && p->detach) p->detach(p->context);
    // Drops an exit that was not served yet; otherwise the first service after a new setup would
    // carry it out.
    s_ovl.exit = 0;
    s_ovl.provider = nullptr;
    s_ovl.on = false;
    psx_runtime_menu_set_fallback_enabled(1);
}

int vantro_overlay_attached(void) { return s_ovl.on ? 1 : 0; }
int vantro_overlay_provider_open(void) { return provider_open(); }

// Reading clears the request, so one press in the menu leads to one restart.
int ovl_take_cold_restart(void) { return s_ovl.restart_cold.exchange(0); }
const char* ovl_session_disc_path(void) { return s_ovl.disc_path.c_str(); }

// Forgets the accepted values and any antialiasing or dithering still waiting, then asks the mod
// provider which rows exist. Until this has run, the enhancement rows can't be read or set.
void ovl_look_posted_reset(void) {
    for (int& v : s_ovl.posted) v = -1;
    s_ovl.sess_aa = -1;
    s_ovl.sess_dither = -1;
    const VantroLauncherCModProvider* mp = PSXVantroV4::mod_runtime_launcher_provider();
    for (bool& a : s_ovl.available) a = false;
    for (const EnhRow& r : kEnhRows) s_ovl.available[r.id] = provider_lists(mp, r);
    s_ovl.initialised = true;
}

// Only records the wish. host_pause_service takes the pause, and only while the menu is open.
// Online the call is refused with 0.
int mh_set_paused(int paused) {
    if (mh_netplay_active()) return 0;
    s_ovl.pause_wanted = paused != 0;
    return 1;
}

// Locks the mutex itself, so it must not be called with s_ovl.mu held; std::mutex can't be locked
// twice by one thread.
int mh_netplay_active(void) {
    std::lock_guard<std::mutex> lock(s_ovl.mu);
    return s_ovl.netplay ? 1 : 0;
}

void mh_video_get(PsxHostVideoSettings* out) {
    if (!out) return;
    std::lock_guard<std::mutex> lock(s_ovl.mu);
    *out = s_ovl.video_current;
}

// Stores the settings for the next service and returns the restart bits at once. A second call
// before that service replaces the first.
int mh_video_apply(const PsxHostVideoSettings* in) {
    if (!in) return 0;
    PsxHostVideoSettings boot, cur;
    {
        std::lock_guard<std::mutex> lock(s_ovl.mu);
        s_ovl.video_post = *in;
        s_ovl.video_pending = true;
        boot = s_ovl.video_boot;
        cur = s_ovl.video_current;
    }
    // r compares the request with the boot settings and l with the current ones, and a bit must be
    // in both to be reported. Going back to the boot settings thus asks for no restart.
    const uint32_t r = psx_host_video_restart_bits_backend(&boot, in, 1), l = psx_host_video_restart_bits(&cur, in);
    uint32_t bits = r & l;
    // When the internal resolution or supersampling moves from its current value, the bit of value
    // 2 is taken from the boot comparison alone, even if the other comparison left it out.
    if (cur.internal_resolution != in->internal_resolution || cur.supersample_milli != in->supersample_milli)
        bits |= r & 2;
    return int(bits);
}

// Queues a change for the service. The result says whether it can take effect live, not whether it
// was accepted: switching a whole feature offline is queued and still returns 0. An empty option
// counts as none.
int mh_mod_set(const char* package, const char* feature, const char* option, const char* value) {
    if (!package || !feature || !value) return 0;
    const bool has_option = option && *option;
    // Online, only options that change nothing the peers share may move.
    if (mh_netplay_active() && (!has_option || !psx_mod_option_live_host_only(package, feature))) return 0;
    {
        std::lock_guard<std::mutex> lock(s_ovl.mu);
        s_ovl.mod_posts.push_back({package, feature, has_option ? option : "", value});
    }
    return has_option ? psx_mod_option_live_capable(package, feature) : 0;
}

void mh_reload_bindings(void) { s_ovl.reload_binds = 1; }

// Stored plus one so that 0 can mean no request: code 1 becomes 2, the launcher. A code outside 0
// to 2 is taken as quit.
void mh_request_exit(int code) { s_ovl.exit = (code >= 0 && code <= 2) ? code + 1 : 1; }

int mh_disc_count(void) { return psx_disc_tray_disc_count(); }
int mh_disc_mounted(void) { return psx_disc_tray_mounted_disc(); }
const char* mh_disc_path(int disc) { return psx_disc_tray_disc_path(disc); }

// Discs count from 1, which leaves 0 free as the empty mark of disc_req. The return is 0 for a
// stored request, -1 for no such disc and 3 during netplay; whether the disc went in is known only
// after the service ran.
int mh_disc_insert(int disc) {
    if (disc < 1 || disc > psx_disc_tray_disc_count()) return -1;
    if (mh_netplay_active()) return 3;
    s_ovl.disc_req = disc;
    return 0;
}

// Fills the record with pointers into s_ovl rather than copies, so they hold only while those
// strings stay unchanged.
void mh_launcher_game_info(void* out) {
    if (!out) return;
    static const char* const kRenderers[] = {"Software", "OpenGL"};
    VantroLauncherCGameInfo& g = *static_cast<VantroLauncherCGameInfo*>(out);
    g = VantroLauncherCGameInfo{};
    g.title = "PSXVantro";
    g.console_name = "PLAYSTATION";
    g.keybinds_path = s_ovl.keybinds_path.empty() ? nullptr : s_ovl.keybinds_path.c_str();
    g.config_path = s_ovl.config_path.empty() ? nullptr : s_ovl.config_path.c_str();
    g.disc_verify = ae_disc_verify;
    s_ovl.disc_entry = VantroLauncherCDisc{1, "Game disc", s_ovl.disc_path.c_str()};
    g.discs = &s_ovl.disc_entry;
    g.disc_count = 1;
    g.renderer_choice = 1;
    g.renderer_labels = kRenderers;
    g.renderer_count = 2;
    g.vsync_choice = 1;
    g.vsync_extended = 1;  // variable refresh
    g.mod_provider = PSXVantroV4::mod_runtime_launcher_provider();
}

void mh_launcher_settings_get(PsxMenuLauncherSettings* out) {
    if (!out) return;
    *out = PsxMenuLauncherSettings{};
    PsxHostVideoSettings v{};
    mh_video_get(&v);
    out->Fullscreen = v.fullscreen;
    out->frame_generation = v.frame_generation;
    out->renderer = v.renderer;
    out->render_thread = v.render_thread;
    out->present_thread = v.present_thread;
    out->VSync = v.vsync == -1 ? 3 : v.vsync == 0 ? 2 : v.vsync == 2 ? 4 : 1;
    out->Volume = host_volume_get();
    const PlayerInput& p1 = g_players[0];
    // Kinds above 2 have no place in the record and are reported as none; apply_launcher_settings
    // knows this and does not take that none for a change.
    out->SourceP1 = p1.kind <= 2 ? p1.kind : 0;
    out->p1_mode = p1.mode;
    out->Deadzone = percent_of(p1.deadzone);
    std::memcpy(out->GuidP1, p1.guid, sizeof out->GuidP1);
    out->p1_device_index = p1.wanted_instance;
}

// Posts the whole record for the service, and the video part through mh_video_apply as well,
// because that call works out the restart bits to return.
int mh_launcher_settings_apply(const PsxMenuLauncherSettings* in) {
    if (!in) return 0;
    PsxHostVideoSettings v{};
    mh_video_get(&v);
    v.fullscreen = in->Fullscreen == 0 ? 0 : (v.fullscreen ? v.fullscreen : 1);
    v.frame_generation = in->frame_generation != 0;
    v.renderer = in->renderer;
    v.vsync = in->VSync == 4 ? 2 : in->VSync == 2 ? 0 : in->VSync == 3 ? -1 : 1;
    v.render_thread = in->render_thread != 0;
    v.present_thread = in->present_thread != 0;
    {
        // The lock ends with this block, since mh_video_apply takes the same mutex.
        std::lock_guard<std::mutex> lock(s_ovl.mu);
        s_ovl.ls_post = *in;
        s_ovl.ls_pending = true;
    }
    return mh_video_apply(&v);
}

// The slots are 0 to 11, and the checks in the functions below use that bound directly.
int mh_state_slot_count(void) { return 12; }

int mh_state_available(void) {
    return !mh_netplay_active() && !savestate_title_blocked() && psx_mod_netplay_savestates_supported();
}

int mh_state_info(int slot, int64_t* out_time) {
    if (slot < 0 || slot > 11 || !savestate_slot_exists(slot)) return 0;
    time_t t = 0;
    // If the file's time can't be read the slot still counts as present, with a time of 0.
    if (out_time) *out_time = savestate_slot_mtime(slot, &t) ? int64_t(t) : 0;
    return 1;
}

int mh_state_thumb(int slot, uint32_t* pixels, int width, int height) {
    if (slot < 0 || slot > 11 || !pixels || width <= 0 || height <= 0) return 0;
    return savestate_read_thumb(slot, pixels, width, height);
}

int mh_state_save(int slot) {
    if (slot < 0 || slot > 11 || !mh_state_available()) return 0;
    // Saving slot 3 stores 3 + 1 + 256 = 260. The service reads it back as (260 & 0xFF) - 1 = 3
    // with bit 8 set for a save. Saves and loads share this one field, so the latest request wins.
    s_ovl.state_req = slot + 1 + 256;
    return 1;
}

int mh_state_load(int slot) {
    if (slot < 0 || slot > 11 || !mh_state_available() || !savestate_slot_exists(slot)) return 0;
    s_ovl.state_req = slot + 1;
    return 1;
}

// The HD texture rows act on the pack a mod opened for this session.
bool hd_pack_open() {
    HdTextureDiag d{};
    gpu_hd_textures_get_diag(&d);
    return d.root && *d.root;
}

// No package offers the scanline option here, but the presentation has the
// scanlines themselves (F6): the row then reads and sets those.
bool scanlines_live(int id) { return id == MENU_SESS_SCANLINES && s_ovl.initialised && !s_ovl.available[id]; }

int mh_session_enabled(int id) {
    if (id < 1 || id > 16) return 0;
    // Has to come before the availability test below, which would turn the row off because no
    // package offers it.
    if (scanlines_live(id)) return 1;
    if (enh_row(id) && !s_ovl.available[id]) return 0;
    switch (id) {
    case MENU_SESS_HD_DUMP:
    case MENU_SESS_HD_RELOAD: return hd_pack_open();
    case MENU_SESS_WINDOW_SCALE: return sdl_window && !window_fullscreen();
    case MENU_SESS_PORT:
        // Swapping ports is offered only with two plain ports under the player's control: no
        // netplay, no multitap, no locked self-check input and no mod feeding either port.
        return !mh_netplay_active() && !sio_get_multitap() && !psx_selfcheck_input_locked() &&
            !mod_controller_source_present(0) && !mod_controller_source_present(1);
    case MENU_SESS_REINSERT: return !mh_netplay_active() && cdrom_has_disc();
    // These rows are off online; the two features here are whole-feature switches, which
    // mh_mod_set would refuse then anyway.
    case MENU_SESS_RESTART:
    case MENU_SESS_PGXP:
    case MENU_SESS_CRT: return !mh_netplay_active();
    case MENU_SESS_RESERVED: return 0;
    default: return 1;
    }
}

int mh_session_get(int id, int32_t* out) {
    if (!out) return 0;
    switch (id) {
    case MENU_SESS_WINDOW_SCALE: {
        // A value still waiting for the service is shown in place of the live one, so the row does
        // not jump back in between. The volume, port and dumping rows do the same.
        const int s = s_ovl.sess_scale.load();
        *out = s ? s : scale_from_window();
        return 1;
    }
    case MENU_SESS_VOLUME: {
        const int v = s_ovl.sess_volume.load();
        *out = v >= 0 ? v : host_volume_get();
        return 1;
    }
    case MENU_SESS_PORT: {
        const int p = s_ovl.sess_port.load();
        *out = p >= 0 ? p : g_controller_ports_swapped;
        return 1;
    }
    case MENU_SESS_HD_DUMP: {
        const int d = s_ovl.sess_hd_dump.load();
        *out = d >= 0 ? d : gpu_hd_textures_dump_enabled();
        return 1;
    }
    default: break;
    }
    if (id < MENU_SESS_INTERNAL_RES || id > MENU_SESS_DITHERING || id == MENU_SESS_RESERVED || !s_ovl.initialised)
        return 0;
    if (scanlines_live(id)) {
        *out = psx_video_get_scanlines(nullptr) ? 1 : 0;
        return 1;
    }
    const EnhRow* row = enh_row(id);
    if (row && !s_ovl.available[id]) return 0;
    // An accepted value stays here after the service has run and hides the live one until
    // ovl_look_posted_reset.
    if (s_ovl.posted[id] >= 0) *out = s_ovl.posted[id];
    else if (id == MENU_SESS_DITHERING) *out = gl_renderer_dithering();
    else if (id == MENU_SESS_AA) *out = gl_renderer_post_aa();
    else *out = enh_row_value(*row);
    return 1;
}

// Returns 0 for refused, 1 for accepted and 2 for accepted with a restart needed. Rows that
// trigger an action, such as the reinsert, take only the value 1.
int mh_session_set(int id, int value) {
    if (!mh_session_enabled(id)) return 0;
    switch (id) {
    case MENU_SESS_WINDOW_SCALE:
        if (value < 1 || value > 4) return 0;
        s_ovl.sess_scale = value;
        return 1;
    case MENU_SESS_VOLUME:
        if (value < 0 || value > 100) return 0;
        s_ovl.sess_volume = value;
        return 1;
    case MENU_SESS_PORT:
        if (value < 0 || value > 1) return 0;
        s_ovl.sess_port = value;
        return 1;
    case MENU_SESS_REINSERT:
        if (value != 1) return 0;
        s_ovl.sess_reinsert = 1;
        return 1;
    case MENU_SESS_RESTART:
        if (value != 1) return 0;
        s_ovl.restart_cold = 1;
        return 1;
    case MENU_SESS_HD_DUMP:
        if (value < 0 || value > 1) return 0;
        s_ovl.sess_hd_dump = value;
        return 1;
    case MENU_SESS_HD_RELOAD:
        if (value != 1) return 0;
        s_ovl.sess_hd_reload = 1;
        return 1;
    default: break;
    }
    if (!s_ovl.initialised) return 0;
    int r = 0;
    if (id == MENU_SESS_AA) {
        if (value < 0 || value > 3) return 0;
        s_ovl.sess_aa = value;
        r = 1;
    } else if (id == MENU_SESS_DITHERING) {
        if (value < 0 || value > 2) return 0;
        s_ovl.sess_dither = value;
        r = 1;
    } else if (scanlines_live(id)) {
        if (value < 0 || value > 1) return 0;
        // Set at once rather than posted, and not noted in posted either: mh_session_get reads
        // this row straight from the presentation.
        psx_video_set_scanlines(value, -1.0f);
        return 1;
    } else if (const EnhRow* row = enh_row(id)) {
        if (!s_ovl.available[id] || value < 0 || value >= row->count) return 0;
        r = enh_row_set(*row, value);
    }
    // A refused value is not remembered, so the row goes on showing what it showed before.
    if (r) s_ovl.posted[id] = value;
    return r;
}

int runtime_menu_setting_get(void*, int type, int32_t* out) {
    if (!out) return 0;
    switch (type) {
    case 0: *out = psx_window_fullscreen_mode(); return 1;
    case 1: *out = scale_from_window(); return 1;
    case 2: *out = host_volume_get(); return 1;
    default: return 0;
    }
}

// The fallback menu's settings are applied directly: type 0 is the fullscreen mode, 1 the window
// scale and 2 the volume. They don't pass through s_ovl, so this works with no provider attached.
int runtime_menu_setting_set(void*, int type, int32_t value) {
    switch (type) {
    case 0:
        if (value < 0 || value > 2 || psx_window_fullscreen_set(sdl_window, value) != 0) return 0;
        // Going back to a window leaves g_fullscreen alone, so it still holds the last fullscreen
        // mode used.
        if (value) g_fullscreen = value;
        present_sw_invalidate();
        apply_present_cadence();
        return 1;
    case 1:
        if (value < 1 || value > 4 || !sdl_window || window_fullscreen()) return 0;
        resize_window_to_scale(value);
        return 1;
    case 2:
        if (value < 0 || value > 100) return 0;
        host_volume_set(value);
        return 1;
    default: return 0;
    }
}

int runtime_menu_setting_enabled(void*, int type) { return type == 1 ? !window_fullscreen() : 1; }

// Carries out what the menu posted since the last call. Each exchange takes a request and empties
// its field in one step, so nothing runs twice and a request arriving meanwhile waits for the next
// call.
void host_pause_service(void) {
    if (!s_ovl.on) return;
    refresh_video_records();
    if (const int scale = s_ovl.sess_scale.exchange(0)) resize_window_to_scale(scale);
    if (const int v = s_ovl.sess_volume.exchange(-1); v >= 0) host_volume_set(v);
    // The menu posts the state it wants, but the action is a toggle, so the two are compared
    // first. Posting 1 with the ports already swapped does nothing.
    if (const int p = s_ovl.sess_port.exchange(-1); p >= 0 && (p != 0) != (g_controller_ports_swapped != 0))
        controller_port_swap_toggle();
    if (s_ovl.sess_reinsert.exchange(0)) {
        const int r = psx_disc_tray_cycle(0, DISC_TRAY_MENU);
        host_osd_push(r == 0 ? "Current disc reinserted" : "Disc changes are unavailable in this game mode.", 1800);
    }
    const int aa = s_ovl.sess_aa.exchange(-1), dither = s_ovl.sess_dither.exchange(-1);
    if (aa >= 0) {
        g_video_post_aa = aa;
        gl_renderer_set_post_aa(aa);
    }
    if (dither >= 0) gl_renderer_set_dithering(dither);
    if (aa >= 0 || dither >= 0) {
        PSX_I(MAIN, "in-game menu antialiasing %d, dithering %d\n", gl_renderer_post_aa(), gl_renderer_dithering());
        std::fflush(stdout);
    }
    if (const int d = s_ovl.sess_hd_dump.exchange(-1); d >= 0 && psx_mod_set_hd_texture_dump(d))
        host_osd_push(d ? "Texture dumping on" : "Texture dumping off", 1800);
    if (s_ovl.sess_hd_reload.exchange(0))
        host_osd_push(psx_mod_reload_hd_texture_pack() ? "Texture pack reloaded" : "Texture pack could not be reloaded",
                      2500);
    if (const int disc = s_ovl.disc_req.exchange(0)) {
        const int r = psx_disc_tray_cycle(disc, DISC_TRAY_MENU);
        // The menu opens again and says why; a message on the picture would be hidden behind it.
        if (r != 0) provider_set_open(1);
        PSX_I(MAIN, "in-game menu disc %d -> %d\n", disc, r);
    }
    // Asked after the disc change, because a failed change has just opened the menu again.
    const int open = provider_open();
    psx_host_set_ui_capture(open);
    const bool want = s_ovl.pause_wanted.load() && open;
    // pause_held is set only if the push succeeded, which keeps pushes and pops in pairs. A failed
    // push is tried again on the next call.
    if (want && !s_ovl.pause_held) s_ovl.pause_held = psx_host_pause_push("overlay") != 0;
    else if (!want && s_ovl.pause_held) {
        psx_host_pause_pop();
        s_ovl.pause_held = false;
    }
    PsxHostVideoSettings video{};
    PsxMenuLauncherSettings ls{};
    bool have_video = false, have_ls = false;
    std::vector<OvlModSet> posts;
    {
        // Everything is taken out under the lock and applied after it is released, because
        // apply_launcher_settings locks the same mutex and would hang here.
        std::lock_guard<std::mutex> lock(s_ovl.mu);
        if ((have_video = s_ovl.video_pending)) video = s_ovl.video_post;
        if ((have_ls = s_ovl.ls_pending)) ls = s_ovl.ls_post;
        s_ovl.video_pending = s_ovl.ls_pending = false;
        posts = std::move(s_ovl.mod_posts);
        // A moved-from vector is valid but its contents are unspecified, so it is emptied
        // explicitly.
        s_ovl.mod_posts.clear();
    }
    if (have_video) psx_video_apply_live(&video);
    if (have_ls) apply_launcher_settings(ls);
    // Comes before the exit below, so mod choices made just before quitting are still saved.
    apply_mod_posts(posts);
    if (const int req = s_ovl.state_req.exchange(0)) savestate_submit_slot((req & 0xFF) - 1, (req >> 8) & 1);
    if (s_ovl.reload_binds.exchange(0)) {
        const fs::path dir = program_dir();
        // All three bindings sources are read again together, so the keyboard, pad and host
        // shortcuts follow the edited files without a restart.
        psx_keybinds_init((dir / "keybinds.ini").string().c_str());
        load_input_config(s_ovl.exe_path.c_str());
        host_keymap_load((dir / "config.ini").string().c_str());
    }
    // Refreshed a second time so that the getters report the settings just applied, not those from
    // the start of this call.
    refresh_video_records();
    // Must stay last: a served request does not return here in normal running, and anything after
    // it would be lost.
    serve_exit(s_ovl.exit.exchange(0));
}

}  // extern "C"

// Reports the menu's state for debugging, and works without an attached provider: the name then
// comes from the installed one, or is empty.
void psx_debug_menu_host_json(JsonWriter& w) {
    const PsxMenuProvider* installed = static_cast<const PsxMenuProvider*>(psx_menu_provider());
    const char* name = s_ovl.provider && s_ovl.provider->name ? s_ovl.provider->name
        : installed && installed->name                        ? installed->name
                                                              : "";
    PsxHostVideoSettings v{};
    mh_video_get(&v);
    w.member("provider", name).member("attached", s_ovl.on ? 1 : 0);
    w.member("default_selection", int32_t(s_ovl.default_selection)).member("open", int32_t(provider_open()));
    w.member("paused", s_ovl.pause_held ? 1 : 0).member("pause_depth", int32_t(psx_host_pause_depth()));
    w.member("ui_capture", int32_t(psx_host_ui_capture_active())).member("netplay", int32_t(mh_netplay_active()));
    w.member("internal_resolution", int32_t(v.internal_resolution)).member("fullscreen", int32_t(v.fullscreen));
    w.member("render_thread", int32_t(v.render_thread)).member("frame_generation", int32_t(v.frame_generation));
    w.member("disc_count", int32_t(psx_disc_tray_disc_count()));
    w.member("disc_mounted", int32_t(psx_disc_tray_mounted_disc())).member("volume", int32_t(host_volume_get()));
    w.member("p1_deadzone", int32_t(g_players[0].deadzone)).member("p2_device", -1);
    w.member("p1_cross_scancode", int32_t(psx_keybinds_get()[0].code[kCrossButton]));
    w.member("p1_cross_button", int32_t(p1_cross_pad_button()));
}
