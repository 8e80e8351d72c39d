// The product with bad files from outside beside it: broken settings set aside
// and kept, keybinds.ini never replaced unless missing, memory cards that
// cannot be used named, and the ends of a session by signal or a lost display.
#include "session_test_util.h"

#include <sys/stat.h>

namespace {

using namespace session_test;

struct OutsideFiles : SessionDir {};

std::string deep_array() { return "x = " + std::string(10000, '[') + std::string(10000, ']') + "\n"; }

// A settings file the reader refuses ends no start: it is set aside like a
// syntax error, and a second one never replaces the first.
TEST_F(OutsideFiles, RefusedSettingsAreSetAsideAndEachKept) {
    const std::string first = deep_array(), second = "[video]\nwindow_width = '\xff'\n";
    write("settings.toml", first);
    ProgramRun a = run("--headless --exit-at-frame 3");
    EXPECT_EQ(a.status, 0) << a.out;
    EXPECT_TRUE(has(a.out, "settings file refused: ")) << a.out;
    EXPECT_TRUE(has(a.out, "nesting deeper than 32 levels")) << a.out;
    EXPECT_EQ(read_file(dir / "settings.toml.bad"), first);
    write("settings.toml", second);
    ProgramRun b = run("--headless --exit-at-frame 3");
    EXPECT_EQ(b.status, 0) << b.out;
    EXPECT_TRUE(has(b.out, "invalid UTF-8")) << b.out;
    EXPECT_EQ(read_file(dir / "settings.toml.bad"), first) << "the first file set aside is kept";
    EXPECT_EQ(read_file(dir / "settings.toml.bad.2"), second);
    EXPECT_FALSE(fs::exists(dir / "settings.toml") && read_file(dir / "settings.toml") == second);
}

// A game.toml the reader refuses ends the start with the file and the reason, not a crash.
TEST_F(OutsideFiles, RefusedGameConfigEndsTheStartWithItsReason) {
    write("game.toml", std::string("[game]\nname = '\xff'\n"));
    ProgramRun r = run("--headless --exit-at-frame 3");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(has(r.out, "TOML file refused: " + (dir / "game.toml").string() + ": invalid UTF-8 at byte 15"))
        << r.out;
}

// keybinds.ini is written with the defaults only where nothing is: one the
// program cannot read stays as it is, and it sits beside input.ini even when
// input.ini is a folder.
TEST_F(OutsideFiles, KeybindsAreWrittenOnlyWhenMissing) {
    const std::string mine = "[player1]\ncross = K\n";
    write("keybinds.ini", mine);
    ASSERT_EQ(::chmod((dir / "keybinds.ini").c_str(), 0200), 0);
    ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
    // Unreadable for another user, whatever this one may do.
    ProgramRun r = shell(
        "env -u DISPLAY setpriv --reuid=65534 --regid=65534 --clear-groups $P --headless --exit-at-frame 3 "
        "--memcard-dir /tmp/psxv-nobody-cards-$$; s=$?; rm -rf /tmp/psxv-nobody-cards-$$; exit $s");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has(r.out, "[Keybinds] Cannot read " + (dir / "keybinds.ini").string() + ": Permission denied"))
        << r.out;
    EXPECT_EQ(read_file(dir / "keybinds.ini"), mine);

    fs::remove(dir / "keybinds.ini");
    fs::remove(dir / "input.ini");
    fs::create_directories(dir / "input.ini");
    ProgramRun d = run("--headless --exit-at-frame 3");
    EXPECT_EQ(d.status, 0) << d.out;
    EXPECT_TRUE(fs::is_regular_file(dir / "keybinds.ini")) << d.out;
    EXPECT_FALSE(fs::exists(dir / "input.ini" / "keybinds.ini"));
}

