// The local player's gamepad and keyboard sampled into SIO0 port 1 once per
// frame, and the pad's motors sent back to the gamepad through the router.
#include "host/input/pad_sampler.h"
#include "host/startup/start_refusal_path.h"
#include "present/frame/host_haptics.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "psx_debug_server.h"
#include "host/input/input_text.h"
#include "host/input/mod_input.h"
#include "host/input/psx_keybinds.h"
#include "host/input/vi_haptics.h"
#include "present/frame/host_frame.h"
#include "present/frame/present.h"
#include "psx_sio.h"
#include "netplay/netplay_pad.h"
#include "psx_startup_utils.h"

uint32_t g_p1_claimed_buttons = 0;
bool g_controller_mode_locked = false;

namespace {

using psx_input::lower_copy;

constexpr uint32_t VALVE_VENDOR = 0x28DE, VALVE_VIRTUAL_PRODUCT = 0x11FF;
constexpr uint32_t RUMBLE_DURATION_MS = 100;
constexpr double STICK_FULL = 45443.56929;  // radial full scale that reaches the corners

ViHaptics* s_haptics = nullptr;
struct Refresh {
    bool valid = false;
    bool live = false;
    int32_t kind = -1, instance = -1;
    bool wheel = false;
} s_refresh;

}  // namespace

// Shared with the mods' host rumble; null when the host has none (the run goes on without rumble).
ViHaptics* pad_input_haptics() {
    s_haptics = psx_host_haptics_acquire();
    return s_haptics;
}

namespace {

std::string guid_text(SDL_JoystickGUID g) {
    char buf[64];
    SDL_JoystickGetGUIDString(g, buf, sizeof buf);
    return buf;
}

int effective_deadzone(int dz) { return dz >= 1 ? dz : controller_deadzone; }

// Whether one source is held, through the binding test on a snapshot that
// carries only that button or axis.
bool source_held(const PsxSource& s, SDL_GameController* g, int deadzone) {
    ViDeviceState st{};
    st.id = 1;
    uint32_t code = 0;
    if (s.kind == 1) {
        if (s.index >= 32) return false;
        if (SDL_GameControllerGetButton(g, SDL_GameControllerButton(s.index))) st.buttons = 1u << s.index;
        code = s.index + 1;
    } else if ((s.kind == 2 || s.kind == 3) && s.index <= 5) {
        st.axes[s.index] = SDL_GameControllerGetAxis(g, SDL_GameControllerAxis(s.index));
        code = 100 + 2 * s.index + (s.kind == 2 ? 1 : 0);
    } else {
        return false;
    }
    return vi_binding_held(&st, code, deadzone);
}

bool entry_held(const PsxButtonMap& e, SDL_GameController* g, int deadzone) {
    for (const PsxSource& s : e.sources)
        if (source_held(s, g, deadzone)) return true;
    return false;
}

const uint8_t* sdl_keys() { return SDL_GetKeyboardState(nullptr); }

uint8_t scale_trigger(int v) {
    if (v <= 0) return 0;
    if (v >= 32767) return 255;
    return uint8_t((v * 255 + 16383) / 32767);
}

}  // namespace

void psx_stick_to_dualshock(int x, int y, int deadzone, int anti, uint8_t* out_x, uint8_t* out_y) {
    x = int16_t(x);
    y = int16_t(y);
    anti = std::clamp(anti, 0, 32767);
    uint8_t ox = 0x80, oy = 0x80;
    const double m = std::sqrt(double(x) * x + double(y) * y);
    const int dz = std::max(deadzone, 0);
    if (deadzone <= 32766 && m > dz) {
        const double t = std::clamp((std::min(m, 32767.0) - dz) / (32767.0 - dz), 0.0, 1.0);
        const double target = (STICK_FULL - anti) * t + anti;
        const double scale = target / m;
        const long sx = std::clamp<long>(std::lround(x * scale), -32768, 32767);
        const long sy = std::clamp<long>(std::lround(y * scale), -32768, 32767);
        ox = uint8_t((sx + 32768) >> 8);
        oy = uint8_t((sy + 32768) >> 8);
    }
    if (out_x) *out_x = ox;
    if (out_y) *out_y = oy;
}

