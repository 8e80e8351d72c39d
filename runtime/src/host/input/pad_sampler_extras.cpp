// The owners and guards around the sampled frame: override words, held pads
// from the environment, the save-state input guard, the desktop-echo guard of
// a desktop controller layer, pad shortcuts, and the PS mouse and light-gun
// paths that drive their own SIO devices.
#include "host/input/pad_sampler_extras.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "common/env_registry.h"
#include "psx_debug_server.h"
#include "host/input/input_config.h"
#include "host/input/mod_input.h"
#include "host/input/pad_devices.h"
#include "host/input/pad_read.h"
#include "host/input/psx_keybinds.h"
#include "host/menu/hotkeys.h"
#include "host/startup/start_refusal_path.h"
#include "host/session_mod_setters.h"
#include "present/frame/present.h"
#include "psx_clock.h"
#include "psx_gpu.h"
#include "psx_sio.h"
#include "state/rewind.h"
#include "common/log.h"

// Feeds the SIO ports from sources that stand beside or replace the sampled pad: injected button
// words, words held from the environment, the mouse and the light gun. Two timed guards only
// report a state and leave acting on it to the caller; one is armed explicitly and disarms itself
// when queried, the other is refreshed by each query that finds the gamepad in use. Button words
// are active low, so 0xFFFF means nothing is pressed. The state sits in plain variables without
// locks, so these calls belong on one thread.
uint32_t g_savestate_input_guard_min_until = 0;
// Tick at which the guard ends whatever is still held. Zero here means the guard is not armed.
uint32_t g_savestate_input_guard_max_until = 0;
// Tick of the last activity steam_desktop_echo_guard saw, 0 while there has been none.
uint32_t g_valve_echo_last_held_ms = 0;
double g_mouse_sensitivity = 1.0;
bool g_mouse_capture_wanted = true;
bool g_mouse_captured = false;

namespace {

constexpr uint32_t ECHO_WINDOW_MS = 150;
constexpr int TRIGGER_ACTIVE = 4096;
// Position sent when the gun sees no picture. guncon_map_pointer keeps on-screen x at 2 or more,
// so a real aim never yields this x.
constexpr uint16_t GUNCON_OFF_X = 1, GUNCON_OFF_Y = 10;

struct HoldPads {
    bool parsed = false;
    // Number of words parsed from the variable, which is also the number of ports driven.
    int count = 0;
    unsigned words[2] = {0xFFFF, 0xFFFF};
} s_hold;

struct Port2 {
    // Set while an override drives port 2, so that its end releases the buttons once and not on
    // every frame.
    bool driven = false;
    bool injected = false;
} s_port2;

// Part of the scaled mouse motion below one whole step, kept for the next sample.
double s_mouse_frac[2] = {0, 0};
bool s_guncon_cursor_on = false;
SDL_Cursor* s_guncon_cursor = nullptr;

// The signed difference keeps the test right when the 32-bit tick wraps: now 0xFFFFFFF0 against
// deadline 0x10 gives -32, so it is not due yet. Deadlines must lie less than 2^31 ms away.
inline bool due(uint32_t now, uint32_t deadline) { return int32_t(now - deadline) >= 0; }

// Looks at buttons only, not at sticks or triggers. The instance lookup finds controllers that are
// already open; others are skipped and none is opened here.
bool any_gamepad_button_down() {
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        if (!SDL_IsGameController(i)) continue;
        SDL_GameController* g = SDL_GameControllerFromInstanceID(SDL_JoystickGetDeviceInstanceID(i));
        if (!g) continue;
        for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b)
            if (SDL_GameControllerGetButton(g, SDL_GameControllerButton(b))) return true;
    }
    return false;
}

}  // namespace

