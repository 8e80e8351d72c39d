// Root counters. Their state between events is a function of time: the
// scheduler steps them only at their events, and every register access first
// brings them up to now, so reads see the count of this very cycle. Counting is done in spans: whole
// runs of source ticks between the events that matter (target, 0xFFFF, a
// blank edge), never tick by tick.
#include <algorithm>
#include <cstring>

// One program: the machine's globals and services are addressed directly,
// not through the position-independent code's table.
#pragma GCC visibility push(hidden)
#include "psx_core_observer.h"
#include "psx_timers.h"
#include "psx_clock.h"
#include "psx_gpu.h"
#include "psx_irq.h"
#include "psx_event_interest.h"
#pragma GCC visibility pop

namespace {

// Mode register: bit 0 sync enable, 1-2 sync mode, 3 reset at target (else
// at 0xFFFF), 4 IRQ at target, 5 IRQ at 0xFFFF, 6 repeat (else one shot),
// 7 toggle (else pulse), 8-9 clock source, 10 interrupt line (0 = request),
// 11 reached target, 12 reached 0xFFFF (both cleared by reading the mode).
struct TimerMode {
    uint32_t v;
    bool sync_enable() const { return v & 1u; }
    uint32_t sync_mode() const { return (v >> 1) & 3u; }
    bool reset_at_target() const { return v & (1u << 3); }
    bool irq_at_target() const { return v & (1u << 4); }
    bool irq_at_ffff() const { return v & (1u << 5); }
    bool repeat() const { return v & (1u << 6); }
    bool toggle() const { return v & (1u << 7); }
    uint32_t source() const { return (v >> 8) & 3u; }
};
constexpr uint32_t MODE_WRITABLE = 0x3FFu;
constexpr uint32_t MODE_LINE_HIGH = 1u << 10;
constexpr uint32_t MODE_REACHED_TARGET = 1u << 11;
constexpr uint32_t MODE_REACHED_FFFF = 1u << 12;
constexpr uint32_t MODE_BITS = 0x1FFFu;

// Snapshot mode word: the register plus two device flags.
constexpr uint32_t SNAP_ONESHOT_DONE = 1u << 16;
constexpr uint32_t SNAP_HOLD_SHIFT = 17;
constexpr uint32_t SNAP_HOLD_MASK = 3u;
constexpr uint32_t SNAP_MODE_VALID = MODE_BITS | SNAP_ONESHOT_DONE | (SNAP_HOLD_MASK << SNAP_HOLD_SHIFT);
constexpr uint32_t IRQW_LINE_HIGH = 1u << 0;
constexpr uint32_t IRQW_SYNC_FREED = 1u << 1;
constexpr uint32_t IRQW_ZERO_HELD = 1u << 2;

// A counter starts two system cycles after its mode is written.
constexpr uint8_t HOLD_AFTER_MODE_WRITE = 2;

constexpr uint32_t SYSCLK8 = 8;
// A scan line is 3413 GPU clocks (3406 on PAL), of which all but the 2560 of
// the display range are horizontal blank. The dot clock divides the GPU
// clock, so a line holds 3413 / divider dots however the CPU cycles round.
constexpr uint32_t NTSC_LINE_GPU_CLOCKS = 3413;
constexpr uint32_t PAL_LINE_GPU_CLOCKS = 3406;
constexpr uint32_t DISPLAY_GPU_CLOCKS = 2560;
// The bound of a state's remainders: states saved while the dot clock kept
// a remainder hold up to the longest line (PAL, 2168 cycles) at the slowest
// divider, 10. The dot clock keeps none now; such a remainder is left unused.
constexpr uint32_t DOT_DEN_MAX = 2168 * 10;
constexpr uint32_t NTSC_VISIBLE_LINES = 240;
constexpr uint32_t PAL_VISIBLE_LINES = 256;

enum TimerEvent { EV_TARGET = 1, EV_FFFF = 2 };

struct RootCounter {
    uint16_t value, target;
    uint32_t mode;  // 13-bit register
    uint8_t oneshot_done;
    uint8_t hold;
    uint8_t sync_freed;  // sync mode 3 has met its blank
    uint8_t zero_held;   // reset at the target: 0 stays for one more count
    uint32_t rem;        // the system clock / 8 prescaler's remainder
    uint64_t fired;
};

struct TimersState {
    RootCounter c[PSX_TIMER_COUNT];
    uint32_t frame_phase;  // cycles since the start of the vertical blank
};

TimersState s_tm;

// ---- video timing ----

// Quotient and remainder of counts that nearly always fit 32 bits: the
// narrow division is several times quicker on the host, and exact.
inline uint64_t div_u(uint64_t a, uint64_t b) { return (a | b) >> 32 ? a / b : uint32_t(a) / uint32_t(b); }
inline uint64_t mod_u(uint64_t a, uint64_t b) { return (a | b) >> 32 ? a % b : uint32_t(a) % uint32_t(b); }

uint32_t line_cycles() { return g_psx_hblank_cycles ? g_psx_hblank_cycles : 2152u; }
uint32_t frame_cycles() { return g_psx_vblank_cycles ? g_psx_vblank_cycles : 566204u; }
uint32_t line_gpu_clocks() { return psx_video_timing_is_pal() ? PAL_LINE_GPU_CLOCKS : NTSC_LINE_GPU_CLOCKS; }
// Kept for the line length and clocks it was worked out from: every counter
// read and poll bound asks for it.
uint32_t hblank_start() {
    static uint32_t s_lc = 0, s_gc = 0, s_hs = 0;
    const uint32_t lc = line_cycles(), gc = line_gpu_clocks();
    if (lc != s_lc || gc != s_gc) [[unlikely]] {
        s_hs = lc - lc * (gc - DISPLAY_GPU_CLOCKS) / gc;
        s_lc = lc;
        s_gc = gc;
    }
    return s_hs;
}

uint32_t vblank_cycles() {
    const uint32_t visible = psx_video_timing_is_pal() ? PAL_VISIBLE_LINES : NTSC_VISIBLE_LINES;
    const uint32_t lines = g_psx_lines_per_frame > visible ? g_psx_lines_per_frame - visible : 1;
    return std::min(lines * line_cycles(), frame_cycles() - 1);
}
bool in_hblank() { return s_tm.frame_phase % line_cycles() >= hblank_start(); }
bool in_vblank() { return s_tm.frame_phase < vblank_cycles(); }

// Cycles until the next blank edge (hblank start or end, vblank end, frame end).
uint32_t cycles_to_video_edge() {
    const uint32_t lc = line_cycles(), lp = s_tm.frame_phase % lc, hs = hblank_start();
    uint32_t d = lp < hs ? hs - lp : lc - lp;
    const uint32_t vb = vblank_cycles(), fc = frame_cycles();
    if (s_tm.frame_phase < vb) d = std::min(d, vb - s_tm.frame_phase);
    d = std::min(d, fc - std::min(s_tm.frame_phase, fc - 1));
    return std::max(d, 1u);
}

// ---- the dot clock ----

// The GPU's dot divider starts again with each line, so a line holds only
// its whole dots (426 at divider 8, not 426.6) and a frame its lines' whole
// dots. The GPU's lines split the frame evenly: the frame's CPU cycles do
// not round to a whole line's. A dot counts on the CPU cycle after the one
// its GPU clock falls in.
struct DotLine {
    uint64_t gf;  // the frame's GPU clocks
    uint32_t gc, div, fc, whole;
};
DotLine dot_line() {
    const uint32_t gc = line_gpu_clocks(), div = std::max(gpu_dot_clock_divider(), 1u);
    const uint32_t lines = std::max(g_psx_lines_per_frame, 1u);
    return DotLine{uint64_t(lines) * gc, gc, div, frame_cycles(), (gc - 1) / div};
}
// Dots from the frame's start to phase p (at most the frame's length): those
// whose GPU clock t has t * fc < p * gf, the line's start being no dot.
inline uint64_t dots_to_phase(const DotLine& d, uint64_t p) {
    if (!p) return 0;
    const uint64_t last = div_u(p * d.gf - 1, d.fc);  // the last GPU clock before cycle p
    return div_u(last, d.gc) * d.whole + std::min<uint64_t>(mod_u(last, d.gc) / d.div, d.whole);
}
// Dots in the next `cycles` from frame phase fp.
uint64_t dots_within(const DotLine& d, uint64_t fp, uint64_t cycles) {
    fp = mod_u(fp, d.fc);  // a phase left from a longer frame
    const uint64_t left = d.fc - fp;
    if (cycles < left) return dots_to_phase(d, fp + cycles) - dots_to_phase(d, fp);
    cycles -= left;
    const uint64_t frame = dots_to_phase(d, d.fc);
    return frame - dots_to_phase(d, fp) + div_u(cycles, d.fc) * frame + dots_to_phase(d, mod_u(cycles, d.fc));
}
// The fewest cycles from frame phase fp that hold `n` dots (n >= 1).
uint64_t cycles_for_dots(const DotLine& d, uint64_t fp, uint64_t n) {
    // Every line holds a dot, and is shorter than two of the counters' lines.
    uint64_t lo = 0, hi = (n / std::max<uint64_t>(d.whole, 1) + 2) * 2 * line_cycles() + d.fc;
    while (hi - lo > 1) {
        const uint64_t mid = lo + (hi - lo) / 2;
        (dots_within(d, fp, mid) >= n ? hi : lo) = mid;
    }
    return hi;
}

// ---- sources and sync ----

bool uses_hblank_ticks(int i, TimerMode m) { return i == 1 && (m.source() & 1); }

bool needs_video_edges() {
    for (int i = 0; i < 2; ++i) {
        const TimerMode m{s_tm.c[i].mode};
        if (m.sync_enable() || uses_hblank_ticks(i, m)) return true;
    }
    return false;
}

// Whether the counter's sync mode stops it now.
bool paused(int i) {
    const RootCounter& c = s_tm.c[i];
    const TimerMode m{c.mode};
    if (!m.sync_enable()) return false;
    if (i == 2) return m.sync_mode() == 0 || m.sync_mode() == 3;
    const bool blank = i == 0 ? in_hblank() : in_vblank();
    switch (m.sync_mode()) {
    case 0: return blank;
    case 2: return !blank;
    case 3: return !c.sync_freed;
    default: return false;
    }
}

// ---- counting ----

void fire(int i, TimerEvent ev, uint64_t times) {
    RootCounter& c = s_tm.c[i];
    const TimerMode m{c.mode};
    c.mode |= ev == EV_TARGET ? MODE_REACHED_TARGET : MODE_REACHED_FFFF;
    if (!(ev == EV_TARGET ? m.irq_at_target() : m.irq_at_ffff())) return;
    if (!m.repeat()) {
        if (c.oneshot_done) return;
        times = 1;
    }
    bool raise = true;
    if (m.toggle()) {
        // The line falls (a request) on every second toggle.
        const bool was_high = c.mode & MODE_LINE_HIGH;
        raise = times >= 2 || was_high;
        if (times & 1) c.mode ^= MODE_LINE_HIGH;
    }
    c.oneshot_done = 1;
    if (raise) {
        c.fired += m.toggle() ? std::max<uint64_t>(times / 2, 1) : times;
        psx_irq_raise(PSX_IRQ_TIMER0 + i, ev);
    }
}

// A zero target does not hold the count at 0: the counter runs its whole
// range as if it reset after 0xFFFF, and meets the target once a lap, as it
// wraps to 0.
inline uint32_t count_limit(const RootCounter& c) {
    return (TimerMode{c.mode}.reset_at_target() && c.target && c.value <= c.target) ? c.target : 0xFFFFu;
}

// A counter reset at its target shows 0 for two counts, so a lap is target + 2.
inline uint64_t lap(uint32_t limit) { return uint64_t(limit) + (limit == 0xFFFF ? 1 : 2); }

void count(int i, uint64_t ticks) {
    RootCounter& c = s_tm.c[i];
    while (ticks) {
        if (c.zero_held) {
            c.zero_held = 0;
            --ticks;
            continue;
        }
        const uint32_t v = c.value, limit = count_limit(c);
        // Whole periods from 0 repeat the same events: take them at once.
        if (v == 0 && ticks > lap(limit)) {
            const uint64_t period = lap(limit), k = ticks / period - 1;
            if (k) {
                if (c.target <= limit) fire(i, EV_TARGET, k);
                if (limit == 0xFFFF) fire(i, EV_FFFF, k);
                ticks -= k * period;
                continue;
            }
        }
        const uint32_t to_wrap = limit - v + 1;
        uint32_t d = to_wrap;
        if (c.target > v && c.target <= limit) d = std::min(d, c.target - v);
        if (limit == 0xFFFF && v < 0xFFFF) d = std::min(d, 0xFFFFu - v);
        if (ticks < d) {
            c.value = uint16_t(v + ticks);
            return;
        }
        ticks -= d;
        c.value = d == to_wrap ? 0 : uint16_t(v + d);
        c.zero_held = d == to_wrap && limit != 0xFFFF;
        if (c.value == c.target) fire(i, EV_TARGET, 1);
        if (c.value == 0xFFFF) fire(i, EV_FFFF, 1);
    }
}

// Source ticks of counter i over `cycles` system cycles from `skip` past the
// counters' phase (hblank ticks come at edges).
uint64_t source_ticks(int i, uint32_t skip, uint32_t cycles) {
    RootCounter& c = s_tm.c[i];
    const TimerMode m{c.mode};
    if (i == 0 && (m.source() & 1)) {
        const DotLine d = dot_line();
        return dots_within(d, uint64_t(s_tm.frame_phase) + skip, cycles);
    }
    if (i == 2 && (m.source() & 2)) {
        const uint64_t acc = uint64_t(c.rem) + cycles;
        c.rem = uint32_t(acc % SYSCLK8);
        return acc / SYSCLK8;
    }
    if (uses_hblank_ticks(i, m)) return 0;
    return cycles;
}

void step_counters(uint32_t cycles) {
    for (int i = 0; i < int(PSX_TIMER_COUNT); ++i) {
        RootCounter& c = s_tm.c[i];
        uint32_t n = cycles, take = 0;
        if (c.hold) {
            take = std::min<uint32_t>(c.hold, n);
            c.hold = uint8_t(c.hold - take);
            n -= take;
        }
        if (!n || paused(i)) continue;
        if (const uint64_t t = source_ticks(i, take, n)) count(i, t);
    }
}

void on_hblank_start() {
    RootCounter& c0 = s_tm.c[0];
    const TimerMode m0{c0.mode};
    if (m0.sync_enable()) {
        if (m0.sync_mode() == 1 || m0.sync_mode() == 2) c0.value = 0, c0.zero_held = 0;
        if (m0.sync_mode() == 3) c0.sync_freed = 1;
    }
    const TimerMode m1{s_tm.c[1].mode};
    if (uses_hblank_ticks(1, m1) && !s_tm.c[1].hold && !paused(1)) count(1, 1);
}

// Counter 0 counting only in the horizontal blank shows 0 outside it: the
// console reads it 0 once the blank is over, not the count the blank left.
void on_hblank_end() {
    RootCounter& c0 = s_tm.c[0];
    const TimerMode m0{c0.mode};
    if (m0.sync_enable() && m0.sync_mode() == 2) c0.value = 0, c0.zero_held = 0;
}

void on_vblank_start() {
    RootCounter& c1 = s_tm.c[1];
    const TimerMode m1{c1.mode};
    if (!m1.sync_enable()) return;
    if (m1.sync_mode() == 1 || m1.sync_mode() == 2) c1.value = 0, c1.zero_held = 0;
    if (m1.sync_mode() == 3) c1.sync_freed = 1;
}

void advance_phase(uint32_t cycles) {
    s_tm.frame_phase = uint32_t(mod_u(uint64_t(s_tm.frame_phase) + cycles, frame_cycles()));
}

uint64_t hblank_starts_within(uint64_t cycles);
uint32_t cycles_to_irq_of(int i);

// No counter raises its interrupt within the next cycles.
bool no_irq_within(uint32_t cycles) {
    for (int i = 0; i < int(PSX_TIMER_COUNT); ++i)
        if (cycles_to_irq_of(i) <= cycles) return false;
    return true;
}

// Counter 1 counting blanks, and nothing else tied to the video timing: its
// ticks over a span are the blank starts in it, so the span needs no walk
// from edge to edge. A toggling interrupt is left to the walk, which counts
// each of its falls; so are the event notes, raised in the walk's order: a
// span in which no counter raises one has none and is taken at once.
bool run_blank_ticks(uint32_t cycles) {
    const RootCounter& c1 = s_tm.c[1];
    const TimerMode m0{s_tm.c[0].mode}, m1{c1.mode};
    if (m0.sync_enable() || m1.sync_enable() || c1.hold) return false;
    if (m1.toggle() && (m1.irq_at_target() || m1.irq_at_ffff())) return false;
    if (g_psx_event_interest && !no_irq_within(cycles)) return false;
    const uint64_t ticks = hblank_starts_within(cycles);
    if (ticks == ~uint64_t(0)) return false;
    step_counters(cycles);
    if (ticks) count(1, ticks);
    advance_phase(cycles);
    return true;
}

void run(uint32_t cycles) {
    if (!needs_video_edges()) {
        step_counters(cycles);
        advance_phase(cycles);
        return;
    }
    if (run_blank_ticks(cycles)) return;
    while (cycles) {
        const uint32_t d = cycles_to_video_edge();
        const uint32_t piece = std::min(cycles, d);
        const bool was_hblank = in_hblank();
        step_counters(piece);
        advance_phase(piece);
        cycles -= piece;
        if (piece != d) break;
        if (s_tm.frame_phase == 0) on_vblank_start();
        if (!was_hblank && in_hblank()) on_hblank_start();
        if (was_hblank && !in_hblank()) on_hblank_end();
    }
}

// ---- interrupt horizon ----

// Ticks until the `nth` (1 or 2) interrupt-producing event, or 0 when none.
uint64_t ticks_to_irq_event(const RootCounter& c0, int nth) {
    RootCounter c = c0;
    const TimerMode m{c.mode};
    uint64_t ticks = 0;
    for (int guard = 0; guard < 8; ++guard) {
        if (c.zero_held) {
            c.zero_held = 0;
            ++ticks;
        }
        const uint32_t v = c.value, limit = count_limit(c);
        const uint32_t to_wrap = limit - v + 1;
        uint32_t d = to_wrap;
        if (c.target > v && c.target <= limit) d = std::min(d, c.target - v);
        if (limit == 0xFFFF && v < 0xFFFF) d = std::min(d, 0xFFFFu - v);
        ticks += d;
        c.value = d == to_wrap ? 0 : uint16_t(v + d);
        c.zero_held = d == to_wrap && limit != 0xFFFF;
        const int events = (c.value == c.target && m.irq_at_target()) + (c.value == 0xFFFF && m.irq_at_ffff());
        nth -= events;
        if (nth <= 0) return ticks;
    }
    return 0;
}

uint32_t cycles_to_irq_of(int i) {
    const RootCounter& c = s_tm.c[i];
    const TimerMode m{c.mode};
    if (!(m.irq_at_target() || m.irq_at_ffff()) || (!m.repeat() && c.oneshot_done)) return PSX_NO_EVENT;
    if (i == 2 && paused(2)) return PSX_NO_EVENT;
    const int nth = m.toggle() && !(c.mode & MODE_LINE_HIGH) ? 2 : 1;
    const uint64_t ticks = ticks_to_irq_event(c, nth);
    if (!ticks) return PSX_NO_EVENT;
    uint64_t cyc;
    if (i == 0 && (m.source() & 1)) {
        // Dots start after the start delay, where the line then stands.
        const DotLine d = dot_line();
        cyc = cycles_for_dots(d, mod_u(uint64_t(s_tm.frame_phase) + c.hold, d.fc), ticks);
    } else if (i == 2 && (m.source() & 2)) {
        cyc = ticks * SYSCLK8 > c.rem ? ticks * SYSCLK8 - c.rem : 0;
    } else if (uses_hblank_ticks(i, m)) {
        const uint32_t lc = line_cycles(), lp = s_tm.frame_phase % lc, hs = hblank_start();
        cyc = (lp < hs ? hs - lp : lc - lp + hs) + (ticks - 1) * lc;
    } else {
        cyc = ticks;
    }
    // The start delay runs while a blank-counting counter waits for its edge.
    cyc = uses_hblank_ticks(i, m) ? std::max<uint64_t>(cyc, c.hold) : cyc + c.hold;
    if (i < 2 && m.sync_enable()) {
        // Held by its sync mode, a counter cannot move before the next blank
        // edge; a mode that resets the count there may reach its target sooner
        // than the count now says.
        const uint32_t edge = cycles_to_video_edge();
        if (paused(i)) cyc = std::max<uint64_t>(cyc, edge);
        if (m.sync_mode() == 1 || m.sync_mode() == 2) cyc = std::min<uint64_t>(cyc, edge);
    }
    return uint32_t(std::clamp<uint64_t>(cyc, 1, PSX_NO_EVENT - 1));
}

inline bool counter_reg(uint32_t paddr, int* index, uint32_t* reg) {
    const uint32_t a = paddr & ~3u;
    if (a < PSX_TIMERS_BASE) return false;
    const uint32_t i = (a - PSX_TIMERS_BASE) >> 4;
    if (i >= PSX_TIMER_COUNT) return false;
    *index = int(i);
    *reg = a & 0xC;
    return true;
}

// Hblank starts within the next `cycles` from the counters' own phase: the
// edges where the line phase reaches the blank, a line cut by the frame's
// end meeting none past it (the frame's end starts the next frame, not a
// blank). ~0 when the timing has no blank inside the line.
uint64_t hblank_starts_within(uint64_t cycles) {
    const uint32_t lc = line_cycles(), hs = hblank_start(), fc = frame_cycles();
    if (hs == 0 || hs >= lc || s_tm.frame_phase >= fc) return ~uint64_t(0);
    // Phases p in [0, x] of one frame with p % lc == hs (never 0: the blank
    // starts inside the line).
    auto upto = [&](uint64_t x) { return x >= hs ? div_u(x - hs, lc) + 1 : 0; };
    const uint64_t fp = s_tm.frame_phase, left = fc - fp;
    if (cycles < left) return upto(fp + cycles) - upto(fp);
    // To the frame's end, whole frames from phase 0, then the last one's start.
    cycles -= left;
    const uint64_t whole = upto(fc - 1);
    return whole - upto(fp) + div_u(cycles, fc) * whole + upto(mod_u(cycles, fc));
}

// Counter i's value `lag` cycles past the counters' own time, when those
// cycles are a plain run of ticks for it: no start delay, no sync mode, no
// target or wrap met on the way. False when the counters must be stepped.
bool peek_value(int i, uint64_t lag, uint16_t* out) {
    const RootCounter& c = s_tm.c[i];
    const TimerMode m{c.mode};
    if (c.hold || c.zero_held || m.sync_enable()) return false;
    uint64_t ticks;
    if (i == 0 && (m.source() & 1)) {
        ticks = dots_within(dot_line(), s_tm.frame_phase, lag);
    } else if (i == 2 && (m.source() & 2)) {
        ticks = (uint64_t(c.rem) + lag) / SYSCLK8;
    } else if (uses_hblank_ticks(i, m)) {
        ticks = hblank_starts_within(lag);
    } else {
        ticks = lag;
    }
    // The first stop count() would make.
    const uint32_t v = c.value, limit = count_limit(c);
    uint32_t d = limit - v + 1;
    if (c.target > v && c.target <= limit) d = std::min(d, c.target - v);
    if (limit == 0xFFFF && v < 0xFFFF) d = std::min(d, 0xFFFFu - v);
    if (v > limit || ticks >= d) return false;
    *out = uint16_t(v + ticks);
    return true;
}

enum : uint32_t { REG_VALUE = 0x0, REG_MODE = 0x4, REG_TARGET = 0x8 };

}  // namespace

