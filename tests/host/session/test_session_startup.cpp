// What the title, the player's settings and the environment set up reaches
// the renderer, the window and the pads when the real session starts.
#include <nlohmann/json.hpp>

#include <algorithm>

#include "session_test_util.h"

using namespace session_test;

namespace {

using SessionRun = SessionDir;

}  // namespace

namespace {

// The title's look, the player's settings over it and the environment over
// both reach the OpenGL renderer when the session brings it up.
TEST_F(SessionRun, PictureSettingsReachTheOpenGlRendererAtStartUp) {
    const std::string title = "[game]\nname = \"Demo\"\nserial = \"SLUS_123.45\"\n";
    struct Case {
        const char* game_video;  // game.toml [video]
        const char* settings;    // settings.toml
        const char* env;
        int dithering, lod, aniso;
    } cases[] = {
        {"dithering = \"fine\"\ntexture_lod = \"mipmap\"\nanisotropic_filtering = 8\n", "", "", 2, 1, 8},
        {"dithering = \"fine\"\ntexture_lod = \"mipmap\"\nanisotropic_filtering = 8\n",
         "[video]\ndithering = \"off\"\ntexture_lod = \"off\"\nanisotropic_filtering = 4\n", "", 0, 0, 4},
        {"dithering = \"off\"\n", "[video]\nanisotropic_filtering = 16\n", "PSX_DITHERING=2", 2, 0, 16},
    };
    for (const Case& c : cases) {
        write("game.toml", title + "[video]\n" + c.game_video);
        write("settings.toml", c.settings);
        std::string log;
        ProgramRun r =
            ask_product(*this, c.env, "--renderer opengl", {R"({"cmd":"dithering"})", R"({"cmd":"texture_lod"})"}, log);
        if (has(log, "renderer = opengl requested but unavailable")) GTEST_SKIP() << "no OpenGL context";
        EXPECT_TRUE(has(r.out, "\"mode\":" + std::to_string(c.dithering) + "}"))
            << c.game_video << c.env << r.out << log;
        EXPECT_TRUE(has(r.out, "\"mode\":" + std::to_string(c.lod) + ",\"aniso\":" + std::to_string(c.aniso) + "}"))
            << c.settings << r.out << log;
    }
}

// The movie filter, its chroma smoothing and upload filter, blending and the
// texture filter follow the title, the player's settings over it and the
// environment over both; the upload filter runs only with smooth scaling.
TEST_F(SessionRun, MovieAndTextureFiltersFollowTheSettingsAtStartUp) {
    const std::string title = "[game]\nname = \"Demo\"\nserial = \"SLUS_123.45\"\n";
    const std::vector<std::string> gl_asks = {R"({"cmd":"fmv_filter"})", R"({"cmd":"fmv_chroma"})",
                                              R"({"cmd":"fmv_upload_filter"})", R"({"cmd":"accurate_blending"})"};
    struct Case {
        const char* game_video;  // game.toml [video]
        const char* settings;    // settings.toml
        const char* env;
        const char* renderer;
        std::vector<std::string> asks;
        std::vector<std::string> replies;  // a fragment of each reply, in order
    } cases[] = {
        {"fmv_filter = \"bicubic\"\nfmv_chroma_smoothing = true\naccurate_blending = false\n",
         "",
         "",
         "opengl",
         gl_asks,
         {"\"mode\":3,", "\"on\":1,", "\"active\":3,\"scale\":2,", "\"on\":0}"}},
        // Without smooth scaling the uploads stay unfiltered; the player's movie filter wins over the title's.
        {"fmv_filter = \"bicubic\"\nantialiasing = false\n",
         "[video]\nfmv_filter = \"sharp\"\n",
         "",
         "opengl",
         gl_asks,
         {"\"mode\":2,", "\"on\":0,", "\"active\":0,\"scale\":2,", "\"on\":1}"}},
        {"fmv_filter = \"bilinear\"\nfmv_chroma_smoothing = true\naccurate_blending = false\n",
         "[video]\nfmv_filter = \"nearest\"\n",
         "PSX_FMV_FILTER=enhanced PSX_FMV_CHROMA=0 PSX_ACCURATE_BLENDING=1",
         "opengl",
         gl_asks,
         {"\"mode\":4,", "\"on\":0,", "\"active\":4,\"scale\":2,", "\"on\":1}"}},
        // The software rasteriser holds the texture filter.
        {"texture_filtering = \"bilinear\"\n", "", "", "software", {R"({"cmd":"texture_filter"})"}, {"\"mode\":1}"}},
        {"texture_filtering = \"bilinear\"\n",
         "[video]\ntexture_filtering = \"nearest\"\n",
         "",
         "software",
         {R"({"cmd":"texture_filter"})"},
         {"\"mode\":0}"}},
        {"",
         "[video]\ntexture_filtering = \"nearest\"\n",
         "PSX_TEXTURE_FILTER=1",
         "software",
         {R"({"cmd":"texture_filter"})"},
         {"\"mode\":1}"}},
    };
    for (const Case& c : cases) {
        write("game.toml", title + "[video]\n" + c.game_video);
        write("settings.toml", c.settings);
        std::string log;
        ProgramRun r = ask_product(*this, std::string("PSX_INTERNAL_RESOLUTION=2x ") + c.env,
                                   std::string("--renderer ") + c.renderer, c.asks, log);
        if (has(log, "renderer = opengl requested but unavailable")) GTEST_SKIP() << "no OpenGL context";
        const std::vector<std::string> got = lines_of(r.out);
        ASSERT_GE(got.size(), c.replies.size()) << c.game_video << c.env << r.out << log;
        for (size_t i = 0; i < c.replies.size(); i++)
            EXPECT_TRUE(has(got[i], c.replies[i])) << c.game_video << c.settings << c.env << "\n" << got[i];
    }
}

// The title's precision settings arm the session; a title that leaves them
// to mods keeps them off, and the environment wins over the title.
TEST_F(SessionRun, PrecisionSettingsArmTheSessionAtStartUp) {
    const std::string title = "[game]\nname = \"Demo\"\nserial = \"SLUS_123.45\"\n";
    const std::string all =
        "geometry_correction = true\nperspective_texturing = true\npgxp_cpu_mode = true\n"
        "pgxp_tolerance = 1.5\npgxp_preserve_projection = true\n";
    struct Case {
        std::string game_video;
        const char* env;
        std::vector<std::string> fragments;
    } cases[] = {
        {all,
         "",
         {"\"geometry_correction\":1,\"texture_correction\":1,", "\"cpu_mode\":1,\"tolerance\":1.500,",
          "\"preserve_projection\":1,"}},
        {all,
         "PSX_GEOMETRY_CORRECTION=0 PSX_PGXP_CPU_MODE=0",
         {"\"geometry_correction\":0,\"texture_correction\":1,", "\"cpu_mode\":0,"}},
        {all + "pgxp_mod_only = true\n",
         "",
         {"\"geometry_correction\":0,\"texture_correction\":0,", "\"cpu_mode\":0,"}},
    };
    for (const Case& c : cases) {
        write("game.toml", title + "[video]\n" + c.game_video);
        std::string log;
        ProgramRun r = ask_product(*this, c.env, "--renderer software", {R"({"cmd":"geom_correction"})"}, log);
        for (const std::string& f : c.fragments)
            EXPECT_TRUE(has(r.out, f)) << c.game_video << c.env << "\n" << r.out << log;
    }
}

// The title's resolution reaches the renderer, the player's settings over it
// and the environment over both. Headless, the display is the offscreen
// driver's 768 lines: match display follows it, supersampling is dropped on
// it from a line count up, and dynamic resolution runs between the floor and
// the scale.
TEST_F(SessionRun, TitleResolutionReachesTheRendererAtStartUp) {
    const std::string title = "[game]\nname = \"Demo\"\nserial = \"SLUS_123.45\"\n";
    const std::string ss2 = "internal_resolution = 240\nsupersample = 2.0\n";
    const std::string dyn = "internal_resolution = \"4x\"\ndynamic_resolution = true\n";
    struct Case {
        std::string game_video;  // game.toml [video]
        const char* settings;    // settings.toml
        const char* env;
        int preset, reference_lines, scale;
        int dynamic = 0;
    } cases[] = {
        {"internal_resolution = \"3x\"\nresolution_reference_lines = 480\n", "", "", -103, 480, 3},
        {"internal_resolution = \"3x\"\n", "[video]\ninternal_resolution = \"2x\"\n", "", -102, 240, 2},
        {"internal_resolution = 240\nsupersample = 2.0\n", "", "", 240, 240, 2},
        {"internal_resolution = 240\n", "[video]\nsupersample = 2.0\n", "", 240, 240, 2},
        {"supersampling = 2\n", "", "", 0, 240, 2},
        {"internal_resolution = \"3x\"\n", "[video]\ninternal_resolution = \"2x\"\n", "PSX_INTERNAL_RESOLUTION=native",
         1, 240, 1},
        {ss2 + "supersample_disable_at_lines = 720\n", "", "", 240, 240, 1},
        {ss2 + "supersample_disable_at_lines = 1080\n", "", "", 240, 240, 2},
        {ss2 + "supersample_disable_at_lines = 1080\n", "[video]\nsupersample_disable_at_lines = 720\n", "", 240, 240,
         1},
        {"internal_resolution = \"display\"\n", "", "", -1, 240, 4},
        {"internal_resolution = \"display\"\nmatch_display_max_lines = 480\n", "", "", -1, 240, 2},
        {dyn, "", "", -104, 240, 4, 1},
        {dyn, "[video]\ndynamic_resolution = false\n", "", -104, 240, 4, 0},
        {"internal_resolution = \"4x\"\n", "[video]\ndynamic_resolution = true\n", "", -104, 240, 4, 1},
        {"internal_resolution = \"auto\"\n", "", "", -1, 240, 4, 1},
        // A fixed choice of the player's ends the title's dynamic resolution.
        {dyn, "[video]\ninternal_resolution = \"3x\"\n", "", -103, 240, 3, 0},
    };
    for (const Case& c : cases) {
        write("game.toml", title + "[video]\n" + c.game_video);
        write("settings.toml", c.settings);
        std::string log;
        ProgramRun r = ask_product(*this, c.env, "--renderer opengl", {R"({"cmd":"video_info"})"}, log);
        if (has(log, "renderer = opengl requested but unavailable")) GTEST_SKIP() << "no OpenGL context";
        EXPECT_TRUE(has(r.out,
                        "\"preset\":" + std::to_string(c.preset) +
                            ",\"reference_lines\":" + std::to_string(c.reference_lines) + ","))
            << c.game_video << c.settings << c.env << "\n"
            << r.out << log;
        EXPECT_TRUE(has(r.out, "\"effective_scale\":" + std::to_string(c.scale) + ","))
            << c.game_video << c.settings << c.env << "\n"
            << r.out << log;
        EXPECT_TRUE(has(r.out, "{\"id\":0,\"ok\":true,\"dynamic\":" + std::to_string(c.dynamic) + ","))
            << c.game_video << c.settings << c.env << "\n"
            << r.out << log;
    }
}

// The game window's size follows the title's width and display aspect, the
// player's settings over them; without either the default width is fitted to
// the display (the offscreen driver's 1024 x 768 here).
TEST_F(SessionRun, WindowSizeFollowsTheTitleAndThePlayer) {
    const std::string title = "[game]\nname = \"Demo\"\nserial = \"SLUS_123.45\"\n";
    struct Case {
        const char* game_video;
        const char* settings;
        const char* window;
        bool wide;
    } cases[] = {
        {"", "", "game window 1024x768,", false},
        {"window_width = 800\n", "", "game window 800x600,", false},
        {"window_width = 800\naspect_ratio = \"16:9\"\n", "", "game window 800x450,", true},
        {"window_width = 800\naspect_ratio = \"16:9\"\n", "[video]\nwindow_width = 960\naspect_ratio = \"4:3\"\n",
         "game window 960x720,", false},
    };
    for (const Case& c : cases) {
        write("game.toml", title + "[video]\n" + c.game_video);
        write("settings.toml", c.settings);
        // The shell opens run.log only in the background run's own process: the wait
        // below would otherwise read the previous row's log while this run starts.
        fs::remove(dir / "run.log");
        ProgramRun r = shell(
            "env -u DISPLAY -u WAYLAND_DISPLAY $P --hidden-window > run.log 2>&1 & p=$!; "
            "for i in $(seq 600); do grep -qs \"game window\" run.log && break; sleep 0.1; done; "
            "kill $p; wait $p",
            90);
        const std::string log = read_file(dir / "run.log");
        EXPECT_TRUE(has(log, c.window)) << c.game_video << c.settings << log;
        EXPECT_EQ(has(log, "[widescreen] 16:9, native wide"), c.wide) << c.game_video << c.settings << log;
    }
}

// The renderer the title names, the player's over it, PSX_RENDERER over that
// and --renderer over everything. A Vulkan choice from any of them runs on
// OpenGL, with the line that says why; a word no back end has is passed over.
TEST_F(SessionRun, TheTitleChoosesTheRendererUnlessThePlayerDoes) {
    const std::string title = "[game]\nname = \"Demo\"\nserial = \"SLUS_123.45\"\n";
    const std::string unknown = "PSX_RENDERER=OpenGL not understood (software, opengl, vulkan)";
    const std::string unoffered =
        "settings requested Vulkan, but this game does not offer Vulkan in the launcher; using OpenGL.";
    const std::string unbuilt =
        "Vulkan renderer is not available in this build (PSX_ENABLE_VULKAN=OFF); using OpenGL instead.";
    struct Case {
        const char* game_video;
        const char* settings;
        const char* env;
        const char* args;
        const char* backend;
        const std::string* note;  // the Vulkan line, when there is one
    } cases[] = {
        {"renderer = \"opengl\"\n", "", "", "", "opengl", nullptr},
        {"renderer = \"opengl\"\n", "[video]\nrenderer = \"software\"\n", "", "", "software", nullptr},
        {"renderer = \"software\"\n", "", "PSX_RENDERER=opengl", "", "opengl", nullptr},
        {"renderer = \"opengl\"\n", "", "", "--renderer software", "software", nullptr},
        {"", "", "", "", "software", nullptr},
        {"", "[video]\nrenderer = \"vulkan\"\n", "", "", "opengl", &unoffered},
        {"offer_vulkan = true\n", "[video]\nrenderer = \"vulkan\"\n", "", "", "opengl", &unbuilt},
        {"renderer = \"vulkan\"\n", "", "", "", "opengl", &unbuilt},
        {"", "", "PSX_RENDERER=vulkan", "", "opengl", &unbuilt},
        {"", "[video]\nrenderer = \"vulkan\"\n", "", "--renderer software", "software", &unoffered},
        {"", "", "", "--renderer vulkan", "opengl", &unbuilt},
        {"renderer = \"software\"\n", "[video]\nrenderer = \"software\"\n", "PSX_RENDERER=opengl", "", "opengl",
         nullptr},
        {"", "[video]\nrenderer = \"opengl\"\n", "PSX_RENDERER=opengl", "--renderer software", "software", nullptr},
        {"renderer = \"opengl\"\n", "", "PSX_RENDERER=OpenGL", "", "opengl", &unknown},
        {"", "[video]\nrenderer = \"OpenGL\"\n", "", "", "software", nullptr},
    };
    for (const Case& c : cases) {
        write("game.toml", title + "[video]\n" + c.game_video);
        write("settings.toml", c.settings);
        ProgramRun r = shell(std::string("env -u DISPLAY -u WAYLAND_DISPLAY ") + c.env +
                             " $P --headless --exit-at-frame 2 " + c.args);
        const std::string what = std::string(c.game_video) + c.settings + c.env + c.args + "\n" + r.out;
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(has(r.out, std::string("renderer backend requested: ") + c.backend + " (headless)")) << what;
        for (const std::string* line : {&unoffered, &unbuilt, &unknown})
            EXPECT_EQ(has(r.out, *line), c.note == line) << what;
    }
}

// The screen kind of the title, or the player's over it, colours the picture
// the session shows.
TEST_F(SessionRun, ScreenKindColoursTheShownPicture) {
    const std::string title = "[game]\nname = \"Demo\"\nserial = \"SLUS_123.45\"\n";
    if (std::getenv("PSX_SCREEN")) GTEST_SKIP() << "PSX_SCREEN overrides the kind";
    struct Case {
        const char* game_video;
        const char* settings;
        uint32_t white;  // the white quadrant as shown
    } cases[] = {
        {"crt_filter = \"crt\"\n", "", 0xF6F6F6},
        {"crt_filter = \"trinitron\"\n", "[video]\ncrt_filter = \"raw\"\n", 0xFFFFFF},
        {"", "[video]\ncrt_filter = \"composite\"\n", 0xF4F4F4},
    };
    for (const Case& c : cases) {
        write("game.toml", title + "[video]\n" + c.game_video);
        write("settings.toml", c.settings);
        fs::remove_all(dir / "cap");
        ProgramRun r = run("--headless --capture-out cap --capture-from 20 --capture-to 20");
        ASSERT_EQ(r.status, 0) << r.out;
        const Shot shot = load_shot(dir / "cap" / "frame_000020.png");
        ASSERT_EQ(shot.w, 320) << r.out;
        EXPECT_EQ(shot.at(310, 230), c.white) << c.game_video << c.settings << std::hex << shot.at(310, 230);
    }
}

// The present thread follows the title, the player's settings over it and
// PSX_PRESENT_THREAD over both (a window under X: the offscreen driver
// allows no second thread on a window). It starts at the first swap, which
// each run is given ten seconds to reach.
TEST_F(SessionRun, PresentThreadFollowsTheTitleAndThePlayer) {
    if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
    const std::string title = "[game]\nname = \"Demo\"\nserial = \"SLUS_123.45\"\n";
    struct Case {
        const char* game_video;
        const char* settings;
        const char* env;
        bool started;
    } cases[] = {
        {"present_thread = true\n", "", "", true},
        {"present_thread = true\n", "[video]\npresent_thread = false\n", "", false},
        {"", "[video]\npresent_thread = true\n", "PSX_PRESENT_THREAD=0", false},
        {"", "[video]\npresent_thread = true\n", "", true},
    };
    for (const Case& c : cases) {
        write("game.toml", title + "[video]\n" + c.game_video);
        write("settings.toml", c.settings);
        fs::remove(dir / "run.log");  // no row may read the one before's log
        ProgramRun r = shell(
            std::string(c.env) + " " + xvfb_run() +
                "sh -c \"$P --hidden-window --renderer opengl > run.log 2>&1 & "
                "p=\\$!; for i in \\$(seq 300); do grep -qs \\\"executing from\\\" run.log && break; sleep 0.1; done; "
                "for i in \\$(seq 100); do grep -qs \\\"present thread\\\" run.log && break; sleep 0.1; done; "
                "kill \\$p; wait \\$p\"",
            120);
        const std::string log = read_file(dir / "run.log");
        if (has(log, "renderer = opengl requested but unavailable")) GTEST_SKIP() << "no OpenGL context";
        ASSERT_TRUE(has(log, "executing from")) << r.out << log;
        EXPECT_EQ(has(log, "present thread started"), c.started) << c.game_video << c.settings << c.env << "\n" << log;
    }
}

}  // namespace

