// Poll-loop turn skipping. A watch runs from one visit of a loop head to the
// next: if the CPU is as it was, nothing stored changed a byte, no register
// write or event came and every register read was one whose answer holds a
// while, that turn was a fixed point. The turns after it then repeat it
// exactly until the earliest of the next device event and the end of what
// the reads saw, so they are taken at once: their cycles, their GPUSTAT poll
// counts and the statistics they bump.
#include "psx_turn_skip.h"

#include <algorithm>
#include <iterator>
#include <cstdlib>
#include <cstring>

#include "common/env_registry.h"
#include "cpu_state.h"
#include "psx_bios.h"
#include "psx_clock.h"
#include "psx_devices.h"
#include "psx_dispatch.h"
#include "psx_gpu.h"
#include "psx_irq.h"
#include "psx_memory.h"
#include "psx_timers.h"

namespace {

// The stores' watch word follows the turn watch.
inline void set_turn_watch(int32_t on) {
    g_psx_turn_watch = on;
    psx_store_watch_mark(PSX_STORE_WATCH_TURN, on);
}

constexpr uint64_t NEVER = ~uint64_t(0);
constexpr uint64_t MAX_TURNS = 1u << 20;
constexpr uint64_t MAX_TURN_CYCLES = 1u << 16;  // a watch older than this is given up

// What the watch compares: the registers, GTE and COP0 without pc, and the
// load and multiply timing.
constexpr size_t ARCH_HEAD = offsetof(CPUState, pc);
constexpr size_t ARCH_TAIL = offsetof(CPUState, hi);
constexpr size_t ARCH_END = offsetof(CPUState, read_word);
constexpr size_t TIMING = offsetof(CPUState, muldiv_ready);
constexpr size_t CPU_BYTES = ARCH_HEAD + (ARCH_END - ARCH_TAIL) + (sizeof(CPUState) - TIMING);

void pack_cpu(const CPUState* cpu, uint8_t* out) {
    const uint8_t* b = reinterpret_cast<const uint8_t*>(cpu);
    std::memcpy(out, b, ARCH_HEAD);
    std::memcpy(out + ARCH_HEAD, b + ARCH_TAIL, ARCH_END - ARCH_TAIL);
    std::memcpy(out + ARCH_HEAD + (ARCH_END - ARCH_TAIL), b + TIMING, sizeof(CPUState) - TIMING);
}

bool same_cpu(const CPUState* cpu, const uint8_t* packed) {
    const uint8_t* b = reinterpret_cast<const uint8_t*>(cpu);
    return std::memcmp(b, packed, ARCH_HEAD) == 0 &&
        std::memcmp(b + ARCH_TAIL, packed + ARCH_HEAD, ARCH_END - ARCH_TAIL) == 0 &&
        std::memcmp(b + TIMING, packed + ARCH_HEAD + (ARCH_END - ARCH_TAIL), sizeof(CPUState) - TIMING) == 0;
}

// The statistics a turn bumps, kept as if every turn ran.
struct Counters {
    uint64_t* p;
    uint32_t n;
};
constexpr Counters COUNTERS[] = {
    {&g_mmio_access_count, 1},          {&g_guest_store_count, 1}, {g_psx_direct_memory_stats, 12},
    {g_psx_memory_width_stats, 36},     {psx_hr_bus_callbacks, 6}, {&g_dispatch_static_hits, 1},
    {&g_psx_kernel_bless_kept_hits, 1},
};
constexpr uint32_t COUNTER_WORDS = [] {
    uint32_t n = 0;
    for (const Counters& c : COUNTERS) n += c.n;
    return n;
}();

// Groups of constant size, so the copies and sums unroll with no calls.
template <size_t G = 0>
inline void read_counters(uint64_t* out) {
    if constexpr (G < std::size(COUNTERS)) {
        std::memcpy(out, COUNTERS[G].p, COUNTERS[G].n * sizeof(uint64_t));
        read_counters<G + 1>(out + COUNTERS[G].n);
    }
}

// Each counter moved by n times its move in the watched turn; was becomes
// what it now holds, the start of the next watch at the same head. A turn
// moves few of them: four words are tested at once.
template <uint32_t N>
inline void scale_words(uint64_t* p, uint64_t* was, uint64_t n) {
    uint32_t i = 0;
    for (; i + 4 <= N; i += 4) {
        const uint64_t d0 = p[i] - was[i], d1 = p[i + 1] - was[i + 1], d2 = p[i + 2] - was[i + 2],
                       d3 = p[i + 3] - was[i + 3];
        if ((d0 | d1 | d2 | d3) == 0) [[likely]]
            continue;
        if (d0) was[i] = p[i] += n * d0;
        if (d1) was[i + 1] = p[i + 1] += n * d1;
        if (d2) was[i + 2] = p[i + 2] += n * d2;
        if (d3) was[i + 3] = p[i + 3] += n * d3;
    }
    for (; i < N; ++i) {
        const uint64_t d = p[i] - was[i];
        if (d) was[i] = p[i] += n * d;
    }
}

template <size_t G = 0>
inline void add_turns(uint64_t n, uint64_t* was) {
    if constexpr (G < std::size(COUNTERS)) {
        scale_words<COUNTERS[G].n>(COUNTERS[G].p, was, n);
        add_turns<G + 1>(n, was + COUNTERS[G].n);
    }
}

struct Watch {
    uint32_t pc = 0;
    uint64_t cycle = 0, events = 0, passes = 0;
    uint64_t stable_before = NEVER;  // reads of the turn answer the same before it
    uint64_t gpustat_reads = 0;
    uint8_t cpu[CPU_BYTES] = {};
    uint64_t counts[COUNTER_WORDS] = {};
};

// A head whose watches keep being spoiled before the next visit (a loop
// polling a register that follows time) rests: watches start there again
// only after a number of visits that doubles with every spoiled one, up to
// MAX_REST. Turns are then run, never taken wrongly.
constexpr uint32_t SPOILS_BEFORE_REST = 4;
constexpr uint32_t MAX_REST = 64;
struct Rest {
    uint32_t pc = 0;
    uint32_t spoils = 0;  // watches in a row started at pc and spoiled
    uint32_t visits = 0;  // visits of pc still to pass without a watch
};

struct TurnSkip {
    int enabled = 1;
    Watch w;
    bool watched = false;  // a watch was started at w.pc and not yet ended
    Rest rest;
    uint64_t turns = 0, skips = 0, cycles = 0;
    TurnSkip() {
        // PSX_POLL_SKIP=0: every turn runs (to compare the two).
        const char* e = psx_env_get("PSX_POLL_SKIP");
        enabled = !(e && e[0] == '0');
    }
};
TurnSkip s_ts;

// Nothing replays, records every access, traces, hooks guest calls or scales
// the clock, and no stop is asked for: time may jump. The debug server's
// write and I/O rings and its dispatch tail take a skipped turn as the one
// watched; only its frame recorder (bit 1 of the I/O word) needs them all.
bool time_may_jump() {
    return (uint32_t(g_ls_replay_active) | uint32_t(g_ls_mode) | uint32_t(g_ds_recording) |
            uint32_t(g_psx_guest_time_frozen) | uint32_t(psx_in_device_service) | g_psx_cyc_batch |
            (g_psx_gcs_recip_q16 ^ PSX_GCS_ONE) | uint32_t(g_event_step_conservative) | uint32_t(g_psx_stop_request) |
            (uint32_t(g_psx_io_trace_hook) & 2u) | uint32_t(g_ram_read_watch_active) | uint32_t(g_dma_exec_depth) |
            uint32_t(g_psx_mod_guest_functions) | uint32_t(g_psx_call_bail) |
            (g_fntrace_watch & ~uint32_t(PSX_FNTRACE_WATCH_RINGS)) | g_psx_debug_block_interest) == 0 &&
        !g_psx_bios_hle_hook && !g_psx_func_override_hook;
}

// A watch from now at pc; the CPU image and the counters' start are the
// caller's.
void arm_watch(uint32_t pc) {
    Watch& w = s_ts.w;
    w.pc = pc;
    w.cycle = psx_cycle_count;
    w.events = psx_sched_events_taken();
    w.passes = psx_dispatch_direct_passes();
    w.stable_before = NEVER;
    w.gpustat_reads = 0;
    set_turn_watch(1);
    s_ts.watched = true;
}

void start_watch(const CPUState* cpu, uint32_t pc) {
    pack_cpu(cpu, s_ts.w.cpu);
    read_counters(s_ts.w.counts);
    arm_watch(pc);
}

// A visit of pc with no watch running: was the one started here spoiled?
void note_spoiled(uint32_t pc) {
    Rest& r = s_ts.rest;
    if (!s_ts.watched || s_ts.w.pc != pc) return;
    if (r.pc != pc) r = Rest{pc, 0, 0};
    if (++r.spoils >= SPOILS_BEFORE_REST)
        r.visits = std::min(MAX_REST, 1u << std::min(r.spoils - SPOILS_BEFORE_REST, 6u));
}

// The watched turn from w.cycle to now was a fixed point: the turns after
// it that end before anything can change are taken. Either way w.counts is
// left holding the counters as they now stand.
bool take_turns(Watch& w) {
    const uint64_t now = psx_cycle_count, turn = now - w.cycle;
    uint64_t limit = std::min(psx_sched_quiet_until(), w.stable_before);
    if (g_psx_cycle_limit) limit = std::min(limit, g_psx_cycle_limit);
    const uint64_t n = limit <= now ? 0 : std::min((limit - now - 1) / turn, MAX_TURNS);
    if (!n) {
        read_counters(w.counts);
        return false;
    }
    add_turns(n, w.counts);
    psx_dispatch_count_passes(n * (psx_dispatch_direct_passes() - w.passes));
    if (w.gpustat_reads) gpu_gpustat_polls(n * w.gpustat_reads);
    psx_cycle_count += n * turn;
    psx_devices_service_to_now();  // nothing is due: only the deadline moves
    s_ts.turns += n;
    ++s_ts.skips;
    s_ts.cycles += n * turn;
    return true;
}

inline void lower(uint64_t until) {
    Watch& w = s_ts.w;
    if (until <= psx_cycle_count) psx_turn_spoil();
    else w.stable_before = std::min(w.stable_before, until);
}

constexpr uint32_t IO_MEMCTRL = 0x1F801000u, IO_MEMCTRL_END = 0x1F801040u, IO_RAM_SIZE = 0x1F801060u;
constexpr uint32_t IO_I_STAT = 0x1F801070u, IO_I_MASK = 0x1F801074u;
constexpr uint32_t IO_DMA = 0x1F801080u, IO_DMA_END = 0x1F801100u;
constexpr uint32_t IO_TIMERS_END = 0x1F801130u;
constexpr uint32_t IO_CDROM = 0x1F801800u, IO_CDROM_END = 0x1F801804u;
constexpr uint32_t IO_GPU_DATA = 0x1F801810u, IO_GPU_CTRL = 0x1F801814u;
constexpr uint32_t IO_DEVICES_END = 0x1F802000u;

// A visit of the head pc that does not go on with a watch started at another.
[[gnu::noinline]] int visit(CPUState* cpu, uint32_t pc) {
    if (!s_ts.enabled) {
        g_psx_turn_skip_armed = 0;
        return 0;
    }
    Watch& w = s_ts.w;
    Rest& r = s_ts.rest;
    const uint64_t now = psx_cycle_count;
    if (g_psx_turn_watch) {
        set_turn_watch(0);
        s_ts.watched = false;
        if (r.pc == pc) r = Rest{pc, 0, 0};  // the watch held to the next visit
        if (w.pc == pc && now > w.cycle && now - w.cycle < MAX_TURN_CYCLES && psx_sched_events_taken() == w.events &&
            same_cpu(cpu, w.cpu) && time_may_jump()) {
            // The CPU is as packed: the next watch starts from the same image.
            const bool took = take_turns(w);
            arm_watch(pc);
            return took;
        }
    } else {
        note_spoiled(pc);
        s_ts.watched = false;
    }
    if (r.pc == pc && r.visits) {
        --r.visits;
        return 0;
    }
    if (time_may_jump()) start_watch(cpu, pc);
    return 0;
}

}  // namespace