uint16_t controller_pad_buttons(const PsxButtonMap* map, SDL_GameController* g, bool analog, int deadzone,
                                uint32_t claimed) {
    uint16_t word = 0xFFFF;
    if (!g || !map) return word;
    const int dz = effective_deadzone(deadzone);
    for (int i = 0; i < PSX_MAP_ENTRIES; ++i) {
        const PsxButtonMap& e = map[i];
        for (const PsxSource& s : e.sources) {
            if (analog && s.kind != 1 && s.index <= 3) continue;
            if (s.kind == 1 && s.index < 32 && (claimed & (1u << s.index))) continue;
            if (!source_held(s, g, dz)) continue;
            word &= uint16_t(~e.mask);
            if (!analog) word &= uint16_t(~e.digital_mask);
            break;
        }
    }
    return word;
}

void pad_sticks_for(const PlayerInput& p, int player_number, uint8_t out[4]) {
    std::memset(out, 0x80, 4);
    if (p.kind == PK_GAMEPAD && p.gamepad) {
        const PsxButtonMap* map = controller_map_for(p);
        const int dz = effective_deadzone(p.deadzone);
        for (int stick = 0; stick < 2; ++stick) {
            const PsxButtonMap* up = &map[16 + 4 * stick];
            const uint32_t ax = 2 * stick, ay = 2 * stick + 1;
            auto one = [](const PsxButtonMap* e, uint32_t kind, uint32_t axis) {
                return e->sources.size() == 1 && e->sources[0].kind == kind && e->sources[0].index == axis;
            };
            if (one(up, 3, ay) && one(up + 1, 2, ay) && one(up + 2, 3, ax) && one(up + 3, 2, ax)) {
                psx_stick_to_dualshock(SDL_GameControllerGetAxis(p.gamepad, SDL_GameControllerAxis(ax)),
                                       SDL_GameControllerGetAxis(p.gamepad, SDL_GameControllerAxis(ay)), dz,
                                       controller_anti_deadzone, &out[2 * stick], &out[2 * stick + 1]);
            } else {
                if (entry_held(up[2], p.gamepad, dz)) out[2 * stick] = 0;
                if (entry_held(up[3], p.gamepad, dz)) out[2 * stick] = 0xFF;
                if (entry_held(up[0], p.gamepad, dz)) out[2 * stick + 1] = 0;
                if (entry_held(up[1], p.gamepad, dz)) out[2 * stick + 1] = 0xFF;
            }
        }
    } else if (p.kind == PK_KEYBOARD) {
        psx_keybinds_sticks(sdl_keys(), player_number, out);
    }
}

bool dev_any_input_enabled() {
    static int cached = -1;
    if (cached < 0) {
        const char* e = std::getenv("PSX_DEV_INPUT");
        const std::string v = e ? lower_copy(trim_copy(e)) : "";
        cached = v == "1" || v == "on" || v == "yes" || v == "true";
    }
    return cached;
}

// Every connected gamepad, opened on first sight (PSX_DEV_INPUT): the
// gamepads stay open for the rest of the run.
template <class Fn> void for_each_gamepad(Fn fn) {
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        if (!SDL_IsGameController(i)) continue;
        SDL_GameController* g = SDL_GameControllerFromInstanceID(SDL_JoystickGetDeviceInstanceID(i));
        if (!g) g = SDL_GameControllerOpen(i);
        if (g) fn(g, guid_text(SDL_JoystickGetDeviceGUID(i)));
    }
}

void dev_any_controller_sticks(uint8_t sticks[4]) {
    for_each_gamepad([&](SDL_GameController* g, const std::string&) {
        for (int s = 0; s < 2; ++s) {
            uint8_t x = 0x80, y = 0x80;
            psx_stick_to_dualshock(SDL_GameControllerGetAxis(g, SDL_GameControllerAxis(2 * s)),
                                   SDL_GameControllerGetAxis(g, SDL_GameControllerAxis(2 * s + 1)), controller_deadzone,
                                   controller_anti_deadzone, &x, &y);
            if (x != 0x80 || y != 0x80) {
                sticks[2 * s] = x;
                sticks[2 * s + 1] = y;
            }
        }
    });
}

