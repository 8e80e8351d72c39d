// The memory card on SIO0: read sector, write sector and get ID, byte by
// byte, with one parked command and one FLAG byte per port so that a command
// broken off on one port neither leaks into the other nor loses the flag.
#include <cstring>

#include "psx_clock.h"
#include "psx_device_observer.h"
#include "psx_ram.h"
#include "sio_internal.h"

namespace sio {

// A state machine over g_card.live runs one card command at a time, while g_card.parked holds a
// command for each port. mc_route_address picks the command from the selected port and the byte,
// then mc_process_byte takes one host byte, moves the state and replies through go. A read loads
// its whole sector when the low address byte arrives; a write gathers 128 bytes and is decided at
// the checksum byte. g_card.slot names the port that live belongs to, and the FLAG of live has to
// be copied back to that port's parked entry before live is loaded again.
Card g_card;

namespace {

constexpr uint8_t FLAG_FRESH = 0x08;  // until the first write on the port completes
constexpr uint8_t END_GOOD = 0x47;    // "G"
constexpr uint8_t END_BAD = 0x4E;     // "N"
constexpr uint8_t END_BAD_SECTOR = 0xFF;
constexpr uint8_t CMD_READ = 0x52, CMD_WRITE = 0x57, CMD_ID = 0x53;
constexpr uint8_t CMD_REPLACED = 0x80;
constexpr uint64_t HOLD_STALL_CYCLES = 5644800;  // a sixth of a second

// Each state names the host byte awaited next, and its reply is given while leaving it. ST_IDLE
// has to stay zero, because idle_cmd relies on a zeroed CardCmd being idle.
enum State : uint32_t {
    ST_IDLE = 0,
    ST_CMD = 1,
    ST_ID1 = 2,
    ST_ID2 = 3,
    ST_MSB = 4,
    ST_LSB = 5,
    ST_R_ACK1 = 6,
    ST_R_ACK2 = 7,
    ST_R_MSB = 8,
    ST_R_LSB = 9,
    ST_R_DATA = 10,
    ST_R_SUM = 11,
    ST_R_END = 12,
    ST_W_FIRST = 13,
    ST_W_DATA = 14,
    ST_W_SUM = 15,
    ST_W_ACK1 = 16,
    ST_W_ACK2 = 17,
    ST_W_END = 18,
    ST_S_1 = 19,
    ST_S_2 = 20,
    ST_S_3 = 21,
    ST_S_4 = 22,
};

CardCmd idle_cmd(uint8_t flag) {
    CardCmd c{};
    c.flag = flag;
    return c;
}

// XOR of both address bytes and the data. For sector 0x0123 filled with 0xFF the 128 equal bytes
// cancel out, which leaves 0x01 ^ 0x23 = 0x22.
uint8_t sum_of(const CardCmd& c) {
    uint8_t x = uint8_t(c.msb ^ c.lsb);
    for (uint8_t b : c.data) x ^= b;
    return x;
}

// Bit 7 of cmd is the replaced mark, so it is masked off before comparing: 0xD2 is still a read,
// 0x52.
inline uint8_t cmd_code(const CardCmd& c) { return c.cmd & 0x7F; }
inline bool replaced(const CardCmd& c) { return c.cmd & CMD_REPLACED; }

// Resets everything except the FLAG and the sector buffer, which outlive the command.
void clear_protocol(CardCmd& c) {
    const uint8_t flag = c.flag;
    uint8_t data[128];
    std::memcpy(data, c.data, sizeof data);
    c = idle_cmd(flag);
    std::memcpy(c.data, data, sizeof data);
}

void abort_live() {
    ++g_cnt.mc_abort;
    g_cnt.mc_abort_state = g_card.live.state;
    g_cnt.mc_abort_ctrl = g_port.ctrl;
}

void go(uint32_t next, uint8_t out, bool ack) {
    g_card.live.state = next;
    answer(out, ack);
}

// Settles the whole write and returns its end byte. Nothing reaches the card unless the checksum
// matches, the sector exists and the card was not replaced midway. A bad sector takes precedence
// over the other refusals and gives 0xFF; a failed write or flush gives "N".
uint8_t decide_write_end(CardCmd& c) {
    const int card = int(g_card.slot);
    const bool bad_sector = c.sector >= MEMCARD_SECTORS;
    if (c.checksum != sum_of(c) || bad_sector || replaced(c)) return bad_sector ? END_BAD_SECTOR : END_BAD;
    if (memcard_write_sector(card, c.sector, c.data) != 0) return END_BAD;
    memcard_flush(card);
    return memcard_last_flush_result(card) == 0 ? END_GOOD : END_BAD;
}

}  // namespace

bool mc_live_busy() { return g_card.live.state != ST_IDLE; }
int mc_card_port() { return int(g_card.slot); }

void mc_reset_all() {
    g_card.live = idle_cmd(FLAG_FRESH);
    g_card.slot = 0;
    g_card.parked[0] = g_card.parked[1] = idle_cmd(FLAG_FRESH);
    g_card.hold_armed = 0;
}

// The interface's reset reaches no card: a card's FLAG stays as its last
// write left it (only power-on makes it fresh).
void mc_reset_interface() {
    const uint32_t slot = g_card.slot & 1;
    // The newest FLAG of this port is in live, so it goes back to parked before mc_reset_all
    // overwrites both.
    g_card.parked[slot].flag = g_card.live.flag;
    const uint8_t flags[2] = {g_card.parked[0].flag, g_card.parked[1].flag};
    mc_reset_all();
    g_card.parked[0].flag = flags[0];
    g_card.parked[1].flag = flags[1];
    g_card.live.flag = flags[0];
}

void mc_clear_protocol_on_deselect() {
    // The FLAG is saved first, since the next 0x81 loads live from parked and would otherwise
    // bring back the old value.
    const uint32_t slot = g_card.slot & 1;
    g_card.parked[slot].flag = g_card.live.flag;
    clear_protocol(g_card.live);
    g_card.live.state = ST_IDLE;
    clear_protocol(g_card.parked[0]);
    clear_protocol(g_card.parked[1]);
}

// Chooses the receiver by value: 0x81 starts a card command, 0x01 goes to the pad, and another
// byte can only continue a parked command.
void mc_route_address(uint8_t b) {
    const uint32_t sel = uint32_t(g_port.selected_slot) & 1;
    if (b == 0x81) {
        g_card.live = g_card.parked[sel];
        // A new 0x81 on a port with an unfinished command abandons that command; it is counted and
        // its transaction closed before the new one opens.
        if (g_card.live.state != ST_IDLE) {
            abort_live();
            if (diag_txn_is_open()) diag_txn_close(2);
            g_card.live.state = ST_IDLE;
        }
        g_port.active_device = DEV_CARD;
        g_card.slot = sel;
        ++g_cnt.mc_probe;
        g_cnt.mc_last_caller = g_debug_current_func_addr;
        if (!diag_txn_is_open()) diag_txn_open();
        mc_process_byte(b);
        return;
    }
    if (b == 0x01) {
        // A pad exchange may interrupt a card command, so the command is parked under its own
        // port, not the one now selected.
        if (g_card.live.state != ST_IDLE) {
            g_card.parked[g_card.slot & 1] = g_card.live;
            g_card.live.state = ST_IDLE;
        }
        g_port.active_device = DEV_PAD;
        pad_process_byte(b);
        return;
    }
    const CardCmd& parked = g_card.parked[sel];
    // Resumes only on the port the card last worked on. The parked state is set idle so that live
    // alone owns the command.
    if (parked.state != ST_IDLE && sel == g_card.slot) {
        g_card.live = parked;
        g_card.parked[sel].state = ST_IDLE;
        g_port.active_device = DEV_CARD;
        if (!diag_txn_is_open()) diag_txn_open();
        mc_process_byte(b);
        return;
    }
    if (parked.state != ST_IDLE && diag_txn_is_open()) diag_txn_close(4);
    g_card.live.state = ST_IDLE;
    answer(0xFF, false);
}

void mc_process_byte(uint8_t b) {
    CardCmd& c = g_card.live;
    const uint32_t before = c.state;
    const uint32_t acks = g_port.stat & STAT_ACK;
    // The old acknowledge is dropped first, so the STAT_ACK passed to diag_txn_byte belongs to
    // this byte.
    g_port.stat &= uint16_t(~STAT_ACK);
    switch (c.state) {
    case ST_IDLE:
        if (b == 0x81 && memcard_is_present(int(g_card.slot))) {
            c.cmd = 0;
            ++g_cnt.mc_ack;
            go(ST_CMD, 0xFF, true);
        } else {
            go(ST_IDLE, 0xFF, false);
        }
        break;
    case ST_CMD:
        ++g_cnt.mc_cmd;
        if (b == CMD_READ || b == CMD_WRITE || b == CMD_ID) {
            // The replaced mark is kept, because the card may have been exchanged between the
            // address and the command byte.
            c.cmd = uint8_t((c.cmd & CMD_REPLACED) | b);
            if (b == CMD_READ) ++g_cnt.mc_read;
            go(ST_ID1, c.flag, true);
        } else {
            go(ST_IDLE, 0xFF, false);
        }
        break;
    case ST_ID1: go(ST_ID2, 0x5A, true); break;
    case ST_ID2: go(cmd_code(c) == CMD_ID ? ST_S_1 : ST_MSB, 0x5D, true); break;
    case ST_MSB:
        c.msb = b;
        go(ST_LSB, 0x00, true);
        break;
    case ST_LSB:
        c.lsb = b;
        c.sector = uint16_t(c.msb * 256u + c.lsb);
        c.data_idx = 0;
        if (cmd_code(c) == CMD_WRITE) {
            go(ST_W_FIRST, c.msb, true);
            break;
        }
        // The sector is checked against the card's 1024 before it indexes anything.
        if (replaced(c) || c.msb >= 4 || memcard_read_sector(int(g_card.slot), c.sector, c.data) != 0)
            std::memset(c.data, 0xFF, sizeof c.data);
        c.checksum = sum_of(c);
        go(ST_R_ACK1, 0x00, true);
        break;
    case ST_R_ACK1: go(ST_R_ACK2, 0x5C, true); break;
    case ST_R_ACK2: go(ST_R_MSB, 0x5D, true); break;
    case ST_R_MSB: go(ST_R_LSB, c.msb, true); break;
    case ST_R_LSB: go(ST_R_DATA, c.lsb, true); break;
    case ST_R_DATA: {
        // An index out of range falls back to 127, so the buffer is never overrun and the phase
        // ends with this byte.
        const int32_t i = c.data_idx >= 0 && c.data_idx < 128 ? c.data_idx : 127;
        c.data_idx = i + 1;
        go(c.data_idx >= 128 ? ST_R_SUM : ST_R_DATA, c.data[i], true);
        break;
    }
    case ST_R_SUM: go(ST_R_END, c.checksum, true); break;
    case ST_R_END: {
        const uint8_t end = (c.sector >= MEMCARD_SECTORS || replaced(c)) ? END_BAD_SECTOR : END_GOOD;
        ++g_cnt.mc_read_done;
        go(ST_IDLE, end, false);
        psx_device_card_read(int(g_card.slot), cmd_code(c), c.sector, c.checksum, c.data_idx, c.data);
        break;
    }
    case ST_W_FIRST:
        c.data[0] = b;
        c.data_idx = 1;
        go(ST_W_DATA, c.lsb, true);
        break;
    case ST_W_DATA: {
        const int32_t i = c.data_idx >= 0 && c.data_idx < 128 ? c.data_idx : 127;
        c.data[i] = b;
        c.data_idx = i + 1;
        go(c.data_idx >= 128 ? ST_W_SUM : ST_W_DATA, 0x00, true);
        break;
    }
    case ST_W_SUM:
        // checksum first holds the host's byte for the comparison, then is reused to carry the end
        // byte to ST_W_END.
        c.checksum = b;
        c.checksum = decide_write_end(c);
        go(ST_W_ACK1, 0x00, true);
        break;
    case ST_W_ACK1: go(ST_W_ACK2, 0x5C, true); break;
    case ST_W_ACK2: go(ST_W_END, 0x5D, true); break;
    case ST_W_END:
        // The FLAG clears whichever end byte the write earned.
        c.flag = 0x00;
        go(ST_IDLE, c.checksum, false);
        break;
    case ST_S_1: go(ST_S_2, 0x04, true); break;
    case ST_S_2: go(ST_S_3, 0x00, true); break;
    case ST_S_3: go(ST_S_4, 0x00, true); break;
    case ST_S_4: go(ST_IDLE, 0x80, false); break;
    default: go(ST_IDLE, 0xFF, false); break;
    }
    (void)acks;
    if (c.state > g_cnt.mc_max_state) g_cnt.mc_max_state = c.state;
    diag_txn_byte(b, g_port.rx_data, g_port.stat & STAT_ACK);
    // before tells a command that has just ended from an address byte that was never accepted.
    if (c.state == ST_IDLE && before != ST_IDLE) diag_txn_close_on_idle(before, g_port.rx_data);
}

}  // namespace sio

