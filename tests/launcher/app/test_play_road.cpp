// The road from the launcher's Play into the game: a disc is verified by the
// start's own check, a refused start or patch hands Play back with its reason
// beside the button, a patched disc is played again from the cache, and the
// picture presets apply whole.
#include "../launcher_window_util.h"

using namespace launcher_test;

namespace {

constexpr uint32_t kWarn = 0xF5B23C;

// The game runs until its window is seen, then it is stopped.
constexpr const char* kUntilGameWindow =
    "for i in $(seq 450); do grep -q \"game window\" run.log && break; sleep 0.2; done; sleep 1; kill $p;";

struct PlayRoad : LauncherWindow {
    void SetUp() override {
        LauncherWindow::SetUp();
        if (IsSkipped()) return;
        // A volume that names no program: the start refuses it.
        write("bad.d/README.TXT", "no program here\n");
        ASSERT_EQ(std::system(("xorriso -as mkisofs -quiet -o '" + (dir / "bad.iso").string() + "' '" +
                               (dir / "bad.d").string() + "' 2>/dev/null")
                                  .c_str()),
                  0);
    }
    // Warning-coloured pixels in the footer between the left-hand controls and Play.
    int footer_warning(const fs::path& shot) {
        const Picture p(shot);
        return p.px ? p.count_near(260, p.h - 90, p.w - 240, p.h - 30, kWarn, 40) : -1;
    }
};

TEST_F(PlayRoad, ADiscTheStartRefusesIsNotVerifiedAndARefusedStartReturnsToTheLauncher) {
    int status = -1;
    std::string log = run("wait:3;rom:" + (dir / "bad.iso").string() + ";wait:1;dump;play", "", &status);
    EXPECT_EQ(status, 0) << log;
    EXPECT_TRUE(has(log, "serial= verdict=3")) << log;
    EXPECT_TRUE(has(log, "[dbg] verdict text: " + (dir / "bad.iso").string() + ": the disc has no readable SYSTEM.CNF"))
        << log;
    EXPECT_TRUE(has(log, "[dbg] Play refused by the normal launch gate")) << log;
    // A disc that stops being playable between its check and Play: the start refuses it and the
    // launcher opens again, the reason beside Play; the script goes on in the new window.
    fs::copy_file(dir / "x.iso", dir / "y.iso");
    const std::string y = (dir / "y.iso").string();
    log = run("wait:3;rom:" + y + ";wait:1;dump;wait:120;play;wait:30;dump;shot:again.png;quit", "", &status,
              "for i in $(seq 600); do grep -q \"model rom=\" run.log && break; sleep 0.05; done; cp bad.iso y.iso;");
    EXPECT_EQ(status, 0) << log;
    EXPECT_TRUE(has(log, "rom=" + y + " serial=SLUS-12345 verdict=1")) << log;
    EXPECT_TRUE(has(log, "psxvantro: the start refused the disc (" + y + ": the disc has no readable SYSTEM.CNF"))
        << log;
    EXPECT_TRUE(has(log, "[dbg] play button=ready refusal=" + y + ": the disc has no readable SYSTEM.CNF")) << log;
    EXPECT_TRUE(has(log, "psxvantro: launcher closed; exiting.")) << log;
    EXPECT_FALSE(has(log, "start-up complete")) << log;
    EXPECT_GT(footer_warning(dir / "again.png"), 200) << "the reason beside Play\n" << log;
}

// A disc of another game: refused for its serial, and the note names the disc this build needs.
TEST_F(PlayRoad, ADiscOfAnotherGameNamesTheDiscTheGameNeeds) {
    make_iso("other.iso", "SLUS_999.99", fs::path(PSXV_GUEST_DIR) / "session_picture.exe");
    int status = -1;
    const std::string log = run("wait:3;rom:" + (dir / "other.iso").string() + ";wait:2;dump;quit", "", &status);
    EXPECT_EQ(status, 0) << log;
    EXPECT_TRUE(has(log, "verdict=3")) << log;
    EXPECT_TRUE(
        has(log, "[dbg] disc note (refused 1, serial ok 0): This disc is SLUS-99999. This build needs SLUS_123.45."))
        << log;
}

TEST_F(PlayRoad, ARefusedPatchHandsPlayBackWithItsReasonBesideIt) {
    write("other.bin", std::string(4096, 'x'));
    fs::copy_file(dir / "x.iso", dir / "wanted.bin");
    ASSERT_EQ(std::system(("python3 '" PATCH_ENCODER "' bps '" + (dir / "other.bin").string() + "' '" +
                           (dir / "wanted.bin").string() + "' '" + (dir / "other.bps").string() + "'")
                              .c_str()),
              0);
    int status = -1;
    // Refused, then the patch forgotten and Play pressed again: the game starts.
    const std::string log =
        run("wait:3;rom:" + (dir / "x.iso").string() + ";wait:1;patch:" + (dir / "other.bps").string() +
                ";play;wait:30;dump;shot:refused.png;patch:;play",
            "", &status, kUntilGameWindow);
    EXPECT_TRUE(has(log, "[dbg] Play refused after the button action")) << log;
    EXPECT_TRUE(has(log, "[dbg] play button=ready refusal=Patch refused: This patch is for a different image")) << log;
    EXPECT_TRUE(has(log, "start-up complete: disc " + (dir / "x.iso").string())) << log;
    EXPECT_GT(footer_warning(dir / "refused.png"), 200) << "the reason beside Play\n" << log;
}

// The second Play of an unchanged disc and patch starts from the copy the first made; the cache
// keeps the three most recently played copies and says which it removed.
TEST_F(PlayRoad, APatchedDiscIsReusedAndTheCacheStaysBounded) {
    const std::string iso = slurp(dir / "x.iso");
    const size_t at = iso.find("BOOT = cdrom:");
    ASSERT_NE(at, std::string::npos);
    for (int n = 0; n < 4; ++n) {
        // IPS records over one byte of SYSTEM.CNF's padding, a different byte each.
        std::string ips = "PATCH";
        const size_t off = at + 200 + size_t(n);
        ips += char(off >> 16), ips += char(off >> 8), ips += char(off), ips += '\0', ips += '\1', ips += char('a' + n);
        write("p" + std::to_string(n) + ".ips", ips + "EOF");
    }
    const auto play = [&](int n) {
        int status = -1;
        return run("wait:3;rom:" + (dir / "x.iso").string() +
                       ";wait:1;patch:" + (dir / ("p" + std::to_string(n) + ".ips")).string() + ";play",
                   "--exit-at-frame 30", &status);
    };
    std::string log = play(0);
    EXPECT_TRUE(has(log, "[vui] patched disc ready: ")) << log;
    EXPECT_FALSE(has(log, "[vui] patched disc reused")) << log;
    log = play(0);
    EXPECT_TRUE(has(log, "[vui] patched disc reused: " + (dir / "cache" / "patched").string())) << log;
    EXPECT_TRUE(has(log, "start-up complete: disc " + (dir / "cache" / "patched").string())) << log;
    // A changed source is patched again.
    std::string changed = iso;
    changed[at + 300] = '#';
    write("x.iso", changed);
    log = play(0);
    EXPECT_FALSE(has(log, "[vui] patched disc reused")) << log;
    for (int n = 1; n < 4; ++n) log = play(n);
    EXPECT_TRUE(has(log, "[vui] patch cache: removed the oldest patched discs: ")) << log;
    int images = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir / "cache" / "patched"))
        images += e.path().extension() == ".iso";
    EXPECT_EQ(images, 3);
}