// Active without condition until the first deadline, then only while something is held, and never
// past the second. The first query that finds everything released disarms it, so a later press no
// longer counts.
int savestate_input_guard_active() {
    if (g_savestate_input_guard_max_until == 0) return 0;
    const uint32_t now = SDL_GetTicks();
    if (due(now, g_savestate_input_guard_max_until)) {
        g_savestate_input_guard_min_until = g_savestate_input_guard_max_until = 0;
        return 0;
    }
    if (!due(now, g_savestate_input_guard_min_until)) return 1;
    const uint8_t* k = SDL_GetKeyboardState(nullptr);
    // Return, Enter, Space and L count even when player 1 has not bound them. Any bound pad button
    // of player 1 counts as well.
    const bool held = (k &&
                       (k[SDL_SCANCODE_RETURN] || k[SDL_SCANCODE_KP_ENTER] || k[SDL_SCANCODE_SPACE] ||
                        k[SDL_SCANCODE_L] || pad_from_keyboard(1) != 0xFFFF)) ||
        any_gamepad_button_down();
    if (held) return 1;
    g_savestate_input_guard_min_until = g_savestate_input_guard_max_until = 0;
    return 0;
}

void savestate_input_guard_arm() {
    const uint32_t now = SDL_GetTicks();
    // Armed at tick 1000, the guard holds until 1090 regardless of input, and until 1700 at the
    // latest while a key or button stays down.
    g_savestate_input_guard_min_until = now + 90;
    g_savestate_input_guard_max_until = now + 700;
}

bool steam_desktop_echo_guard() {
    const PlayerInput& p = g_players[0];
    if (p.kind != PK_GAMEPAD || !p.gamepad) return false;
    SDL_Joystick* j = SDL_GameControllerGetJoystick(p.gamepad);
    // Only devices of this vendor other than its virtual product are watched; any other gamepad
    // never raises the guard.
    if (SDL_JoystickGetVendor(j) != VALVE_VENDOR || SDL_JoystickGetProduct(j) == VALVE_VIRTUAL_PRODUCT) return false;
    const uint32_t now = SDL_GetTicks();
    bool active = false;
    for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX && !active; ++b)
        active = SDL_GameControllerGetButton(p.gamepad, SDL_GameControllerButton(b));
    // Axes 0 to 3 are the two sticks, measured against the player's own deadzone in both
    // directions. Axes 4 and 5 are the triggers, which rest at 0 and so need only a lower bound.
    for (int a = 0; a < 4 && !active; ++a)
        active = std::abs(int(SDL_GameControllerGetAxis(p.gamepad, SDL_GameControllerAxis(a)))) > p.deadzone;
    for (int a = 4; a < 6 && !active; ++a)
        active = SDL_GameControllerGetAxis(p.gamepad, SDL_GameControllerAxis(a)) > TRIGGER_ACTIVE;
    if (active) {
        // Zero is reserved for no activity, so a tick of 0 is stored as 1.
        g_valve_echo_last_held_ms = now ? now : 1;
        return true;
    }
    // The guard outlasts the last activity by 150 ms, so it also covers the time just after a
    // release.
    return g_valve_echo_last_held_ms && now - g_valve_echo_last_held_ms <= ECHO_WINDOW_MS;
}

// A negative word reports bad arguments, not buttons, and becomes the idle word.
uint16_t pad_from_keyboard(int player_number) {
    const int32_t w = psx_keybinds_pad_word(SDL_GetKeyboardState(nullptr), player_number);
    return w < 0 ? 0xFFFF : uint16_t(w);
}

// Player 1's gamepad, or headless the debug server's host pad, through the shared readers.
int hotkey_shortcut_down(int shortcut, int code) {
    const bool host_pad = g_headless && debug_server_get_host_pad(nullptr, nullptr, nullptr, nullptr);
    if (code == 0 || (!g_players[0].gamepad && !host_pad)) return 0;
    auto button = [&](int b) { return b >= 0 && b < SDL_CONTROLLER_BUTTON_MAX && p1_host_button_down(nullptr, b); };
    const bool back = button(SDL_CONTROLLER_BUTTON_BACK);
    // Codes 1 to 99 name one button, counted from 1, and need Back held with it.
    if (code >= 1 && code <= 99) return back && button(code - 1);
    if (code >= 100 && code <= 999) {
        // Codes 100 to 999 pack an axis and a direction, odd being positive. Code 105 gives axis 2
        // and asks for more than 16000; code 104 is the same axis below -16000.
        const int axis = (code - 100) / 2;
        if (axis >= SDL_CONTROLLER_AXIS_MAX || !back) return 0;
        const int v = p1_host_axis_value(nullptr, axis);
        return (code & 1) ? v > 16000 : v < -16000;
    }
    // An empty mask would pass the loop below with nothing pressed.
    if (code == 1000) return 0;
    // Above 1000 the rest is a button mask that must be held in full. Code 1017 leaves 17, buttons
    // 0 and 4. A mask with two or more bits fires by itself, while a single button needs Back or a
    // direct shortcut.
    const uint32_t mask = uint32_t(code - 1000);
    for (int b = 0; b < 32; ++b)
        if ((mask & (1u << b)) && !button(b)) return 0;
    return hotkey_shortcut_direct(shortcut) || (mask & (mask - 1)) != 0 || back;
}

