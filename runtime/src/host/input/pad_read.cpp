// The local gamepads read through the input map: the pad word of the mapped
// sources, the sticks as DualShock bytes, and PSX_DEV_INPUT's readers over
// every connected gamepad.
#include "host/input/pad_read.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/env_registry.h"
#include "platform/plat_text_file.h"
#include "host/input/psx_keybinds.h"
#include "host/input/vi_haptics.h"

namespace {

// Turns SDL controller state into active-low pad words and stick bytes centred on 0x80. Each
// mapped source is judged by the shared binding test, and controller_pad_buttons clears the mask
// of every entry that has a held source. pad_sticks_for sends a plainly mapped stick through the
// radial curve and treats other mappings as on or off. The PSX_DEV_INPUT readers run the same
// conversions over each connected pad and merge the results.
constexpr double STICK_FULL = 45443.56929;  // radial full scale that reaches the corners

// A player's dead zone below 1 means the shared controller_deadzone, so 0 in the record does not
// switch the dead zone off.
int effective_deadzone(int dz) { return dz >= 1 ? dz : controller_deadzone; }

// Whether one source is held, through the binding test on a snapshot that
// carries only that button or axis.
bool source_held(const PsxSource& s, SDL_GameController* g, int deadzone) {
    ViDeviceState st{};
    st.id = 1;
    uint32_t code = 0;
    if (s.kind == 1) {
        // Shifting 1u by 32 or more is undefined, so larger button indexes count as not held.
        if (s.index >= 32) return false;
        if (SDL_GameControllerGetButton(g, SDL_GameControllerButton(s.index))) st.buttons = 1u << s.index;
        code = s.index + 1;
    } else if ((s.kind == 2 || s.kind == 3) && s.index <= 5) {
        st.axes[s.index] = SDL_GameControllerGetAxis(g, SDL_GameControllerAxis(s.index));
        // Buttons take codes from 1, axes from 100 with two codes each. Axis 1 gives 103 for kind
        // 2 (positive, down) and 102 for kind 3 (negative, up).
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

}  // namespace

std::string guid_text(SDL_JoystickGUID g) {
    char buf[64];
    SDL_JoystickGetGUIDString(g, buf, sizeof buf);
    return buf;
}

void psx_stick_to_dualshock(int x, int y, int deadzone, int anti, uint8_t* out_x, uint8_t* out_y) {
    x = int16_t(x);
    y = int16_t(y);
    // Output starts at anti just past the dead zone instead of at zero, so a small deflection can
    // already clear a dead zone inside the game.
    anti = std::clamp(anti, 0, 32767);
    uint8_t ox = 0x80, oy = 0x80;
    const double m = std::sqrt(double(x) * x + double(y) * y);
    const int dz = std::max(deadzone, 0);
    // The upper limit keeps the divisor 32767 - dz at 1 or more. A larger dead zone leaves the
    // stick centred.
    if (deadzone <= 32766 && m > dz) {
        // With no dead zone and anti 0, x = y = 23170 has length 32767, so t is 1 and each axis
        // scales to about 32133, which gives byte 253. Full right alone scales past the 16-bit
        // range and is clamped to byte 255.
        const double t = std::clamp((std::min(m, 32767.0) - dz) / (32767.0 - dz), 0.0, 1.0);
        const double target = (STICK_FULL - anti) * t + anti;
        const double scale = target / m;
        const long sx = std::clamp<long>(std::lround(x * scale), -32768, 32767);
        const long sy = std::clamp<long>(std::lround(y * scale), -32768, 32767);
        // Moves the signed range to 0..65535 and keeps the high byte: -32768 gives 0, 0 gives 0x80
        // and 32767 gives 255.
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
            // In analog mode axes 0 to 3 reach the game as stick bytes, so they must not press
            // buttons too. The trigger axes 4 and 5 still count.
            if (analog && s.kind != 1 && s.index <= 3) continue;
            // Only the claimed button is passed over; another source of the same entry can still
            // press it.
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
            // Entries 16 to 19 are the left stick and 20 to 23 the right, each in the order up,
            // down, left, right.
            const PsxButtonMap* up = &map[16 + 4 * stick];
            const uint32_t ax = 2 * stick, ay = 2 * stick + 1;
            auto one = [](const PsxButtonMap* e, uint32_t kind, uint32_t axis) {
                return e->sources.size() == 1 && e->sources[0].kind == kind && e->sources[0].index == axis;
            };
            // Proportional travel needs all four directions mapped to their own axis and nothing
            // else. One extra or swapped source makes the whole stick on or off.
            if (one(up, 3, ay) && one(up + 1, 2, ay) && one(up + 2, 3, ax) && one(up + 3, 2, ax)) {
                psx_stick_to_dualshock(SDL_GameControllerGetAxis(p.gamepad, SDL_GameControllerAxis(ax)),
                                       SDL_GameControllerGetAxis(p.gamepad, SDL_GameControllerAxis(ay)), dz,
                                       controller_anti_deadzone, &out[2 * stick], &out[2 * stick + 1]);
            } else {
                // Later writes win: with left and right both held the stick goes right, and with
                // up and down it goes down.
                if (entry_held(up[2], p.gamepad, dz)) out[2 * stick] = 0;
                if (entry_held(up[3], p.gamepad, dz)) out[2 * stick] = 0xFF;
                if (entry_held(up[0], p.gamepad, dz)) out[2 * stick + 1] = 0;
                if (entry_held(up[1], p.gamepad, dz)) out[2 * stick + 1] = 0xFF;
            }
        }
    } else if (p.kind == PK_KEYBOARD) {
        psx_keybinds_sticks(SDL_GetKeyboardState(nullptr), player_number, out);
    }
}

bool dev_any_input_enabled() {
    // The variable is read once, on the first call; later changes to it have no effect in this
    // run.
    static int cached = -1;
    if (cached < 0) {
        const char* e = psx_env_get("PSX_DEV_INPUT");
        const std::string v = e ? text_lower(text_trim(e)) : "";
        cached = v == "1" || v == "on" || v == "yes" || v == "true";
    }
    return cached;
}

// Every connected gamepad, opened on first sight (PSX_DEV_INPUT): the
// gamepads stay open for the rest of the run.
template <class Fn>
void for_each_gamepad(Fn fn) {
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        if (!SDL_IsGameController(i)) continue;
        // An already open pad, such as the player's own, is looked up first. Opening it again each
        // frame would keep raising SDL's reference count.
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
            // A centred stick writes nothing, so an idle pad cannot cancel another's deflection.
            // If two pads push the same stick, the later one in SDL order wins.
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
        // A temporary record carries the GUID, so that each pad is read through the map chosen for
        // it.
        PlayerInput tmp;
        tmp.kind = PK_GAMEPAD;
        std::snprintf(tmp.guid, sizeof tmp.guid, "%s", guid.c_str());
        word &= controller_pad_buttons(controller_map_for(tmp), g, analog, controller_deadzone, 0);
    });
    return word;
}
