// The SIO0 state section: port registers, the byte engine with anything in
// flight, the controller's exchange and modes, the card protocol with both
// ports' parked commands, and the mouse and light-gun inputs. 610 bytes,
// little-endian, packed; four shorter layouts of older images still load.
#include <cstring>

#include "psx_state_walk.h"
#include "sio_internal.h"

// Saves and restores the serial port, pad and card state as one flat payload. The same field walk
// runs with a saver that has no buffer to count bytes, a saver that writes them, and a loader that
// reads them back, so order and size cannot drift apart. A read first walks the payload into
// scratch copies, then into the live objects, and afterwards fills in what a shorter image lacks
// and pulls loaded values into range.
extern "C" __attribute__((weak)) int g_psx_render_pass_active;

namespace sio {
namespace {

// Rising end offsets, each also the start of the next section: the second runs from byte 16 to 39.
// The last is the full image size, so a field added to the walk has to move these too.
constexpr uint32_t kEnds[5] = {16, 40, 477, 535, 610};

template <class V>
void walk_card(V& v, CardCmd& c) {
    v.f(c.state);
    v.f(c.cmd);
    v.f(c.sector);
    v.f(c.msb);
    v.f(c.lsb);
    v.bytes(c.data, sizeof c.data);
    v.f(c.data_idx, 0, 128);
    v.f(c.checksum);
    v.f(c.flag);
}

// Payload order; the live card record carries the card slot right after its
// state. Older layouts end before the rumble, the jog dial, the mode lock and
// the device kind: 543, 551, 553 and 555 bytes.
template <class V>
void walk(V& v, Port& p, Pad& d, Card& card) {
    CardCmd& c = card.live;
    v.f(p.tx_data);
    v.f(p.rx_data);
    v.f(p.stat);
    v.f(p.mode);
    v.f(p.ctrl);
    v.f(p.baud);
    v.f(p.sio1_mode);
    v.f(p.sio1_ctrl);
    v.f(p.sio1_baud);
    v.f(d.analog);
    v.f(d.connected);
    v.f(d.state);
    v.f(p.selected_slot);
    v.bytes(d.response, 8);
    v.f(d.response_len);
    v.f(d.response_idx, 0, 34);
    v.f(d.current_cmd);
    v.f(d.in_config);
    v.f(d.type_req);
    v.f(d.supports_config);
    v.f(c.state);
    v.f(card.slot);
    v.f(c.cmd);
    v.f(c.sector);
    v.f(c.msb);
    v.f(c.lsb);
    v.bytes(c.data, sizeof c.data);
    v.f(c.data_idx, 0, 128);
    v.f(c.checksum);
    v.f(c.flag);
    walk_card(v, card.parked[0]);
    walk_card(v, card.parked[1]);
    v.f(p.active_device);
    v.f(p.timing_active);
    v.f(p.shift_active);
    v.f(p.shift_byte);
    v.f(p.shift_remaining);
    v.f(p.tx_buffered);
    v.f(p.tx_buffer);
    v.f(p.shift_ack_irq_en);
    v.f(p.tx_buffer_ack_irq_en);
    v.f(p.pending_ack);
    v.f(p.ack_remaining);
    v.f(p.pending_ack_irq_en);
    v.f(p.bus_owner);
    v.f(p.bus_byte_index);
    v.f(p.irq_pending);
    v.f(p.irq_countdown);
    v.f(p.ack_visible_reads);
    v.f(p.irq_source);
    v.f(p.irq_slot);
    v.f(p.irq_delay);
    v.f(p.irq_mc_state);
    v.f(p.irq_byte_seq);
    // An older image ends at one of these checks. The fields below then keep the values they had,
    // and sio_snapshot_read sets the defaults according to size.
    if (!v.more()) return;
    v.bytes(d.rumble_map, 6);
    v.f(d.rumble_small);
    v.f(d.rumble_large);
    if (!v.more()) return;
    v.f(d.jogcon_last_steering);
    v.f(d.jogcon_motor_command);
    if (!v.more()) return;
    v.f(d.mode_locked);
    v.f(d.analog_device);
    if (!v.more()) return;
    v.f(d.device_kind);
    v.f(d.mouse_buttons);
    v.bytes(d.guncon, 6);
    v.f(d.mouse_pressed);
    v.f(d.mouse_press_cycle[0]);
    v.f(d.mouse_press_cycle[1]);
    v.f(d.mouse_motion[0]);
    v.f(d.mouse_motion[1]);
    // The tail of the 34-byte response sits here because the first layout had room for only its
    // first 8 bytes.
    v.bytes(d.response + 8, 26);
}

// A payload walked into copies: whether all of it holds.
bool holds(const uint8_t* buffer, uint32_t size) {
    static Port p;
    static Pad d;
    static Card c;
    p = g_port;
    d = g_pad;
    c = g_card;
    psx_state::Loader ld(buffer, size);
    walk(ld, p, d, c);
    return ld.ok();
}

}  // namespace
}  // namespace sio

