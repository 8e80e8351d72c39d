// The settings pages: the Display page's choices reaching settings.toml and
// the game window, binding capture with its clash colour, the pages'
// screenshots, the title's languages, and the shader presets.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "launcher/screens/launcher_kb_profile_row.h"
#include "launcher/settings/launcher_settings_rows.h"
#include "../launcher_window_util.h"

using namespace launcher_test;

namespace {

constexpr uint32_t kWarn = 0xF5B23C, kAccent = 0x2E7DFF, kControl = 0x161D2E;

// The game runs in its own window until the test has seen it open (up to 90 s: a loaded
// machine starts it slowly), then it is stopped.
constexpr const char* kGameWindowThenStop =
    "for i in $(seq 450); do grep -q \"game window\" run.log && break; sleep 0.2; done; sleep 1; kill $p;";

struct SettingsWindow : LauncherWindow {
    void SetUp() override {
        LauncherWindow::SetUp();
        if (IsSkipped()) return;
        write("game.toml", "[game]\nname = \"Demo\"\nserial = \"SLUS_000.01\"\n");
        make_iso("demo.iso", "SLUS_000.01", fs::path(PSXV_GUEST_DIR) / "demo.exe");
    }
    std::string python(const std::string& code) {
        write("read.py", code);
        const std::string out = (dir / "py.out").string();
        std::system(("cd '" + dir.string() + "' && python3 read.py > '" + out + "' 2>&1").c_str());
        return slurp(out);
    }
};

}  // namespace

TEST_F(SettingsWindow, DisplayChoicesReachSettingsTomlAndTheGameWindow) {
    int status = -1;
    const std::string log = run("wait:3;rom:" + (dir / "demo.iso").string() +
                                    ";view:settings;settings-tab:1;wait:2;display-set:internal_resolution:1080p;"
                                    "display-set:vsync:Off;display-set:fullscreen:Borderless;wait:2;shot:display.png;"
                                    "runtime-setting:general:controller.anti_deadzone=1200;"
                                    "runtime-setting:general:controller.anti_deadzone=99999;play",
                                "", &status, kGameWindowThenStop);
    EXPECT_TRUE(has(log, "[dbg] Play requested through the normal button action")) << log;
    const std::string toml = python(
        "import tomllib\nv = tomllib.load(open('settings.toml', 'rb'))['video']\n"
        "print(v['internal_resolution'], v['vsync'], v['fullscreen'])\n"
        "print(tomllib.load(open('settings.toml', 'rb'))['controller']['anti_deadzone'])\n");
    EXPECT_EQ(toml, "1080p immediate 1\n1200\n") << slurp(dir / "settings.toml");
    EXPECT_TRUE(has(log, "runtime setting controller.anti_deadzone = 99999: Anti-deadzone: 99999 is not a value"))
        << log;
    // The game window of the same run, under a 1280x800 screen.
    EXPECT_TRUE(has(log, "psxvantro: game window 1280x800, fullscreen borderless, vsync 0")) << log;
    EXPECT_TRUE(has(log, "psxvantro: internal resolution 1080p")) << log;
    // The Display card: its heading bar in the accent colour and its column of controls.
    const Picture shot(dir / "display.png");
    ASSERT_NE(shot.px, nullptr) << log;
    EXPECT_GT(shot.count_near(44, 238, 54, 262, kAccent, 12), 20) << "the DISPLAY heading's bar";
    EXPECT_GT(shot.count_near(228, 265, 426, 625, kControl, 6), 4000) << "the rows' controls";
}

// A runtime row is judged against what settings.toml held when the launcher
// opened: set and set back again, the file is left as the player wrote it;
// really changed, it is written.
TEST_F(SettingsWindow, ARuntimeRowSetAndSetBackLeavesSettingsTomlAsItWas) {
    const std::string mine = "# my own layout\n[audio]\nbuffer_ms   =   250   # the buffer I like\n";
    write("settings.toml", mine);
    int status = -1;
    std::string log =
        run("wait:3;runtime-setting:general:audio.buffer_ms=300;"
            "runtime-setting:general:audio.buffer_ms=250;quit",
            "", &status);
    ASSERT_EQ(status, 0) << log;
    EXPECT_TRUE(has(log, "[dbg] runtime setting audio.buffer_ms = 300: stored")) << log;
    EXPECT_EQ(slurp(dir / "settings.toml"), mine);
    log = run("wait:3;runtime-setting:general:audio.buffer_ms=300;quit", "", &status);
    ASSERT_EQ(status, 0) << log;
    EXPECT_EQ(python("import tomllib\nprint(tomllib.load(open('settings.toml', 'rb'))['audio']['buffer_ms'])\n"),
              "300\n")
        << slurp(dir / "settings.toml");
}

