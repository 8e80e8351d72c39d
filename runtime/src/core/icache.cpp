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

// One line's refill, probed at its first word: the line keeps its words where
// the probe hits and takes the tag where it misses. Hits and misses come in no
// order a branch could learn, so neither road branches. Answers 1 on a miss.
inline uint32_t icache_refill_line(uint32_t phys) {
    const uint32_t idx = (phys >> 2) & (ICACHE_WORDS - 1);
    const uint32_t tag = (phys & ICACHE_TAG_MASK) | ICACHE_VALID;
#if defined(__SSE2__)
    __m128i* const line = reinterpret_cast<__m128i*>(&g_psx_icache_tv[idx]);
    const __m128i want = _mm_set1_epi32(int(tag)), old = _mm_load_si128(line);
    const __m128i hit = _mm_shuffle_epi32(_mm_cmpeq_epi32(old, want), 0);
    _mm_store_si128(line, _mm_or_si128(_mm_and_si128(hit, old), _mm_andnot_si128(hit, want)));
    return 1u + uint32_t(_mm_cvtsi128_si32(hit));
#else
    const uint32_t keep = g_psx_icache_tv[idx] == tag ? ~0u : 0u;
    for (uint32_t i = 0; i < ICACHE_LINE_WORDS; i++)
        g_psx_icache_tv[idx + i] = (g_psx_icache_tv[idx + i] & keep) | (tag & ~keep);
    return 1u + keep;
#endif
}

// The first line of a block, probed at the block's first word: on a miss the
// words from there to the line's end take the tag, in one masked store as the
// other lines'. Answers the words fetched; *miss is 1 on a miss.
inline uint32_t icache_refill_head(uint32_t phys, uint32_t* miss) {
    const uint32_t idx = (phys >> 2) & (ICACHE_WORDS - 1);
    const uint32_t tag = (phys & ICACHE_TAG_MASK) | ICACHE_VALID;
    const uint32_t head = g_psx_icache_tv[idx] != tag ? 1u : 0u;
    const uint32_t first = idx & (ICACHE_LINE_WORDS - 1);
#if defined(__SSE2__)
    __m128i* const line = reinterpret_cast<__m128i*>(&g_psx_icache_tv[idx - first]);
    const __m128i lanes = _mm_cmpgt_epi32(_mm_setr_epi32(0, 1, 2, 3), _mm_set1_epi32(int(first) - 1));
    const __m128i take = _mm_and_si128(lanes, _mm_set1_epi32(-int(head)));
    const __m128i old = _mm_load_si128(line);
    _mm_store_si128(line, _mm_or_si128(_mm_andnot_si128(take, old), _mm_and_si128(take, _mm_set1_epi32(int(tag)))));
#else
    if (head)
        for (uint32_t i = first; i < ICACHE_LINE_WORDS; i++) g_psx_icache_tv[idx - first + i] = tag;
#endif
    *miss = head;
    return head * (ICACHE_LINE_WORDS - first);
}

// Refills the lines of [phys, end) that do not hold their code, from the
// first missing word of a line to its end; answers the cycles. Words of one
// line are refilled together, so one probe per line suffices unless an
// isolated store punched a hole into it.
inline uint32_t icache_refill_lines(uint32_t phys, uint32_t end) {
    uint32_t head = 0, refills = 0;
    const uint32_t head_words = icache_refill_head(phys, &head);
    for (phys = (phys | 0xFu) + 1; phys < end; phys += 16) refills += icache_refill_line(phys);
    // One epoch step and one miss per line refilled.
    g_psx_icache_epoch += head + refills;
    s_icache.misses += head + refills;
    return (head_words + refills * ICACHE_LINE_WORDS) * REFILL_CYCLES_PER_WORD;
}

// What units call for a cached block they found lacking a line: with the
// model on, the refill alone; with it off, nothing.
uint32_t unit_refill(uint32_t pc, uint32_t count) {
    const uint32_t phys = pc & 0x1FFFFFFFu;
    return icache_refill_lines(phys, phys + count * 4);
}
uint32_t unit_refill_off(uint32_t, uint32_t) { return 0; }

// The model's state, decided where it changes (the environment is read once).
void icache_decide() {
    if (!s_icache.env_checked) {
        const char* e = psx_env_get("PSX_ICACHE");
        s_icache.env_off = (e && e[0] == '0');
        s_icache.env_checked = 1;
    }
    s_icache.on = !s_icache.env_off && s_icache.enabled;
    g_psx_unit_clock.refill = s_icache.on ? &unit_refill : &unit_refill_off;
}

// KSEG1 (0xA0000000-0xBFFFFFFF) and KSEG2 are uncached.
inline bool icache_cached(uint32_t pc) { return pc < 0xA0000000u; }

}  // namespace

extern "C" {

alignas(16) uint32_t g_psx_icache_tv[1024];
uint32_t g_psx_icache_epoch = 1;

void psx_icache_reset(void) {
    ++g_psx_icache_epoch;
    for (uint32_t i = 0; i < ICACHE_WORDS; i++) g_psx_icache_tv[i] = 0;
    s_icache.misses = 0;
    s_icache.enabled = (memory_get_cache_ctrl() & CACHE_CTRL_IS1) != 0;
    icache_decide();
}

void psx_icache_set_control(uint32_t cache_ctrl) {
    ++g_psx_icache_epoch;
    s_icache.enabled = (cache_ctrl & CACHE_CTRL_IS1) != 0;
    icache_decide();
}

void psx_icache_note_units(void) { icache_decide(); }

int psx_icache_active(void) { return icache_model_on() ? 1 : 0; }

uint32_t psx_icache_fetch_block(uint32_t pc, uint32_t count) {
    if (!count || !icache_cached(pc) || !icache_model_on()) return 0;
    const uint32_t phys = pc & 0x1FFFFFFFu;
    return icache_refill_lines(phys, phys + count * 4);
}

void psx_icache_fetch(CPUState* cpu, uint32_t pc) {
    (void)cpu;
    if (!icache_cached(pc) || !icache_model_on()) return;
    // One word is a block of one: its line's refill from that word on a miss.
    const uint32_t phys = pc & 0x1FFFFFFFu;
    if (const uint32_t cycles = icache_refill_lines(phys, phys + 4)) psx_cyc_charge(cycles);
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

uint64_t psx_icache_misses(void) { return s_icache.misses; }

}  // extern "C"
