// The launcher's choices judged and handed over as the game will take them:
// the BIOS by the start's own acceptance, .iso and .img discs in the built-in
// browser, the settings rows in the game of the same run and of the next,
// player 1's mouse and light gun, and a patch on a cue/bin disc.
#include <cstring>

#include "../launcher_window_util.h"

using namespace launcher_test;

namespace {

struct Choices : LauncherWindow {
    void SetUp() override {
        LauncherWindow::SetUp();
        if (IsSkipped()) return;
        write("game.toml", "[game]\nname = \"Demo\"\nserial = \"SLUS_000.01\"\n");
        make_iso("discs/demo.iso", "SLUS_000.01", fs::path(PSXV_GUEST_DIR) / "demo.exe");
    }
    std::string line_of(const std::string& log, const std::string& start) {
        const size_t at = log.find(start);
        return at == std::string::npos ? "" : log.substr(at, log.find('\n', at) - at);
    }
};

TEST_F(Choices, BiosIsJudgedAsTheStartJudgesIt) {
    std::string fake(524288, '\0');
    for (size_t i = 0; i < fake.size(); ++i) fake[i] = char(i * 2654435761u >> 13);
    write("fake.bin", fake);
    int status = -1;
    const std::string iso = (dir / "discs" / "demo.iso").string();
    std::string log = run("wait:3;rom:" + iso + ";wait:1;dump;bios:" + (dir / "fake.bin").string() +
                              ";wait:1;dump;view:settings;wait:2;shot:refused.png;play",
                          "", &status);
    EXPECT_EQ(status, 0) << log;
    EXPECT_TRUE(has(log, "play=1 bios=BIOS ready: the built-in DiraRUVO (bios/diraruvo.bin)")) << log;
    // The same words the start would give, and Play stays off.
    EXPECT_TRUE(has(log, "play=0 bios=fake.bin is not a BIOS this build can run: its checksum (CRC32")) << log;
    EXPECT_TRUE(has(log, "Use DiraRUVO")) << log;
    EXPECT_TRUE(has(log, "[dbg] Play refused by the normal launch gate")) << log;
    EXPECT_FALSE(has(log, "start-up complete")) << log;
    EXPECT_FALSE(fs::exists(dir / "bios.cfg")) << "a refused BIOS is not remembered";
    // Without the built-in image beside the program the launcher says so, and Play stays off.
    fs::remove_all(dir / "bios");
    log = run("wait:3;rom:" + iso + ";wait:1;dump;quit", "", &status);
    EXPECT_EQ(status, 0) << log;
    EXPECT_TRUE(has(log, "play=0 bios=The built-in BIOS is missing or damaged: bios/diraruvo.bin")) << log;
}

TEST_F(Choices, IsoAndImgDiscsAreChosenInTheBuiltInBrowserAndPlay) {
    fs::copy_file(dir / "discs" / "demo.iso", dir / "discs" / "copy.img");
    write("discs/notes.txt", "not a disc");
    int status = -1;
    const std::string log =
        run("wait:3;browse:" + (dir / "discs" / "copy.img").string() + ";wait:2;browser-accept;wait:2;dump;browse:" +
                (dir / "discs" / "demo.iso").string() + ";wait:2;shot:browser.png;browser-accept;wait:2;dump;play",
            "--capture-out D --capture-from 300 --capture-to 300 --exit-at-frame 300", &status);
    EXPECT_EQ(status, 0) << log;
    EXPECT_TRUE(has(log, "[dbg] browser chose " + (dir / "discs" / "copy.img").string())) << log;
    EXPECT_TRUE(has(log, "[dbg] browser chose " + (dir / "discs" / "demo.iso").string())) << log;
    EXPECT_TRUE(has(log, "rom=" + (dir / "discs" / "demo.iso").string() + " serial=SLUS-00001 verdict=1")) << log;
    EXPECT_TRUE(has(log, "start-up complete: disc " + (dir / "discs" / "demo.iso").string())) << log;
    EXPECT_TRUE(fs::exists(dir / "D" / "frame_000300.png")) << log;
}

// The game runs with its sound device (a capture would have none) until its window is
// seen, then it is stopped.
constexpr const char* kUntilGameWindow =
    "for i in $(seq 450); do grep -q \"game window\" run.log && break; sleep 0.2; done; sleep 1; kill $p;";

// Every row the launcher writes is what the game of that run uses, and what the next start uses.
TEST_F(Choices, SettingsRowsReachTheGameAndTheNextStart) {
    write("presets/warm.pfx", "; a preset of the presets folder\n");
    int status = -1;
    const std::string iso = (dir / "discs" / "demo.iso").string();
    const std::string want =
        "psxvantro: picture smoothing 0, post anti-aliasing 1, bloom 1.50, scanlines 1; audio buffer "
        "250 ms, enhanced audio 1";
    std::string log =
        run("wait:3;rom:" + iso +
                ";display-set:linear_filtering:Off;display-set:sample_rate:48000;display-set:spu_hq:On;shader:Warm;"
                "runtime-setting:display:video.antialiasing_mode=fxaa;runtime-setting:display:video.bloom=150;"
                "runtime-setting:display:video.scanlines=true;runtime-setting:general:audio.buffer_ms=250;"
                "view:settings;settings-tab:0;wait:2;shot:general.png;play",
            "", &status, kUntilGameWindow);
    EXPECT_EQ(line_of(log, "psxvantro: picture smoothing"), want) << log;
    EXPECT_TRUE(has(log, "psxvantro: audio output 48000 Hz")) << log;
    EXPECT_TRUE(has(line_of(log, "psxvantro: post-processing preset "), "presets/warm.pfx")) << log;
    const std::string toml = slurp(dir / "settings.toml");
    for (const char* row : {"antialiasing = false", "sample_rate = \"48000\"", "antialiasing_mode = \"fxaa\"",
                            "buffer_ms = 250", "spu_hq = true", "post_shader = \"presets/warm.pfx\""})
        EXPECT_TRUE(has(toml, row)) << row << "\n" << toml;
    // The next start, without the launcher, reads the same rows from settings.toml.
    const std::string again = "cd '" + dir.string() + "' && rm -f run.log && SDL_AUDIODRIVER=dummy timeout -k 5 120 " +
        xvfb_test::xvfb_run(xvfb_test::Displays::Launcher, "1280x800") +
        "sh -c './psxvantro --no-launcher --disc discs/demo.iso > run.log 2>&1 & p=$!; " + kUntilGameWindow +
        " wait $p' > xvfb.log 2>&1";
    std::system(again.c_str());
    log = slurp(dir / "run.log");
    EXPECT_EQ(line_of(log, "psxvantro: picture smoothing"), want) << log;
    EXPECT_TRUE(has(log, "psxvantro: audio output 48000 Hz")) << log;
    EXPECT_TRUE(has(line_of(log, "psxvantro: post-processing preset "), "presets/warm.pfx")) << log;
}

TEST_F(Choices, MouseAndLightGunArePlayerOnesAndReachTheGame) {
    int status = -1;
    const std::string iso = (dir / "discs" / "demo.iso").string();
    std::string log = run("wait:3;rom:" + iso + ";source:1:3;source:0:4;padtype:0:3;wait:1;dump;shot:pad.png;play",
                          "--exit-at-frame 60", &status);
    EXPECT_EQ(status, 0) << log;
    EXPECT_TRUE(has(log, "[dbg] source 1 = (not offered)")) << "the mouse plugs into port 1 only\n" << log;
    EXPECT_TRUE(has(log, "[dbg] player1 source=Light gun type=3 multitap=0 offered=0")) << log;
    EXPECT_TRUE(has(log, "psxvantro: port 1 device guncon, pad mode 3")) << log;
    // The next launcher shows the device the game was given; the mouse then reaches it the same way.
    log = run("wait:3;rom:" + iso + ";dump;source:0:3;play", "--exit-at-frame 60", &status);
    EXPECT_EQ(status, 0) << log;
    EXPECT_TRUE(has(log, "[dbg] player1 source=Light gun type=3")) << log;
    EXPECT_TRUE(has(log, "psxvantro: port 1 device mouse, pad mode 3")) << log;
}

// A patch on a cue/bin disc changes its data track; the patched track and a cue naming it
// go to the program's cache folder, and the game starts from that cue.
TEST_F(Choices, PatchOnACueBinDiscBootsThePatchedTrack) {
    write("img/README.TXT", "hello from the disc\n");
    const fs::path src = dir / "img";
    fs::copy_file(fs::path(PSXV_GUEST_DIR) / "demo.exe", src / "SLUS_000.01");
    write("img/SYSTEM.CNF", "BOOT = cdrom:\\SLUS_000.01;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFF00\r\n");
    fs::create_directories(dir / "set");
    ASSERT_EQ(std::system(("xorriso -as mkisofs -quiet -o '" + (dir / "set" / "Game.bin").string() + "' '" +
                           src.string() + "' 2>/dev/null")
                              .c_str()),
              0);
    write("set/Game.cue", "FILE \"Game.bin\" BINARY\r\n  TRACK 01 MODE1/2048\r\n    INDEX 01 00:00:00\r\n");
    const std::string bin = slurp(dir / "set" / "Game.bin");
    const size_t at = bin.find("hello from the disc");
    ASSERT_NE(at, std::string::npos);
    // IPS by hand: one record over "hello"; BPS by the encoder from the whole wanted image.
    std::string ips = "PATCH";
    ips += char(at >> 16), ips += char(at >> 8), ips += char(at), ips += '\0', ips += '\5', ips += "HELLO",
        ips += "EOF";
    write("fix.ips", ips);
    std::string wanted = bin;
    wanted.replace(at, 5, "BONJO");
    write("wanted.bin", wanted);
    ASSERT_EQ(std::system(("python3 '" PATCH_ENCODER "' bps '" + (dir / "set" / "Game.bin").string() + "' '" +
                           (dir / "wanted.bin").string() + "' '" + (dir / "fix.bps").string() + "'")
                              .c_str()),
              0);
    const std::string cue = (dir / "set" / "Game.cue").string();
    struct Case {
        const char* patch;
        const char* text;
    } cases[] = {{"fix.ips", "HELLO from the disc"}, {"fix.bps", "BONJO from the disc"}};
    for (const auto& c : cases) {
        int status = -1;
        const std::string log = run("wait:3;rom:" + cue + ";wait:1;patch:" + (dir / c.patch).string() + ";play",
                                    "--capture-out D --capture-from 300 --capture-to 300 --exit-at-frame 300", &status);
        EXPECT_EQ(status, 0) << c.patch << "\n" << log;
        const std::string ready = line_of(log, "[vui] patched disc ready: ");
        const std::string patched = ready.substr(std::min(ready.size(), std::strlen("[vui] patched disc ready: ")));
        EXPECT_EQ(patched.rfind((dir / "cache" / "patched").string() + "/", 0), 0u) << log;
        EXPECT_EQ(fs::path(patched).extension(), ".cue") << log;
        EXPECT_TRUE(has(log, "start-up complete: disc " + patched)) << log;
        const std::string cat =
            "'" PSXV_DEV_BIN "' disc cat '" + patched + "' README.TXT > '" + (dir / "cat.out").string() + "'";
        EXPECT_EQ(std::system(cat.c_str()), 0) << cat;
        EXPECT_EQ(slurp(dir / "cat.out"), std::string(c.text) + "\n") << c.patch;
    }
    // The source disc is left as it was, and nothing went above the program's folder.
    EXPECT_EQ(slurp(dir / "set" / "Game.bin"), bin);
    EXPECT_EQ(slurp(dir / "set" / "Game.cue"),
              "FILE \"Game.bin\" BINARY\r\n  TRACK 01 MODE1/2048\r\n    INDEX 01 00:00:00\r\n");
    EXPECT_FALSE(fs::exists(dir.parent_path() / "patched"));
    // A patch for another image is refused with its reason, where Play was pressed.
    int status = -1;
    write("other.bin", std::string(4096, 'x'));
    ASSERT_EQ(std::system(("python3 '" PATCH_ENCODER "' bps '" + (dir / "other.bin").string() + "' '" +
                           (dir / "wanted.bin").string() + "' '" + (dir / "other.bps").string() + "'")
                              .c_str()),
              0);
    const std::string log =
        run("wait:3;rom:" + cue + ";wait:1;patch:" + (dir / "other.bps").string() + ";play;wait:5;status;quit", "",
            &status);
    EXPECT_EQ(status, 0) << log;
    EXPECT_TRUE(has(log, "[dbg] status view=0 message=Patch refused: This patch is for a different image")) << log;
    EXPECT_FALSE(has(log, "start-up complete")) << log;
}

TEST_F(Choices, OneKeyOnTwoHotkeysIsWarnedAbout) {
    write("config.ini", "[KeyMap]\nFullscreen = F5\nQuickSave = F5\n");
    int status = -1;
    const std::string log = run("wait:3;dump;view:settings;settings-tab:3;wait:2;shot:hotkeys.png;quit", "", &status);
    EXPECT_EQ(status, 0) << log;
    EXPECT_TRUE(has(log, "[dbg] hotkey clash: F5 is bound to both Full screen and Quick save")) << log;
}

// The disc of a set chosen last comes back in the next launcher.
TEST_F(Choices, TheChosenDiscOfASetIsRemembered) {
    write("game.toml",
          "[game]\nname = \"Two Discs\"\nserial = \"SLUS_123.45\"\n[[game.discs]]\npath = \"set/one.cue\"\nserial = "
          "\"SLUS_123.45\"\n[[game.discs]]\npath = \"set/two.cue\"\nserial = \"SLUS_123.46\"\n");
    for (int d = 1; d <= 2; ++d) {
        const std::string n = "sub/Game (Disc " + std::to_string(d) + ")";
        make_iso(n + ".bin", d == 1 ? "SLUS_123.45" : "SLUS_123.46", {});
        write(n + ".cue",
              "FILE \"Game (Disc " + std::to_string(d) +
                  ").bin\" BINARY\r\n  TRACK 01 MODE1/2048\r\n    INDEX 01 00:00:00\r\n");
    }
    const std::string one = (dir / "sub" / "Game (Disc 1).cue").string(),
                      two = (dir / "sub" / "Game (Disc 2).cue").string();
    int status = -1;
    std::string log = run("wait:2;rom:" + one + ";wait:1;disc:1;dump;quit", "", &status);
    EXPECT_EQ(status, 0) << log;
    EXPECT_TRUE(has(slurp(dir / "settings.toml"), "selected = 2")) << slurp(dir / "settings.toml");
    log = run("wait:2;dump;quit", "--disc \"" + one + "\"", &status);
    EXPECT_EQ(status, 0) << log;
    EXPECT_TRUE(has(log, "rom=" + two + " serial=SLUS-12346 verdict=1 disc_selected=1")) << log;
}

// A feature named with an emoji shows it in colour on the Mods view's detail pane.
TEST_F(Choices, EmojiInAFeatureNameIsDrawnInColour) {
    write("mods/installed/fruit/1.0.0/manifest.toml",
          "format_version = 14\nid = \"fruit\"\nversion = \"1.0.0\"\nname = \"fruit\"\n[[target]]\ngame_id = \"*\"\n"
          "[[feature]]\nid = \"main\"\nname = \"Apple \xF0\x9F\x8D\x8E\"\ndefault_enabled = false\n");
    int status = -1;
    const std::string log = run("wait:3;view:mods;wait:3;shot:mods.png;quit", "", &status);
    EXPECT_EQ(status, 0) << log;
    if (has(log, "[vui] color emoji backend: none")) GTEST_SKIP() << "no colour emoji font is installed";
    const Picture shot(dir / "mods.png");
    ASSERT_NE(shot.px, nullptr) << log;
    int red = 0;
    for (int y = 0; y < shot.h; ++y)
        for (int x = 0; x < shot.w; ++x) {
            const uint32_t c = shot.at(x, y);
            red += (c >> 16) > 170 && ((c >> 8) & 255) < 90 && (c & 255) < 90;
        }
    EXPECT_GT(red, 40) << "the apple's red";
}

// A pad input.ini remembers is offered though it is not plugged in.
TEST_F(Choices, PadsKnownFromInputIniAreListedWhenUnplugged) {
    write("input.ini", "[gamepads]\n030000005e0400008e02000010010000 = Old Pad\n");
    int status = -1;
    const std::string log = run("wait:3;dump;click:744,358;wait:2;shot:combo.png;quit", "", &status);
    EXPECT_EQ(status, 0) << log;
    EXPECT_TRUE(has(log, "[dbg] known pad 030000005e0400008e02000010010000 = Old Pad")) << log;
    EXPECT_TRUE(has(slurp(dir / "input.ini"), "Old Pad")) << "the store keeps it";
}

}  // namespace
