// Replays on a guest program that reads the pad every frame: a recording of
// scripted input plays back in sync, and one changed input frame is named by
// the verdict at the first digest after it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "run_exe_util.h"

namespace fs = std::filesystem;

namespace {

using run_exe_util::run_exe;
using run_exe_util::slurp;

// With exceptions off, a missing or malformed file gives a discarded value instead of a throw.
// is_object() is then false, which is why the tests assert it before they read keys.
nlohmann::json verdict(const fs::path& p) {
    std::ifstream f(p);
    return nlohmann::json::parse(f, nullptr, false);
}

std::string exe(const char* name) { return disc_test::q(fs::path(PSXV_GUEST_DIR) / name); }

// Plays a replay on a program; the exit status, with the verdict in *out.
int play(const char* program, const fs::path& replay, const fs::path& dir, nlohmann::json* out) {
    const fs::path v = dir / "verdict.json";
    // The tests of a suite share one folder, so an old verdict is removed first. A run that writes
    // none then yields a value that is not an object, not the result of the previous run.
    fs::remove(v);
    const int rc = run_exe(exe(program) + " --replay " + disc_test::q(replay) + " --replay-verdict " + disc_test::q(v),
                           dir / "play.log");
    *out = verdict(v);
    // The status is returned apart from the verdict because the two are checked separately: 0 goes
    // with in_sync, 3 with diverged and 4 with failed.
    return rc;
}

// Entries are frame:buttons in hex, and each holds until the next one. Pad bits are active low:
// FFFF is an idle pad, and 100:FFEF presses the button of bit 4 until frame 200 releases it.
const char* kScript = "0:FFFF,100:FFEF,200:FFFF,300:BFFF,450:FFFF,520:7FFF";

// The 600-frame recording is made once and shared by the tests through static members. Tests must
// treat the file as read-only and write changed copies under other names.
class ReplayRun : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir = new disc_test::ScratchDir;
        rec = dir->p / "play.psxrpl";
        // The status is only stored here; each test that uses the shared recording asserts it
        // first, so a failed recording is reported there and not as a playback error.
        rec_rc =
            run_exe(exe("replay_pad.exe") + " --frames 600 --pad " + kScript + " --record-replay " + disc_test::q(rec),
                    dir->p / "rec.log");
    }
    static void TearDownTestSuite() { delete dir; }
    static disc_test::ScratchDir* dir;
    static fs::path rec;
    static int rec_rc;
};
disc_test::ScratchDir* ReplayRun::dir;
fs::path ReplayRun::rec;
int ReplayRun::rec_rc;

TEST_F(ReplayRun, RecordingPlaysBackInSync) {
    ASSERT_EQ(rec_rc, 0);
    nlohmann::json j;
    EXPECT_EQ(play("replay_pad.exe", rec, dir->p, &j), 0);
    ASSERT_TRUE(j.is_object());
    EXPECT_EQ(j["schema"], "psxvantro-replay-verdict/1");
    EXPECT_EQ(j["result"], "in_sync");
    EXPECT_EQ(j["frames_played"], 600);
    EXPECT_EQ(j["frames_total"], 600);
    EXPECT_TRUE(j["first_divergence_frame"].is_null());
    EXPECT_EQ(j["digests_checked"], 11);  // frames 0, 60, ..., 600
    EXPECT_EQ(j["differing_ram_pages"], 0);
    EXPECT_EQ(j["end_cycle"], j["recorded_end_cycle"]);
    EXPECT_EQ(j["power_on"], true);
}

