// SIO0 diagnostics: fixed rings of every routed byte, every interrupt and
// every card command, the card hand-off log and the counters. Written as a
// side effect of the port; nothing here changes emulation.
#include <cstdlib>
#include <cstring>

#include "psx_clock.h"
#include "psx_device_bus.h"
#include "psx_env_flag.h"
#include "psx_irq_lines.h"
#include "psx_ram.h"
#include "sio_internal.h"

namespace sio {

namespace {

constexpr uint32_t GAME_BYTE_ADDR = 0x7514u;

// The three rings share one scheme: an index for the next slot to write, which wraps at the ring's
// size, and a sequence that keeps counting. For the byte ring the two can drift apart, because
// diag_trace_count moves trace_seq without writing a slot; never compute the slot from the
// sequence.
struct Diag {
    SioTraceRecord trace[SIO_TRACE_CAP];
    uint32_t trace_idx, trace_seq;
    SioIrqRecord irq[SIO_IRQ_CAP];
    uint32_t irq_idx, irq_seq;
    SioCardTxn txn[SIO_TXN_CAP];
    uint32_t txn_idx, txn_seq;
    // Built up here while a card transaction runs and copied into txn[] when it closes, so the
    // ring holds finished transactions only.
    SioCardTxn txn_cur;
    int txn_open;
    SioCardHandoff handoff[SIO_HANDOFF_CAP];
    uint32_t handoff_idx, handoff_count;
    // Set by diag_handoff_arm and never cleared, so the hand-off log keeps recording once it has
    // started.
    int handoff_armed;
    SioArmAudit audit[3];  // card, pad, none
};
Diag s_diag;

// Reads 0 until the RAM pointer is set, so a record made before then does not touch the bus.
uint8_t game_byte() { return g_psx_ram ? uint8_t(g_psx_device_bus.read_byte(GAME_BYTE_ADDR)) : 0; }

const bool s_byte_trace_env = psx_env_flag("PSX_SIO_TRACE");

}  // namespace

// Must stay below s_byte_trace_env: dynamic initialisation within one source file runs in order of
// definition, and placed above it this would copy a zero.
int32_t g_byte_trace = s_byte_trace_env;

// The sequence is machine state (interrupt records and card transactions
// refer to it), so it counts even with the ring off.
void diag_trace_count() { ++s_diag.trace_seq; }

// Runs after the device has handled the byte. The caller passes in the states from before routing,
// and the "after" fields are read from the live globals here, so calling it earlier would record
// the same state twice.
void diag_trace(uint8_t tx, uint8_t mc_before, uint8_t dev_before, uint8_t abort) {
    SioTraceRecord& r = s_diag.trace[s_diag.trace_idx];
    r.seq = s_diag.trace_seq;
    r.tx = tx;
    r.rx = g_port.rx_data;
    r.mc_before = mc_before;
    r.mc_after = uint8_t(g_card.live.state);
    r.dev_before = dev_before;
    r.dev_after = uint8_t(g_port.active_device);
    r.ctrl = g_port.ctrl;
    r.func = g_debug_current_func_addr;
    r.abort = abort;
    // Clamped before the narrowing cast: 300 is stored as 255 and -5 as 0, where a bare cast would
    // give 44 and 251.
    r.countdown = uint8_t(g_port.irq_countdown > 255 ? 255 : g_port.irq_countdown < 0 ? 0 : g_port.irq_countdown);
    r.in_exception = uint8_t(g_psx_device_bus.in_exception() != 0);
    r.game_byte = game_byte();
    r.sr = memory_get_sr();
    r.parked1 = uint8_t(g_card.parked[0].state);
    r.parked2 = uint8_t(g_card.parked[1].state);
    s_diag.trace_idx = (s_diag.trace_idx + 1) % SIO_TRACE_CAP;
    // Advances last, so whatever is stamped with trace_seq during routing shares this byte's
    // number. attribute_irq runs after routing and sees the next one: a byte traced as 41 leaves
    // irq_byte_seq at 42.
    ++s_diag.trace_seq;
}

// Call it after the interrupt is raised, with i_stat saved from before. Byte sequence, card state,
// source, slot and delay are the values attribute_irq latched when a byte finished; ctrl, active
// device and function are those of the moment of the interrupt.
void diag_irq(uint32_t istat_before) {
    SioIrqRecord& r = s_diag.irq[s_diag.irq_idx];
    r.seq = s_diag.irq_seq;
    r.byte_seq = g_port.irq_byte_seq;
    r.istat_before = istat_before;
    r.istat_after = i_stat;
    r.mc_state = g_port.irq_mc_state;
    r.active_device = uint32_t(g_port.active_device);
    r.ctrl = g_port.ctrl;
    r.func = g_debug_current_func_addr;
    r.game_byte = game_byte();
    r.source = g_port.irq_source;
    r.slot = g_port.irq_slot;
    r.delay = g_port.irq_delay;
    s_diag.irq_idx = (s_diag.irq_idx + 1) % SIO_IRQ_CAP;
    ++s_diag.irq_seq;
}

bool diag_txn_is_open() { return s_diag.txn_open; }

// Starts from a cleared record. A transaction that is still open is overwritten without reaching
// the ring, so close it first if it should be kept.
void diag_txn_open() {
    SioCardTxn& t = s_diag.txn_cur;
    std::memset(&t, 0, sizeof t);
    t.seq = s_diag.txn_seq;
    t.byte_seq_open = t.byte_seq_last = s_diag.trace_seq;
    t.func_open = g_debug_current_func_addr;
    t.port = uint8_t(g_card.slot);
    // -1 marks a sector not known yet, since 0 is a valid sector number; diag_txn_byte fills it
    // in.
    t.sector = -1;
    s_diag.txn_open = 1;
}

void diag_txn_byte(uint8_t sent, uint8_t answered, bool acked) {
    if (!s_diag.txn_open) return;
    SioCardTxn& t = s_diag.txn_cur;
    // Only the first 256 bytes are kept, but counting goes on: a transaction of 300 bytes stores
    // 256 and reports 300. The count stops at 0xFFFF, so it cannot return to 0 and overwrite the
    // start.
    if (t.bytes < 256) {
        t.sent[t.bytes] = sent;
        t.answered[t.bytes] = answered;
    }
    if (t.bytes < 0xFFFF) ++t.bytes;
    t.byte_seq_last = s_diag.trace_seq;
    // The first nonzero command sticks. Bit 7 is masked off because it flags replaced images and
    // is not part of the command: 0xD2 is recorded as 0x52.
    if (!t.cmd && (g_card.live.cmd & 0x7F)) t.cmd = g_card.live.cmd & 0x7F;
    if (g_card.live.state > 5 && t.sector < 0) t.sector = int16_t(g_card.live.sector);
    if (acked) ++t.acked;
}

// Does nothing when no transaction is open. The end state comes from the live card, so callers
// that reset the card must close first if they want the state it was in.
void diag_txn_close(uint8_t outcome) {
    if (!s_diag.txn_open) return;
    SioCardTxn& t = s_diag.txn_cur;
    t.outcome = outcome;
    t.func_close = g_debug_current_func_addr;
    t.end_state = uint8_t(g_card.live.state);
    s_diag.txn[s_diag.txn_idx] = t;
    s_diag.txn_idx = (s_diag.txn_idx + 1) % SIO_TXN_CAP;
    ++s_diag.txn_seq;
    s_diag.txn_open = 0;
}

// Picks the outcome from the state the card left on its way to idle. From state 12 or 18, an
// answer of 0x47 gives 1 and anything else 7; state 22 gives 1, state 1 gives 5, and the remaining
// states give 6.
void diag_txn_close_on_idle(uint32_t state_before, uint8_t answered) {
    uint8_t outcome = 6;
    if (state_before == 1) outcome = 5;
    else if (state_before == 12 || state_before == 18) outcome = answered == 0x47 ? 1 : 7;
    else if (state_before == 22) outcome = 1;
    if (s_diag.txn_open) s_diag.txn_cur.end_state = uint8_t(state_before);
    diag_txn_close(outcome);
}

void diag_handoff_arm() { s_diag.handoff_armed = 1; }

// Drops events until the log is armed. The kinds passed by the port code and the mask hook are 1
// for a deselect in state 4 of command 0x52, 2 and 3 for the SIO0 mask bit going on and off, 4 for
// a watched data write and 5 for an interrupt with the card active.
void diag_handoff(uint8_t kind, uint8_t byte) {
    if (!s_diag.handoff_armed) return;
    SioCardHandoff& h = s_diag.handoff[s_diag.handoff_idx];
    h.kind = kind;
    h.byte = byte;
    h.imask = uint16_t(i_mask & PSX_IRQ_LINE_MASK);
    h.store_pc = g_debug_last_store_pc;
    h.func = g_debug_current_func_addr;
    h.ctrl = g_port.ctrl;
    h.stat = g_port.stat;
    h.mc_state = g_card.live.state;
    h.cycle = psx_get_cycle_count();
    s_diag.handoff_idx = (s_diag.handoff_idx + 1) % SIO_HANDOFF_CAP;
    ++s_diag.handoff_count;
}

}  // namespace sio

