// Guest threads on host fibers, driven from outside: a program that opens a
// second thread through the kernel's calls and switches between the two from
// the bottom of nested calls runs through psxv-dev run-exe and, from a disc,
// through psxvantro, once with the HLE scheduler and once on fibers. Both
// roads leave the same results; only the fiber road counts fiber switches.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "../disc/player_disc_util.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t ROUNDS = 12;
constexpr uint32_t OUT_WORDS = 3 + 2 * ROUNDS;

std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct SideLoaded {
    int status = -1;
    std::vector<uint32_t> out;
    std::string tty, log;
};

SideLoaded run_exe(const std::string& env) {
    disc_test::ScratchDir dir;
    const fs::path dump = dir.p / "out.bin", tty = dir.p / "tty.txt", log = dir.p / "log.txt";
    const std::string cmd = "env " + env +
        " timeout 60 '" PSXV_DEV_BIN "' run-exe '" PSXV_GUEST_DIR
        "/thread_pingpong.exe' --bios bundled --frames 60 --stats --tty '" +
        tty.string() + "' --ram-dump 0x80100000:" + std::to_string(4 * OUT_WORDS) + ":'" + dump.string() + "' > '" +
        log.string() + "' 2>&1";
    SideLoaded r;
    r.status = std::system(cmd.c_str());
    const std::string bytes = read_text(dump);
    r.out.assign(OUT_WORDS, 0);
    if (bytes.size() == 4 * OUT_WORDS) std::memcpy(r.out.data(), bytes.data(), bytes.size());
    r.tty = read_text(tty);
    r.log = read_text(log);
    return r;
}

struct FiberCount {
    long switches = -1, resumed = -1, without = -1;
};

// What the fiber road counted; all -1 when it printed no count.
FiberCount fiber_count(const std::string& log) {
    std::smatch m;
    FiberCount c;
    if (std::regex_search(log, m,
                          std::regex("guest threads on host fibers: (\\d+) switches \\((\\d+) resumed where they "
                                     "left off\\), \\d+ fibers, (\\d+) switches without one")))
        c = FiberCount{std::stol(m[1]), std::stol(m[2]), std::stol(m[3])};
    return c;
}

// Each switch of the ping-pong: two a round. Every chain but the worker's
// first comes back where it was parked, and none switches without a fiber.
void expect_pingpong_on_fibers(const std::string& log, const std::string& what) {
    const FiberCount c = fiber_count(log);
    EXPECT_EQ(c.switches, long(2 * ROUNDS)) << what << "\n" << log;
    EXPECT_EQ(c.resumed, long(2 * ROUNDS - 1)) << what;
    EXPECT_EQ(c.without, 0) << what;
}

// Each round the main thread and then the worker note themselves before
// they switch: the trail alternates, round by round.
TEST(ThreadFibers, ThePingPongLeavesTheSameTrailOnBothSchedulers) {
    std::vector<uint32_t> trail;
    for (uint32_t round = 0; round < ROUNDS; round++) {
        trail.push_back(0x100 | round);
        trail.push_back(0x200 | round);
    }
    const struct {
        const char* env;
        bool fibers;
    } cases[] = {{"PSX_HLE_SCHEDULER=1", false},
                 {"PSX_HLE_SCHEDULER=0", true},
                 {"-u PSX_HLE_SCHEDULER", false},
                 {"PSX_HLE_SCHEDULER=0 PSX_FIBER_STACK_KB=1", true}};
    std::string first_tty;
    for (const auto& c : cases) {
        const SideLoaded r = run_exe(c.env);
        ASSERT_EQ(r.status, 0) << c.env << "\n" << r.log;
        EXPECT_EQ(r.out[0], ROUNDS) << c.env;
        EXPECT_EQ(r.out[1], 0u) << c.env << ": frames that lost their local across a switch";
        EXPECT_EQ(std::vector<uint32_t>(r.out.begin() + 3, r.out.end()), trail) << c.env;
        EXPECT_NE(r.tty.find("pingpong rounds=12 damaged=0 trail="), std::string::npos) << c.env << "\n" << r.tty;
        if (first_tty.empty()) first_tty = r.tty;
        EXPECT_EQ(r.tty, first_tty) << c.env;
        if (c.fibers) expect_pingpong_on_fibers(r.log, c.env);
        else EXPECT_EQ(fiber_count(r.log).switches, -1) << c.env << "\n" << r.log;
    }
}

