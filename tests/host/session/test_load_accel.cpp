// Load acceleration at session start: a mod's request turns it on with the
// line that says so, the title's opt-out keeps it off, and the next session
// starts from the title's values again.
#include <gtest/gtest.h>

#include "host/session_mod_setters.h"
#include "host/startup/session_reset.h"
#include "host/startup/title_handout.h"
#include "host/frame/host_frame_load.h"
#include "psx_audio.h"
#include "session_test_util.h"

using namespace session_test;

namespace {

TEST(LoadAccelStart, ModRequestOptOutAndTheNextSessionsReset) {
    struct Case {
        const char* what;
        bool title_sink;
        int32_t multiplier, release;  // the mod's request; -1: none
        bool optout;
        const char* line;
        int32_t enabled, wall, release_after, sink;
    };
    const Case cases[] = {
        {"no mod", false, -1, -1, false, "", 0, 0, 6, 0},
        {"no mod, title sink", true, -1, -1, false, "", 0, 0, 6, 1},
        {"8x", false, 8, 0, false, "psxvantro: mod selected 8x load acceleration (0 release frames)\n", 1, 8, 0, 1},
        {"uncapped", false, 0, 12, false, "psxvantro: mod selected uncapped load acceleration (12 release frames)\n", 1,
         0, 12, 0},
        {"1x keeps the title's sink", true, 1, 60, false,
         "psxvantro: mod selected 1x load acceleration (60 release frames)\n", 1, 1, 60, 1},
        {"opted out", false, 8, 0, true,
         "psxvantro: Fast Loading is off for this title (game.toml [runtime] fast_loading_optout)\n", 0, 0, 6, 0},
        {"opted out without a request", false, -1, -1, true, "", 0, 0, 6, 0},
    };
    for (const Case& c : cases) {
        // A previous session left acceleration on: the reset puts the title's state back.
        g_turbo_loads_enabled = 1;
        g_turbo_load_wall_multiplier = 4;
        g_turbo_load_release_frames = 30;
        g_turbo_audio_sink_enabled = 1;
        TitleValues title;
        title.turbo_audio_sink = c.title_sink;
        ASSERT_TRUE(reset_session_state(false, title)) << c.what;
        EXPECT_EQ(g_turbo_loads_enabled, 0) << c.what;
        EXPECT_EQ(g_turbo_load_release_frames, 6) << c.what;
        EXPECT_EQ(g_turbo_audio_sink_enabled, c.title_sink ? 1 : 0) << c.what;
        if (c.multiplier >= 0) {
            ASSERT_EQ(psx_mod_set_load_acceleration(uint32_t(c.multiplier), uint32_t(c.release)), 1);
        }
        testing::internal::CaptureStderr();
        apply_mod_load_acceleration(c.optout);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line) << c.what;
        EXPECT_EQ(g_turbo_loads_enabled, c.enabled) << c.what;
        EXPECT_EQ(g_turbo_load_wall_multiplier, c.wall) << c.what;
        EXPECT_EQ(g_turbo_load_release_frames, c.release_after) << c.what;
        EXPECT_EQ(g_turbo_audio_sink_enabled, c.sink) << c.what;
    }
    psx_mod_host_setters_reset();
    ASSERT_TRUE(reset_session_state(false, TitleValues{}));
}

// The product with the built-in fast-loading package installed beside it.
struct LoadAccelRun : SessionDir {
    void install_fast_loading(const std::string& multiplier, bool uncapped, bool on_by_default = true) {
        write("mods/installed/psx.enhancement.fast-loading/1.0.0/manifest.toml",
              "format_version = 14\nid = \"psx.enhancement.fast-loading\"\nversion = \"1.0.0\"\nname = \"Fast\"\n"
              "[[target]]\ngame_id = \"*\"\n[[feature]]\nid = \"fast-loading\"\nname = \"F\"\ndefault_enabled = " +
                  std::string(on_by_default ? "true" : "false") +
                  "\n"
                  "[[option]]\nfeature = \"fast-loading\"\nid = \"uncapped\"\nlabel = \"L\"\ntype = \"boolean\"\n"
                  "default = \"" +
                  std::string(uncapped ? "true" : "false") +
                  "\"\n"
                  "[[option]]\nfeature = \"fast-loading\"\nid = \"multiplier\"\nlabel = \"L\"\ntype = \"choice\"\n"
                  "default = \"" +
                  multiplier + "\"\n[[option.choice]]\nvalue = \"" + multiplier +
                  "\"\nlabel = \"M\"\n"
                  "[[plugin]]\nfeature = \"fast-loading\"\nid = \"psx.fast-loading\"\n");
    }
};