TEST_F(SettingsWindow, CaptureWritesTheKeyAndAClashIsDrawnInTheWarningColour) {
    int status = -1;
    // Q is the default of L1, so Triangle captured as Q clashes with it.
    const std::string log =
        run("wait:3;size:1280x800;view:controller;wait:2;shot:before.png;capbtn:4;key:Q;wait:3;shot:after.png;quit", "",
            &status);
    ASSERT_EQ(status, 0) << log;
    const std::string ini = slurp(dir / "keybinds.ini");
    EXPECT_TRUE(has(ini, "\ntriangle  = Q\n")) << ini;
    EXPECT_LT(ini.find("\ntriangle  = Q\n"), ini.find("[player2]")) << "player 1's section";
    const Picture before(dir / "before.png"), after(dir / "after.png");
    ASSERT_NE(after.px, nullptr) << log;
    // Three columns at this width: Triangle's primary key is the fourth of the middle column, L1's the first of the last.
    EXPECT_EQ(before.count_near(556, 504, 672, 528, kWarn, 30), 0) << "Triangle before the capture";
    EXPECT_EQ(before.count_near(948, 390, 1064, 414, kWarn, 30), 0) << "L1 before the capture";
    EXPECT_GT(after.count_near(556, 504, 672, 528, kWarn, 30), 10) << "Triangle clashing with L1";
    EXPECT_GT(after.count_near(948, 390, 1064, 414, kWarn, 30), 10) << "L1 clashing with Triangle";
}

TEST_F(SettingsWindow, ControllerViewMapsAllKeysAndItsShortcutsReachTheirFiles) {
    int status = -1;
    // Map All walks the table's order (Up, Down, Left, Right, L-Stick Up, ...); the shortcut section
    // lies under the tables; 3x is its second fast-forward preset.
    const std::string log =
        run("wait:3;size:1280x800;rom:" + (dir / "demo.iso").string() +
                ";view:controller;wait:2;shot:view.png;mapall;key:1;key:2;key:3;key:4;key:5;wait:2;shot:mapall.png;"
                "key:escape;capassist:0,0;key:F2;scroll:100000;wait:3;scroll:100000;wait:3;shot:shortcuts.png;"
                "click:137,367;wait:3;play",
            "", &status, kGameWindowThenStop);
    EXPECT_TRUE(has(log, "[dbg] Play requested through the normal button action")) << log;
    const std::string binds = slurp(dir / "keybinds.ini");
    for (const char* line : {"\nup        = 1\n", "\nright     = 4\n", "\nls_up     = 5\n"})
        EXPECT_TRUE(has(binds, line)) << binds;
    EXPECT_TRUE(has(slurp(dir / "config.ini"), "Rewind = F2")) << slurp(dir / "config.ini");
    const std::string toml =
        python("import tomllib\nprint(tomllib.load(open('settings.toml', 'rb'))['hotkeys']['fast_forward_speed'])\n");
    EXPECT_EQ(toml, "3\n") << slurp(dir / "settings.toml");
    const Picture view(dir / "view.png"), mapall(dir / "mapall.png"), shortcuts(dir / "shortcuts.png");
    ASSERT_NE(shortcuts.px, nullptr) << log;
    // Three columns of bindings: Cross's key in the middle column, L1's in the last.
    EXPECT_GT(view.count_near(556, 390, 672, 414, kControl, 6), 1500) << "Cross's primary key";
    EXPECT_GT(view.count_near(948, 390, 1064, 414, kControl, 6), 1500) << "L1's primary key";
    // The capture Map All has armed after five keys: L-Stick Down's primary in accent.
    EXPECT_GT(mapall.count_near(164, 580, 280, 604, kAccent, 12), 1500) << "L-Stick Down waits for its key";
    EXPECT_EQ(view.count_near(164, 580, 280, 604, kAccent, 12), 0) << "nothing waits before";
    // The shortcut section, its reset button last: the heading and the fast-forward slider's grab in accent.
    EXPECT_GT(shortcuts.count_near(48, 248, 180, 268, kAccent, 40), 30) << "HOST SHORTCUTS";
    EXPECT_GT(shortcuts.count_near(48, 308, 248, 342, kAccent, 12), 40) << "the fast-forward slider";
    EXPECT_GT(shortcuts.count_near(50, 630, 218, 656, kControl, 6), 2500) << "Reset Host Shortcuts";

    // The next start: a pad shortcut of the player's own, then Reset Host Shortcuts puts keys and pads back.
    write("settings.toml", "[hotkeys]\nrewind_pad = 2536\n");
    const std::string again =
        run("wait:3;size:1280x800;view:controller;wait:2;scroll:100000;wait:3;scroll:100000;wait:3;"
            "click:133,643;wait:3;shot:reset.png;quit",
            "", &status);
    ASSERT_EQ(status, 0) << again;
    const std::string config = slurp(dir / "config.ini");
    EXPECT_TRUE(has(config, "Rewind = F8")) << config;
    EXPECT_FALSE(has(config, "Rewind = F2")) << config;
    // Back to the title's Select chord: the row goes, and the game takes the title's own again.
    EXPECT_FALSE(has(slurp(dir / "settings.toml"), "rewind_pad")) << slurp(dir / "settings.toml");
}