uint16_t dev_any_controller_buttons(bool analog) {
    uint16_t word = 0xFFFF;
    for_each_gamepad([&](SDL_GameController* g, const std::string& guid) {
        PlayerInput tmp;
        tmp.kind = PK_GAMEPAD;
        std::snprintf(tmp.guid, sizeof tmp.guid, "%s", guid.c_str());
        word &= controller_pad_buttons(controller_map_for(tmp), g, analog, controller_deadzone, 0);
    });
    return word;
}

void set_player_device(PlayerInput& p, const std::string& name, int mode) {
    p.mode = mode;
    p.guid[0] = 0;
    p.keyboard_adopted = false;
    const std::string t = trim_copy(name), l = lower_copy(t);
    if (l.empty() || l == "none") p.kind = PK_NONE;
    else if (l == "keyboard") p.kind = PK_KEYBOARD;
    else if (l == "mouse") p.kind = PK_MOUSE;
    else if (l == "guncon") p.kind = PK_GUNCON;
    else {
        p.kind = PK_GAMEPAD;
        if (l != "auto" && l != "gamepad" && l != "controller") std::snprintf(p.guid, sizeof p.guid, "%s", t.c_str());
    }
}

void open_player(PlayerInput& p, int port) {
    if (p.kind != PK_GAMEPAD || p.gamepad) return;
    int pick = -1, by_guid = -1, non_valve = -1, valve = -1;
    for (int i = 0; i < SDL_NumJoysticks() && pick < 0; ++i) {
        if (!SDL_IsGameController(i)) continue;
        const std::string g = guid_text(SDL_JoystickGetDeviceGUID(i));
        const int inst = SDL_JoystickGetDeviceInstanceID(i);
        if (inst == p.wanted_instance && (!p.guid[0] || g == p.guid)) pick = i;
        if (by_guid < 0 && p.guid[0] && g == p.guid) by_guid = i;
        const bool is_valve = SDL_JoystickGetDeviceVendor(i) == VALVE_VENDOR &&
                              SDL_JoystickGetDeviceProduct(i) != VALVE_VIRTUAL_PRODUCT;
        if (is_valve && valve < 0) valve = i;
        if (!is_valve && non_valve < 0) non_valve = i;
    }
    if (pick < 0) pick = by_guid >= 0 ? by_guid : non_valve >= 0 ? non_valve : valve;
    if (pick < 0) return;
    SDL_GameController* g = SDL_GameControllerOpen(pick);
    if (!g) return;
    p.gamepad = g;
    p.instance = p.wanted_instance = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(g));
    std::snprintf(p.guid, sizeof p.guid, "%s", guid_text(SDL_JoystickGetGUID(SDL_GameControllerGetJoystick(g))).c_str());
    const char* name = SDL_GameControllerName(g);
    p.wheel = psx_controller_name_is_wheel(name) != 0;
    std::printf("psxvantro runtime: opened controller for slot %d (instance %d): %s\n", port + 1, p.instance,
                name ? name : "(unnamed)");
    if (p.wheel) std::printf("psxvantro runtime: steering wheel detected for slot %d; using JogCon SIO input\n", port + 1);
    p.rumble_last_valid = false;
    p.rumble_rejected_logged = false;
}

void close_player(PlayerInput& p) {
    if (p.jogcon_ffb_playing) ffb_stop(&p.jogcon_haptic);
    psx_jogcon_haptic_close(&p.jogcon_haptic);
    p.jogcon_ffb_last = {0, 0};
    p.jogcon_ffb_playing = 0;
    p.jogcon_ffb_open_tried = false;
    if (p.gamepad) {
        if (ViHaptics* h = pad_input_haptics()) vi_haptics_release_device(h, uint32_t(p.instance + 1), emit_controller_rumble, nullptr);
        SDL_GameControllerClose(p.gamepad);
        p.gamepad = nullptr;
        p.instance = -1;
    }
    p.wheel = false;
    p.rumble_small_last = p.rumble_large_last = 0;
    p.rumble_last_valid = false;
    p.rumble_rejected_logged = false;
}

