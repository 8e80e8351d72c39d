// The local player's gamepad and keyboard sampled into SIO0 port 1 once per
// frame: the player's devices opened and closed, the frame captured, and the
// pad-extension table that builds it.
#include "host/input/pad_sampler.h"
#include "host/startup/start_refusal_path.h"
#include "host/frame/host_haptics.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "psx_debug_server.h"
#include "platform/plat_text_file.h"
#include "host/input/local_mouse.h"
#include "host/input/psx_keybinds.h"
#include "host/input/vi_haptics.h"
#include "host/session_mod_setters.h"
#include "host/frame/host_frame.h"
#include "present/frame/present.h"
#include "psx_sio.h"
#include "netplay/netplay_pad.h"
#include "psx_startup_utils.h"
#include "common/log.h"

// Drives port 1 for each host frame. pad_input_host_frame takes either an override word or the
// frame that pad_ext_resolve builds from the default table, whose callbacks reach
// capture_pad_slot_view, the module source and the transform; the result is then written to SIO.
// refresh_player_devices separately keeps g_players[0] in step with the connected pads and asserts
// the port's profile. Both sides rely on live_pad_mode to tell whether the guest or the host holds
// the pad type. This mask has one bit per SDL button, and a set bit makes that button read as
// released.
uint32_t g_p1_claimed_buttons = 0;