// The ISO header row says what was read: a volume without a program is still a volume, a file
// of random bytes holds none, and a cue sheet whose track is missing was never read.
TEST_F(PlayRoad, TheIsoHeaderRowSaysWhatTheImageHolds) {
    std::string noise(1 << 20, '\0');
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = char(i * 2654435761u >> 11);
    write("random.iso", noise);
    write("nobin.cue", "FILE \"gone.bin\" BINARY\r\n  TRACK 01 MODE1/2048\r\n    INDEX 01 00:00:00\r\n");
    const struct {
        const char* disc;
        const char* word;
    } cases[] = {{"x.iso", "OK"}, {"bad.iso", "OK"}, {"random.iso", "Mismatch"}, {"nobin.cue", "Not read"}};
    std::string script = "wait:3";
    for (const auto& c : cases) script += ";rom:" + (dir / c.disc).string() + ";wait:1;dump";
    int status = -1;
    const std::string log = run(script + ";quit", "", &status);
    EXPECT_EQ(status, 0) << log;
    size_t at = 0;
    for (const auto& c : cases) {
        at = log.find("[dbg] model rom=" + (dir / c.disc).string(), at);
        ASSERT_NE(at, std::string::npos) << c.disc << "\n" << log;
        const size_t line = log.find("[dbg] iso header: ", at);
        ASSERT_NE(line, std::string::npos) << log;
        EXPECT_EQ(log.substr(line, log.find('\n', line) - line), std::string("[dbg] iso header: ") + c.word) << c.disc;
    }
}