TEST_F(SettingsWindow, EachPageShowsItsCards) {
    int status = -1;
    const std::string log =
        run("wait:3;view:settings;settings-tab:0;wait:3;shot:general.png;settings-tab:1;wait:3;"
            "shot:display.png;settings-tab:3;wait:3;shot:hotkeys.png;quit",
            "", &status);
    ASSERT_EQ(status, 0) << log;
    const Picture general(dir / "general.png"), display(dir / "display.png"), hotkeys(dir / "hotkeys.png");
    ASSERT_NE(general.px, nullptr) << log;
    // General, two columns: the System card (BIOS row with Browse) beside the Audio card.
    EXPECT_GT(general.count_near(44, 188, 54, 212, kAccent, 12), 20) << "the SYSTEM heading's bar";
    EXPECT_GT(general.count_near(476, 188, 486, 212, kAccent, 12), 20) << "the AUDIO heading's bar";
    EXPECT_GT(general.count_near(330, 218, 424, 250, kControl, 6), 1000) << "Browse of the BIOS row";
    // Display: the picture preset row above the Display card and the Image card beside it.
    EXPECT_GT(display.count_near(200, 166, 362, 198, kControl, 8), 500) << "the Faithful and Best buttons";
    EXPECT_GT(display.count_near(44, 238, 54, 262, kAccent, 12), 20) << "the DISPLAY heading's bar";
    EXPECT_GT(display.count_near(476, 238, 486, 262, kAccent, 12), 20) << "the IMAGE QUALITY heading's bar";
    EXPECT_NE(hotkeys.brightness(20, 160, 400, 500), display.brightness(20, 160, 400, 500)) << "the Hotkeys table";
}

// The runtime's audio row joins the launcher's AUDIO card instead of a second card
// of that title: at 1280x800 its slider's grab stands under High-quality SPU.
TEST_F(SettingsWindow, OneAudioCardHoldsTheBufferRow) {
    int status = -1;
    const std::string log = run("wait:3;size:1280x800;rom:" + (dir / "x.iso").string() +
                                    ";view:settings;settings-tab:0;wait:3;shot:general.png;quit",
                                "", &status);
    ASSERT_EQ(status, 0) << log;
    const Picture general(dir / "general.png");
    ASSERT_NE(general.px, nullptr) << log;
    EXPECT_GT(general.count_near(858, 340, 1088, 372, 0x2456AA, 16), 100)
        << "the buffer slider's grab in the AUDIO card";
}