TEST_F(OutsideFiles, CardsThatCannotBeUsedAreNamed) {
    fs::create_directories(dir / "cards" / "card1.mcd");
    fs::create_symlink("gone/card2.mcd", dir / "cards" / "card2.mcd");
    ProgramRun r = run("--headless --memcard-dir cards --exit-at-frame 3");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(
        has(r.out, "memory card 1 (" + (dir / "cards" / "card1.mcd").string() + "): is a folder, not a card file"))
        << r.out;
    EXPECT_TRUE(has(r.out, "memory card 2 (" + (dir / "cards" / "card2.mcd").string() + "): cannot be created: "))
        << r.out;
    EXPECT_TRUE(fs::is_symlink(dir / "cards" / "card2.mcd"));
}

// SIGTERM ends a running session within a second, through its teardown.
// The signal comes once the guest runs, however long a loaded machine takes
// to get there.
TEST_F(OutsideFiles, SigtermEndsTheSessionWithinASecond) {
    ProgramRun r = shell(
        "env -u DISPLAY $P --headless --memcard-dir cards > run.log 2>&1 & p=$!; "
        "for i in $(seq 300); do grep -q executing.from.PC run.log && break; sleep 0.1; done; "
        "sleep 1; t0=$(date +%s%N); "
        "kill -TERM $p; wait $p; s=$?; echo ms=$(( ($(date +%s%N) - t0) / 1000000 )); exit $s");
    r.out += read_file(dir / "run.log");
    EXPECT_EQ(r.status, 0) << r.out;
    const size_t at = r.out.find("ms=");
    ASSERT_NE(at, std::string::npos) << r.out;
    EXPECT_LT(std::atoi(r.out.c_str() + at + 3), 1000) << r.out;
    const std::string rep = report();
    EXPECT_TRUE(has(rep, "\"exit_origin\": \"signal_sigterm\"")) << rep;
    EXPECT_TRUE(has(rep, "\"reason\": \"signal_sigterm\"")) << "the signal is why the run ended\n" << rep;
    EXPECT_TRUE(has(rep, "\"memcard_flush\"")) << rep;
}

// The X server going away under a windowed run ends the session in order,
// and so does one gone while the program starts: held stopped until the
// program waits on it, then killed, before any window exists. The server
// picks a free display and names it once it is ready: a display number chosen
// by the test can belong to another server, which the run would then use and
// never lose.
TEST_F(OutsideFiles, LosingTheDisplayEndsTheSessionInOrder) {
    if (std::system("command -v Xvfb >/dev/null 2>&1") != 0) GTEST_SKIP() << "Xvfb is not installed";
    const struct {
        const char* when;
        const char* before;  // shell steps before the program starts
        const char* end;     // the steps that end the server
        const char* note;    // the program's line for it
        const char* teardown;
    } cases[] = {
        {"running", "",
         "for i in $(seq 100); do DISPLAY=:$d xwininfo -name psxv-lost-display > /dev/null 2>&1 && break; sleep 0.1; "
         "done; "
         "sleep 1; kill $x; ",
         "the connection to the display was lost; ending the session",
         "[\"capture_finish\", \"memcard_flush\", \"audio_close\", \"close_player\", \"settings_save\", "
         "\"debug_server_shutdown\", \"window_destroy\", \"sdl_quit\"]"},
        {"starting", "kill -STOP $x; ",
         "for i in $(seq 300); do grep -qs \"disc region\" run.log && break; sleep 0.1; done; sleep 0.5; kill -KILL "
         "$x; ",
         "the display cannot be reached; ending the session",
         "[\"capture_finish\", \"memcard_flush\", \"close_player\", \"settings_save\", \"debug_server_shutdown\", "
         "\"window_destroy\", \"sdl_quit\"]"},
    };
    for (const auto& c : cases) {
        // The program's shell empties run.log only once it runs: a wait that
        // starts first must not read the last row's log.
        fs::remove(dir / "run.log");
        fs::remove(dir / "display");
        fs::remove(dir / "psx_last_run_report.json");
        fs::remove_all(dir / "cards");
        ProgramRun r = shell(
            "Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3> display > xvfb.log 2>&1 & x=$!; "
            "for i in $(seq 300); do [ -s display ] && break; sleep 0.1; done; d=$(cat display); " +
                std::string(c.before) +
                "DISPLAY=:$d $P --window-title psxv-lost-display --memcard-dir cards > run.log 2>&1 & p=$!; " + c.end +
                "t0=$(date +%s%N); wait $p; s=$?; echo ms=$(( ($(date +%s%N) - t0) / 1000000 )); echo status=$s; wait "
                "$x",
            60);
        const std::string log = read_file(dir / "run.log");
        EXPECT_TRUE(has(r.out, "status=1")) << c.when << "\n" << r.out << log;
        const size_t at = r.out.find("ms=");
        ASSERT_NE(at, std::string::npos) << r.out;
        EXPECT_LT(std::atoi(r.out.c_str() + at + 3), 3000) << c.when << "\n" << r.out << log;
        EXPECT_TRUE(has(log, std::string("psxvantro: ") + c.note)) << c.when << "\n" << log;
        const std::string rep = report();
        EXPECT_TRUE(has(rep, "\"exit_origin\": \"display_lost\"")) << c.when << "\n" << rep << log;
        EXPECT_TRUE(has(rep, std::string("\"teardown\": ") + c.teardown)) << c.when << "\n" << rep;
        EXPECT_TRUE(fs::is_regular_file(dir / "cards" / "card1.mcd")) << c.when;
    }
    EXPECT_FALSE(has(read_file(dir / "run.log"), "psxvantro: game window"))
        << "the window was made before the server went";
}

}  // namespace

