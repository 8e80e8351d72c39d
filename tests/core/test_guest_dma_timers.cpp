// MIPS programs run under psxv-dev run-exe: a linked-list DMA with an
// ordering-table clear, and a root counter's interrupt taken through a
// handler at 0x80000080.
#include <unistd.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace {

nlohmann::json run_exe(const std::string& stem) {
    const std::string out =
        (std::filesystem::temp_directory_path() / ("psxv_" + stem + "_" + std::to_string(getpid()) + ".json")).string();
    const std::string cmd = std::string("timeout 60 '") + PSXV_DEV_BIN + "' run-exe '" + PSXV_GUEST_DIR + "/" + stem +
        ".exe' --regs --cycles 20000000 > '" + out + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::ifstream f(out);
    std::stringstream ss;
    ss << f.rdbuf();
    std::filesystem::remove(out);
    return nlohmann::json::parse(ss.str(), nullptr, false);
}

TEST(GuestDmaTimers, ListAndOrderingTableProgramPassesEveryCheck) {
    const nlohmann::json r = run_exe("dma_lists");
    ASSERT_TRUE(r.is_object());
    EXPECT_EQ(r["stop"], "pc_zero");
    EXPECT_EQ(r["gpr"][2], 0) << "number of the first failed check";
}

// Lists the GPU draws slower than they come, polled in three ways while they
// wait for its room (the scheduler cross-check runs the same program).
TEST(GuestDmaTimers, ListsWaitingForTheGpuEndWhileTheCpuPolls) {
    const nlohmann::json r = run_exe("dma_list_waits");
    ASSERT_TRUE(r.is_object());
    EXPECT_EQ(r["stop"], "pc_zero");
    EXPECT_EQ(r["gpr"][2], 0) << "number of the first failed check";
}

TEST(GuestDmaTimers, CounterInterruptReachesTheInstalledHandler) {
    const nlohmann::json r = run_exe("timer_irq");
    ASSERT_TRUE(r.is_object());
    EXPECT_EQ(r["stop"], "pc_zero");
    EXPECT_EQ(r["gpr"][2], 0) << "number of the first failed check";
    EXPECT_EQ(r["gpr"][27], 8) << "the handler's last count (k1)";
    // Eight periods of 0x1001 cycles passed before the program could end.
    EXPECT_GE(r["cycles"].get<uint64_t>(), 8u * 0x1001u);
}

// 100 laps of a counter reset at target 20 on the system clock / 8, as the
// program's other counter measures them: (20 + 2) x 8 x 100 = 17,600 cycles
// on the console, within 2 %.
TEST(GuestDmaTimers, ACounterResetAtItsTargetLapsInTargetPlusTwoCounts) {
    const nlohmann::json r = run_exe("timer_lap");
    ASSERT_TRUE(r.is_object());
    EXPECT_EQ(r["stop"], "pc_zero");
    EXPECT_GE(r["gpr"][2].get<uint32_t>(), 17248u);
    EXPECT_LE(r["gpr"][2].get<uint32_t>(), 17952u);
}

// Each sync mode pauses and resets its counter where the console's blanks
// fall: an NTSC line of 2152 cycles (3413 GPU clocks) with 538 of them (853)
// in hblank, 263 lines a frame of which 23 are vblank, and a dot clock that
// divides the GPU clock, so a line holds 3413 / 8 dots at 320 wide.
TEST(GuestDmaTimers, SyncModesPauseAndResetWhereTheBlanksFall) {
    const std::string dump =
        (std::filesystem::temp_directory_path() / ("psxv_timer_sync_" + std::to_string(getpid()) + ".bin")).string();
    const std::string out = dump + ".json";
    const std::string cmd = std::string("timeout 60 '") + PSXV_DEV_BIN + "' run-exe '" + PSXV_GUEST_DIR +
        "/timer_sync.exe' --regs --cycles 40000000 --ram-dump 0x80100000:68:" + dump + " > '" + out + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::ifstream f(dump, std::ios::binary);
    std::vector<uint32_t> w(17);
    f.read(reinterpret_cast<char*>(w.data()), 68);
    ASSERT_EQ(f.gcount(), 68);
    std::filesystem::remove(dump);
    std::filesystem::remove(out);
    struct Case {
        const char* what;
        int word;
        uint32_t lo, hi;
    };
    const Case cases[] = {
        {"counter 0 paused in hblank: a quarter of 40,000 cycles lost", 0, 29400, 30600},
        {"counter 0 reset at hblank: never past a line", 1, 2140, 2151},
        {"counter 0 counting only in hblank: never past the blank", 2, 528, 537},
        {"counter 0 waits for an hblank", 3, 0, 0},
        {"then runs free", 3 | 0x100, 37800, 40000},
        {"counter 1 paused in vblank: the 240 lines outside it", 4, 240, 240},
        {"counter 1 reset at vblank: 263 lines a frame", 5, 263, 263},
        {"counter 1 counting only in vblank: its 23 lines", 6, 23, 23},
        {"counter 1 waits for a vblank", 7, 0, 0},
        {"then counts 40 lines", 7 | 0x100, 39, 41},
        {"counter 2, sync mode 0, stopped", 8, 0, 0},
        {"counter 2, sync mode 1, free", 9, 3990, 4030},
        {"counter 2, sync mode 2, free", 10, 3990, 4030},
        {"counter 2, sync mode 3, stopped", 11, 0, 0},
        {"reset at hblank, target 1000: a request a line", 12, 263, 263},
        {"only in hblank, target 400: a request a line", 13, 263, 263},
        {"lines reset at vblank, target 100: a request a frame", 14, 1, 1},
        // The counters' lines are whole cycles while the GPU's split the
        // frame, so the reset drifts against the dots by under a cycle a
        // line: the 426th may stand too close before it for the poll to see.
        {"dots reset at hblank: 3413 / 8 a line", 15, 425, 426},
        {"dots only in hblank: 853 / 8", 16, 106, 107},
    };
    for (const Case& c : cases) {
        const uint32_t v = (c.word & 0x100) ? w[c.word & 0xFF] >> 16 : w[c.word] & 0xFFFF;
        EXPECT_GE(v, c.lo) << c.what;
        EXPECT_LE(v, c.hi) << c.what;
    }
}

}  // namespace
