// The interrupt controller's lines: I_STAT/I_MASK, the Cause IP2 mirror and
// the vertical-blank event that paces every frame. Its register face, which
// also ticks the pads, is the bus's (core/irq_regs.cpp).
#include <cstring>

// One program: the machine's globals and services are addressed directly,
// not through the position-independent code's table.
#pragma GCC visibility push(hidden)
#include "cpu_state.h"
#include "psx_clock.h"
#include "psx_cycle_scale.h"
#include "psx_event_interest.h"
#include "psx_irq_lines.h"
#include "psx_machine_links.h"
#include "psx_state_walk.h"
#pragma GCC visibility pop

namespace {

constexpr uint32_t CAUSE_IP2 = 1u << 10;        // hardware interrupt line of the controller
constexpr uint32_t MAX_FRAME_CYCLES = 680823u;  // the longer (PAL) frame

struct IrqState {
    uint32_t* cause;        // live Cause word of the CPU context
    uint32_t since_vblank;  // CPU cycles since the last vertical blank
};
IrqState s_irq;

inline bool lines_pending() { return (i_stat & i_mask & PSX_IRQ_LINE_MASK) != 0; }

}  // namespace

extern "C" {

uint32_t i_stat = 0;
uint32_t i_mask = 0;
uint64_t g_vblank_raise_count = 0;
uint64_t g_vblank_deliver_count = 0;
uint64_t g_vblank_ack_count = 0;
uint64_t g_irq_deliver_count = 0;
// The debug recorders set it; the lines, the bus and DMA test it before each note.
int32_t g_psx_event_interest = 0;

void interrupts_reset_lines(void) {
    i_stat = 0;
    i_mask = 0;
    s_irq.since_vblank = 0;
    g_vblank_raise_count = 0;
    g_vblank_deliver_count = 0;
    g_vblank_ack_count = 0;
    g_irq_deliver_count = 0;
    psx_irq_refresh_cause_ip2();
    psx_sched_device_reset(PSX_SCHED_IRQ);
}

void psx_irq_set_cause_ptr(uint32_t* cause) {
    s_irq.cause = cause;
    psx_irq_refresh_cause_ip2();
}

void psx_irq_refresh_cause_ip2(void) {
    if (!s_irq.cause) return;
    if (lines_pending()) *s_irq.cause |= CAUSE_IP2;
    else *s_irq.cause &= ~CAUSE_IP2;
}

void psx_irq_raise(int line, int note) {
    if (line < 0 || line >= PSX_IRQ_LINES) return;
    i_stat |= 1u << line;
    psx_irq_refresh_cause_ip2();
    if (g_psx_event_interest) [[unlikely]]
        g_psx_machine_links.irq_raised(line, note);
}

void psx_irq_clear(int line) {
    if (line < 0 || line >= PSX_IRQ_LINES) return;
    i_stat &= ~(1u << line);
    psx_irq_refresh_cause_ip2();
}

void interrupts_advance(uint32_t cycles) {
    uint64_t since = uint64_t(s_irq.since_vblank) + cycles;
    while (since >= g_psx_vblank_cycles) {
        since -= g_psx_vblank_cycles;
        ++g_vblank_raise_count;
        if (g_psx_event_interest) [[unlikely]]
            g_psx_machine_links.vblank_note(uint32_t(g_psx_vblank_cycles - since));
        psx_irq_raise(PSX_IRQ_VBLANK, 0);
        g_psx_machine_links.vblank();
        if (g_psx_midframe_audio_pump) g_psx_midframe_audio_pump();
        psx_guest_cycle_scale_on_vblank();
    }
    s_irq.since_vblank = uint32_t(since);
}

uint32_t interrupts_cycles_to_event(void) {
    return s_irq.since_vblank >= g_psx_vblank_cycles ? 0 : g_psx_vblank_cycles - s_irq.since_vblank;
}

uint32_t interrupts_cycles_to_vblank(void) {
    const uint64_t lag = psx_sched_lag(PSX_SCHED_IRQ);
    const uint32_t ev = interrupts_cycles_to_event();
    return ev > lag ? uint32_t(ev - lag) : 0u;
}

uint32_t interrupts_get_cycles_since_vblank(void) {
    psx_sched_sync(PSX_SCHED_IRQ);
    return s_irq.since_vblank;
}

uint32_t interrupts_peek_cycles_since_vblank(void) {
    // Until the next blank the controller's advance is an addition.
    const uint64_t lag = psx_sched_quiet_lag(PSX_SCHED_IRQ);
    if (lag != ~uint64_t(0)) [[likely]] {
        const uint64_t since = uint64_t(s_irq.since_vblank) + lag;
        if (since < g_psx_vblank_cycles) return uint32_t(since);
    }
    return interrupts_get_cycles_since_vblank();
}

void interrupts_set_cycles_since_vblank(uint32_t cycles) {
    s_irq.since_vblank = cycles;
    psx_sched_device_reset(PSX_SCHED_IRQ);
}

void interrupts_resync_after_restore(void) {
    psx_irq_refresh_cause_ip2();
    psx_next_service_cycle = 0;
}

uint32_t interrupts_snapshot_bytes(void) { return 12; }

}  // extern "C"

namespace {

struct IrqImage {
    uint32_t stat, mask, since;
};

// Section 4 in payload order; the older layout ends before the cycle count.
// A bit past the lines could raise one no handler acknowledges.
template <class V>
void walk_irq(V& v, IrqImage& m) {
    v.f(m.stat, 0u, PSX_IRQ_LINE_MASK);
    v.f(m.mask, 0u, PSX_IRQ_LINE_MASK);
    if (v.more()) v.f(m.since, 0u, MAX_FRAME_CYCLES);
}

bool load_irq(const uint8_t* data, uint32_t len, IrqImage& m) {
    m = {};
    psx_state::Loader ld(data, len);
    walk_irq(ld, m);
    return ld.ok();
}

}  // namespace

extern "C" {

void interrupts_snapshot_write(uint8_t* dst) {
    psx_sched_sync(PSX_SCHED_IRQ);
    IrqImage m{i_stat, i_mask, s_irq.since_vblank};
    psx_state::Saver w(dst);
    walk_irq(w, m);
}

int interrupts_snapshot_validate(const uint8_t* data, uint32_t len) {
    IrqImage m;
    return load_irq(data, len, m);
}

// The Cause mirror is brought up to date once every section is in.
int interrupts_snapshot_read(const uint8_t* data, uint32_t len) {
    IrqImage m;
    if (!load_irq(data, len, m)) return 0;
    i_stat = m.stat;
    i_mask = m.mask;
    interrupts_set_cycles_since_vblank(m.since);
    return 1;
}

}  // extern "C"
