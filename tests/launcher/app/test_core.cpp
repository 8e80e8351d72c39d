// The launcher's tables and small services without a window: console
// profiles, the panel registry, themes and their overrides, the setting
// operations, config.ini through the settings table, the picker's texts and
// self-test, the netplay hand-off's status file, the loading screen without
// a window, and emoji runs, flags and colour glyphs.
#include <gtest/gtest.h>
#include <stb/stb_image_write.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "launcher/launcher.h"
#include "launcher/look/launcher_emoji.h"
#include "launcher/look/launcher_images.h"
#include "launcher/app/launcher_model.h"
#include "launcher/jobs/launcher_jobs.h"
#include "launcher/app/launcher_panels.h"
#include "launcher/platform/launcher_picker.h"
#include "launcher/settings/launcher_settings.h"
#include "launcher/look/launcher_theme.h"

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
    // A file that does not exist reads as an empty string, so a missing status or config file
    // shows up as a failed comparison. Binary mode keeps the bytes as they were written.
    std::ifstream f(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Returns an empty folder for one test, named after the process so that parallel runs do not meet.
// The caller removes it at the end.
fs::path temp_dir(const char* what) {
    fs::path d = fs::temp_directory_path() / (std::string("psxv-lcore-") + what + "-" + std::to_string(getpid()));
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
}

// The name decides first. "PLAYSTATION 3" is not a known name, so it falls to snes without a
// capability and to psx once bios_selectable is set. "PLAYSTATION 2" finds its own profile, so a
// match on the first word alone would be wrong.
TEST(Profiles, SelectedByWholeNameOrByCapabilities) {
    struct Case {
        const char* name;
        int caps;
        const char* key;
    } cases[] = {
        {"PlayStation", 0, "psx"},   {"PLAYSTATION 2", 0, "ps2"},       {"PLAYSTATION 3", 0, "snes"},
        {"PLAYSTATION 3", 1, "psx"}, {"famicom disk system", 0, "nes"}, {"", 0, "snes"},
        {"Game Gear", 0, "smsgg"},   {"sega 32x", 0, "genesis"},        {"GAME BOY", 0, "gb"},
    };
    for (const Case& c : cases) {
        VantroLauncherCGameInfo g{};
        g.console_name = c.name;
        g.bios_selectable = c.caps;
        EXPECT_STREQ(launcher_profile_select(&g)->key, c.key) << c.name;
    }
    // No game information at all gives the same fallback as an empty name.
    EXPECT_STREQ(launcher_profile_select(nullptr)->key, "snes");
    int n = 0;
    const SystemProfile* const* all = launcher_profiles_all(&n);
    // Stops the test on a wrong count, since the loop below walks the array by it. A new console
    // must raise this number.
    ASSERT_EQ(n, 22);
    for (int i = 0; i < n; ++i) {
        const SystemProfile* p = all[i];
        EXPECT_LE(p->button_count, 24) << p->key;
        // A button's index field must equal its place in the array, so that the two can be used
        // for one another.
        for (int b = 0; b < p->button_count; ++b) EXPECT_EQ(p->buttons[b].index, b) << p->key;
        // The key lists end with a null pointer. A key with no row in the panel registry is a
        // misspelling in the profile, and it is caught here.
        for (const char* const* k = p->dashboard_panels; *k; ++k) EXPECT_NE(launcher_panel_find(*k), nullptr) << *k;
        for (const char* const* k = p->settings_pages; *k; ++k) EXPECT_EQ(launcher_panel_find(*k)->section, 1) << *k;
    }
    EXPECT_EQ(kSystemProfilePsx.button_count, 24);
    EXPECT_STREQ(kSystemProfilePsx.buttons[23].name, "R-Stick Right");
    EXPECT_EQ(kSystemProfileN64.button_count, 18);
    EXPECT_EQ(kSystemProfileGenesis.controller_kind_count, 2);
    EXPECT_EQ(kSystemProfileGba.screen_kind_count, 5);
    EXPECT_EQ(kSystemProfileGb.screen_kind_count, 7);
    EXPECT_EQ(kSystemProfilePsx.hotkey_mask, 0xEC391u);
}

TEST(Panels, FoundByExactKey) {
    // The key is "game"; the capital letter alone must make the search fail.
    EXPECT_EQ(launcher_panel_find("Game"), nullptr);
    EXPECT_EQ(launcher_panel_find(nullptr), nullptr);
    ASSERT_NE(launcher_panel_find("controller_config"), nullptr);
    EXPECT_EQ(launcher_panel_find("controller_config")->section, 2);
    // A null panel is reported as unavailable, while the game panel is available even with no
    // model.
    EXPECT_EQ(launcher_panel_available(nullptr, nullptr), 0);
    EXPECT_EQ(launcher_panel_available(launcher_panel_find("game"), nullptr), 1);
    int rows = 0;
    // The registry ends with a row whose key is null, and that row is not counted.
    for (const LauncherPanel* p = launcher_panels_all(); p->key; ++p) ++rows;
    EXPECT_EQ(rows, 12);
    EXPECT_STREQ(launcher_backend_name(), "Dear ImGui");
}

// Packs a colour as 0xRRGGBB so that it can be compared with a hex constant. Adding 0.5 rounds to
// the nearest step, which undoes the loss from storing 46 as 46 / 255. Alpha is left out and is
// checked separately.
uint32_t rgb(const LauncherColor& c) {
    return (uint32_t(c.r * 255 + 0.5f) << 16) | (uint32_t(c.g * 255 + 0.5f) << 8) | uint32_t(c.b * 255 + 0.5f);
}

TEST(Theme, PaletteByConsoleAndOverridesFromTheFile) {
    struct Case {
        const char* id;
        // An unknown id and a null one share the accent 0x9A5CFF. Letter case is not treated alike
        // for all ids: "PS2" gets the accent of "psx", while "ps2" has its own; "psp" gives the
        // same in both spellings.
        uint32_t accent;
    } cases[] = {{"psx", 0x2E7DFF}, {"PSX", 0x2E7DFF}, {"PS2", 0x2E7DFF},   {"ps2", 0x4294FF},
                 {"psp", 0xB8E5FF}, {"PSP", 0xB8E5FF}, {nullptr, 0x9A5CFF}, {"N64", 0xE03A2F},
                 {"gbc", 0xDB3D9D}, {"gba", 0x766DF1}, {"xyz", 0x9A5CFF}};
    for (const Case& c : cases) {
        LauncherTheme t;
        launcher_theme_for_game(&t, c.id);
        EXPECT_EQ(rgb(t.accent), c.accent) << (c.id ? c.id : "null");
        EXPECT_FLOAT_EQ(t.row_height, 44);
    }
    ThemeOverrides o;
    testing::internal::CaptureStderr();
    // Three lines count: accent, text and warn. The first accent stands before the section, five
    // digits are no colour, "Accent" has the wrong case, and [Colors] is a different section from
    // [colors]. Text after a colour, as in "# white" or ";orange", is ignored.
    const int n = launcher_theme_overrides_parse(
        "accent = #00FF00 ; outside\n[colors]  \n"
        "accent = #2E7DFF80\n"
        "panel = #2E7DF\n"
        "Accent = #FFFFFF\n"
        "text = #FFFFFF # white\n"
        "; comment\nno equals here\n"
        "warn = #102030;orange\n"
        "[Colors]\nbackground = #FF0000\n",
        &o);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(n, 3);
    // A bit is set for a colour that was overridden: 7 is accent, 14 is warn, and 11 is text.
    // Moving a colour in the table changes these bits.
    EXPECT_EQ(o.mask, (1u << 7) | (1u << 11) | (1u << 14));
    // Eight digits carry alpha last: 0x80 is 128, so the value is 128 / 255.
    EXPECT_NEAR(o.colors[7].a, 128.0f / 255.0f, 1e-6);
    EXPECT_EQ(rgb(o.colors[14]), 0x102030u);
    EXPECT_NE(err.find("vantro-ui: theme_game.ini: skipped \"panel = #2E7DF\"\n"), std::string::npos) << err;
    EXPECT_NE(err.find("skipped \"Accent = #FFFFFF\""), std::string::npos) << err;
    // A line without an equals sign is passed over silently; the two refused above are reported.
    EXPECT_EQ(err.find("no equals"), std::string::npos) << err;
}

TEST(Theme, AssetsFolderResolves) {
    const fs::path d = temp_dir("assets");
    char out[4096];
    // A folder with no assets folder inside it resolves to itself. The closing slash is removed,
    // and the returned length does not count it.
    EXPECT_EQ(launcher_assets_dir_resolve((d.string() + "/").c_str(), out, sizeof out), d.string().size());
    EXPECT_EQ(std::string(out), d.string());
    fs::create_directories(d / "x" / "assets");
    const std::string x = (d / "x").string();
    // Once a folder named assets exists inside, that one is chosen. The 7 is the length of
    // "/assets".
    EXPECT_EQ(launcher_assets_dir_resolve(x.c_str(), out, sizeof out), x.size() + 7);
    EXPECT_EQ(std::string(out), x + "/assets");
    EXPECT_EQ(launcher_assets_dir_resolve(x.c_str(), out, 4), 0u) << "too small a buffer";
    fs::remove_all(d);
}

// Collects the labels handed to emit. It is shared by the walks below, so it has to be cleared
// before one of them starts.
std::vector<std::string> emitted;
void emit(const char* label, void*) { emitted.push_back(label); }

TEST(SettingOps, CyclesWrapAndMendOddValues) {
    // Static, which keeps the model off the stack and starts it zeroed.
    static LauncherModel m;
    VantroLauncherCGameInfo g{};
    g.console_name = "PLAYSTATION";
    g.rewind_supported = 1;
    g.vsync_choice = 1;
    launcher_model_init(&m, nullptr, &g, nullptr);
    // A reference into the model, so the field pointers in the table see what the operations
    // change.
    VantroLauncherCSettings& s = m.settings;
    struct Case {
        const char* what;
        int32_t* field;
        int before;
        void (*op)(LauncherModel*);
        // A value outside the list is first mended. A deadzone goes up to the next multiple of 5,
        // so 47 gives 50 and 3 gives 5, and 50 wraps to 0. Supersampling -1 counts as 1 and moves
        // to 2; fullscreen -4 counts as 0 and moves to 1. For the audio rate the two roads differ:
        // 22050 goes to 32000, but 48000 wraps to 32040.
        int after;
    } cases[] = {
        {"audio rate outside the list", &s.AudioFreq, 22050, [](LauncherModel* x) { launcher_model_cycle_freq(x); },
         32000},
        {"audio rate wraps", &s.AudioFreq, 48000, [](LauncherModel* x) { launcher_model_cycle_freq(x); }, 32040},
        {"window width outside", &s.WindowWidth, 800, launcher_model_cycle_window_size, 1280},
        {"rewind interval 15", &s.RewindInterval, 15, launcher_model_cycle_rewind_interval, 30},
        {"rewind interval 30 wraps", &s.RewindInterval, 30, launcher_model_cycle_rewind_interval, 1},
        {"rewind depth odd", &s.RewindDepth, 7, launcher_model_cycle_rewind_depth, 100},
        {"deadzone 47", &s.Deadzone[0], 47, launcher_model_cycle_deadzone_pct, 50},
        {"deadzone 50", &s.Deadzone[0], 50, launcher_model_cycle_deadzone_pct, 0},
        {"deadzone 3", &s.Deadzone[0], 3, launcher_model_cycle_deadzone_pct, 5},
        {"supersampling negative", &s.Supersampling, -1, launcher_model_cycle_supersampling, 2},
        {"supersampling 4", &s.Supersampling, 4, launcher_model_cycle_supersampling, 1},
        {"anti-aliasing 3", &s.AntiAliasing, 3, launcher_model_cycle_aa, 0},
        {"vsync 1", &s.VSync, 1, launcher_model_cycle_vsync, 2},
        {"vsync 3 is the top", &s.VSync, 3, launcher_model_cycle_vsync, 1},
        {"fullscreen negative", &s.Fullscreen, -4, launcher_model_cycle_fullscreen, 1},
        {"scale 6", &s.WindowScale, 6, launcher_model_cycle_scale, 1},
        {"interpolation rate odd", &s.InterpolationFps, 100, launcher_model_cycle_interp_fps, 90},
        {"interpolation rate 240 is a 240 Hz display's last", &s.InterpolationFps, 240, launcher_model_cycle_interp_fps,
         0},
    };
    for (const Case& c : cases) {
        // Undoes what the fullscreen case leaves behind, so the cases after it start windowed. It
        // must come before the field is set, or it would erase that case's own starting value.
        s.Fullscreen = 0;
        *c.field = c.before;
        c.op(&m);
        EXPECT_EQ(*c.field, c.after) << c.what;
    }
    // Cycling the first deadzone sets the second one to the same value.
    EXPECT_EQ(s.Deadzone[1], s.Deadzone[0]);
    s.WindowWidth = 1920;
    s.DisplayAspect = 2;
    // The height comes from the width and the aspect. 822 is what 21:9 gives for 1920, 822.86 with
    // the fraction dropped. The two escaped bytes are the multiplication sign in UTF-8.
    EXPECT_STREQ(launcher_model_window_size_label(&m), "1920 \xC3\x97 822");
    s.Fullscreen = 0;
    emitted.clear();
    // The walk applies the cycle operation until the choices have been seen once, hands their
    // labels to emit and returns how many there were.
    EXPECT_EQ(launcher_model_each_cycle_label(&m, launcher_model_cycle_fullscreen, launcher_model_fullscreen_label,
                                              emit, nullptr),
              3);
    EXPECT_EQ(emitted, (std::vector<std::string>{"Off", "Borderless", "Exclusive"}));
    EXPECT_EQ(s.Fullscreen, 0) << "the walk runs on a copy";
    // The rates a display allows: 144 Hz takes 0, 90, 120 and 144.
    EXPECT_EQ(launcher_interp_choice_count(144), 4);
    // A 60 Hz display is below the lowest rate of 90, which leaves the one choice 0.
    EXPECT_EQ(launcher_interp_choice_count(60), 1);
    // A refresh rate of 0 sets no limit, so the full list of six is offered.
    EXPECT_EQ(launcher_interp_choice_count(0), 6);
    emitted.clear();
    launcher_model_each_cycle_label(&m, launcher_model_cycle_interp_fps, launcher_model_interp_fps_label, emit,
                                    nullptr);
    // The last case in the table wrapped the rate to 0, so the walk begins with the label of 0.
    EXPECT_EQ(emitted.front(), "Display refresh");
    EXPECT_EQ(emitted.size(), 6u);
    launcher_model_release(&m);
}

TEST(SettingsTable, ConfigIniForTheConsolesThatKeepIt) {
    const fs::path d = temp_dir("settings");
    const std::string path = (d / "config.ini").string();
    // Good and bad lines are mixed on purpose, and the file's [graphics] and [Graphics] must be
    // read as the same section. In "a;b.glsl" the semicolon belongs to the value, while " ;
    // smooth" after a space is a comment.
    std::ofstream(path) << "# mine\n[graphics]\nwindowscale = 3\nFullscreen = 9\nVSync = 2\nOutputMethod = 2\n"
                           "[Graphics]\nLinearFiltering = true ; smooth\nShader = a;b.glsl\n[Sound]\nVolume = 40abc\n"
                           "[Sound\nVolume = 10\n";
    VantroLauncherCGameInfo g{};
    g.config_path = path.c_str();
    g.console_name = "PLAYSTATION";
    g.shader_choice = 1;
    g.vsync_choice = 1;
    VantroLauncherCSettings s{};
    // A start value that is not in the file, so an ignored volume line can be told from one that
    // was read as 0, 10 or 40.
    s.Volume = 77;
    launcher_settings_load(&s, &g);
    EXPECT_EQ(s.WindowScale, 0) << "the PlayStation keeps no config.ini settings";
    g.console_name = "super nintendo";
    launcher_settings_load(&s, &g);
    EXPECT_EQ(s.WindowScale, 3);
    EXPECT_EQ(s.Fullscreen, 0) << "out of range";
    EXPECT_EQ(s.VSync, 0) << "only 1, 0, true, false and adaptive";
    EXPECT_EQ(s.OutputMethod, 0) << "a number is no output method";
    EXPECT_EQ(s.LinearFiltering, 1);
    EXPECT_STREQ(s.Shader, "a;b.glsl");
    EXPECT_EQ(s.Volume, 77) << "40abc and a line of an unclosed section are ignored";
    // s now serves as the baseline. A save writes the fields that differ from it and leaves the
    // other lines of the file alone.
    VantroLauncherCSettings now = s;
    now.VSync = 2;
    now.WindowScale = 3;  // equal to the baseline: not written
    now.OutputMethod = 2;
    now.Source[0] = 2;
    launcher_settings_save(&now, &s, &g);
    const std::string text = slurp(path);
    // The user's comment, the lowercase section name and the untouched line must survive the save
    // as they were.
    EXPECT_NE(text.find("# mine\n[graphics]\nwindowscale = 3\n"), std::string::npos) << text;
    // The number in memory is not the number in the file: the setting 2 is stored as 0, and
    // reading that back gives 2 again, as the end of this test checks.
    EXPECT_NE(text.find("VSync = 0\n"), std::string::npos) << text;
    // The output method is stored by name, because a plain number is refused on loading.
    EXPECT_NE(text.find("OutputMethod = OpenGL\n"), std::string::npos) << text;
    // The one change to Source[0] reaches the file in two places: the source itself and, in the
    // next check, the switch that enables the gamepad.
    EXPECT_NE(text.find("[Controller]\nSourceP1 = 2\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[GamepadMap]\nEnableGamepad1 = true\n"), std::string::npos) << text;
    VantroLauncherCSettings back{};
    launcher_settings_load(&back, &g);
    EXPECT_EQ(back.VSync, 2);
    EXPECT_EQ(back.OutputMethod, 2);
    fs::remove_all(d);
}

TEST(Picker, FileTypesAndTheSelfTestFallback) {
    char text[512];
    const char* const cue_bin_any[] = {"*.cue", "*.CUE", "*.bin", "*"};
    launcher_file_types_text(cue_bin_any, 4, text);
    // The two spellings of cue are shown once, and the lone star becomes the remark in brackets.
    EXPECT_STREQ(text, ".cue, .bin (other filenames also shown)");
    launcher_file_types_text(nullptr, 0, text);
    EXPECT_STREQ(text, "Any file");
    const char* const cue_bin[] = {"*.cue", "*.bin"};
    // The extension is compared without regard to case, and it is taken from the file's name: the
    // ".cue" of a folder in the path does not count.
    EXPECT_EQ(launcher_picker_accepts("/a/GAME.CUE", cue_bin, 2), 1);
    EXPECT_EQ(launcher_picker_accepts("/a.cue/game", cue_bin, 2), 0);
    const char* const bare[] = {"cue"};
    // A pattern without the leading star and dot matches nothing here, while an empty list accepts
    // any name.
    EXPECT_EQ(launcher_picker_accepts("x.cue", bare, 1), 0);
    EXPECT_EQ(launcher_picker_accepts("x", nullptr, 0), 1);
    char out[64];
    EXPECT_EQ(launcher_try_pick_file("t", nullptr, 0, nullptr, nullptr, 0), -1);
    // No picker program can run without a display: the self-test reports the built-in browser.
    const char* display = getenv("DISPLAY");
    // A copy is taken because the pointer from getenv need not stay valid once the variable is
    // removed.
    const std::string keep = display ? display : "";
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    setenv("VANTRO_UI_PICKER_SELFTEST", "false", 1);
    // The word "false" in the variable means the self-test is off, and 0 tells the caller to go on
    // as usual.
    EXPECT_EQ(launcher_file_picker_selftest(), 0);
    setenv("VANTRO_UI_PICKER_SELFTEST", "1", 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(launcher_file_picker_selftest(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[picker-selftest] native_available=0\n[picker-selftest] result=0 path=[]\n"
              "[picker-selftest] builtin_fallback=yes\n");
    // The result -1 means no native picker could be used, which is different from a user who
    // closes it without a choice.
    EXPECT_EQ(launcher_try_pick_file("t", cue_bin, 2, nullptr, out, sizeof out), -1) << "the built-in browser is used";
    // The launcher entry ends with its self-test result before opening anything.
    EXPECT_EQ(vantro_launcher_run_window("t", nullptr, nullptr, nullptr, nullptr, nullptr, 0), 2);
    // Must be removed before the netplay test, which calls the same entry and would otherwise end
    // in the self-test with 2 in place of 1.
    unsetenv("VANTRO_UI_PICKER_SELFTEST");
    if (display) setenv("DISPLAY", keep.c_str(), 1);
}

TEST(Netplay, HandOffWritesItsStatusAndNeverOpensAWindow) {
    const fs::path d = temp_dir("netplay");
    const std::string rec = (d / "launch.rec").string();
    // One text tries the JSON escapes: the tab becomes a space, the quotes and the backslash are
    // escaped, the control byte 01 is dropped, and the two UTF-8 bytes of é pass through
    // unchanged.
    handoff_status(rec.c_str(), 0, "a\tb \"c\" \\d\x01\xC3\xA9");
    EXPECT_EQ(slurp(rec + ".status"), "{\"ok\":false,\"why\":\"a b \\\"c\\\" \\\\d \xC3\xA9\"}\n");
    handoff_status(rec.c_str(), 1, nullptr);
    EXPECT_EQ(slurp(rec + ".status"), "{\"ok\":true}\n");
    // An empty path must simply return, with nowhere to write a status.
    handoff_status("", 0, "x");
    // The PlayStation host has no netplay operations: the road fails with its reason.
    std::ofstream(rec) << "record";
    setenv("VANTRO_NETPLAY_LAUNCH", rec.c_str(), 1);
    VantroLauncherCGameInfo g{};
    g.console_name = "PLAYSTATION";
    VantroLauncherCSettings s{};
    testing::internal::CaptureStderr();
    // The result is 1, and the same reason must reach both stderr and the status file.
    EXPECT_EQ(vantro_launcher_run_window("t", &s, &g, nullptr, nullptr, nullptr, 0), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(getenv("VANTRO_NETPLAY_LAUNCH"), nullptr) << "a relaunch must not repeat it";
    const char* why = "this build of the game cannot start a match it did not negotiate itself; update the game";
    EXPECT_EQ(err, std::string("netplay handoff: ") + why + "\n");
    EXPECT_EQ(slurp(rec + ".status"), "{\"ok\":false,\"why\":\"" + std::string(why) + "\"}\n");
    fs::remove_all(d);
}

}  // namespace

namespace {

struct LoadingPoll {
    int calls = 0;
    int cancelled = 0;
};

// Plays a host that is busy for two calls and ends on the third with 7. It also counts the calls
// in which the cancel flag was already set.
int poll_seven_on_third(void* ctx, volatile int32_t* cancel, char* status, int size) {
    auto* p = static_cast<LoadingPoll*>(ctx);
    std::snprintf(status, size_t(size), "step %d", p->calls);
    p->cancelled += *cancel != 0;
    return ++p->calls == 3 ? 7 : 0;
}

TEST(Loading, WithoutAWindowTheStartIsCancelledUntilTheHostLetsGo) {
    // With no poll function there is nothing to wait for, and the call fails at once.
    EXPECT_EQ(vantro_launcher_run_loading("t", nullptr, nullptr, nullptr, nullptr), -1);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    LoadingPoll p;
    // The 7 from the host is not passed on: without a window the start counts as cancelled, so the
    // result is -1.
    EXPECT_EQ(vantro_launcher_run_loading("t", nullptr, nullptr, poll_seven_on_third, &p), -1);
    // Cancelling does not cut the host off. It is polled until it returns something other than 0,
    // and the flag is set from the first call on.
    EXPECT_EQ(p.calls, 3);
    EXPECT_EQ(p.cancelled, 3);
}

}  // namespace

namespace {

// Positions and lengths are in bytes. The family is three emoji of 4 bytes with two joiners of 3
// between them, 18 in all. A piece that completes nothing is left out of the run: the trailing
// joiner, or tags that lack their closing one, leave just the 4 bytes of the base emoji.
TEST(Emoji, RunsInText) {
    struct Case {
        const char* what;
        const char* text;
        size_t start, len;  // len 0: no run
    } cases[] = {
        {"one emoji",
         "a\xF0\x9F\x98\x80"
         "b",
         1, 4},
        {"family of three, two joiners", "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7", 0,
         18},
        {"trailing joiner left out", "\xF0\x9F\x98\x80\xE2\x80\x8D", 0, 4},
        {"heart alone is text", "\xE2\x9D\xA4", 0, 0},
        {"heart with the selector", "\xE2\x9D\xA4\xEF\xB8\x8F", 0, 6},
        {"thumbs up with a skin tone", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", 0, 8},
        {"keycap with selector", "1\xEF\xB8\x8F\xE2\x83\xA3", 0, 7},
        {"keycap", "1\xE2\x83\xA3", 0, 4},
        {"digit alone", "1", 0, 0},
        {"one regional indicator", "\xF0\x9F\x87\xBA", 0, 4},
        {"a flag", "\xF0\x9F\x87\xBA\xF0\x9F\x87\xB8", 0, 8},
        {"subdivision flag", "\xF0\x9F\x8F\xB4\xF3\xA0\x81\xA7\xF3\xA0\x81\xA2\xF3\xA0\x81\xBF", 0, 16},
        {"tags without the cancel", "\xF0\x9F\x8F\xB4\xF3\xA0\x81\xA7\xF3\xA0\x81\xA2", 0, 4},
    };
    for (const Case& c : cases) {
        // Start values that no case expects, so a search that reports a run without filling them
        // in is noticed.
        size_t at = 99, len = 99;
        const int found = vantro_emoji_scan(c.text, std::strlen(c.text), 0, &at, &len);
        EXPECT_EQ(found, c.len ? 1 : 0) << c.what;
        if (found && c.len) {
            EXPECT_EQ(at, c.start) << c.what;
            EXPECT_EQ(len, c.len) << c.what;
        }
    }
    // Three indicators: a flag, then the single one on the next search.
    const char* three = "\xF0\x9F\x87\xBA\xF0\x9F\x87\xB8\xF0\x9F\x87\xA6";
    size_t at, len;
    ASSERT_EQ(vantro_emoji_scan(three, 12, 0, &at, &len), 1);
    EXPECT_EQ(len, 8u);
    ASSERT_EQ(vantro_emoji_scan(three, 12, 8, &at, &len), 1);
    // The position is counted from the start of the text, not from the offset where the search
    // began.
    EXPECT_EQ(at, 8u);
    EXPECT_EQ(len, 4u);
}

TEST(Emoji, FlagsFromASheetAndColourFromTheFont) {
    const fs::path d = temp_dir("flags");
    // A sheet of 40 x 30 cells with one flag, US: red left half, blue right half.
    std::vector<uint8_t> px(size_t(26 * 40) * (26 * 30) * 4, 0);
    // The sheet is a 26 by 26 grid: the first letter of the country code picks the row and the
    // second the column, so US is row 20, column 18.
    const int row = 'U' - 'A', col = 'S' - 'A';
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            uint8_t* p = &px[(size_t(row * 30 + y) * 26 * 40 + col * 40 + x) * 4];
            p[x < 20 ? 0 : 2] = 255;
            p[3] = 255;
        }
    const std::string sheet = (d / "flags.png").string();
    ASSERT_TRUE(stbi_write_png(sheet.c_str(), 26 * 40, 26 * 30, 4, px.data(), 26 * 40 * 4));
    // 25 rows of pixels cannot be divided among 26 rows of flags, so this sheet must be refused.
    std::vector<uint8_t> odd(size_t(26) * 25 * 4, 255);
    const std::string bad = (d / "odd.png").string();
    ASSERT_TRUE(stbi_write_png(bad.c_str(), 26, 25, 4, odd.data(), 26 * 4));
    EXPECT_EQ(vantro_emoji_flags_load(bad.c_str()), 0);
    ASSERT_EQ(vantro_emoji_flags_load(sheet.c_str()), 1);
    EXPECT_EQ(vantro_emoji_flags_has('u', 's'), 1);
    EXPECT_EQ(vantro_emoji_flags_has('U', 'S'), 1);
    // The cell for UA was left fully transparent, and that is how a missing flag is recognised.
    EXPECT_EQ(vantro_emoji_flags_has('U', 'A'), 0);
    EmojiImage img{};
    ASSERT_EQ(vantro_emoji_render("\xF0\x9F\x87\xBA\xF0\x9F\x87\xB8", 8, 20, &img), 1);
    // The 40 by 30 cell is scaled to the height of 20 asked for: 40 * 20 / 30 is 26.67, rounded to
    // 27.
    EXPECT_EQ(img.width, 27);
    EXPECT_EQ(img.height, 20);
    EXPECT_EQ(img.pixels[0], 255);
    // The blue channel of the last pixel in the top row; the first pixel, checked above, belongs
    // to the red half.
    EXPECT_EQ(img.pixels[(26) * 4 + 2], 255);
    vantro_emoji_free(&img);
    // Freeing clears the pointer too, and the same img is used again below.
    EXPECT_EQ(img.pixels, nullptr);
    // The sheet's flags work without a font, so they are tested first. What follows needs a colour
    // emoji font on the machine.
    if (!vantro_emoji_backend_available()) {
        EXPECT_STREQ(vantro_emoji_backend_name(), "none");
        GTEST_SKIP() << "no colour emoji font is installed";
    }
    EXPECT_STREQ(vantro_emoji_backend_name(), "freetype");
    // A red apple drawn from the font: straight-alpha colour, mostly red where opaque.
    ASSERT_EQ(vantro_emoji_render("\xF0\x9F\x8D\x8E", 4, 32, &img), 1);
    EXPECT_EQ(img.height, 32);
    int red = 0, opaque = 0;
    for (int i = 0; i < img.width * img.height; ++i) {
        const uint8_t* p = img.pixels + i * 4;
        // Pixels on the soft edge are partly transparent and say little about the colour, so they
        // are left out of both counts.
        if (p[3] < 250) continue;
        ++opaque;
        red += p[0] > 150 && p[1] < 100 && p[2] < 100;
    }
    EXPECT_GT(opaque, 200);
    // A third is enough, since the leaf, the stem and the highlights are not red.
    EXPECT_GT(red, opaque / 3);
    vantro_emoji_free(&img);
    // Sequences the font draws as one picture: a flag the sheet lacks, a keycap, a joined
    // family, a skin tone; two apples stay two pictures side by side.
    const struct {
        const char* text;
        int pictures;
    } sequences[] = {
        {"\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5", 1},
        {"1\xEF\xB8\x8F\xE2\x83\xA3", 1},
        {"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7", 1},
        {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", 1},
        {"\xF0\x9F\x8D\x8E\xF0\x9F\x8D\x8E", 2},
    };
    for (const auto& c : sequences) {
        SCOPED_TRACE(c.text);
        // Calls the font renderer directly, so the flag sheet loaded above plays no part.
        ASSERT_EQ(vantro_emoji_render_freetype(c.text, std::strlen(c.text), 32, &img), 1);
        // The width tells how many pictures were drawn. At height 32 one picture must be between
        // 24 and 48 wide and two between 48 and 96, so a family drawn as three separate people
        // would be too wide.
        EXPECT_GT(img.width, c.pictures * 32 * 3 / 4);
        EXPECT_LT(img.width, c.pictures * 32 * 3 / 2);
        vantro_emoji_free(&img);
    }
    // The flag's own colours: a red disc on white.
    ASSERT_EQ(vantro_emoji_render_freetype("\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5", 8, 64, &img), 1);
    // Row 32 of 64 and half the width give the centre pixel, which lies in the disc. The second
    // probe is on the same row an eighth of the way in, on the white field.
    const uint8_t* mid = img.pixels + (size_t(32) * img.width + img.width / 2) * 4;
    EXPECT_TRUE(mid[0] > 150 && mid[1] < 80 && mid[2] < 80) << int(mid[0]) << "," << int(mid[1]) << "," << int(mid[2]);
    const uint8_t* side = img.pixels + (size_t(32) * img.width + img.width / 8) * 4;
    EXPECT_TRUE(side[0] > 200 && side[1] > 200 && side[2] > 200)
        << int(side[0]) << "," << int(side[1]) << "," << int(side[2]);
    vantro_emoji_free(&img);
    fs::remove_all(d);
}

// Pictures are judged by their header: too many pixels in all is refused unread,
// a long thin one is not.
TEST(Images, TheGuardIsThePictureTotal) {
    const fs::path d = temp_dir("images");
    // A PNG header alone claiming 5000 x 4000: refused before any decoding is tried.
    std::string claim("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    for (uint32_t v : {5000u, 4000u})
        for (int k = 3; k >= 0; --k) claim += char(v >> (8 * k));
    // The rest of the header: 8 bits a channel with alpha, then zeros that include the checksum.
    // The length is given because the text holds zero bytes and would end early without it.
    claim += std::string("\x08\x06\0\0\0\0\0\0\0", 9);
    std::ofstream(d / "claim.png", std::ios::binary) << claim;
    LauncherImage img{};
    // 5000 * 4000 is 20,000,000 pixels, which is over the limit. The file has no picture data, so
    // the claimed size is all there is to judge.
    EXPECT_FALSE(launcher_image_load_rgba((d / "claim.png").c_str(), &img));
    struct Case {
        // 4096 * 4096 is 16,777,216 pixels and must still load, so the limit lies between that and
        // 20,000,000. 8193 by 8 is just 65,544 pixels and shows that a long side alone is no
        // reason to refuse.
        int w, h;
    } cases[] = {{8193, 8}, {4096, 4096}};
    for (const Case& c : cases) {
        // One grey byte a pixel keeps the large picture small in memory on the writing side.
        std::vector<uint8_t> px(size_t(c.w) * c.h, 0x40);
        const std::string path = (d / ("p" + std::to_string(c.w) + ".png")).string();
        ASSERT_TRUE(stbi_write_png(path.c_str(), c.w, c.h, 1, px.data(), c.w));
        ASSERT_TRUE(launcher_image_load_rgba(path.c_str(), &img)) << c.w << "x" << c.h;
        EXPECT_EQ(img.width, c.w);
        EXPECT_EQ(img.height, c.h);
        launcher_image_free(&img);
    }
    fs::remove_all(d);
}

}  // namespace