TEST(ThreadFibers, ABadStackSizeIsNamedAndTheRunGoesOnWithTheDefault) {
    for (const char* bad : {"abc", "-5", "12k"}) {
        const SideLoaded r = run_exe(std::string("PSX_HLE_SCHEDULER=0 PSX_FIBER_STACK_KB='") + bad + "'");
        ASSERT_EQ(r.status, 0) << bad << "\n" << r.log;
        EXPECT_NE(r.log.find(std::string("PSX_FIBER_STACK_KB='") + bad + "' ignored"), std::string::npos) << r.log;
        EXPECT_EQ(r.out[1], 0u) << bad;
        expect_pingpong_on_fibers(r.log, bad);
    }
}

// The player's binary booting `exe` from a disc whose SYSTEM.CNF asks for
// `tcb` thread blocks (hexadecimal), on fibers or not (chosen by the
// environment, or by game.toml with `by_setting`), with `data` as the disc's
// DATA.BIN when given. Its log; with `any_exit` a run's status is not judged,
// only what the guest printed.
std::string player_run(const std::string& exe, const char* tcb, bool fibers, const std::string& data = {},
                       bool any_exit = false, bool by_setting = false) {
    disc_test::ScratchDir dir;
    std::vector<std::pair<std::string, std::string>> files;
    if (!data.empty()) files.emplace_back("DATA.BIN", data);
    const std::string tail =
        by_setting ? (fibers ? "[runtime]\nhle_scheduler = false\n" : "[runtime]\nhle_scheduler = true\n") : "";
    if (!disc_test::make_player_disc(dir.p, exe, "SLUS_777.01", tail, files, tcb)) return "xorriso failed";
    const std::string scheduler = by_setting ? "-u PSX_HLE_SCHEDULER"
        : fibers                             ? "PSX_HLE_SCHEDULER=0"
                                             : "PSX_HLE_SCHEDULER=1";
    const std::string cmd = "cd " + disc_test::q(dir.p) + " && env -u DISPLAY " + scheduler + " SDL_AUDIODRIVER=dummy" +
        " timeout -k 5 120 ./psxvantro --disc x.iso --headless " + "--exit-at-frame 600 > run.log 2>&1";
    const int status = std::system(cmd.c_str());
    const std::string log = read_text(dir.p / "run.log");
    if (!any_exit) {
        EXPECT_EQ(status, 0) << log;
        EXPECT_NE(read_text(dir.p / "psx_last_run_report.json").find("\"total_frames\": "), std::string::npos)
            << "the report's stack scan ran to its end";
    }
    EXPECT_EQ(log.find("fatal signal"), std::string::npos) << log;
    EXPECT_NE(log.find(fibers ? "thread scheduler = LLE (host fibers)" : "thread scheduler = HLE (deterministic TCB)"),
              std::string::npos)
        << log;
    return log;
}

using disc_test::have_builtin_bios;

// From a disc through the player's binary: the guest's console line is the
// same on both roads, and the fiber road ends with its count.
TEST(ThreadFibers, ThePlayerRunsThePingPongFromADiscOnFibers) {
    if (!have_builtin_bios()) GTEST_SKIP() << "the built-in BIOS image is not part of this build";
    std::string lines[2];
    for (int fibers = 0; fibers < 2; fibers++) {
        const std::string log = player_run("thread_pingpong.exe", "4", fibers);
        std::smatch m;
        ASSERT_TRUE(std::regex_search(log, m, std::regex("pingpong rounds=12 damaged=0 trail=[0-9a-f]{8}"))) << log;
        lines[fibers] = m[0];
        if (fibers) expect_pingpong_on_fibers(log, "psxvantro");
        else EXPECT_EQ(fiber_count(log).switches, -1) << log;
    }
    EXPECT_EQ(lines[0], lines[1]);
}