bool live_pad_mode(int port) {
    const PlayerInput& p = g_players[0];
    return port == 0 && debug_server_get_pad_type_override() < 0 && !g_controller_mode_locked && p.mode != 3 && !p.wheel &&
           !mod_controller_policy_installed(port) &&
           mod_controller_mode_override(port) < 0 && !mod_controller_source_present(port) &&
           mod_pad_transform_initial_type(port) < 0;
}

int assert_sio_pad_profile(int port, bool force_connected) {
    const PlayerInput& p = g_players[0];
    const bool live = live_pad_mode(port);
    const bool policy = mod_controller_policy_installed(port);
    const int mode = live ? 2 : policy ? int(mod_controller_policy_initial_mode(port)) : p.mode;
    sio_set_port_device(port, p.kind == PK_MOUSE ? 1 : p.kind == PK_GUNCON ? 3 : 0);
    sio_set_pad_connected(port, force_connected || p.kind != PK_NONE);
    sio_set_pad_config_capable(port, policy ? mod_controller_policy_config_capable(port) : live || p.wheel || mode != 2);
    return mode;
}

void refresh_player_devices() {
    PlayerInput& p = g_players[0];
    if (p.gamepad) {
        bool keep = p.kind == PK_GAMEPAD && SDL_GameControllerGetAttached(p.gamepad);
        if (keep && p.guid[0]) {
            const std::string open = guid_text(SDL_JoystickGetGUID(SDL_GameControllerGetJoystick(p.gamepad)));
            if (!open.empty() && open != p.guid) keep = false;
        }
        if (!keep) close_player(p);
    } else if (p.kind != PK_GAMEPAD) {
        close_player(p);
    }
    if (p.keyboard_adopted && !p.gamepad) {
        p.kind = PK_KEYBOARD;
        p.keyboard_adopted = false;
        p.guid[0] = 0;
    } else if (p.kind == PK_GAMEPAD) {
        open_player(p, 0);
    }
    if (p.kind == PK_KEYBOARD) {
        p.kind = PK_GAMEPAD;
        p.guid[0] = 0;
        p.wanted_instance = -1;
        open_player(p, 0);
        if (p.gamepad) {
            p.keyboard_adopted = true;
            std::printf("psxvantro runtime: keyboard seat %d adopted controller (instance %d); keyboard binds stay live\n",
                        1, p.instance);
        } else {
            p.kind = PK_KEYBOARD;
        }
    }
    const bool live = live_pad_mode(0);
    if (s_refresh.valid && live && s_refresh.live && s_refresh.kind == p.kind && s_refresh.wheel == p.wheel &&
        s_refresh.instance == p.instance)
        return;
    s_refresh = Refresh{true, live, p.kind, p.instance, p.wheel};
    const int mode = assert_sio_pad_profile(0, false);
    if (live) {
        sio_reset_dualshock(0);
        return;
    }
    const int type = initial_pad_type(p, mode);
    if (type == 2 || type == 1) sio_set_pad_config_capable(0, 1);
    const uint8_t r = type == 3 ? 0 : 0x80;
    sio_set_pad_type(0, type, 0x80, r, r, r);
}

int initial_pad_type(const PlayerInput& p, int mode) {
    const int initial = mod_pad_transform_initial_type(0);
    if (initial >= 0) return initial;
    if (p.wheel) return 2;
    return mode == 3 ? 3 : mode == 1 ? 1 : 0;
}

void emit_controller_rumble(void*, uint32_t device, uint16_t low, uint16_t high, uint32_t duration_ms) {
    PlayerInput& p = g_players[0];
    if (!p.gamepad || device != uint32_t(p.instance + 1)) return;
    if (SDL_GameControllerRumble(p.gamepad, low, high, duration_ms) != 0 && !p.rumble_rejected_logged) {
        std::printf("psxvantro runtime: controller for slot %d rejected rumble: %s\n", 1, SDL_GetError());
        p.rumble_rejected_logged = true;
    }
}

