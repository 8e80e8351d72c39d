// Instruction-cache model: 4 KiB direct mapped, 256 lines of four words, one
// tag and valid bit per word. KSEG1 fetches bypass it; a miss refills from
// the missed word to the end of its line at one bus access per word. The BIOS
// flushes it by storing to every word with the cache isolated.
#include <array>
#include <cstdlib>
#include <iterator>
#include <utility>

#include "common/env_registry.h"
#include "cpu_state.h"
#include "icache_walk.h"
#include "psx_clock.h"
#include "psx_interp.h"
#include "psx_memory.h"

namespace {

constexpr uint32_t ICACHE_WORDS = 1024;
constexpr uint32_t ICACHE_LINE_WORDS = 4;
constexpr uint32_t ICACHE_TAG_MASK = 0xFFFFF000u;
constexpr uint32_t ICACHE_VALID = 1u;
constexpr uint32_t CACHE_CTRL_TAG_TEST = 1u << 2;
constexpr uint32_t CACHE_CTRL_IS1 = 1u << 11;  // instruction cache enable
constexpr uint32_t REFILL_CYCLES_PER_WORD = 1;

struct ICacheState {
    int env_checked = 0;
    int env_off = 0;  // PSX_ICACHE=0
    int enabled = 0;  // cache-control bit 11, told by the bus
    int on = 0;       // enabled and not turned off by the environment
    uint64_t misses = 0;
    // A record of a block (PsxRefillBlock, an interpreted run) that never
    // refilled holds epoch 0, where the cache never is.
    ICacheState() { g_psx_icache_epoch = 1; }
};
ICacheState s_icache;

inline bool icache_model_on() { return s_icache.on != 0; }

// What the last refill fetched past its first line: bit i for its i-th line
// after the first, by cache line. A device access in that block sees only
// the refills of the lines up to its own (the rest come with the fetch).
inline void icache_note_tail(uint32_t line, uint64_t tail) {
    g_psx_unit_clock.tail = tail;
    g_psx_unit_clock.tail_line = line & (ICACHE_WORDS / ICACHE_LINE_WORDS - 1);
}

// A block that runs on past its page's end (and the cache's last line): its
// lines one at a time, each with its own tag. Answers the cycles.
__attribute__((noinline, cold)) uint32_t icache_refill_long(uint32_t phys, uint32_t end) {
    uint32_t cycles = 0, misses = 0, line = 0;
    uint64_t tail = 0;
    for (uint32_t a = phys; a < end; a = (a | 0xFu) + 1, ++line) {
        const uint32_t idx = (a >> 2) & (ICACHE_WORDS - 1), tag = (a & ICACHE_TAG_MASK) | ICACHE_VALID;
        if (g_psx_icache_tv[idx] == tag) continue;
        for (uint32_t i = idx; i <= (idx | (ICACHE_LINE_WORDS - 1)); i++) g_psx_icache_tv[i] = tag;
        cycles += (ICACHE_LINE_WORDS - (idx & (ICACHE_LINE_WORDS - 1))) * REFILL_CYCLES_PER_WORD;
        ++misses;
        if (line && line < 64) tail |= uint64_t(1) << line;
    }
    g_psx_icache_epoch += misses;
    s_icache.misses += misses;
    icache_note_tail(phys >> 4, tail);
    return cycles;
}

// A walk's lines as a refill's: one epoch step and one miss a line, the tail
// noted where Tail. Answers the cycles.
template <bool Tail>
__attribute__((always_inline)) inline uint32_t icache_fetched(uint32_t idx, const icache_walk::Fetched& f) {
    if (Tail) icache_note_tail(idx >> 2, f.tail);
    g_psx_icache_epoch += f.lines;
    s_icache.misses += f.lines;
    return f.words * REFILL_CYCLES_PER_WORD;
}

// A block that the walks take: inside one page, before the cache's last line, of at most 64 lines.
inline bool icache_walks(uint32_t idx, uint32_t after) { return after <= (ICACHE_WORDS - 1 - idx) >> 2 && after <= 63; }

#if defined(__x86_64__) && defined(__GNUC__)
bool host_vex() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#else
bool host_vex() { return false; }
#endif

// What the interpreter's blocks and units' blocks the record road does not
// take call for a block found lacking a line: with the model on, the refill
// alone; with it off, nothing.
uint32_t unit_refill(uint32_t pc, uint32_t count) {
    const uint32_t phys = pc & 0x1FFFFFFFu, end = phys + count * 4;
    const uint32_t idx = (phys >> 2) & (ICACHE_WORDS - 1), after = ((end - 1) >> 4) - (phys >> 4);
    if (!icache_walks(idx, after)) [[unlikely]]
        return icache_refill_long(phys, end);
    const uint32_t tag = (phys & ICACHE_TAG_MASK) | ICACHE_VALID;
    return icache_fetched<true>(idx, icache_walk::lines(g_psx_icache_tv, idx, after, tag));
}
// The same two lines a step, where the host has the three-operand encoding.
#if defined(ICACHE_WALK_PAIRS)
__attribute__((target("avx2,popcnt"))) uint32_t unit_refill_vex(uint32_t pc, uint32_t count) {
    const uint32_t phys = pc & 0x1FFFFFFFu, end = phys + count * 4;
    const uint32_t idx = (phys >> 2) & (ICACHE_WORDS - 1), after = ((end - 1) >> 4) - (phys >> 4);
    if (!icache_walks(idx, after)) [[unlikely]]
        return icache_refill_long(phys, end);
    const uint32_t tag = (phys & ICACHE_TAG_MASK) | ICACHE_VALID;
    return icache_fetched<true>(idx, icache_walk::pairs<-1>(g_psx_icache_tv, idx, after, tag));
}
#else
uint32_t unit_refill_vex(uint32_t pc, uint32_t count) { return unit_refill(pc, count); }
#endif
uint32_t unit_refill_off(uint32_t, uint32_t) { return 0; }

// A unit's block whose record holds its index, line count and tag: none of
// the address work above. Its lines are all held once the walk is done: the
// record takes the epoch, but for a block that reads the tail while the walk
// fetched past its first line; its next run fetches again, finds its lines
// and takes it then.
inline uint32_t icache_record(PsxRefillBlock* b, uint32_t idx, const icache_walk::Fetched& f) {
    const uint32_t cycles = icache_fetched<true>(idx, f);
    b->epoch = f.tail && (b->at & PSX_REFILL_TAIL) ? 0 : g_psx_icache_epoch;
    return cycles;
}
// Inlined into the charging road below as well.
__attribute__((always_inline)) inline uint32_t unit_refill_block(PsxRefillBlock* b) {
    const uint32_t idx = b->at & (ICACHE_WORDS - 1);
    return icache_record(b, idx, icache_walk::lines(g_psx_icache_tv, idx, (b->at >> 10) & 63u, b->tag));
}
// The same two lines a step, the walk of a block of After lines past its
// first written out for each such length (-1: any other).
#if defined(ICACHE_WALK_PAIRS)
template <int After>
__attribute__((target("avx2,popcnt"), always_inline)) inline uint32_t unit_refill_block_vex(PsxRefillBlock* b) {
    const uint32_t idx = b->at & (ICACHE_WORDS - 1);
    return icache_record(b, idx, icache_walk::pairs<After>(g_psx_icache_tv, idx, (b->at >> 10) & 63u, b->tag));
}
template <int... N>
constexpr auto block_walks(std::integer_sequence<int, N...>) {
    return std::array<uint32_t (*)(PsxRefillBlock*), sizeof...(N) + 1>{&unit_refill_block_vex<N>...,
                                                                       &unit_refill_block_vex<-1>};
}
constexpr auto kBlockWalks = block_walks(std::make_integer_sequence<int, icache_walk::FIXED_AFTER + 1>());
static_assert(kBlockWalks.size() == std::size(PsxUnitClock{}.refill_lines));
#endif
// Off, nothing is fetched and every block holds what it needs until the
// cache comes on, which moves the epoch.
uint32_t unit_refill_block_off(PsxRefillBlock* b) {
    b->epoch = g_psx_icache_epoch;
    return 0;
}

// The block's charge with the cycles its refill fetched, as the unit's own
// charge makes it: a plain addition below lim, else the clock block's road.
__attribute__((always_inline)) inline void icache_charged(CPUState* c, const PsxRefillBlock* b, uint32_t fetched) {
    PsxUnitClock& k = g_psx_unit_clock;
    const uint32_t cost = b->cost + fetched;
    k.ni += b->run;
    if (k.clk + cost < k.lim) [[likely]] {
        k.clk += cost;
    } else {
        k.charge(c, b->run, cost);
    }
}
void unit_refill_charge(CPUState* c, PsxRefillBlock* b) { icache_charged(c, b, unit_refill_block(b)); }
void unit_refill_charge_off(CPUState* c, PsxRefillBlock* b) { icache_charged(c, b, unit_refill_block_off(b)); }
#if defined(ICACHE_WALK_PAIRS)
template <int After>
__attribute__((target("avx2,popcnt"))) void unit_refill_charge_vex(CPUState* c, PsxRefillBlock* b) {
    icache_charged(c, b, unit_refill_block_vex<After>(b));
}
template <int... N>
constexpr auto charge_walks(std::integer_sequence<int, N...>) {
    return std::array<void (*)(CPUState*, PsxRefillBlock*), sizeof...(N) + 1>{&unit_refill_charge_vex<N>...,
                                                                              &unit_refill_charge_vex<-1>};
}
constexpr auto kChargeWalks = charge_walks(std::make_integer_sequence<int, icache_walk::FIXED_AFTER + 1>());
static_assert(kChargeWalks.size() == std::size(PsxUnitClock{}.refill_charge));
#endif

// The model's state, decided where it changes (the environment is read once).
void icache_decide() {
    if (!s_icache.env_checked) {
        const char* e = psx_env_get("PSX_ICACHE");
        s_icache.env_off = (e && e[0] == '0');
        s_icache.env_checked = 1;
    }
    s_icache.on = !s_icache.env_off && s_icache.enabled;
    // A block that found its lines held with the model off holds them no longer.
    ++g_psx_icache_epoch;
    PsxUnitClock& k = g_psx_unit_clock;
    const bool vex = host_vex();
    k.refill = !s_icache.on ? &unit_refill_off : vex ? &unit_refill_vex : &unit_refill;
    for (size_t n = 0; n < std::size(k.refill_lines); n++) {
        k.refill_lines[n] = !s_icache.on ? &unit_refill_block_off : &unit_refill_block;
        k.refill_charge[n] = !s_icache.on ? &unit_refill_charge_off : &unit_refill_charge;
#if defined(ICACHE_WALK_PAIRS)
        if (s_icache.on && vex) {
            k.refill_lines[n] = kBlockWalks[n];
            k.refill_charge[n] = kChargeWalks[n];
        }
#endif
    }
}

// KSEG1 (0xA0000000-0xBFFFFFFF) and KSEG2 are uncached.
inline bool icache_cached(uint32_t pc) { return pc < 0xA0000000u; }

}  // namespace

