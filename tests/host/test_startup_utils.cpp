/*
 * Checks small helpers used at program start and around the frame loop: recognizing steering
 * wheels by name, finding an override in the environment, timing scopes, and choosing the serial
 * and fingerprint expected of a disc. Several of them read process-wide state, either environment
 * variables or globals. Those tests set that state up first and clear it again, so that later
 * tests start from a known point.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <SDL.h>

#include "host/startup/disc_choice.h"
#include "host/startup/netplay_start.h"
#include "psx_host_facts.h"
#include "psx_startup_utils.h"

namespace {

TEST(WheelName, Table) {
    // A token counts in any letter case and anywhere in the name, even inside a longer word. A
    // null or empty name is no wheel, and bytes outside ASCII next to a token must not hide it.
    struct {
        const char* name;
        int want;
    } cases[] = {
        {nullptr, 0},
        {"", 0},
        {"Xbox Wireless Controller", 0},
        {"Logitech G29 Driving Force Racing Wheel", 1},
        {"FANATEC CSL Elite", 1},
        {"Thrustmaster T3000RS", 1},  // contains t300
        {"MOZA R9 Base", 1},
        {"Steering WHEEL", 1},
        {"PS4 Controller", 0},
        {"TX Racing Wheel", 1},
        {"\xC3\x84G27\xC3\x9C", 1},  // UTF-8 around the token
    };
    for (const auto& c : cases) EXPECT_EQ(psx_controller_name_is_wheel(c.name), c.want) << (c.name ? c.name : "(null)");
}

// Clears the listed variables both before and after each test, so a value from the caller's
// environment or from an earlier test cannot decide the result.
class SimulationOverrides : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* v : kVars) unsetenv(v);
    }
    void TearDown() override { SetUp(); }
    static constexpr const char* kVars[] = {"PSX_FORCE_INTERP",
                                            "PSX_LOAD_DELAY",
                                            "PSX_MMIO_WAIT",
                                            "PSX_POLL_PROOF",
                                            "PSX_IDLE_SKIP",
                                            "PSX_FIBER_STACK_KB",
                                            "PSX_FAIL_FAST_UNKNOWN_DISPATCH"};
};

TEST_F(SimulationOverrides, FirstSetVariableInListOrderWhateverItsValue) {
    // SetUp has already cleared the listed variables, so one still found here is set outside that
    // list and would upset the order checked below.
    if (psx_simulation_testing::first_configured_override()) GTEST_SKIP() << "the test environment sets an override";
    // The variables are set from the back of the list to the front, so each new one must take over
    // from the one before. An empty value and "0" count as set.
    setenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH", "", 1);
    EXPECT_STREQ(psx_simulation_testing::first_configured_override(), "PSX_FAIL_FAST_UNKNOWN_DISPATCH");
    setenv("PSX_IDLE_SKIP", "0", 1);
    EXPECT_STREQ(psx_simulation_testing::first_configured_override(), "PSX_IDLE_SKIP");
    setenv("PSX_POLL_PROOF", "1", 1);
    EXPECT_STREQ(psx_simulation_testing::first_configured_override(), "PSX_POLL_PROOF");
    unsetenv("PSX_POLL_PROOF");
    unsetenv("PSX_IDLE_SKIP");
    unsetenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH");
    EXPECT_EQ(psx_simulation_testing::first_configured_override(), nullptr);
}

TEST(PerfSectionScope, AddsElapsedTicksUnlessUnarmedOrBackwards) {
    // Starting from 5 shows that the scope adds to the total and does not overwrite it. A start of
    // 0 means unarmed and leaves it alone.
    uint64_t acc = 5;
    { RuntimePerfSectionScope s{0, &acc}; }
    EXPECT_EQ(acc, 5u);
    { RuntimePerfSectionScope s{UINT64_MAX, &acc}; }  // counter reads lower than the start
    EXPECT_EQ(acc, 5u);
    uint64_t before = SDL_GetPerformanceCounter();
    { RuntimePerfSectionScope s{before, &acc}; }
    uint64_t after = SDL_GetPerformanceCounter();
    EXPECT_GE(acc, 5u);
    // The scope reads its end time no later than after, so it can add at most after - before; 0 is
    // allowed, as the counter may not have moved.
    EXPECT_LE(acc, 5u + (after - before));
}

TEST(PerfFrameScope, StampsTheFrameEndOnlyWhileAFrameIsOpen) {
    // No frame is open and the end stamp is 7, a marker that must survive the first scope.
    g_runtime_perf = {0, 7};
    { RuntimePerfFrameScope s; }
    EXPECT_EQ(g_runtime_perf.frame_end, 7u);
    g_runtime_perf.frame_open = 1;
    const uint64_t before = SDL_GetPerformanceCounter();
    { RuntimePerfFrameScope s; }
    EXPECT_GE(g_runtime_perf.frame_end, before);
    // The record is a global, so it is zeroed to keep an open frame from leaking into other tests.
    g_runtime_perf = {};
}

}  // namespace

namespace {

TEST(DiscRosterExpectedSerial, ThreeDiscSetWithProgramPositions) {
    namespace fs = std::filesystem;
    std::vector<fs::path> roster = {"/games/set/disc1.cue", "/games/set/disc2.cue", "/games/set/disc3.cue"};
    std::vector<std::string> serials = {"SLUS-00001", "SLUS-00002", "SLUS-00003"};
    // Positions count from 1, so {1, 3} names the first and third disc. The second is in the
    // roster but not in the program and gets the fallback; with an empty program each roster disc
    // uses its own serial.
    std::vector<int> program = {1, 3};
    using PSXVantroV4::disc_roster_expected_serial;
    EXPECT_EQ(disc_roster_expected_serial(roster, serials, program, roster[1], "FALLBACK"), "FALLBACK");
    EXPECT_EQ(disc_roster_expected_serial(roster, serials, program, roster[2], "FALLBACK"), "SLUS-00003");
    EXPECT_EQ(disc_roster_expected_serial(roster, serials, program, "/elsewhere/x.cue", "FALLBACK"), "");
    EXPECT_EQ(disc_roster_expected_serial(roster, {}, program, roster[0], "FALLBACK"), "FALLBACK");
    EXPECT_EQ(disc_roster_expected_serial(roster, serials, {}, roster[1], "FALLBACK"), "SLUS-00002");
    // A list that is too short differs from an empty one: the third disc has no entry, so the
    // answer is an empty string, while no list at all gives the fallback.
    EXPECT_EQ(disc_roster_expected_serial(roster, {"SLUS-00001"}, {}, roster[2], "FALLBACK"), "");
}

}  // namespace

namespace {

// A disc of the title's set is held to its own TOC fingerprint for online
// play; any other disc, or one whose fingerprint the title leaves empty, to
// the title's expectation.
TEST(NetplayDiscExpectation, ADiscOfTheSetHasItsOwnFingerprint) {
    namespace fs = std::filesystem;
    g_netplay_disc_expect = PSXVantroV4::NetplayDiscExpect{};
    g_netplay_disc_expect.required_tracks = 2;
    g_netplay_disc_expect.required_disc_fp = "title";
    g_disc_metadata_roster = {"/games/set/disc1.cue", "/games/set/disc2.cue"};
    // Matched to the roster by position: disc1 has an empty entry and falls back to "title", disc2
    // gets "second".
    g_disc_netplay_fps = {"", "second"};
    const struct {
        fs::path disc;
        const char* fp;
    } cases[] = {{"/games/set/disc1.cue", "title"}, {"/games/set/disc2.cue", "second"}, {"/elsewhere.cue", "title"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.disc.string());
        const PSXVantroV4::NetplayDiscExpect x = netplay_expect_for_disc(c.disc);
        EXPECT_EQ(x.required_disc_fp, c.fp);
        // Only the fingerprint is replaced per disc; the track count stays the title's.
        EXPECT_EQ(x.required_tracks, 2);
    }
    g_disc_metadata_roster.clear();
    g_disc_netplay_fps.clear();
    EXPECT_EQ(netplay_expect_for_disc("/games/set/disc2.cue").required_disc_fp, "title") << "no set, no own print";
    g_netplay_disc_expect = PSXVantroV4::NetplayDiscExpect{};
}

}  // namespace