TEST_F(ReplayRun, ChangedInputFrameIsNamedByTheFirstDigestAfterIt) {
    ASSERT_EQ(rec_rc, 0);
    // The test edits the file as bytes: a 28-byte fixed header, an extension whose length stands
    // at offset 24, then 12-byte input records.
    const std::vector<uint8_t> file = slurp(rec);
    ASSERT_GT(file.size(), 28u);
    // Little-endian length, for example bytes 10 01 00 00 (hex) give 272. The top byte is widened
    // to unsigned before the shift, since shifting a set high bit into a signed int would
    // overflow.
    const uint32_t ext = file[24] | file[25] << 8 | file[26] << 16 | uint32_t(file[27]) << 24;
    // Record i is the input of guest frame i + 1, read by the program in that
    // frame; digests are taken every 60 frames.
    const struct { uint32_t record, first; } cases[] = {{149, 180}, {179, 180}, {180, 240}, {599, 600}};
    // Record 149 feeds frame 150, so digest 180 catches it. Record 179 feeds frame 180 and is
    // caught by that frame's own digest; record 180 just misses it and waits for 240. Record 599
    // is the last frame, 600.
    for (const auto& c : cases) {
        std::vector<uint8_t> m = file;
        // With an extension of 0 bytes, record 149 would have its input at 28 + 1788 + 4 = 1820.
        // One flipped bit changes one frame's input and leaves the length alone.
        m[28 + ext + size_t(c.record) * 12 + 4] ^= 0x01;
        const fs::path mp = dir->p / "changed.psxrpl";
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the player opens the file.
        std::ofstream(mp, std::ios::binary).write(reinterpret_cast<const char*>(m.data()), m.size());
        nlohmann::json j;
        EXPECT_EQ(play("replay_pad.exe", mp, dir->p, &j), 3) << "record " << c.record;
        ASSERT_TRUE(j.is_object());
        EXPECT_EQ(j["result"], "diverged") << "record " << c.record;
        EXPECT_EQ(j["first_divergence_frame"], c.first) << "record " << c.record;
        // Playback goes on to the last frame after a divergence instead of stopping at the first
        // differing digest.
        EXPECT_EQ(j["frames_played"], 600);
        // A single changed frame leaves a trace in RAM that lasts to the end, even when the change
        // came as early as frame 150.
        EXPECT_NE(j["differing_ram_pages"], 0);
    }
}

TEST_F(ReplayRun, OtherProgramIsRefusedByIdentity) {
    ASSERT_EQ(rec_rc, 0);
    nlohmann::json j;
    // The identity is compared before any frame runs, so the verdict has a reason but no frames
    // and no end cycle.
    EXPECT_EQ(play("state_play.exe", rec, dir->p, &j), 4);
    ASSERT_TRUE(j.is_object());
    EXPECT_EQ(j["result"], "failed");
    EXPECT_EQ(j["frames_total"], 0);
    EXPECT_TRUE(j["code_log_events"].is_null());
    // contains() is needed here: operator[] on this non-const object would insert a missing key as
    // null.
    EXPECT_FALSE(j.contains("end_cycle"));
    EXPECT_EQ(j["reason"], "Replay not played: it was recorded on a different game or disc image");
}

// With the overlay loader on, the replay carries its code set and code-unit
// log; playback compares the sets and takes the log up.
TEST_F(ReplayRun, CodeSetAndCodeLogTravelWithTheReplay) {
    const fs::path cache = dir->p / "units", replay = dir->p / "code.psxrpl";
    // The cache folder is new and empty, which is why both sides count 0 code units below.
    fs::create_directories(cache);
    const std::string with_cache = " --overlay-cache " + disc_test::q(cache);
    // Recording and playback both get the cache option; play() has no room for extra options, so
    // this test builds its commands itself.
    ASSERT_EQ(run_exe(exe("replay_pad.exe") + " --frames 120" + with_cache + " --record-replay " + disc_test::q(replay),
                      dir->p / "code-rec.log"),
              0);
    const fs::path v = dir->p / "code-verdict.json";
    ASSERT_EQ(run_exe(exe("replay_pad.exe") + with_cache + " --replay " + disc_test::q(replay) + " --replay-verdict " +
                          disc_test::q(v),
                      dir->p / "code-play.log"),
              0);
    const nlohmann::json j = verdict(v);
    ASSERT_TRUE(j.is_object());
    EXPECT_EQ(j["result"], "in_sync");
    EXPECT_EQ(j["recorded_code_units"], 0);
    EXPECT_EQ(j["player_code_units"], 0);
    // The digests are compared with each other, not with a constant, so the test does not depend
    // on how a code set is hashed.
    EXPECT_EQ(j["recorded_code_digest"], j["player_code_digest"]);
    EXPECT_EQ(j["code_set_match"], true);
    EXPECT_EQ(j["code_log_events"], 2) << "the capture schedule and its input";
    const std::vector<uint8_t> log = slurp(dir->p / "code-play.log");
    const std::string text(log.begin(), log.end());
    EXPECT_EQ(text.find("the file has no code log"), std::string::npos) << text;
    EXPECT_NE(text.find("replay_code_log: events=2 start_units=0 missing=0"), std::string::npos) << text;
}