TEST_F(LoadAccelRun, SessionStartLines) {
    const std::string on8 = "psxvantro: mod selected 8x load acceleration (0 release frames)";
    const std::string uncapped = "psxvantro: mod selected uncapped load acceleration (0 release frames)";
    const std::string off = "psxvantro: Fast Loading is off for this title (game.toml [runtime] fast_loading_optout)";
    struct Case {
        const char* what;
        const char* multiplier;  // nullptr: no package
        bool uncapped, optout;
        const std::string* line;
    };
    const Case cases[] = {
        {"no mod", nullptr, false, false, nullptr},
        {"8x", "8", false, false, &on8},
        {"uncapped", "8", true, false, &uncapped},
        {"opted out", "8", false, true, &off},
    };
    for (const Case& c : cases) {
        fs::remove_all(dir / "mods");
        if (c.multiplier) install_fast_loading(c.multiplier, c.uncapped);
        write("game.toml",
              std::string("[game]\nname = \"Demo\"\nserial = \"SLUS_123.45\"\n") +
                  (c.optout ? "[runtime]\nfast_loading_optout = true\n" : ""));
        ProgramRun r = run("--headless --exit-at-frame 3");
        ASSERT_EQ(r.status, 0) << c.what << "\n" << r.out;
        for (const std::string* l : {&on8, &uncapped, &off})
            EXPECT_EQ(has(r.out, *l), l == c.line) << c.what << ": " << *l << "\n" << r.out;
    }
}

// An older settings.toml's turbo_loads = true becomes the fast-loading mod's
// selection once: the session then loads fast through the mod, the file
// says it was moved and loses the key. Without the mod nothing is moved, the
// start says why and the key stays for the next start.
TEST_F(LoadAccelRun, LegacyTurboLoadsMovesIntoTheModSelectionOnce) {
    const std::string on8 = "psxvantro: mod selected 8x load acceleration (0 release frames)";
    const std::string moved =
        "psxvantro: settings.toml [video] turbo_loads = true moved into the mod selection: "
        "psx.enhancement.fast-loading (fast-loading)";
    const std::string legacy = "[video]\nwindow_width = 1600\nturbo_loads = true\n# the player's own note\n";

    write("settings.toml", legacy);
    ProgramRun r = run("--headless --exit-at-frame 3");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has(r.out,
                    "psxvantro: legacy player settings were not preserved: [video] turbo_loads = true needs "
                    "the psx.enhancement.fast-loading mod, which is not installed"))
        << r.out;
    EXPECT_EQ(read_file(dir / "settings.toml"), legacy);
    EXPECT_FALSE(has(read_file(dir / "mods/state.toml"), "fast-loading"));

    install_fast_loading("8", false, false);
    r = run("--headless --exit-at-frame 3");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has(r.out, moved)) << r.out;
    EXPECT_TRUE(has(r.out, on8)) << r.out;
    EXPECT_FALSE(has(r.out, "turbo_loads = true is DEPRECATED")) << r.out;
    const std::string after = read_file(dir / "settings.toml");
    EXPECT_TRUE(has(after, "legacy_builtin_settings_migrated = true")) << after;
    EXPECT_TRUE(has(after, "window_width = 1600")) << after;
    EXPECT_TRUE(has(after, "# the player's own note")) << after;
    EXPECT_FALSE(has(after, "turbo_loads")) << after;

    // Moved once: the selection stays, and a player who switches the mod off keeps it off.
    r = run("--headless --exit-at-frame 3");
    EXPECT_FALSE(has(r.out, moved)) << r.out;
    EXPECT_TRUE(has(r.out, on8)) << r.out;
    std::string again = after;
    again.insert(again.find("window_width = 1600"), "turbo_loads = true\n");
    write("settings.toml", again);
    fs::remove(dir / "mods/state.toml");
    r = run("--headless --exit-at-frame 3");
    EXPECT_FALSE(has(r.out, moved)) << r.out;
    EXPECT_FALSE(has(r.out, on8)) << r.out;
}

}  // namespace