using namespace sio;

extern "C" {

int sio_card_protocol_active(void) {
    return g_card.live.state != ST_IDLE || g_card.parked[0].state != ST_IDLE || g_card.parked[1].state != ST_IDLE;
}

// Returns 1 while a card command is active and still moving. Each change of the sequence number
// restarts the clock; once it has stood still for HOLD_STALL_CYCLES the answer stays 0 until it
// changes again, so a stalled command cannot hold forever.
int sio_hold_present_for_card(void) {
    if (!sio_card_protocol_active()) {
        g_card.hold_armed = 0;
        return 0;
    }
    const uint32_t seq = sio_get_seq();
    if (g_card.hold_armed && seq == g_card.hold_seq)
        return psx_get_cycle_count() - g_card.hold_cycle < HOLD_STALL_CYCLES ? 1 : 0;
    g_card.hold_seq = seq;
    g_card.hold_cycle = psx_get_cycle_count();
    g_card.hold_armed = 1;
    return 1;
}

void sio_cards_replaced(void) {
    // Only commands under way are marked: their read ends in 0xFF and their write is refused, so
    // neither touches the new card. An idle port starts clean, as 0x81 zeroes cmd.
    if (g_card.live.state != ST_IDLE) g_card.live.cmd |= CMD_REPLACED;
    for (CardCmd& p : g_card.parked)
        if (p.state != ST_IDLE) p.cmd |= CMD_REPLACED;
}

}  // extern "C"
