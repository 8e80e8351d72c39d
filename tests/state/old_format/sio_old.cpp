// The SIO0 state section as the previous format's code wrote and read it,
// frozen here unchanged but for its names (see cdrom_old.cpp).
#include <cstring>

#include "devices/sio_internal.h"
#include "old_format.h"

// Saves and restores the serial port, pad and memory card state through a single field list,
// walk_all, which serves for measuring, writing and reading alike. The pointers set in Walk choose
// the mode, so the three cannot disagree on order or width. Shorter accepted sizes are the same
// list cut off early. sio_read therefore presets some late fields before the walk and corrects
// others by size after it.
extern "C" __attribute__((weak)) int g_psx_render_pass_active;

namespace sio {
namespace old_format_sio {

constexpr uint32_t kAccepted[] = {610, 555, 553, 551, 543};
constexpr uint32_t kEnds[5] = {16, 40, 477, 535, 610};
constexpr uint32_t OFF_PAD_RESPONSE_LEN = 34, OFF_PAD_RESPONSE_IDX = 35;
// A parked command's data index follows its state, command, sector, msb, lsb
// and 128 data bytes (4 + 1 + 2 + 1 + 1 + 128).
constexpr uint32_t OFF_MC_DATA_IDX = 181, OFF_PARKED = 187, PARKED_BYTES = 143, PARKED_IDX = 137;

// With out set the walk copies state to the buffer, with in set it copies the buffer to state, and
// with neither it only advances pos, which measures the payload.
struct Walk {
    uint8_t* out;       // writing
    const uint8_t* in;  // reading
    uint32_t pos, end;
    bool stopped;

    void raw(void* p, uint32_t n) {
        if (stopped) return;
        // The first field that does not fit ends the walk for good. Otherwise a smaller field
        // further on could still fit and be filled from bytes that belong to another one.
        if (pos + n > end) {
            stopped = true;
            return;
        }
        if (out) std::memcpy(out + pos, p, n);
        if (in) std::memcpy(p, in + pos, n);
        pos += n;
    }
    template <class T>
    void f(T& v) {
        raw(&v, sizeof v);
    }
};

// One record takes 143 bytes, which must stay equal to PARKED_BYTES, as indexes_in_range steps by
// that amount.
void walk_card(Walk& w, CardCmd& c) {
    w.f(c.state);
    w.f(c.cmd);
    w.f(c.sector);
    w.f(c.msb);
    w.f(c.lsb);
    w.raw(c.data, sizeof c.data);
    w.f(c.data_idx);
    w.f(c.checksum);
    w.f(c.flag);
}

// Payload order; the live card record carries mc_slot right after its state.
void walk_all(Walk& w) {
    Port& p = g_port;
    Pad& d = g_pad;
    CardCmd& c = g_card.live;
    w.f(p.tx_data);
    w.f(p.rx_data);
    w.f(p.stat);
    w.f(p.mode);
    w.f(p.ctrl);
    w.f(p.baud);
    w.f(p.sio1_mode);
    w.f(p.sio1_ctrl);
    w.f(p.sio1_baud);
    w.f(d.analog);
    w.f(d.connected);
    w.f(d.state);
    w.f(p.selected_slot);
    // Only the first 8 response bytes sit here; the other 26 close the list, so the offsets in
    // between hold for every accepted size.
    w.raw(d.response, 8);
    w.f(d.response_len);
    w.f(d.response_idx);
    w.f(d.current_cmd);
    w.f(d.in_config);
    w.f(d.type_req);
    w.f(d.supports_config);
    w.f(c.state);
    w.f(g_card.slot);
    w.f(c.cmd);
    w.f(c.sector);
    w.f(c.msb);
    w.f(c.lsb);
    w.raw(c.data, sizeof c.data);
    w.f(c.data_idx);
    w.f(c.checksum);
    w.f(c.flag);
    walk_card(w, g_card.parked[0]);
    walk_card(w, g_card.parked[1]);
    w.f(p.active_device);
    w.f(p.timing_active);
    w.f(p.shift_active);
    w.f(p.shift_byte);
    w.f(p.shift_remaining);
    w.f(p.tx_buffered);
    w.f(p.tx_buffer);
    w.f(p.shift_ack_irq_en);
    w.f(p.tx_buffer_ack_irq_en);
    w.f(p.pending_ack);
    w.f(p.ack_remaining);
    w.f(p.pending_ack_irq_en);
    w.f(p.bus_owner);
    w.f(p.bus_byte_index);
    w.f(p.irq_pending);
    w.f(p.irq_countdown);
    w.f(p.ack_visible_reads);
    w.f(p.irq_source);
    w.f(p.irq_slot);
    w.f(p.irq_delay);
    w.f(p.irq_mc_state);
    w.f(p.irq_byte_seq);
    w.raw(d.rumble_map, 6);
    w.f(d.rumble_small);
    w.f(d.rumble_large);
    w.f(d.jogcon_last_steering);
    w.f(d.jogcon_motor_command);
    w.f(d.mode_locked);
    w.f(d.analog_device);
    w.f(d.device_kind);
    w.f(d.mouse_buttons);
    w.raw(d.guncon, 6);
    w.f(d.mouse_pressed);
    w.f(d.mouse_press_cycle[0]);
    w.f(d.mouse_press_cycle[1]);
    w.f(d.mouse_motion[0]);
    w.f(d.mouse_motion[1]);
    w.raw(d.response + 8, 26);
}

bool size_accepted(uint32_t size) {
    for (uint32_t s : kAccepted)
        if (s == size) return true;
    return false;
}

int32_t rd_i32(const uint8_t* b, uint32_t off) {
    int32_t v;
    std::memcpy(&v, b + off, 4);
    return v;
}

// Indexes that address fixed buffers must stay inside them.
bool indexes_in_range(const uint8_t* b) {
    // An index of 34 is allowed: it is one past the last of the 34 response bytes.
    if (b[OFF_PAD_RESPONSE_IDX] > 34) return false;
    // The cast makes one comparison catch negative values too: -1 becomes 0xFFFFFFFF and is
    // refused, while 128, the end of the data, passes.
    if (uint32_t(rd_i32(b, OFF_MC_DATA_IDX)) > 128) return false;
    // The second parked index is read at 187 + 143 + 137 = 467.
    for (int i = 0; i < 2; ++i)
        if (uint32_t(rd_i32(b, OFF_PARKED + i * PARKED_BYTES + PARKED_IDX)) > 128) return false;
    return true;
}

}  // namespace old_format_sio
}  // namespace sio

