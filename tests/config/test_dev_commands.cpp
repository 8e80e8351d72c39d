// The psxv-dev config and settings subcommands, run as a user would.
#include "config/user_settings.h"
#include "config_test_util.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>

using config_test::read_file;
using config_test::run_dev;
using config_test::TempDir;
using config_test::write_file;

namespace {

// Runs the psxv-dev program as a child process on small TOML files and checks its exit status, its
// JSON on stdout, its messages and the files it writes. Each test works in a TempDir that goes
// away at scope end. run_dev sends stdout and stderr to the two paths given and each run
// overwrites them, so a result must be read before the next run reuses its path. The roundtrip
// command loads its first path, prints the loaded settings and saves them to its second.
TEST(DevCommands, ConfigDumpPrintsTheParsedRecords) {
    TempDir dir("dump");
    write_file(dir / "game.toml",
               "[game]\nname = 'Demo'\ntext_end = '80080000'\n[widescreen.cull]\nbias_sites = ['0x80012340']\n"
               "[video]\ninternal_resolution = '4k'\n[timing.guest_cycle_scale_gate]\naddr = 0x800A0000\nvalue = 1\n");
    // This has to stop the test on failure: the JSON parse below throws on output that is empty or
    // cut.
    ASSERT_EQ(run_dev("config dump '" + (dir / "game.toml").string() + "'", dir / "out", dir / "err"), 0)
        << read_file(dir / "err");
    const nlohmann::json j = nlohmann::json::parse(read_file(dir / "out"));
    EXPECT_EQ(j["game"]["name"], "Demo");
    // Addresses may be written as hex text with or without 0x: '80080000' here and '0x80012340'
    // below both come out as plain numbers.
    EXPECT_EQ(j["game"]["text_end"], 0x80080000u);
    EXPECT_EQ(j["widescreen"]["cull"]["bias_sites"][0], 0x80012340u);
    EXPECT_EQ(j["runtime"]["internal_resolution"], 2160);
    // The file gives one gate as a plain table and no mask; the record holds it as the first entry
    // of a list, with the mask filled in as all ones.
    EXPECT_EQ(j["runtime"]["guest_cycle_scale_gate"][0]["mask"], 0xFFFFFFFFu);
    EXPECT_EQ(j["runtime"]["language"], "en");

    write_file(dir / "bad.toml", "[video]\nwindow_width = 1\n");
    EXPECT_EQ(run_dev("config dump '" + (dir / "bad.toml").string() + "'", dir / "out", dir / "err"), 1);
    // The whole of stderr is compared, so the message must name the section, the key, the range
    // and the value given, and nothing else may be printed.
    EXPECT_EQ(read_file(dir / "err"), "psxv-dev: [video] window_width out of range (640..7680): 1\n");
    // A command line that is not complete gives 2, apart from the 1 of a file that is refused.
    EXPECT_EQ(run_dev("config", dir / "out", dir / "err"), 2);
}

TEST(DevCommands, SettingsRoundtripWritesTheFileBack) {
    TempDir dir("roundtrip");
    write_file(dir / "settings.toml",
               "# hand comment\nsettings_format = 2\n[video]\nvsync = 'off'\nunknown = 1\n[netplay]\n"
               "player_name = \"A \\\"B\\\" \\\\ C\"\n[controller]\ndeadzone = 100\n");
    ASSERT_EQ(
        run_dev("settings roundtrip '" + (dir / "settings.toml").string() + "' '" + (dir / "out.toml").string() + "'",
                dir / "out", dir / "err"),
        0)
        << read_file(dir / "err");
    const nlohmann::json j = nlohmann::json::parse(read_file(dir / "out"));
    EXPECT_EQ(j["load_status"], "loaded");
    // The word 'off' loads as 0 and is saved under another spelling, "immediate", as the written
    // file shows below.
    EXPECT_EQ(j["vsync"], 0);
    EXPECT_EQ(j["player_name"], "A \"B\" \\ C");
    // Entries 0 to 3 are the ports' own values and entry 4 is the shared deadzone key, which is
    // the one set here.
    EXPECT_EQ(j["port_deadzone"][4], 100);
    const std::string written = read_file(dir / "out.toml");
    EXPECT_NE(written.find("vsync             = \"immediate\"\n"), std::string::npos) << written;
    EXPECT_NE(written.find("player_name = \"A \\\"B\\\" \\\\ C\"\n"), std::string::npos) << written;
    // The target did not exist before, so it holds only what the writer itself puts out: the
    // unknown key and the comment are not carried over.
    EXPECT_EQ(written.find("unknown"), std::string::npos);
    EXPECT_EQ(written.find("hand comment"), std::string::npos);

    write_file(dir / "broken.toml", "[video\n");
    EXPECT_EQ(
        run_dev("settings roundtrip '" + (dir / "broken.toml").string() + "' '" + (dir / "never.toml").string() + "'",
                dir / "out", dir / "err"),
        1);
    // The unclosed header makes the load fail, and the command must then end before it creates the
    // target file.
    EXPECT_FALSE(std::filesystem::exists(dir / "never.toml"));
}

// A save over the player's own file keeps what the writer does not own, in
// whatever spelling the player's keys have: a quoted key is the same key.
TEST(DevCommands, SettingsSavedOverTheFileKeepTheLinesOfQuotedKeys) {
    TempDir dir("quoted");
    const std::string path = (dir / "settings.toml").string();
    write_file(dir / "settings.toml",
               "# mine\nsettings_format = 2\n[video]\n\"vsync\" = \"on\"  # as I like it\n"
               "auto_skip_fmv = true\n['audio']\n'volume' = 40\n");
    // Source and target are the same path, which makes this a save over an existing file, where
    // foreign lines are kept, unlike the save to a new file in the test above.
    ASSERT_EQ(run_dev("settings roundtrip '" + path + "' '" + path + "'", dir / "out", dir / "err"), 0)
        << read_file(dir / "err");
    const std::string written = read_file(dir / "settings.toml");
    EXPECT_NE(written.find("# mine\n"), std::string::npos) << written;
    EXPECT_NE(written.find("\"vsync\" = \"on\"  # as I like it\n"), std::string::npos) << written;
    EXPECT_NE(written.find("auto_skip_fmv = true\n"), std::string::npos) << written;
    // The search starts at the player's comment, past the quoted key. A match after it would be a
    // second vsync line added by the writer because it did not recognise "vsync" in quotes.
    EXPECT_EQ(written.find("vsync ", written.find("# as I like it")), std::string::npos) << "one vsync\n" << written;
    // The file reads back as it was.
    ASSERT_EQ(
        run_dev("settings roundtrip '" + path + "' '" + (dir / "again.toml").string() + "'", dir / "out2", dir / "err"),
        0);
    // The first run's output is still in "out" because the second went to "out2"; equal JSON means
    // the saved file loads to the same settings.
    EXPECT_EQ(read_file(dir / "out2"), read_file(dir / "out"));
}

}  // namespace

