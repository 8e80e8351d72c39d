// The interpreter report and the BIOS-phase line.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "debug/reports/interp_report.h"

using nlohmann::json;

namespace {
json report(const InterpReportInput& in) {
    std::vector<char> buf(1 << 20);
    const int n = psx_interp_report_json(buf.data(), int(buf.size()), &in);
    EXPECT_GT(n, 0);
    return json::parse(std::string(buf.data(), size_t(n)));
}

InterpReportInput base(std::vector<PcTableEntry>& rows) {
    InterpReportInput in{};
    in.kernel_end = 0x10000;
    in.text_lo = 0x10000;
    in.text_hi = 0x100000;
    in.pc_table = rows.data();
    in.pc_table_size = uint32_t(rows.size());
    in.blocks_run = 50;
    in.miss_kernel[2] = 7;
    return in;
}
}  // namespace

TEST(InterpReport, PlacesHottestAndPreload) {
    std::vector<PcTableEntry> rows(64);
    // 33 rows with distinct hits in the game text, two more tied in the kernel.
    for (int i = 0; i < 33; i++)
        rows[size_t(i)] = PcTableEntry{0x80020000u + uint32_t(i) * 4, uint64_t(100 + i), 1, 1, 0, 0, 0};
    rows[40] = PcTableEntry{0x00001004, 500, 1, 2, 0, 0, 0};
    rows[41] = PcTableEntry{0x00001000, 500, 1, 2, 0, 0, 0};
    rows[42] = PcTableEntry{0x80300000, 1, 1, 1, 0, 0, 0};  // overlay
    InterpReportInput in = base(rows);
    json j = report(in);
    EXPECT_EQ(j["per_address"]["addresses"], 36);
    EXPECT_EQ(j["per_address"]["by_place"]["kernel"]["hits"], 1000);
    EXPECT_EQ(j["per_address"]["by_place"]["overlay"]["addresses"], 1);
    const json& hot = j["per_address"]["hottest"];
    ASSERT_EQ(hot.size(), 32u);
    EXPECT_EQ(hot[0]["pc"], "0x00001000");  // equal hits: the lower pc first
    EXPECT_EQ(hot[1]["pc"], "0x00001004");
    for (const json& h : hot) EXPECT_NE(h["hits"], 1);  // the overlay row and the smallest text rows drop out
    // Before the game's entry nothing counts as after it, and the preload shows the current totals.
    EXPECT_EQ(j["per_address"]["preload"]["game_started"], 0);
    EXPECT_EQ(j["interpreter_after_game_entry"]["blocks_run"], 0);
    EXPECT_EQ(j["loader_miss_preload"], j["loader_miss"]);
    EXPECT_EQ(j["loader_miss"]["kernel"]["stale_bytes"], 7);
    // Closing moves the counts into the snapshot and clears the rows.
    psx_interp_preload_counters(&in.preload, &in.blocks_run, nullptr);
    psx_interp_preload_close(rows.data(), uint32_t(rows.size()), 0x10000, 0x10000, 0x100000, 9, &in.preload);
    EXPECT_EQ(rows[40].hits, 0u);
    EXPECT_EQ(rows[40].pc, 0x1004u);
    in.blocks_run = 80;
    j = report(in);
    EXPECT_EQ(j["per_address"]["preload"]["by_place"]["kernel"]["addresses"], 2);
    EXPECT_EQ(j["interpreter_after_game_entry"]["blocks_run"], 30);
    EXPECT_EQ(j["per_address"]["hottest"].size(), 0u);
    EXPECT_STREQ(psx_interp_miss_reason_name(10), "unknown");
    char tiny[16];
    EXPECT_EQ(psx_interp_report_json(tiny, sizeof tiny, &in), -1);
    EXPECT_STREQ(tiny, "");
}

TEST(InterpReport, BiosPhaseLine) {
    std::vector<PcTableEntry> rows = {{0x00000500, 10, 0, 0, 0, 0, 0},
                                      {0x80030010, 3, 0, 0, 0, 0, 0},
                                      {0x80040000, 4, 0, 0, 0, 0, 0},
                                      {0x0005B000, 2, 0, 0, 0, 0, 0},
                                      {0x80100000, 1, 0, 0, 0, 0, 0}};
    BiosPhaseCounts c;
    bios_phase_count_table(rows.data(), uint32_t(rows.size()), &c);
    char b[384];
    ASSERT_GT(bios_phase_format(b, sizeof b, "game_entry", 12, &c), 0);
    EXPECT_STREQ(b,
                 "psxvantro: bios phase: end=game_entry frame=12 disp_interp=20 kernel=10 shell=7 shell_tail=2 other=1 "
                 "shell_pcs=2 "
                 "shell_rom=0x1FC18010-0x1FC28000");
    ASSERT_GT(bios_phase_format(b, sizeof b, nullptr, 3, nullptr), 0);
    EXPECT_STREQ(b, "psxvantro: bios phase: end=? frame=3");
    EXPECT_EQ(bios_phase_format(b, 20, "game_entry", 12, &c), -1);
    EXPECT_EQ(bios_phase_place(0x97FEF), 2);
    EXPECT_EQ(bios_phase_place(0x97FF0), 3);
}