namespace {

// The real program with the bundled BIOS booting a disc whose program loads
// 1500 sectors at double speed (ten seconds at the console's pace).
struct LoadAccelWindow : ::testing::Test {
    fs::path dir;
    void SetUp() override {
        dir = fs::temp_directory_path() / ("psxv-loadaccel-" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "bios");
        fs::create_directories(dir / "disc");
        fs::copy_file(PSXV_MAIN_BIN, dir / "psxvantro");
        fs::copy_file(PSXV_BIOS_IMAGE, dir / "bios/diraruvo.bin");
        fs::copy_file(std::string(PSXV_GUEST_DIR) + "/cd_long_load.exe", dir / "disc/SLUS_123.45");
        std::ofstream(dir / "disc/SYSTEM.CNF")
            << "BOOT = cdrom:\\SLUS_123.45;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFFF0\r\n";
        std::ofstream(dir / "disc/DATA.BIN", std::ios::binary) << std::string(3300000, 'd');
        std::ofstream(dir / "game.toml") << "[game]\nname = \"Demo\"\nserial = \"SLUS_123.45\"\n";
        const std::string iso = "xorriso -as mkisofs -quiet -o '" + (dir / "x.iso").string() + "' '" +
            (dir / "disc").string() + "' 2>/dev/null";
        ASSERT_EQ(std::system(iso.c_str()), 0);
    }
    void TearDown() override { fs::remove_all(dir); }
};

// Waits for the product's debug server, repeats a request until the reply's
// count reaches a value, then asks it to quit, but only while the guest's load
// still runs: argv is the port, the log, the request's command, the reply's key
// and the value. A machine loaded to a few frames a second needs some two
// minutes for the boot and the load's first frames; it gives up short of the
// test's own time limit, saying how far the guest got.
const std::string kQuitAtFrame = std::string(kDebugAskPrelude) + R"PY(
cmd, key, until = sys.argv[3], sys.argv[4], int(sys.argv[5])
end = time.time() + 240
wait_listening(120)
while json.loads(ask('{"cmd":"%s"}' % cmd))[key] < until:
    if time.time() > end:
        sys.exit("%s %d not reached by frame %d" % (key, until, json.loads(ask('{"cmd":"frame"}'))["frame"]))
    time.sleep(0.02)
if not json.loads(ask('{"cmd":"turbo_loads"}'))["load_active"]:
    sys.exit("%s %d reached outside the load" % (key, until))
ask('{"cmd":"quit"}')
)PY";

struct WindowReport {
    double frames = -1, wall = -1, load_frames = -1, load_target = -1, plain_target = -1;
};

// One paced window in a folder of its own beside the fixture's (the program,
// BIOS and disc linked, not copied), with or without the mod, started at once
// and ended by the debug server once the reply's count reaches its value.
struct PacedWindow {
    fs::path dir;
    FILE* pipe = nullptr;
    std::string out;

