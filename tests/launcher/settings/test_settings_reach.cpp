// The launcher's settings rows as the game uses them: each row changed, Play
// pressed, and the game's own state read back through its debug server and
// its log; then a start without the launcher from the saved file. An unset
// row shows the value the game will use.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "../../debug_ask_util.h"
#include "../launcher_window_util.h"

using namespace launcher_test;

namespace {

// Asks the game's debug server, once it listens, each command given, one reply a line, then quits it.
const std::string kAsk = std::string(debug_ask::kDebugAskPrelude) + R"PY(
wait_listening(100)
for c in sys.argv[3:]:
    print(c, ask('{"cmd":"%s"}' % c).strip())
ask('{"cmd":"quit"}')
)PY";

constexpr const char* kCommands =
    "menu_host post_aa bloom dithering texture_lod texture_filter fmv_filter scanline "
    "audio_stats gl_texwin_batch";

struct SettingsReach : LauncherWindow {
    void SetUp() override {
        LauncherWindow::SetUp();
        if (IsSkipped()) return;
        write("ask.py", kAsk);
    }
    // What the game answered and logged: each run gets a port of its own.
    std::string game_state(const std::string& log) { return slurp(dir / "asks.txt") + "\n" + log; }
    std::string beside(int port) {
        // The game quits when asked; an asker that could not reach it stops it too.
        return "python3 ask.py " + std::to_string(port) + " run.log " + kCommands +
            " > asks.txt 2>&1; kill $p 2>/dev/null;";
    }
};

// A loopback port free when asked (the kernel's choice).
int free_port() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    const bool ok = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) == 0;
    if (fd >= 0) close(fd);
    return ok ? ntohs(a.sin_port) : 20000 + int(getpid() % 20000);
}

// Each row with the words the game's own state shows for the value the launcher set.
const struct Row {
    const char* script;  // the launcher's change
    const char* seen;    // in the game's answers or log
} kRows[] = {
    {"display-set:renderer:OpenGL", "psxvantro: renderer backend requested: opengl"},
    {"display-set:render_thread:On", "psxvantro: render thread on (OpenGL"},
    {"display-set:present_thread:On", "psxvantro: present thread started ("},
    {"display-set:volume:85", "\"volume\":85"},
    {"display-set:sample_rate:48000", "psxvantro: audio output 48000 Hz"},
    {"display-set:spu_hq:On", "enhanced audio 1"},
    {"display-set:linear_filtering:Off", "picture smoothing 0,"},
    {"display-set:internal_resolution:2x", "psxvantro: internal resolution 2x"},
    {"display-set:vsync:Off", "vsync 0"},
    {"display-set:fullscreen:Borderless", "fullscreen borderless"},
    {"display-set:rewind:On", "psxvantro: rewind on ("},
    {"display-set:rewind_interval:8", "rewind on (interval=8 "},
    {"display-set:rewind_depth:100", " depth=100 "},
    {"runtime-setting:general:audio.buffer_ms=250", "audio buffer 250 ms"},
    {"runtime-setting:display:video.antialiasing_mode=fxaa", "post anti-aliasing 1,"},
    {"runtime-setting:display:video.bloom=150", "bloom {\"id\":0,\"ok\":true,\"strength\":1.500"},
    {"runtime-setting:display:video.dithering=off", "dithering {\"id\":0,\"ok\":true,\"mode\":0}"},
    {"runtime-setting:display:video.texture_lod=mipmap", "texture_lod {\"id\":0,\"ok\":true,\"mode\":1,"},
    {"runtime-setting:display:video.anisotropic_filtering=8", "\"aniso\":8}"},
    {"runtime-setting:display:video.texture_filtering=bilinear", "texture_filter {\"id\":0,\"ok\":true,\"mode\":1}"},
    {"runtime-setting:display:video.fmv_filter=sharp", "fmv_filter {\"id\":0,\"ok\":true,\"mode\":2,"},
    {"runtime-setting:display:video.scanlines=true", "\"scanlines\":1,"},
    {"runtime-setting:display:video.scanline_strength=25", "\"strength_pct\":25}"},
    {"runtime-setting:display:video.texture_window_batching=true", "gl_texwin_batch {\"id\":0,\"ok\":true,\"on\":1}"},
};

