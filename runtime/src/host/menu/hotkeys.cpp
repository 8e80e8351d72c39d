/*
 * Turns keyboard, mouse and gamepad events into host actions such as save states, disc reinsert,
 * port swap, fast forward, display toggles and mouse capture, and relaunches the program into the
 * game. host_hotkeys_key_down tests a key press against the bindings in a fixed order and returns
 * 1 once one takes it. The save-state menu keeps its state in plain globals, so code that changes
 * the open flag or the slot must call savestate_menu_publish afterwards. The p1 functions near the
 * end read player 1's pad, or an injected one in headless runs.
 */
#include "host/menu/hotkeys.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "psx_debug_server.h"
#include "host/input/host_keymap.h"
#include "host/input/input_config.h"
#include "host/input/mod_input.h"
#include "host/input/pad_sampler.h"
#include "host/menu/disc_tray.h"
#include "host/menu/menu_host.h"
#include "host/menu/osd.h"
#include "host/startup/start_refusal_path.h"
#include "host/startup/startup_sequence.h"
#include "present/frame/session_services.h"
#include "host/frame/frame_diagnostics.h"
#include "present/frame/present.h"
#include "present/frame/video_apply.h"
#include "present/frame/video_resolution.h"
#include "psx_relaunch.h"
#include "psx_sio.h"
#include "host/session_replay.h"
#include "netplay/netplay.h"
#include "mods/runtime/netplay_profile.h"
#include "state/rewind.h"
#include "state/savestate_menu.h"
#include "state/savestate_slots.h"
#include "state/selfcheck.h"

extern "C" {
int savestate_menu_open = 0;
int savestate_menu_slot = 0;
int32_t savestate_menu_open_key = 0;
int savestate_menu_key_direction = 0;
int savestate_menu_ignore_toggle_release = 0;
int g_controller_ports_swapped = 0;
}

namespace {

struct SaveNav {
    int held = 0;
    uint32_t last_ms = 0;
};
SaveNav s_nav;

// The title's block and a netplay profile that forbids save states refuse alike.
bool savestates_refused() { return savestate_title_blocked() || !psx_mod_netplay_savestates_supported(); }

const char* savestate_unavailable_text() {
    if (savestates_refused()) return "SAVE STATES ARE UNAVAILABLE IN THIS GAME MODE";
    // Netplay guests cannot save; this build runs no netplay session, so no guest either.
    if (psx_netplay_active()) return "ONLY THE NETPLAY HOST CAN SAVE OR LOAD";
    return nullptr;
}

bool ctrl_c(const SDL_KeyboardEvent* k) { return k->keysym.sym == SDLK_c && (k->keysym.mod & KMOD_CTRL); }

bool match(int action, const SDL_KeyboardEvent* k) {
    return host_keymap_match_event(action, k->keysym.sym, k->keysym.scancode, k->keysym.mod) != 0;
}

// Which refusal keeps controller 1 where it is; null when it may move.
const char* port_swap_refusal() {
    if (psx_netplay_active()) return "Port swap is unavailable during netplay";
    if (sio_get_multitap() || psx_selfcheck_input_locked() || mod_controller_source_present(0) ||
        mod_controller_source_present(1))
        return "Port swap is unavailable with this input setup";
    return nullptr;
}

// The command line of a relaunch into the game, less what the relaunch puts back: the
// launcher switches and the disc (whose path may span several words up to the next
// option), and the renderer once the menu chose one. Without this each quick restart
// would add them again, and a --renderer typed at the start would undo the menu's
// choice. Null-terminated.
std::vector<char*> relaunch_base_args(int argc, char** argv, bool drop_renderer) {
    // Holds argv's own pointers, not copies, so argv must outlive the list. Index 0, the program
    // name, is kept whatever it says.
    std::vector<char*> out;
    for (int i = 0; i < argc; ++i) {
        const char* a = argv[i] ? argv[i] : "";
        if (i > 0 && (!std::strcmp(a, "--no-launcher") || !std::strcmp(a, "--launcher"))) continue;
        if (i > 0 && drop_renderer && !std::strcmp(a, "--renderer")) {
            i += i + 1 < argc ? 1 : 0;
            continue;
        }
        // Drops words up to the next one that starts with two dashes: of --disc My Game.cue --x
        // only --x stays.
        if (i > 0 && !std::strcmp(a, "--disc")) {
            while (i + 1 < argc && argv[i + 1] && std::strncmp(argv[i + 1], "--", 2)) ++i;
            continue;
        }
        out.push_back(argv[i]);
    }
    // size() counts this closing null, so the caller passes size() - 1 as the argument count.
    out.push_back(nullptr);
    return out;
}

}  // namespace

