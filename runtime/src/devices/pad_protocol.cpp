// The controller on SIO0: one device that is a digital pad, an analog pad, a
// DualShock, a negCon, a JogCon, a light gun or a mouse, answering the port
// byte by byte from the state the host sampler writes once per frame.
#include <algorithm>
#include <cstring>

#include "psx_clock.h"
#include "sio_internal.h"

namespace sio {

// One g_pad holds both what the host sets and where the exchange stands. The host functions at the
// end write buttons, sticks, mouse and gun values and the wanted type; pad_process_byte reads them
// while it steps through address, command and data bytes. The whole reply is built at the command
// byte by accept_command, and interpret may then change its later bytes, or the pad's mode, as
// host bytes arrive. A type asked for by sio_request_pad_type or sio_toggle_pad_mode waits in
// type_req until the next address byte, whereas sio_set_pad_type acts at once.
Pad g_pad;

namespace {

constexpr uint8_t KIND_CONTROLLER = 0, KIND_MOUSE = 1, KIND_GUNCON = 3;
constexpr uint8_t MODE_DIGITAL = 0, MODE_ANALOG = 1, MODE_JOGCON = 2, MODE_NEGCON = 3;
// Both markers lie outside the modes 0 to 3, so type_req can hold a mode, a toggle or nothing.
constexpr uint8_t REQ_TOGGLE = 0xFE, REQ_NONE = 0xFF;
constexpr uint16_t GUNCON_NO_LIGHT_X = 0x0001, GUNCON_NO_LIGHT_Y = 0x000A;
constexpr uint16_t GUNCON_BUTTON_BITS = 0x9FF7;  // only bits 3, 13 and 14 can read pressed
constexpr int64_t MOUSE_LATCH_CYCLES = 8467200;  // a quarter second
// A full backlog of 1024 drains in nine polls, since one poll carries at most 127 in the positive
// direction.
constexpr int MOUSE_ACCUM_MAX = 1024;

// Only logical port 0 has a pad. Setters ignore other ports and getters give them a neutral value.
inline bool port_ok(int port) { return port == 0; }

// The order decides: mouse and gun have a fixed ID, and config mode hides the pad type, so a
// JogCon in config reports 0xF3 and not 0xE3.
uint8_t protocol_id() {
    if (g_pad.device_kind == KIND_MOUSE) return 0x12;
    if (g_pad.device_kind == KIND_GUNCON) return 0x63;
    if (g_pad.in_config) return 0xF3;
    switch (g_pad.analog) {
    case MODE_ANALOG: return 0x73;
    case MODE_JOGCON: return 0xE3;
    case MODE_NEGCON: return 0x23;
    default: return 0x41;
    }
}

void bump_generation() { ++g_pad.host_type_generation; }

void clear_jogcon() {
    g_pad.jogcon_last_steering = 0;
    g_pad.jogcon_motor_command = g_pad.jogcon_motor_strength = 0;
}

// 0xFF in rumble_map means that the position drives no motor, as interpret acts only on entries 0
// and 1.
void reset_config_lock_map_motors() {
    g_pad.in_config = 0;
    g_pad.mode_locked = 0;
    std::memset(g_pad.rumble_map, 0xFF, sizeof g_pad.rumble_map);
    g_pad.rumble_small = g_pad.rumble_large = 0;
}

void clear_mouse_input() {
    g_pad.mouse_motion[0] = g_pad.mouse_motion[1] = 0;
    g_pad.mouse_buttons = g_pad.mouse_pressed = 0;
    g_pad.mouse_press_cycle[0] = g_pad.mouse_press_cycle[1] = 0;
}

void guncon_no_light() {
    g_pad.guncon[0] = 0xFFFF;
    g_pad.guncon[1] = GUNCON_NO_LIGHT_X;
    g_pad.guncon[2] = GUNCON_NO_LIGHT_Y;
}

// True when exactly one of the two is the negCon: analog to negCon crosses, digital to analog does
// not.
inline bool crosses_negcon(uint8_t a, uint8_t b) { return (a == MODE_NEGCON) != (b == MODE_NEGCON); }

// Runs at the address byte, so a waiting request cannot change the type in the middle of a reply.
// A toggle is used up even if the lock refuses it; a mode request stays pending during config mode
// or under the lock and is tried again at the next address byte.
void apply_pending_request() {
    if (g_pad.type_req == REQ_NONE) return;
    if (g_pad.type_req == REQ_TOGGLE) {
        if (!g_pad.mode_locked) {
            g_pad.analog = g_pad.analog == MODE_DIGITAL ? MODE_ANALOG : MODE_DIGITAL;
            pad_reset_history();
            clear_jogcon();
            // Going to digital keeps analog_device, which command 0x44 uses to find its way back
            // to the analog type.
            g_pad.analog_device = g_pad.analog == MODE_DIGITAL ? g_pad.analog_device : g_pad.analog;
        }
        g_pad.type_req = REQ_NONE;
        return;
    }
    const uint8_t mode = g_pad.type_req;
    if (g_pad.in_config) return;
    // The lock does not stop a change to or from the negCon; that change then clears the lock
    // itself.
    if (g_pad.mode_locked && !crosses_negcon(mode, g_pad.analog)) return;
    if (mode != g_pad.analog) pad_reset_history();
    // Compared before analog is overwritten, since afterwards both sides would be equal.
    if (crosses_negcon(mode, g_pad.analog)) reset_config_lock_map_motors();
    if (mode == MODE_ANALOG || mode == MODE_JOGCON) g_pad.analog_device = mode;
    g_pad.analog = mode;
    g_pad.type_req = REQ_NONE;
}

// Replaces the whole reply. Entry 0 answers the command byte and the rest follow one per host
// byte. The list must fit the response buffer; the longest used here has eight bytes.
void set_response(std::initializer_list<uint8_t> bytes) {
    std::memset(g_pad.response, 0, sizeof g_pad.response);
    uint8_t n = 0;
    for (uint8_t b : bytes) g_pad.response[n++] = b;
    g_pad.response_len = n;
}

void config_row(const uint8_t six[6]) { set_response({0xF3, 0x5A, six[0], six[1], six[2], six[3], six[4], six[5]}); }

// Builds the reply to a poll from the current input, buttons low byte first with 0 for pressed. A
// digital pad sends four bytes, but eight in config mode, where it takes the last branch.
void poll_response() {
    const uint8_t lo = uint8_t(g_pad.buttons), hi = uint8_t(g_pad.buttons >> 8);
    const uint8_t* s = g_pad.stick;
    if (g_pad.analog == MODE_DIGITAL && !g_pad.in_config) {
        set_response({protocol_id(), 0x5A, lo, hi});
    } else if (g_pad.analog == MODE_JOGCON) {
        // The stick becomes a signed angle and dir tells which way it moved since the last poll.
        // With 200 after an angle of 50, pos is 72 and dir is 1; a motor command of 3 then makes
        // the seventh byte 0x31. A stick of 100 gives -28, sent as 0xE4, 0xFF.
        const int16_t pos = int16_t(int(s[0]) - 128);
        uint8_t dir = 0;
        if (pos > g_pad.jogcon_last_steering) dir = 1;
        else if (pos < g_pad.jogcon_last_steering) dir = 2;
        g_pad.jogcon_last_steering = int8_t(pos);
        set_response({protocol_id(), 0x5A, lo, hi, uint8_t(pos), uint8_t(uint16_t(pos) >> 8),
                      uint8_t((g_pad.jogcon_motor_command << 4) + dir), 0x00});
    } else {
        // stick is stored as lx, ly, rx, ry, but the right stick is sent first.
        set_response({protocol_id(), 0x5A, lo, hi, s[2], s[3], s[0], s[1]});
    }
}

// Takes what fits a signed byte and leaves the rest for later polls: 300 is reported as 127, 127
// and 46.
uint8_t mouse_axis_take(int16_t& acc) {
    const int v = std::clamp<int>(acc, -128, 127);
    acc = int16_t(acc - v);
    return uint8_t(int8_t(v));
}

void mouse_response() {
    uint8_t held = g_pad.mouse_buttons;
    // A latched press counts as held for this one poll if it is recent enough, even if the button
    // is already up. The latch is cleared either way, so a click shows once.
    if (g_pad.mouse_pressed) {
        const int64_t now = int64_t(psx_get_cycle_count());
        for (int b = 0; b < 2; ++b)
            if ((g_pad.mouse_pressed & (1u << b)) && now - g_pad.mouse_press_cycle[b] < MOUSE_LATCH_CYCLES)
                held |= uint8_t(1u << b);
        g_pad.mouse_pressed = 0;
        g_pad.mouse_press_cycle[0] = g_pad.mouse_press_cycle[1] = 0;
    }
    // Buttons read 0 when pressed: nothing held gives 0xFC, left 0xF4, right 0xF8 and both 0xF0.
    uint8_t b3 = 0xF0;
    if (!(held & 1)) b3 |= 0x08;
    if (!(held & 2)) b3 |= 0x04;
    const uint8_t x = mouse_axis_take(g_pad.mouse_motion[0]);
    const uint8_t y = mouse_axis_take(g_pad.mouse_motion[1]);
    set_response({0x12, 0x5A, 0xFF, b3, x, y});
}

// Refuses the command byte: one answer, no acknowledge, exchange over.
void refuse(uint8_t byte) {
    pad_exchange_idle();
    answer(byte, false);
}

// Phase 1: builds the response of a command; false when it was refused.
bool accept_command(uint8_t cmd) {
    static const uint8_t kZero[6] = {0, 0, 0, 0, 0, 0};
    const uint8_t mode = g_pad.analog;
    if (g_pad.device_kind == KIND_MOUSE) {
        if (cmd != 0x42) return refuse(0xFF), false;
        mouse_response();
        return true;
    }
    if (g_pad.device_kind == KIND_GUNCON) {
        if (cmd != 0x42) return refuse(0xFF), false;
        const uint16_t* g = g_pad.guncon;
        set_response({0x63, 0x5A, uint8_t(g[0]), uint8_t(g[0] >> 8), uint8_t(g[1]), uint8_t(g[1] >> 8), uint8_t(g[2]),
                      uint8_t(g[2] >> 8)});
        return true;
    }
    // Handled before the config commands, so a negCon answers nothing but a poll and cannot enter
    // config mode.
    if (mode == MODE_NEGCON) {
        if (cmd != 0x42) return refuse(0x23), false;
        set_response({0x23, 0x5A, uint8_t(g_pad.buttons), uint8_t(g_pad.buttons >> 8), g_pad.stick[0], g_pad.negcon[0],
                      g_pad.negcon[1], g_pad.negcon[2]});
        return true;
    }
    if (cmd == 0x42) {
        poll_response();
        return true;
    }
    if (g_pad.supports_config && cmd == 0x43) {
        // Outside config mode 0x43 answers like a poll. The switch itself happens later, when
        // interpret sees the byte at position 2, so this reply still carries the old ID.
        if (!g_pad.legacy_cfg && !g_pad.in_config) poll_response();
        else config_row(kZero);
        return true;
    }
    if (!g_pad.supports_config) return refuse(mode == MODE_DIGITAL ? protocol_id() : 0xFF), false;
    // With legacy_cfg set these commands are answered without entering config mode, which
    // interpret does not allow in that case.
    if (g_pad.legacy_cfg) {
        switch (cmd) {
        case 0x45: set_response({0xF3, 0x5A, 0x03, uint8_t(mode != 0), 0x01, 0x02, 0x01, 0x00}); return true;
        case 0x46: set_response({0xF3, 0x5A, 0x00, 0x00, 0x01, 0x02, 0x00, 0x0A}); return true;
        case 0x47: set_response({0xF3, 0x5A, 0x00, 0x00, 0x02, 0x00, 0x01, 0x00}); return true;
        case 0x4C: set_response({0xF3, 0x5A, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00}); return true;
        case 0x4D: config_row(kZero); return true;
        default: return refuse(0xFF), false;
        }
    }
    const bool known = cmd == 0x44 || cmd == 0x45 || cmd == 0x46 || cmd == 0x47 || cmd == 0x4C || cmd == 0x4D;
    // Outside config mode a known config command is refused with the pad's own ID and an unknown
    // one with 0xFF; a JogCon refuses both with 0xFF. 0x4F counts as unknown here although config
    // mode accepts it.
    if (!g_pad.in_config) return refuse(known ? (mode == MODE_JOGCON ? 0xFF : protocol_id()) : 0xFF), false;
    const bool jog = mode == MODE_JOGCON;
    switch (cmd) {
    case 0x44:
    case 0x4F: config_row(kZero); return true;
    case 0x45:
        if (jog) set_response({0xF3, 0x5A, 0x01, 0x02, 0x01, 0x01, 0x01, 0x00});
        else set_response({0xF3, 0x5A, 0x01, 0x02, uint8_t(mode != 0), 0x02, 0x01, 0x00});
        return true;
    case 0x46:
        if (jog) config_row(kZero);
        else set_response({0xF3, 0x5A, 0x00, 0x00, 0x01, 0x02, 0x00, 0x0A});
        return true;
    case 0x47: set_response({0xF3, 0x5A, 0x00, 0x00, 0x02, 0x00, 0x01, 0x00}); return true;
    case 0x4C:
        if (jog) config_row(kZero);
        else set_response({0xF3, 0x5A, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00});
        return true;
    // The old map is copied into the reply now, so the host reads it back while interpret stores
    // the new one byte by byte.
    case 0x4D: config_row(g_pad.rumble_map); return true;
    default: return refuse(0xFF), false;
    }
}

// Phase 2: what the host byte at this position means.
void interpret(uint8_t pos, uint8_t b) {
    const uint8_t cmd = g_pad.current_cmd;
    const bool normal = !g_pad.legacy_cfg;
    uint8_t* r = g_pad.response;
    // The byte at position 2 selects which constants follow. Only entries 3 to 7 are rewritten,
    // and they have not been sent yet. Values without a table, such as any nonzero one for 0x47,
    // give zeros.
    if (pos == 2 && normal && g_pad.analog != MODE_JOGCON && b != 0 && (cmd == 0x46 || cmd == 0x47 || cmd == 0x4C)) {
        static const uint8_t k46[5] = {0x00, 0x01, 0x01, 0x01, 0x14};
        static const uint8_t k4C[5] = {0x00, 0x00, 0x07, 0x00, 0x00};
        const uint8_t* src = nullptr;
        if (b == 0x01 && cmd == 0x46) src = k46;
        if (b == 0x01 && cmd == 0x4C) src = k4C;
        for (int i = 0; i < 5; ++i) r[3 + i] = src ? src[i] : 0;
    }
    // The JogCon rows for 0x46 and 0x4C start as all zeros, so only the entries that differ are
    // filled in, and an unknown selector leaves the zeros. For 0x47 a nonzero selector blanks its
    // row.
    if (pos == 2 && g_pad.analog == MODE_JOGCON) {
        if (cmd == 0x46 && b == 0x01) {
            r[4] = 0x01;
            r[5] = 0x01;
            r[6] = 0x01;
            r[7] = 0x14;
        }
        if (cmd == 0x46 && b == 0x00) {
            r[4] = 0x01;
            r[5] = 0x02;
            r[6] = 0x00;
            r[7] = 0x0A;
        }
        if (cmd == 0x47 && b != 0) r[4] = r[5] = r[6] = r[7] = 0;
        if (cmd == 0x4C && b == 0x01) r[4] = 0x03;
        if (cmd == 0x4C && b == 0x00) r[5] = 0x04;
    }
    if (pos >= 2 && pos <= 7) {
        if (cmd == 0x42 && g_pad.analog != MODE_NEGCON) {
            // The map says what each poll byte drives. With 0x00, 0x01 in its first two entries,
            // position 2 sets the small motor and position 3 the large one. A digital reply ends
            // at position 3, so later entries have no effect there.
            const uint8_t entry = g_pad.rumble_map[pos - 2];
            if (entry == 0) {
                // On a JogCon entry 0 carries both motor fields: 0x3A is command 3 with strength
                // 10. Entry 1 does nothing.
                if (g_pad.analog == MODE_JOGCON) {
                    g_pad.jogcon_motor_command = b >> 4;
                    g_pad.jogcon_motor_strength = b & 0x0F;
                } else {
                    g_pad.rumble_small = b;
                }
            } else if (entry == 1 && g_pad.analog != MODE_JOGCON) {
                g_pad.rumble_large = b;
            }
        }
        if (cmd == 0x4D) g_pad.rumble_map[pos - 2] = b;
    }
    // Takes effect at once, though the rest of this reply was already built. A byte other than
    // 0x01 leaves config mode.
    if (normal && cmd == 0x43 && pos == 2) g_pad.in_config = b == 0x01;
    if (normal && cmd == 0x44 && pos == 2) {
        g_pad.analog = b == 0x01 ? g_pad.analog_device : MODE_DIGITAL;
        // The game's choice overrides a host request that is still waiting, which would otherwise
        // undo it at the next address byte.
        g_pad.type_req = REQ_NONE;
    }
    if (normal && cmd == 0x44 && pos == 3) {
        // Values other than 2 and 3 leave the lock as it is.
        if (b == 0x02) g_pad.mode_locked = 0;
        if (b == 0x03) g_pad.mode_locked = 1;
    }
}

}  // namespace

// Starts a new press history. The generation skips 0 when it wraps. Buttons held right now are
// recorded as already pressed, so the next sample does not count them as new.
void pad_reset_history() {
    PSXResolvedDigitalPad& h = g_pad.history;
    if (++h.generation == 0) h.generation = 1;
    std::memset(h.counters, 0, sizeof h.counters);
    h.pressed = uint16_t(~g_pad.buttons);
}

// Ends the exchange but leaves the response bytes in place; with a length of 0 they are not sent.
void pad_exchange_idle() {
    g_pad.state = 0;
    g_pad.response_len = g_pad.response_idx = 0;
    g_pad.current_cmd = 0;
}

void pad_reset_state() {
    // Both generations survive the wipe, so a reader comparing them cannot mistake the fresh state
    // for the old one.
    const uint64_t gen = g_pad.host_type_generation;
    const uint32_t hist_gen = g_pad.history.generation;
    std::memset(&g_pad, 0, sizeof g_pad);
    g_pad.host_type_generation = gen;
    g_pad.history.generation = hist_gen;
    g_pad.analog_device = MODE_ANALOG;
    g_pad.supports_config = 1;
    g_pad.type_req = REQ_NONE;
    // Has to be set before pad_reset_history: with the zeroed value all sixteen buttons would be
    // recorded as held.
    g_pad.buttons = 0xFFFF;
    std::memset(g_pad.stick, 0x80, sizeof g_pad.stick);
    std::memset(g_pad.rumble_map, 0xFF, sizeof g_pad.rumble_map);
    guncon_no_light();
    pad_reset_history();
}

// State 0 awaits the address, state 1 the command and state 2 the data. An acknowledge goes with
// every accepted byte except the last of the reply.
void pad_process_byte(uint8_t b) {
    switch (g_pad.state) {
    case 0: {
        apply_pending_request();
        const int sel = g_port.selected_slot;
        // The pad answers on slot 0, or on slot 1 when swapped. Elsewhere, or when unplugged, the
        // byte gets 0xFF without acknowledge and the state stays 0.
        if (b == 0x01 && (sel == 0 || sel == 1) && sel == (g_pad.swapped ? 1 : 0) && (g_pad.connected & 1)) {
            g_pad.active_logical = 0;
            g_pad.state = 1;
            answer(0xFF, true);
        } else {
            answer(0xFF, false);
        }
        return;
    }
    case 1:
        g_pad.response_idx = 1;
        // Checked again because the host may unplug the pad between the address and the command
        // byte.
        if (g_pad.active_logical || !(g_pad.connected & 1)) return refuse(0xFF);
        g_pad.current_cmd = b;
        // On refusal refuse has already answered and reset the exchange, so nothing more may be
        // sent.
        if (!accept_command(b)) return;
        g_pad.state = 2;
        answer(g_pad.response[0], true);
        return;
    default: {
        const uint8_t pos = g_pad.response_idx;
        if (pos >= g_pad.response_len) return refuse(0xFF);
        // Runs before the output byte is read. Host bytes can therefore change the reply from the
        // current position on.
        interpret(pos, b);
        const uint8_t out = g_pad.response[pos];
        g_pad.response_idx = uint8_t(pos + 1);
        // A digital poll has four reply bytes: the ID goes out at the command byte, and the third
        // data byte ends the exchange unacknowledged.
        if (g_pad.response_idx >= g_pad.response_len) {
            pad_exchange_idle();
            answer(out, false);
        } else {
            answer(out, true);
        }
        return;
    }
    }
}

}  // namespace sio

