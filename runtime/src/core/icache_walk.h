// The instruction cache's line walk over a block's lines: the tags it
// refills, the words it fetched, the lines it refilled and which of them
// came after the first. The model (icache.cpp) keeps the epoch, the miss
// count and the tail around it.
#pragma once
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define ICACHE_WALK_PAIRS 1
#endif

namespace icache_walk {

constexpr uint32_t LINE_WORDS = 4;

// What a walk found: the words it fetched (a cycle each), the lines it
// refilled, and bit i for the i-th line after the first among them.
struct Fetched {
    uint32_t words, lines;
    uint64_t tail;
};

// The words the first line of a block fetches on a miss: from the block's first on.
alignas(16) inline constexpr uint32_t kHeadLanes[LINE_WORDS][LINE_WORDS] = {
    {~0u, ~0u, ~0u, ~0u}, {0, ~0u, ~0u, ~0u}, {0, 0, ~0u, ~0u}, {0, 0, 0, ~0u}};

// Refills the lines of a block that do not hold their code, from the first
// missing word of a line to its end. Words of one line are refilled
// together, so one probe per line suffices unless an isolated store punched
// a hole into it: the block's first line is probed at its first word, the
// others at theirs. The lines of the block's page share its tag and follow
// each other in the cache. Hits and misses come in no order a branch could
// learn, so the probes do not branch.
// tv: the tags (16-byte aligned), idx: the first word's index, after: lines
// after the first (at most 63, none past the cache's last), tag: the page's.
__attribute__((always_inline)) inline Fetched lines(uint32_t* tv, uint32_t idx, uint32_t after, uint32_t tag) {
    const uint32_t first = idx & (LINE_WORDS - 1);
    const uint32_t head = tv[idx] != tag ? 1u : 0u;
    uint32_t* t = &tv[idx - first];
    uint32_t refills = 0;
    uint64_t tail = 0;
#if defined(__SSE2__)
    const __m128i want = _mm_set1_epi32(int(tag));
    const __m128i take =
        _mm_and_si128(_mm_load_si128(reinterpret_cast<const __m128i*>(kHeadLanes[first])), _mm_set1_epi32(-int(head)));
    __m128i* line = reinterpret_cast<__m128i*>(t);
    _mm_store_si128(line, _mm_or_si128(_mm_andnot_si128(take, _mm_load_si128(line)), _mm_and_si128(take, want)));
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
        for (uint32_t w = first; w < LINE_WORDS; w++) t[w] = tag;
    for (uint32_t i = 1; i <= after; i++) {
        t += LINE_WORDS;
        const uint32_t keep = t[0] == tag ? ~0u : 0u;
        for (uint32_t w = 0; w < LINE_WORDS; w++) t[w] = (t[w] & keep) | (tag & ~keep);
        refills += 1u + keep;
        tail |= uint64_t(1u + keep) << i;
    }
#endif
    return {(LINE_WORDS - first) * head + refills * LINE_WORDS, head + refills, tail};
}

#if defined(ICACHE_WALK_PAIRS)
// Control (the word of each line's lane that is probed) and fill masks of a
// block's first two lines: the first probed at the block's first word and
// filled from there on, the second whole.
alignas(32) inline constexpr uint32_t kPairPick[LINE_WORDS][2 * LINE_WORDS] = {
    {0, 0, 0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 0, 0, 0, 0}, {2, 2, 2, 2, 0, 0, 0, 0}, {3, 3, 3, 3, 0, 0, 0, 0}};
alignas(32) inline constexpr uint32_t kPairFill[LINE_WORDS][2 * LINE_WORDS] = {{~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u},
                                                                               {0, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u},
                                                                               {0, 0, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u},
                                                                               {0, 0, 0, ~0u, ~0u, ~0u, ~0u, ~0u}};
// The most lines after the first that a walk of a known length takes.
constexpr uint32_t FIXED_AFTER = 14;
// A known length's tail bits by pair: each lane its line's bit (the first line's: none).
struct PairBits {
    uint32_t w[FIXED_AFTER / 2 + 1][2 * LINE_WORDS];
};
constexpr PairBits pair_bits() {
    PairBits b{};
    for (uint32_t p = 0; p <= FIXED_AFTER / 2; p++)
        for (uint32_t k = 0; k < LINE_WORDS; k++) {
            b.w[p][k] = p ? 1u << (2 * p) : 0;
            b.w[p][LINE_WORDS + k] = 1u << (2 * p + 1);
        }
    return b;
}
alignas(32) inline constexpr PairBits kPairBits = pair_bits();

// lines' walk two lines a step, where the host has 256-bit registers, with
// the tail found on the way: the lines past the first that it refilled
// give the words fetched. After: the lines after the first where the
// caller's block has that many (at most FIXED_AFTER), -1 for after's.
template <int After>
__attribute__((target("avx2,popcnt"), always_inline)) inline Fetched pairs(uint32_t* tv, uint32_t idx, uint32_t after,
                                                                           uint32_t tag) {
    if (After >= 0) after = uint32_t(After);
    const uint32_t first = idx & (LINE_WORDS - 1);
    uint32_t* t = &tv[idx - first];
    const uint32_t head = t[first] != tag ? 1u : 0u;
    uint64_t tail = 0;
    if (!after) {
        const __m128i old = _mm_load_si128(reinterpret_cast<const __m128i*>(t));
        const __m128i take = _mm_and_si128(_mm_load_si128(reinterpret_cast<const __m128i*>(kHeadLanes[first])),
                                           _mm_set1_epi32(-int(head)));
        _mm_store_si128(reinterpret_cast<__m128i*>(t), _mm_blendv_epi8(old, _mm_set1_epi32(int(tag)), take));
    } else {
        const __m256i want = _mm256_set1_epi32(int(tag));
        const __m256i old = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t));
        const __m256i hit = _mm256_castps_si256(
            _mm256_permutevar_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(old, want)),
                                 _mm256_load_si256(reinterpret_cast<const __m256i*>(kPairPick[first]))));
        const __m256i take =
            _mm256_andnot_si256(hit, _mm256_load_si256(reinterpret_cast<const __m256i*>(kPairFill[first])));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(t), _mm256_blendv_epi8(old, want, take));
        // The lines missed: a known length's by their bits, or'ed together
        // (the last, alone, by its lane's), any other's a pair at a time.
        __m256i bits = _mm256_and_si256(take, _mm256_load_si256(reinterpret_cast<const __m256i*>(kPairBits.w[0])));
        if (After < 0) tail = uint32_t(_mm256_movemask_ps(_mm256_castsi256_ps(take)) >> 6) & 2u;
        uint32_t i = 2;  // the next line
