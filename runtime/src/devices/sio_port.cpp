// SIO0, the port itself: the register file, the byte engine that clocks each
// byte out against the CPU clock, the acknowledge pulse and interrupt 7, and
// the router that hands finished bytes to the controller or the card.
#include <cstdlib>
#include <cstring>

#include "psx_clock.h"
#include "psx_device_observer.h"
#include "psx_env_flag.h"
#include "psx_irq_lines.h"
#include "sio_internal.h"

namespace sio {

Port g_port;
Counters g_cnt;

namespace {

constexpr uint32_t SIO_BASE = 0x1F801040u;
constexpr uint32_t DEBUG_POLL_EVERY = 1024u;
// Number of status reads that still see the acknowledge bit after it is set; sio_read counts them
// down.
constexpr int ACK_VISIBLE_READS = 2;
// The mode registers' bits that hold what is written: the pad port's reload
// factor, length and parity (bits 0-5) and clock polarity (bit 8), the
// second port's eight bits; the rest read 0.
constexpr uint32_t MODE_BITS = 0x013Fu;
constexpr uint32_t SIO1_MODE_BITS = 0x00FFu;

// Register indexes: offset from the base rotated right by one bit.
enum Reg : uint32_t {
    REG_DATA = 0x0 >> 1,
    REG_STAT = 0x4 >> 1,
    REG_MODE = 0x8 >> 1,
    REG_CTRL = 0xA >> 1,
    REG_BAUD = 0xE >> 1,
    REG_SIO1_MODE = 0x18 >> 1,
    REG_SIO1_CTRL = 0x1A >> 1,
    REG_SIO1_BAUD = 0x1E >> 1,
};

// The rotation moves an odd offset's low bit to bit 31, so it matches no register: 0x1F80104A
// gives 5 (REG_CTRL), while 0x1F80104B gives 0x80000005 and falls to the default case. Masking to
// 16 bits makes the segment mirrors of an address decode alike.
inline uint32_t reg_index(uint32_t paddr) {
    const uint32_t off = (paddr - SIO_BASE) & 0xFFFFu;
    return (off >> 1) | (off << 31);
}

// -1 means not read yet. sio_store_commutes depends on telling that apart from 0.
int s_sync_rx = -1;  // PSX_SIO_PAD_SYNC_RX, read on the first data write

// Drops the shifting byte, the buffered byte and the pending acknowledge together. Bus ownership,
// timing_active and the status bits are left to the caller, as the callers treat them differently.
void cancel_in_flight() {
    g_port.shift_active = g_port.shift_remaining = 0;
    g_port.tx_buffered = 0;
    g_port.shift_ack_irq_en = g_port.tx_buffer_ack_irq_en = 0;
    g_port.pending_ack = g_port.ack_remaining = g_port.pending_ack_irq_en = 0;
}

// Latches who caused the coming interrupt when the byte finishes, because by the time the
// acknowledge fires the card may have moved on. diag_irq reads these fields.
void attribute_irq(int source) {
    g_port.irq_source = uint8_t(source);
    g_port.irq_slot = uint8_t(g_port.selected_slot);
    g_port.irq_delay = uint8_t(SIO_ACK_DELAY);
    g_port.irq_mc_state = uint8_t(g_card.live.state);
    g_port.irq_byte_seq = sio_get_seq();
}

void fire_ack() {
    g_port.pending_ack = 0;
    g_port.stat |= STAT_ACK;
    g_port.ack_visible_reads = ACK_VISIBLE_READS;
    // The interrupt is wanted if the enable bit was set when the byte was written or is set now,
    // so clearing it during the transfer does not hold the interrupt back.
    const bool irq = g_port.pending_ack_irq_en || (g_port.ctrl & CTRL_ACK_IRQ_ENABLE);
    g_port.pending_ack_irq_en = 0;
    // Raised only when the status bit goes from clear to set. Until the CPU writes CTRL_ACK_IRQ,
    // further acknowledges set STAT_ACK but raise nothing.
    if (irq && !(g_port.stat & STAT_IRQ)) {
        g_port.stat |= STAT_IRQ;
        const uint32_t before = i_stat;
        psx_irq_raise(PSX_IRQ_SIO0, 0);
        psx_device_note(PSX_DEVICE_SIO_IRQ, 0);
        diag_irq(before);
        if (g_port.active_device == DEV_CARD) diag_handoff(5, 0);
    }
}

// Leaves the status bits and timing_active alone: the two callers need different status, and a
// byte started from the buffer finds the timing already running.
void start_shift(uint8_t byte, int ack_irq_en) {
    g_port.shift_byte = byte;
    g_port.shift_active = 1;
    g_port.shift_remaining = int32_t(SIO_BYTE_CYCLES);
    g_port.shift_ack_irq_en = ack_irq_en;
}

// Runs the router with the acknowledge bit as the device's answer channel.
bool route_and_take_ack(uint8_t byte) {
    // Cleared first so an acknowledge left from an earlier byte is not taken for this one's
    // answer, and again afterwards so the CPU sees the bit only once fire_ack sets it.
    g_port.stat &= uint16_t(~STAT_ACK);
    process_byte(byte);
    const bool acked = g_port.stat & STAT_ACK;
    g_port.stat &= uint16_t(~STAT_ACK);
    return acked;
}

void complete_shift() {
    const uint8_t byte = g_port.shift_byte;
    if (byte == 0x01 && g_card.live.state >= 10 && g_card.live.state <= 12) ++g_cnt.pad_in_card_data;
    const bool acked = route_and_take_ack(byte);
    g_port.shift_active = 0;
    // Must follow routing, since an address byte selects the device while it is being processed.
    attribute_irq(g_port.active_device == DEV_CARD ? 1 : 2);
    if (acked) {
        g_port.pending_ack = 1;
        g_port.ack_remaining = int32_t(SIO_ACK_DELAY);
        // Has to be copied before the buffered byte starts below, because start_shift overwrites
        // shift_ack_irq_en with that byte's own setting.
        g_port.pending_ack_irq_en = g_port.shift_ack_irq_en;
        psx_device_note(PSX_DEVICE_SIO_ACK_DUE, SIO_ACK_DELAY);
    }
    if (g_port.tx_buffered) {
        // The buffered byte gets a full byte time from this point, and pace_walk goes on spending
        // its remaining budget on it. It can therefore be shifting while the previous byte's
        // acknowledge is still pending.
        start_shift(g_port.tx_buffer, g_port.tx_buffer_ack_irq_en);
        g_port.tx_buffered = 0;
        ++g_port.bus_byte_index;
        ++g_cnt.promoted;
        if (g_port.bus_owner == 1) ++g_cnt.promoted_card;
        g_port.stat = uint16_t((g_port.stat & ~STAT_ACK) | STAT_RX_READY | STAT_TX_DONE);
    } else {
        g_port.stat = uint16_t((g_port.stat & ~STAT_ACK) | STAT_ANSWERED);
    }
}

// Spends the budget from event to event, so one large step fires the same events in the same order
// as many small ones. With budget 100, 60 left on the shift and 30 on the acknowledge, it spends
// 30 and fires the acknowledge, spends 30 more and completes the byte, then carries on with 40.
void pace_walk(int64_t budget) {
    for (;;) {
        const bool shifting = g_port.shift_active;
        const bool acking = g_port.pending_ack;
        const int64_t s = g_port.shift_remaining, a = g_port.ack_remaining;
        // Out of budget is not enough to stop: an event that has just reached 0 is still due and
        // must fire in this call.
        if (budget <= 0 && (!shifting || s > 0) && (!acking || a > 0)) break;
        if (shifting && s <= 0) {
            complete_shift();
            continue;
        }
        if (acking && a <= 0) {
            fire_ack();
            continue;
        }
        const bool shift_in_budget = shifting && s <= budget;
        const int64_t step = shift_in_budget ? s : budget;
        // On a tie between both events the shift goes first. An acknowledge that falls exactly on
        // the end of the budget, with no shift ending by then, still counts as reached.
        const bool ack_first = acking && (a < step || (a == step && !shift_in_budget));
        const int64_t spend = ack_first ? a : step;
        if (shifting) g_port.shift_remaining = int32_t(s - spend);
        if (acking) g_port.ack_remaining = int32_t(a - spend);
        budget -= spend;
        if (!ack_first && !shift_in_budget) break;  // nothing fires within the budget
    }
    // Lets sio_advance return at once until a write starts something new.
    if (!g_port.shift_active && !g_port.pending_ack) g_port.timing_active = 0;
}

// Counts calls, not cycles: one step per register access or tick. It returns early unless an
// interrupt is pending with a count above 0, and raises when the count reaches 0.
void legacy_countdown_step() {
    if (!g_port.irq_pending || g_port.irq_countdown <= 0) return;
    if (--g_port.irq_countdown > 0) return;
    g_port.irq_pending = 0;
    g_port.ack_visible_reads = ACK_VISIBLE_READS;
    const bool was_clear = !(g_port.stat & STAT_IRQ);
    // 0x85 is TX_READY, TX_DONE and ACK; 0x285 below adds STAT_IRQ. As in fire_ack, the interrupt
    // is raised only if that bit was clear.
    g_port.stat |= 0x85;
    if (was_clear) {
        g_port.stat |= 0x285;
        const uint32_t before = i_stat;
        psx_irq_raise(PSX_IRQ_SIO0, 1);
        psx_device_note(PSX_DEVICE_SIO_IRQ, 1);
        diag_irq(before);
    }
}

void count_access() {
    // Gives the device server a turn on every 1024th register access, so a program that only polls
    // this port still lets it run.
    if (++g_port.debug_poll_counter % DEBUG_POLL_EVERY == 0) psx_device_server_turn();
}

void reset_engine() {
    g_port.active_device = DEV_NONE;
    g_port.irq_pending = g_port.irq_countdown = 0;
    g_port.ack_visible_reads = 0;
    cancel_in_flight();
    g_port.bus_owner = g_port.bus_byte_index = 0;
    g_port.timing_active = 0;
}

void write_data(uint8_t byte) {
    g_port.tx_data = byte;
    ++g_cnt.tx_writes;
    g_cnt.last_ctrl_on_tx = g_port.ctrl;
    // These bytes are logged before the transmit gate, so gated writes appear too. Arming comes
    // first so that the 0x81 that starts the log is itself in it.
    if (byte == 0x52 || byte == 0x53 || byte == 0x57 || byte == 0x81) {
        if (byte == 0x81 && (g_port.ctrl & CTRL_SELECT)) diag_handoff_arm();
        diag_handoff(4, byte);
    }
    if (!(g_port.ctrl & CTRL_TX_ENABLE)) {
        ++g_cnt.tx_gated;
        return;
    }
    if (s_sync_rx < 0) s_sync_rx = psx_env_flag("PSX_SIO_PAD_SYNC_RX");
    // The immediate path serves the pad only: the card must not be active, and the byte must be
    // 0x01 or belong to an exchange the pad already holds.
    const bool immediate = s_sync_rx && g_port.active_device != DEV_CARD &&
        (byte == 0x01 || g_port.active_device == DEV_PAD || g_port.bus_owner == 2);
    if (!immediate) {
        // The first byte after a select names the owner: 0x81 gives 1 (card), 0x01 gives 2 (pad),
        // anything else 3. Later bytes keep it.
        if (g_port.bus_byte_index == 0) g_port.bus_owner = byte == 0x81 ? 1 : byte == 0x01 ? 2 : 3;
        ++g_port.bus_byte_index;
        // Sampled at the write and carried with the byte, so a buffered byte keeps its own setting
        // even if the control register changes before it shifts.
        const int irq_en = (g_port.ctrl & CTRL_ACK_IRQ_ENABLE) ? 1 : 0;
        // One byte can wait behind the one shifting. Of three quick writes the first shifts, the
        // second is buffered and the third is dropped and counted.
        if (g_port.shift_active) {
            if (!g_port.tx_buffered) {
                g_port.tx_buffer = byte;
                g_port.tx_buffered = 1;
                g_port.tx_buffer_ack_irq_en = irq_en;
                g_port.stat &= uint16_t(~STAT_TX_DONE);
                ++g_cnt.tx_buffered;
            } else {
                ++g_cnt.tx_dropped;
            }
            return;
        }
        start_shift(byte, irq_en);
        g_port.stat &= uint16_t(~(STAT_TX_READY | STAT_TX_DONE));
        g_port.timing_active = 1;
        return;
    }
    // The immediate answer is in rx_data before the store returns, so any timed work still running
    // is thrown away first.
    cancel_in_flight();
    g_port.bus_owner = 2;
    ++g_port.bus_byte_index;
    g_port.timing_active = 0;
    const uint16_t before = g_port.stat;
    const bool acked = route_and_take_ack(byte);
    const bool irq_en = g_port.ctrl & CTRL_ACK_IRQ_ENABLE;
    if (acked && irq_en) {
        g_port.stat &= uint16_t(~(STAT_TX_READY | STAT_TX_DONE | STAT_ACK));
        g_port.pending_ack = 1;
        g_port.ack_remaining = int32_t(SIO_SYNC_ACK_DELAY);
        g_port.pending_ack_irq_en = 1;
        // Without this flag sio_advance would skip the port and the acknowledge would never fire.
        g_port.timing_active = 1;
        psx_device_note(PSX_DEVICE_SIO_ACK_DUE, SIO_SYNC_ACK_DELAY);
        attribute_irq(2);
    } else {
        g_port.stat |= STAT_RESET;
    }
    sio_card_arm_audit_record(g_port.active_device, g_port.ctrl, before, g_port.stat, acked && irq_en,
                              g_port.irq_countdown);
}

void write_ctrl(uint16_t value) {
    const uint16_t old = g_port.ctrl;
    g_port.ctrl = value;
    // Clearing STAT_IRQ is what allows fire_ack to raise the next interrupt.
    if (value & CTRL_ACK_IRQ) {
        g_port.stat &= uint16_t(~(STAT_ACK | STAT_IRQ));
        g_port.ack_visible_reads = 0;
    }
    if (value & CTRL_RESET) {
        // The abort counters and the transaction close read the live card state, so they come
        // before mc_reset_interface puts it back to idle.
        if (mc_live_busy()) {
            ++g_cnt.mc_abort;
            g_cnt.mc_abort_state = g_card.live.state;
            g_cnt.mc_abort_ctrl = value;
        }
        if (diag_txn_is_open()) diag_txn_close(3);
        g_port.stat = STAT_RESET;
        // Clears the control value stored above as well: other bits written along with the reset
        // bit do not survive.
        g_port.mode = g_port.ctrl = g_port.baud = 0;
        pad_exchange_idle();
        mc_reset_interface();
        reset_engine();
        return;
    }
    const bool sel_rise = (value & CTRL_SELECT) && !(old & CTRL_SELECT);
    const bool sel_fall = !(value & CTRL_SELECT) && (old & CTRL_SELECT);
    if (sel_rise) g_port.bus_owner = g_port.bus_byte_index = 0;
    // Turning transmit off cancels whatever is in flight without delivering it or its interrupt.
    // While select stays on, the bus owner is kept.
    if ((old & CTRL_TX_ENABLE) && !(value & CTRL_TX_ENABLE) &&
        (g_port.shift_active || g_port.tx_buffered || g_port.pending_ack)) {
        cancel_in_flight();
        if (!(value & CTRL_SELECT)) g_port.bus_owner = g_port.bus_byte_index = 0;
        g_port.timing_active = 0;
        g_port.stat |= STAT_RESET;
    }
    if (sel_fall) {
        // The close and the 0x52 check need the card's live state and must run before
        // mc_clear_protocol_on_deselect clears the protocol fields.
        if (g_port.active_device == DEV_CARD) {
            if (diag_txn_is_open()) diag_txn_close(6);
            if (g_card.live.cmd == 0x52 && g_card.live.state == 4) {
                diag_handoff_arm();
                diag_handoff(1, 0x52);
            }
        }
        mc_clear_protocol_on_deselect();
        pad_exchange_idle();
        g_port.active_device = DEV_NONE;
        // A byte still shifting at deselect never reaches the device, and a pending acknowledge
        // never fires.
        cancel_in_flight();
        g_port.bus_owner = g_port.bus_byte_index = 0;
        g_port.timing_active = 0;
        g_port.stat |= STAT_RESET;
    }
}

}  // namespace

// Hands one byte to the device that holds the port; with none active, mc_route_address decides.
// States are saved first so the trace can show before and after.
void process_byte(uint8_t byte) {
    const uint8_t mc_before = uint8_t(g_card.live.state);
    const uint8_t dev_before = uint8_t(g_port.active_device);
    const uint32_t aborts = g_cnt.mc_abort;
    switch (g_port.active_device) {
    case DEV_PAD: pad_process_byte(byte); break;
    case DEV_CARD:
        if (g_card.live.state != 0 || byte == 0x81) {
            mc_process_byte(byte);
            break;
        }
        // The card's exchange is over and this byte does not address it again, so the port is
        // released. 0x01 goes straight to the pad; any other byte reads back 0xFF with no
        // acknowledge.
        g_port.active_device = DEV_NONE;
        g_port.selected_slot = (g_port.ctrl & CTRL_PORT2) ? 1 : 0;
        if (byte == 0x01) {
            g_port.active_device = DEV_PAD;
            pad_process_byte(byte);
        } else {
            g_port.rx_data = 0xFF;
            g_port.stat |= STAT_RESET;
        }
        break;
    default:
        g_port.selected_slot = (g_port.ctrl & CTRL_PORT2) ? 1 : 0;
        mc_route_address(byte);
        break;
    }
    // Either branch advances the sequence by one, so byte numbers do not depend on whether the
    // ring is on.
    if (g_byte_trace) [[unlikely]]
        diag_trace(byte, mc_before, dev_before, g_cnt.mc_abort != aborts);
    else diag_trace_count();
}

}  // namespace sio

