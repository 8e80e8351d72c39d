// Instruction-cache model: 4 KiB direct mapped, 256 lines of four words, one
// tag and valid bit per word. KSEG1 fetches bypass it; a miss refills from
// the missed word to the end of its line at one bus access per word. The BIOS
// flushes it by storing to every word with the cache isolated.
#include <cstdlib>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/env_registry.h"
#include "cpu_state.h"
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
};
ICacheState s_icache;

inline bool icache_model_on() { return s_icache.on != 0; }

// The words the first line of a block fetches on a miss: from the block's first on.
alignas(16) constexpr uint32_t kHeadLanes[ICACHE_LINE_WORDS][ICACHE_LINE_WORDS] = {
    {~0u, ~0u, ~0u, ~0u}, {0, ~0u, ~0u, ~0u}, {0, 0, ~0u, ~0u}, {0, 0, 0, ~0u}};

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

// Refills the lines of [phys, end) that do not hold their code, from the
// first missing word of a line to its end; answers the cycles. Words of one
// line are refilled together, so one probe per line suffices unless an
// isolated store punched a hole into it: the block's first line is probed
// at its first word, the others at theirs. The lines of the block's page
// share its tag and follow each other in the cache. Hits and misses come in
// no order a branch could learn, so the probes do not branch.
// idx: the first word's index, after: lines after the first (at most 63: a
// longer block takes the long road), tag: the page's.
__attribute__((always_inline)) inline uint32_t icache_refill_at(uint32_t idx, uint32_t after, uint32_t tag) {
    const uint32_t first = idx & (ICACHE_LINE_WORDS - 1);
    const uint32_t head = g_psx_icache_tv[idx] != tag ? 1u : 0u;
    uint32_t* t = &g_psx_icache_tv[idx - first];
    uint32_t refills;
    uint64_t tail = 0;
#if defined(__SSE2__)
    const __m128i want = _mm_set1_epi32(int(tag));
    const __m128i take =
        _mm_and_si128(_mm_load_si128(reinterpret_cast<const __m128i*>(kHeadLanes[first])), _mm_set1_epi32(-int(head)));
    __m128i* line = reinterpret_cast<__m128i*>(t);
    _mm_store_si128(line, _mm_or_si128(_mm_andnot_si128(take, _mm_load_si128(line)), _mm_and_si128(take, want)));
    refills = 0;
    for (uint32_t i = 1; i <= after; i++) {
        const __m128i old = _mm_load_si128(++line);
        const __m128i hit = _mm_shuffle_epi32(_mm_cmpeq_epi32(old, want), 0);
        _mm_store_si128(line, _mm_or_si128(_mm_and_si128(hit, old), _mm_andnot_si128(hit, want)));
        const uint32_t miss = uint32_t(_mm_cvtsi128_si32(hit)) + 1u;
        refills += miss;
        tail |= uint64_t(miss) << i;
    }
#else
    if (head)
        for (uint32_t w = first; w < ICACHE_LINE_WORDS; w++) t[w] = tag;
    refills = 0;
    for (uint32_t i = 1; i <= after; i++) {
        t += ICACHE_LINE_WORDS;
        const uint32_t keep = t[0] == tag ? ~0u : 0u;
        for (uint32_t w = 0; w < ICACHE_LINE_WORDS; w++) t[w] = (t[w] & keep) | (tag & ~keep);
        refills += 1u + keep;
        tail |= uint64_t(1u + keep) << i;
    }
#endif
    icache_note_tail(idx >> 2, tail);
    // One epoch step and one miss per line refilled.
    g_psx_icache_epoch += head + refills;
    s_icache.misses += head + refills;
    return ((ICACHE_LINE_WORDS - first) * head + refills * ICACHE_LINE_WORDS) * REFILL_CYCLES_PER_WORD;
}

__attribute__((always_inline)) inline uint32_t icache_refill_lines(uint32_t phys, uint32_t end) {
    const uint32_t idx = (phys >> 2) & (ICACHE_WORDS - 1);
    const uint32_t after = ((end - 1) >> 4) - (phys >> 4);
    if (after > (ICACHE_WORDS - 1 - idx) >> 2 || after > 63) [[unlikely]]
        return icache_refill_long(phys, end);
    return icache_refill_at(idx, after, (phys & ICACHE_TAG_MASK) | ICACHE_VALID);
}

#if defined(__x86_64__) && defined(__GNUC__)
bool host_vex() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#else
bool host_vex() { return false; }
#endif

// What units call for a cached block they found lacking a line: with the
// model on, the refill alone; with it off, nothing.
uint32_t unit_refill(uint32_t pc, uint32_t count) {
    const uint32_t phys = pc & 0x1FFFFFFFu;
    return icache_refill_lines(phys, phys + count * 4);
}
// The same code in the three-operand encoding, where the host has it: fewer
// register copies a line.
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2")))
#endif
uint32_t
unit_refill_vex(uint32_t pc, uint32_t count) {
    const uint32_t phys = pc & 0x1FFFFFFFu;
    return icache_refill_lines(phys, phys + count * 4);
}
uint32_t unit_refill_off(uint32_t, uint32_t) { return 0; }

// A unit's block whose index, line count and tag its code holds: none of
// the address work above.
uint32_t unit_refill_at(uint32_t at, uint32_t tag) { return icache_refill_at(at & (ICACHE_WORDS - 1), at >> 10, tag); }
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2")))
#endif
uint32_t
unit_refill_at_vex(uint32_t at, uint32_t tag) {
    return icache_refill_at(at & (ICACHE_WORDS - 1), at >> 10, tag);
}

// The model's state, decided where it changes (the environment is read once).
void icache_decide() {
    if (!s_icache.env_checked) {
        const char* e = psx_env_get("PSX_ICACHE");
        s_icache.env_off = (e && e[0] == '0');
        s_icache.env_checked = 1;
    }
    s_icache.on = !s_icache.env_off && s_icache.enabled;
    g_psx_unit_clock.refill = !s_icache.on ? &unit_refill_off : host_vex() ? &unit_refill_vex : &unit_refill;
    g_psx_unit_clock.refill_at = !s_icache.on ? &unit_refill_off : host_vex() ? &unit_refill_at_vex : &unit_refill_at;
}

// KSEG1 (0xA0000000-0xBFFFFFFF) and KSEG2 are uncached.
inline bool icache_cached(uint32_t pc) { return pc < 0xA0000000u; }

}  // namespace

extern "C" {

alignas(16) uint32_t g_psx_icache_tv[1024];
uint32_t g_psx_icache_epoch = 1;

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