extern "C" {

// Without a window there is no focus to lose, so this returns 1 and shortcuts that ask for focus
// still work.
int host_window_focused(void) { return !sdl_window || (SDL_GetWindowFlags(sdl_window) & SDL_WINDOW_INPUT_FOCUS); }

void savestate_menu_publish(void) {
    psx_savestate_menu_set_unavailable(savestate_unavailable_text());
    psx_savestate_menu_set_state(savestate_menu_open, savestate_menu_slot);
}

void savestate_menu_toggle(int32_t keycode) {
    if (psx_rewind_is_open()) return;
    if (savestate_menu_open) return savestate_menu_close();
    savestate_menu_open = 1;
    savestate_menu_ignore_toggle_release = 1;
    savestate_menu_open_key = keycode;
    // A fresh SaveNav lets the first step after opening act at once, even if a direction was held
    // when the menu last closed.
    s_nav = SaveNav{};
    savestate_menu_publish();
}

void savestate_menu_close(void) {
    savestate_menu_open = 0;
    savestate_menu_key_direction = 0;
    savestate_menu_publish();
    host_osd_push("Save states closed", 800);
}

void savestate_menu_submit(int save) {
    // The menu closes only when the request was accepted; a refusal or an empty slot leaves it
    // open for another choice.
    if (savestate_submit_slot(savestate_menu_slot, save) && savestate_menu_open) {
        savestate_menu_open = 0;
        savestate_menu_key_direction = 0;
        savestate_menu_publish();
    }
}

// Returns 0 when a check here refuses, after showing why, else what the save or load request
// returned. The quick slot is tested before the general netplay refusal so that its own hint is
// shown. Slots count from 0 but are shown from 1, so an empty slot 2 is reported as Slot 3.
int savestate_submit_slot(int slot, int save) {
    if (savestates_refused()) {
        host_osd_push("Save states are unavailable in this game mode", 1800);
        return 0;
    }
    if (slot == SAVESTATE_QUICK_SLOT && psx_netplay_active()) {
        host_osd_push("Use the Save states menu during netplay", 1800);
        return 0;
    }
    if (psx_netplay_active()) {
        host_osd_push("Save states are host-only in netplay", 1500);
        return 0;
    }
    if (save) return savestate_request_save(slot);
    if (!savestate_slot_exists(slot)) {
        char msg[40];
        if (slot == SAVESTATE_QUICK_SLOT) std::snprintf(msg, sizeof msg, "No quick save exists");
        else std::snprintf(msg, sizeof msg, "Slot %d is empty", slot + 1);
        host_osd_push(msg, 1200);
        return 0;
    }
    // Armed before the load is requested; while the guard is active, game mouse clicks and analog
    // mode switches are ignored here.
    savestate_input_guard_arm();
    return savestate_request_load(slot);
}

int savestate_menu_step(int direction, uint32_t now_ms) {
    if (!direction) {
        s_nav.held = 0;
        return 0;
    }
    // A held direction repeats after SAVESTATE_MENU_REPEAT_MS, while a reversed one steps at once.
    // The unsigned difference stays right when the millisecond counter wraps: 5 - 0xFFFFFFFB is
    // 10.
    if (direction == s_nav.held && now_ms - s_nav.last_ms < SAVESTATE_MENU_REPEAT_MS) return 0;
    // Adding the slot count keeps the remainder from going negative, so -1 from slot 0 lands on
    // the last slot.
    savestate_menu_slot = (savestate_menu_slot + direction + SAVESTATE_MENU_SLOTS) % SAVESTATE_MENU_SLOTS;
    s_nav.held = direction;
    s_nav.last_ms = now_ms;
    savestate_menu_publish();
    return 1;
}

void controller_port_swap_toggle(void) {
    if (const char* why = port_swap_refusal()) {
        host_osd_push(why, 1800);
        return;
    }
    g_controller_ports_swapped = !g_controller_ports_swapped;
    sio_set_pads_swapped(g_controller_ports_swapped);
    savestate_input_guard_arm();
    host_osd_push(
        g_controller_ports_swapped ? "Controller 1 is in console port 2" : "Controller 1 is in console port 1", 1800);
}

void fast_forward_toggle_flip(void) {
    g_manual_turbo_latched = !g_manual_turbo_latched;
    char msg[40];
    const double m = manual_fast_forward_multiplier();
    if (!g_manual_turbo_latched) std::snprintf(msg, sizeof msg, "Fast forward: off");
    else if (m < 0) std::snprintf(msg, sizeof msg, "Fast forward: max (locked)");
    else std::snprintf(msg, sizeof msg, "Fast forward: %.1fx (locked)", m);
    host_osd_push(msg, 900);
}

void fps_telemetry_toggle(void) {
    const int on = !fps_telemetry_enabled();
    fps_telemetry_set(on);
    if (!on) {
        host_osd_set_status(nullptr);
        host_osd_set_stats(nullptr);
    }
    host_osd_push(on ? "Performance display on" : "Performance display off", 1500);
}

void toggle_live_pad_mode(void) {
    if (!live_pad_mode(0) || !sio_get_pad_connected(0)) return;
    if (savestate_menu_open || psx_rewind_is_open() || psx_runtime_menu_is_open() || savestate_input_guard_active())
        return;
    // The mode read here is taken as the one being left, so a pad that still reads as analog
    // reports that digital was requested.
    if (sio_toggle_pad_mode(0))
        host_osd_push(sio_get_pad_analog(0) ? "Digital mode requested" : "Analog mode requested", 1500);
    else host_osd_push("Controller mode is locked by the game", 1500);
}

void host_disc_reinsert_hotkey(void) {
    // Disc 0 means reinsert, which passes the roster and range checks, so netplay is the only
    // refusal behind the second message.
    const int r = psx_disc_tray_cycle(0, DISC_TRAY_HOTKEY_REINSERT);
    host_osd_push(r == 0 ? "CD reinsert" : "Disc changes are unavailable in this game mode.", 1500);
}

// Works out whether the mouse should be captured now and changes SDL's mode only on a difference,
// so it can be called often. Losing focus or opening a menu releases the mouse but leaves
// g_mouse_capture_wanted alone, so the capture returns once the reason is gone and this runs
// again.
void mouse_capture_sync(void) {
    const bool mouse = g_players[0].kind == PK_MOUSE;
    const bool capture = !g_headless && !psx_netplay_active() && mouse && g_mouse_capture_wanted &&
        host_window_focused() && !savestate_menu_open && !psx_host_ui_capture_active() && !psx_runtime_menu_is_open() &&
        !psx_rewind_is_open();
    if (capture == g_mouse_captured || !sdl_window) return;
    // Cleared before the release, so that motion or a button from the captured time does not stay
    // behind in the port.
    if (!capture && mouse) sio_mouse_clear_input(0);
    // A refused change is tried again on the next call.
    if (SDL_SetRelativeMouseMode(capture ? SDL_TRUE : SDL_FALSE) == 0) g_mouse_captured = capture;
}

void mouse_capture_toggle(void) {
    if (g_players[0].kind != PK_MOUSE) return;
    g_mouse_capture_wanted = !g_mouse_capture_wanted;
    mouse_capture_sync();
    char label[32], msg[80];
    host_keymap_label(HK_MOUSE_CAPTURE, label, sizeof label);
    std::snprintf(msg, sizeof msg,
                  g_mouse_capture_wanted ? "Mouse captured (%s releases)" : "Mouse released (%s captures)", label);
    host_osd_push(msg, 1500);
}

void host_mouse_button_down(const SDL_MouseButtonEvent* b) {
    if (!b || (b->button != SDL_BUTTON_LEFT && b->button != SDL_BUTTON_RIGHT)) return;
    // Only clicks meant for the captured game mouse; the latch keeps a click
    // released before the next pad sample.
    if (!sdl_window || !g_mouse_captured || b->windowID != SDL_GetWindowID(sdl_window) || b->which == SDL_TOUCH_MOUSEID)
        return;
    // Checked again because g_mouse_captured catches up with these conditions only when
    // mouse_capture_sync next runs.
    if (g_headless || psx_netplay_active() || g_players[0].kind != PK_MOUSE || !g_mouse_capture_wanted ||
        !host_window_focused())
        return;
    if (savestate_menu_open || psx_host_ui_capture_active() || psx_runtime_menu_is_open() || psx_rewind_is_open() ||
        savestate_input_guard_active())
        return;
    sio_mouse_latch_press(0, b->button == SDL_BUTTON_LEFT, b->button == SDL_BUTTON_RIGHT);
}

void host_gamepad_event(const SDL_Event* e) {
    if (!e) return;
    PlayerInput& p1 = g_players[0];
    switch (e->type) {
    case SDL_CONTROLLERBUTTONDOWN:
        // The gamepad's misc button switches analog mode like the shortcut.
        if (e->cbutton.button == SDL_CONTROLLER_BUTTON_MISC1 && p1.kind == PK_GAMEPAD && p1.gamepad &&
            e->cbutton.which == p1.instance && host_window_focused())
            toggle_live_pad_mode();
        break;
    case SDL_CONTROLLERDEVICEADDED: refresh_player_devices(); break;
    case SDL_CONTROLLERDEVICEREMOVED:
        // On removal SDL's which is an instance id and can be compared with the stored one; on
        // adding it is a device index. Closing first frees the player before the devices are
        // refreshed.
        if (p1.gamepad && e->cdevice.which == p1.instance) close_player(p1);
        refresh_player_devices();
        break;
    default: break;
    }
}

// Returns 1 when a shortcut used the key. Auto-repeat events act only for Ctrl+C and the volume
// keys. Where two actions share a binding the earlier test usually wins, so moving a branch can
// change which one runs.
int host_hotkeys_key_down(const SDL_KeyboardEvent* k) {
    if (!k) return 0;
    if (!k->repeat && host_window_focused() && match(HK_ANALOG_MODE, k)) {
        toggle_live_pad_mode();
        return 1;
    }
    // Opening the menu is the last condition, so if it refuses, the key goes on to the later
    // shortcuts instead of being swallowed.
    if (!k->repeat && !savestate_menu_open && !psx_rewind_is_open() && match(HK_OPEN_LAUNCHER, k) &&
        psx_runtime_menu_open())
        return 1;
    if (!k->repeat && g_players[0].kind == PK_MOUSE && !psx_netplay_active() && match(HK_MOUSE_CAPTURE, k)) {
        mouse_capture_toggle();
        return 1;
    }
    if (k->repeat) {
        if (ctrl_c(k)) {
            host_disc_reinsert_hotkey();
            return 1;
        }
    } else if (match(HK_REWIND, k)) {
        psx_rewind_toggle();
        return 1;
    } else if (match(HK_SAVE_STATE_MENU, k)) {
        savestate_menu_toggle(k->keysym.sym);
        return 1;
    } else if (match(HK_SWAP_PORTS, k)) {
        controller_port_swap_toggle();
        return 1;
    } else if (ctrl_c(k)) {
        host_disc_reinsert_hotkey();
        return 1;
    } else if (match(HK_QUICK_SAVE, k) || match(HK_QUICK_LOAD, k)) {
        // One key bound to both could mean overwriting or loading, so neither runs.
        if (match(HK_QUICK_SAVE, k) && match(HK_QUICK_LOAD, k))
            host_osd_push("Quick save/load bindings conflict", 2000);
        else savestate_submit_slot(SAVESTATE_QUICK_SLOT, match(HK_QUICK_SAVE, k));
        return 1;
    } else if (match(HK_CAPTURE_MARK, k)) {
        host_osd_push("Capture mark needs a debug-tools build", 2000);
        return 1;
    } else if (match(HK_DISPLAY_PERF, k)) {
        fps_telemetry_toggle();
        return 1;
    } else if (match(HK_SCANLINES, k)) {
        float strength = 0.5f;
        const int on = !psx_video_get_scanlines(&strength);
        psx_video_set_scanlines(on, strength);
        present_sw_invalidate();  // the software path draws them too: show the change at once
        host_osd_push(on ? "Scanlines on" : "Scanlines off", 1200);
        return 1;
    } else if (match(HK_TURBO_TOGGLE, k)) {
        fast_forward_toggle_flip();
        return 1;
    }
    // Stands outside the chain above so that auto-repeat reaches it and a held key keeps changing
    // the volume in steps of 5.
    if (match(HK_VOLUME_UP, k) || match(HK_VOLUME_DOWN, k)) {
        host_volume_adjust(match(HK_VOLUME_UP, k) ? 5 : -5);
        return 1;
    }
    return 0;
}

// The injected pad's button word (active low) by SDL gamepad button.
int p1_host_button_down(void*, int button) {
    uint16_t word = 0xFFFF;
    uint8_t axes[4], lt, rt;
    if (g_headless && debug_server_get_host_pad(&word, axes, &lt, &rt)) {
        static const int8_t kBit[SDL_CONTROLLER_BUTTON_MAX] = {14, 13, 15, 12, 0, -1, 3, 1, 2, 10, 11, 4, 6, 7, 5};
        if (button < 0 || button >= SDL_CONTROLLER_BUTTON_MAX || kBit[button] < 0) return 0;
        // A clear bit means pressed: button 0 maps to bit 14, so word 0xBFFF gives 1 and 0xFFFF
        // gives 0.
        return !(word >> kBit[button] & 1);
    }
    SDL_GameController* pad = g_players[0].gamepad;
    if (!pad || button < 0 || button >= SDL_CONTROLLER_BUTTON_MAX) return 0;
    return SDL_GameControllerGetButton(pad, SDL_GameControllerButton(button)) ? 1 : 0;
}

int p1_host_axis_value(void*, int axis) {
    uint16_t word = 0xFFFF;
    uint8_t axes[4] = {128, 128, 128, 128}, lt = 0, rt = 0;
    if (g_headless && debug_server_get_host_pad(&word, axes, &lt, &rt)) {
        // Spreads a byte over SDL's signed range: 0 gives -32768, 128 gives 0 and 255 gives 32512.
        if (axis >= 0 && axis < 4) return int(axes[axis]) * 256 - 32768;
        if (axis == 4) return int(lt) * 128;
        if (axis == 5) return int(rt) * 128;
        return 0;
    }
    SDL_GameController* pad = g_players[0].gamepad;
    if (!pad || axis < 0 || axis > 5) return 0;
    return SDL_GameControllerGetAxis(pad, SDL_GameControllerAxis(axis));
}

void ovl_relaunch_into_game(void) {
    if (ovl_take_cold_restart()) {
        // A new process normally inherits the environment, so a cold restart removes these before
        // the relaunch.
        unsetenv("PSX_LOAD_SLOT");
        unsetenv("PSX_REPLAY_FILE");
    }
    const char* tray = psx_disc_tray_disc_path(psx_disc_tray_mounted_disc());
    // The mounted disc comes first so that a change made during play survives; without a roster
    // the tray gives null and the session's own path is used.
    const char* path = (tray && *tray) ? tray : ovl_session_disc_path();
    // Negative means no renderer was chosen, so a typed --renderer stays in the arguments; 0 is
    // software and higher values are opengl.
    const int32_t renderer = video_apply_requested_renderer();
    std::vector<char*> args = relaunch_base_args(g_main_argc, g_main_argv, renderer >= 0);
    std::vector<const char*> extra{"--no-launcher"};
    if (path && *path) extra.insert(extra.end(), {"--disc", path});
    if (renderer >= 0) extra.insert(extra.end(), {"--renderer", renderer == 0 ? "software" : "opengl"});
    psx_relaunch_self_with(int(args.size()) - 1, args.data(), extra.data(), int(extra.size()));
}

}  // extern "C"
