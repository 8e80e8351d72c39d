// Determinism self-check: its settings and switches, a real guest machine that
// replays exactly (with random pads, and with a fault injected after pass #1),
// and, in process, a machine that does not replay alike, the 24-bit display
// and a user save state aborting a window.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "psx_dispatch.h"
#include "psx_idle_skip.h"
#include "run_exe_util.h"
#include "state/savestate_slots.h"
#include "psx_overlay.h"
#include "state/selfcheck.h"
#include "state_fixture.h"

namespace fs = std::filesystem;

namespace {

using run_exe_util::slurp;

// One run-exe run of a guest program (the pad-reading one unless named) under the given environment; its log.
std::string run_with(const std::string& env, const std::string& args, int* rc = nullptr,
                     const char* program = "replay_pad.exe") {
    disc_test::ScratchDir tmp;
    const fs::path log = tmp.p / "log";
    // The settings stand before the command, so the shell hands them to this one run and the test
    // process keeps its own environment. Standard error joins the log because the checks look for
    // their text there. A run that hangs is ended by timeout after 120 seconds, which shows as a
    // nonzero status.
    const std::string cmd = env + " timeout 120 '" + PSXV_DEV_BIN + "' run-exe " +
        disc_test::q(fs::path(PSXV_GUEST_DIR) / program) + " " + args + " > " + disc_test::q(log) + " 2>&1";
    const int st = std::system(cmd.c_str());
    // -1 stands for a run that did not exit normally, so a shell killed by a signal cannot pass
    // for exit status 0.
    if (rc) *rc = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    const auto b = slurp(log);
    return std::string(b.begin(), b.end());
}

bool has(const std::string& log, const std::string& text) { return log.find(text) != std::string::npos; }

struct Setting {
    const char* env;
    const char* line;  // expected text, or nullptr: the check stays off and silent
};

TEST(Selfcheck, SwitchAndSettingsAreReadAndClamped) {
    // An empty value counts as off, just like 0. The fourth case goes below the lower limits:
    // interval 50 becomes 120, span 2 becomes 4, and rate 0 and seed 0 become 1, while prime 9 is
    // cut to 4. The fifth goes above the upper ones: span 500 becomes 120, interval 2000000
    // becomes 1000000, and fault 3 is taken as 1.
    const Setting cases[] = {
        {"PSX_RB_SELFCHECK=0", nullptr},
        {"PSX_RB_SELFCHECK=", nullptr},
        {"PSX_RB_SELFCHECK=1", "selfcheck enabled interval=600 span=32 fault=0 prime=1 mash=0 rate=75 seed=12648430"},
        {"PSX_RB_SELFCHECK=1 PSX_RB_SELFCHECK_INTERVAL=50 PSX_RB_SELFCHECK_SPAN=2 PSX_RB_SELFCHECK_PRIME=9 "
         "PSX_RB_SELFCHECK_MASH=1 PSX_RB_SELFCHECK_MASH_RATE=0 PSX_RB_SELFCHECK_MASH_SEED=0",
         "selfcheck enabled interval=120 span=4 fault=0 prime=4 mash=1 rate=1 seed=1"},
        {"PSX_RB_SELFCHECK=1 PSX_RB_SELFCHECK_SPAN=500 PSX_RB_SELFCHECK_INTERVAL=2000000 PSX_RB_SELFCHECK_FAULT=3",
         "selfcheck enabled interval=1000000 span=120 fault=1 prime=1"},
        {"PSX_RB_SELFCHECK=1 PSX_HLE_SCHEDULER=0", "selfcheck disabled \xE2\x80\x94 requires the HLE scheduler"},
    };
    for (const Setting& c : cases) {
        const std::string log = run_with(c.env, "--frames 2");
        SCOPED_TRACE(c.env);
        // The expected text is matched as a substring, so a case may stop before the fields it
        // does not care about, as the fifth one does after prime=1.
        if (c.line) EXPECT_TRUE(has(log, c.line)) << log;
        else EXPECT_FALSE(has(log, "selfcheck")) << log;
    }
    // Off with the scheduler gone: nothing else is said either.
    EXPECT_FALSE(has(run_with("PSX_RB_SELFCHECK=1 PSX_HLE_SCHEDULER=0", "--frames 2"), "selfcheck enabled"));
}

TEST(Selfcheck, GuestMachineReplaysExactlyWithRandomPads) {
    int rc = -1;
    // 1000 frames leave room for the window at 900 with its recording and replays of 32 frames,
    // but end before 900 + 120 = 1020, so one window is the whole result.
    const std::string log =
        run_with("PSX_RB_SELFCHECK=1 PSX_RB_SELFCHECK_INTERVAL=120 PSX_RB_SELFCHECK_MASH=1 PSX_RB_SELFCHECK_PRIME=0",
                 "--frames 1000", &rc);
    EXPECT_EQ(rc, 0) << log;
    // The first window opens at frame 900, not before.
    EXPECT_TRUE(has(log, "selfcheck win#1 snap boundary=900 ")) << log;
    // Prime 0: the first load starts the counted passes.
    EXPECT_FALSE(has(log, "ambient-prime")) << log;
    EXPECT_TRUE(has(log, "win#1 replay#1 begin")) << log;
    EXPECT_TRUE(has(log, "win#1 replay#3 begin pc=")) << log;
    EXPECT_TRUE(has(log, "post_load MATCH parts=-")) << log;
    const size_t pass = log.find(
        "selfcheck win#1 PASS warm-resim(#2vs#3) 32/32; cold(#1vs#2) mismatched=0/32; "
        "restore-drift 0/32 (pass=1 fail=0) mash_edges=");
    // This has to be an ASSERT: the next check uses the position as an offset into the log, and
    // npos would point outside it.
    ASSERT_NE(pass, std::string::npos) << log;
    // 11 is the length of "mash_edges=", so the number is parsed right behind it. Zero would mean
    // the pads stayed still, and the exact replay would then prove nothing about input.
    EXPECT_NE(std::strtoul(log.c_str() + log.find("mash_edges=", pass) + 11, nullptr, 10), 0ul) << "no pad changed";
    EXPECT_FALSE(has(log, "DIVERGE")) << log;
    EXPECT_FALSE(has(log, "aborted")) << log;
}

// The GPU drawing every frame through a window.
TEST(Selfcheck, DrawingProgramReplaysExactly) {
    for (const char* program : {"state_play.exe"}) {
        const std::string log = run_with("PSX_RB_SELFCHECK=1", "--frames 1000", nullptr, program);
        EXPECT_TRUE(has(log,
                        "selfcheck win#1 PASS warm-resim(#2vs#3) 32/32; cold(#1vs#2) mismatched=0/32; "
                        "restore-drift 0/32 (pass=1 fail=0)"))
            << program << "\n"
            << log;
    }
}

TEST(Selfcheck, InjectedFaultShowsAsColdMismatchAndTheWindowStillPasses) {
    // With a span of 20 the fault lands at index 10. It makes pass #1 and pass #2 differ there,
    // which is the one cold mismatch, while passes #2 and #3 still agree. The verdict therefore
    // stays PASS: a cold mismatch is reported but does not fail the window.
    const std::string log =
        run_with("PSX_RB_SELFCHECK=1 PSX_RB_SELFCHECK_FAULT=1 PSX_RB_SELFCHECK_SPAN=20", "--frames 1000");
    EXPECT_TRUE(has(log, "selfcheck win#1 fault injected idx=10")) << log;
    EXPECT_TRUE(has(log, "selfcheck win#1 COLD idx=10 parts=ram raw_pc=")) << log;
    // The registers agree at the faulted index, so the difference is confined to RAM, as parts=ram
    // says.
    EXPECT_TRUE(has(log, "selfcheck win#1 cold idx=10 gpr_diff n=0 (none)")) << log;
    // PRIME is left at its default of 1 here, so the priming pass runs, unlike in the random pad
    // test, which sets it to 0.
    EXPECT_TRUE(has(log, "selfcheck win#1 ambient-prime done")) << log;
    EXPECT_TRUE(has(log,
                    "selfcheck win#1 PASS warm-resim(#2vs#3) 20/20; cold(#1vs#2) mismatched=1/20; "
                    "restore-drift 0/20 (pass=1 fail=0)"))
        << log;
}

// In process: frames are simulated by the test, which can make the machine
// depend on something a load does not restore.
class SelfcheckMachine : public StateMachineTest {
  protected:
    // The host callback is a static function without a fixture pointer, so the flag it raises has
    // to be static as well. frame() clears it at its end.
    static inline bool s_poll = false;
    static void request_poll() { s_poll = true; }
    SelfcheckHost host{};
    uint32_t outside = 0;  // a count the state image does not hold