// The Rewind rows show what the game will use: with nothing set, the history's
// own depth and interval; with the player's values, those.
TEST_F(SettingsWindow, RewindRowsShowWhatTheGameUses) {
    const struct {
        const char* settings;
        const char* shown;
    } cases[] = {{"", "[dbg] rewind enabled=0 depth=50 (50) interval=15"},
                 {"[runtime]\nrewind = true\nrewind_depth = 150\nrewind_interval = 8\n",
                  "[dbg] rewind enabled=1 depth=150 (150) interval=8"}};
    for (const auto& c : cases) {
        fs::remove(dir / "settings.toml");
        if (*c.settings) write("settings.toml", c.settings);
        int status = -1;
        const std::string log = run("wait:2;dump;quit", "", &status);
        ASSERT_EQ(status, 0) << log;
        EXPECT_TRUE(has(log, c.shown)) << log;
    }
}

// The Renderer row shows the renderer the game will use: the player's, else
// the title's, else the software rasteriser; a Vulkan choice runs on OpenGL.
TEST_F(SettingsWindow, RendererRowShowsWhatTheGameUses) {
    const struct {
        const char* game_video;
        const char* settings;
        const char* shown;
    } cases[] = {{"", "", "[dbg] renderer kind=0 (Software)"},
                 {"renderer = \"opengl\"\n", "", "[dbg] renderer kind=1 (OpenGL)"},
                 {"renderer = \"opengl\"\n", "[video]\nrenderer = \"software\"\n", "[dbg] renderer kind=0 (Software)"},
                 {"", "[video]\nrenderer = \"opengl\"\n", "[dbg] renderer kind=1 (OpenGL)"},
                 {"", "[video]\nrenderer = \"vulkan\"\n", "[dbg] renderer kind=1 (OpenGL)"}};
    for (const auto& c : cases) {
        write("game.toml", std::string("[game]\nname = \"Demo\"\nserial = \"SLUS_123.45\"\n[video]\n") + c.game_video);
        fs::remove(dir / "settings.toml");
        if (*c.settings) write("settings.toml", c.settings);
        int status = -1;
        const std::string log = run("wait:2;dump;quit", "", &status);
        ASSERT_EQ(status, 0) << log;
        EXPECT_TRUE(has(log, c.shown)) << c.game_video << c.settings << log;
    }
}

// The title's languages in the Audio card: the row starts at the player's
// language, a click steps to the next one, and the choice becomes
// settings.toml's language, which the game's text translation takes at Play.
TEST_F(SettingsWindow, LanguageRowChoosesAmongTheTitlesLanguages) {
    write("game.toml",
          "[game]\nname = \"Demo\"\nserial = \"SLUS_000.01\"\n[localization]\nlanguage = \"en\"\n"
          "languages = [{code = \"en\", label = \"English\"}, {code = \"fr\", label = \"Francais\"},\n"
          "             {code = \"de\", label = \"Deutsch\"}]\n");
    write("settings.toml", "[localization]\nlanguage = \"fr\"\n");
    write("translations/demo.toml", "# no entries: the tables load empty\n");
    int status = -1;
    const std::string log =
        run("wait:3;rom:" + (dir / "demo.iso").string() +
                ";view:settings;settings-tab:0;wait:3;shot:general.png;dump;click:760,394;wait:2;dump;play",
            "", &status, kGameWindowThenStop);
    EXPECT_TRUE(has(log, "[dbg] language 1 of 3 (Francais)")) << log;
    EXPECT_TRUE(has(log, "[dbg] language 2 of 3 (Deutsch)")) << log;
    EXPECT_TRUE(has(log, "lang=de")) << "the game's translation after Play\n" << log;
    const std::string toml =
        python("import tomllib\nprint(tomllib.load(open('settings.toml', 'rb'))['localization']['language'])\n");
    EXPECT_EQ(toml, "de\n") << slurp(dir / "settings.toml");
    const Picture general(dir / "general.png");
    ASSERT_NE(general.px, nullptr) << log;
    EXPECT_GT(general.count_near(476, 350, 486, 374, kAccent, 12), 20) << "the LOCALIZATION heading's bar";
}