using namespace sio;
using namespace sio::old_format_sio;

namespace old_format {

uint32_t sio_bytes(void) {
    Walk w{nullptr, nullptr, 0, 0xFFFFFFFFu, false};
    walk_all(w);
    return w.pos;
}

void sio_write(uint8_t* buffer) {
    if (!buffer) return;
    Walk w{buffer, nullptr, 0, sio_bytes(), false};
    walk_all(w);
}

int sio_validate(const uint8_t* buffer, uint32_t size) {
    // The size test must come first: the index check reads up to byte 470, which even the smallest
    // accepted size, 543, covers.
    return buffer && size_accepted(size) && indexes_in_range(buffer) ? 1 : 0;
}

int sio_read(const uint8_t* buffer, uint32_t size) {
    if (!sio_validate(buffer, size)) return 0;
    // The symbol is weak, so its address is null when nothing defines it; the address has to be
    // tested before the value is read.
    const bool render_pass = &g_psx_render_pass_active && g_psx_render_pass_active;
    if (!render_pass) pad_reset_history();
    // A short state ends before these fields, so they get their defaults ahead of the walk; a
    // longer one then overwrites them.
    g_pad.mouse_motion[0] = g_pad.mouse_motion[1] = 0;
    g_pad.mouse_buttons = g_pad.mouse_pressed = 0;
    g_pad.mouse_press_cycle[0] = g_pad.mouse_press_cycle[1] = 0;
    g_pad.guncon[0] = 0xFFFF;
    g_pad.guncon[1] = 0x0001;
    g_pad.guncon[2] = 0x000A;
    // Taken before the walk can overwrite it, and put back below for any size other than
    // SIO_SNAPSHOT_BYTES.
    const uint8_t kind_before = g_pad.device_kind;
    Walk w{nullptr, buffer, 0, size, false};
    walk_all(w);
    if (w.pos != size) return 0;  // cannot happen after validation

    const bool older = size != SIO_SNAPSHOT_BYTES;
    // Derived, since the payload does not carry it: selected slot 1 gives 0 when swapped is 1 and
    // -1 when swapped is 0, and slot 2 or above gives -1.
    g_pad.active_logical = (g_port.selected_slot > 1 || g_port.selected_slot != g_pad.swapped) ? -1 : 0;
    // A shorter state lacks the response tail, so an exchange with, say, 20 response bytes cannot
    // be resumed from it.
    if (g_pad.response_len > 34 || (older && g_pad.response_len > 8)) pad_exchange_idle();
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
    // The result is 1 or 2 in either branch; sizes below 555 take it from the analog field
    // instead.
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

}  // namespace old_format