using namespace sio;

extern "C" {

uint32_t sio_snapshot_bytes(void) {
    psx_state::Saver s(nullptr);
    walk(s, g_port, g_pad, g_card);
    return s.size();
}

void sio_snapshot_write(uint8_t* buffer) {
    if (!buffer) return;
    psx_state::Saver s(buffer);
    walk(s, g_port, g_pad, g_card);
}

int sio_snapshot_validate(const uint8_t* buffer, uint32_t size) { return holds(buffer, size) ? 1 : 0; }

int sio_snapshot_read(const uint8_t* buffer, uint32_t size) {
    if (!sio_snapshot_validate(buffer, size)) return 0;
    // The symbol is weak, so its address is null in a program that does not define it; the address
    // test must come before the read.
    const bool render_pass = &g_psx_render_pass_active && g_psx_render_pass_active;
    if (!render_pass) pad_reset_history();
    // These neutral inputs go in before the walk: a full image overwrites them, a shorter one
    // leaves them standing.
    g_pad.mouse_motion[0] = g_pad.mouse_motion[1] = 0;
    g_pad.mouse_buttons = g_pad.mouse_pressed = 0;
    g_pad.mouse_press_cycle[0] = g_pad.mouse_press_cycle[1] = 0;
    g_pad.guncon[0] = 0xFFFF;
    g_pad.guncon[1] = 0x0001;
    g_pad.guncon[2] = 0x000A;
    const uint8_t kind_before = g_pad.device_kind;
    psx_state::Loader ld(buffer, size);
    walk(ld, g_port, g_pad, g_card);

    const bool older = size != SIO_SNAPSHOT_BYTES;
    // Not in the payload, so it is derived: slot 1 with swapped 1 gives 0, while slot 1 with
    // swapped 0, or any slot above 1, gives -1.
    g_pad.active_logical = (g_port.selected_slot > 1 || g_port.selected_slot != g_pad.swapped) ? -1 : 0;
    // A length of 9 is fine in a full image, but an older one restored only 8 response bytes, so
    // that exchange is dropped.
    if (g_pad.response_len > 34 || (older && g_pad.response_len > 8)) pad_exchange_idle();
    // Keeps the slot to 0 or 1, matching the two parked commands.
    g_card.slot &= 1;
    sio_set_seq_internal(g_port.irq_byte_seq);
    if (size == 543) {
        static const uint8_t kMap[6] = {0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF};
        std::memcpy(g_pad.rumble_map, kMap, 6);
        g_pad.rumble_small = g_pad.rumble_large = 0;
    }
    if (size == 543 || size == 551) {
        g_pad.jogcon_last_steering = 0;
        g_pad.jogcon_motor_command = g_pad.jogcon_motor_strength = 0;
    }
    if (size == 543 || size == 551 || size == 553) g_pad.mode_locked = 0;
    // Only 1 and 2 come out of this: a stored 0 becomes 1, and images under 555 bytes take the
    // choice from the analog mode instead.
    if (size >= 555) g_pad.analog_device = g_pad.analog_device == 2 ? 2 : 1;
    else g_pad.analog_device = g_pad.analog == 2 ? 2 : 1;
    g_pad.mode_locked = g_pad.mode_locked ? 1 : 0;
    if (size == SIO_SNAPSHOT_BYTES) {
        if (g_pad.device_kind != 1 && g_pad.device_kind != 3) g_pad.device_kind = 0;
    } else {
        g_pad.device_kind = kind_before;
    }
    return 1;
}

void sio_snapshot_section_ends(uint32_t out[5]) {
    if (out) std::memcpy(out, kEnds, sizeof kEnds);
}

}  // extern "C"