TEST(ShaderPresets, ListedNamedMatchedAndStoredRelativeToTheirFolder) {
    const fs::path root = fs::temp_directory_path() / ("psxv-shaders-" + std::to_string(getpid())) / "shaders";
    fs::remove_all(root.parent_path());
    for (const char* f : {"crt/crt-easy.glslp", "CRT.GLSLP", "_private/x.glsl", "crt/.hidden.glsl", "crt/_draft.glsl",
                          "notes.txt", "scan_lines.glsl"}) {
        fs::create_directories((root / f).parent_path());
        std::ofstream(root / f) << "void main() {}\n";
    }
    const std::vector<ShaderPresetEntry>& list = refresh_shader_presets(root.string());
    std::vector<std::string> names;
    for (const ShaderPresetEntry& e : list) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"CRT", "Crt Crt Easy", "Scan Lines"}));
    const std::string easy = (root / "crt/crt-easy.glslp").string();
    // Stored relative to the presets folder, it names the same file from any working folder.
    const std::string stored = shader_store_path(easy, root.string());
    EXPECT_EQ(stored, "crt/crt-easy.glslp");
    const fs::path was = fs::current_path();
    fs::current_path("/");
    EXPECT_TRUE(shader_path_matches(easy, stored, root.string()));
    EXPECT_TRUE(shader_path_matches(easy, (root / "crt/../crt/crt-easy.glslp").string(), root.string()));
    EXPECT_FALSE(shader_path_matches(easy, "", root.string()));
    EXPECT_FALSE(shader_path_matches(easy, "CRT.GLSLP", root.string()));
    fs::current_path(was);
    // A file outside the folder is stored whole.
    std::ofstream(root.parent_path() / "own.glsl") << "\n";
    EXPECT_EQ(shader_store_path((root.parent_path() / "own.glsl").string(), root.string()),
              (root.parent_path() / "own.glsl").string());
    EXPECT_TRUE(refresh_shader_presets((root / "missing").string()).empty());
    fs::remove_all(root.parent_path());
}

TEST(ShaderPresets, LinkedFoldersAreListedOnceAndLinksBackUpTheTreeEnd) {
    const fs::path base = fs::temp_directory_path() / ("psxv-shader-links-" + std::to_string(getpid()));
    const fs::path root = base / "shaders";
    fs::remove_all(base);
    fs::create_directories(root / "pack");
    fs::create_directories(base / "elsewhere");
    std::ofstream(root / "pack/crt.glslp") << "\n";
    std::ofstream(base / "elsewhere/ext.glsl") << "\n";
    fs::create_directory_symlink(base / "elsewhere", root / "linked");
    fs::create_directory_symlink("..", root / "pack/up1");
    fs::create_directory_symlink("..", root / "pack/up2");
    // In a child, so a walk that never ends is stopped and reported here.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::string names;
        for (const ShaderPresetEntry& e : refresh_shader_presets(root.string())) names += e.name + ";";
        (void)!write(fds[1], names.data(), names.size());
        _exit(0);
    }
    close(fds[1]);
    pollfd p{fds[0], POLLIN, 0};
    const bool answered = poll(&p, 1, 20000) == 1;
    std::string names;
    char buf[512];
    for (ssize_t n; answered && (n = read(fds[0], buf, sizeof buf)) > 0;) names.append(buf, size_t(n));
    close(fds[0]);
    if (!answered) kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_TRUE(answered) << "the presets walk did not end";
    EXPECT_EQ(names, "Linked Ext;Pack Crt;");
    fs::remove_all(base);
}

TEST_F(SettingsWindow, KeyboardProfilesSaveRefuseAndLoadFromAFile) {
    write("nokeys.ini", "[general]\nnothing = here\n");
    // A profiles folder of this test's own: the shared one may hold a Racing of another run.
    setenv("PSXVANTRO_KEYBOARD_PROFILES_DIR", (dir / "profiles").c_str(), 1);
    int status = -1;
    const std::string log =
        run("wait:3;view:controller;wait:2;kb-profile:save:Racing;kb-profile:save:con;kb-profile:file:" +
                (dir / "nokeys.ini").string() + ";kb-profile:file:" + (dir / "keybinds.ini").string() +
                ";kb-profile:load:Racing;wait:2;quit",
            "", &status);
    unsetenv("PSXVANTRO_KEYBOARD_PROFILES_DIR");
    ASSERT_EQ(status, 0) << log;
    EXPECT_TRUE(fs::exists(dir / "profiles")) << "the profile went to the named folder";
    EXPECT_TRUE(has(log, "[dbg] kb profile save:Racing: 0")) << log;
    EXPECT_TRUE(has(log, "[dbg] kb profile save:con: 1")) << "a device name is no profile name\n" << log;
    EXPECT_TRUE(has(log, "[dbg] kb profile file:" + (dir / "nokeys.ini").string() + ": 0")) << "a file without keys\n"
                                                                                            << log;
    EXPECT_TRUE(has(log, "[dbg] kb profile file:" + (dir / "keybinds.ini").string() + ": 1")) << log;
    EXPECT_TRUE(has(log, "[dbg] kb profile load:Racing: 0")) << log;
}