// Without the built-in BIOS the dashboard says so in red under the disc's verdict, with its
// way out, where before only the grey Play button's tooltip did.
TEST_F(PlayRoad, AMissingBiosIsSaidOnTheDashboard) {
    int status = -1;
    const std::string script = "wait:3;rom:" + (dir / "x.iso").string() + ";wait:2;dump;shot:dash.png;quit";
    std::string log = run(script, "", &status);
    ASSERT_EQ(status, 0) << log;
    const Picture with(dir / "dash.png");
    ASSERT_NE(with.px, nullptr) << log;
    const int red_with = with.count_near(0, 0, with.w, with.h, 0xF15252, 30);
    fs::remove_all(dir / "bios");
    log = run(script, "", &status);
    ASSERT_EQ(status, 0) << log;
    EXPECT_TRUE(has(log, "play=0 bios=The built-in BIOS is missing or damaged")) << log;
    const Picture without(dir / "dash.png");
    ASSERT_NE(without.px, nullptr) << log;
    EXPECT_GT(without.count_near(0, 0, without.w, without.h, 0xF15252, 30), red_with + 300)
        << "the red line under the verdict";
}

// The patch chosen for the last Play is kept: the next launcher plays the patched disc without
// being told again, and clearing the patch is kept too.
TEST_F(PlayRoad, ThePatchChosenIsKeptForTheNextStart) {
    const std::string iso = slurp(dir / "x.iso");
    const size_t at = iso.find("BOOT = cdrom:");
    ASSERT_NE(at, std::string::npos);
    std::string ips = "PATCH";
    const size_t off = at + 200;
    ips += char(off >> 16), ips += char(off >> 8), ips += char(off), ips += '\0', ips += '\1', ips += 'k';
    write("p.ips", ips + "EOF");
    int status = -1;
    std::string log =
        run("wait:3;rom:" + (dir / "x.iso").string() + ";wait:1;patch:" + (dir / "p.ips").string() + ";play",
            "--exit-at-frame 30", &status);
    EXPECT_TRUE(has(log, "[vui] patched disc ready: ")) << log;
    EXPECT_TRUE(has(slurp(dir / "settings.toml"), "patch = \"p.ips\"")) << slurp(dir / "settings.toml");
    log = run("wait:3;play", "--exit-at-frame 30", &status);
    EXPECT_TRUE(has(log, "start-up complete: disc " + (dir / "cache" / "patched").string())) << log;
    log = run("wait:3;patch:;wait:1;quit", "", &status);
    EXPECT_FALSE(has(slurp(dir / "settings.toml"), "patch =")) << slurp(dir / "settings.toml");
}

