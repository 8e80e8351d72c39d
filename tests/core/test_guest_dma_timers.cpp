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

namespace {

nlohmann::json run_exe(const std::string& stem) {
    const std::string out = (std::filesystem::temp_directory_path() / ("psxv_" + stem + "_" + std::to_string(getpid()) + ".json")).string();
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

}  // namespace