TEST(KeyboardProfileRow, EachResultCodeHasItsLine) {
    const char* const want[] = {"Profile saved: Racing",
                                "Not a profile name.",
                                "Default is built in. It cannot be replaced, renamed or deleted.",
                                "A profile of that name exists.",
                                "That profile is no longer in the folder.",
                                "That file holds no keys; keys unchanged.",
                                "The profile could not be read or written."};
    for (int code = 0; code < 7; ++code) EXPECT_EQ(kb_profile_result_text(code, "Profile saved", "Racing"), want[code]);
    EXPECT_EQ(kb_profile_result_text(42, "x", "y"), want[6]);
}

// Restore Defaults takes the internal resolution back to native and the hotkeys back to the
// game window's own keys; the other lines of config.ini stay.
TEST_F(SettingsWindow, RestoreDefaultsResetsTheResolutionAndTheHotkeys) {
    write("config.ini", "[KeyMap]\nQuickSave = F1\nFullscreen = Ctrl+Return\n# mine\n[Other]\nkeep = 1\n");
    write("settings.toml", "[video]\ninternal_resolution = \"1080p\"\n");
    int status = -1;
    const std::string log = run(
        "wait:3;view:settings;settings-tab:1;wait:2;restore-defaults;wait:2;restore-confirm;wait:2;quit", "", &status);
    ASSERT_EQ(status, 0) << log;
    const std::string ini = slurp(dir / "config.ini");
    EXPECT_FALSE(has(ini, "QuickSave")) << ini;
    EXPECT_FALSE(has(ini, "Fullscreen")) << ini;
    EXPECT_TRUE(has(ini, "# mine\n[Other]\nkeep = 1\n")) << ini;
    const std::string toml = python(
        "import tomllib\nprint(tomllib.load(open('settings.toml', 'rb')).get('video', "
        "{}).get('internal_resolution'))\n");
    EXPECT_TRUE(toml == "native\n" || toml == "None\n") << toml << slurp(dir / "settings.toml");
}

// After the Best preset and changes on every page, Restore Defaults leaves settings.toml with
// the rows a fresh folder's launcher leaves: none of the player's choices are kept.
TEST_F(SettingsWindow, RestoreDefaultsLeavesTheRowsOfAFreshFolder) {
    const std::string rows =
        "import tomllib, os\nt = tomllib.load(open('settings.toml', 'rb')) if os.path.exists('settings.toml') else {}\n"
        "print(sorted((s, k, str(v)) for s, table in t.items() if isinstance(table, dict) for k, v in "
        "table.items()))\n";
    int status = -1;
    std::string log = run("wait:3;quit", "", &status);
    ASSERT_EQ(status, 0) << log;
    const std::string fresh = python(rows);
    log = run("wait:3;rom:" + (dir / "demo.iso").string() +
                  ";preset:best;display-set:volume:85;display-set:vsync:Off;display-set:rewind:On;"
                  "display-set:fullscreen:Borderless;display-set:spu_hq:On;runtime-setting:display:video.bloom=150;"
                  "runtime-setting:general:audio.buffer_ms=250;padtype:0:2;quit",
              "", &status);
    ASSERT_EQ(status, 0) << log;
    const std::string changed = python(rows);
    for (const char* row : {"'renderer', 'opengl'", "'antialiasing_mode', 'smaa'", "'volume', '85'", "'bloom'"})
        EXPECT_TRUE(has(changed, row)) << row << "\n" << changed;
    log = run("wait:3;view:settings;restore-defaults;wait:1;restore-confirm;wait:1;quit", "", &status);
    ASSERT_EQ(status, 0) << log;
    EXPECT_EQ(python(rows), fresh) << slurp(dir / "settings.toml");
}
