// The write digest's fold of the all-writes ring answers what digesting one
// write at a time answers, over RAM, its mirrors, the scratchpad and the
// rest, for runs of any length and split anywhere (the ring's end splits a
// frame's run).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "debug/traces/write_digest.h"
#include "psx_ram.h"

namespace {

WriteDigest seeded() {
    WriteDigest d{};
    d.ram_hash = d.ram_pc_hash = d.scratch_hash = 0x14650FB0739D0383ull;
    return d;
}

::testing::AssertionResult same(const WriteDigest& got, const WriteDigest& want) {
    if (std::memcmp(&got, &want, sizeof got) == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "ram " << got.ram_hash << "/" << want.ram_hash << " pc " << got.ram_pc_hash
                                         << "/" << want.ram_pc_hash << " writes " << got.ram_writes << "/"
                                         << want.ram_writes << " mix " << got.ram_mix_sum << "/" << want.ram_mix_sum
                                         << " scratch " << got.scratch_hash << "/" << want.scratch_hash << " "
                                         << got.scratch_writes << "/" << want.scratch_writes;
}

// Records as the bus and the hook write them: physical address | width << 29.
std::vector<PsxWriteLogRecord> records(uint32_t count) {
    struct Area {
        uint32_t base, span;
    };
    const Area areas[] = {{0, g_psx_ram_size},     {g_psx_ram_size, 0x801000u - g_psx_ram_size},
                          {PSX_P_SCRATCH, 0x400u}, {0x1F801000u, 0x2000u},
                          {0x1FC00000u, 0x80000u}, {0x00000000u, 0x1000u}};
    uint64_t x = 0x243F6A8885A308D3ull;
    auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return x;
    };
    std::vector<PsxWriteLogRecord> out;
    for (uint32_t i = 0; i < count; i++) {
        const uint64_t v = next();
        const Area& at = areas[v % (sizeof areas / sizeof areas[0])];
        const uint32_t w = 1u << ((v >> 40) % 3);
        const uint32_t a = (at.base + uint32_t((v >> 8) % at.span)) & ~(w - 1);
        out.push_back(PsxWriteLogRecord{a | w << 29, uint32_t(next()), uint32_t(next()), uint32_t(next())});
    }
    return out;
}

}  // namespace

TEST(WriteDigest, TheFoldAnswersWhatOneWriteAtATimeDigests) {
    const std::vector<PsxWriteLogRecord> recs = records(1201);
    // Runs from the second record on, whole and split where a ring's end
    // might fall.
    const struct { uint32_t first, second; } runs[] = {{0, 0}, {1, 0}, {1200, 0}, {3, 1197}, {601, 599}};
    for (const auto& run : runs) {
        SCOPED_TRACE(testing::Message() << run.first << " + " << run.second);
        WriteDigest want = seeded();
        for (uint32_t i = 1; i <= run.first + run.second; i++)
            write_digest_one(want, recs[i].addr_w & PSX_SEG_MASK, recs[i].nw, recs[i].store_pc);
        WriteDigest got = seeded();
        write_digest_fold(got, &recs[1], run.first, g_psx_ram_size);
        write_digest_fold(got, &recs[1 + run.first], run.second, g_psx_ram_size);
        EXPECT_TRUE(same(got, want));
        if (run.first == 1200) {
            EXPECT_GT(want.ram_writes, 100u);
            EXPECT_GT(want.scratch_writes, 100u);
            EXPECT_LT(want.ram_writes + want.scratch_writes, 1000u);
        }
    }
}
