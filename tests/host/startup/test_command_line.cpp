/*
 * Checks how start-up input turns into the values a session runs with, from the command line
 * through start refusals, player overrides and title settings to the RAM gate. Command-line cases
 * go through parse(), which resets the capture settings and then reads a fresh StartupOptions.
 * Title cases call handout_title_values() first and, where player settings matter, pass its result
 * to apply_player_values(). Much of the outcome lands in process-wide globals rather than in
 * return values, so tests set the globals they depend on before the call, and the refusal test
 * puts its own back at the end.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/startup/command_line.h"
#include "host/startup/start_refusal_path.h"
#include "state/capture_cli.h"
#include "state/start_refusal.h"

namespace fs = std::filesystem;

namespace {

// Takes the arguments by value because a program name is put in front, in the place of argv[0].
// The pointers in argv lead into these local strings, so they are good only until the return, and
// whatever the options or globals keep must be a copy. There is no closing null entry; argc alone
// marks the end.
StartupOptions parse(std::vector<std::string> args) {
    args.insert(args.begin(), "psxvantro");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    StartupOptions o;
    // The capture settings live outside StartupOptions. Without this reset, a capture option from
    // an earlier call would still count in psx_capture_requested() for the next one.
    psx_capture_cli_reset();
    parse_command_line(static_cast<int>(argv.size()), argv.data(), o, false);
    return o;
}

// A folder that lives as long as the object. Its name holds the running test's name, so it can be
// created only inside a test body, where current_test_info() is not null. The member initialiser
// sets the path before the constructor body creates the folder.
struct TempDir {
    fs::path dir = fs::temp_directory_path() /
        ("psxv-cli-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    TempDir() { fs::create_directories(dir); }
    ~TempDir() { fs::remove_all(dir); }
    // The temporary stream closes at the end of its statement, so the file is on disk before its
    // path is handed back.
    std::string touch(const std::string& name) {
        std::ofstream(dir / name) << "x";
        return (dir / name).string();
    }
};

TEST(CommandLine, OptionTable) {
    auto o = parse({"--debug-port", "5000", "--renderer", "opengl", "--window-title", "T", "--no-launcher",
                    "--game-mode", "--headless"});
    EXPECT_EQ(o.debug_port, 5000);
    EXPECT_EQ(o.renderer, 1);
    EXPECT_EQ(o.window_title, "T");
    EXPECT_TRUE(o.no_launcher && o.launcher_refused && o.headless);
    EXPECT_EQ(o.game_mode, 1);

    // Neither argument is --no-launcher, yet launcher_refused must be set: a hidden window rules
    // the launcher out by itself.
    o = parse({"--no-game-mode", "--hidden-window"});
    EXPECT_EQ(o.game_mode, 0);
    EXPECT_TRUE(o.hidden_window && o.launcher_refused);
    EXPECT_TRUE(o.error.empty()) << o.error;

    // Headless OpenGL draws with OpenGL wherever --renderer stands.
    for (auto args : {std::vector<std::string>{"--renderer", "software", "--headless-opengl"},
                      std::vector<std::string>{"--headless-opengl", "--renderer", "software"}}) {
        o = parse(args);
        EXPECT_TRUE(o.headless && o.headless_opengl && o.launcher_refused) << args[0];
        EXPECT_EQ(o.renderer, 1) << args[0];
    }

    // The bind address is cut rather than refused: 80 characters go in and 63 come out. The
    // session id 4000000000 is above 2147483647, the largest signed 32-bit value, so it holds only
    // if it is read as unsigned. Netplay counts as enabled here although --netplay itself is not
    // given.
    o = parse({"--net-bind", std::string(80, 'a'), "--net-session-id", "4000000000", "--net-delay", "3"});
    EXPECT_EQ(std::string(o.netplay.bind), std::string(63, 'a'));
    EXPECT_EQ(o.netplay.session_id, 4000000000u);
    EXPECT_EQ(o.netplay.delay, 3);
    EXPECT_EQ(o.netplay.enabled, 1);

    o = parse({"--netplay-query", "x"});
    EXPECT_TRUE(o.launcher_wanted);

    // Paths for the capture and the replay are read from the executable's folder, as the disc is.
    o = parse({"--capture-out", "dir", "--replay", "r.bin", "--replay-fast"});
    EXPECT_TRUE(psx_capture_requested());
    EXPECT_TRUE(fs::path(g_replay_cli_path).is_absolute()) << g_replay_cli_path;
    EXPECT_EQ(fs::path(g_replay_cli_path).filename(), "r.bin");
    EXPECT_EQ(g_replay_cli_fast, 1);
    EXPECT_TRUE(o.error.empty()) << o.error;
}

// Every option a person can give is taken and named in --help.
TEST(CommandLine, UsageNamesEveryOptionTheParserTakes) {
    // This list is kept by hand, so a new parser option is covered only once it has a row. The
    // first string is the name looked up in the usage text; the second, where there is one, must
    // be a value that passes the parser's own checks, or the row fails with an error.
    const std::vector<std::vector<std::string>> options = {
        {"--disc", "x.iso"},
        {"--bios", "b.bin"},
        {"--game", "g.toml"},
        {"--memcard-dir", "cards"},
        {"--window-title", "T"},
        {"--headless"},
        {"--headless-opengl"},
        {"--hidden-window"},
        {"--launcher"},
        {"--no-launcher"},
        {"--game-mode"},
        {"--no-game-mode"},
        {"--debug-port", "4370"},
        {"--renderer", "opengl"},
        {"--capture-out", "d"},
        {"--capture-from", "1"},
        {"--capture-to", "2"},
        {"--capture-every", "3"},
        {"--capture-size", "640x480"},
        {"--capture-format", "ppm"},
        {"--capture-wav", "a.wav"},
        {"--input-script", "s.txt"},
        {"--exit-at-frame", "9"},
        {"--load-state", "s.state"},
        {"--replay", "r.bin"},
        {"--replay-verdict", "v.json"},
        {"--replay-fast"},
        {"--setup-selfcheck"},
        {"--netplay"},
        {"--help"},
    };
    const std::string usage = command_line_usage("psxvantro");
    for (const auto& args : options) {
        EXPECT_TRUE(parse(args).error.empty()) << args[0];
        EXPECT_NE(usage.find(args[0]), std::string::npos) << args[0] << " is not in --help";
    }
    // Netplay is refused at the start, not quietly dropped, and --help says so.
    EXPECT_NE(usage.find("--netplay or a --net-* option is refused"), std::string::npos) << usage;
    EXPECT_EQ(usage.find("without effect"), std::string::npos) << usage;
}

// Every value is checked: the first wrong argument is named with what was wanted.
TEST(CommandLine, WrongArgumentsAreNamed) {
    // The error text is a required beginning, not the whole message. The last row has two unknown
    // options and expects the first to be named.
    struct Case {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {{"--bogus"}, "unknown option --bogus"},
        {{"--capture-bogus", "v"}, "unknown capture option --capture-bogus"},
        {{"--debug-port"}, "--debug-port needs a value"},
        {{"--debug-port", "99999"}, "--debug-port 99999: the port is a number from 1 to 65535"},
        {{"--debug-port", "12ab"}, "--debug-port 12ab: the port is a number from 1 to 65535"},
        {{"--debug-port", "-5"}, "--debug-port -5: the port is a number from 1 to 65535"},
        {{"--renderer", "bogus"}, "--renderer bogus: the renderer is software, opengl or vulkan"},
        {{"--exit-at-frame", "abc"}, "--exit-at-frame abc: not a frame number"},
        {{"--capture-every", "-1"}, "--capture-every -1: not a frame number"},
        {{"--capture-size", "10x10"}, "--capture-size 10x10: width and height must each be 64 to 16384"},
        {{"--capture-size", "wide"}, "--capture-size wide: give the size as WIDTHxHEIGHT"},
        {{"--capture-size", "320x240x"}, "--capture-size 320x240x: give the size as WIDTHxHEIGHT"},
        {{"--capture-format", "jpg"}, "--capture-format jpg: the format is png or ppm"},
        {{"--capture-out"}, "--capture-out needs a value"},
        {{"--net-delay", "soon"}, "--net-delay soon: the delay is a whole number"},
        {{"--headless", "--bogus", "--also-bogus"}, "unknown option --bogus"},
    };
    for (const auto& c : cases) {
        auto o = parse(c.args);
        // rfind with position 0 can match only at the very start, so the result is 0 when the
        // message begins with the expected text and npos otherwise.
        EXPECT_EQ(o.error.rfind(c.error, 0), 0u) << c.args[0] << ": " << o.error;
        // A refused value is never read on as a positional BIOS.
        EXPECT_FALSE(o.bios_from_cli) << c.args[0];
    }
    // Values at the edge of their ranges are still accepted: port 65535, frame 0, and a size with
    // one side at the maximum of 16384 and the other at the minimum of 64.
    auto o = parse(
        {"--debug-port", "65535", "--exit-at-frame", "0", "--capture-size", "16384x64", "--capture-format", "ppm"});
    EXPECT_TRUE(o.error.empty()) << o.error;
    EXPECT_EQ(o.debug_port, 65535);
    // These strings own the characters that argv points to, so they have to outlive the call
    // below.
    std::vector<std::string> help = {"psxvantro", "-h"};
    std::vector<char*> argv{help[0].data(), help[1].data()};
    EXPECT_TRUE(command_line_wants_help(2, argv.data()));
    EXPECT_NE(command_line_usage("psxvantro").find("--capture-size WxH"), std::string::npos);
}

// None of these rows names an output folder, yet each must start a capture run on its own. The
// reset in parse() makes every row prove this without help from the one before. With no BIOS
// argument, the path is the relative default expected below.
TEST(CommandLine, EveryCaptureOptionMakesACaptureRun) {
    for (const auto& args : std::vector<std::vector<std::string>>{{"--exit-at-frame", "600"},
                                                                  {"--input-script", "pad.txt"},
                                                                  {"--load-state", "s.state"},
                                                                  {"--capture-size", "320x240"}}) {
        auto o = parse(args);
        EXPECT_TRUE(psx_capture_requested()) << args[0];
        EXPECT_EQ(o.bios_path, "bios/DiraRUVO.BIN") << args[0];
    }
}

TEST(CommandLine, PositionalBiosAndSplitPaths) {
    TempDir t;
    std::string spaced = t.touch("my bios.bin");
    std::string disc = t.touch("game.cue");
    // Half of a path that was split at its space. No file has this name, so only joining it to the
    // next argument with a space gives one that exists.
    std::string half = (t.dir / "my").string();

    // The two pieces after --bios become "my bios.bin" again, and --disc must still be seen as the
    // next option and not swallowed by the joining.
    auto o = parse({"--bios", half, "bios.bin", "--disc", disc});
    EXPECT_EQ(o.bios_path, spaced);
    EXPECT_TRUE(o.bios_from_cli);
    EXPECT_EQ(o.disc_path, disc);

    // No joined candidate exists: the first argument alone is the value.
    o = parse({"--disc", "nothere", "extra"});
    EXPECT_EQ(o.disc_path, "nothere");
    // A positional BIOS is read from the executable's folder.
    EXPECT_TRUE(fs::path(o.bios_path).is_absolute()) << o.bios_path;
    EXPECT_EQ(fs::path(o.bios_path).filename(), "extra");

    // The first positional argument wins. The second does not replace it and is reported in the
    // diagnostics.
    o = parse({"first.bin", "second.bin"});
    EXPECT_EQ(fs::path(o.bios_path).filename(), "first.bin");
    EXPECT_NE(o.diagnostics.find("ignoring unexpected positional argument after BIOS selection: second.bin"),
              std::string::npos);
}

TEST(StartRefusal, ReasonTableAndOneBoxRule) {
    struct Row {
        const char* key;
        const char* title;
    } rows[] = {
        {"config_unreadable", "Configuration could not be read"},
        {"memcard_dir", "Save folder could not be created"},
        {"wrong_disc", "Disc verification failed"},
        {"no_disc", "No disc selected"},
        {"mods", "Mods could not be applied"},
        {"no_bios", "No PlayStation BIOS selected"},
        {"bios_mismatch", "PlayStation BIOS could not be used"},
        {"disc_not_mounted", "Disc Could Not Be Mounted"},
        {"program_set_lock", "Memory cards unavailable"},
        {"already_running", "Already running"},
        {"video_init", "Game window could not be opened"},
        {"netplay_disc", "Disc not valid for online play"},
        {"netplay_address", "Match could not start"},
        {"overlay_cache", "Game could not start"},
    };
    for (const auto& r : rows) {
        // The lookup returns null for a key it does not know, so the ASSERT stops the test before
        // the title is read through the pointer. It also comes before the globals below are
        // changed, so an early return leaves nothing to restore.
        const StartRefusalReason* reason = start_refusal_reason(r.key);
        ASSERT_NE(reason, nullptr) << r.key;
        EXPECT_STREQ(reason->title, r.title);
    }

    // Static, so that the lambda can count without capturing anything and stay convertible to a
    // plain function pointer. It is set to 0 separately because a static keeps its count when the
    // test is repeated in one process.
    static int boxes;
    boxes = 0;
    auto old = start_set_box_hook([](int, const char*, const char*) { ++boxes; });
    g_headless = 0;
    g_hidden_window = 0;
    s_start_interactive = 1;

    // A warning box first: the refusal records it and shows nothing more.
    psx_start_refusal_reset();
    // The number must be taken before the warning. refuse_start_key() gets it to tell whether a
    // player message has appeared since; read after the warning, it would look as if none had, and
    // a second box would open.
    uint32_t seq = s_player_message_seq;
    launcher_warning("Already running", "another program");
    refuse_start_key("already_running", "", seq);
    EXPECT_EQ(boxes, 1);
    EXPECT_STREQ(psx_start_refusal_title(), "Already running");
    EXPECT_STREQ(psx_start_refusal_message(), "another program");

    // No warning: exactly one refusal box; headless shows none but still records.
    psx_start_refusal_reset();
    refuse_start_key("no_disc", "", s_player_message_seq);
    EXPECT_EQ(boxes, 2);
    EXPECT_STREQ(psx_start_refusal_kind(), "no_disc");
    psx_start_refusal_reset();
    g_headless = 1;
    refuse_start_key("no_bios", "", s_player_message_seq);
    EXPECT_EQ(boxes, 2);
    EXPECT_STREQ(psx_start_refusal_kind(), "no_bios");

    // Puts back the box hook and clears the recorded refusal, so later tests in this process do
    // not count into this one's hook or find its reason.
    g_headless = 0;
    s_start_interactive = 0;
    start_set_box_hook(old);
    psx_start_refusal_reset();
}

}  // namespace

#include <cmath>

#include "host/startup/player_overrides.h"

namespace {

// The speed is kept within 1.0 to 5.0 and rounded to a tenth, so 7.33 gives 5.0 and 2.34 gives
// 2.3. NaN cannot be ordered by comparisons, so it needs its own answer, 4.0.
TEST(PlayerOverrides, ValueRules) {
    EXPECT_DOUBLE_EQ(player_fast_forward_speed(7.33), 5.0);
    EXPECT_DOUBLE_EQ(player_fast_forward_speed(2.34), 2.3);
    EXPECT_DOUBLE_EQ(player_fast_forward_speed(0.2), 1.0);
    EXPECT_DOUBLE_EQ(player_fast_forward_speed(NAN), 4.0);

    // Saved codes fall into separate ranges. 0, 1, 26, 100 and 111 are kept, while 27, 50 and 112
    // fall in gaps. From 1000 up, a code is 1000 plus a mask of gamepad buttons, so 1000 itself
    // names no button and is dropped, while 1001 holds bit 0.
    struct Hk {
        int32_t saved;
        bool kept;
    } hk[] = {{0, true},   {1, true},    {26, true},    {27, false},  {50, false}, {100, true},
              {111, true}, {112, false}, {1000, false}, {1001, true}, {-1, false}};
    for (auto c : hk) EXPECT_EQ(player_hotkey_valid(c.saved), c.kept) << c.saved;
    // The saved 50 is invalid, so the default is used: 1272 is 1000 + 272, the mask with bits 4
    // and 8.
    EXPECT_EQ(player_hotkey_resolve(HOTKEY_REWIND, 50, -1, -1, true), 1272);
    // The saved 1000 is invalid too, and here the result is the single-button chord for button 9:
    // 1000 + 512 = 1512.
    EXPECT_EQ(player_hotkey_resolve(HOTKEY_FAST_FORWARD, 1000, 2, 9, true), 1000 + (1 << 9));
    EXPECT_EQ(player_hotkey_resolve(HOTKEY_FAST_FORWARD_TOGGLE, 50, -1, -1, true), 0);
    EXPECT_EQ(player_hotkey_resolve(HOTKEY_SAVE_STATE_MENU, 50, -1, -1, false), 0);

    std::string log;
    // The scale has an order of precedence: a valid environment value beats the player's, and the
    // player's beats the title's. A value that is refused falls back one step and leaves a note in
    // the log, so 9 gives the title's 1.0 and "1.5x", with its trailing letter, gives the player's
    // 2.0.
    EXPECT_DOUBLE_EQ(player_fov_scale(1.0, true, 9.0, nullptr, &log), 1.0);
    EXPECT_NE(log.find("fov_scale 9 ignored"), std::string::npos);
    EXPECT_DOUBLE_EQ(player_fov_scale(1.0, true, 2.0, "1.5", &log), 1.5);
    log.clear();
    EXPECT_DOUBLE_EQ(player_fov_scale(1.0, true, 2.0, "1.5x", &log), 2.0);
    EXPECT_NE(log.find("PSX_GTE_FOV_SCALE=\"1.5x\" ignored"), std::string::npos);

    // Both numbers are changed in place through the pointers.
    int num = 16, den = 9;
    log.clear();
    player_clamp_display_aspect(&num, &den, &log);
    EXPECT_EQ(num, 4);
    EXPECT_EQ(den, 3);
    EXPECT_NE(log.find("clamping display aspect 16:9 -> 4:3"), std::string::npos);

    // A floor as low as 0x8000 comes back as 0. For 0x80020000 the top address bit is removed,
    // which leaves the RAM offset 0x20000.
    EXPECT_EQ(overlay_region_floor_from_env("0x8000"), 0u);
    EXPECT_EQ(overlay_region_floor_from_env("0x80020000"), 0x20000u);
}

}  // namespace

#include "host/input/pad_sampler.h"
#include "host/startup/title_handout.h"

namespace {

TEST(TitleHandout, DirectShortcutBecomesTheHotkeyDefault) {
    PSXVantroV4::GameConfig cfg;
    cfg.runtime.direct_shortcut = "fast_forward";
    cfg.runtime.direct_shortcut_button = "leftshoulder";
    TitleValues t = handout_title_values(cfg);
    PSXVantroV4::UserSettings none;
    // The empty settings let the title's defaults stand. The result is written into t, so the
    // hotkeys are read only after this call.
    apply_player_values(none, cfg, t, nullptr);
    // Left shoulder is gamepad button 9: the chord 1000 + bit 9; the other hotkeys keep their chords.
    EXPECT_EQ(t.hotkeys[HOTKEY_FAST_FORWARD], 1000 + (1 << 9));
    EXPECT_EQ(t.hotkeys[HOTKEY_REWIND], 1272);
    // Its one button fires without Back.
    EXPECT_EQ(g_title_direct_shortcut, HOTKEY_FAST_FORWARD);
    EXPECT_EQ(hotkey_shortcut_direct(HOTKEY_FAST_FORWARD), 1);
    EXPECT_EQ(hotkey_shortcut_direct(HOTKEY_REWIND), 0);

    cfg.runtime.direct_shortcut_button = "nosuchbutton";
    ::testing::internal::CaptureStderr();
    // The earlier call left a shortcut in the global, so this one must also clear it to -1 rather
    // than merely skip the bad name. The hotkey then returns to 1528, which is 1000 + 512 + 16,
    // the mask with bits 9 and 4.
    t = handout_title_values(cfg);
    std::string out = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("psxvantro: [controller] direct_shortcut 'fast_forward' / button 'nosuchbutton' not recognised; "
                       "ignored"),
              std::string::npos)
        << out;
    apply_player_values(none, cfg, t, nullptr);
    EXPECT_EQ(t.hotkeys[HOTKEY_FAST_FORWARD], 1528);
    EXPECT_EQ(g_title_direct_shortcut, -1);
    EXPECT_EQ(hotkey_shortcut_direct(HOTKEY_FAST_FORWARD), 0);
}

// Where the launcher's Language row starts: the player's language when the
// title lists it, else the title's own, else the first.
TEST(TitleHandout, LanguageRowStartsAtTheLanguageTheSessionUses) {
    const struct {
        const char* title;
        const char* player;  // null: none saved
        int index;
    } cases[] = {{"en", "de", 2}, {"en", nullptr, 0}, {"de", nullptr, 2}, {"fr", "jp", 1}, {"xx", "yy", 0}};
    for (const auto& c : cases) {
        PSXVantroV4::RuntimeConfig rc;
        rc.language = c.title;
        rc.languages = {{"en", "English"},
                        {"fr",
                         "Fran\xC3\xA7"
                         "ais"},
                        {"de", "Deutsch"}};
        PSXVantroV4::UserSettings s;
        // The flag has to be set along with the text, as it marks the language as saved. For the
        // "fr" and "jp" case, "jp" is not in the list, so the title's "fr" gives index 1.
        if (c.player) s.language = c.player, s.has_language = true;
        EXPECT_EQ(title_language_index(s, rc), c.index) << c.title << " / " << (c.player ? c.player : "none");
    }
}

}  // namespace

#include "present/frame/present.h"

namespace {

// The title's trailing margin of 24-bit pictures reaches the presenter; 8 without one.
TEST(TitleHandout, DepthTwentyFourMarginReachesThePresenter) {
    for (int32_t margin : {0, 24, 8}) {
        PSXVantroV4::GameConfig cfg;
        // 8 stands for a title that sets nothing: the field is left alone and the default has to
        // appear. An explicit 0 must arrive as 0 and not be taken for unset.
        if (margin != 8) cfg.runtime.depth24_trailing_margin = margin;
        // -1 is none of the expected margins, so the check passes only if the call below really
        // wrote the value.
        g_video_depth24_trailing_margin = -1;
        ::testing::internal::CaptureStderr();
        handout_title_values(cfg);
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(g_video_depth24_trailing_margin, margin);
    }
}

}  // namespace

#include "psx_dirty_ram.h"

namespace {

TEST(TitleHandout, OverlayFloorIsTheTextEndUntilGameEntryThenTheConfiguredOne) {
    // A value inherited from the shell must not decide the floor in place of the configuration
    // below.
    unsetenv("PSX_OVERLAY_REGION_FLOOR");
    PSXVantroV4::GameConfig cfg;
    cfg.has_text_end = true;
    cfg.text_end = 0x80020000u;
    cfg.runtime.has_overlay_region_floor = true;
    cfg.runtime.overlay_region_floor = 0x40000u;
    ::testing::internal::CaptureStderr();
    TitleValues t = handout_title_values(cfg);
    std::string out = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("overlay_region_floor = 0x20000 (game text end) until game entry, then 0x40000 (configured)"),
              std::string::npos)
        << out;
    // The returned values already hold the configured floor while the live global still holds the
    // text end, 0x80020000 reduced to 0x20000. The phase call takes no argument, so the configured
    // floor must have been stored for it during the handout.
    EXPECT_EQ(t.overlay_region_floor, 0x40000u);
    EXPECT_EQ(g_overlay_region_floor, 0x20000u);
    dirty_ram_overlay_floor_on_game_phase();
    EXPECT_EQ(g_overlay_region_floor, 0x40000u);
}

}  // namespace

#include "host/startup/session_reset.h"
#include "psx_memory.h"

namespace {

// memory_init() must come before the pointer and size are asked for. Known bytes go at both ends
// of RAM, so a wrong order, offset or wrap changes the result.
TEST(SessionHelpers, RamGateReadsLittleEndianInsideRam) {
    memory_init();
    uint8_t* ram = memory_get_ram_ptr();
    uint32_t size = memory_get_ram_bytes();
    ASSERT_NE(ram, nullptr);
    ram[0] = 0x11;
    ram[1] = 0x22;
    ram[size - 2] = 0xAB;
    ram[size - 1] = 0xCD;
    // The lower address gives the low byte: AB then CD reads as 0xCDAB. The address 0x80000000
    // below leads to offset 0, where 11 then 22 reads as 0x2211.
    EXPECT_EQ(gcs_gate_read_ram(size - 2, 2), 0xCDABu);
    EXPECT_EQ(gcs_gate_read_ram(0x80000000u, 2), 0x2211u);
    // A gate running past the end wraps to the start instead of reading beyond RAM.
    EXPECT_EQ(gcs_gate_read_ram(size - 1, 2), 0x11CDu);
    // A width of zero reads nothing and gives 0, even though the byte at that address is 0x11.
    EXPECT_EQ(gcs_gate_read_ram(0, 0), 0u);
}

}  // namespace