    PacedWindow(const fs::path& base, const char* name, bool mod, const std::string& until) : dir(base / name) {
        fs::create_directories(dir / "bios");
        for (const char* f : {"psxvantro", "bios/diraruvo.bin", "x.iso"}) fs::create_hard_link(base / f, dir / f);
        fs::copy_file(base / "game.toml", dir / "game.toml");
        fs::copy_file(base / "quit_at.py", dir / "quit_at.py");
        if (mod) {
            fs::create_directories(dir / "mods/installed/psx.enhancement.fast-loading/1.0.0");
            std::ofstream(dir / "mods/installed/psx.enhancement.fast-loading/1.0.0/manifest.toml")
                << "format_version = 14\nid = \"psx.enhancement.fast-loading\"\nversion = \"1.0.0\"\nname = \"Fast\"\n"
                   "[[target]]\ngame_id = \"*\"\n[[feature]]\nid = \"fast-loading\"\nname = \"F\"\ndefault_enabled = "
                   "true\n"
                   "[[option]]\nfeature = \"fast-loading\"\nid = \"multiplier\"\nlabel = \"L\"\ntype = \"choice\"\n"
                   "default = \"8\"\n[[option.choice]]\nvalue = \"8\"\nlabel = \"M\"\n"
                   "[[plugin]]\nfeature = \"fast-loading\"\nid = \"psx.fast-loading\"\n";
        }
        const std::string cmd = "cd '" + dir.string() +
            "' && port=$(python3 -c \"import socket; s=socket.socket(); "
            "s.bind(('127.0.0.1', 0)); print(s.getsockname()[1])\"); env -u DISPLAY -u WAYLAND_DISPLAY "
            "SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy PSX_TURBO_LOAD_PRESENT_MS=250 ./psxvantro --game "
            "game.toml "
            "--disc x.iso --no-launcher --debug-port $port > run.log 2>&1 & p=$!; python3 quit_at.py $port run.log " +
            until + " || kill -TERM $p; wait $p; s=$?; cat run.log; exit $s";
        pipe = popen(cmd.c_str(), "r");
    }
    ~PacedWindow() {
        if (pipe) pclose(pipe);
    }
    // Waits for the end of the run; the host frames' figures of its report.
    WindowReport finish() {
        WindowReport r;
        EXPECT_NE(pipe, nullptr);
        if (!pipe) return r;
        char buf[4096];
        for (size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
        EXPECT_EQ(pclose(pipe), 0) << out;
        pipe = nullptr;
        const std::string rep = read_file(dir / "psx_last_run_report.json");
        const size_t at = rep.find("\"host_frames\": {\"frames\": ");
        EXPECT_NE(at, std::string::npos) << rep << out;
        if (at != std::string::npos) {
            EXPECT_EQ(std::sscanf(rep.c_str() + at,
                                  "\"host_frames\": {\"frames\": %lf, \"wall_seconds\": %lf, \"fps_overall\": %*f, "
                                  "\"fps_last_10s\": %*f, \"load_frames\": %lf, \"load_target_ms\": %lf, "
                                  "\"plain_target_ms\": %lf",
                                  &r.frames, &r.wall, &r.load_frames, &r.load_target, &r.plain_target),
                      5)
                << rep;
        }
        return r;
    }
};

// The same paced window with and without the mod, side by side, each ended
// by the debug server while the guest's load runs: what is checked is what
// the product decided (frames run engaged, the pacer's target on them against
// its plain target), never how fast this machine ran them.
TEST_F(LoadAccelWindow, ALoadIsPacedFasterThanRealTimeInAWindowOnlyWithTheMod) {
    std::ofstream(dir / "quit_at.py") << kQuitAtFrame;
    const double period = 1000.0 / 59.82;
    // The boot takes some 310 frames; the load runs from there on, engaged with the mod.
    PacedWindow with_mod(dir, "on", true, "turbo_loads turbo_frames 60");
    // Frame 400 is some 90 frames into the load, which this time runs at the guest's pace.
    PacedWindow without(dir, "off", false, "frame frame 400");

    const WindowReport on = with_mod.finish();
    EXPECT_TRUE(has(with_mod.out, "psxvantro: mod selected 8x load acceleration (0 release frames)")) << with_mod.out;
    // The boot is paced at the guest's rate, the load's frames at an eighth of it.
    EXPECT_GE(on.load_frames, 60) << on.frames << " frames\n" << with_mod.out;
    EXPECT_LT(on.load_frames, on.frames);
    EXPECT_NEAR(on.plain_target, period, 0.05);
    EXPECT_NEAR(on.load_target, on.plain_target / 8, 0.01);

    const WindowReport off = without.finish();
    EXPECT_GE(off.frames, 400) << without.out;
    EXPECT_FALSE(has(without.out, "load acceleration")) << without.out;
    EXPECT_EQ(off.load_frames, 0) << without.out;
    EXPECT_EQ(off.load_target, 0);
    EXPECT_NEAR(off.plain_target, period, 0.05);
    // The plain pacer never lets the guest run ahead of real time, however idle the machine.
    EXPECT_GE(off.wall, (off.frames - 2) * period / 1000 * 0.98) << off.frames << " frames in " << off.wall << " s";
}

}  // namespace
