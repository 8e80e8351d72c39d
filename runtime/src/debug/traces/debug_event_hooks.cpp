// The machine core's event notes, turned into event-ring entries and
// device-trace records: raised and acknowledged interrupts, deliveries and
// the reasons one was held back, DMA starts, completions and scheduling,
// the vertical blank and root-counter restarts; and the devices' notes,
// taken through their observer.
#include "debug/server/debug_internal.h"
#include "psx_clock.h"
#include "psx_debug_server.h"
#include "psx_device_observer.h"
#include "psx_event_hooks.h"
#include "psx_gpu_timeline.h"
#include "psx_irq.h"
#include "psx_timers.h"

extern "C" void device_trace_note(uint32_t source, uint32_t detail);

namespace {

enum Kind { IRQ_DELIVER = 1, IRQ_GATE, ISTAT_RAISE, ISTAT_CHANGE, DMA_KICK, DMA_DONE, MODE, DMA_SCHED, ENQ, DEQ };
// Event numbers of ENQ and DEQ entries beside the DMA channels' 1..7.
constexpr int VBLANK_EVENT = 16, CD_COMMAND_EVENT = 17, CD_READ_EVENT = 18, CD_IRQ_EVENT = 19, TIMER_EVENT = 24,
              SIO_EVENT = 28;

struct {
    int last_gate;  // the last recorded outcome of a check: 0 delivered, else the gate reason
    uint32_t checked_istat;
} s_ev;

// The ring is always on for the devices, as it is for the debug server's
// own entries: their notes are recorded whether or not anyone serves.
void device_event(int event, uint32_t value) {
    switch (event) {
    case PSX_DEVICE_CD_COMMAND: event_ring_record_aux(ENQ, CD_COMMAND_EVENT, value); break;
    case PSX_DEVICE_CD_READ_DUE: event_ring_record_aux(ENQ, CD_READ_EVENT, value); break;
    case PSX_DEVICE_CD_IRQ_SET: event_ring_record_aux(DEQ, CD_IRQ_EVENT, value); break;
    case PSX_DEVICE_CD_IRQ_PRESENTED: event_ring_record(ISTAT_RAISE, PSX_IRQ_CDROM); break;
    case PSX_DEVICE_SIO_ACK_DUE: event_ring_record_aux(ENQ, SIO_EVENT, value); break;
    case PSX_DEVICE_SIO_IRQ: event_ring_record_aux(DEQ, SIO_EVENT, value); break;
    default: break;
    }
}

// Registered before main, so the first command of the drive is seen.
[[maybe_unused]] const bool s_observing = [] {
    const PsxDeviceObserver observer{device_event, debug_server_poll, card_read_summary_record, card_data_writes_arm,
                                     gpu_timeline_note};
    psx_device_observer_set(&observer);
    return true;
}();

}  // namespace

extern "C" {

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