using namespace sio;

extern "C" {

// The environment flag wins: with PSX_SIO_TRACE set, passing 0 leaves the trace on.
void sio_byte_trace_set(int on) { g_byte_trace = on || s_byte_trace_env; }

// Hands out the ring itself, not a copy. The index is the next slot to be written, so the newest
// record sits one before it, modulo SIO_TRACE_CAP. The returned sequence may exceed the number of
// records written, as it also counts bytes passed while the ring was off.
uint32_t sio_get_trace(const SioTraceRecord** ring, uint32_t* index) {
    if (ring) *ring = s_diag.trace;
    if (index) *index = s_diag.trace_idx;
    return s_diag.trace_seq;
}
uint32_t sio_get_seq(void) { return s_diag.trace_seq; }
void sio_set_seq_internal(uint32_t seq) { s_diag.trace_seq = seq; }

uint32_t sio_get_irq_ring(const SioIrqRecord** ring, uint32_t* index) {
    if (ring) *ring = s_diag.irq;
    if (index) *index = s_diag.irq_idx;
    return s_diag.irq_seq;
}

uint32_t sio_get_card_txns(const SioCardTxn** ring, uint32_t* index, int* open) {
    if (ring) *ring = s_diag.txn;
    if (index) *index = s_diag.txn_idx;
    if (open) *open = s_diag.txn_open;
    return s_diag.txn_seq;
}

// Points at the record still being filled, so its contents change as bytes arrive and the next
// transaction reuses it. Copy it to keep it.
const SioCardTxn* sio_get_card_txn_live(void) { return s_diag.txn_open ? &s_diag.txn_cur : nullptr; }

// The count is a running total: once it passes SIO_HANDOFF_CAP the whole ring is valid and the
// oldest entry is at the index.
const SioCardHandoff* sio_get_card_handoff(uint32_t* index, uint32_t* count) {
    if (index) *index = s_diag.handoff_idx;
    if (count) *count = s_diag.handoff_count;
    return s_diag.handoff;
}
uint32_t sio_card_handoff_cap(void) { return SIO_HANDOFF_CAP; }
int sio_card_handoff_armed(void) { return s_diag.handoff_armed; }

void sio_card_handoff_on_imask(uint32_t old_mask, uint32_t new_mask) {
    const uint32_t bit = 1u << PSX_IRQ_SIO0;
    if (!(old_mask & bit) && (new_mask & bit)) diag_handoff(2, 0);
    if ((old_mask & bit) && !(new_mask & bit)) diag_handoff(3, 0);
}

const SioArmAudit* sio_card_arm_audit_record(int owner, uint16_t ctrl, uint16_t stat_before, uint16_t stat_after,
                                             int armed, int32_t countdown) {
    // The audit order differs from the Device values: card (2) goes to row 0, pad (1) to row 1 and
    // the rest to row 2.
    SioArmAudit& a = s_diag.audit[owner == DEV_CARD ? 0 : owner == DEV_PAD ? 1 : 2];
    ++a.decisions;
    // One of the three counters moves per decision, so together they add up to decisions. When
    // both the enable bit and the device's acknowledge are missing, the enable bit gets the blame.
    if (armed) ++a.armed;
    else if (!(ctrl & CTRL_ACK_IRQ_ENABLE)) ++a.no_irq_enable;
    else ++a.no_device_ack;
    a.last_ctrl = ctrl;
    a.last_stat_before = stat_before;
    a.last_stat_after = stat_after;
    a.countdown = countdown;
    return &a;
}

// Seven words per row, so the pad's start at out[7]. The countdown is not among them;
// sio_get_card_arm_countdown_after returns it for the card row.
void sio_get_card_arm_audit(uint32_t out[21]) {
    if (!out) return;
    for (int i = 0; i < 3; ++i) {
        const SioArmAudit& a = s_diag.audit[i];
        uint32_t* o = out + i * 7;
        o[0] = a.decisions;
        o[1] = a.armed;
        o[2] = a.no_device_ack;
        o[3] = a.no_irq_enable;
        o[4] = a.last_ctrl;
        o[5] = a.last_stat_before;
        o[6] = a.last_stat_after;
    }
}

int32_t sio_get_card_arm_countdown_after(void) { return s_diag.audit[0].countdown; }

uint32_t sio_get_mc_probe_count(void) { return g_cnt.mc_probe; }
uint32_t sio_get_mc_ack_count(void) { return g_cnt.mc_ack; }
uint32_t sio_get_mc_cmd_count(void) { return g_cnt.mc_cmd; }
uint32_t sio_get_mc_read_count(void) { return g_cnt.mc_read; }
uint32_t sio_get_mc_read_done(void) { return g_cnt.mc_read_done; }
uint32_t sio_get_mc_last_caller(void) { return g_cnt.mc_last_caller; }
uint32_t sio_get_mc_abort_count(void) { return g_cnt.mc_abort; }
uint32_t sio_get_mc_abort_state(void) { return g_cnt.mc_abort_state; }
uint16_t sio_get_mc_abort_ctrl(void) { return g_cnt.mc_abort_ctrl; }
uint32_t sio_get_mc_max_state(void) { return g_cnt.mc_max_state; }
uint32_t sio_get_tx_writes(void) { return g_cnt.tx_writes; }
uint32_t sio_get_tx_gated(void) { return g_cnt.tx_gated; }
uint16_t sio_get_last_ctrl_on_tx(void) { return g_cnt.last_ctrl_on_tx; }
// Lives in g_port, which sio_init zeroes, so this count restarts there.
uint32_t sio_get_access_count(void) { return g_port.debug_poll_counter; }
uint64_t sio_get_advance_called(void) { return g_cnt.advance_called; }
uint64_t sio_get_advance_with_work(void) { return g_cnt.advance_with_work; }

void sio_get_pace_state(int64_t out[16]) {
    if (!out) return;
    // Readers go by position, so the constants in slots 0, 1, 11 and 15 must keep their places.
    // Slot 4 tells whether a byte waits now, slot 9 how many have waited. The 64-bit counters need
    // their casts, because a braced list rejects narrowing from unsigned to signed.
    const int64_t v[16] = {1,
                           64,
                           g_port.shift_active,
                           g_port.shift_remaining,
                           g_port.tx_buffered,
                           g_port.pending_ack,
                           g_port.ack_remaining,
                           g_port.bus_owner,
                           g_port.bus_byte_index,
                           int64_t(g_cnt.tx_buffered),
                           int64_t(g_cnt.tx_dropped),
                           0,
                           int64_t(g_cnt.promoted),
                           int64_t(g_cnt.promoted_card),
                           int64_t(g_cnt.pad_in_card_data),
                           0};
    std::memcpy(out, v, sizeof v);
}

void sio_get_burst_stats(void* out80) {
    // The caller's buffer must hold 80 bytes; all of them read as zero.
    if (out80) std::memset(out80, 0, 80);
}

void sio_get_freeze_diag(int* pending, int* countdown, uint16_t* status, uint16_t* control, int* card_busy) {
    if (pending) *pending = g_port.irq_pending;
    if (countdown) *countdown = g_port.irq_countdown;
    if (status) *status = g_port.stat;
    if (control) *control = g_port.ctrl;
    if (card_busy) *card_busy = sio_card_protocol_active();
}

}  // extern "C"