using namespace sio;

extern "C" {

void sio_init(void) {
    std::memset(&g_port, 0, sizeof g_port);
    g_port.rx_data = 0xFF;
    g_port.stat = STAT_RESET;
    pad_reset_state();
    mc_reset_all();
    if (diag_txn_is_open()) diag_txn_close(6);
}

uint32_t sio_read(uint32_t paddr, int) {
    count_access();
    // Steps before the register is read, so the poll that brings the count to 0 already sees the
    // new status.
    legacy_countdown_step();  // sio_tick(0)
    switch (reg_index(paddr)) {
    case REG_DATA:
        // Only the ready flag is consumed; rx_data stays, and a second read returns the same byte.
        g_port.stat &= uint16_t(~STAT_RX_READY);
        if (g_port.active_device == DEV_CARD && g_card.live.state >= 10 && g_card.live.state <= 12)
            psx_device_card_data_arm(g_port.rx_data, g_card.live.state, g_card.live.data_idx, mc_card_port());
        return g_port.rx_data;
    case REG_STAT: {
        const uint16_t v = g_port.stat;
        // The value was taken before the clear, so both counted reads return the bit: with a count
        // of 2, reads one and two see it and read three does not.
        if (g_port.ack_visible_reads > 0 && --g_port.ack_visible_reads == 0) g_port.stat &= uint16_t(~STAT_ACK);
        return v;
    }
    case REG_MODE: return g_port.mode;
    case REG_CTRL: return g_port.ctrl;
    case REG_BAUD: return g_port.baud;
    case REG_SIO1_MODE: return g_port.sio1_mode;
    case REG_SIO1_CTRL: return g_port.sio1_ctrl;
    case REG_SIO1_BAUD: return g_port.sio1_baud;
    default: return 0;
    }
}

// A store that starts no timing of its own (no byte clocked out, no
// acknowledge armed; it may cancel what runs) and reads nothing a step
// between events changes: stepping the port to now before it or after it
// leaves the same port. A data byte while one shifts is buffered or dropped;
// the pad's immediate answer (PSX_SIO_PAD_SYNC_RX) arms an acknowledge. A
// pending legacy countdown counts polls, not cycles, so its event moves with
// the port's own time.
int sio_store_commutes(uint32_t paddr) {
    if (g_port.irq_pending && g_port.irq_countdown > 0) return 0;
    if (reg_index(paddr) != REG_DATA) return 1;
    // Before the first data write s_sync_rx is -1, and the store is then reported as not
    // commuting.
    return g_port.shift_active && s_sync_rx == 0;
}

// The bus's read of a quiet port: a poll's tick then only counts a pending
// legacy interrupt down, so with none pending the read is all there is.
int sio_read_if_idle(uint32_t paddr, uint32_t* out) {
    // When 0 is returned, *out is not written and the access is not counted; the caller has to do
    // the full read.
    if (g_port.irq_pending && g_port.irq_countdown > 0) return 0;
    *out = sio_read(paddr, 0);
    return 1;
}

void sio_write(uint32_t paddr, uint32_t value, int) {
    count_access();
    // Runs before the store, so a CTRL_ACK_IRQ write also clears a status bit this step has just
    // set.
    legacy_countdown_step();  // sio_tick(0)
    switch (reg_index(paddr)) {
    case REG_DATA: write_data(uint8_t(value)); break;
    case REG_MODE: g_port.mode = uint16_t(value & MODE_BITS); break;
    case REG_CTRL: write_ctrl(uint16_t(value)); break;
    case REG_BAUD: g_port.baud = uint16_t(value); break;
    case REG_SIO1_MODE: g_port.sio1_mode = uint16_t(value & SIO1_MODE_BITS); break;
    case REG_SIO1_CTRL:
        // Its reset bit puts the port back to rest, as the pad port's does.
        if (value & CTRL_RESET) g_port.sio1_mode = g_port.sio1_ctrl = g_port.sio1_baud = 0;
        else g_port.sio1_ctrl = uint16_t(value & ~0x50u);
        break;
    case REG_SIO1_BAUD: g_port.sio1_baud = uint16_t(value); break;
    default: break;
    }
}

// Takes one countdown step per call, whatever the cycle count. With 0 or fewer cycles that step is
// all it does.
void sio_tick(int cycles) {
    if (cycles > 0) pace_walk(cycles);
    legacy_countdown_step();
}

void sio_tick_quantum(void) { sio_tick(64); }

// A poll's tick only counts down a pending legacy interrupt: with none
// pending, any number of them changes nothing.
uint64_t sio_tick_idle_polls(void) { return (g_port.irq_pending && g_port.irq_countdown > 0) ? 0 : ~uint64_t(0); }

// Cycle time only: unlike sio_tick it leaves the legacy countdown alone.
void sio_advance(uint32_t cycles) {
    if (cycles == 0) return;
    ++g_cnt.advance_called;
    if (!g_port.timing_active) return;
    ++g_cnt.advance_with_work;
    pace_walk(cycles);
}

// Returns the nearest event: 500 left on a shift and 120 on an acknowledge give 120. The end of a
// shift counts although it raises nothing itself, because whether an acknowledge follows is known
// only once the byte is routed. A mask without SIO0 gives PSX_NO_EVENT.
uint32_t sio_cycles_to_irq(uint32_t mask) {
    if (!(mask & (1u << PSX_IRQ_SIO0))) return PSX_NO_EVENT;
    uint32_t ev = (g_port.irq_pending && g_port.irq_countdown > 0) ? uint32_t(g_port.irq_countdown) : PSX_NO_EVENT;
    if (g_port.timing_active) {
        if (g_port.pending_ack && g_port.ack_remaining > 0 && uint32_t(g_port.ack_remaining) < ev)
            ev = uint32_t(g_port.ack_remaining);
        if (g_port.shift_active && g_port.shift_remaining > 0 && uint32_t(g_port.shift_remaining) < ev)
            ev = uint32_t(g_port.shift_remaining);
    }
    return ev;
}

// The peeks have none of sio_read's side effects: they clear no ready flag, use up no acknowledge
// read and count no access.
uint16_t sio_peek_stat(void) { return g_port.stat; }
uint16_t sio_peek_ctrl(void) { return g_port.ctrl; }
uint8_t sio_peek_rx_data(void) { return g_port.rx_data; }
int32_t sio_peek_ack_visible_reads(void) { return g_port.ack_visible_reads; }

}  // extern "C"