int32_t g_title_direct_shortcut = -1;

int hotkey_shortcut_direct(int shortcut) {
    // The upper bound keeps the bit shift below valid, and rejecting negatives keeps a shortcut of
    // -1 from matching the unset title value.
    if (shortcut < 0 || shortcut >= 32) return 0;
    // The title's own stays direct for the whole process; a mod's allowances end with its session.
    if (shortcut != g_title_direct_shortcut && !(g_direct_shortcut_allowed & (1u << shortcut))) return 0;
    // A rewind that cannot open leaves its button to the game.
    return shortcut != 0 || (psx_rewind_enabled() && !psx_rewind_title_blocked());
}

void apply_input_override_to_sio(int buttons) {
    // Remembers that a forced type or connection was in effect, so the normal profile is restored
    // once when both overrides end.
    static bool s_profile_injected = false;
    const int32_t forced_type = debug_server_get_pad_type_override();
    const int32_t forced_conn = debug_server_get_pad_connected_override(0);
    if (forced_type >= 0 || forced_conn >= 0) {
        s_profile_injected = true;
    } else if (s_profile_injected) {
        assert_sio_pad_profile(0, dev_any_input_enabled());
        s_profile_injected = false;
    }
    sio_set_pad_state_slot(0, uint16_t(buttons));
    // Centred sticks stand unless the debug server supplies values. Supplied values that are all
    // 0x80 do not count as an active axis, which leaves the D-pad mapping below possible.
    uint8_t st[4] = {0x80, 0x80, 0x80, 0x80};
    const int axis = debug_server_get_axis_override(st);
    const bool axis_active = axis && (st[0] != 0x80 || st[1] != 0x80 || st[2] != 0x80 || st[3] != 0x80);
    const bool live = live_pad_mode(0) && forced_type < 0;
    // A live pad takes its mode from the SIO's current state, otherwise it comes from the player's
    // settings. With no device but development input enabled, mode 1 is used.
    int mode = live ? (sio_get_pad_analog(0) == 1 ? 1 : (sio_get_pad_config_mode(0) == 0 ? 2 : 1))
                    : (g_players[0].kind == PK_NONE && dev_any_input_enabled() ? 1 : g_players[0].mode);
    // An installed policy settles the mode here, ahead of the stick mapping and pad type that
    // depend on it.
    if (mod_controller_policy_installed(0)) {
        PadSources src{g_players[0].kind != PK_NONE, true, dev_any_input_enabled()};
        mode = controller_policy_resolve_mode(0, 1, mode, src, g_players[0], uint16_t(buttons), st);
    }
    // In mode 1 the D-pad bits also push the left stick. Down wins over up and right over left:
    // 0xFF5F, with left and right both pressed, gives st[0] = 0xFF.
    if (axis != 2 && mode == 1 && !axis_active) {
        if (!(buttons & 0x0010)) st[1] = 0;
        if (!(buttons & 0x0040)) st[1] = 0xFF;
        if (!(buttons & 0x0080) || !(buttons & 0x0020)) st[0] = !(buttons & 0x0020) ? 0xFF : 0;
    }
    const bool sticks_sent = forced_type == 1 || forced_type == 2 || mode == 1;
    if (sticks_sent) sio_set_pad_sticks(0, st[0], st[1], st[2], st[3]);
    else sio_set_pad_sticks(0, 0x80, 0x80, 0x80, 0x80);
    int type;
    if (forced_type >= 0 && forced_type <= 2) {
        type = forced_type;
        sio_set_pad_config_capable(0, forced_type != 0);
    } else {
        type = g_players[0].wheel ? 2 : sticks_sent ? 1 : 0;
    }
    // A live pad keeps the type it has. A forced type switches live off above, so it does get
    // requested.
    if (!live) sio_request_pad_type(0, type);
    if (forced_conn >= 0) sio_set_pad_connected(0, forced_conn);
}