#pragma GCC unroll 8
        for (; i < after; i += 2) {
            t += 2 * LINE_WORDS;
            const __m256i o = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t));
            const __m256i h = _mm256_shuffle_epi32(_mm256_cmpeq_epi32(o, want), 0);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(t), _mm256_blendv_epi8(want, o, h));
            if (After >= 0) {
                bits = _mm256_or_si256(
                    bits,
                    _mm256_andnot_si256(h, _mm256_load_si256(reinterpret_cast<const __m256i*>(kPairBits.w[i / 2]))));
            } else {
                const uint32_t m = uint32_t(_mm256_movemask_ps(_mm256_castsi256_ps(h)));
                tail |= uint64_t(((m & 1u) | ((m >> 3) & 2u)) ^ 3u) << i;
            }
        }
        __m128i lo = _mm_or_si128(_mm256_castsi256_si128(bits), _mm256_extracti128_si256(bits, 1));
        if (i == after) {  // the last line, alone
            __m128i* last = reinterpret_cast<__m128i*>(t + 2 * LINE_WORDS);
            const __m128i w = _mm256_castsi256_si128(want);
            const __m128i o = _mm_load_si128(last);
            const __m128i h = _mm_shuffle_epi32(_mm_cmpeq_epi32(o, w), 0);
            _mm_store_si128(last, _mm_blendv_epi8(w, o, h));
            if (After >= 0) lo = _mm_or_si128(lo, _mm_andnot_si128(h, _mm_set1_epi32(int(1u << (i & 31)))));
            else tail |= uint64_t((uint32_t(_mm_movemask_ps(_mm_castsi128_ps(h))) & 1u) ^ 1u) << i;
        }
        if (After >= 0) tail = uint32_t(_mm_cvtsi128_si32(lo));
    }
    const uint32_t n = uint32_t(__builtin_popcountll(tail));
    return {(LINE_WORDS - first) * head + n * LINE_WORDS, head + n, tail};
}
#endif

}  // namespace icache_walk