int capture_pad_slot_view(int port, PsxNetPad* out, bool neutral, bool keep_sticks) {
    if (!out) return 0;
    *out = PsxNetPad{0xFFFF, 0x80, 0x80, 0x80, 0x80, 0, 0};
    if (port != 0) return 0;
    uint16_t hb = 0xFFFF;
    uint8_t hs[4] = {0x80, 0x80, 0x80, 0x80};
    if (g_headless && debug_server_get_host_pad(&hb, hs, nullptr, nullptr)) {
        capture_host_layer_pad(out, hb, hs, neutral, keep_sticks);
        return 1;
    }
    const PlayerInput& p = g_players[0];
    const bool any_device = dev_any_input_enabled();
    if ((p.kind == PK_NONE && !any_device) || p.kind == PK_MOUSE || p.kind == PK_GUNCON) return 0;
    const uint8_t* keys = sdl_keys();
    int requested;
    if (live_pad_mode(port)) requested = sio_get_pad_analog(port) == 1 ? 1 : (sio_get_pad_config_mode(port) == 0 ? 2 : 1);
    else requested = p.mode;
    const bool keyboard_ok = !steam_desktop_echo_guard();
    const PadSources sources{p.kind != PK_NONE, keyboard_ok, any_device};
    uint16_t provisional = 0xFFFF;
    uint8_t prov_sticks[4] = {0x80, 0x80, 0x80, 0x80};
    if (mod_controller_policy_installed(port)) {
        pad_sticks_for(p, port + 1, prov_sticks);
        if (p.kind == PK_GAMEPAD)
            provisional = controller_pad_buttons(controller_map_for(p), p.gamepad, true, p.deadzone, g_p1_claimed_buttons);
        else if (p.kind == PK_KEYBOARD && keys)
            provisional = uint16_t(psx_keybinds_pad_word(keys, port + 1));
    }
    const int mode = controller_policy_resolve_mode(port, port + 1, requested, sources, p, provisional, prov_sticks);
    uint8_t type = mode == 1 ? 1 : mode == 3 ? 3 : 0;
    if (p.wheel) type = 2;
    const int32_t forced = debug_server_get_pad_type_override();
    if (forced >= 0 && forced < 3) type = uint8_t(forced);
    PsxNetPad f{0xFFFF, 0x80, 0x80, 0x80, 0x80, type, 1};
    if (!neutral) {
        const bool full = mode == 1 || mode == 3 || p.wheel || keep_sticks;
        uint16_t buttons = 0xFFFF;
        if (p.kind == PK_GAMEPAD)
            buttons = controller_pad_buttons(controller_map_for(p), p.gamepad, full, p.deadzone, g_p1_claimed_buttons);
        if (keys && (keyboard_ok || p.kind == PK_KEYBOARD)) {
            const int32_t kw = psx_keybinds_pad_word(keys, port + 1);
            if (kw >= 0) buttons &= uint16_t(kw);
        }
        if (any_device) buttons &= dev_any_controller_buttons(full);
        f.buttons = buttons;
        uint8_t st[4] = {0x80, 0x80, 0x80, 0x80};
        if (full) {
            pad_sticks_for(p, port + 1, st);
            if (keys && keyboard_ok && p.kind != PK_KEYBOARD) psx_keybinds_sticks(keys, port + 1, st);
            if (any_device) dev_any_controller_sticks(st);
        }
        f.lx = st[0];
        f.ly = st[1];
        f.rx = st[2];
        f.ry = st[3];
        if (type == 3) {
            const bool gp = p.kind == PK_GAMEPAD && p.gamepad;
            const int lt = gp ? SDL_GameControllerGetAxis(p.gamepad, SDL_CONTROLLER_AXIS_TRIGGERLEFT) : 0;
            const int rt = gp ? SDL_GameControllerGetAxis(p.gamepad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT) : 0;
            f.ly = (buttons & 0x0400) ? 0 : 0xFF;
            f.rx = (buttons & 0x4000) ? scale_trigger(rt) : 0xFF;
            f.ry = (buttons & 0x8000) ? scale_trigger(lt) : 0xFF;
        }
    } else if (type == 3) {
        f.ly = f.rx = f.ry = 0;
    }
    *out = f;
    return 1;
}