// A negative word means no override. The first such call after a driven one writes the idle word;
// later ones leave port 2 alone.
void apply_input_override_port2(int buttons) {
    if (buttons >= 0) {
        s_port2.driven = true;
        // A pad that is already connected keeps its current setup; only a missing one is plugged
        // in with centred sticks.
        if (!sio_get_pad_connected(1)) {
            sio_connect_pad(1);
            sio_set_pad_analog(1, 0, 0x80, 0x80, 0x80, 0x80);
        }
        sio_set_pad_state_slot(1, uint16_t(buttons));
        return;
    }
    if (s_port2.injected) {
        assert_sio_pad_profile(1, false);
        s_port2.injected = false;
    }
    if (s_port2.driven) sio_set_pad_state_slot(1, 0xFFFF);
    s_port2.driven = false;
}

// The variable is read once, on the first call, but the words are written again on every call. For
// example BFFF,FFF7 holds cross on port 1 and start on port 2, while BFFF alone leaves port 2
// untouched.
void env_pad_hold_apply() {
    if (!s_hold.parsed) {
        s_hold.parsed = true;
        if (const char* e = psx_env_get("PSX_HOLD_PADS"))
            s_hold.count = std::sscanf(e, "%x,%x", &s_hold.words[0], &s_hold.words[1]);
        // sscanf returns EOF, a negative number, for an empty string.
        if (s_hold.count < 0) s_hold.count = 0;
        if (s_hold.count > 0) PSX_I(MAIN, "PSX_HOLD_PADS %d port(s)\n", s_hold.count);
    }
    if (s_hold.count <= 0) return;
    sio_set_pad_state_slot(0, uint16_t(s_hold.words[0]));
    if (s_hold.count >= 2) {
        sio_connect_pad(1);
        sio_set_pad_state_slot(1, uint16_t(s_hold.words[1]));
    }
}

// Turns a pointer position, 0 to 1 across the picture, into gun coordinates. Anything outside that
// range gives the off-screen position.
void guncon_map_pointer(double nx, double ny, uint32_t h_start, uint32_t h_end, uint32_t v_start, uint32_t v_end,
                        int pal, uint16_t* x, uint16_t* y) {
    if (ny > 1 || nx < 0 || nx > 1 || ny < 0) {
        *x = GUNCON_OFF_X;
        *y = GUNCON_OFF_Y;
        return;
    }
    // Fallback display range in video clocks, used when the given horizontal range is empty or
    // reversed.
    double start = pal ? 624 : 600, end = start + 2560;
    if (h_end > h_start) {
        start = h_start;
        end = h_end;
    }
    const double clock = pal ? 53.203425 : 53.693175;
    // Video clocks become 8 MHz gun clocks. NTSC with the fallback range and nx 0.5 gives 1880 * 8
    // / 53.693175, rounded to 280, so x is 269. The clamp keeps the result between 2 and 65535.
    const long X = std::lround((nx * (end - start) + start) * 8 / clock);
    *x = uint16_t(std::min<long>(std::max<long>(X, 13), 65546) - 11);
    const uint32_t vmin = pal ? 20 : 16, cap = pal ? 308 : 256;
    uint32_t lines = 0, base = vmin;
    if (v_end > v_start) {
        const uint32_t lo = std::max(v_start, vmin), hi = std::min(std::max(v_end, vmin), cap);
        lines = hi > lo ? hi - lo : 0;
    }
    if (lines == 0) lines = pal ? 288 : 240;
    else base = v_start;
    const uint32_t r = uint32_t(std::trunc(ny * lines));
    *y = uint16_t(base + std::min(r, lines - 1));
}