TEST_F(ReplayRun, RecordingNeverReplacesAFile) {
    ASSERT_EQ(rec_rc, 0);
    const std::vector<uint8_t> before = slurp(rec);
    EXPECT_EQ(
        run_exe(exe("replay_pad.exe") + " --frames 30 --record-replay " + disc_test::q(rec), dir->p / "again.log"),
        5);  // nothing recorded
    // The comparison covers the whole content, so a file that was truncated or rewritten before
    // the refusal would be noticed.
    EXPECT_TRUE(slurp(rec) == before);
    const std::vector<uint8_t> log = slurp(dir->p / "again.log");
    EXPECT_NE(std::string(log.begin(), log.end()).find("Replay not recorded: the file already exists"),
              std::string::npos);
}

}  // namespace

namespace {

// A recording that starts from an anchor mid-run plays back from that anchor:
// in sync as recorded, diverged when one of its input frames changes.
TEST(ReplayAnchored, RecordingFromAFramePlaysBackFromItsAnchor) {
    disc_test::ScratchDir tmp;
    const fs::path rec = tmp.p / "anchored.psxrpl";
    // Recording starts at frame 100, and the script's two changes, at 150 and 260, come after it,
    // so both are in the recorded input.
    ASSERT_EQ(run_exe(exe("replay_pad.exe") + " --frames 400 --pad 0:FFFF,150:FFEF,260:BFFF --record-replay " +
                          disc_test::q(rec) + " --record-replay-at 100",
                      tmp.p / "rec.log"),
              0);
    const std::vector<uint8_t> log = slurp(tmp.p / "rec.log");
    EXPECT_NE(std::string(log.begin(), log.end()).find("replay_recording: path=" + rec.string() + " power_on=0"),
              std::string::npos);
    nlohmann::json j;
    EXPECT_EQ(play("replay_pad.exe", rec, tmp.p, &j), 0);
    ASSERT_TRUE(j.is_object());
    EXPECT_EQ(j["result"], "in_sync");
    EXPECT_EQ(j["power_on"], false);
    EXPECT_EQ(j["frames_played"], j["frames_total"]);

    std::vector<uint8_t> m = slurp(rec);
    const uint32_t ext = m[24] | m[25] << 8 | m[26] << 16 | uint32_t(m[27]) << 24;
    // Records count from the anchor, so index 100 is the 101st frame after it, about frame 201 of
    // the whole run.
    m[28 + ext + 100 * 12 + 4] ^= 0x01;  // the input of the anchor's 101st frame
    const fs::path changed = tmp.p / "changed.psxrpl";
    std::ofstream(changed, std::ios::binary).write(reinterpret_cast<const char*>(m.data()), m.size());
    EXPECT_EQ(play("replay_pad.exe", changed, tmp.p, &j), 3);
    EXPECT_EQ(j["result"], "diverged");
    // Digest frames count from the anchor too: 0, 60, 120. Frame 101 is first covered by 120;
    // counted from boot, the answer would have been 240.
    EXPECT_EQ(j["first_divergence_frame"], 120);

    // The option needs a recording to start.
    EXPECT_EQ(run_exe(exe("replay_pad.exe") + " --frames 10 --record-replay-at 5", tmp.p / "bad.log"), 2);
}

}  // namespace