namespace {

// Port 1's own deadzone stays port 1's through any number of round trips:
// the other ports keep their defaults.
TEST(DevCommands, PortOneDeadzoneDoesNotSpreadOverRoundTrips) {
    TempDir dir("deadzone");
    write_file(dir / "settings.toml", "[controller]\np1_deadzone = 3000\np3_deadzone = 1200\n");
    std::string from = (dir / "settings.toml").string();
    // One trip would only show what was loaded from the hand-written file; the second loads what
    // the first one wrote, so a value the writer spread to other ports shows there.
    for (int trip = 1; trip <= 2; trip++) {
        SCOPED_TRACE(trip);
        const std::string to = (dir / ("out" + std::to_string(trip) + ".toml")).string();
        ASSERT_EQ(run_dev("settings roundtrip '" + from + "' '" + to + "'", dir / "out", dir / "err"), 0)
            << read_file(dir / "err");
        const nlohmann::json j = nlohmann::json::parse(read_file(dir / "out"));
        // Ports 1 and 3 are entries 0 and 2. The others stay at the default 3277, and the flags
        // must still tell a port's own value from a default after saving.
        EXPECT_EQ(j["port_deadzone"], nlohmann::json({3000, 3277, 1200, 3277, 3277}));
        EXPECT_EQ(j["has_port_deadzone"], nlohmann::json({true, false, true, false, false}));
        // The shared key must not appear in the saved file, since the next trip would load it as a
        // value the player had set.
        EXPECT_EQ(read_file(to).find("deadzone  ="), std::string::npos) << read_file(to);
        from = to;
    }
}

}  // namespace