TEST_F(SettingsReach, EveryRowChangedReachesTheGameOfThatRunAndOfTheNextStart) {
    std::string script = "wait:3;rom:" + (dir / "x.iso").string();
    for (const Row& r : kRows) script += ";" + std::string(r.script);
    script +=
        ";display-set:smooth_motion:On;display-set:frame_interpolation:On;display-set:presentation_target:120 "
        "fps;view:settings;settings-tab:1;"
        "wait:3;shot:display.png;wait:2;play";
    int status = -1;
    const int port = free_port();
    std::string log = run(script, "--debug-port " + std::to_string(port), &status, beside(port));
    std::string seen = game_state(log);
    for (const Row& r : kRows) EXPECT_TRUE(has(seen, r.seen)) << r.script << "\n" << seen;
    const std::string toml = slurp(dir / "settings.toml");
    EXPECT_TRUE(has(toml, "volume = 85")) << toml;
    // Frame interpolation is kept for the game to judge at its start, and its target with it.
    EXPECT_TRUE(has(toml, "frame_interpolation = true\nframe_interpolation_fps = 120\n")) << toml;
    EXPECT_TRUE(has(toml, "render_thread = true\n") && has(toml, "present_thread = true\n") &&
                has(toml, "frame_generation = true\n"))
        << toml;
    const Picture shot(dir / "display.png");
    ASSERT_NE(shot.px, nullptr) << log;
    // The render pipeline's three rows under Renderer, ticked (Frame interpolation is below them, out of sight).
    for (const int y : {348, 390, 432})
        EXPECT_GT(shot.count_near(230, y, 262, y + 32, 0x2E7DFF, 40), 30) << "the row at " << y << ", ticked";
    // The next start reads the same rows from settings.toml, without the launcher.
    const int again = free_port();
    log = start("", "--no-launcher --disc x.iso --debug-port " + std::to_string(again), &status, beside(again));
    seen = game_state(log);
    for (const Row& r : kRows) EXPECT_TRUE(has(seen, r.seen)) << "without the launcher: " << r.script << "\n" << seen;
    EXPECT_TRUE(has(seen, "psxvantro: Legacy frame interpolation is retired; ignoring the legacy Settings value"))
        << seen;
}

// A pad input.ini knows brings its stored deadzone when it is chosen in the Input list.
TEST_F(SettingsReach, AKnownPadChosenBringsItsStoredDeadzoneToTheGame) {
    const std::string guid = "030000005e0400008e02000010010000";
    write("input.ini", "[gamepads]\n" + guid + " = Old Pad\n\n[mapping." + guid + "]\ndeadzone = 25\n");
    int status = -1;
    const int port = free_port();
    // The Input combo of player 1, then its "Old Pad (not connected)" entry.
    const std::string log = run("wait:3;rom:" + (dir / "x.iso").string() +
                                    ";click:744,358;wait:2;shot:combo.png;"
                                    "click:726,460;wait:2;play",
                                "--debug-port " + std::to_string(port), &status, beside(port));
    const std::string toml = slurp(dir / "settings.toml");
    EXPECT_TRUE(has(toml, "p1_deadzone = 8191")) << "25 %\n" << toml;
    EXPECT_TRUE(has(toml, guid)) << toml;
    EXPECT_TRUE(has(game_state(log), "\"p1_deadzone\":8191,")) << game_state(log);
    EXPECT_TRUE(has(slurp(dir / "input.ini"), "deadzone  = 25")) << slurp(dir / "input.ini");
}

// Unset rows show what the game will use, and a nudge moves from there.
TEST_F(SettingsReach, AnUnsetRowShowsTheValueTheGameUses) {
    int status = -1;
    const std::string log =
        run("wait:3;rom:" + (dir / "x.iso").string() +
                ";runtime-show:general:audio.buffer_ms;runtime-show:display:video.scanline_strength;"
                "runtime-show:display:video.dithering;runtime-show:display:video.anisotropic_filtering;"
                "runtime-nudge:general:audio.buffer_ms:1;quit",
            "", &status);
    EXPECT_EQ(status, 0) << log;
    for (const char* shown : {"[dbg] row audio.buffer_ms shows 180", "[dbg] row video.scanline_strength shows 50",
                              "[dbg] row video.dithering shows on", "[dbg] row video.anisotropic_filtering shows 1",
                              "[dbg] row audio.buffer_ms nudged to 181"})
        EXPECT_TRUE(has(log, shown)) << shown << "\n" << log;
    EXPECT_TRUE(has(slurp(dir / "settings.toml"), "buffer_ms = 181")) << slurp(dir / "settings.toml");
}

// Wheel notches on the Display page under a window manager: the page only moves down, to its end.
TEST_F(SettingsReach, TheDisplayPageScrollsDownByTheWheelWithoutJumpingBack) {
    if (std::system("command -v openbox >/dev/null 2>&1 && command -v xdotool >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "openbox and xdotool are not installed";
    int status = -1;
    // The manager runs before the launcher starts: one that arrives while the window is
    // being shown can refuse the launcher's focus request, an X error that ends it.
    before =
        "openbox >/dev/null 2>&1 & o=$!; for i in $(seq 200); do "
        "xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q \"window id\" && break; sleep 0.1; done; ";
    const std::string log =
        run("wait:3;view:settings;settings-tab:1;wait:100000", "", &status,
            "for i in $(seq 100); do w=$(xdotool search --name Demo 2>/dev/null | head -1); "
            "[ -n \"$w\" ] && grep -q \"page scroll view=1\" run.log && break; sleep 0.1; done; sleep 1; "
            "xdotool mousemove --window $w 450 450; for n in $(seq 14); do xdotool click 5; sleep 0.3; done; sleep 1; "
            "kill $p; kill $o;");
    std::vector<double> ys;
    for (size_t at = log.find("[dbg] page scroll view=1 page=1 y="); at != std::string::npos;
         at = log.find("[dbg] page scroll view=1 page=1 y=", at + 1))
        ys.push_back(std::atof(log.c_str() + at + std::strlen("[dbg] page scroll view=1 page=1 y=")));
    ASSERT_GT(ys.size(), 3u) << log;
    for (size_t i = 1; i < ys.size(); ++i)
        EXPECT_GE(ys[i], ys[i - 1]) << "notch " << i << " moved the page back up\n" << log;
    EXPECT_GT(ys.back(), 0) << log;
}

}  // namespace
