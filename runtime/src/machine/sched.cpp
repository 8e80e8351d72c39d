// The device scheduler. Every device keeps its own time and the absolute
// cycle of its next event; the scheduler keeps the earliest of them, so a
// service with nothing due is a compare. A device is brought up to now at its
// event, at an access to its registers, or while it is in a state that moves
// with every service (a DMA paced by a device, a GPU list walking); between
// events a device's advance is additive, so one long step equals the many
// short ones the reference stepping takes.
#include <algorithm>
#include <array>
#include <cstdlib>

// One program: the machine's globals and services are addressed directly,
// not through the position-independent code's table.
#pragma GCC visibility push(hidden)
#include "common/env_registry.h"
#include "psx_clock.h"
#include "psx_sched_counters.h"
#include "psx_irq_lines.h"
#include "psx_machine_links.h"
#pragma GCC visibility pop

uint64_t g_spu_sample_deadline_queries = 0;
uint64_t g_spu_sample_service_checks = 0;
uint64_t g_spu_sample_service_pumps = 0;
// Cycles a linked list held the bus for: the CPU waits them out at the service.
uint32_t g_psx_dma_cpu_steal = 0;

namespace {

constexpr uint64_t NEVER = ~uint64_t(0);
constexpr uint32_t MAX_STEP = 0x7FFFFFFFu;
constexpr int ORDER[PSX_SCHED_DEVICES] = {PSX_SCHED_SIO, PSX_SCHED_CDROM,  PSX_SCHED_SPU,
                                          PSX_SCHED_DMA, PSX_SCHED_TIMERS, PSX_SCHED_IRQ};

struct Sched {
    uint64_t synced[PSX_SCHED_DEVICES];  // each device's own time
    uint64_t next[PSX_SCHED_DEVICES];    // absolute cycle of its next event
    uint64_t next_min;
    uint32_t polled;  // devices stepped at every service (dma_sched_ask)
    uint64_t wake;    // before it a step of those devices only counts down: no service needs it
    uint64_t awake;   // the earlier of next_min and wake: a service below it has nothing to do
    uint32_t busy;    // devices being advanced now: no nested advance
    int32_t reference;
    uint64_t ref_synced;  // the one time of every device under reference stepping
    uint64_t events;      // steps that ended at a device's event
};
Sched s = {{}, {NEVER, NEVER, NEVER, NEVER, NEVER, NEVER}, NEVER, 0, NEVER, NEVER, 0, 0, 0, 0};

// Register reads that work a quiet device's state out instead of stepping it.
struct Peeks {
    int on = 1;
    Peeks() {
        const char* e = psx_env_get("PSX_DEVICE_PEEKS");
        on = !(e && e[0] == '0');
        g_psx_sched_port_quiet_from = on ? 0 : NEVER;
    }
};
Peeks s_peeks;

// The mid-frame audio pump's sample events ride on the SPU's own: while
// they are wanted the SPU also asks for the next multiple of a sample.
struct SamplePump {
    PsxMidframeAudioPump hook = nullptr;
    bool events = true;  // PSX_SPU_SAMPLE_EVENTS=0 leaves only the vertical blanks
    bool wanted() const { return hook && events && (g_psx_machine_links.spu_ctrl() & 0x40u); }
};
SamplePump s_pump;

inline uint32_t pump_bound(uint32_t ev) {
    if (!s_pump.hook || !s_pump.wanted()) [[likely]]
        return ev;
    const uint32_t gap = SPU_CYCLES_PER_SAMPLE - uint32_t(s.synced[PSX_SCHED_SPU] % SPU_CYCLES_PER_SAMPLE);
    return std::min(ev, gap);
}

inline void pump_at(int d) {
    if (d != PSX_SCHED_SPU || !s_pump.hook) [[likely]]
        return;
    if (s.synced[d] % SPU_CYCLES_PER_SAMPLE == 0 && s_pump.wanted()) s_pump.hook();
}

// Cycles from the device's own time to its next event, whatever I_MASK says:
// an I_STAT read must see a masked line raised on its cycle too.
[[gnu::always_inline]] inline uint32_t ask(int d) {
    switch (d) {
    case PSX_SCHED_SPU:
        g_spu_sample_deadline_queries++;
        return pump_bound(g_psx_machine_links.device[d].cycles_to_event());
    case PSX_SCHED_IRQ: return interrupts_cycles_to_event();
    default: return g_psx_machine_links.device[d].cycles_to_event();
    }
}

void step(int d, uint32_t c) {
    if (g_plp_cycle_diag) [[unlikely]] {
        ++g_plp_adv_calls;
        g_plp_adv_sum += c;
        if (c > g_plp_adv_max_chunk) g_plp_adv_max_chunk = c;
    }
    switch (d) {
    case PSX_SCHED_SPU:
        g_spu_sample_service_pumps++;
        g_psx_machine_links.device[d].advance(c);
        break;
    case PSX_SCHED_IRQ: interrupts_advance(c); break;
    default: g_psx_machine_links.device[d].advance(c); break;
    }
}

// The catch-up acts when now lies outside [next - period, next): a crossing,
// an unset point, or a clock that went back. One compare; a span of all
// ones while sampling is off never matches.
uint64_t s_sample_from = 0, s_sample_span = ~0ull;

// The bound below which a catch-up has nothing to do but move the service
// deadline on, kept with everything it depends on.
inline void calm_refresh() {
    const bool sampling = s_sample_span != ~0ull;  // the catch-up also watches the sample points
    s.awake = std::min(s.next_min, s.wake);
    g_psx_sched_calm_until = s.reference || sampling ? 0 : s.awake;
}

// The port's own time while a read may work its state out (psx_sched_quiet
// with nothing due), kept with what that depends on: peeks on and the port
// not being advanced.
inline void port_refresh() {
    const bool busy = (s.busy >> PSX_SCHED_SIO) & 1u;
    g_psx_sched_port_quiet_from = s_peeks.on && !busy ? s.synced[PSX_SCHED_SIO] : NEVER;
}

inline void recompute_min() {
    uint64_t m = s.next[0];
    for (int d = 1; d < PSX_SCHED_DEVICES; ++d) m = std::min(m, s.next[d]);
    s.next_min = m;
    calm_refresh();
}

// The earliest event after one device's moved from `was` by a new ask: a
// full scan only when that device held the earliest and its event went
// later, or while a device is being stepped (its own asks are not in the
// earliest yet).
inline void moved_min(int d, uint64_t was) {
    if (s.busy) recompute_min();
    else if (s.next[d] <= s.next_min) {
        s.next_min = s.next[d];
        calm_refresh();
    } else if (was == s.next_min) {
        recompute_min();
    }
}

void reask(int d) {
    // The port first: every one of its register stores asks again.
    uint32_t idle = PSX_NO_EVENT;
    const uint32_t ev = d == PSX_SCHED_SIO ? g_psx_machine_links.device[PSX_SCHED_SIO].cycles_to_event()
        : d == PSX_SCHED_DMA               ? g_psx_machine_links.dma_ask(&s.polled, &idle)
                                           : ask(d);
    s.next[d] = ev == PSX_NO_EVENT ? NEVER : s.synced[d] + std::max(ev, 1u);
    if (d == PSX_SCHED_DMA) {
        // The controller's ask also says when the devices it polls next move.
        s.wake = idle == PSX_NO_EVENT ? NEVER : s.synced[d] + idle;
        calm_refresh();
    }
}

// A set of devices as bits in the reference order.
constexpr auto ORDER_BITS = [] {
    std::array<uint8_t, 1u << PSX_SCHED_DEVICES> t{};
    for (uint32_t m = 0; m < t.size(); ++m)
        for (int i = 0; i < PSX_SCHED_DEVICES; ++i)
            if (m & (1u << ORDER[i])) t[m] |= uint8_t(1u << i);
    return t;
}();
inline uint32_t in_order(uint32_t devices) { return ORDER_BITS[devices & ((1u << PSX_SCHED_DEVICES) - 1)]; }

// A device stepped at every service, and at t no longer only counting down.
inline bool polled_at(int d, uint64_t t) { return (s.polled & (1u << d)) && t >= s.wake; }

inline void set_deadline() { psx_next_service_cycle = std::min(s.next_min, psx_cycle_count + PSX_SERVICE_HORIZON); }

// Brings device d to `to` in steps cut at its own events, asking again after each.
void bring(int d, uint64_t to) {
    const uint32_t bit = 1u << d;
    if (s.busy & bit) return;
    s.busy |= bit;
    if (d == PSX_SCHED_SIO) port_refresh();
    // The usual case, one step short of the device's next event: the same
    // step and ask as the loop's one turn.
    if (s.synced[d] < to && s.next[d] > to && to - s.synced[d] <= MAX_STEP) [[likely]] {
        step(d, uint32_t(to - s.synced[d]));
        s.synced[d] = to;
        pump_at(d);
        reask(d);
    }
    while (s.synced[d] < to) {
        const uint64_t end = std::min(to, s.next[d] > s.synced[d] ? s.next[d] : to);
        const uint32_t c = uint32_t(std::min<uint64_t>(end - s.synced[d], MAX_STEP));
        if (s.synced[d] + c == s.next[d]) ++s.events;
        step(d, c);
        s.synced[d] += c;
        pump_at(d);
        reask(d);
    }
    s.busy &= ~bit;
    if (d == PSX_SCHED_SIO) port_refresh();
}

// The events due by now in time order, each device in the reference order;
// the devices that move with every service then come up to now.
void service_due(uint64_t now) {
    for (int guard = 0; s.next_min <= now && guard < 1 << 20; ++guard) {
        const uint64_t t = s.next_min;
        g_spu_sample_service_checks++;
        for (int d : ORDER)
            if (s.next[d] <= t || polled_at(d, t)) bring(d, t);
        recompute_min();
    }
    // Only the polled devices, in the reference order; a step of one may
    // change which of those after it are polled.
    if (s.polled && now >= s.wake)
        for (uint32_t left = in_order(s.polled); left;) {
            const int i = __builtin_ctz(left);
            const int d = ORDER[i];
            if (polled_at(d, now)) bring(d, now);
            left = in_order(s.polled) & (~0u << (i + 1));
        }
    recompute_min();
}

// A service inside a linked list's burst, where the controller is the only
// device stepped at every service and nothing falls due by now: the same as
// service_due's, its one step and ask, without the rest of the round.
inline bool list_step_alone(uint64_t now) {
    if (s.polled != 1u << PSX_SCHED_DMA || now < s.wake || now >= s.next_min) return false;
    const uint64_t was = s.next[PSX_SCHED_DMA];
    bring(PSX_SCHED_DMA, now);
    moved_min(PSX_SCHED_DMA, was);
    return true;
}

// The rest of a linked list's burst, while the list stays alone in the
// controller and nothing else falls due: each step of the walk the cycles
// the step before held the bus for, as list_step_alone takes them one
// service round at a time, with only the controller's own step and ask
// between them. `guard` counts the rounds as the service's loop does; false
// when the round is not one list_step_alone takes.
bool list_burst(uint64_t now, int& guard) {
    constexpr uint32_t bit = 1u << PSX_SCHED_DMA;
    if (s.polled != bit || now < s.wake || now >= s.next_min) return false;
    const PsxMachineLinks& l = g_psx_machine_links;
    if (g_plp_cycle_diag || !l.dma_list_alone()) return list_step_alone(now);
    for (;;) {
        if (now - s.synced[PSX_SCHED_DMA] > MAX_STEP || s.synced[PSX_SCHED_DMA] >= now) return list_step_alone(now);
        s.busy |= bit;
        uint32_t idle = PSX_NO_EVENT;
        const uint32_t ev = l.dma_list_step(uint32_t(now - s.synced[PSX_SCHED_DMA]), &s.polled, &idle);
        s.busy &= ~bit;
        s.synced[PSX_SCHED_DMA] = now;
        s.next[PSX_SCHED_DMA] = ev == PSX_NO_EVENT ? NEVER : now + std::max(ev, 1u);
        s.wake = idle == PSX_NO_EVENT ? NEVER : now + idle;
        // A step may have moved another device's event (its asks saw the
        // controller busy): the earliest is worked out again.
        uint64_t others = NEVER;
        for (int d = 0; d < PSX_SCHED_DEVICES; ++d)
            if (d != PSX_SCHED_DMA) others = std::min(others, s.next[d]);
        s.next_min = std::min(others, s.next[PSX_SCHED_DMA]);
        calm_refresh();
        const uint32_t steal = g_psx_dma_cpu_steal;
        // The next round is the service loop's own unless it is another of these.
        if (!steal || guard + 1 >= 1 << 16 || s.polled != bit) return true;
        const uint64_t next = now + steal;
        if (next < s.wake || next >= s.next_min) return true;
        ++guard;
        psx_cycle_count = now = next;
        g_psx_dma_cpu_steal = 0;
    }
}

uint32_t ask_all_from_now() {
    uint32_t ev = PSX_NO_EVENT;
    for (int d = 0; d < PSX_SCHED_DEVICES; ++d) ev = std::min(ev, ask(d));
    return ev;
}

// The reference stepping: every device advanced together, cut at the nearest event.
void reference_service() {
    const uint64_t now = psx_cycle_count;
    if (s.ref_synced > now) s.ref_synced = now;  // the count went back (state load)
    while (s.ref_synced < now) {
        const uint32_t ev = std::max(ask_all_from_now(), 1u);
        const uint32_t c = uint32_t(std::min<uint64_t>(std::min<uint64_t>(now - s.ref_synced, ev), MAX_STEP));
        for (int d : ORDER) step(d, c);
        s.ref_synced += c;
    }
    const uint32_t ev = ask_all_from_now();
    psx_next_service_cycle =
        ev == PSX_NO_EVENT ? now + PSX_SERVICE_HORIZON : now + std::min(std::max(ev, 1u), PSX_SERVICE_HORIZON);
}

void reset_all(uint64_t now) {
    for (int d = 0; d < PSX_SCHED_DEVICES; ++d) {
        s.synced[d] = now;
        reask(d);
    }
    s.ref_synced = now;
    s.busy = 0;
    port_refresh();
    recompute_min();
}

}  // namespace