namespace {

using namespace session_test;

struct OutsideSpecialFiles : SessionDir {};

// A FIFO where the settings file should be is skipped, never waited on, and
// named on the output; a report that cannot be written where it belongs (a
// folder holds its name) is said once, not lost without a word.
TEST_F(OutsideSpecialFiles, AFifoInTheSettingsPlaceAndALostRunReportAreSaid) {
    ASSERT_EQ(::mkfifo((dir / "settings.toml").c_str(), 0644), 0);
    fs::create_directories(dir / "psx_last_run_report.json");
    ProgramRun r = run("--headless --exit-at-frame 3");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has(r.out,
                    "settings file " + (dir / "settings.toml").string() +
                        " not read: it is a FIFO, not a regular file; the defaults are used"))
        << r.out;
    const std::string lost = "the run report could not be written to psx_last_run_report.json";
    EXPECT_TRUE(has(r.out, lost)) << r.out;
    EXPECT_EQ(r.out.find(lost), r.out.rfind(lost)) << "said once";
    EXPECT_TRUE(fs::is_fifo(dir / "settings.toml"));
}

// The other files a start reads beside the program, each a FIFO in turn: the
// start goes on at once with the file's defaults and says so in the settings
// file's words.
TEST_F(OutsideSpecialFiles, AFifoInPlaceOfAStartFileIsSaidAsTheSettingsFileIs) {
    struct Case {
        const char* name;
        const char* args;  // a remembered BIOS is read only when none is named
        const char* toml;  // the capture settings file is read when the overlay cache is on
    } cases[] = {
        {"bios.cfg", "./psxvantro --disc x.iso --headless --exit-at-frame 3", ""},
        {"config.ini", "$P --headless --exit-at-frame 3", ""},
        {".psxvantro.env", "$P --headless --exit-at-frame 3", "[runtime]\noverlay_cache = true\n"},
    };
    const std::string title = read_file(dir / "game.toml");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write("game.toml", title + c.toml);
        ASSERT_EQ(::mkfifo((dir / c.name).c_str(), 0644), 0);
        const ProgramRun r = shell(std::string("env -u DISPLAY -u WAYLAND_DISPLAY ") + c.args);
        const std::string said = "psxvantro: " + (dir / c.name).string() +
            " not read: it is a FIFO, not a regular file; the defaults are used\n";
        EXPECT_TRUE(has(r.out, said)) << r.out;
        EXPECT_EQ(r.out.find(said), r.out.rfind(said)) << "said once\n" << r.out;
        EXPECT_TRUE(fs::is_fifo(dir / c.name));
        fs::remove(dir / c.name);
    }
}

}  // namespace
