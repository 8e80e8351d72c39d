// Replay front end: the product records from boot or from an anchor at a
// frame and plays either back in sync, ending with the exit code of each
// outcome; the settings text, the pad checks and the recorder's file names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "../host/session/session_test_util.h"
#include "psx_cdrom_loads.h"
#include "psx_machine.h"
#include "psx_replay.h"
#include "psx_sio.h"
#include "state/start_from.h"

namespace fs = std::filesystem;

namespace {

using session_test::has;
using session_test::ProgramRun;
using session_test::read_file;

// Each call to product() is a separate process, so one run hands results to the next only through
// files in the session folder. The relative names given to the program and the paths under dir in
// the tests mean the same files.
struct ProductReplay : session_test::SessionDir {
    ProgramRun product(const std::string& env, const std::string& args) {
        // env applies its operands from left to right: both display variables are dropped, then
        // the caller's assignments are set, then exit-at-end. The env string may therefore hold
        // only NAME=value pairs; a bare word would be taken as the command to run.
        return shell("env -u DISPLAY -u WAYLAND_DISPLAY " + env + " PSX_REPLAY_EXIT_AT_END=1 $P --headless " + args);
    }
};

TEST_F(ProductReplay, BootRecordingPlaysBackInSyncAndEachEndHasItsCode) {
    ProgramRun r =
        product("PSX_REPLAY_RECORD_BOOT=1 PSX_REPLAY_RECORD_FILE=rec.psxrpl PSX_REPLAY_RECORD_FRAMES=90", "");
    // Fatal, because the rest of the test plays, patches or refuses to overwrite this recording.
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has(r.out, "replay_recording: path=rec.psxrpl power_on=1")) << r.out;
    EXPECT_TRUE(has(r.out, "replay_recorded: path=rec.psxrpl frames=90")) << r.out;

    // A play path wins over a boot recording; the verdict says in sync.
    r = product("PSX_REPLAY_RECORD_BOOT=1", "--replay rec.psxrpl --replay-verdict v.json --replay-fast");
    EXPECT_EQ(r.status, 0) << r.out;
    // Exit status 0 alone would not show which mode ran; the absence of the recorder's start line
    // shows that the boot recording gave way to playback.
    EXPECT_FALSE(has(r.out, "replay_recording:")) << r.out;
    EXPECT_TRUE(has(read_file(dir / "v.json"), "\"result\": \"in_sync\"")) << read_file(dir / "v.json");
    // The file named by PSX_REPLAY_FILE plays as well.
    r = product("PSX_REPLAY_FILE=rec.psxrpl", "");
    EXPECT_EQ(r.status, 0) << r.out;

    // A recording whose end checkpoint says another cycle ends diverged (3).
    const auto v = nlohmann::json::parse(read_file(dir / "v.json"), nullptr, false);
    ASSERT_TRUE(v.is_object());
    // The run above ended in sync, so the player's end cycle equals the recorded one and can serve
    // as a search key in the file.
    const uint64_t end = v["end_cycle"].get<uint64_t>();
    std::string bytes = read_file(dir / "rec.psxrpl");
    // The key is the eight raw bytes of the number in host order, and find() returns their first
    // occurrence. The end cycle must therefore be stored in that order and must not occur earlier
    // in the file by chance.
    const size_t at = bytes.find(std::string(reinterpret_cast<const char*>(&end), 8));
    ASSERT_NE(at, std::string::npos);
    // On a little-endian host this flips the lowest bit of the cycle, for example 1000 to 1001.
    // The file keeps its length and its input frames, so it still loads and plays, and only the
    // comparison of cycles can fail.
    bytes[at] ^= 1;
    write("moved.psxrpl", bytes);
    r = product("", "--replay moved.psxrpl --replay-verdict m.json");
    EXPECT_EQ(r.status, 3) << r.out;
    EXPECT_TRUE(has(read_file(dir / "m.json"), "\"result\": \"diverged\""));

    // Refusals: a replay that is not there (4), a recording over an existing file (5).
    r = product("", "--replay missing.psxrpl");
    EXPECT_EQ(r.status, 4) << r.out;
    r = product("PSX_REPLAY_RECORD_BOOT=1 PSX_REPLAY_RECORD_FILE=rec.psxrpl", "");
    EXPECT_EQ(r.status, 5) << r.out;
    EXPECT_TRUE(has(r.out, "Replay not recorded: the file already exists")) << r.out;
}

