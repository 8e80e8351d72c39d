// Any run of a guest program cut in two by a state image ends exactly where
// the uninterrupted run ends: the same final image byte for byte (so every
// digest agrees) and the same picture.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "run_exe_util.h"

namespace fs = std::filesystem;

namespace {

using run_exe_util::run_exe;
using run_exe_util::slurp;

struct Cut {
    const char* name;
    const char* exe;
    bool disc;
    const char* unit;  // --frames or --cycles
    uint64_t cut, end;
};

class StateCut : public ::testing::TestWithParam<Cut> {};

TEST_P(StateCut, TwoHalvesEndWhereTheWholeRunEnds) {
    const Cut& c = GetParam();
    disc_test::ScratchDir tmp;
    std::string base = disc_test::q(fs::path(PSXV_GUEST_DIR) / c.exe);
    if (c.disc) {
        ASSERT_TRUE(disc_test::images().ok);
        base += " --disc " + disc_test::q(disc_test::images().iso);
    }
    const std::string unit = std::string(" ") + c.unit + " ";
    const fs::path whole = tmp.p / "whole.pst", half = tmp.p / "half.pst", rest = tmp.p / "rest.pst";
    const fs::path whole_png = tmp.p / "whole.png", rest_png = tmp.p / "rest.png", log = tmp.p / "log";
    ASSERT_EQ(run_exe(base + unit + std::to_string(c.end) + " --save-state " + disc_test::q(whole) + " --display-png " +
                          disc_test::q(whole_png),
                      log),
              0);
    ASSERT_EQ(run_exe(base + unit + std::to_string(c.cut) + " --save-state " + disc_test::q(half), log), 0);
    ASSERT_EQ(run_exe(base + unit + std::to_string(c.end) + " --load-state " + disc_test::q(half) + " --save-state " +
                          disc_test::q(rest) + " --display-png " + disc_test::q(rest_png),
                      log),
              0)
        << std::string(slurp(log).begin(), slurp(log).end());
    const std::vector<uint8_t> a = slurp(whole), b = slurp(rest);
    ASSERT_GT(a.size(), 36u);
    EXPECT_TRUE(a == b) << "final state images differ";
    EXPECT_TRUE(slurp(whole_png) == slurp(rest_png)) << "final pictures differ";
    EXPECT_FALSE(slurp(half) == a) << "the cut is not inside the run";
}

const Cut kCuts[] = {
    {"demo_at_a_frame", "demo.exe", false, "--frames", 45, 80},
    {"play_600_cut_at_300", "state_play.exe", false, "--frames", 300, 600},
    // Cycle cuts fall inside frames: mid GPU list, mid DMA, mid root-counter period.
    {"demo_mid_frame", "demo.exe", false, "--cycles", 12345679, 30000000},
    {"demo_mid_frame_2", "demo.exe", false, "--cycles", 20000003, 30000000},
    // The reader program's sector reads run from about 0.5 M to 3.1 M cycles.
    {"cd_read_early", "cdrom_readn.exe", true, "--cycles", 1500001, 40000000},
    {"cd_read_late", "cdrom_readn.exe", true, "--cycles", 2900005, 40000000},
};

INSTANTIATE_TEST_SUITE_P(Guest, StateCut, ::testing::ValuesIn(kCuts),
                         [](const auto& info) { return std::string(info.param.name); });

// The demo disc booted by the built-in BIOS: its SYSTEM.CNF names the demo
// program. Cut while the start-up loads the program from the disc (frame
// 345) and while the program draws (frame 400); the whole run is 430 frames.
TEST(StateCutDisc, TheBuiltInBiosBootOfTheDemoDiscCutInTwoEndsAsTheWholeRun) {
    disc_test::ScratchDir tmp;
    const fs::path iso = run_exe_util::make_demo_disc(tmp.p);
    ASSERT_FALSE(iso.empty());
    const std::string base = "--bios bundled --disc " + disc_test::q(iso) + " --frames ";
    const fs::path whole = tmp.p / "whole.pst", whole_png = tmp.p / "whole.png", log = tmp.p / "log";
    ASSERT_EQ(
        run_exe(base + "430 --save-state " + disc_test::q(whole) + " --display-png " + disc_test::q(whole_png), log),
        0);
    for (int cut : {345, 400}) {
        const fs::path half = tmp.p / "half.pst", rest = tmp.p / "rest.pst", rest_png = tmp.p / "rest.png";
        ASSERT_EQ(run_exe(base + std::to_string(cut) + " --save-state " + disc_test::q(half), log), 0) << cut;
        ASSERT_EQ(run_exe(base + "430 --load-state " + disc_test::q(half) + " --save-state " + disc_test::q(rest) +
                              " --display-png " + disc_test::q(rest_png),
                          log),
                  0)
            << cut;
        EXPECT_TRUE(slurp(whole) == slurp(rest)) << "final state images differ, cut at frame " << cut;
        EXPECT_TRUE(slurp(whole_png) == slurp(rest_png)) << "final pictures differ, cut at frame " << cut;
    }
}

// Cut at every 10th frame of the boot, the BIOS's own frames included: the
// cache control and everything else the boot sets up must travel in the image.
TEST(StateCutDisc, EveryTenthFrameOfTheBootCutInTwoEndsAsTheWholeRun) {
    disc_test::ScratchDir tmp;
    const fs::path iso = run_exe_util::make_demo_disc(tmp.p);
    ASSERT_FALSE(iso.empty());
    const std::string base = "--bios bundled --disc " + disc_test::q(iso) + " --frames ";
    const fs::path whole = tmp.p / "whole.pst";
    ASSERT_EQ(run_exe(base + "430 --save-state " + disc_test::q(whole), tmp.p / "whole.log"), 0);
    const std::vector<uint8_t> want = slurp(whole);
    ASSERT_GT(want.size(), 36u);
    std::vector<int> cuts;
    for (int cut = 10; cut <= 420; cut += 10) cuts.push_back(cut);
    std::vector<std::string> failed(cuts.size());
    // Four cuts at a time: each is two runs of its own.
    std::vector<std::thread> workers;
    std::atomic<size_t> next{0};
    for (int w = 0; w < 4; ++w)
        workers.emplace_back([&] {
            for (size_t i; (i = next++) < cuts.size();) {
                const std::string n = std::to_string(cuts[i]);
                const fs::path half = tmp.p / ("half" + n + ".pst"), rest = tmp.p / ("rest" + n + ".pst");
                const fs::path log = tmp.p / ("cut" + n + ".log");
                if (run_exe(base + n + " --save-state " + disc_test::q(half), log) != 0 ||
                    run_exe(base + "430 --load-state " + disc_test::q(half) + " --save-state " + disc_test::q(rest),
                            log) != 0)
                    failed[i] = "run failed";
                else if (slurp(rest) != want) failed[i] = "final state images differ";
            }
        });
    for (std::thread& t : workers) t.join();
    for (size_t i = 0; i < cuts.size(); ++i) EXPECT_EQ(failed[i], "") << "cut at frame " << cuts[i];
}

// The same cuts on the product's own road: a replay recorded from the machine
// state taken at a frame of the boot plays from that state to the recording's
// end in sync with the run that recorded it (cycle, RAM and every digest).
TEST(StateCutProduct, BootCutsReplayInSyncWithTheWholeRun) {
    const fs::path bin = PSXV_MAIN_BIN;
    if (!fs::exists(bin.parent_path() / "bios" / "diraruvo.bin"))
        GTEST_SKIP() << "no built-in BIOS image in this build";
    disc_test::ScratchDir tmp;
    const fs::path iso = run_exe_util::make_demo_disc(tmp.p);
    ASSERT_FALSE(iso.empty());
    std::ofstream(tmp.p / "game.toml") << "[game]\nname = \"psxvantro demo\"\nserial = \"SLUS_000.01\"\n";
    const std::string base =
        "cd " + disc_test::q(tmp.p) + " && env -u DISPLAY -u WAYLAND_DISPLAY SDL_AUDIODRIVER=dummy ";
    const std::string prog = disc_test::q(bin) + " --headless --game " + disc_test::q(tmp.p / "game.toml") +
        " --disc " + disc_test::q(iso) + " --memcard-dir " + disc_test::q(tmp.p / "cards");
    // 300 and 310 sit either side of the demo program's first instructions.
    for (int cut : {100, 200, 300, 310}) {
        const std::string n = std::to_string(cut), rec = disc_test::q(tmp.p / ("r" + n + ".psxrpl"));
        const std::string verdict = (tmp.p / ("v" + n + ".json")).string();
        ASSERT_EQ(std::system((base + "PSX_REPLAY_RECORD_AT=" + n + " PSX_REPLAY_RECORD_FRAMES=" +
                               std::to_string(440 - cut) + " PSX_REPLAY_RECORD_FILE=" + rec + " timeout 120 " + prog +
                               " --exit-at-frame 445 >/dev/null 2>&1")
                                  .c_str()),
                  0)
            << "recording from frame " << cut;
        const int rc = std::system((base + "PSX_REPLAY_EXIT_AT_END=1 timeout 120 " + prog + " --replay " + rec +
                                    " --replay-verdict " + disc_test::q(verdict) + " >/dev/null 2>&1")
                                       .c_str());
        const std::vector<uint8_t> v = slurp(verdict);
        const std::string text(v.begin(), v.end());
        EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << "cut at frame " << cut << ": " << text;
        EXPECT_NE(text.find("\"result\": \"in_sync\""), std::string::npos) << "cut at frame " << cut << ": " << text;
        EXPECT_NE(text.find("\"differing_ram_pages\": 0"), std::string::npos) << "cut at frame " << cut << ": " << text;
    }
}

TEST(StateCutRefusal, AChangedStateFileIsRefusedBeforeTheRunStarts) {
    disc_test::ScratchDir tmp;
    const std::string exe = disc_test::q(fs::path(PSXV_GUEST_DIR) / "demo.exe");
    const fs::path st = tmp.p / "s.pst", log = tmp.p / "log";
    ASSERT_EQ(run_exe(exe + " --frames 10 --save-state " + disc_test::q(st), log), 0);
    std::vector<uint8_t> img = slurp(st);
    img.resize(img.size() / 2);
    std::ofstream(st, std::ios::binary).write(reinterpret_cast<const char*>(img.data()), long(img.size()));
    EXPECT_NE(run_exe(exe + " --frames 20 --load-state " + disc_test::q(st), log), 0);
    const std::vector<uint8_t> out = slurp(log);
    EXPECT_NE(std::string(out.begin(), out.end()).find("state refused: section"), std::string::npos);
}

}  // namespace