TEST_F(PlayRoad, APresetAppliesWholeAndItsLabelFollows) {
    int status = -1;
    std::string log = run("wait:3;rom:" + (dir / "x.iso").string() +
                              ";view:settings;settings-tab:1;wait:2;shot:before.png;preset:best;wait:2;shot:best.png;"
                              "dump;preset:faithful;"
                              "wait:2;dump;quit",
                          "", &status);
    EXPECT_EQ(status, 0) << log;
    EXPECT_TRUE(has(log, "[dbg] preset best: The Best preset is applied.; label Best")) << log;
    EXPECT_TRUE(has(log, "[dbg] preset faithful: The Faithful preset is applied.; label Faithful")) << log;
    EXPECT_TRUE(has(log, "[dbg] renderer kind=1 (OpenGL)")) << log;
    const std::string toml = slurp(dir / "settings.toml");
    for (const char* row : {"renderer          = \"opengl\"", "antialiasing_mode = \"off\"", "dithering = \"on\"",
                            "texture_lod = \"off\"", "anisotropic_filtering = 1"})
        EXPECT_TRUE(has(toml, row)) << row << "\n" << toml;
    // The page says what the preset did, beside its buttons.
    const Picture before(dir / "before.png"), best(dir / "best.png");
    ASSERT_NE(best.px, nullptr) << log;
    EXPECT_GT(best.brightness(350, 172, 700, 194), before.brightness(350, 172, 700, 194) + 3) << "the preset's line";
}

// Two identical pads (SDL's virtual controllers, plugged in by a preloaded shim as the program starts
// SDL): the Input list tells them apart, and the second chosen is the one the game opens, in the same
// run and in the next start from the saved file.
constexpr const char* kTwoPads = R"C(
#define _GNU_SOURCE
#include <SDL.h>
#include <dlfcn.h>
static void plug_two(Uint32 flags) {
    static int done;
    if ((flags & SDL_INIT_GAMECONTROLLER) && !done && SDL_WasInit(SDL_INIT_GAMECONTROLLER)) {
        done = 1;
        SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
        SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
    }
}
int SDL_Init(Uint32 flags) {
    int (*real)(Uint32) = (int (*)(Uint32))dlsym(RTLD_NEXT, "SDL_Init");
    int r = real(flags);
    if (r == 0) plug_two(flags);
    return r;
}
int SDL_InitSubSystem(Uint32 flags) {
    int (*real)(Uint32) = (int (*)(Uint32))dlsym(RTLD_NEXT, "SDL_InitSubSystem");
    int r = real(flags);
    if (r == 0) plug_two(flags);
    return r;
}
)C";

TEST_F(PlayRoad, TwoIdenticalPadsAreToldApartAndTheSecondReachesTheGame) {
    write("two_pads.c", kTwoPads);
    const std::string shim = (dir / "two_pads.so").string();
    if (std::system(("cc -shared -fPIC -o '" + shim + "' '" + (dir / "two_pads.c").string() +
                     "' $(pkg-config --cflags --libs sdl2) -ldl 2>/dev/null")
                        .c_str()) != 0)
        GTEST_SKIP() << "no C compiler with the SDL headers";
    setenv("LD_PRELOAD", shim.c_str(), 1);
    int status = -1;
    std::string log = run("wait:10;rom:" + (dir / "x.iso").string() + ";wait:3;source-pad:0:1;dump;play", "", &status,
                          kUntilGameWindow);
    EXPECT_TRUE(has(log, "[dbg] connected pad 0: Virtual Controller (instance 0)")) << log;
    EXPECT_TRUE(has(log, "[dbg] connected pad 1: Virtual Controller (2) (instance 1)")) << log;
    EXPECT_TRUE(has(log, "[dbg] source 0 = Virtual Controller (2)")) << log;
    EXPECT_TRUE(has(log, "opened controller for slot 1 (instance 1)")) << log;
    // The next start, without the launcher, opens the second again.
    log = start("", "--no-launcher --disc x.iso", &status, kUntilGameWindow);
    unsetenv("LD_PRELOAD");
    EXPECT_TRUE(has(log, "opened controller for slot 1 (instance 1)")) << log;
}

}  // namespace