namespace {

// Polls the probe's results until it says it has finished, then prints them.
const std::string kPadProbeScript = std::string(kDebugAskPrelude) + R"PY(
wait_listening(45)
end = time.time() + 30
while True:
    hexs = json.loads(ask('{"cmd":"read_ram","addr":"0x800F0000","len":5}'))["hex"]
    if hexs.endswith("01") or time.time() > end:
        break
    time.sleep(0.1)
print(hexs)
ask('{"cmd":"quit"}')
)PY";

// The title's pad set-up and the player's settings over it decide what a
// game reading the pad sees: its kind, whether the game's own switch to
// analog takes, and the configuration answers.
TEST_F(SessionRun, TitlePadSetUpReachesTheGameAtStartUp) {
    fs::copy_file(PAD_ROM, dir / "bios" / "pad_rom.bin");
    const std::string title = "[game]\nname = \"Demo\"\nserial = \"SLUS_123.45\"\n";
    struct Case {
        const char* game;      // game.toml after [game]
        const char* settings;  // settings.toml
        // poll IDs before the first frame, a few frames on and after the game's switch to analog; a status byte
        const char* seen;
    } cases[] = {
        {"", "", "41417301"},  // a DualShock the game switches itself
        {"[controller]\nlegacy_pad_config = true\n", "", "41414103"},
        {"[controller]\nlock_mode = true\np1_mode = \"digital\"\n", "", "414141ff"},
        {"[runtime]\ncontroller = \"dualshock\"\n[controller]\nlock_mode = true\n", "", "73737301"},
        {"[controller]\nlock_mode = true\ndefault_mode = \"digital\"\n", "[controller]\np1_mode = \"analog\"\n",
         "414141ff"},
        {"[controller]\np1_mode = \"digital\"\n", "[controller]\np1_mode = \"negcon\"\n", "232323ff"},
        {"[controller]\np1_device = \"mouse\"\n", "", "121212ff"},
        {"[controller]\np1_device = \"mouse\"\n", "[controller]\np1_device = \"keyboard\"\n", "41417301"},
        {"[controller]\np1_device = \"mouse\"\nlock_device = true\n", "[controller]\np1_device = \"keyboard\"\n",
         "121212ff"},
        {"[controller]\np1_device = \"none\"\n", "", "ffffffff"},
    };
    for (const Case& c : cases) {
        write("game.toml", title + c.game);
        write("settings.toml", c.settings);
        ProgramRun r = run_with_script(*this, kPadProbeScript, "", "--bios bios/pad_rom.bin", "");
        EXPECT_TRUE(has(r.out, std::string(c.seen) + "01"))
            << c.game << c.settings << r.out << read_file(dir / "run.log");
    }
}

}  // namespace