extern "C" {

alignas(16) uint32_t g_psx_icache_tv[1024];

void psx_icache_reset(void) {
    ++g_psx_icache_epoch;
    icache_note_tail(0, 0);
    for (uint32_t i = 0; i < ICACHE_WORDS; i++) g_psx_icache_tv[i] = 0;
    s_icache.misses = 0;
    s_icache.enabled = (memory_get_cache_ctrl() & CACHE_CTRL_IS1) != 0;
    icache_decide();
}

void psx_icache_set_control(uint32_t cache_ctrl) {
    ++g_psx_icache_epoch;
    icache_note_tail(0, 0);
    s_icache.enabled = (cache_ctrl & CACHE_CTRL_IS1) != 0;
    icache_decide();
}

void psx_icache_note_units(void) { icache_decide(); }

int psx_icache_active(void) { return icache_model_on() ? 1 : 0; }

uint32_t psx_icache_fetch_block(uint32_t pc, uint32_t count) {
    if (!count || !icache_cached(pc) || !icache_model_on()) return 0;
    return g_psx_unit_clock.refill(pc, count);  // the units' refill, decided with the model
}

void psx_icache_fetch(CPUState* cpu, uint32_t pc) {
    (void)cpu;
    if (!icache_cached(pc) || !icache_model_on()) return;
    // One word is a block of one: its line's refill from that word on a miss.
    // A word held needs no call: its refill would fetch nothing, and the
    // tail it would clear is read only by a block that refills since.
    const uint32_t phys = pc & 0x1FFFFFFFu;
    if (g_psx_icache_tv[(phys >> 2) & (ICACHE_WORDS - 1)] == ((phys & ICACHE_TAG_MASK) | ICACHE_VALID)) return;
    if (const uint32_t cycles = g_psx_unit_clock.refill(pc, 1)) psx_cyc_charge(cycles);
}

void psx_icache_fetch_fn(CPUState* cpu, uint32_t pc) { psx_icache_fetch(cpu, pc); }

void psx_icache_isc_store(uint32_t addr, uint32_t value, uint32_t cache_ctrl) {
    (void)value;
    ++g_psx_icache_epoch;
    uint32_t idx = ((addr & 0x1FFFFFFFu) >> 2) & (ICACHE_WORDS - 1);
    if (cache_ctrl & CACHE_CTRL_TAG_TEST) {
        idx &= ~(ICACHE_LINE_WORDS - 1);
        for (uint32_t i = 0; i < ICACHE_LINE_WORDS; i++) g_psx_icache_tv[idx + i] = 0;
    } else {
        g_psx_icache_tv[idx] = 0;
    }
}

uint32_t psx_icache_tail_cycles(uint32_t line, uint32_t n) {
    const uint64_t tail = g_psx_unit_clock.tail;
    if (!tail || !n) return 0;
    const uint32_t off = (line - g_psx_unit_clock.tail_line) & (ICACHE_WORDS / ICACHE_LINE_WORDS - 1);
    if (off >= 63) return 0;
    uint64_t later = tail >> (off + 1);
    if (n < 63) later &= (uint64_t(1) << n) - 1;
    return uint32_t(__builtin_popcountll(later)) * ICACHE_LINE_WORDS * REFILL_CYCLES_PER_WORD;
}

uint64_t psx_icache_place(uint32_t placed) {
    const uint32_t n = placed >> PSX_PLACE_LINES_SHIFT;
    const uint32_t after = placed & PSX_PLACE_AFTER_MASK;
    if (!n) return psx_clock_place(after);
    return psx_clock_place(after + psx_icache_tail_cycles((placed >> PSX_PLACE_LINE_SHIFT) & 255u, n));
}

uint64_t psx_icache_misses(void) { return s_icache.misses; }

}  // extern "C"