namespace {

// Under an X server with no window manager (nothing draws a close button), the game
// window is closed from the keyboard alone: F10, the Game page, Close window twice.
TEST_F(PlayRoad, TheGameWindowClosesFromTheKeyboardWithoutAWindowManager) {
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
    const std::string key = "xdotool key --window $id ";
    const auto wait_log = [](const std::string& text) {
        return "for i in $(seq 300); do grep -q \"" + text + "\" run.log && break; sleep 0.1; done; ";
    };
    for (const char* renderer : {"software", "opengl"}) {
        const std::string steps =
            "for i in $(seq 300); do id=$(xdotool search --name psxv-quit 2>/dev/null | head -n "
            "1); [ -n \"$id\" ] && break; sleep 0.1; done; " +
            wait_log("game window") + key + "F10; " + wait_log("game menu open") + key +
            "Down Down Return Down Return Return;";
        int status = -1;
        const std::string log =
            start("", std::string("--no-launcher --disc x.iso --window-title psxv-quit --renderer ") + renderer,
                  &status, steps, 90);
        EXPECT_EQ(status, 0) << renderer << "\n" << log;
        EXPECT_TRUE(has(slurp(dir / "psx_last_run_report.json"), "\"exit_origin\": \"sdl_window_close\""))
            << renderer << "\n"
            << log << slurp(dir / "psx_last_run_report.json");
    }
}

}  // namespace

namespace {

// The Best preset's 1080p on a software GL driver, with a game that fills the screen 64 times a
// frame: the game cannot keep up, and says so over its picture with where the setting is.
TEST_F(PlayRoad, AGameThatCannotKeepUpSaysSoOnScreen) {
    if (std::system("command -v xdotool >/dev/null 2>&1 && command -v import >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "xdotool or ImageMagick's import is not installed";
    make_iso("slow.iso", "SLUS_123.45", fs::path(PSXV_GUEST_DIR) / "slow_fill.exe");
    const std::string steps =
        "for i in $(seq 600); do grep -q \"Too slow at\" run.log && break; sleep 0.1; done; "
        "id=$(xdotool search --name psxv-slow 2>/dev/null | head -n 1); "
        // Until a picture with the note is presented (the frames come slowly).
        "for i in $(seq 300); do import -window $id slow.png; w=$(convert slow.png -crop 100%x16%+0+0 "
        "-threshold 90% -format \"%[fx:mean>0.02]\" info: 2>/dev/null); [ \"$w\" = 1 ] && break; sleep 0.2; done; "
        "kill $p;";
    int status = -1;
    const std::string log = run("wait:3;rom:" + (dir / "slow.iso").string() + ";preset:best;play",
                                "--window-title psxv-slow", &status, steps, 120);
    // Whether the driver keeps up depends on the host's free cores, not only on
    // the driver: a software driver on an idle many-core host keeps up too.
    if (!has(log, "Too slow at")) GTEST_SKIP() << "this host's GL driver keeps up with the game";
    EXPECT_TRUE(has(log, "psxvantro: Too slow at 1080p, OpenGL: lower Internal resolution in Settings, Display"))
        << log;
    const Picture shot(dir / "slow.png");
    ASSERT_NE(shot.px, nullptr) << log;
    // The note's white letters on its dark band across the top of the picture.
    EXPECT_GT(shot.count_near(0, 0, shot.w, shot.h / 6, 0xFFFFFF, 40), 3000) << log;
    EXPECT_GT(shot.count_near(0, 0, shot.w, shot.h / 6, 0x202020, 24), 20000) << log;
}

}  // namespace