TEST_F(ProductReplay, RecordAtAFrameStartsFromAnAnchorEvenWithBootRecordingOn) {
    ProgramRun r = product(
        "PSX_REPLAY_RECORD_BOOT=1 PSX_REPLAY_RECORD_AT=20 PSX_REPLAY_RECORD_FILE=a.psxrpl "
        "PSX_REPLAY_RECORD_FRAMES=60",
        "");
    // The recording is asked for both at boot and at frame 20. The later start wins, which the
    // anchor line and power_on=0 below show.
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has(r.out, "savestate: anchor saved")) << r.out;
    EXPECT_TRUE(has(r.out, "replay_recording: path=a.psxrpl power_on=0")) << r.out;
    // The player needs no other file than the recording to start at frame 20; the verdict repeats
    // that the start was not a power-on.
    r = product("", "--replay a.psxrpl --replay-verdict v.json");
    EXPECT_EQ(r.status, 0) << r.out;
    const std::string v = read_file(dir / "v.json");
    EXPECT_TRUE(has(v, "\"result\": \"in_sync\"")) << v;
    EXPECT_TRUE(has(v, "\"power_on\": false")) << v;
}

TEST_F(ProductReplay, BootRecordingWithoutAFileNameGoesToTheReplaysFolder) {
    ProgramRun r = product("PSX_REPLAY_RECORD_BOOT=1 PSX_REPLAY_RECORD_FRAMES=10", "--memcard-dir cards");
    ASSERT_EQ(r.status, 0) << r.out;
    std::string name;
    // The loop keeps the last name it sees, which is enough because this run is the only one that
    // writes to the folder.
    for (const auto& e : fs::directory_iterator(dir / "cards" / "replays")) name = e.path().filename().string();
    // rfind with position 0 matches only at the start of the name, so this is a prefix test; the
    // time stamp after it differs from run to run.
    EXPECT_EQ(name.rfind("SLUS_12345-boot-", 0), 0u) << name;
    // The start-from list offers what the recorder wrote.
    LauncherStartEntry e[4];
    // The scan is given the card folder, not its replays subfolder, and returns the number of
    // entries it filled in.
    ASSERT_EQ(psx_start_scan((dir / "cards").c_str(), nullptr, e, 4, nullptr), 1);
    EXPECT_EQ(fs::path(e[0].path).filename().string(), name);
    EXPECT_STREQ(e[0].label, "Replay from power-on");
}

TEST_F(ProductReplay, AStartFromSlotIsLoadedAtTheFirstFrameAndIsNoPowerOn) {
    // The capture options give the run a fixed end at frame 5, since no replay is there to end it.
    const std::string capture = "--capture-out cap --capture-from 5 --capture-to 5 --exit-at-frame 5";
    ProgramRun r = product("PSX_LOAD_SLOT=3", capture);
    // A load that fails does not end the run or change its exit code, so the log line below is the
    // only sign that the slot was tried.
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has(r.out, "savestate: LOAD FAILED slot 3 ")) << "queued and served (no such slot file)\n" << r.out;
    r = product("PSX_LOAD_SLOT=12", capture);
    EXPECT_TRUE(has(r.out, "PSX_LOAD_SLOT '12' is not a slot from 0 to 11")) << r.out;
    // This shorter text also matches "LOAD FAILED", so it would catch an out-of-range slot that
    // was reported and then tried anyway.
    EXPECT_FALSE(has(r.out, "savestate: LOAD")) << r.out;
    // A run that starts from a state does not start at power-on: no boot recording.
    r = product("PSX_LOAD_SLOT=3 PSX_REPLAY_RECORD_BOOT=1 PSX_REPLAY_RECORD_FILE=b.psxrpl", "");
    // The refusal follows from the request for a slot, not from a successful load: slot 3 has no
    // file here either.
    EXPECT_EQ(r.status, 5) << r.out;
    EXPECT_TRUE(has(r.out, "Replay not recorded: a replay from power-on must start at boot")) << r.out;
}