namespace {

// Waits for the pad probe to finish, sends the request given as the third
// argument (none when empty), then prints pad_status once the pad device
// holds the requested buttons (or after ten seconds).
const std::string kPadStatusScript = std::string(kDebugAskPrelude) + R"PY(
wait_listening(45)
end = time.time() + 30
while not json.loads(ask('{"cmd":"read_ram","addr":"0x800F0004","len":1}'))["hex"].endswith("01"):
    if time.time() > end:
        break
    time.sleep(0.1)
try:
    want = None
    if len(sys.argv) > 3 and sys.argv[3]:
        b = json.loads(sys.argv[3])["buttons"]
        want = "0x%04X" % (int(b, 16) if isinstance(b, str) else b)
        ask(sys.argv[3])
    end = time.time() + 10
    while True:
        status = json.loads(ask('{"cmd":"pad_status"}'))
        if want is None or status["slot0"]["buttons"] == want or time.time() > end:
            break
        time.sleep(0.05)
    print("STATUS " + json.dumps(status))
finally:
    ask('{"cmd":"quit"}')
)PY";

// pad_status reports the pad device as the game left it and as the debug
// overrides drive it: the kind and mode the title set up and the game
// switched, the buttons and sticks a request injects, and port 2 empty.
TEST_F(SessionRun, PadStatusReportsThePadDevice) {
    fs::copy_file(PAD_ROM, dir / "bios" / "pad_rom.bin");
    const std::string title = "[game]\nname = \"Demo\"\nserial = \"SLUS_123.45\"\n";
    struct Case {
        const char* game;      // game.toml after [game]
        const char* settings;  // settings.toml
        const char* request;   // sent once the probe is done ("" none)
        const char* pad;
        int connected, type, mode_locked;
        std::vector<int> sticks;
        int override_word, override_frames;
    } cases[] = {
        // The probe switches the DualShock to analog and locks it.
        {"", "", "", "0xFFFF", 1, 1, 1, {128, 128, 128, 128}, -1, 0},
        {"",
         "",
         R"({"cmd":"set_input","buttons":"BFF7","lx":0,"ly":255,"rx":64,"ry":200})",
         "0xBFF7",
         1,
         1,
         1,
         {0, 255, 64, 200},
         0xBFF7,
         0},
        {"",
         "",
         R"({"cmd":"press","buttons":61439,"frames":100000})",
         "0xEFFF",
         1,
         1,
         1,
         {128, 128, 128, 128},
         0xEFFF,
         -1},
        // A title that holds the pad digital: the game's switch does not take.
        {"[controller]\nlock_mode = true\np1_mode = \"digital\"\n",
         "",
         R"({"cmd":"set_input","buttons":"FFFE"})",
         "0xFFFE",
         1,
         0,
         0,
         {128, 128, 128, 128},
         0xFFFE,
         0},
        {"[controller]\np1_device = \"none\"\n", "", "", "0xFFFF", 0, 0, 0, {128, 128, 128, 128}, -1, 0},
        {"",
         "[controller]\np1_mode = \"negcon\"\n",
         R"({"cmd":"set_input","buttons":"FFDF"})",
         "0xFFDF",
         1,
         3,
         0,
         {128, 128, 128, 128},
         0xFFDF,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.game) + c.settings + c.request);
        write("game.toml", title + c.game);
        write("settings.toml", c.settings);
        std::string arg;
        for (char ch : std::string(c.request)) arg += ch == '"' ? std::string("\\\"") : std::string(1, ch);
        ProgramRun r = run_with_script(*this, kPadStatusScript, "", "--bios bios/pad_rom.bin", " \"" + arg + "\"");
        const size_t at = r.out.find("STATUS ");
        ASSERT_NE(at, std::string::npos) << r.out << read_file(dir / "run.log");
        const nlohmann::json s = nlohmann::json::parse(r.out.substr(at + 7, r.out.find('\n', at) - at - 7));
        const nlohmann::json& p = s["slot0"];
        EXPECT_EQ(s["pad"], c.pad) << s.dump();
        EXPECT_EQ(p["buttons"], c.pad) << s.dump();
        EXPECT_EQ(p["connected"], c.connected) << s.dump();
        EXPECT_EQ(p["type"], c.type) << s.dump();
        EXPECT_EQ(p["analog"], c.type != 0) << s.dump();
        EXPECT_EQ(p["mode_locked"], c.mode_locked) << s.dump();
        EXPECT_EQ(p["sticks"].get<std::vector<int>>(), c.sticks) << s.dump();
        EXPECT_EQ(s["override"], c.override_word) << s.dump();
        if (c.override_frames >= 0) EXPECT_EQ(s["override_frames"], c.override_frames) << s.dump();
        else EXPECT_GT(s["override_frames"].get<int>(), 0) << s.dump();
        // Port 2 holds no pad in this build.
        EXPECT_EQ(s["slot1"]["connected"], 0) << s.dump();
        EXPECT_EQ(s["slot1"]["buttons"], "0xFFFF") << s.dump();
    }
}

}  // namespace
