// The launcher window under Xvfb, driven by its automation script: the
// dashboard, the window size and its file, a chosen disc with its serial and
// verdict, the set's sibling disc, a new memory card, Play starting the disc
// in the same process, and a close while a setup job runs.
#include <sys/stat.h>

#include "../launcher_window_util.h"

using namespace launcher_test;

namespace {

TEST_F(LauncherWindow, DashboardDiscChoiceNewCardAndPlay) {
    int status = -1;
    const std::string iso = (dir / "x.iso").string();
    const std::string log =
        run("wait:3;shot:empty.png;rom:" + iso + ";wait:2;dump;new-card:0;wait:2;shot:dash.png;play",
            "--capture-out D --capture-from 900 --capture-to 900 --exit-at-frame 900", &status);
    ASSERT_EQ(status, 0) << log;
    // The request of 1100 x 880 fits a 1280 x 800 screen at 920 x 736, and the size file keeps it.
    Picture dash(dir / "dash.png");
    ASSERT_NE(dash.px, nullptr) << log;
    EXPECT_EQ(dash.w, 920) << log;
    EXPECT_EQ(dash.h, 736);
    EXPECT_EQ(slurp(dir / "launcher-window.ini"),
              "# Launcher dimensions in logical UI units.\nlogical_width=920\nlogical_height=736\n");
    // Two columns: the game panel with the verdict on the left, the player card (its pad picture)
    // and the memory cards on the right.
    EXPECT_GT(dash.count_near(0, 100, 430, dash.h - 100, 0x60C878, 10), 20) << "verdict_ok icon in the game panel";
    const int pad_right = dash.count_near(440, 100, dash.w, dash.h - 100, 0xC4C6CE, 6);
    EXPECT_GT(pad_right, 500) << "the pad picture of the player card";
    EXPECT_LT(dash.count_near(0, 100, 430, dash.h - 100, 0xC4C6CE, 6), pad_right / 4) << "no pad in the game panel";
    EXPECT_GT(dash.count_near(440, dash.h / 2, dash.w, dash.h - 100, 0x2E7DFF, 8), 50)
        << "the memory-card heading and tab";
    EXPECT_TRUE(has(log, "serial=SLUS-12345 verdict=1")) << log;
    EXPECT_TRUE(has(log, "[dbg] new card 0: 1 New memory card created.")) << log;
    const std::string card = slurp(dir / "card1.mcd");
    EXPECT_EQ(card.size(), 131072u);
    EXPECT_EQ(card.substr(0, 2), "MC");
    EXPECT_NE(slurp(dir / "empty.png"), slurp(dir / "dash.png")) << "the chosen disc shows on the dashboard";
    // Play: the same process mounts the disc and the game's picture appears.
    EXPECT_TRUE(has(log, "[dbg] Play requested through the normal button action")) << log;
    EXPECT_TRUE(has(log, "start-up complete: disc " + iso)) << log;
    Picture frame(dir / "D" / "frame_000900.png");
    ASSERT_NE(frame.px, nullptr) << log;
    ASSERT_EQ(frame.w, 320);
    EXPECT_EQ(frame.at(80, 60), 0xFF0000u);
    EXPECT_EQ(frame.at(240, 180), 0xFFFFFFu);
}

TEST_F(LauncherWindow, ScriptShotThemeAndKeyCapture) {
    write("assets/theme_game.ini", "[colors]\nbackground = #FF0000\nbogus = #123456\n");
    int status = -1;
    const std::string log = run("wait:3;shot:out.png;capbtn:0;key:Q;wait:2;quit", "", &status);
    EXPECT_EQ(status, 0) << log;
    EXPECT_TRUE(has(log, "[dbg] script: 6 commands\n")) << log;
    EXPECT_TRUE(has(log, "[dbg] shot -> out.png (920x736)\n")) << log;
    EXPECT_TRUE(has(log, "vantro-ui: theme_game.ini: skipped \"bogus = #123456\"\n")) << log;
    EXPECT_TRUE(has(log, "[vui] color emoji backend: ")) << log;
    Picture shot(dir / "out.png");
    ASSERT_NE(shot.px, nullptr) << log;
    EXPECT_EQ(shot.w, 920);
    const uint32_t corner = shot.at(4, 4);
    EXPECT_GT(corner >> 16, 0xD0u) << std::hex << corner;
    EXPECT_LT((corner >> 8) & 0xFF, 0x40u) << std::hex << corner;
    EXPECT_LT(corner & 0xFF, 0x40u) << std::hex << corner;
    // The captured key is player 1's "up" in the file the game reads.
    const std::string binds = slurp(dir / "keybinds.ini");
    EXPECT_TRUE(has(binds, "[player1]\nup        = Q\n")) << binds;
}

// A keybinds file that cannot be written: the capture still binds the key
// for this session, and the launcher says the save failed, on the controller
// view where the key was pressed (a warning line under the source card).
TEST_F(LauncherWindow, AKeyBindingThatCannotBeSavedSaysSo) {
    std::filesystem::create_directories(dir / "keybinds.ini");
    int status = -1;
    const std::string log =
        run("wait:3;size:1280x800;view:controller;wait:3;shot:before.png;capbtn:0;key:Q;wait:3;"
            "shot:after.png;status;quit",
            "", &status);
    EXPECT_EQ(status, 0) << log;
    EXPECT_TRUE(has(log, "[vui] The key bindings could not be saved to ")) << log;
    EXPECT_TRUE(has(log, "message=The key bindings could not be saved to ")) << log;
    EXPECT_TRUE(std::filesystem::is_directory(dir / "keybinds.ini"));
    const Picture before(dir / "before.png"), after(dir / "after.png");
    ASSERT_NE(after.px, nullptr) << log;
    constexpr uint32_t kWarn = 0xF5B23C;
    EXPECT_EQ(before.count_near(24, 278, 700, 302, kWarn, 40), 0);
    EXPECT_GT(after.count_near(24, 278, 700, 302, kWarn, 40), 150) << "the note on the controller view";
}

TEST_F(LauncherWindow, DiscOfASetFillsItsSiblingAndACardWithSavesIsKept) {
    write("game.toml",
          "[game]\nname = \"Two Discs\"\nserial = \"SLUS_123.45\"\n[[game.discs]]\npath = \"set/one.cue\"\nserial = "
          "\"SLUS_123.45\"\n[[game.discs]]\npath = \"set/two.cue\"\nserial = \"SLUS_123.46\"\n");
    make_iso("sub/Game (Disc 1).bin", "SLUS_123.45", {});
    make_iso("sub/Game (Disc 2).bin", "SLUS_123.46", {});
    for (int d = 1; d <= 2; ++d)
        write("sub/Game (Disc " + std::to_string(d) + ").cue",
              "FILE \"Game (Disc " + std::to_string(d) +
                  ").bin\" BINARY\r\n  TRACK 01 MODE1/2048\r\n    INDEX 01 00:00:00\r\n");
    // A card holding one save.
    std::string card(131072, '\0');
    card[0] = 'M', card[1] = 'C', card[128] = char(0x51);
    write("card1.mcd", card);
    int status = -1;
    const std::string one = (dir / "sub" / "Game (Disc 1).cue").string(),
                      two = (dir / "sub" / "Game (Disc 2).cue").string();
    const std::string log =
        run("wait:2;rom:" + one + ";wait:1;dump;new-card:0;wait:2;shot:set.png;disc:1;dump;quit", "", &status);
    EXPECT_EQ(status, 0) << log;
    EXPECT_TRUE(has(log, "serial=SLUS-12345 verdict=1 disc_selected=0 disc_count=2 disc1=" + one + " disc2=" + two))
        << log;
    EXPECT_TRUE(has(log, "serial=SLUS-12346")) << log;
    EXPECT_TRUE(has(log, "[dbg] new card 0: 0 This card holds 1 block of saves")) << log;
    EXPECT_EQ(slurp(dir / "card1.mcd"), card) << "the card with a save is left as it was";
    EXPECT_TRUE(has(log, "launcher closed; exiting.")) << log;
}

TEST_F(LauncherWindow, ClosingDuringASetupJobStopsTheJobBeforeExit) {
    ASSERT_EQ(mkfifo((dir / "slow.bin").c_str(), 0600), 0);
    int status = -1;
    // The BIOS arrives slowly through a pipe; the window is closed while it is copied.
    // The window is closed once the job is seen running, however slow the start under load.
    const std::string feed =
        "(for i in $(seq 64); do head -c 8192 /dev/zero; sleep 0.2; done > slow.bin) 2>/dev/null & f=$!; "
        "n=0; until grep -q job=1 run.log || [ $n -ge 300 ]; do sleep 0.2; n=$((n+1)); done; " X11_CLOSE_BIN " Demo; ";
    const std::string log =
        run("bios:" + (dir / "slow.bin").string() + ";bios-prepare;wait:3;dump;wait:100000", "", &status, feed, 60);
    EXPECT_EQ(status, 0) << log;
    EXPECT_TRUE(has(log, "job=1")) << log;
    EXPECT_TRUE(has(log, "launcher closed; exiting.")) << log;
    sleep(1);
    EXPECT_FALSE(fs::exists(dir / "bios" / "slow.bin.part")) << "the stopped copy is removed";
    EXPECT_FALSE(fs::exists(dir / "bios" / "slow.bin")) << "nothing half-copied is published";
}

// Play while the overlay worker is still setting up the game's code: the loading
// screen stands until it is done (the worker waits on its compiler reference, a
// pipe the test fills once it has seen the screen), then the game starts.
TEST_F(LauncherWindow, PlayWaitsOnTheLoadingScreenForTheOverlayWorker) {
    write("game.toml", "[game]\nname = \"Demo\"\nserial = \"SLUS_123.45\"\n[runtime]\noverlay_cache = true\n");
    fs::create_directories(dir / "overlay_toolchain");
    ASSERT_EQ(mkfifo((dir / "overlay_toolchain" / "compiler.txt").c_str(), 0600), 0);
    setenv("TVR_LOADING_SCRIPT", "wait:5;shot:loading.png;wait:100000", 1);
    const std::string release =
        "for i in $(seq 600); do grep -q 'loading.png' run.log && break; sleep 0.1; done; "
        "echo > overlay_toolchain/compiler.txt;";
    int status = -1;
    const std::string log =
        run("wait:3;rom:" + (dir / "x.iso").string() + ";wait:2;play",
            "--capture-out D --capture-from 900 --capture-to 900 --exit-at-frame 900", &status, release);
    unsetenv("TVR_LOADING_SCRIPT");
    EXPECT_EQ(status, 0) << log;
    EXPECT_TRUE(has(log, "psxvantro: the loading screen waits for the overlay worker")) << log;
    const Picture loading(dir / "loading.png");
    ASSERT_NE(loading.px, nullptr) << log;
    EXPECT_EQ(loading.w, 760) << log;
    // The loading card in the middle: its status line and the sliding bar's track.
    EXPECT_GT(loading.count_near(loading.w / 2 - 280, loading.h / 2 - 80, loading.w / 2 + 280, loading.h / 2 + 80,
                                 0xFFFFFF, 60),
              100)
        << "the card's text";
    // Then the game: the start goes on in the same process and its picture appears.
    EXPECT_LT(log.find("[dbg] shot -> loading.png"), log.find("start-up complete: disc")) << log;
    const Picture frame(dir / "D" / "frame_000900.png");
    ASSERT_NE(frame.px, nullptr) << log;
    EXPECT_EQ(frame.at(80, 60), 0xFF0000u);
}

}  // namespace