TEST(ReplayFrontend, BootNamesReplaceOddCharactersAndCountAttempts) {
    const fs::path tmp = fs::temp_directory_path() / ("psxv-rpl-names-" + std::to_string(getpid()));
    // The attempt number depends on files already present, so leftovers of an earlier process with
    // the same id must go first.
    fs::remove_all(tmp);
    char a[512], b[512];
    // Nothing in the test creates the folder, so the call has to do it; otherwise the write below
    // would fail silently and the second call would find the first name still free.
    ASSERT_TRUE(replay_boot_path_in(tmp.c_str(), "SLUS 123.45", a, sizeof a));
    // Creating the file is what makes the name taken. Without it both calls could return the same
    // path.
    std::ofstream(a) << "x";
    ASSERT_TRUE(replay_boot_path_in(tmp.c_str(), "SLUS 123.45", b, sizeof b));
    // The comparison below cuts the last 7 characters, the length of ".psxrpl", which leaves the
    // serial and the time stamp.
    const std::string fa = fs::path(a).filename().string(), fb = fs::path(b).filename().string();
    EXPECT_EQ(fa.rfind("SLUS_123_45-boot-", 0), 0u) << fa;
    // Two in the same second: the second carries attempt 1 (a second boundary may pass between them).
    if (fa.substr(0, fa.size() - 7) == fb.substr(0, fa.size() - 7))
        EXPECT_EQ(fb, fa.substr(0, fa.size() - 7) + "-1.psxrpl");
    // Without a serial the name starts with "game"; without a folder, as in the next call, no path
    // is made at all.
    ASSERT_TRUE(replay_boot_path_in(tmp.c_str(), nullptr, a, sizeof a));
    EXPECT_EQ(fs::path(a).filename().string().rfind("game-boot-", 0), 0u);
    EXPECT_FALSE(replay_boot_path_in(nullptr, "X", a, sizeof a));
    fs::remove_all(tmp);
}

TEST(ReplayFrontend, SettingsTextRoundTripsAndNamesWhatItCannotSwitch) {
    psx_machine_power_on();
    // The rate must not be 0, because applying 0 is a no-op and the check below could not tell it
    // from a rate that was never set.
    cdrom_set_instant_rate(7);
    char text[1024];
    replay_settings_capture(text, sizeof text);
    EXPECT_TRUE(has(text, "cd_instant_rate=7\n")) << text;
    EXPECT_TRUE(has(text, "mods=none\n")) << text;
    char names[128];
    // Traced line by line: rate 0 is ignored, bogus_key is reported, the two lines without an
    // equals sign are skipped silently, and mods=other is reported as "enabled mods" because the
    // current value is none.
    replay_settings_apply_text("cd_instant_rate=0\nbogus_key=3\nno equals sign\nmods=other\ncd_instant_rate", names,
                               sizeof names);
    EXPECT_EQ(cdrom_get_instant_rate(), 7) << "0 leaves the rate alone";
    EXPECT_STREQ(names, "bogus_key, enabled mods");
    // Applying the machine's own text finds nothing to report, and it must also clear the names
    // left in the buffer by the call before.
    replay_settings_apply_text(text, names, sizeof names);
    EXPECT_STREQ(names, "");
    char again[1024];
    replay_settings_capture(again, sizeof again);
    EXPECT_STREQ(again, text);
}

TEST(ReplayFrontend, SpecialPeripheralsAndPortLayoutsAreRefused) {
    // The lambdas capture nothing, so they convert to plain function pointers.
    struct Case {
        void (*set)();
        const char* msg;  // nullptr: accepted
    } cases[] = {
        {[] {}, nullptr},
        {[] { sio_set_pad_type(0, 2, 128, 128, 128, 128); }, "special peripherals are not supported"},
        {[] { sio_set_port_device(0, 1); }, "special peripherals are not supported"},
        {[] { sio_set_pads_swapped(1); }, "this controller layout is not supported"},
    };
    for (const Case& c : cases) {
        // Each case starts from a powered-on machine with pad 1 connected, so a refusal can come
        // only from the one change that set() makes.
        psx_machine_power_on();
        sio_set_pad_connected(0, 1);
        c.set();
        uint64_t profile = 0;
        char msg[96] = {};
        const int ok = replay_sio_input_contract(&profile, msg, sizeof msg);
        EXPECT_EQ(ok, c.msg ? 0 : 1) << msg;
        if (c.msg) EXPECT_STREQ(msg, c.msg);
        else EXPECT_EQ(profile & 1, 1u) << "pad 1 connected";
        // Swap and port device are put back by hand, so the next case does not rely on power-on to
        // reset them.
        sio_set_pads_swapped(0);
        sio_set_port_device(0, 0);
    }
    psx_machine_power_on();
}

}  // namespace