void capture_host_layer_pad(PsxNetPad* out, uint16_t buttons, const uint8_t sticks[4], bool neutral, bool keep_sticks) {
    const int mode = live_pad_mode(0) ? (sio_get_pad_analog(0) == 1 ? 1 : (sio_get_pad_config_mode(0) == 0 ? 2 : 1))
                                      : g_players[0].mode;
    // Buttons the host shortcuts claim read released: SDL button -> pad bit.
    static const uint16_t kPadBit[15] = {0x4000, 0x2000, 0x8000, 0x1000, 0x0001, 0, 0x0008, 0x0002,
                                         0x0004, 0x0400, 0x0800, 0x0010, 0x0040, 0x0080, 0x0020};
    uint16_t b = buttons;
    for (int i = 0; i < 15; ++i)
        if (g_p1_claimed_buttons & (1u << i)) b |= kPadBit[i];
    PsxNetPad f{b, 0x80, 0x80, 0x80, 0x80, uint8_t(mode != 2 ? 1 : 0), 1};
    if (keep_sticks || mode != 2) {
        f.lx = sticks[0];
        f.ly = sticks[1];
        f.rx = sticks[2];
        f.ry = sticks[3];
    } else {
        // A digital pad: the left stick presses the D-pad.
        if (sticks[1] < 116) f.buttons &= ~0x0010;
        if (sticks[0] >= 141) f.buttons &= ~0x0020;
        if (sticks[1] >= 141) f.buttons &= ~0x0040;
        if (sticks[0] < 116) f.buttons &= ~0x0080;
    }
    if (neutral) {
        f.buttons = 0xFFFF;
        f.lx = f.ly = f.rx = f.ry = 0x80;
    }
    *out = f;
}

void psx_pad_update_input(int port, const PsxNetPad* f) {
    if (port != 0 || !f) return;
    sio_set_pad_state_slot(0, f->buttons);
    if (f->type == 3) {
        sio_set_pad_sticks(0, f->lx, 0x80, 0x80, 0x80);
        sio_set_pad_negcon(0, f->rx, f->ry, f->ly);
    } else {
        sio_set_pad_sticks(0, f->lx, f->ly, f->rx, f->ry);
        sio_set_pad_negcon(0, 0, 0, 0);
    }
}

void psx_pad_apply_to_sio(int port, const PsxNetPad* f) {
    if (port != 0 || !f) return;
    // Digital pads on a multitap never enter configuration mode.
    if (sio_pad_on_multitap(0) && !sio_get_multitap_analog()) sio_set_pad_config_capable(0, 0);
    psx_pad_update_input(port, f);
    sio_request_pad_type(0, f->type > 3 ? 0 : f->type);
}

void sample_pad_into_sio(int override_word, SDL_Window* window) {
    if (override_word >= 0) {
        apply_input_override_to_sio(override_word);
        return;
    }
    PsxNetPad f;
    const PadExtOps ops = pad_ext_default_ops();
    if (pad_ext_resolve(&ops, 0, &f)) {
        if (live_pad_mode(0)) psx_pad_update_input(0, &f);
        else psx_pad_apply_to_sio(0, &f);
    }
    if (g_headless) return;
    if (g_players[0].kind == PK_MOUSE) sample_ps_mouse(window);
    else if (g_players[0].kind == PK_GUNCON && window) sample_guncon(window);
}

void pad_input_prepare_sdl() { SDL_SetHint(SDL_HINT_GAMECONTROLLER_USE_BUTTON_LABELS, "0"); }

void pad_input_host_frame(const PadHostInputs& in) {
    mod_controller_source_begin_frame();
    sample_pad_into_sio(in.override_word, in.window);
    // The Start traces: what the serial port hands the game this frame.
    if (psx_start_bisect_enabled() || psx_start_consumer_enabled()) {
        const uint32_t sim = psx_start_consumer_enabled() ? psx_start_consumer_offline_frame() : uint32_t(s_frame_count);
        const uint16_t sio = sio_get_pad_buttons_slot(0);
        psx_start_bisect_log(in.override_word >= 0 ? "offline-override" : "offline-sample", sim, -1, -1, -1,
                             (sio & 0x0008) == 0, 0, 0, 0);
        psx_start_consumer_note(0, sim, sio);
    }
    apply_input_override_port2(in.override_port2);
    env_pad_hold_apply();
    update_controller_rumble();
}

void pad_input_shutdown() {
    close_player(g_players[0]);
    psx_host_haptics_release();
    s_haptics = nullptr;
    rumble_reset();
    s_refresh = Refresh{};
}