    // The environment is filled in before psx_selfcheck_init so that the short interval and span
    // are in place when the check starts. The host is registered by address and must outlive its
    // use, which is why TearDown takes it back first.
    void SetUp() override {
        StateMachineTest::SetUp();
        psx_selfcheck_reset();
        host.request_poll = request_poll;
        psx_selfcheck_set_host(&host);
        setenv("PSX_RB_SELFCHECK", "1", 1);
        setenv("PSX_RB_SELFCHECK_INTERVAL", "120", 1);
        setenv("PSX_RB_SELFCHECK_SPAN", "8", 1);
        setenv("PSX_RB_SELFCHECK_PRIME", "0", 1);
        fntrace_mark_game_started();
        psx_selfcheck_init(&cpu, kBios, kEntry);
    }
    void TearDown() override {
        psx_selfcheck_set_host(nullptr);
        psx_selfcheck_reset();
        // Environment variables belong to the whole process, so leaving them set would switch the
        // check on for later tests in the same binary.
        for (const char* v :
             {"PSX_RB_SELFCHECK", "PSX_RB_SELFCHECK_INTERVAL", "PSX_RB_SELFCHECK_SPAN", "PSX_RB_SELFCHECK_PRIME"})
            unsetenv(v);
        savestate_reset_for_tests();
        // Puts the display mode back to zero in case a test stopped while it was still 24-bit.
        gpu_write_gp1(0x08000000u);
        StateMachineTest::TearDown();
    }
    // One frame: the machine moves on from its own state, then the frame ends.
    void frame(bool leak) {
        // The indexes count 32-bit words: 0x4000 is byte offset 0x10000 in RAM and 0x4001 is
        // 0x10004. The first counter lives in RAM, so a load rewinds it and a replay computes the
        // same values again. The leaked one is fed from outside, which keeps counting through
        // loads and so never writes the same value twice.
        uint32_t* ram = reinterpret_cast<uint32_t*>(memory_get_ram_ptr());
        ram[0x4000] += 1;
        if (leak) ram[0x4001] = ++outside;
        // The order matters: the frame end and the load flush come first, so a poll they ask for
        // is served in this same frame. The flag is then dropped whether or not the check still
        // wanted the poll, so a stale request cannot reach the next frame.
        psx_selfcheck_finish_frame(0);
        psx_selfcheck_flush_load();
        if (s_poll && psx_selfcheck_wants_poll()) psx_selfcheck_poll(&cpu, cpu.pc);
        s_poll = false;
    }
    SelfcheckStats stats() {
        SelfcheckStats s{};
        psx_selfcheck_stats(&s);
        return s;
    }
};

TEST_F(SelfcheckMachine, StartingTheCheckTurnsIdleSkipOffAndTheDispatcherSeesIt) {
    const uint32_t site = 0x80010000u;
    // The watch bit must be set before the check starts, or its being clear afterwards would show
    // nothing. SetUp has already run the init once, so idle skip is turned on again here and the
    // second init has something to force off.
    psx_idle_skip_set_store_counter_sites(&site, 1);
    psx_idle_skip_set_store_tracker(1);
    psx_dispatch_set_idle_skip(1);
    ASSERT_NE(g_psx_cross_watch & PSX_CROSS_WATCH_SITES, 0u);
    testing::internal::CaptureStderr();
    psx_selfcheck_init(&cpu, kBios, kEntry);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(has(log, "selfcheck \xE2\x80\x94 idle_skip forced off")) << log;
    EXPECT_EQ(g_idle_skip_enabled, 0);
    // A stale watch word would keep every crossing on the slow road.
    EXPECT_EQ(g_psx_cross_watch & PSX_CROSS_WATCH_SITES, 0u);
    // These settings outlive the fixture, so they are undone here, and the refresh comes last to
    // bring the watch word in line with them.
    psx_idle_skip_set_store_tracker(0);
    psx_idle_skip_set_store_counter_sites(nullptr, 0);
    psx_dispatch_watch_refresh();
}

TEST_F(SelfcheckMachine, AMachineThatDoesNotReplayAlikeFailsTheWindow) {
    testing::internal::CaptureStderr();
    // 960 frames take in the window at 900 with all its passes of 8 frames, and stop before
    // another could open 120 frames later. The leaked count differs in each pass, so all 8 indexes
    // mismatch in the drift, cold and warm comparisons.
    for (int i = 0; i < 960; ++i) frame(true);
    const std::string log = testing::internal::GetCapturedStderr();
    const SelfcheckStats s = stats();
    EXPECT_EQ(s.windows_fail, 1u) << log;
    EXPECT_EQ(s.windows_pass, 0u);
    EXPECT_EQ(s.drift, 8u);
    EXPECT_EQ(s.cold, 8u);
    EXPECT_EQ(s.warm, 8u);
    EXPECT_TRUE(has(log, "selfcheck win#1 DIVERGE idx=0 parts=ram ")) << log;
    EXPECT_TRUE(has(log,
                    "selfcheck win#1 FAIL warm-resim(#2vs#3) mismatched=8/8 first_idx=0; cold(#1vs#2) "
                    "mismatched=8/8 first_idx=0; restore-drift 8/8 (first idx=0 parts=ram) (pass=0 fail=1)"))
        << log;
}

TEST_F(SelfcheckMachine, TheSameMachinePassesAndWindowsFollowAtTheInterval) {
    testing::internal::CaptureStderr();
    for (int i = 0; i < 1200; ++i) frame(false);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(stats().windows_pass, 2u) << log;
    EXPECT_EQ(stats().windows_fail, 0u);
    EXPECT_TRUE(has(log, "restore-drift 0/8 (pass=1 fail=0)")) << log;
}

TEST_F(SelfcheckMachine, ATwentyFourBitDisplayKeepsTheWindowShut) {
    gpu_write_gp1(0x08000010u);  // display mode: 24-bit colour
    // Well past frame 900, where a window would otherwise have opened.
    for (int i = 0; i < 1000; ++i) frame(false);
    EXPECT_EQ(stats().window, 0u);
    gpu_write_gp1(0x08000000u);
    // A single frame is enough: the window that was held back is still due and does not wait for
    // another interval.
    frame(false);
    EXPECT_EQ(stats().window, 1u);
}

TEST_F(SelfcheckMachine, AUserSaveStateDuringTheRecordingAbortsTheWindow) {
    savestate_configure(nullptr, kBios, kEntry, "test", 0);
    EXPECT_EQ(overlay_loader_load_frozen(), 0);
    // Three frames past the opening at 900, so the 8-frame recording is still under way.
    for (int i = 0; i < 903; ++i) frame(false);
    ASSERT_EQ(stats().phase, 3u) << "recording";
    EXPECT_EQ(overlay_loader_load_frozen(), 1) << "no unit loads while a window is open";
    const std::vector<uint8_t> img = save_raw();
    // The request only queues the load. The abort comes in the next frame(), which is why the
    // capture starts after this line.
    ASSERT_TRUE(savestate_request_load_blob_quiet(img.data(), img.size()));
    testing::internal::CaptureStderr();
    frame(false);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(has(log, "selfcheck win#1 aborted (user savestate during record)")) << log;
    EXPECT_EQ(stats().phase, 1u);
    EXPECT_EQ(overlay_loader_load_frozen(), 0);
    EXPECT_EQ(stats().aborts, 1u);
}

TEST_F(SelfcheckMachine, NoSafePointWithinTenFramesAbortsAndTheNextWindowWaitsAnInterval) {
    // Neither the program counter nor the return address in gpr[31] offers a place to resume from,
    // so the check finds no point at which to save.
    cpu.pc = 0x80000080u;  // an exception vector
    cpu.gpr[31] = 2;       // misaligned
    testing::internal::CaptureStderr();
    // 900 frames up to the opening, ten of waiting for a safe point, and one more to be past the
    // limit.
    for (int i = 0; i < 911; ++i) frame(false);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(has(log, "selfcheck win#1 aborted (no BB-edge save opportunity)")) << log;
    EXPECT_EQ(stats().phase, 1u);
    cpu.pc = 0x80010000u;
    // This makes 1011 frames, short of 900 + 120 = 1020. The 30 after it reach 1041, which is past
    // the interval even when it is counted from the abort near frame 910.
    for (int i = 0; i < 100; ++i) frame(false);
    EXPECT_EQ(stats().window, 1u) << "no window before the interval has passed";
    for (int i = 0; i < 30; ++i) frame(false);
    EXPECT_EQ(stats().window, 2u);
}

}  // namespace