using namespace sio;

extern "C" {

// Unknown kinds become a controller. Setting the current kind again does nothing, so it does not
// disturb config mode, the lock or pending motion.
void sio_set_port_device(int port, int kind) {
    if (!port_ok(port)) return;
    const uint8_t k = (kind == KIND_MOUSE || kind == KIND_GUNCON) ? uint8_t(kind) : KIND_CONTROLLER;
    if (k == g_pad.device_kind) return;
    g_pad.device_kind = k;
    clear_mouse_input();
    guncon_no_light();
    reset_config_lock_map_motors();
    g_pad.type_req = REQ_NONE;
}

// Changes the type at once, past the lock and config mode, and drops a waiting request. Modes
// outside 0 to 3 become digital.
void sio_set_pad_type(int port, int mode, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry) {
    if (!port_ok(port)) return;
    const uint8_t m = (mode < 0 || mode >= 4) ? MODE_DIGITAL : uint8_t(mode);
    if (m == MODE_JOGCON) g_pad.supports_config = 1;
    // Dropping a waiting request also counts as a host change. The tests on the old mode all have
    // to run before analog is assigned.
    if (m != g_pad.analog || g_pad.type_req != REQ_NONE) bump_generation();
    if (m != g_pad.analog) {
        pad_reset_history();
        clear_jogcon();
    }
    if (crosses_negcon(m, g_pad.analog)) reset_config_lock_map_motors();
    if (m == MODE_ANALOG || m == MODE_JOGCON) g_pad.analog_device = m;
    g_pad.analog = m;
    g_pad.type_req = REQ_NONE;
    sio_set_pad_sticks(port, lx, ly, rx, ry);
}

void sio_set_pad_analog(int port, int analog, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry) {
    sio_set_pad_type(port, analog ? MODE_ANALOG : MODE_DIGITAL, lx, ly, rx, ry);
    if (port_ok(port) && analog) g_pad.analog_device = MODE_ANALOG;
}

// Leaves the change to the next address byte. Asking for the mode already in force just withdraws
// a waiting request.
void sio_request_pad_type(int port, int mode) {
    if (!port_ok(port)) return;
    const uint8_t m = (mode < 0 || mode >= 4) ? MODE_DIGITAL : uint8_t(mode);
    if (m == MODE_JOGCON) g_pad.supports_config = 1;
    if (m == g_pad.analog) {
        g_pad.type_req = REQ_NONE;
        return;
    }
    if (m != g_pad.type_req) bump_generation();
    g_pad.type_req = m;
}

// Returns 1 if the toggle was taken. It is only for a connected, unlocked pad that is digital or
// analog and whose analog side is not the JogCon.
int sio_toggle_pad_mode(int port) {
    if (!port_ok(port) || !(g_pad.connected & 1) || !g_pad.supports_config || g_pad.mode_locked ||
        g_pad.analog_device != MODE_ANALOG || g_pad.analog > MODE_ANALOG)
        return 0;
    // A second toggle before the next address byte cancels the first; a waiting mode request is
    // replaced.
    g_pad.type_req = g_pad.type_req == REQ_TOGGLE ? REQ_NONE : REQ_TOGGLE;
    bump_generation();
    return 1;
}

// Returns to a digital, unlocked pad with centred sticks, and leaves the connection, the swap and
// any running exchange alone.
void sio_reset_dualshock(int port) {
    if (!port_ok(port)) return;
    g_pad.analog_device = MODE_ANALOG;
    reset_config_lock_map_motors();
    clear_jogcon();
    std::memset(g_pad.negcon, 0, sizeof g_pad.negcon);
    // Released before pad_reset_history, which takes its held buttons from here.
    g_pad.buttons = 0xFFFF;
    g_pad.supports_config = 1;
    if (g_pad.analog != MODE_DIGITAL || g_pad.type_req != REQ_NONE) {
        bump_generation();
        if (g_pad.analog != MODE_DIGITAL) pad_reset_history();
    }
    g_pad.analog = MODE_DIGITAL;
    g_pad.type_req = REQ_NONE;
    std::memset(g_pad.stick, 0x80, sizeof g_pad.stick);
}

void sio_set_pad_config_capable(int port, int flag) {
    if (!port_ok(port)) return;
    g_pad.supports_config = flag ? 1 : 0;
    if (!flag) {
        // Config mode has to end here, as accept_command would now refuse the 0x43 that leaves it.
        g_pad.in_config = 0;
        g_pad.rumble_small = g_pad.rumble_large = 0;
    }
}

void sio_set_pad_connected(int port, int flag) {
    if (!port_ok(port)) return;
    const uint8_t c = flag ? 1 : 0;
    // Repeating the same value keeps the press history, so the host may call this every frame.
    if (c == (g_pad.connected & 1)) return;
    g_pad.connected = c;
    pad_reset_history();
    if (!c) {
        g_pad.mouse_pressed = 0;
        g_pad.mouse_press_cycle[0] = g_pad.mouse_press_cycle[1] = 0;
        g_pad.rumble_small = g_pad.rumble_large = 0;
        clear_jogcon();
    }
}

void sio_connect_pad(int port) {
    if (port_ok(port)) g_pad.connected = 1;
}

// Buttons are 0 when pressed. Only a change from released to pressed counts: 0xFFFF followed by
// 0xBFFF raises counter 14 by one, and a further 0xBFFF adds nothing.
void sio_set_pad_state_slot(int port, uint16_t buttons) {
    if (!port_ok(port)) return;
    const uint32_t pressed = uint16_t(~buttons);
    const uint32_t fresh = pressed & ~g_pad.history.pressed;
    for (int i = 0; i < 16; ++i)
        if (fresh & (1u << i)) ++g_pad.history.counters[i];
    g_pad.history.pressed = pressed;
    g_pad.buttons = buttons;
}

void sio_set_pad_state(uint16_t buttons) { sio_set_pad_state_slot(0, buttons); }

void sio_set_pad_sticks(int port, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry) {
    if (!port_ok(port)) return;
    g_pad.stick[0] = lx;
    g_pad.stick[1] = ly;
    g_pad.stick[2] = rx;
    g_pad.stick[3] = ry;
}

void sio_set_pad_negcon(int port, uint8_t i, uint8_t ii, uint8_t l) {
    if (!port_ok(port)) return;
    g_pad.negcon[0] = i;
    g_pad.negcon[1] = ii;
    g_pad.negcon[2] = l;
}

void sio_set_guncon_state(int port, uint16_t buttons, uint16_t x, uint16_t y) {
    if (!port_ok(port) || g_pad.device_kind != KIND_GUNCON) return;
    // Sets every bit that is not a gun button, so buttons 0 is stored as 0x9FF7.
    g_pad.guncon[0] = buttons | GUNCON_BUTTON_BITS;
    g_pad.guncon[1] = x;
    g_pad.guncon[2] = y;
}

void sio_mouse_add_motion(int port, int dx, int dy) {
    if (!port_ok(port) || g_pad.device_kind != KIND_MOUSE) return;
    // The sum is formed as int and limited before it is narrowed: 1000 plus 100 is kept as 1024.
    g_pad.mouse_motion[0] = int16_t(std::clamp(g_pad.mouse_motion[0] + dx, -MOUSE_ACCUM_MAX, MOUSE_ACCUM_MAX));
    g_pad.mouse_motion[1] = int16_t(std::clamp(g_pad.mouse_motion[1] + dy, -MOUSE_ACCUM_MAX, MOUSE_ACCUM_MAX));
}

void sio_set_mouse_buttons(int port, int left, int right) {
    if (!port_ok(port) || g_pad.device_kind != KIND_MOUSE) return;
    g_pad.mouse_buttons = uint8_t((left ? 1 : 0) | (right ? 2 : 0));
}

// Remembers a press with its time, so that a click shorter than the gap between two polls is still
// reported by mouse_response. A zero argument does not withdraw an earlier latch.
void sio_mouse_latch_press(int port, int left, int right) {
    if (!port_ok(port) || g_pad.device_kind != KIND_MOUSE || !(g_pad.connected & 1)) return;
    const int64_t now = int64_t(psx_get_cycle_count());
    if (left) {
        g_pad.mouse_pressed |= 1;
        g_pad.mouse_press_cycle[0] = now;
    }
    if (right) {
        g_pad.mouse_pressed |= 2;
        g_pad.mouse_press_cycle[1] = now;
    }
}

void sio_mouse_clear_motion(int port) {
    if (port_ok(port)) g_pad.mouse_motion[0] = g_pad.mouse_motion[1] = 0;
}

void sio_mouse_clear_input(int port) {
    if (port_ok(port)) clear_mouse_input();
}

// Changes only the slot the pad answers on; the host functions still address it as port 0.
void sio_set_pads_swapped(int flag) { g_pad.swapped = flag ? 1 : 0; }
int sio_get_pads_swapped(void) { return g_pad.swapped; }
void sio_set_multitap_analog(int flag) { g_pad.multitap_analog = flag ? 1 : 0; }
int sio_get_multitap_analog(void) { return g_pad.multitap_analog; }
void sio_set_legacy_cfg(int flag) {
    g_pad.legacy_cfg = flag ? 1 : 0;
    // Cleared on every call, because with legacy_cfg set interpret ignores the 0x43 that would
    // leave config mode.
    g_pad.in_config = 0;
}
int sio_get_legacy_cfg(void) { return g_pad.legacy_cfg; }
// No multitap is offered: these getters report 0 and the setters below ignore their argument.
int sio_get_multitap(void) { return 0; }
int sio_pad_on_multitap(int) { return 0; }
int sio_get_multitap_port(void) { return 0; }
void sio_set_multitap(int) {}
void sio_set_multitap_port(int) {}

// Gives every session the same start: a connected, unlocked digital pad with nothing pressed,
// whatever was plugged in before. The result is always 1.
uint8_t sio_netplay_canonicalize_session_pads(void) {
    g_pad.swapped = 0;
    pad_exchange_idle();
    std::memset(g_pad.response, 0, sizeof g_pad.response);
    // The exchange was just ended, so the port must not go on sending bytes to the pad.
    if (g_port.active_device == DEV_PAD) g_port.active_device = DEV_NONE;
    if (g_pad.device_kind != KIND_CONTROLLER) {
        g_pad.device_kind = KIND_CONTROLLER;
        clear_mouse_input();
        guncon_no_light();
    }
    if (g_pad.analog != MODE_DIGITAL || g_pad.type_req != REQ_NONE) bump_generation();
    if (g_pad.analog != MODE_DIGITAL) {
        pad_reset_history();
        clear_jogcon();
    }
    // pad_reset_history took its held buttons from the old sample; zero matches the released
    // buttons set below.
    g_pad.history.pressed = 0;
    reset_config_lock_map_motors();
    g_pad.type_req = REQ_NONE;
    g_pad.connected = 1;
    g_pad.analog = MODE_DIGITAL;
    std::memset(g_pad.stick, 0x80, sizeof g_pad.stick);
    g_pad.buttons = 0xFFFF;
    g_pad.supports_config = 1;
    g_pad.analog_device = MODE_ANALOG;
    return g_pad.connected;
}

// Either pointer may be null. The small motor's value is also returned, and an unplugged pad reads
// as 0 for both.
uint8_t sio_get_pad_rumble(int port, uint8_t* small, uint8_t* large) {
    const bool on = port_ok(port) && (g_pad.connected & 1);
    const uint8_t s = on ? g_pad.rumble_small : 0, l = on ? g_pad.rumble_large : 0;
    if (small) *small = s;
    if (large) *large = l;
    return s;
}

// Reads 0 unless a JogCon is connected, even if motor values are still stored.
uint8_t sio_get_pad_jogcon_motor(int port, uint8_t* command, uint8_t* strength) {
    const bool on = port_ok(port) && (g_pad.connected & 1) && g_pad.analog == MODE_JOGCON;
    const uint8_t c = on ? g_pad.jogcon_motor_command : 0, s = on ? g_pad.jogcon_motor_strength : 0;
    if (command) *command = c;
    if (strength) *strength = s;
    return c;
}

uint16_t sio_get_pad_buttons(void) { return g_pad.buttons; }
uint16_t sio_get_pad_buttons_slot(int port) { return port_ok(port) ? g_pad.buttons : 0xFFFF; }

// A port without a pad reads as centred, 0x80, and not as 0, which would be a full deflection.
void sio_get_pad_sticks(int port, uint8_t out[4]) {
    if (!out) return;
    for (int i = 0; i < 4; ++i) out[i] = port_ok(port) ? g_pad.stick[i] : 0x80;
}

void sio_get_pad_negcon(int port, uint8_t out[3]) {
    if (!out) return;
    for (int i = 0; i < 3; ++i) out[i] = port_ok(port) ? g_pad.negcon[i] : 0;
}

// In these getters 0 is also a valid answer, such as digital mode or a plain controller;
// sio_get_pad_connected tells a missing pad apart.
int sio_get_pad_analog(int port) { return port_ok(port) ? g_pad.analog : 0; }
int sio_get_pad_config_mode(int port) { return port_ok(port) ? g_pad.in_config : 0; }
int sio_get_pad_mode_locked(int port) { return port_ok(port) ? g_pad.mode_locked : 0; }
int sio_get_pad_config_capable(int port) { return port_ok(port) ? g_pad.supports_config : 0; }
int sio_get_port_device(int port) { return port_ok(port) ? g_pad.device_kind : 0; }
int sio_get_pad_connected(int port) { return port_ok(port) ? (g_pad.connected & 1) : 0; }

// Copies the press history only for a connected pad in digital mode; otherwise it returns 0 and
// leaves out untouched.
int sio_get_resolved_digital_pad(int port, PSXResolvedDigitalPad* out) {
    if (!port_ok(port) || !out || !(g_pad.connected & 1) || g_pad.analog != MODE_DIGITAL) return 0;
    *out = g_pad.history;
    return 1;
}

// Moves when the host changes or requests a type, not when the game switches modes with command
// 0x44.
uint64_t sio_pad_host_type_generation(void) { return g_pad.host_type_generation; }

}  // extern "C"
