// The replay session against a host of the test's own: recording stops and
// what they keep, playback verdicts, takeover, and the 8 MiB refusal.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../disc/disc_test_util.h"
#include "psx_memory.h"
#include "state/replay_session.h"

namespace fs = std::filesystem;

namespace {

// These globals are the whole machine the session sees. The host's callbacks are plain function
// pointers and cannot capture, so their state has to live here. The RAM callback passes no size,
// so the buffer must hold the full checkpoint RAM.
std::vector<uint8_t> g_ram(REPLAY_CHECKPOINT_RAM);
uint64_t g_cycle = 0;
// Mixed into the first digest word; a value other than 0 makes that word differ while RAM and
// cycles stay equal.
uint32_t g_digest_salt = 0;

ReplayHost fake_host() {
    // Value initialisation leaves the callbacks that are not set below as null.
    ReplayHost h{};
    h.osd = [](const char*, int) {};
    h.at_power_on = [] { return 1; };
    // The identity is constant, so a recording made in a test is accepted when the same test plays
    // it.
    h.identity = [](ReplayIdentity* id, char*, size_t) {
        std::memset(id, 0, sizeof *id);
        std::memset(id->build, 'a', 40);
        std::strcpy(id->serial, "TEST");
        std::strcpy(id->bios, "none");
        std::strcpy(id->boot_mode, "hle");
        id->digest_kind = 2;
        return 1;
    };
    h.cards_install = [](const uint8_t*, uint32_t) { return 1; };
    h.ram = [] { return static_cast<const uint8_t*>(g_ram.data()); };
    h.cycle = [] { return g_cycle; };
    h.state_digest = [](uint32_t out[4]) {
        // Word 0 follows the cycle counter, so it changes from frame to frame. The tests below
        // show that a difference in it is reported as "core" and one in word 1 as "av".
        out[0] = uint32_t(g_cycle) ^ g_digest_salt;
        out[1] = out[2] = out[3] = 7;
        return 1;
    };
    return h;
}

class ReplaySession : public ::testing::Test {
  protected:
    void SetUp() override {
        host = fake_host();
        // The session is given the address of the member. A test that later assigns new callbacks
        // to host expects them to take effect, so host must stay in place until TearDown detaches
        // it.
        replay_session_set_host(&host);
        std::fill(g_ram.begin(), g_ram.end(), 0);
        g_cycle = 0;
        g_digest_salt = 0;
    }
    void TearDown() override {
        // Shutdown comes first, while the host is still attached; only then are the verdict path
        // and the host taken away.
        replay_session_shutdown();
        replay_session_set_verdict_path(nullptr);
        replay_session_set_host(nullptr);
    }
    // One frame: the session's boundary with port 1 holding buttons, then the frame runs.
    static int frame(uint16_t buttons, uint16_t* played = nullptr) {
        const uint8_t sticks[4] = {128, 128, 128, 128};
        uint8_t out_sticks[4];
        uint16_t out = 0;
        // While recording, this call must come before the boundary of the same frame.
        if (replay_session_state() == REPLAY_RECORDING) replay_session_prepare_record_boundary();
        const int r = replay_session_boundary(buttons, sticks, &out, out_sticks, nullptr);
        // A nonzero result means the replay supplied the buttons; otherwise the live ones count.
        const uint16_t used = r ? out : buttons;
        if (played) *played = used;
        // The buttons act on both RAM and time: 0xFFFF adds 255 to one byte and advances 101
        // cycles, 0xFFFE adds 254 and advances 100. A wrong input therefore also moves the later
        // writes to other addresses.
        g_ram[(g_cycle / 100) % g_ram.size()] += uint8_t(used);
        g_cycle += 100 + (used & 1);
        return r;
    }
    void record(const fs::path& p, uint32_t frames) {
        ASSERT_EQ(replay_session_record_power_on(p.c_str()), 1);
        // The buttons change every 7 frames: 0xFFFF for frames 0 to 6, 0xFFFE for 7 to 13, 0xFFFD
        // for 14 to 20, then again from the start.
        for (uint32_t i = 0; i < frames; ++i) frame(uint16_t(0xFFFF - (i / 7 % 3)));
        replay_session_stop_record();
        frame(0xFFFF);  // the stop is acted on at the next boundary
        ASSERT_EQ(replay_session_state(), uint32_t(REPLAY_IDLE));
    }
    nlohmann::json play(const fs::path& p, uint32_t* frames_run = nullptr) {
        const fs::path v = p.parent_path() / "v.json";
        replay_session_set_verdict_path(v.c_str());
        // RAM and cycle go back to their power-on values, because recording has moved them and the
        // replay starts from power-on. The digest salt is left alone so that a test can set it
        // before the call.
        std::fill(g_ram.begin(), g_ram.end(), 0);
        g_cycle = 0;
        uint32_t n = 0;
        // A refused file skips the loop, and its verdict is still read below. The loop feeds an
        // idle pad, so local input cannot take over, and the cap of 100000 frames ends a playback
        // that never finishes.
        if (replay_session_play_file(p.c_str()))
            while (replay_session_state() != REPLAY_IDLE && n < 100000) frame(0xFFFF), ++n;
        if (frames_run) *frames_run = n;
        std::ifstream f(v);
        return nlohmann::json::parse(f, nullptr, false);
    }
    ReplayHost host;
};

TEST_F(ReplaySession, StoppedRecordingKeepsItsFramesAndPlaysInSync) {
    disc_test::ScratchDir tmp;
    const fs::path p = tmp.p / "r.psxrpl";
    record(p, 130);
    ASSERT_TRUE(fs::exists(p));
    const nlohmann::json j = play(p);
    ASSERT_TRUE(j.is_object());
    EXPECT_EQ(j["result"], "in_sync");
    // The extra boundary that carries out the stop adds no frame: 130 recorded, 130 in the file.
    EXPECT_EQ(j["frames_total"], 130);
    EXPECT_EQ(j["digests_checked"], 3);  // frames 0, 60, 120
    EXPECT_EQ(replay_session_last_result(), uint32_t(REPLAY_IN_SYNC));
}

TEST_F(ReplaySession, DivergenceIsJudgedByDigestsRamAndCycles) {
    disc_test::ScratchDir tmp;
    const fs::path p = tmp.p / "r.psxrpl";
    record(p, 130);
    // Only the av part differs: still in sync when RAM and cycles agree.
    host.state_digest = [](uint32_t out[4]) {
        // The salt is 0 at this point, so word 0 matches the recording exactly; word 1 is 8
        // against the recorded 7.
        out[0] = uint32_t(g_cycle);
        out[1] = 8;
        out[2] = out[3] = 7;
        return 1;
    };
    nlohmann::json j = play(p);
    EXPECT_EQ(j["result"], "in_sync");
    EXPECT_EQ(j["divergence_parts_seen"], "av");
    // The difference and its frame are still reported, although the verdict is in sync.
    EXPECT_EQ(j["first_divergence_frame"], 0);
    // A core difference diverges the run even when RAM matches.
    host = fake_host();
    // Bit 0 of word 0 is now flipped at every digest, starting with frame 0. Inputs are unchanged,
    // so the RAM pages agree and only the digest can decide the result.
    g_digest_salt = 1;
    j = play(p);
    EXPECT_EQ(j["result"], "diverged");
    EXPECT_EQ(j["divergence_parts"], "core");
    EXPECT_EQ(j["differing_ram_pages"], 0);
}

TEST_F(ReplaySession, NothingRecordedLeavesNoFile) {
    disc_test::ScratchDir tmp;
    const fs::path p = tmp.p / "none.psxrpl";
    ASSERT_EQ(replay_session_record_power_on(p.c_str()), 1);
    // The stop comes before the first boundary, so there is no frame to save when that boundary
    // acts on it.
    replay_session_stop_record();
    frame(0xFFFF);
    EXPECT_EQ(replay_session_state(), uint32_t(REPLAY_IDLE));
    EXPECT_FALSE(fs::exists(p));
    // One frame recorded before the stop is saved.
    ASSERT_EQ(replay_session_record_power_on(p.c_str()), 1);
    frame(0xFFFF);
    replay_session_stop_record();
    // This boundary carries out the stop and writes the file.
    frame(0xFFFF);
    EXPECT_TRUE(fs::exists(p));
}

TEST_F(ReplaySession, EightMegabyteRamIsNotRecorded) {
    disc_test::ScratchDir tmp;
    const uint32_t keep = g_psx_ram_size;
    g_psx_ram_size = PSX_RAM_8MB;
    // The checks between changing and restoring the global size do not return early, so later
    // tests get the old size back even when this one fails.
    EXPECT_EQ(replay_session_record_power_on((tmp.p / "r.psxrpl").c_str()), 0);
    g_psx_ram_size = keep;
    EXPECT_EQ(replay_session_state(), uint32_t(REPLAY_IDLE));
}

TEST_F(ReplaySession, LocalInputTakesOverOnlyAfterAnIdlePad) {
    disc_test::ScratchDir tmp;
    const fs::path p = tmp.p / "r.psxrpl";
    record(p, 130);
    // The same reset as in play(), which cannot be used here because it only feeds an idle pad.
    std::fill(g_ram.begin(), g_ram.end(), 0);
    g_cycle = 0;
    ASSERT_EQ(replay_session_play_file(p.c_str()), 1);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(frame(0xFFBF), 1);  // held from the start: ignored
    // One idle frame arms the takeover. The press after it returns 0, so that frame already runs
    // on the live buttons and the session is idle.
    EXPECT_EQ(frame(0xFFFF), 1);
    EXPECT_EQ(frame(0xFFBF), 0);
    EXPECT_EQ(replay_session_state(), uint32_t(REPLAY_IDLE));
    EXPECT_EQ(replay_session_last_result(), uint32_t(REPLAY_STOPPED_BY_INPUT));
}

TEST_F(ReplaySession, VerdictEscapesItsTexts) {
    disc_test::ScratchDir tmp;
    // The name holds a quote and a line feed, both of which would break the JSON if copied as they
    // are. No such file exists, so the verdict must carry the name in a failure.
    const fs::path odd = tmp.p / "a\"b\nc.psxrpl";
    const nlohmann::json j = play(odd);
    ASSERT_TRUE(j.is_object());
    EXPECT_EQ(j["result"], "failed");
    EXPECT_EQ(j["replay"], odd.string());
    EXPECT_EQ(j["reason"], "Replay not played: cannot open the file");
    std::ifstream f(tmp.p / "v.json");
    const std::string raw((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_NE(raw.find("a\\\"b\\u000ac"), std::string::npos);
}

}  // namespace