extern "C" {

int32_t g_plp_cycle_diag = 0;
uint64_t g_plp_adv_calls = 0, g_plp_adv_sum = 0, g_plp_svc_calls = 0;
uint32_t g_plp_adv_max_chunk = 0;
uint32_t psx_cycle_sample_period = 0;
PsxCycleSampleHook psx_cycle_sample_hook = nullptr;
uint64_t psx_cycle_sample_next = 0;
uint64_t g_psx_sched_calm_until = 0;
uint64_t g_psx_sched_port_quiet_from = 0;

static void cycle_sample_at(uint64_t now) {
    const uint64_t p = psx_cycle_sample_period, n = psx_cycle_sample_next;
    if (n - 1 >= now + p) {
        psx_cycle_sample_next = now + p;
    } else if (now >= n) {
        const uint64_t k = (now - n) / p + 1;
        psx_cycle_sample_next = n + k * p;
        psx_cycle_sample_hook(now, k > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(k));
    }
    s_sample_from = psx_cycle_sample_next - p;
}

void psx_cycle_sample_set(uint32_t period, PsxCycleSampleHook hook) {
    psx_cycle_sample_period = period;
    psx_cycle_sample_hook = hook;
    psx_cycle_sample_next = 0;
    s_sample_from = 0 - uint64_t(period);
    s_sample_span = period && hook ? period : ~0ull;
    calm_refresh();
}

PsxMidframeAudioPump g_psx_midframe_audio_pump = nullptr;

void psx_set_midframe_audio_pump(PsxMidframeAudioPump hook) {
    const char* e = psx_env_get("PSX_SPU_SAMPLE_EVENTS");
    s_pump.events = !(e && e[0] == '0' && e[1] == '\0');
    s_pump.hook = g_psx_midframe_audio_pump = hook;
    psx_sched_device_changed(PSX_SCHED_SPU);
}

// The kind of the earliest deadline a service meets, for the headroom counters.
static void count_deadline(uint64_t now) {
    static constexpr int kKind[PSX_SCHED_DEVICES] = {4, 2, 3, 1, 0, 5};  // SIO, CD-ROM, DMA, timers, blank, SPU
    int d = 0;
    for (int i = 1; i < PSX_SCHED_DEVICES; ++i)
        if (s.next[i] < s.next[d]) d = i;
    ++psx_hr_service_deadlines[s.next[d] == NEVER ? 8 : kKind[d]];
    if (now < s.next[d]) ++psx_hr_service_deadlines[9];
}

// A service with something to do: frozen time, a sample point passed, an
// event due, devices that move with every service, reference stepping.
[[gnu::noinline]] static void service_to_now_slow(void) {
    if (g_psx_guest_time_frozen) {
        psx_next_service_cycle = psx_cycle_count + PSX_SERVICE_HORIZON;
        g_psx_machine_links.freeze_service_point();
        return;
    }
    ++psx_device_service_calls;
    if (g_plp_cycle_diag) [[unlikely]]
        ++g_plp_svc_calls;
    const uint64_t now = psx_cycle_count;
    const bool sample = now - s_sample_from >= s_sample_span;
    if (sample) cycle_sample_at(now);
    if (now < s.awake && !s.reference) {
        ++psx_hr_service_deadlines[sample ? 7 : 9];
        psx_next_service_cycle = std::min(s.next_min, now + PSX_SERVICE_HORIZON);
        return;
    }
    count_deadline(now);
    psx_in_device_service = 1;
    if (s.reference) reference_service();
    else {
        service_due(now);
        set_deadline();
    }
    // A linked list held the bus for some of that time: the CPU waits those
    // cycles out, and no access of its cuts the list's walk meanwhile, which
    // goes on until it waits for the GPU's room or ends.
    for (int guard = 0; g_psx_dma_cpu_steal && guard < 1 << 16; ++guard) {
        psx_cycle_count += g_psx_dma_cpu_steal;
        g_psx_dma_cpu_steal = 0;
        if (s.reference) reference_service();
        else if (!list_burst(psx_cycle_count, guard)) service_due(psx_cycle_count);
    }
    if (!s.reference) set_deadline();
    g_psx_dma_cpu_steal = 0;
    psx_in_device_service = 0;
}

// Every register access and charge comes here: nothing due is the common
// case. True when it was (with the devices stepping lazily and time running).
static bool service_with_credit(void);
static inline bool service_to_now(void) {
    if (psx_in_device_service) return false;
    if (g_psx_cyc_credit) [[unlikely]]
        return service_with_credit();
    const uint64_t now = psx_cycle_count;
    g_psx_cyc_credit_floor = now;  // the devices may stand here from now on
    if (now < s.awake && now - s_sample_from < s_sample_span &&
        (uint32_t(s.reference) | uint32_t(g_psx_guest_time_frozen)) == 0) [[likely]] {
        ++psx_device_service_calls;
        ++psx_hr_service_deadlines[9];
        psx_next_service_cycle = std::min(s.next_min, now + PSX_SERVICE_HORIZON);
        return true;
    }
    service_to_now_slow();
    return false;
}

// Cycles given back by a fast load come off first; while some are left the
// next charge comes here again.
[[gnu::noinline]] static bool service_with_credit(void) {
    psx_cyc_credit_take();
    const uint32_t left = g_psx_cyc_credit;
    const uint64_t frame = g_vblank_raise_count;
    g_psx_cyc_credit = 0;
    const bool calm = service_to_now();
    // A frame's end drops what is left: a machine state taken there holds none.
    if (g_vblank_raise_count == frame) g_psx_cyc_credit += left;
    if (g_psx_cyc_credit) psx_next_service_cycle = 0;
    return calm;
}

void psx_devices_service_to_now(void) {
    ++psx_hr_service_requests[0];
    service_to_now();
}

static inline bool quiet(int device) {
    const uint64_t now = psx_cycle_count;
    const uint32_t block = uint32_t(s_peeks.on ^ 1) | uint32_t(s.reference) | uint32_t(g_psx_guest_time_frozen) |
        ((s.busy >> device) & 1u);
    return block == 0 && s.next[device] > now && s.synced[device] <= now;
}

// The bus's catch-up in one call: batched cycles charged (nothing batched is
// the common case, and the flush then does nothing), then the events due.
static inline bool io_catch_up(void) {
    ++psx_hr_service_requests[2];
    if (psx_cyc_pending()) psx_cyc_batch_flush();
    return service_to_now();
}

void psx_devices_io_catch_up(void) { io_catch_up(); }

static inline bool catch_up_quiet(int device, bool& calm) {
    calm = io_catch_up();
    if (unsigned(device) >= PSX_SCHED_DEVICES) return false;
    // Nothing due anywhere, lazy stepping, time running: what is left of the quiet test.
    if (calm) [[likely]]
        return s_peeks.on && !((s.busy >> device) & 1u) && s.synced[device] <= psx_cycle_count;
    return quiet(device);
}

int psx_devices_io_catch_up_quiet(int device) {
    bool calm;
    return catch_up_quiet(device, calm);
}

int psx_devices_io_catch_up_calm(int device) {
    // A batch charged first may have served devices on its way.
    const bool batched = psx_cyc_pending() != 0;
    bool calm;
    const bool q = catch_up_quiet(device, calm);
    return int(q) | int(calm && !batched) << 1;
}

uint32_t cycles_to_next_event(void) {
    if (s.reference) return ask_all_from_now();
    if (s.next_min == NEVER) return PSX_NO_EVENT;
    const uint64_t now = psx_cycle_count;
    return s.next_min <= now ? 0u : uint32_t(std::min<uint64_t>(s.next_min - now, PSX_NO_EVENT - 1));
}

void psx_sched_sync(int device) {
    if (device < 0 || device >= PSX_SCHED_DEVICES || g_psx_guest_time_frozen) return;
    g_psx_cyc_credit_floor = psx_cycle_count;
    if (s.reference) {
        psx_devices_service_to_now();
        return;
    }
    if (s.synced[device] >= psx_cycle_count) return;  // already there (or a restore is under way)
    bring(device, psx_cycle_count);
    recompute_min();
}

void psx_sched_sync_for_read(int device) {
    const uint64_t now = psx_cycle_count;
    const bool settled = unsigned(device) < PSX_SCHED_DEVICES && !s.reference && !g_psx_guest_time_frozen &&
        !((s.busy >> device) & 1u) && s.next[device] > now && s.synced[device] <= now &&
        (!((s.polled >> device) & 1u) || now < s.wake);
    if (!settled) return psx_sched_sync(device);
    g_psx_cyc_credit_floor = now;  // as the sync would
}

void psx_sched_device_changed(int device) {
    if (device < 0 || device >= PSX_SCHED_DEVICES) return;
    g_psx_cyc_credit_floor = std::max(g_psx_cyc_credit_floor, psx_cycle_count);
    if (s.reference) {
        if (!psx_in_device_service) reference_service();
        return;
    }
    const uint64_t was = s.next[device];
    reask(device);
    if (s.next[device] != was || s.busy) moved_min(device, was);
    if (!psx_in_device_service) set_deadline();
}

void psx_sched_device_reset(int device) {
    if (device < 0 || device >= PSX_SCHED_DEVICES) return;
    s.synced[device] = psx_cycle_count;
    port_refresh();
    reask(device);
    recompute_min();
    psx_next_service_cycle = 0;
}

void psx_devices_sync_all(void) {
    if (psx_in_device_service || g_psx_guest_time_frozen) return;
    g_psx_cyc_credit_floor = psx_cycle_count;
    ++psx_hr_service_requests[3];
    psx_in_device_service = 1;
    if (s.reference) {
        reference_service();
    } else {
        service_due(psx_cycle_count);
        for (int d : ORDER) bring(d, psx_cycle_count);
        recompute_min();
        set_deadline();
    }
    psx_in_device_service = 0;
}

uint64_t psx_sched_lag(int device) {
    if (device < 0 || device >= PSX_SCHED_DEVICES) return 0;
    const uint64_t t = s.reference ? s.ref_synced : s.synced[device];
    return psx_cycle_count > t ? psx_cycle_count - t : 0;
}

int psx_sched_quiet(int device) { return unsigned(device) < PSX_SCHED_DEVICES && quiet(device); }

uint64_t psx_sched_quiet_lag(int device) {
    if (device < 0 || device >= PSX_SCHED_DEVICES || !s_peeks.on || s.reference || g_psx_guest_time_frozen ||
        (s.busy & (1u << device)))
        return NEVER;
    const uint64_t now = psx_cycle_count;
    if (s.next[device] <= now || s.synced[device] > now) return NEVER;
    return now - s.synced[device];
}

void psx_sched_set_peeks(int on) {
    s_peeks.on = on != 0;
    port_refresh();
}

void psx_sched_set_reference(int on) {
    const int32_t r = on ? 1 : 0;
    if (r == s.reference) return;
    psx_devices_sync_all();
    s.reference = r;
    calm_refresh();
    reset_all(psx_cycle_count);
    psx_next_service_cycle = 0;
}

int psx_sched_reference(void) { return s.reference; }

uint64_t psx_sched_istat_poll_room(uint32_t period, uint64_t max_turns) {
    if (s.reference || s.polled || psx_in_device_service || g_psx_guest_time_frozen || !period) return 0;
    const uint64_t now = psx_cycle_count;
    uint64_t n = std::min<uint64_t>(max_turns, 1ull << 32);
    if (s.next_min != NEVER) n = std::min(n, s.next_min > now ? (s.next_min - now - 1) / period : 0);
    return n;
}

uint64_t psx_sched_quiet_until(void) {
    if (s.reference || s.polled || s.busy || psx_in_device_service || g_psx_guest_time_frozen) return 0;
    return s.next_min;
}

uint64_t psx_sched_quiet_until_polled(int device) {
    if (s.reference || s.busy || psx_in_device_service || g_psx_guest_time_frozen) return 0;
    if (unsigned(device) >= PSX_SCHED_DEVICES || (s.polled & ~(1u << device))) return 0;
    // Before its wake a polled device is stepped only in countdowns, at no read.
    return s.polled ? std::min(s.next_min, s.wake) : s.next_min;
}

uint64_t psx_sched_events_taken(void) { return s.events; }

// The clock's own resets: every device's time is the count. A restored
// machine is not the one a watched turn started from.
void psx_sched_reset_all(void) {
    g_psx_machine_links.turn_spoil();
    g_psx_cyc_credit = 0;
    g_psx_cyc_credit_floor = psx_cycle_count;
    reset_all(psx_cycle_count);
}

}  // extern "C"
