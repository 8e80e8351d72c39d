// The instruction cache's block refill against a word-by-word model of it:
// every line of the block is probed at the first word the block runs in it,
// and a miss fills from that word to the line's end, one cycle a word.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <utility>

#include "core/icache_walk.h"
#include "psx_clock.h"
#include "psx_interp.h"

namespace {

#if defined(ICACHE_WALK_PAIRS)
// The walk two lines a step: for any length (fixed false), or written out
// for the block's own.
template <int After>
__attribute__((target("avx2,popcnt"))) icache_walk::Fetched pairs_of(uint32_t* tv, uint32_t idx, uint32_t after,
                                                                     uint32_t tag) {
    return icache_walk::pairs<After>(tv, idx, after, tag);
}
template <int... N>
icache_walk::Fetched pairs(bool fixed, uint32_t* tv, uint32_t idx, uint32_t after, uint32_t tag,
                           std::integer_sequence<int, N...>) {
    using Walk = icache_walk::Fetched (*)(uint32_t*, uint32_t, uint32_t, uint32_t);
    static constexpr Walk walks[] = {&pairs_of<N>...};
    return (fixed ? walks[after] : &pairs_of<-1>)(tv, idx, after, tag);
}
#endif

struct Model {
    alignas(16) uint32_t tv[1024];
    uint64_t tail = 0;  // bit i: the i-th line after the block's first was refilled
    uint32_t refill(uint32_t pc, uint32_t count, uint32_t* misses) {
        uint32_t cycles = 0, line = 0;
        const uint32_t phys = pc & 0x1FFFFFFFu, end = phys + count * 4;
        tail = 0;
        for (uint32_t a = phys; a < end; a = (a | 15u) + 1, line++) {
            const uint32_t idx = (a >> 2) & 1023u, tag = (a & 0xFFFFF000u) | 1u;
            if (tv[idx] == tag) continue;
            for (uint32_t i = idx; i <= (idx | 3u); i++) tv[i] = tag;
            cycles += 4 - (idx & 3u);
            ++*misses;
            if (line && line < 64) tail |= uint64_t(1) << line;
        }
        return cycles;
    }
};

uint32_t next(uint32_t& x) {
    x = x * 1664525u + 1013904223u;
    return x >> 8;
}

// Tags as a game's frame leaves them: empty words, words of the page their
// index belongs to in the program, words of one of a dozen pages.
void scramble(uint32_t* tv, uint32_t& x) {
    for (uint32_t i = 0; i < 1024; i++) {
        const uint32_t pick = next(x) % 4;
        const uint32_t page = 0x10000u + (next(x) % 12) * 0x1000u;
        tv[i] = pick == 0 ? 0 : pick == 1 ? ((0x10000u + (i << 2)) & 0xFFFFF000u) | 1u : page | 1u;
    }
}

// A block's refill with its charge (refill_charge) from its record: the
// cycles it charged, checked against the block's instructions, through a
// plain addition below lim or, at lim, through the clock block's charge.
uint32_t s_run, s_cost;
uint32_t charged(PsxRefillBlock& rec, bool at_lim) {
    PsxUnitClock& k = g_psx_unit_clock;
    const PsxUnitClock saved = k;
    k.clk = 1000;
    k.ni = 0;
    k.lim = at_lim ? 0 : ~0ull;
    k.charge = [](CPUState*, uint32_t run, uint32_t cost) {
        s_run = run;
        s_cost = cost;
    };
    s_run = s_cost = 0;
    const uint32_t after = (rec.at >> 10) & 63u;
    k.refill_charge[after < 15 ? after : 15](nullptr, &rec);
    const uint32_t cycles = at_lim ? s_cost : uint32_t(k.clk - 1000);
    EXPECT_EQ(k.ni, rec.run);
    EXPECT_EQ(at_lim ? s_run : rec.run, rec.run);
    EXPECT_EQ(k.clk, at_lim ? 1000u : 1000u + cycles);
    const uint64_t epoch = g_psx_icache_epoch, tail = k.tail;
    const uint32_t tail_line = k.tail_line;
    k = saved;
    g_psx_icache_epoch = epoch;
    k.tail = tail;
    k.tail_line = tail_line;
    return cycles;
}

TEST(ICacheRefill, BlocksRefillWhatTheirLinesLackFromTheFirstWordRun) {
    psx_icache_set_control(1u << 11);
    ASSERT_TRUE(psx_icache_active());
    Model m;
    uint32_t x = 7;
    // Blocks that start mid-line, cross pages, wrap past the cache's last
    // line, or meet lines with a hole an isolated store left in them.
    const uint32_t bases[] = {0x80010000u, 0x80010FF8u, 0x80013FF4u, 0x80017FE8u, 0x0001A004u, 0x8001BFFCu};
    for (int n = 0; n < 6000; n++) {
        if (n % 50 == 0) {
            scramble(g_psx_icache_tv, x);
            std::memcpy(m.tv, g_psx_icache_tv, sizeof m.tv);
        }
        const uint32_t pc = bases[next(x) % 6] + (next(x) % 64) * 4;
        const uint32_t count = 1 + next(x) % 40;
        uint32_t misses = 0;
        const uint64_t epoch = g_psx_icache_epoch;
        const uint32_t want = m.refill(pc, count, &misses);
        // The interpreter's fetch and the units' refills alike: a unit hands a
        // block in one page and before the cache's end over as its record
        // (index, lines and tag), one whose accesses read the tail to the
        // road that notes it.
        const uint32_t phys = pc & 0x1FFFFFFFu, idx = (phys >> 2) & 1023u;
        const uint32_t after = ((phys + count * 4 - 1) >> 4) - (phys >> 4);
        const bool at = after <= (1023u - idx) >> 2;
        const int road = n % 5 >= 2 && !at ? 1 : n % 5;
        const uint32_t cost = 1 + next(x) % 200;
        PsxRefillBlock rec = {0, idx | after << 10 | (road == 3 ? PSX_REFILL_TAIL : 0u), (phys & 0xFFFFF000u) | 1u,
                              count, cost};
        SCOPED_TRACE(testing::Message() << std::hex << pc << std::dec << " " << count << " road " << road);
        uint32_t got = 0;
        if (road == 4) {
            // The record's road that charges the block too: a plain addition
            // below lim, else the clock block's charge with the same sum.
            got = charged(rec, n % 10 == 4) - cost;
        } else {
            got = road == 0 ? psx_icache_fetch_block(pc, count)
                : road == 1 ? g_psx_unit_clock.refill(pc, count)
                            : g_psx_unit_clock.refill_lines[after < 15 ? after : 15](&rec);
        }
        ASSERT_EQ(got, want);
        ASSERT_EQ(g_psx_icache_epoch - epoch, misses);
        ASSERT_EQ(std::memcmp(m.tv, g_psx_icache_tv, sizeof m.tv), 0);
        ASSERT_EQ(g_psx_unit_clock.tail, m.tail);
        ASSERT_EQ(g_psx_unit_clock.tail_line, (phys >> 4) & 255u);
        // The record takes the epoch its lines are held at, but for a block
        // that reads a tail which is not empty.
        if (road >= 2) { ASSERT_EQ(rec.epoch, road == 3 && m.tail ? 0 : g_psx_icache_epoch); }
    }
    // Uncached code fetches nothing through the cache.
    EXPECT_EQ(psx_icache_fetch_block(0xA0010000u, 8), 0u);
    psx_icache_set_control(0);
    EXPECT_EQ(psx_icache_fetch_block(0x80010000u, 8), 0u);
    EXPECT_EQ(g_psx_unit_clock.refill(0x80010000u, 8), 0u);
    PsxRefillBlock rec = {0, 0x400u, 0x10001u, 0, 0};
    const uint64_t epoch = g_psx_icache_epoch;
    EXPECT_EQ(g_psx_unit_clock.refill_lines[1](&rec), 0u);
    EXPECT_EQ(rec.epoch, epoch);
    // Turned on again, the cache is at an epoch no block found its lines at.
    psx_icache_set_control(1u << 11);
    EXPECT_NE(g_psx_icache_epoch, epoch);
    psx_icache_set_control(0);
}

// The walks (the one a line a step and, where the host has it, the one two
// lines a step for any length and for the block's own) against the model from the same
// tags, up to the cache's last line: words, lines, tail, tags, and not a
// word outside the cache touched.
TEST(ICacheRefill, TheLineWalksAgreeWithTheModelUpToTheCachesLastLine) {
    struct alignas(32) Tags {
        uint32_t below[8], tv[1024], above[8];
    };
    static Tags t;
    Model m;
    uint32_t x = 99;
#if defined(ICACHE_WALK_PAIRS)
    const int walks = __builtin_cpu_supports("avx2") ? 3 : 1;
#else
    const int walks = 1;
#endif
    for (int n = 0; n < 6000; n++) {
        if (n % 40 == 0) scramble(m.tv, x);
        // Every count of lines from a block's first word anywhere in its line,
        // the last blocks ending on the cache's last line.
        const uint32_t after = n % 64;
        const uint32_t line = n % 7 == 0 ? 255u - after : next(x) % (256u - after);
        const uint32_t idx = line * 4 + next(x) % 4;
        const uint32_t page = 0x10000u + (next(x) % 12) * 0x1000u;
        const uint32_t pc = 0x80000000u | page | (idx << 2);
        const uint32_t trim =
            n % 3 == 0 ? next(x) % (after ? 4u : 4u - (idx & 3u)) : 0;  // words short of the last line's end
        const uint32_t count = after * 4 + 4 - (idx & 3u) - trim;
        for (int walk = 0; walk < walks; walk++) {
            std::memset(t.below, 0x5A, sizeof t.below);
            std::memset(t.above, 0x5A, sizeof t.above);
            std::memcpy(t.tv, m.tv, sizeof t.tv);
            Model want = m;
            uint32_t misses = 0;
            const uint32_t cycles = want.refill(pc, count, &misses);
            icache_walk::Fetched f{};
#if defined(ICACHE_WALK_PAIRS)
            f = walk == 0 || (walk == 2 && after > icache_walk::FIXED_AFTER)
                ? icache_walk::lines(t.tv, idx, after, page | 1u)
                : pairs(walk == 2, t.tv, idx, after, page | 1u,
                        std::make_integer_sequence<int, icache_walk::FIXED_AFTER + 1>());
#else
            f = icache_walk::lines(t.tv, idx, after, page | 1u);
#endif
            SCOPED_TRACE(testing::Message() << "walk " << walk << " idx " << idx << " after " << after);
            ASSERT_EQ(f.words, cycles);
            ASSERT_EQ(f.lines, misses);
            ASSERT_EQ(f.tail, want.tail);
            ASSERT_EQ(std::memcmp(t.tv, want.tv, sizeof t.tv), 0);
            for (int i = 0; i < 8; i++) ASSERT_EQ(t.below[i] | t.above[i], 0x5A5A5A5Au);
        }
        std::memcpy(m.tv, t.tv, sizeof m.tv);
    }
}

}  // namespace
