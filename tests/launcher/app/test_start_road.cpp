// A player's road through the start: the launcher comes back with the disc
// last played (a disc named with --disc is not remembered), a disc picked
// with the desktop's picker, and starts that end before the game tell why in
// a window as well as on standard error.
#include "../launcher_window_util.h"

using namespace launcher_test;

namespace {

struct StartRoad : LauncherWindow {
    // A desktop picker stand-in first on the path: it answers with `answer`, or cancels.
    std::string path_before;
    void picker_answers(const std::string& answer) {
        write("bin/zenity", answer.empty() ? "#!/bin/sh\nexit 1\n" : "#!/bin/sh\necho '" + answer + "'\n");
        fs::permissions(dir / "bin/zenity", fs::perms::owner_all);
        if (path_before.empty()) path_before = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
        setenv("PATH", ((dir / "bin").string() + ":" + path_before).c_str(), 1);
    }
    void TearDown() override {
        if (!path_before.empty()) setenv("PATH", path_before.c_str(), 1);
        LauncherWindow::TearDown();
    }
};

TEST_F(StartRoad, TheLauncherStartsWithTheDiscLastPlayed) {
    // An .iso picked through the desktop's picker.
    picker_answers((dir / "x.iso").string());
    int status = -1;
    std::string log = run("wait:3;pick-disc;wait:3;dump;quit", "", &status);
    ASSERT_EQ(status, 0) << log;
    EXPECT_TRUE(has(log, "[dbg] model rom=" + (dir / "x.iso").string() + " serial=SLUS-12345 verdict=1")) << log;
    EXPECT_EQ(slurp(dir / "disc.cfg"), "x.iso\n");
    // The next start shows it without being told; a cue sheet with its track, picked in the
    // built-in browser, is remembered in turn.
    fs::copy_file(dir / "x.iso", dir / "x.bin");
    write("x.cue", "FILE \"x.bin\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n");
    log = run("wait:3;dump;browse:" + dir.string() + ";wait:3;browser-name:" + (dir / "x.cue").string() +
                  ";wait:1;browser-accept;wait:3;dump;quit",
              "", &status);
    ASSERT_EQ(status, 0) << log;
    EXPECT_TRUE(has(log, "[dbg] model rom=" + (dir / "x.iso").string() + " serial=SLUS-12345 verdict=1")) << log;
    EXPECT_TRUE(has(log, "[dbg] model rom=" + (dir / "x.cue").string() + " serial=SLUS-12345 verdict=1")) << log;
    EXPECT_EQ(slurp(dir / "disc.cfg"), "x.cue\n");
    // A disc named on the command line plays without replacing the remembered one.
    log = run("wait:3;play", "--disc x.iso --exit-at-frame 5", &status);
    ASSERT_EQ(status, 0) << log;
    EXPECT_TRUE(has(log, "start-up complete: disc " + (dir / "x.iso").string())) << log;
    EXPECT_EQ(slurp(dir / "disc.cfg"), "x.cue\n") << "a --disc is not remembered";
}

// Only a disc the launcher accepted is remembered: a refused pick after it (random bytes named
// .iso, a cue sheet whose track is missing) leaves disc.cfg on the accepted one.
TEST_F(StartRoad, ARefusedDiscIsNotRemembered) {
    std::string noise(1 << 20, '\0');
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = char(i * 2654435761u >> 11);
    write("random.iso", noise);
    write("nobin.cue", "FILE \"gone.bin\" BINARY\r\n  TRACK 01 MODE1/2048\r\n    INDEX 01 00:00:00\r\n");
    int status = -1;
    std::string log = run("wait:3;rom:" + (dir / "x.iso").string() + ";wait:1;quit", "", &status);
    ASSERT_EQ(status, 0) << log;
    EXPECT_EQ(slurp(dir / "disc.cfg"), "x.iso\n");
    log = run("wait:3;rom:" + (dir / "random.iso").string() + ";wait:1;rom:" + (dir / "nobin.cue").string() +
                  ";wait:1;dump;quit",
              "", &status);
    ASSERT_EQ(status, 0) << log;
    EXPECT_TRUE(has(log, "[dbg] model rom=" + (dir / "nobin.cue").string() + " serial= verdict=3")) << log;
    EXPECT_EQ(slurp(dir / "disc.cfg"), "x.iso\n") << "a refused disc is not remembered";
    log = run("wait:3;dump;quit", "", &status);
    EXPECT_TRUE(has(log, "[dbg] model rom=" + (dir / "x.iso").string() + " serial=SLUS-12345 verdict=1")) << log;
}

// Text typed by the automation script arrives whole however long it is: a name
// typed into the built-in browser longer than one text event picks that disc.
TEST_F(StartRoad, ALongNameTypedIntoTheBrowserPicksThatDisc) {
    const fs::path disc = dir / "a disc whose name is longer than one text event \xC3\xA9t\xC3\xA9.iso";
    fs::copy_file(dir / "x.iso", disc);
    int status = -1;
    const std::string log = run(
        "wait:3;browse:" + dir.string() + ";wait:2;text:" + disc.string() + ";wait:2;browser-accept;wait:3;dump;quit",
        "", &status);
    ASSERT_EQ(status, 0) << log;
    EXPECT_TRUE(has(log, "[dbg] model rom=" + disc.string() + " serial=SLUS-12345 verdict=1")) << log;
}

// Play keeps the multitap-analog choice in the title's game.toml, the rest of the file as
// written; a file that already says so is left alone.
// The title's file is the title's: a Play that changed nothing of it leaves it as written.
TEST_F(StartRoad, PlayLeavesTheTitlesFileAsItWas) {
    const std::string before = "# the title's notes\n[game]\nname = \"Demo\"\nserial = \"SLUS_123.45\"\n";
    write("game.toml", before);
    const auto stamp = fs::last_write_time(dir / "game.toml");
    int status = -1;
    for (int run_no = 0; run_no < 2; ++run_no) {
        const std::string log = run("wait:3;play", "--disc x.iso --exit-at-frame 5", &status);
        ASSERT_EQ(status, 0) << log;
        EXPECT_EQ(slurp(dir / "game.toml"), before) << log;
        EXPECT_EQ(fs::last_write_time(dir / "game.toml"), stamp) << "run " << run_no;
    }
}

// A cue sheet whose track is missing: the launcher names the track, as the command line does.
TEST_F(StartRoad, ACueSheetWithoutItsTrackNamesIt) {
    write("lost.cue", "FILE \"gone.bin\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n");
    int status = -1;
    const std::string log = run("wait:3;rom:" + (dir / "lost.cue").string() + ";wait:2;dump;quit", "", &status);
    ASSERT_EQ(status, 0) << log;
    EXPECT_TRUE(has(log, "[dbg] verdict text: ")) << log;
    const size_t at = log.find("[dbg] verdict text: ");
    EXPECT_TRUE(has(log.substr(at, log.find('\n', at) - at), "gone.bin")) << log;
}

// "Skip launcher on boot" with the disc moved away opens the launcher, which names the fault.
TEST_F(StartRoad, SkippingTheLauncherToAMovedDiscOpensItInstead) {
    write("settings.toml",
          "[launcher]\nskip_launcher = true\n[disc]\npath = \"" + (dir / "moved.iso").string() + "\"\n");
    as_player = true;
    int status = -1;
    // The test runner keeps the launcher closed for every test; this start is the player's own.
    const char* no_launcher = std::getenv("PSX_NO_LAUNCHER");
    const std::string kept = no_launcher ? no_launcher : "";
    unsetenv("PSX_NO_LAUNCHER");
    const std::string log = start("wait:3;dump;shot:moved.png;quit", "", &status);
    if (no_launcher) setenv("PSX_NO_LAUNCHER", kept.c_str(), 1);
    ASSERT_EQ(status, 0) << log;
    EXPECT_TRUE(has(log, "the disc set up, " + (dir / "moved.iso").string() + ", is not there; opening the launcher"))
        << log;
    EXPECT_TRUE(has(log, "[dbg] verdict text: This file could not be opened. It may have been moved or deleted."))
        << log;
    const Picture shot(dir / "moved.png");
    ASSERT_NE(shot.px, nullptr) << log;
    EXPECT_EQ(shot.w, 920);
}

// Without the launcher, no disc and a picker that gives none: the reason in a window of ours.
TEST_F(StartRoad, ARefusedStartWithoutTheLauncherShowsItsReason) {
    picker_answers("");
    int status = -1;
    std::string log = start("wait:3;shot:reason.png;key:Escape;wait:100000", "--no-launcher", &status);
    EXPECT_EQ(status, 1) << log;
    EXPECT_TRUE(has(log, "psxvantro: start refused (no_disc)")) << log;
    EXPECT_TRUE(has(log, "psxvantro: No disc selected: No disc image was selected, so the game cannot start.")) << log;
    const Picture shot(dir / "reason.png");
    ASSERT_NE(shot.px, nullptr) << log;
    EXPECT_EQ(shot.w, 620) << "the message window";
    EXPECT_GT(shot.count_near(0, 0, shot.w, 60, 0xF5B23C, 40), 30) << "its title in the warning colour";
    EXPECT_GT(shot.count_near(0, 60, shot.w, shot.h - 60, 0xFFFFFF, 60), 100) << "the reason's text";
    // Without a script the window closes by itself when asked to.
    setenv("PSX_MESSAGE_TIMEOUT", "0.5", 1);
    log = start("", "--no-launcher", &status, "", 60);
    unsetenv("PSX_MESSAGE_TIMEOUT");
    EXPECT_EQ(status, 1) << log;
    EXPECT_TRUE(has(log, "psxvantro: start refused (no_disc)")) << log;
}

}  // namespace