extern "C" {

int32_t g_psx_turn_watch = 0;
int32_t g_psx_turn_skip_armed = 1;

void psx_turn_skip_set_enabled(int on) {
    s_ts.enabled = on != 0;
    g_psx_turn_skip_armed = s_ts.enabled;
    set_turn_watch(0);
    s_ts.watched = false;
    s_ts.rest = Rest{};
}

int psx_turn_skip_enabled(void) { return s_ts.enabled; }

void psx_turn_spoil(void) { set_turn_watch(0); }

int psx_turn_skip_at(CPUState* cpu, uint32_t pc) {
    // Another head inside the watched turn: the watch goes on.
    if (g_psx_turn_watch && s_ts.w.pc != pc && psx_cycle_count - s_ts.w.cycle < MAX_TURN_CYCLES) return 0;
    return visit(cpu, pc);
}

void psx_turn_note_io_read(uint32_t p, int width) {
    if (p == IO_GPU_CTRL) {
        ++s_ts.w.gpustat_reads;
        lower(gpu_gpustat_stable_before());
    } else if (p >= PSX_TIMERS_BASE && p < IO_TIMERS_END) {
        lower(timers_value_stable_before(p & ~3u));
    } else if (p >= IO_CDROM && p < IO_CDROM_END) {
        // The status and the interrupt flag or enable answer as the drive
        // stands; the FIFOs move with every read.
        for (int i = 0; i < width && p + i < IO_CDROM_END; ++i)
            if (((p + i) & 3) == 1 || ((p + i) & 3) == 2) psx_turn_spoil();
    } else if (p == IO_I_STAT || p == IO_GPU_DATA ||
               (p < IO_DEVICES_END && !(p >= IO_MEMCTRL && p < IO_MEMCTRL_END) && (p & ~3u) != IO_RAM_SIZE &&
                (p & ~3u) != IO_I_MASK && !(p >= IO_DMA && p < IO_DMA_END))) {
        // I_STAT ticks the pads, GPUREAD and the other devices' registers
        // move or follow time.
        psx_turn_spoil();
    }
}

void psx_turn_note_io_write(uint32_t p, uint32_t value, int width) {
    // Selecting the drive's register bank it already has changes nothing.
    if (p == IO_CDROM && width == 1 && (value & 3u) == cdrom_index()) return;
    psx_turn_spoil();
}

void psx_turn_skip_stats(uint64_t* turns, uint64_t* skips, uint64_t* cycles) {
    if (turns) *turns = s_ts.turns;
    if (skips) *skips = s_ts.skips;
    if (cycles) *cycles = s_ts.cycles;
}

}  // extern "C"