extern "C" {

void timers_init(void) {
    std::memset(&s_tm, 0, sizeof s_tm);
    for (RootCounter& c : s_tm.c) c.mode = MODE_LINE_HIGH;
    psx_sched_device_reset(PSX_SCHED_TIMERS);
}

uint32_t timers_read(uint32_t paddr) {
    int i;
    uint32_t reg;
    if (!counter_reg(paddr, &i, &reg)) return 0;
    if (reg == REG_VALUE) {
        // A count between events is worked out; the counters step at their next access.
        const uint64_t lag = psx_sched_quiet_lag(PSX_SCHED_TIMERS);
        uint16_t v;
        if (lag != ~uint64_t(0) && peek_value(i, lag, &v)) [[likely]]
            return v;
    }
    psx_sched_sync(PSX_SCHED_TIMERS);
    RootCounter& c = s_tm.c[i];
    switch (reg) {
    case REG_VALUE: return c.value;
    case REG_MODE: {
        const uint32_t v = c.mode;
        c.mode &= ~(MODE_REACHED_TARGET | MODE_REACHED_FFFF);
        return v;
    }
    case REG_TARGET: return c.target;
    default: return 0;
    }
}

uint64_t timers_value_stable_before(uint32_t paddr) {
    int i;
    uint32_t reg;
    if (!counter_reg(paddr, &i, &reg)) return ~uint64_t(0);
    if (reg == REG_TARGET) return ~uint64_t(0);
    const RootCounter& c = s_tm.c[i];
    const TimerMode m{c.mode};
    if (reg != REG_VALUE || c.hold || m.sync_enable()) return 0;
    const uint64_t now = psx_cycle_count, lag = psx_sched_lag(PSX_SCHED_TIMERS);
    // The lag at which the next tick lands: the count reads as now before it.
    uint64_t next;
    if (i == 0 && (m.source() & 1)) {
        const DotLine d = dot_line();
        next = lag + cycles_for_dots(d, mod_u(uint64_t(s_tm.frame_phase) + lag, d.fc), 1);
    } else if (i == 2 && (m.source() & 2)) {
        next = ((uint64_t(c.rem) + lag) / SYSCLK8 + 1) * SYSCLK8 - c.rem;
    } else if (uses_hblank_ticks(i, m)) {
        const uint64_t lc = line_cycles(), hs = hblank_start(), fc = frame_cycles();
        if (hs >= lc) return 0;
        // The next phase of the frame at the blank's start; a line cut by the
        // frame's end meets none.
        const uint64_t p = mod_u(uint64_t(s_tm.frame_phase) + lag, fc);
        uint64_t start = p < hs ? hs : (div_u(p - hs, lc) + 1) * lc + hs;
        if (start >= fc) start = fc + hs;
        next = lag + (start - p);
    } else {
        next = lag + 1;
    }
    return next > lag ? now + (next - lag) : 0;
}

void timers_write(uint32_t paddr, uint32_t value) {
    int i;
    uint32_t reg;
    if (!counter_reg(paddr, &i, &reg)) return;
    psx_sched_sync(PSX_SCHED_TIMERS);
    RootCounter& c = s_tm.c[i];
    switch (reg) {
    case REG_VALUE:
        c.value = uint16_t(value);
        c.zero_held = 0;
        break;
    case REG_MODE:
        c.mode = (value & MODE_WRITABLE) | MODE_LINE_HIGH;
        c.value = 0;
        c.oneshot_done = 0;
        c.sync_freed = 0;
        c.zero_held = 0;
        c.rem = 0;
        c.hold = HOLD_AFTER_MODE_WRITE;
        if (g_psx_event_interest) [[unlikely]]
            g_psx_core_observer.timer_mode(i, c.target);
        break;
    case REG_TARGET: c.target = uint16_t(value); break;
    default: break;
    }
    psx_sched_device_changed(PSX_SCHED_TIMERS);
}

void timers_advance(uint32_t cycles) {
    if (cycles) run(cycles);
}

uint32_t timers_cycles_to_irq(void) {
    uint32_t best = PSX_NO_EVENT;
    for (int i = 0; i < int(PSX_TIMER_COUNT); ++i)
        if (i_mask & (1u << (PSX_IRQ_TIMER0 + i))) best = std::min(best, cycles_to_irq_of(i));
    if (best == PSX_NO_EVENT) return best;
    // Counted from the counters' own time, which may lag behind now.
    const uint64_t lag = psx_sched_lag(PSX_SCHED_TIMERS);
    return best > lag + 1 ? uint32_t(best - lag) : 1u;
}

uint32_t timers_cycles_to_event(void) {
    uint32_t best = PSX_NO_EVENT;
    for (int i = 0; i < int(PSX_TIMER_COUNT); ++i) best = std::min(best, cycles_to_irq_of(i));
    return best;
}

void timers_get_snapshot(uint16_t values[3], uint32_t modes[3], uint16_t targets[3], uint32_t irq_words[3],
                         uint32_t remainders[3]) {
    psx_sched_sync(PSX_SCHED_TIMERS);
    for (uint32_t i = 0; i < PSX_TIMER_COUNT; ++i) {
        const RootCounter& c = s_tm.c[i];
        values[i] = c.value;
        modes[i] = (c.mode & MODE_BITS) | (c.oneshot_done ? SNAP_ONESHOT_DONE : 0) |
            (uint32_t(c.hold & SNAP_HOLD_MASK) << SNAP_HOLD_SHIFT);
        targets[i] = c.target;
        irq_words[i] = (c.mode & MODE_LINE_HIGH ? IRQW_LINE_HIGH : 0) | (c.sync_freed ? IRQW_SYNC_FREED : 0) |
            (c.zero_held ? IRQW_ZERO_HELD : 0);
        remainders[i] = c.rem;
    }
}

int timers_snapshot_validate(const uint16_t values[3], const uint32_t modes[3], const uint16_t targets[3],
                             const uint32_t irq_words[3], const uint32_t remainders[3]) {
    if (!values || !modes || !targets || !irq_words || !remainders) return 0;
    for (uint32_t i = 0; i < PSX_TIMER_COUNT; ++i) {
        if (modes[i] & ~SNAP_MODE_VALID) return 0;
        if (irq_words[i] & ~(IRQW_LINE_HIGH | IRQW_SYNC_FREED | IRQW_ZERO_HELD)) return 0;
        if (((irq_words[i] & IRQW_LINE_HIGH) != 0) != ((modes[i] & MODE_LINE_HIGH) != 0)) return 0;
        if (remainders[i] >= DOT_DEN_MAX) return 0;
    }
    return 1;
}

void timers_set_snapshot(const uint16_t values[3], const uint32_t modes[3], const uint16_t targets[3],
                         const uint32_t irq_words[3], const uint32_t remainders[3]) {
    if (!timers_snapshot_validate(values, modes, targets, irq_words, remainders)) return;
    for (uint32_t i = 0; i < PSX_TIMER_COUNT; ++i) {
        RootCounter& c = s_tm.c[i];
        c.value = values[i];
        c.mode = modes[i] & MODE_BITS;
        c.oneshot_done = (modes[i] & SNAP_ONESHOT_DONE) != 0;
        c.hold = uint8_t((modes[i] >> SNAP_HOLD_SHIFT) & SNAP_HOLD_MASK);
        c.target = targets[i];
        c.sync_freed = (irq_words[i] & IRQW_SYNC_FREED) != 0;
        c.zero_held = (irq_words[i] & IRQW_ZERO_HELD) != 0;
        c.rem = remainders[i];
    }
    // The interrupt controller's section comes first, so its field position holds.
    s_tm.frame_phase = interrupts_get_cycles_since_vblank() % frame_cycles();
    psx_sched_device_reset(PSX_SCHED_TIMERS);
}

void timers_get_debug(uint32_t index, uint16_t* count, uint16_t* target, uint32_t* mode, uint64_t* fired) {
    if (index >= PSX_TIMER_COUNT) return;
    const RootCounter& c = s_tm.c[index];
    if (count) *count = c.value;
    if (target) *target = c.target;
    if (mode) *mode = c.mode;
    if (fired) *fired = c.fired;
}

}  // extern "C"
