// The interrupt controller's register face on the bus: I_STAT and I_MASK.
// The pad driver paces on I_STAT polls, so a read also ticks the port.
#include "psx_core_observer.h"
#include "psx_irq.h"

// One program: the machine's globals and services are addressed directly,
// not through the position-independent code's table.
#pragma GCC visibility push(hidden)
#include "psx_clock.h"
#include "psx_devices.h"
#include "psx_event_interest.h"
#include "psx_irq_diag.h"
#include "psx_memory.h"
#include "psx_sio.h"
#pragma GCC visibility pop

namespace {

int s_tick_taken;  // the next I_STAT read has had its pad tick already

}  // namespace

extern "C" {

// An SIO that cannot say how long its ticks stay idle is ticked once per poll.
__attribute__((weak)) uint64_t sio_tick_idle_polls(void) { return 0; }

void interrupts_init(void) {
    s_tick_taken = 0;
    interrupts_reset_lines();
}

}  // extern "C"

namespace {

// port_quiet() is psx_sched_quiet(PSX_SCHED_SIO), asked only when it decides.
template <class PortQuiet>
inline uint32_t read_register(uint32_t paddr, PortQuiet port_quiet) {
    switch (paddr & ~3u) {
    case PSX_I_STAT_ADDR:
        // The pad driver paces on I_STAT polls; a tick with nothing counting
        // down changes nothing, and a port with nothing due needs no step.
        if (s_tick_taken) {
            s_tick_taken = 0;
            return i_stat;
        }
        if (sio_tick_idle_polls() && port_quiet()) [[likely]]
            return i_stat;
        psx_sched_sync(PSX_SCHED_SIO);
        sio_tick(0);
        psx_sched_device_changed(PSX_SCHED_SIO);
        return i_stat;
    case PSX_I_MASK_ADDR: return i_mask;
    default: return 0;
    }
}

}  // namespace

extern "C" {

uint32_t interrupts_read_now(uint32_t paddr) {
    return read_register(paddr, [] { return psx_sched_quiet(PSX_SCHED_SIO) != 0; });
}

uint32_t interrupts_read_quiet(uint32_t paddr, int port_quiet) {
    return read_register(paddr, [port_quiet] { return port_quiet != 0; });
}

uint64_t interrupts_istat_polls(uint64_t n) {
    if (sio_tick_idle_polls() >= n) return n;
    const uint32_t seen = i_stat;
    for (uint64_t k = 0; k < n; ++k) {
        sio_tick(0);
        if (i_stat != seen) {
            s_tick_taken = 1;
            psx_sched_device_changed(PSX_SCHED_SIO);
            return k;
        }
    }
    if (n) psx_sched_device_changed(PSX_SCHED_SIO);
    return n;
}

uint32_t interrupts_read(uint32_t paddr) {
    // Every line raised by now is in I_STAT: the devices with an event due come up first.
    psx_devices_service_to_now();
    return interrupts_read_now(paddr);
}

void interrupts_write_now(uint32_t paddr, uint32_t value, uint32_t lanes) {
    switch (paddr & ~3u) {
    case PSX_I_STAT_ADDR: {
        const uint32_t before = i_stat;
        i_stat &= (value | ~lanes) & PSX_IRQ_LINE_MASK;
        if ((before & ~i_stat) & (1u << PSX_IRQ_VBLANK)) ++g_vblank_ack_count;
        if (g_psx_event_interest) [[unlikely]]
            g_psx_core_observer.istat_ack(before & ~i_stat);
        if (g_psx_irq_write_trace) [[unlikely]]
            psx_istat_write_note(before, i_stat, value);
        break;
    }
    case PSX_I_MASK_ADDR: {
        const uint32_t old = i_mask;
        i_mask = ((i_mask & ~lanes) | (value & lanes)) & PSX_IRQ_LINE_MASK;
        if (g_psx_irq_write_trace) [[unlikely]]
            psx_imask_write_note(old, i_mask, uint32_t(__builtin_popcount(lanes)));
        // A card transfer's interrupt being switched on or off shows in the port's handoff log.
        sio_card_handoff_on_imask(old, i_mask);
        break;
    }
    default: return;
    }
    psx_irq_refresh_cause_ip2();
}

void interrupts_write(uint32_t paddr, uint32_t value, uint32_t lanes) {
    psx_devices_service_to_now();
    interrupts_write_now(paddr, value, lanes);
}

uint64_t psx_sched_istat_poll_skip(uint32_t period, uint64_t max_turns) {
    uint64_t n = psx_sched_istat_poll_room(period, max_turns);
    if (!n) return 0;
    n = interrupts_istat_polls(n);
    if (!n) return 0;
    g_mmio_access_count += n;
    psx_cycle_count += n * period;
    psx_devices_service_to_now();  // nothing is due: only the deadline moves
    return n;
}

}  // extern "C"