namespace {

// What refresh_player_devices last asserted into SIO. While valid is false, the next refresh
// asserts the profile whatever the other fields hold.
struct Refresh {
    bool valid = false;
    bool live = false;
    int32_t kind = -1, instance = -1;
    bool wheel = false;
} s_refresh;

const uint8_t* sdl_keys() { return SDL_GetKeyboardState(nullptr); }

uint8_t scale_trigger(int v) {
    if (v <= 0) return 0;
    if (v >= 32767) return 255;
    // Adding 16383, half the divisor, rounds to nearest: 16383 gives 127 and 16384 gives 128.
    return uint8_t((v * 255 + 16383) / 32767);
}

// Type and connected are left as they are, so a guarded pad goes idle without seeming to be
// unplugged or swapped.
void set_neutral(PsxNetPad* f) {
    f->buttons = 0xFFFF;
    f->lx = f->ly = f->rx = f->ry = 0x80;
}

PadSources sources_for(int port) {
    const PlayerInput& p = g_players[0];
    return {p.kind != PK_NONE, port != 0 || !steam_desktop_echo_guard(), port == 0 && dev_any_input_enabled()};
}

// Callbacks of the default table.
int ext_guard(void*) { return savestate_input_guard_active(); }
int ext_capture_local(void*, int port, PsxNetPad* out, int guard) {
    return capture_pad_slot_view(port, out, guard != 0, false);
}
int ext_source_sample(void*, int port, DEREviControllerState* st, int* released) {
    return mod_controller_source_sample(port, st, released);
}
void ext_source_release(void*, int port, PsxNetPad* out) {
    // When the module source lets go, the local profile goes back into SIO, and one idle connected
    // frame stands in for the source's last values.
    const int mode = assert_sio_pad_profile(port, port == 0 && dev_any_input_enabled());
    *out = PsxNetPad{0xFFFF, 0x80, 0x80, 0x80, 0x80, uint8_t(mode == 1 ? 1 : 0), 1};
}
void ext_source_resolve(void*, int port, const DEREviControllerState* st, int guard, PsxNetPad* out) {
    const PlayerInput& p = g_players[0];
    if (mod_controller_source_connected(port)) {
        out->lx = uint8_t(st->lx);
        out->ly = uint8_t(st->ly);
        out->rx = uint8_t(st->rx);
        out->ry = uint8_t(st->ry);
        out->connected = 1;
        const int mode = g_mod_controller_mode_override > 0 ? g_mod_controller_mode_override : p.mode;
        // A source that reports no analog asks for mode 2 whatever the player's record or the
        // module override says.
        const int requested = st->analog ? mode : 2;
        const uint8_t sticks[4] = {out->lx, out->ly, out->rx, out->ry};
        const int resolved =
            controller_policy_resolve_mode(port, port + 1, requested, sources_for(port), p, out->buttons, sticks);
        // Type 1 needs both an analog source and a policy result of 1. Any other mode, 3 included,
        // becomes type 0, whose sticks are then centred.
        out->type = (st->analog && resolved == 1) ? 1 : 0;
        if (out->type == 0) out->lx = out->ly = out->rx = out->ry = 0x80;
        // Neutralised after the mode is resolved, so the policy still sees the real input and the
        // type does not change while the guard is active.
        if (guard) set_neutral(out);
        sio_set_pad_connected(port, 1);
        sio_set_pad_config_capable(port, g_mod_controller_policy.fn ? g_mod_controller_policy.flag : requested != 2);
    } else {
        // A source that is not connected still passes its whole state through, but both the frame
        // and SIO report the port as empty.
        out->buttons = uint16_t(st->buttons);
        out->lx = uint8_t(st->lx);
        out->ly = uint8_t(st->ly);
        out->rx = uint8_t(st->rx);
        out->ry = uint8_t(st->ry);
        out->type = st->analog != 0;
        out->connected = 0;
        sio_set_pad_connected(port, 0);
    }
}
void ext_host_extras(void*, int port, uint32_t* flags, uint32_t* lt, uint32_t* rt) {
    *flags = *lt = *rt = 0;
    if (port != 0) return;
    uint16_t hb;
    uint8_t hs[4], hl = 0, hr = 0;
    // A headless run takes the debug server's pad and reports both triggers as present, without
    // looking at any SDL device.
    if (g_headless && debug_server_get_host_pad(&hb, hs, &hl, &hr)) {
        *flags = 7;
        *lt = hl;
        *rt = hr;
        return;
    }
    const PlayerInput& p = g_players[0];
    if (p.kind != PK_GAMEPAD || !p.gamepad) return;
    auto scale = [](int v) -> uint32_t { return v <= 0 ? 0 : v >= 32767 ? 255 : uint32_t((v * 255 + 16383) / 32767); };
    *flags = 1;
    if (SDL_GameControllerHasAxis(p.gamepad, SDL_CONTROLLER_AXIS_TRIGGERLEFT)) {
        *flags |= 2;
        *lt = scale(SDL_GameControllerGetAxis(p.gamepad, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
    }
    if (SDL_GameControllerHasAxis(p.gamepad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT)) {
        *flags |= 4;
        *rt = scale(SDL_GameControllerGetAxis(p.gamepad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
    }
}
int ext_transform(void*, int port, const DEREviPadFrame* f, const DEREviPadOutput* cur, DEREviPadOutput* out) {
    return mod_pad_transform_run(port, f, cur, out);
}
void ext_mouse_reset(void*) { psx_local_mouse_reset(); }
void ext_mouse_fold(void*, int connected, int type, uint16_t buttons, uint8_t* rx, uint8_t* ry) {
    psx_local_mouse_pad(connected != 0, type != 0, buttons, *rx, *ry);
}
int ext_host_pad(void*, int port, uint16_t* buttons, uint8_t sticks[4]) {
    if (port != 0) return 0;
    PsxNetPad scratch;
    // Not neutral, so the savestate guard does not blank this view, and with sticks kept, so their
    // bytes arrive even when the pad is digital.
    if (!capture_pad_slot_view(0, &scratch, false, true)) return 0;
    *buttons = scratch.buttons;
    sticks[0] = scratch.lx;
    sticks[1] = scratch.ly;
    sticks[2] = scratch.rx;
    sticks[3] = scratch.ry;
    return 1;
}

}  // namespace

void set_player_device(PlayerInput& p, const std::string& name, int mode) {
    p.mode = mode;
    // Only the record changes here. A gamepad that is still open is closed by
    // refresh_player_devices once its kind or GUID no longer fits.
    p.guid[0] = 0;
    p.keyboard_adopted = false;
    const std::string t = text_trim(name), l = text_lower(t);
    if (l.empty() || l == "none") p.kind = PK_NONE;
    else if (l == "keyboard") p.kind = PK_KEYBOARD;
    else if (l == "mouse") p.kind = PK_MOUSE;
    else if (l == "guncon") p.kind = PK_GUNCON;
    else {
        p.kind = PK_GAMEPAD;
        // The GUID keeps its original case, because it is later compared exactly with SDL's text.
        // The generic names leave it empty, which lets open_player take any pad.
        if (l != "auto" && l != "gamepad" && l != "controller") std::snprintf(p.guid, sizeof p.guid, "%s", t.c_str());
        p.guid_ordinal = pad_device_split_ordinal(p.guid);
    }
}

void open_player(PlayerInput& p, int port) {
    if (p.kind != PK_GAMEPAD || p.gamepad) return;
    // Candidates in falling order: the wanted instance, the wanted GUID, the first pad that is not
    // a physical Valve controller, then the first that is.
    int pick = -1, by_guid = -1, non_valve = -1, valve = -1;
    for (int i = 0; i < SDL_NumJoysticks() && pick < 0; ++i) {
        if (!SDL_IsGameController(i)) continue;
        const std::string g = guid_text(SDL_JoystickGetDeviceGUID(i));
        const int inst = SDL_JoystickGetDeviceInstanceID(i);
        if (inst == p.wanted_instance && (!p.guid[0] || g == p.guid)) pick = i;
        if (by_guid < 0 && p.guid[0] && g == p.guid) {
            // If the n-th twin is not connected, the first pad with this GUID serves: ordinal 2
            // with a single match opens that one.
            const int nth = pad_device_index_of(p.guid, p.guid_ordinal);
            by_guid = nth >= 0 ? nth : i;
        }
        const bool is_valve =
            SDL_JoystickGetDeviceVendor(i) == VALVE_VENDOR && SDL_JoystickGetDeviceProduct(i) != VALVE_VIRTUAL_PRODUCT;
        if (is_valve && valve < 0) valve = i;
        if (!is_valve && non_valve < 0) non_valve = i;
    }
    // A GUID that matches nothing does not leave the seat empty; the choice falls through to
    // another connected pad.
    if (pick < 0) pick = by_guid >= 0 ? by_guid : non_valve >= 0 ? non_valve : valve;
    if (pick < 0) return;
    SDL_GameController* g = SDL_GameControllerOpen(pick);
    if (!g) return;
    p.gamepad = g;
    p.instance = p.wanted_instance = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(g));
    // Stores the GUID of the pad really opened, which may differ from the requested one. Otherwise
    // refresh_player_devices would see a mismatch and close it again.
    std::snprintf(p.guid, sizeof p.guid, "%s",
                  guid_text(SDL_JoystickGetGUID(SDL_GameControllerGetJoystick(g))).c_str());
    const char* name = SDL_GameControllerName(g);
    p.wheel = psx_controller_name_is_wheel(name) != 0;
    PSX_I(RUNTIME, "opened controller for slot %d (instance %d): %s\n", port + 1, p.instance,
          name ? name : "(unnamed)");
    if (p.wheel) PSX_I(RUNTIME, "steering wheel detected for slot %d; using JogCon SIO input\n", port + 1);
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
        // Must come before the gamepad is closed: emit_controller_rumble drops calls once
        // p.gamepad is null or the instance has changed, so a final stop would be lost.
        if (ViHaptics* h = pad_input_haptics())
            vi_haptics_release_device(h, uint32_t(p.instance + 1), emit_controller_rumble, nullptr);
        SDL_GameControllerClose(p.gamepad);
        p.gamepad = nullptr;
        // wanted_instance and guid are kept, so that open_player can look for the same pad again.
        p.instance = -1;
    }
    p.wheel = false;
    p.rumble_small_last = p.rumble_large_last = 0;
    p.rumble_last_valid = false;
    p.rumble_rejected_logged = false;
}

void refresh_player_devices() {
    PlayerInput& p = g_players[0];
    if (p.gamepad) {
        bool keep = p.kind == PK_GAMEPAD && SDL_GameControllerGetAttached(p.gamepad);
        if (keep && p.guid[0]) {
            const std::string open = guid_text(SDL_JoystickGetGUID(SDL_GameControllerGetJoystick(p.gamepad)));
            // An empty GUID text from SDL is not taken as a mismatch, so the pad stays open.
            if (!open.empty() && open != p.guid) keep = false;
        }
        if (!keep) close_player(p);
    } else if (p.kind != PK_GAMEPAD) {
        // Runs even with no gamepad open, to clear wheel, haptic and rumble state left over from
        // an earlier device.
        close_player(p);
    }
    // An adopted pad has gone, so the seat becomes a keyboard again. The keyboard block below then
    // looks for another pad in the same call.
    if (p.keyboard_adopted && !p.gamepad) {
        p.kind = PK_KEYBOARD;
        p.keyboard_adopted = false;
        p.guid[0] = 0;
    } else if (p.kind == PK_GAMEPAD) {
        open_player(p, 0);
    }
    if (p.kind == PK_KEYBOARD) {
        // open_player ignores other kinds, so the keyboard seat poses as a gamepad for the
        // attempt. Clearing the GUID and instance lets any pad match; if none opens, the kind is
        // put back.
        p.kind = PK_GAMEPAD;
        p.guid[0] = 0;
        p.wanted_instance = -1;
        open_player(p, 0);
        if (p.gamepad) {
            p.keyboard_adopted = true;
            PSX_I(RUNTIME, "keyboard seat %d adopted controller (instance %d); keyboard binds stay live\n", 1,
                  p.instance);
        } else {
            p.kind = PK_KEYBOARD;
        }
    }
    const bool live = live_pad_mode(0);
    // Only an unchanged live pad returns early, as asserting it again would reset the mode the
    // guest has chosen. A pad with a fixed mode is asserted again on each call.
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
    // Can overrule the profile just asserted: with a transform's initial type 1, player mode 2 and
    // no policy, the capability was off and is turned on here.
    if (type == 2 || type == 1) sio_set_pad_config_capable(0, 1);
    // Type 3 uses the last three bytes as button pressures, which rest at 0; 0x80 would mean half
    // pressed.
    const uint8_t r = type == 3 ? 0 : 0x80;
    sio_set_pad_type(0, type, 0x80, r, r, r);
}

// Returns 0 when the port has no local pad, with out set to an idle, disconnected frame. neutral
// keeps the type but drops the input; keep_sticks reports the sticks even in digital mode.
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
    // The mouse and the light gun are not pads; sample_pad_into_sio samples them by their own
    // path.
    if ((p.kind == PK_NONE && !any_device) || p.kind == PK_MOUSE || p.kind == PK_GUNCON) return 0;
    const uint8_t* keys = sdl_keys();
    int requested;
    if (live_pad_mode(port))
        requested = sio_get_pad_analog(port) == 1 ? 1 : (sio_get_pad_config_mode(port) == 0 ? 2 : 1);
    else requested = p.mode;
    const bool keyboard_ok = !steam_desktop_echo_guard();
    const PadSources sources{p.kind != PK_NONE, keyboard_ok, any_device};
    uint16_t provisional = 0xFFFF;
    uint8_t prov_sticks[4] = {0x80, 0x80, 0x80, 0x80};
    // A policy may need the current input to choose a mode, so a first reading is taken for it.
    // The gamepad is read as analog, which keeps stick movement from appearing as button presses.
    if (mod_controller_policy_installed(port)) {
        pad_sticks_for(p, port + 1, prov_sticks);
        if (p.kind == PK_GAMEPAD)
            provisional =
                controller_pad_buttons(controller_map_for(p), p.gamepad, true, p.deadzone, g_p1_claimed_buttons);
        else if (p.kind == PK_KEYBOARD && keys) provisional = uint16_t(psx_keybinds_pad_word(keys, port + 1));
    }
    const int mode = controller_policy_resolve_mode(port, port + 1, requested, sources, p, provisional, prov_sticks);
    uint8_t type = mode == 1 ? 1 : mode == 3 ? 3 : 0;
    // The wheel overrides the resolved mode, and a debug override from 0 to 2 overrides both.
    if (p.wheel) type = 2;
    const int32_t forced = debug_server_get_pad_type_override();
    if (forced >= 0 && forced < 3) type = uint8_t(forced);
    PsxNetPad f{0xFFFF, 0x80, 0x80, 0x80, 0x80, type, 1};
    if (!neutral) {
        // When full is false the sticks stay centred, and stick axes press buttons through the map
        // instead.
        const bool full = mode == 1 || mode == 3 || p.wheel || keep_sticks;
        uint16_t buttons = 0xFFFF;
        if (p.kind == PK_GAMEPAD)
            buttons = controller_pad_buttons(controller_map_for(p), p.gamepad, full, p.deadzone, g_p1_claimed_buttons);
        // The echo guard silences the keyboard as an extra to another device, but not when the
        // keyboard is the player's own device.
        if (keys && (keyboard_ok || p.kind == PK_KEYBOARD)) {
            const int32_t kw = psx_keybinds_pad_word(keys, port + 1);
            // Both words are active low, so AND merges them and a button held on either device is
            // held. A negative keyboard word adds nothing.
            if (kw >= 0) buttons &= uint16_t(kw);
        }
        if (any_device) buttons &= dev_any_controller_buttons(full);
        f.buttons = buttons;
        uint8_t st[4] = {0x80, 0x80, 0x80, 0x80};
        if (full) {
            pad_sticks_for(p, port + 1, st);
            // A keyboard player is left out because pad_sticks_for has already read those keys.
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
            // A pressed button gives full pressure. With bit 0x4000 released, rx follows the right
            // trigger instead, so a half pull reads 128; ry does the same with bit 0x8000 and the
            // left trigger.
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
    // Takes the mode straight from the guest or the player's record, without asking the policy.
    // Mode 3 therefore becomes type 1 here.
    const int mode = live_pad_mode(0) ? (sio_get_pad_analog(0) == 1 ? 1 : (sio_get_pad_config_mode(0) == 0 ? 2 : 1))
                                      : g_players[0].mode;
    // Buttons the host shortcuts claim read released: SDL button -> pad bit.
    static const uint16_t kPadBit[15] = {0x4000, 0x2000, 0x8000, 0x1000, 0x0001, 0,      0x0008, 0x0002,
                                         0x0004, 0x0400, 0x0800, 0x0010, 0x0040, 0x0080, 0x0020};
    // Setting a bit releases the button: a claim on SDL button 6 (Start) sets 0x0008. Button 5
    // (Guide) has no pad bit, so claiming it changes nothing.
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
        // Values from 116 to 140 are the rest band around 0x80, so 140 presses nothing and 141
        // presses right. Two axes outside it give a diagonal.
        if (sticks[0] >= 141) f.buttons &= ~0x0020;
        if (sticks[1] >= 141) f.buttons &= ~0x0040;
        if (sticks[0] < 116) f.buttons &= ~0x0080;
    }
    // Comes last so that D-pad presses made from the stick are cleared too.
    if (neutral) {
        f.buttons = 0xFFFF;
        f.lx = f.ly = f.rx = f.ry = 0x80;
    }
    *out = f;
}

void psx_pad_update_input(int port, const PsxNetPad* f) {
    if (port != 0 || !f) return;
    sio_set_pad_state_slot(0, f->buttons);
    // For type 3 only lx is a stick value. The other bytes go out as pressures in the order rx,
    // ry, ly, matching how capture_pad_slot_view filled them.
    if (f->type == 3) {
        sio_set_pad_sticks(0, f->lx, 0x80, 0x80, 0x80);
        sio_set_pad_negcon(0, f->rx, f->ry, f->ly);
    } else {
        sio_set_pad_sticks(0, f->lx, f->ly, f->rx, f->ry);
        // Zeros clear pressures left behind by an earlier type 3 frame.
        sio_set_pad_negcon(0, 0, 0, 0);
    }
}

void psx_pad_apply_to_sio(int port, const PsxNetPad* f) {
    if (port != 0 || !f) return;
    // Digital pads on a multitap never enter configuration mode.
    if (sio_pad_on_multitap(0) && !sio_get_multitap_analog()) sio_set_pad_config_capable(0, 0);
    psx_pad_update_input(port, f);
    // This request is what sets the function apart from psx_pad_update_input: here the host
    // dictates the type, and anything above 3 falls back to 0.
    sio_request_pad_type(0, f->type > 3 ? 0 : f->type);
}

PadExtOps pad_ext_default_ops() {
    return PadExtOps{
        nullptr,         ext_guard,      ext_capture_local, ext_source_sample, ext_source_release, ext_source_resolve,
        ext_mouse_reset, ext_mouse_fold, ext_host_extras,   ext_transform,     ext_host_pad};
}

void sample_pad_into_sio(int override_word, SDL_Window* window) {
    // An override word replaces the whole sample: the module source, the transform, the mouse and
    // the light gun are all skipped for this frame.
    if (override_word >= 0) {
        apply_input_override_to_sio(override_word);
        return;
    }
    PsxNetPad f;
    const PadExtOps ops = pad_ext_default_ops();
    if (pad_ext_resolve(&ops, 0, &f)) {
        // For a live pad only the input is written; requesting a type here would undo the guest's
        // own switching.
        if (live_pad_mode(0)) psx_pad_update_input(0, &f);
        else psx_pad_apply_to_sio(0, &f);
    }
    if (g_headless) return;
    if (g_players[0].kind == PK_MOUSE) sample_ps_mouse(window);
    else if (g_players[0].kind == PK_GUNCON && window) sample_guncon(window);
}

// With the hint at 0 SDL names face buttons by position, not by label, so a pad with A and B
// swapped still gives its bottom button as A.
void pad_input_prepare_sdl() { SDL_SetHint(SDL_HINT_GAMECONTROLLER_USE_BUTTON_LABELS, "0"); }

void pad_input_host_frame(const PadHostInputs& in) {
    // Opens the module source's frame before the table samples it.
    mod_controller_source_begin_frame();
    sample_pad_into_sio(in.override_word, in.window);
    // The Start traces: what the serial port hands the game this frame.
    if (psx_start_bisect_enabled() || psx_start_consumer_enabled()) {
        const uint32_t sim =
            psx_start_consumer_enabled() ? psx_start_consumer_offline_frame() : uint32_t(s_frame_count);
        // Read back from SIO after sampling, so the trace shows the word in effect, override
        // included. Bit 0x0008 is Start and is clear while pressed.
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
    // Closed first because close_player acquires the haptics to release the pad's motors; after
    // the release below it would acquire them anew.
    close_player(g_players[0]);
    psx_host_haptics_release();
    rumble_reset();
    // Forgets the last asserted profile, so a later refresh asserts it again in full.
    s_refresh = Refresh{};
}
