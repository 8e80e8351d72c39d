// The instruction cache's block refill against a word-by-word model of it:
// every line of the block is probed at the first word the block runs in it,
// and a miss fills from that word to the line's end, one cycle a word.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "psx_clock.h"
#include "psx_interp.h"

namespace {

struct Model {
    uint32_t tv[1024];
    uint32_t refill(uint32_t pc, uint32_t count, uint32_t* misses) {
        uint32_t cycles = 0;
        const uint32_t phys = pc & 0x1FFFFFFFu, end = phys + count * 4;
        for (uint32_t a = phys; a < end; a = (a | 15u) + 1) {
            const uint32_t idx = (a >> 2) & 1023u, tag = (a & 0xFFFFF000u) | 1u;
            if (tv[idx] == tag) continue;
            for (uint32_t i = idx; i <= (idx | 3u); i++) tv[i] = tag;
            cycles += 4 - (idx & 3u);
            ++*misses;
        }
        return cycles;
    }
};

uint32_t next(uint32_t& x) {
    x = x * 1664525u + 1013904223u;
    return x >> 8;
}

TEST(ICacheRefill, BlocksRefillWhatTheirLinesLackFromTheFirstWordRun) {
    psx_icache_set_control(1u << 11);
    ASSERT_TRUE(psx_icache_active());
    Model m;
    uint32_t x = 7;
    // Blocks that start mid-line, cross pages, wrap past the cache's last
    // line, or meet lines with a hole an isolated store left in them.
    const uint32_t bases[] = {0x80010000u, 0x80010FF8u, 0x80013FF4u, 0x80017FE8u, 0x0001A004u, 0x8001BFFCu};
    for (int n = 0; n < 4000; n++) {
        if (n % 50 == 0) {
            for (uint32_t i = 0; i < 1024; i++) {
                const uint32_t pick = next(x) % 4;
                const uint32_t page = 0x10000u + (next(x) % 12) * 0x1000u;
                g_psx_icache_tv[i] = pick == 0 ? 0 : pick == 1 ? ((0x10000u + (i << 2)) & 0xFFFFF000u) | 1u : page | 1u;
            }
            std::memcpy(m.tv, g_psx_icache_tv, sizeof m.tv);
        }
        const uint32_t pc = bases[next(x) % 6] + (next(x) % 64) * 4;
        const uint32_t count = 1 + next(x) % 40;
        uint32_t misses = 0;
        const uint32_t epoch = g_psx_icache_epoch;
        const uint32_t want = m.refill(pc, count, &misses);
        // The interpreter's fetch and the units' refills alike: a unit hands a
        // block in one page and before the cache's end over as index, lines and tag.
        const uint32_t phys = pc & 0x1FFFFFFFu, idx = (phys >> 2) & 1023u;
        const uint32_t after = ((phys + count * 4 - 1) >> 4) - (phys >> 4);
        const bool at = after <= (1023u - idx) >> 2;
        const int road = n % 3 == 2 && !at ? 1 : n % 3;
        const uint32_t got = road == 0 ? psx_icache_fetch_block(pc, count)
            : road == 1                ? g_psx_unit_clock.refill(pc, count)
                                       : g_psx_unit_clock.refill_at(idx | after << 10, (phys & 0xFFFFF000u) | 1u);
        ASSERT_EQ(got, want) << std::hex << pc << " " << std::dec << count << " road " << road;
        ASSERT_EQ(g_psx_icache_epoch - epoch, misses) << std::hex << pc;
        ASSERT_EQ(std::memcmp(m.tv, g_psx_icache_tv, sizeof m.tv), 0) << std::hex << pc << " " << std::dec << count;
    }
    // Uncached code fetches nothing through the cache.
    EXPECT_EQ(psx_icache_fetch_block(0xA0010000u, 8), 0u);
    psx_icache_set_control(0);
    EXPECT_EQ(psx_icache_fetch_block(0x80010000u, 8), 0u);
    EXPECT_EQ(g_psx_unit_clock.refill(0x80010000u, 8), 0u);
    EXPECT_EQ(g_psx_unit_clock.refill_at(0x400u, 0x10001u), 0u);
}

}  // namespace