// The PS mouse: relative motion scaled by the sensitivity with the fraction
// carried, while the mouse is captured for the game.
void sample_ps_mouse(SDL_Window* window) {
    int dx = 0, dy = 0;
    // Read before the capture test, because SDL reports motion since the previous call. Motion
    // made while uncaptured is thus dropped and does not arrive as one jump on capture.
    const uint32_t b = SDL_GetRelativeMouseState(&dx, &dy);
    const bool focused = !window || (SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS);
    if (g_mouse_captured && g_mouse_capture_wanted && focused) {
        // With a sensitivity of 0.4, three samples of one step total 1.2: the first two send 0,
        // the third sends 1 and carries 0.2. Truncation towards zero treats both directions alike.
        const double fx = dx * g_mouse_sensitivity + s_mouse_frac[0];
        const double fy = dy * g_mouse_sensitivity + s_mouse_frac[1];
        s_mouse_frac[0] = fx - std::trunc(fx);
        s_mouse_frac[1] = fy - std::trunc(fy);
        sio_mouse_add_motion(0, int(std::trunc(fx)), int(std::trunc(fy)));
        sio_set_mouse_buttons(0, (b & SDL_BUTTON_LMASK) != 0, (b & SDL_BUTTON_RMASK) != 0);
    } else {
        s_mouse_frac[0] = s_mouse_frac[1] = 0;
        sio_mouse_clear_input(0);
    }
}

// The light gun aims with the pointer over the letterboxed picture.
void sample_guncon(SDL_Window* window) {
    const bool focused = SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS;
    // Touches the SDL cursor only on a change. The crosshair is created once and kept; if that
    // fails, the default cursor stays.
    auto cursor = [](bool crosshair) {
        if (crosshair == s_guncon_cursor_on) return;
        if (crosshair && !s_guncon_cursor) s_guncon_cursor = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_CROSSHAIR);
        SDL_SetCursor(crosshair && s_guncon_cursor ? s_guncon_cursor : SDL_GetDefaultCursor());
        s_guncon_cursor_on = crosshair;
    };
    if (!focused) {
        cursor(false);
        sio_set_guncon_state(0, 0xFFFF, GUNCON_OFF_X, GUNCON_OFF_Y);
        return;
    }
    cursor(!g_mouse_captured);
    // A captured mouse gives no usable pointer position, so the gun reports no light and no
    // buttons.
    if (g_mouse_captured) {
        sio_set_guncon_state(0, 0xFFFF, GUNCON_OFF_X, GUNCON_OFF_Y);
        return;
    }
    int mx = 0, my = 0, w = 0, h = 0;
    SDL_GetMouseState(&mx, &my);
    SDL_GetWindowSize(window, &w, &h);
    const uint8_t* k = SDL_GetKeyboardState(nullptr);
    bool key[5];
    // The order is that of the guncon names in the keybinds: trigger, a, b, no_light,
    // offscreen_shot.
    for (int i = 0; i < 5; ++i) key[i] = psx_keybinds_guncon_held(k, i);
    uint16_t buttons = 0xFFFF;
    if (key[0] || key[4]) buttons &= ~0x2000;
    if (key[1]) buttons &= ~0x0008;
    if (key[2]) buttons &= ~0x4000;
    int num = int(g_video_aspect_num), den = int(g_video_aspect_den);
    if (num <= 0 || den <= 0) num = 4, den = 3;
    // Fits the picture to the window width first, then to the height if that is too tall. A 1920
    // by 1080 window at 4:3 needs 1440 lines, so the picture becomes 1440 by 1080 with bars of 240
    // on each side.
    int ch = w * den / num, cw = w;
    if (h < ch) {
        ch = h;
        cw = num * h / den;
    }
    // Buttons are still sent when the aim is off screen, which is how offscreen_shot fires. The
    // size test also prevents a division by zero below.
    if (key[3] || key[4] || cw <= 0 || ch <= 0) {
        sio_set_guncon_state(0, buttons, GUNCON_OFF_X, GUNCON_OFF_Y);
        return;
    }
    // In that same window mx 960 gives 0.5, while mx 100 lies in the left bar and gives a negative
    // nx, which the mapping reports as off screen.
    const double nx = double(mx - (w - cw) / 2) / cw, ny = double(my - (h - ch) / 2) / ch;
    int hs = 0, he = 0, vs = 0, ve = 0, a = 0, b = 0;
    gpu_get_crtc_debug(&hs, &he, &vs, &ve, &a, &b);
    uint16_t x, y;
    guncon_map_pointer(nx, ny, uint32_t(hs), uint32_t(he), uint32_t(vs), uint32_t(ve), int(psx_video_timing_is_pal()),
                       &x, &y);
    sio_set_guncon_state(0, buttons, x, y);
}