// A thread that enabled interrupts switches to another and back: it keeps
// its interrupt enable, so vertical-blank events go on arriving and the
// kernel's CD driver, which waits on the drive's interrupts, reads a file.
TEST(ThreadFibers, AThreadSwitchKeepsInterruptsOnAndTheNextDiscReadCompletes) {
    if (!have_builtin_bios()) GTEST_SKIP() << "the built-in BIOS image is not part of this build";
    std::string data;
    for (uint32_t i = 0; i < 512; i++) {
        const uint32_t w = 0xA5000000u + i;
        data.append(reinterpret_cast<const char*>(&w), 4);
    }
    for (const bool fibers : {false, true}) {
        const std::string log = player_run("thread_vblank.exe", "4", fibers, data, true);
        std::smatch m;
        ASSERT_TRUE(std::regex_search(log, m,
                                      std::regex("threadvb sr=([0-9a-f]{8}) back_sr=([0-9a-f]{8}) "
                                                 "events=(\\d+)/(\\d+) switched=(\\d+) fd=(-?\\d+) "
                                                 "read=(-?\\d+) first=([0-9a-f]{8}) last=([0-9a-f]{8})")))
            << (fibers ? "fibers\n" : "HLE\n") << log;
        SCOPED_TRACE(m[0].str());
        EXPECT_EQ(std::stoul(m[1], nullptr, 16) & 1, 1u);
        EXPECT_EQ(m[2], m[1]) << "the switch changed the thread's SR";
        EXPECT_EQ(m[3], "5");
        EXPECT_EQ(m[4], "5") << "vertical-blank events stopped after the switch";
        EXPECT_EQ(m[5], "1");
        EXPECT_GE(std::stol(m[6]), 0);
        EXPECT_EQ(m[7], "2048");
        EXPECT_EQ(m[8], "a5000000");
        EXPECT_EQ(m[9], "a50001ff");
    }
}

// Thirty-one threads, more than get fibers: the rest switch on the flat
// road, a reused thread block leaves its old chain behind, and a thread
// whose entry returns ends the run as it does without fibers.
TEST(ThreadFibers, MoreThreadsThanFibersAndAThreadThatReturnsEndTheRunAsWithoutFibers) {
    if (!have_builtin_bios()) GTEST_SKIP() << "the built-in BIOS image is not part of this build";
    for (const bool fibers : {false, true}) {
        const std::string log = player_run("thread_many.exe", "20", fibers);
        EXPECT_NE(log.find("psxvantro: bios: threads=31 visits=93\n"), std::string::npos) << log;
        EXPECT_NE(log.find("psxvantro runtime: execution completed, PC=0x00000000"), std::string::npos) << log;
        const FiberCount c = fiber_count(log);
        if (!fibers) {
            EXPECT_EQ(c.switches, -1) << log;
            continue;
        }
        EXPECT_NE(log.find("psxvantro: more than 16 guest threads: the others switch without fibers"),
                  std::string::npos)
            << log;
        EXPECT_GT(c.switches, 0) << log;
        EXPECT_GT(c.without, 0) << log;
    }
}

// The demo ends by itself inside a frame the guest's chain is running: on
// fibers the session's end leaves for the host thread's stack first, and the
// run report's stack scan stays on the stack it stands on. Every run, with
// the scheduler chosen by the environment or by game.toml, ends with 0.
TEST(ThreadFibers, TheDemoAndTheThreadGuestsEndWithStatusZeroOnBothSchedulers) {
    if (!have_builtin_bios()) GTEST_SKIP() << "the built-in BIOS image is not part of this build";
    const struct {
        const char* exe;
        const char* tcb;
    } guests[] = {{"demo.exe", "4"}, {"thread_pingpong.exe", "4"}, {"thread_many.exe", "20"}};
    for (const auto& g : guests)
        for (const bool fibers : {false, true})
            for (const bool by_setting : {false, true}) {
                SCOPED_TRACE(std::string(g.exe) + (fibers ? " on fibers" : " HLE") +
                             (by_setting ? " by game.toml" : ""));
                player_run(g.exe, g.tcb, fibers, {}, false, by_setting);
            }
}

}  // namespace
