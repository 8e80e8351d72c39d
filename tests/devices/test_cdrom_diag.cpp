// CD-ROM diagnostics: the trace ring wraps, timing records age out, silent
// reads are counted, and the last sector can be copied out.
#include <cstring>
#include <string>

#include "cdrom_fixture.h"
#include "common/json_writer.h"

namespace {
uint64_t g_frame_offset = 0;  // host frames the tests add to the vertical blanks; only grows
}

uint64_t psx_cdrom_host_frame(void) { return g_vblank_raise_count + g_frame_offset; }

namespace {

using disc_test::images;

class CdromDiag : public CdromTest {
  protected:
    void SetUp() override {
        CdromTest::SetUp();
        ASSERT_TRUE(images().ok);
        mount(images().iso);
    }
};

TEST_F(CdromDiag, TraceRingWrapsAfter65536Records) {
    cdrom_debug_clear_trace();
    for (int i = 0; i < 65537; ++i) cdrom_read(0x1F801800);
    const CdromTraceRecord* ring = nullptr;
    EXPECT_EQ(cdrom_debug_get_trace(&ring), 65537u);
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring[0].seq, 65536u);
    EXPECT_EQ(ring[0].kind, 82);
    EXPECT_EQ(ring[0].a, 0x1F801800);
}

// Clearing skips a ring whose count is 0: one that was written must still come back all zero.
TEST_F(CdromDiag, ClearedRingsReadZeroAgain) {
    for (int i = 0; i < 3; ++i) cdrom_read(0x1F801800);
    exchange(0x01);
    const CdromTraceRecord* trace = nullptr;
    const CdromCommandRecord* cmds = nullptr;
    ASSERT_GE(cdrom_debug_get_trace(&trace), 3u);
    ASSERT_GE(cdrom_debug_get_command_history(&cmds), 1u);
    cdrom_debug_clear_trace();
    cdrom_debug_clear_command_history();
    cdrom_debug_clear_trace();  // a second clear of an empty ring
    EXPECT_EQ(cdrom_debug_get_trace(&trace), 0u);
    EXPECT_EQ(cdrom_debug_get_command_history(&cmds), 0u);
    const CdromTraceRecord zt{};
    const CdromCommandRecord zc{};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(std::memcmp(&trace[i], &zt, sizeof zt), 0) << i;
        EXPECT_EQ(std::memcmp(&cmds[i], &zc, sizeof zc), 0) << i;
    }
}

TEST_F(CdromDiag, TimingRecordsAgeOutAndFeedTheStatistics) {
    cdrom_set_speed(0);
    cdrom_set_instant_rate(4096);
    cdrom_timing_reset();
    const uint64_t base = cdrom_timing_total();
    exchange(0x02, {0x00, 0x02, 0x16});
    exchange(0x06);
    ASSERT_TRUE(run_until_flag());
    while (cdrom_timing_total() < base + 4100) {
        ack();
        run_until_flag();
    }
    CdromTimingRecord r{};
    const uint64_t total = cdrom_timing_total();
    EXPECT_EQ(cdrom_timing_record(total - 4096, &r), 1);
    EXPECT_EQ(r.seq, total - 4096);
    EXPECT_EQ(cdrom_timing_record(total - 4097, &r), 0);
    EXPECT_EQ(cdrom_timing_record(total, &r), 0);
    JsonWriter stats;
    cdrom_timing_stats_json(stats.begin_object());
    const std::string js = stats.end_object().text();
    EXPECT_NE(js.find("\"stream_starts\":1,"), std::string::npos) << js;
    EXPECT_NE(js.find("\"data_sectors\":4096,"), std::string::npos) << js;
}

TEST_F(CdromDiag, ReadsStoppedBeforeAnySectorAreSilent) {
    uint32_t starts0, silent0, run0;
    cdrom_silent_read_stats(&starts0, &silent0, &run0);
    for (int i = 0; i < 2; ++i) {
        exchange(0x02, {0x00, 0x02, 0x16});
        exchange(0x06);
        exchange(0x09);
        run_until_flag();
        ack();
    }
    uint32_t starts, silent, longest;
    cdrom_silent_read_stats(&starts, &silent, &longest);
    EXPECT_EQ(starts - starts0, 2u);
    EXPECT_EQ(silent - silent0, 2u);
    EXPECT_GE(longest, 2u);
}

TEST_F(CdromDiag, BurstsStartAfterThirtyQuietFramesAndTheNewestComeFirst) {
    cdrom_set_speed(0);
    cdrom_set_instant_rate(4096);
    exchange(0x02, {0x00, 0x02, 0x16});
    exchange(0x06);
    g_frame_offset += 1000000;  // past every burst an earlier test left
    const uint32_t total0 = cdrom_get_burst_total();
    for (int i = 0; i < 300; ++i) {
        g_frame_offset += i % 2 ? 30 : 31;  // 31 quiet frames start a burst, 30 keep it
        ASSERT_TRUE(run_until_flag());
        ack();
    }
    EXPECT_EQ(cdrom_get_burst_total() - total0, 150u);
    std::vector<CdromBurst> b(500);
    EXPECT_EQ(cdrom_get_bursts(b.data(), 500), 128);
    EXPECT_EQ(b[0].sectors, 2u);
    EXPECT_GT(b[0].first_frame, b[1].first_frame) << "newest first";
    EXPECT_EQ(b[0].divisor, 0u);
    EXPECT_EQ(cdrom_get_bursts(b.data(), 0), 0);
    exchange(0x09);
    EXPECT_EQ(cdrom_load_in_progress(), 1) << "a burst within the last 30 frames";
    g_frame_offset += 31;
    EXPECT_EQ(cdrom_load_in_progress(), 0);
}

TEST_F(CdromDiag, LastSectorCopyIsLimitedToItsSize) {
    exchange(0x02, {0x00, 0x02, 0x16});
    exchange(0x06);
    ASSERT_TRUE(run_until_flag());
    uint8_t out[100];
    CdromLastSectorInfo info{};
    EXPECT_EQ(cdrom_debug_copy_last_sector(2000, 100, out, &info), 48u);
    EXPECT_EQ(info.lba, 16);
    EXPECT_EQ(info.size, 2048);
    EXPECT_EQ(cdrom_debug_copy_last_sector(2048, 100, out, nullptr), 0u);
    EXPECT_EQ(cdrom_debug_copy_last_sector(0, 100, nullptr, nullptr), 0u);
    uint8_t snap[192];
    cdrom_debug_snapshot(snap);
    EXPECT_EQ(snap[24], 1) << "disc present";
    EXPECT_EQ(snap[12], 1) << "the interrupt flag";
}

}  // namespace
