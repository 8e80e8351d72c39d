// The machine core's event notes, turned into event-ring entries and
// device-trace records: raised and acknowledged interrupts, deliveries and
// the reasons one was held back, DMA starts, completions and scheduling,
// the vertical blank and root-counter restarts.
#include "debug/server/debug_internal.h"
#include "psx_cdrom.h"
#include "psx_clock.h"
#include "psx_event_hooks.h"
#include "psx_irq.h"
#include "psx_timers.h"

extern "C" void device_trace_note(uint32_t source, uint32_t detail);

namespace {

enum Kind { IRQ_DELIVER = 1, IRQ_GATE, ISTAT_RAISE, ISTAT_CHANGE, DMA_KICK, DMA_DONE, MODE, DMA_SCHED, ENQ, DEQ };
constexpr int VBLANK_EVENT = 16, TIMER_EVENT = 24;

struct {
    int last_gate;  // the last recorded outcome of a check: 0 delivered, else the gate reason
    uint32_t checked_istat;
} s_ev;

}  // namespace

extern "C" {

int32_t g_psx_event_interest = 0;

void psx_event_ring_enable(int on) {
    g_psx_event_interest = (g_psx_event_interest & ~PSX_EVENT_RING) | (on ? PSX_EVENT_RING : 0);
}

void psx_event_irq_raised(int line, int note) {
    // The scheduled blank is noted by psx_event_vblank, once per blank.
    if (line == PSX_IRQ_VBLANK) return;
    if (g_psx_event_interest & PSX_EVENT_DEVTRACE) device_trace_note(uint32_t(line), uint32_t(note));
    if (!(g_psx_event_interest & PSX_EVENT_RING)) return;
    if (line >= PSX_IRQ_TIMER0 && line <= PSX_IRQ_TIMER2) {
        uint16_t count = 0, target = 0;
        timers_get_debug(uint32_t(line - PSX_IRQ_TIMER0), &count, &target, nullptr, nullptr);
        // Note 1: the count met its target; else it wrapped and the count is shown.
        event_ring_record_aux(DEQ, TIMER_EVENT + line - PSX_IRQ_TIMER0, note == 1 ? target : count);
    }
}

void psx_event_vblank(uint32_t cycles_to_next) {
    if (g_psx_event_interest & PSX_EVENT_DEVTRACE) device_trace_note(0, 0);
    if (!(g_psx_event_interest & PSX_EVENT_RING)) return;
    const uint64_t now = psx_get_cycle_count();
    event_ring_record(ISTAT_RAISE, 0);
    event_ring_record_aux(DEQ, VBLANK_EVENT, uint32_t(now));
    event_ring_record_aux(ENQ, VBLANK_EVENT, uint32_t(now + cycles_to_next));
}

void psx_event_irq_check(void) {
    if (!(g_psx_event_interest & PSX_EVENT_RING) || i_stat == s_ev.checked_istat) return;
    s_ev.checked_istat = i_stat;
    event_ring_record(ISTAT_CHANGE, 0);
}

void psx_event_irq_gate(int reason) {
    // A check with no line pending holds nothing back.
    if (!(g_psx_event_interest & PSX_EVENT_RING) || !(i_stat & i_mask & PSX_IRQ_LINE_MASK) || reason == s_ev.last_gate)
        return;
    s_ev.last_gate = reason;
    event_ring_record(IRQ_GATE, reason);
}

void psx_event_irq_deliver(uint32_t resume_pc) {
    if (!(g_psx_event_interest & PSX_EVENT_RING)) return;
    s_ev.last_gate = 0;
    event_ring_record_aux(IRQ_DELIVER, 0, resume_pc);
}

void psx_event_istat_ack(uint32_t lines) {
    if (!(g_psx_event_interest & PSX_EVENT_RING) || !lines) return;
    s_ev.checked_istat = i_stat;
    event_ring_record_aux(ISTAT_CHANGE, 1, lines);
}

void psx_event_dma(char kind, int channel, uint32_t words, uint32_t chcr, uint32_t value) {
    if (!(g_psx_event_interest & PSX_EVENT_RING)) return;
    switch (kind) {
    case 'S':
        event_ring_record_aux(DMA_KICK, channel, chcr);
        event_ring_record_aux(ENQ, channel + 1, words);
        break;
    case 'C':
        event_ring_record_aux(DMA_DONE, channel, chcr);
        event_ring_record_aux(DEQ, channel + 1, chcr);
        break;
    case 'D': event_ring_record_aux(DMA_SCHED, channel, value); break;
    default: break;
    }
}

void psx_event_timer_mode(int counter, uint32_t target) {
    if (g_psx_event_interest & PSX_EVENT_RING) event_ring_record_aux(ENQ, TIMER_EVENT + counter, target);
}

}  // extern "C"
