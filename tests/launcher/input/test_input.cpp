// Launcher input without a window: keyboard profiles, the gamepad mapping
// store of input.ini, a virtual SDL game controller seen by launcher input
// and written at launch, and binding capture.
#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "launcher/input/launcher_binds.h"
#include "launcher/input/launcher_capture.h"
#include "launcher/input/launcher_input.h"
#include "launcher/input/launcher_kbprofiles.h"
#include "launcher/app/launcher_model.h"
#include "launcher/jobs/launcher_jobs.h"
#include "launcher/input/launcher_pad_codes.h"
#include "launcher/input/launcher_pad_store.h"

namespace fs = std::filesystem;

namespace {

// Reads the whole file in binary. A missing file gives an empty string, so checks that a text is
// absent also pass when there is no file.
std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Gives each test a PlayStation model with its config.ini and keybinds.ini in a folder of its own.
// The input.ini that the tests read appears in the same folder.
struct Input : ::testing::Test {
    fs::path dir = fs::temp_directory_path() /
        ("psxv-linput-" + std::to_string(getpid()) + "-" +
         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    LauncherModel* m = new LauncherModel();
    // Kept as a member so that the record passed to launcher_model_init outlives the model's use
    // of it.
    VantroLauncherCGameInfo game{};
    void SetUp() override {
        fs::remove_all(dir);
        fs::create_directories(dir);
        // Keyboard profiles are stored under the user's configuration folder. This moves that
        // folder into the test's own, and the next line clears the variable that could name
        // another place.
        setenv("XDG_CONFIG_HOME", (dir / "cfg").c_str(), 1);
        unsetenv("PSXVANTRO_KEYBOARD_PROFILES_DIR");
        game.console_name = "PLAYSTATION";
        game.max_players = 2;
        launcher_model_init(m, nullptr, &game, nullptr);
        // The PlayStation binds are reached by path and not through the model, so they are dropped
        // before the load points at this test's files.
        vui_psx_binds_forget();
        launcher_binds_load(m, (dir / "config.ini").c_str(), (dir / "keybinds.ini").c_str());
    }
    void TearDown() override {
        launcher_model_release(m);
        delete m;
        fs::remove_all(dir);
    }
};

TEST_F(Input, KeyboardProfilesSaveLoadOntoAnotherPlayerAndRefuseBadNames) {
    // The arguments are player from 1, button, slot and scancode. Slot 0 is the primary key and
    // slot 1 the alternate; one of each is set so that the profile has to carry both.
    launcher_binds_set_button_slot(m, 1, 0, 0, SDL_SCANCODE_Q);
    launcher_binds_set_button_slot(m, 1, 1, 1, SDL_SCANCODE_Z);
    EXPECT_EQ(launcher_binds_kb_profile_save_as(m, 1, "Left hand", 0), KBP_OK);
    const fs::path folder = dir / "cfg" / "psxvantro" / "keyboard-profiles";
    EXPECT_STREQ(launcher_binds_kb_profiles_dir(m), folder.c_str());
    EXPECT_TRUE(fs::exists(folder / "Left hand.ini"));
    // Names are compared without regard to case, so this is the same profile. The last argument
    // says whether an existing one may be replaced.
    EXPECT_EQ(launcher_binds_kb_profile_save_as(m, 1, "LEFT HAND", 0), KBP_EXISTS);
    EXPECT_EQ(launcher_binds_kb_profile_save_as(m, 1, "left hand", 1), KBP_OK) << "replacing keeps the file's own name";
    EXPECT_FALSE(fs::exists(folder / "left hand.ini"));
    // Device names that Windows reserves are refused in either case and even with an extension, as
    // in "lpt1.x". So are a leading space, a trailing dot, a slash and an empty name. The last
    // entry has 33 characters, one more than the 32 that fit the name buffers with their
    // terminator.
    struct Refused {
        const char* name;
        int code;
    } refused[] = {{"con", KBP_BAD_NAME},     {"LPT1", KBP_BAD_NAME},
                   {"lpt1.x", KBP_BAD_NAME},  {"Default", KBP_RESERVED},
                   {"dEFAULT", KBP_RESERVED}, {" lead", KBP_BAD_NAME},
                   {"dot.", KBP_BAD_NAME},    {"a/b", KBP_BAD_NAME},
                   {"", KBP_BAD_NAME},        {"123456789012345678901234567890123", KBP_BAD_NAME}};
    // Replacing is allowed here, so a refusal can come only from the name and not from a file that
    // already exists.
    for (const Refused& r : refused) EXPECT_EQ(launcher_binds_kb_profile_save_as(m, 1, r.name, 1), r.code) << r.name;
    EXPECT_EQ(launcher_binds_kb_profile_save_as(m, 6, "Fine", 0), KBP_FAILED) << "the PlayStation keeps 5 players";
    EXPECT_EQ(launcher_binds_kb_profiles_supported(m, 5), 1);
    // The limit is the PlayStation's five players, not the max_players of 2 given in SetUp.
    EXPECT_EQ(launcher_binds_kb_profiles_supported(m, 6), 0);
    // Player 2 takes player 1's keys, slots and all.
    EXPECT_EQ(launcher_binds_kb_profile_load(m, 2, "LEFT hand"), KBP_OK);
    // The vui_psx_binds calls count players from 0, so index 1 is the player 2 of the load above.
    EXPECT_EQ(vui_psx_binds_get_slot(launcher_binds_path(), 1, 0, 0), SDL_SCANCODE_Q);
    EXPECT_EQ(vui_psx_binds_get_slot(launcher_binds_path(), 1, 1, 1), SDL_SCANCODE_Z);
    EXPECT_STREQ(m->key_labels[1][0], "Q");
    char in_use[33];
    EXPECT_EQ(launcher_binds_kb_profile_in_use(m, 2, in_use, sizeof in_use), 1);
    // The profile was loaded as "LEFT hand", but the name reported is the one it was saved under.
    EXPECT_STREQ(in_use, "Left hand");
    char names[8][33];
    // "Default" is listed first although it was never saved, so one saved profile makes two
    // entries.
    EXPECT_EQ(launcher_binds_kb_profile_list(m, names, 8), 2);
    EXPECT_STREQ(names[0], "Default");
    EXPECT_EQ(launcher_binds_kb_profile_load(m, 2, "Nope"), KBP_MISSING);
    EXPECT_EQ(launcher_binds_kb_profile_rename(m, "Default", "X"), KBP_RESERVED);
    // The rename has to come before the delete below, which finds "Right" under another case.
    EXPECT_EQ(launcher_binds_kb_profile_rename(m, "left hand", "Right"), KBP_OK);
    EXPECT_EQ(launcher_binds_kb_profile_delete(m, "right"), KBP_OK);
    EXPECT_EQ(launcher_binds_kb_profile_delete(m, "Default"), KBP_RESERVED);
    EXPECT_EQ(launcher_binds_kb_profile_load(m, 2, "Default"), KBP_OK);
    EXPECT_EQ(vui_psx_binds_get_slot(launcher_binds_path(), 1, 0, 0), vui_psx_binds_default_key(1, 0, 0));
    // A player whose keys are all unbound: the stamp of 192 zero bytes.
    for (int k = 0; k < 24; ++k)
        launcher_binds_set_button_slot(m, 3, k, 0, 0), launcher_binds_set_button_slot(m, 3, k, 1, 0);
    // This is the start value of 32-bit FNV. XOR with a zero byte changes nothing, so each byte
    // only multiplies by the prime, with unsigned wraparound. The 192 bytes are 24 buttons times 2
    // slots times 4 bytes for a key.
    uint32_t h = 2166136261u;
    for (int i = 0; i < 192; ++i) h *= 16777619u;
    EXPECT_EQ(launcher_binds_kb_keys_stamp(m, 3), h);
}

TEST_F(Input, MappingStoreHealsAndKeepsForeignSections) {
    const fs::path ini = dir / "input.ini";
    // The load in SetUp has already written input.ini with the default mapping. No pad is known
    // yet, so there is no [gamepads] section.
    EXPECT_NE(slurp(ini).find("[mapping]\nup        = dpup\n"), std::string::npos) << slurp(ini);
    EXPECT_EQ(slurp(ini).find("\n[gamepads]\n"), std::string::npos);
    // Down swapped onto up's source comes back; the other section and a long comment survive.
    const std::string long_comment = "; " + std::string(600, 'c');
    // The text holds one case for each rule: a key in capitals, a source used twice, a button with
    // two sources, an explicit NONE, a GUID in capitals and a dead zone that is out of range. The
    // temporary stream closes the file before the init below reads it.
    std::ofstream(ini) << long_comment << "\n[controller]\nenabled = true\n\n[mapping]\nUP = dpup\ndown = dpup\n"
                       << "cross = a, b\nls_up = NONE\n[mapping.ABCDEF0123456789]\nname = Pad X\ndeadzone = 140\n";
    // Reading the file also repairs it and writes it back, so the checks below look at the file
    // and not at values in memory.
    vui_pad_binds_init(&kPsxPadLayout, ini.c_str());
    const std::string text = slurp(ini);
    // The pad's name moves out of its mapping section into a [gamepads] list placed before the
    // mappings, and its GUID becomes lower case. Searching backwards from 0 ties the match to the
    // start of the file, so nothing may be put before the comment.
    EXPECT_EQ(text.rfind(long_comment + "\n[controller]\nenabled = true\n[gamepads]\nabcdef0123456789 = Pad X\n", 0),
              0u)
        << text;
    EXPECT_NE(text.find("down      = dpdown\n"), std::string::npos) << text;
    EXPECT_NE(text.find("cross     = a, b\n"), std::string::npos) << text;
    // "none" is a real choice: it is put in lower case but not replaced by the default, unlike the
    // doubled source of "down".
    EXPECT_NE(text.find("ls_up     = none\n"), std::string::npos) << text;
    // The dead zone of 140 is cut to the upper limit of 100.
    EXPECT_NE(text.find("[mapping.abcdef0123456789]\ndeadzone  = 100\nname_custom = 0\n"), std::string::npos) << text;
    // A pad without a section of its own gets a dead zone of 10.
    EXPECT_EQ(vui_pad_binds_deadzone(&kPsxPadLayout, ini.c_str(), "unknown"), 10);
    char label[64], guid[40];
    // "Gamepad" says nothing about which pad it is, so the stored label is built from the last
    // eight characters of the GUID. The expected literal is split because the digits after the
    // ellipsis would otherwise belong to the hex escape.
    vui_pad_binds_rename(&kPsxPadLayout, ini.c_str(), "abcdef0123456789", "Gamepad");
    ASSERT_EQ(vui_pad_binds_known_at(&kPsxPadLayout, ini.c_str(), 0, guid, 40, label, 64), 1);
    EXPECT_STREQ(label,
                 "Controller \xE2\x80\xA6"
                 "23456789");
    char name[64];
    // A GUID of seven characters is shorter than the usual tail of eight, so it is shown whole and
    // without the ellipsis.
    psx_fallback_pad_name("1234567", name, sizeof name);
    EXPECT_STREQ(name, "Controller 1234567");
}

// A virtual pad as SDL's joystick layer offers one to a test.
struct VirtualPad : Input {
    // Stays -1 until the pad is attached. TearDown runs even when SetUp skips or fails, so it
    // needs to know whether there is a device to detach.
    int device = -1;
    void SetUp() override {
        Input::SetUp();
        // The dummy video driver lets SDL start on a machine without a display, and it has to be
        // chosen before SDL_Init.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        if (SDL_Init(SDL_INIT_GAMECONTROLLER) != 0) GTEST_SKIP() << SDL_GetError();
        // The pad has SDL's full set of axes and buttons, so the SDL_CONTROLLER_BUTTON values can
        // be used directly as the virtual joystick's button numbers.
        device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                           SDL_CONTROLLER_BUTTON_MAX, 0);
        ASSERT_GE(device, 0) << SDL_GetError();
    }
    void TearDown() override {
        // The order is the reverse of SetUp: launcher input shuts down while SDL and the device
        // still exist, then the device is detached, then SDL quits.
        launcher_input_shutdown();
        if (device >= 0) SDL_JoystickDetachVirtual(device);
        SDL_Quit();
        unsetenv("SDL_VIDEODRIVER");
        Input::TearDown();
    }
};

TEST_F(VirtualPad, AppearsInLauncherInputAndIsWrittenAtLaunch) {
    char want[40];
    // The GUID is asked from SDL itself, so the test doesn't depend on how SDL builds it for a
    // virtual pad.
    SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(device), want, sizeof want);
    LauncherGamepadInfo pads[8];
    // Only the poll is captured, because that is where a newly found pad is reported on stderr.
    testing::internal::CaptureStderr();
    const int n = launcher_input_poll_gamepads(pads, 8);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(n, 1) << err;
    EXPECT_STREQ(pads[0].guid, want);
    EXPECT_NE(
        err.find("[launcher] gamepad " + std::to_string(pads[0].instance) + ": " + pads[0].name + " guid=" + want),
        std::string::npos)
        << err;
    EXPECT_EQ(launcher_input_gamepad_at_rest(pads[0].instance), 1);
    // Two pad players and one pad: both take it, at the frame's sync and at launch.
    m->settings.Source[0] = m->settings.Source[1] = 2;
    // The last argument is the number of pads the poll returned, not the size of the array.
    launcher_binds_sync_psx_pad_sources(m, pads, n);
    EXPECT_STREQ(m->settings.Guid[0], want);
    EXPECT_STREQ(m->settings.Guid[1], want);
    m->settings.Deadzone[0] = 140;
    launcher_binds_prepare_psx_launch(m, pads, n);
    const std::string ini = slurp(dir / "input.ini");
    EXPECT_NE(ini.find(std::string("[gamepads]\n") + want + " = " + pads[0].name + "\n"), std::string::npos) << ini;
    // Only the start of the section is checked, not the dead zone's value.
    EXPECT_NE(ini.find(std::string("[mapping.") + want + "]\ndeadzone  = "), std::string::npos) << ini;
    // Capture: a pad button pressed for "cross" binds it in the pad's layout.
    m->selected_player = 0;
    // Button 6 is Cross in the launcher's numbering.
    launcher_model_begin_pad_capture(m, 6);
    SDL_Event e{};
    e.type = SDL_CONTROLLERBUTTONDOWN;
    e.cbutton.button = SDL_CONTROLLER_BUTTON_Y;
    EXPECT_TRUE(launcher_capture_handle_event(m, e));
    // A capture_kind of 0 means that no capture is waiting.
    EXPECT_EQ(m->capture_kind, 0);
    EXPECT_STREQ(m->pad_labels[0][6], "y");
    // Deleting the pad's profile turns both players into keyboard players.
    launcher_binds_delete_psx_gamepad(m, 1);
    EXPECT_EQ(m->settings.Source[0], 1);
    EXPECT_EQ(m->settings.Source[1], 1);
    // The GUID has to be gone from the [gamepads] list as well as from the name of its mapping
    // section.
    EXPECT_EQ(slurp(dir / "input.ini").find(want), std::string::npos);
}

TEST_F(Input, KeyCaptureBindsTheSelectedPlayersButton) {
    // selected_player counts from 0, so this is player 2. A capture begun without a slot binds the
    // primary one.
    m->selected_player = 1;
    launcher_model_begin_capture(m, 4);
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = SDL_SCANCODE_LCTRL;
    EXPECT_TRUE(launcher_capture_handle_event(m, e));
    EXPECT_EQ(vui_psx_binds_get_slot(launcher_binds_path(), 1, 4, 0), SDL_SCANCODE_LCTRL);
    EXPECT_STREQ(m->key_labels[1][4], "Left Ctrl");
    EXPECT_NE(slurp(dir / "keybinds.ini").find("[player2]\nup        = Up\n"), std::string::npos);
    // Escape leaves the binding as it was.
    launcher_model_begin_capture(m, 4);
    // The event is reused with only its scancode changed. Escape is swallowed although it binds
    // nothing, and the same event is refused further down once no capture is waiting.
    e.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
    EXPECT_TRUE(launcher_capture_handle_event(m, e));
    EXPECT_EQ(vui_psx_binds_get_slot(launcher_binds_path(), 1, 4, 0), SDL_SCANCODE_LCTRL);
    EXPECT_FALSE(launcher_capture_handle_event(m, e)) << "no capture waits";
    // Codes above SDL's 512 scancodes stand for mouse buttons: 514 is 512 plus 2.
    EXPECT_STREQ(scancode_label(514), "Mouse2");
    EXPECT_STREQ(scancode_label(0), "(unbound)");
}

}  // namespace

namespace {

// Consoles whose host keeps bindings in the settings record: pad codes go
// there, and no file is written.
TEST(HostArrays, PadCodesAndAHostThatKeepsItsOwnBindings) {
    static LauncherModel m;
    VantroLauncherCGameInfo g{};
    g.console_name = "NINTENDO WII";
    // With this flag set the bindings live in the Keys and Pads arrays of the settings, which the
    // next check confirms before the rest relies on it.
    g.key_bindings_supported = 1;
    launcher_model_init(&m, nullptr, &g, nullptr);
    ASSERT_EQ(host_array_bindings(&m), 1);
    // A button is stored as its index plus one, an axis as 100 plus twice its index, plus one more
    // for the positive direction: axis 2 gives 104 and 105. The cases build on each other: button
    // 32 and axis 6 are out of range and refused, so the 32 from button 31 stays. Kind 0 clears
    // the binding.
    struct Case {
        int kind, index, direction;
        int32_t want;
    } cases[] = {{2, 2, -1, 104}, {2, 2, 1, 105}, {1, 31, 1, 32}, {1, 32, 1, 32}, {2, 6, 1, 32}, {0, 0, 0, 0}};
    for (const Case& c : cases) {
        if (c.kind == 0) m.settings.Pads[0][3] = 7;
        launcher_binds_set_pad_button(&m, 1, 3, c.kind, c.index, c.direction);
        EXPECT_EQ(m.settings.Pads[0][3], c.want) << c.kind << "," << c.index << "," << c.direction;
    }
    launcher_binds_set_button(&m, 2, 1, 44);
    EXPECT_EQ(m.settings.Keys[1][1], 44);
    launcher_binds_set_button(&m, 2, 1, 518);
    EXPECT_EQ(m.settings.Keys[1][1], 44) << "no such key";
    // Reset takes the host's defaults for that player only; without defaults nothing moves.
    launcher_binds_reset_player(&m, 2);
    EXPECT_EQ(m.settings.Keys[1][1], 44) << "the host gave no defaults";
    static VantroLauncherCSettings defaults{};
    // The value for player one is a trap: a reset that touched both players would copy the 77.
    defaults.Keys[1][1] = 30, defaults.Pads[1][3] = 9, defaults.Keys[0][0] = 77;
    g.settings_defaults = &defaults;
    // The model has a game record of its own, so a change to g after the init has to be repeated
    // here.
    m.game.settings_defaults = &defaults;
    m.settings.Pads[1][3] = 5;
    launcher_binds_reset_player(&m, 2);
    EXPECT_EQ(m.settings.Keys[1][1], 30);
    EXPECT_EQ(m.settings.Pads[1][3], 9);
    EXPECT_NE(m.settings.Keys[0][0], 77) << "player one keeps its keys";
    // Cleared so that the next init with the same record starts without defaults.
    g.settings_defaults = nullptr;
    // A Saturn host with its own bindings: not even the hotkey labels are touched.
    g.console_name = "SEGA SATURN";
    launcher_model_init(&m, nullptr, &g, nullptr);
    // The paths don't exist, which is harmless only because a host with its own bindings is meant
    // to leave files alone.
    launcher_binds_load(&m, "/nonexistent/config.ini", "/nonexistent/keybinds.ini");
    EXPECT_STREQ(m.hotkey_labels[0], "");
    launcher_model_release(&m);
}

}  // namespace

TEST(PadCodes, LabelsSourcesAndShortcutConflicts) {
    // A code from 1 is an SDL button plus one, and a code from 100 is an axis with its direction.
    // From 1000 on it is a chord: 1000 plus one bit for each button. L1 and R1 are SDL buttons 9
    // and 10, so 512 + 1024 + 1000 = 2536. Plain 1000 has no bit set and is therefore unbound.
    const struct {
        int code;
        const char* text;
    } labels[] = {{101, "leftx+"}, {102, "lefty-"}, {0, "(unbound)"},  {1000, "(unbound)"},   {-1, "(unbound)"},
                  {5, "select"},   {10, "l1"},      {2536, "l1 + r1"}, {111, "righttrigger+"}};
    for (const auto& c : labels) {
        char out[96];
        settings_pad_label(c.code, out, sizeof out);
        EXPECT_STREQ(out, c.text) << c.code;
    }
    int codes[8];
    // Blanks around a token don't matter, and "lsup" is another name for the negative vertical
    // axis: 100 + 2 * 1 = 102.
    ASSERT_EQ(psx_pad_sources(" lsup ,dpadup", codes, 8), 2);
    EXPECT_EQ(codes[0], 102) << "the left stick's vertical axis, negative";
    EXPECT_EQ(codes[1], 12) << "D-pad up";
    // The remaining sources keep their order and close the gap left by the unknown token. The
    // right trigger is axis 5, so its positive direction is 100 + 10 + 1 = 111.
    ASSERT_EQ(psx_pad_sources("r2, nonsense, a, leftx-", codes, 8), 3) << "an unknown token is dropped";
    EXPECT_EQ(codes[0], 111);
    EXPECT_EQ(codes[1], 1);
    EXPECT_EQ(codes[2], 100);
    // Back is held for every single-button shortcut, except the direct one; a chord holds its own buttons.
    EXPECT_TRUE(psx_pad_code_conflicts(5, 12, false));
    // The arguments are the binding's code, the shortcut's code and whether the shortcut is the
    // direct one. Code 5 is Select, which a direct shortcut doesn't need held.
    EXPECT_FALSE(psx_pad_code_conflicts(5, 12, true));
    // Code 10 is L1, one of the two buttons of the chord 2536. Code 1, the A button, is not in it,
    // and a shortcut code of 0 is unbound and can't conflict.
    EXPECT_TRUE(psx_pad_code_conflicts(10, 2536, false));
    EXPECT_FALSE(psx_pad_code_conflicts(1, 2536, false));
    EXPECT_FALSE(psx_pad_code_conflicts(5, 0, false));
}

TEST(PadCodes, TableColumnsAndFastForwardSpeeds) {
    const float L = 110;
    // A column takes the label width plus 186, here 296. Two of them need 592, so a width of 591
    // still gives one column.
    EXPECT_EQ(psx_bind_columns(2 * (L + 186) - 1, L, true), 1);
    EXPECT_EQ(psx_bind_columns(2 * (L + 186), L, true), 2);
    EXPECT_EQ(psx_bind_columns(10000, L, false), 3);
    // The arguments are row, column and number of columns. A single column is simply the bind
    // order from top to bottom.
    for (int r = 0; r < 24; ++r) EXPECT_EQ(psx_bind_cell_button(r, 0, 1), kPsxGamepadBindOrder[r]);
    EXPECT_EQ(psx_bind_cell_button(0, 1, 2), 20) << "two columns: the second begins with R-Stick Up";
    const int middle[] = {6, 5, 7, 4};
    for (int r = 0; r < 4; ++r)
        EXPECT_EQ(psx_bind_cell_button(r, 1, 3), middle[r]) << "Cross, Circle, Square, Triangle";
    // The speed is turned into tenths, rounded and kept between 10 and 50: 7.3 gives 73 and is cut
    // to 50, 0.2 gives 2 and is raised to 10, and 2.35 gives 23.5 and rounds to 24. A value that
    // isn't a number gives -1.
    const struct {
        double speed;
        int numerator;
    } ff[] = {{7.3, 50}, {3.0, 30}, {0.2, 10}, {2.35, 24}, {std::nan(""), -1}};
    for (const auto& c : ff) EXPECT_EQ(fast_forward_numerator(c.speed, 10, 10, 50), c.numerator) << c.speed;
}

namespace {
// Builds a key press as SDL would deliver it. Events are handed straight to the capture code and
// never enter SDL's queue.
SDL_Event key_event(SDL_Scancode sc, bool repeat = false) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = sc;
    e.key.repeat = repeat;
    return e;
}
// SDL_Event is a union, so only the part that belongs to the type is filled. A type other than
// axis motion is treated as a button press or release, and its value is ignored.
SDL_Event pad_event(Uint32 type, int32_t which, int control, int value = 0) {
    SDL_Event e{};
    e.type = type;
    if (type == SDL_CONTROLLERAXISMOTION)
        e.caxis.which = which, e.caxis.axis = Uint8(control), e.caxis.value = Sint16(value);
    else e.cbutton.which = which, e.cbutton.button = Uint8(control);
    return e;
}
}  // namespace

TEST_F(Input, KeyCaptureClearsOneSlotIgnoresRepeatsAndMapsAllInTableOrder) {
    const char* path = launcher_binds_path();
    // Gives Cross an alternate key first, so that clearing it is a visible change.
    launcher_binds_set_button_slot(m, 1, 6, 1, SDL_SCANCODE_K);
    launcher_model_begin_capture_slot(m, 6, 1);
    // Backspace is a command during a capture: it clears the slot that was asked for and ends the
    // capture.
    EXPECT_TRUE(launcher_capture_handle_event(m, key_event(SDL_SCANCODE_BACKSPACE)));
    EXPECT_EQ(vui_psx_binds_get_slot(path, 0, 6, 1), 0) << "the alternate is cleared";
    EXPECT_EQ(vui_psx_binds_get_slot(path, 0, 6, 0), SDL_SCANCODE_X) << "the primary stays";
    EXPECT_EQ(m->capture_kind, 0);
    // A held key repeats: the first press binds, the capture is over before the repeat.
    launcher_model_begin_capture(m, 4);
    // Mapping all replaces the capture begun just before it and starts again at button 0.
    launcher_model_begin_map_all(m);
    EXPECT_EQ(m->capture_button, 0);
    // The first four keys go to buttons 0 to 3. The fifth goes to 16, because the run follows the
    // table's order and not the button numbers.
    const SDL_Scancode keys[] = {SDL_SCANCODE_1, SDL_SCANCODE_2, SDL_SCANCODE_3, SDL_SCANCODE_4, SDL_SCANCODE_5};
    for (SDL_Scancode k : keys) {
        EXPECT_TRUE(launcher_capture_handle_event(m, key_event(k)));
        // If a repeat counted as a press, each key would fill two buttons.
        EXPECT_TRUE(launcher_capture_handle_event(m, key_event(k, true))) << "a repeat is swallowed";
    }
    EXPECT_EQ(vui_psx_binds_get_slot(path, 0, 3, 0), SDL_SCANCODE_4);
    EXPECT_EQ(vui_psx_binds_get_slot(path, 0, 16, 0), SDL_SCANCODE_5) << "L-Stick Up follows Right";
    EXPECT_EQ(m->capture_button, 17);
    SDL_Event up{};
    up.type = SDL_KEYUP;
    EXPECT_FALSE(launcher_capture_handle_event(m, up)) << "key releases reach the widgets";
    // Escape ends the whole run, not just the button that is waiting, and the keys bound so far
    // stay.
    EXPECT_TRUE(launcher_capture_handle_event(m, key_event(SDL_SCANCODE_ESCAPE)));
    EXPECT_EQ(m->capture_kind, 0);
    EXPECT_EQ(m->capture_map_all, 0);
    // A whole run ends after the 24th button.
    launcher_model_begin_map_all(m);
    // Backspace clears a button and moves on to the next, so 24 presses finish a run just as keys
    // would.
    for (int i = 0; i < 24; ++i) launcher_capture_handle_event(m, key_event(SDL_SCANCODE_BACKSPACE));
    EXPECT_EQ(m->capture_kind, 0);
    EXPECT_EQ(vui_psx_binds_get_slot(path, 0, 13, 0), 0) << "R3, the last of the order";
}

TEST_F(VirtualPad, PadCaptureRulesForBindingsAndShortcuts) {
    LauncherGamepadInfo pads[8];
    // The poll has to come first: it finds the pad and gives the instance id that the events below
    // carry.
    ASSERT_EQ(launcher_input_poll_gamepads(pads, 8), 1);
    const int32_t id = pads[0].instance;
    m->settings.Source[0] = 2;
    // Ties the pad to player 1, so that the capture can tell this player's pad from another one.
    launcher_binds_sync_psx_pad_sources(m, pads, 1);
    m->selected_player = 0;
    // A stick pushed while Cross waits is ignored; L-Stick Up takes the vertical axis with its direction.
    launcher_model_begin_pad_capture(m, 6);
    EXPECT_TRUE(
        launcher_capture_handle_event(m, pad_event(SDL_CONTROLLERAXISMOTION, id, SDL_CONTROLLER_AXIS_LEFTX, 32000)));
    // Kind 2 is a waiting pad capture. The stick's event was swallowed, but the capture is still
    // open for the trigger that follows.
    EXPECT_EQ(m->capture_kind, 2);
    EXPECT_TRUE(launcher_capture_handle_event(
        m, pad_event(SDL_CONTROLLERAXISMOTION, id, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 30000)));
    EXPECT_STREQ(m->pad_labels[0][6], "lefttrigger+") << "a trigger binds to any button";
    launcher_model_begin_pad_capture(m, 16);
    // Button 16 is a stick direction, so here the axis is accepted, with the sign of its value as
    // the direction.
    launcher_capture_handle_event(m, pad_event(SDL_CONTROLLERAXISMOTION, id, SDL_CONTROLLER_AXIS_LEFTY, -30000));
    EXPECT_STREQ(m->pad_labels[0][16], "lefty-");
    // Another pad's press binds nothing.
    launcher_model_begin_pad_capture(m, 4);
    // The id differs from that of the player's pad, so the capture stays open and the B press
    // below still goes to button 4.
    launcher_capture_handle_event(m, pad_event(SDL_CONTROLLERBUTTONDOWN, id + 7, SDL_CONTROLLER_BUTTON_X));
    EXPECT_EQ(m->capture_kind, 2);
    // B/Circle: a tap binds it, a long hold cancels.
    launcher_capture_handle_event(m, pad_event(SDL_CONTROLLERBUTTONDOWN, id, SDL_CONTROLLER_BUTTON_B));
    EXPECT_EQ(m->capture_kind, 2) << "waits for the release";
    launcher_capture_handle_event(m, pad_event(SDL_CONTROLLERBUTTONUP, id, SDL_CONTROLLER_BUTTON_B));
    EXPECT_EQ(m->capture_kind, 0);
    EXPECT_STREQ(m->pad_labels[0][4], "b");
    launcher_model_begin_pad_capture(m, 5);
    // Copied before the press, because the check at the end needs the label as it was.
    const std::string circle = m->pad_labels[0][5];
    launcher_capture_handle_event(m, pad_event(SDL_CONTROLLERBUTTONDOWN, id, SDL_CONTROLLER_BUTTON_B));
    // Moves the moment of the press back by 600, which makes the hold a long one without the test
    // having to sleep.
    m->capture_pending_time -= 600;
    launcher_capture_handle_event(m, pad_event(SDL_CONTROLLERBUTTONUP, id, SDL_CONTROLLER_BUTTON_B));
    EXPECT_EQ(m->capture_kind, 0);
    EXPECT_EQ(m->pad_labels[0][5], circle) << "cancelled, unchanged";
    // Backspace clears the pad binding of the button.
    launcher_model_begin_pad_capture(m, 4);
    // The keyboard's Backspace works in a pad capture too and clears the pad binding, not the key.
    launcher_capture_handle_event(m, key_event(SDL_SCANCODE_BACKSPACE));
    EXPECT_STREQ(m->pad_labels[0][4], "(unbound)");
    // Shortcuts: L1 held while R1 goes down is a chord; Select alone waits unless it is the direct shortcut's.
    SDL_Joystick* js = SDL_JoystickFromInstanceID(id);
    ASSERT_NE(js, nullptr);
    // A chord is recognised from what the pad holds at that moment, not from earlier events. The
    // virtual button therefore has to be down, and SDL has to be updated, before the R1 event is
    // handed over.
    SDL_JoystickSetVirtualButton(js, SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 1);
    SDL_GameControllerUpdate();
    // Gives the host four shortcuts, so that the indices 0 to 2 used below exist.
    m->host_shortcut_count = 4;
    launcher_model_begin_assist_capture(m, 0, true);
    launcher_capture_handle_event(m, pad_event(SDL_CONTROLLERBUTTONDOWN, id, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER));
    EXPECT_EQ(m->settings.AssistPads[0], 2536);
    // L1 is let go first, or the next shortcut would become a chord with it.
    SDL_JoystickSetVirtualButton(js, SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 0);
    SDL_GameControllerUpdate();
    launcher_model_begin_assist_capture(m, 1, true);
    launcher_capture_handle_event(m, pad_event(SDL_CONTROLLERBUTTONDOWN, id, SDL_CONTROLLER_BUTTON_BACK));
    // Kind 5 is a waiting capture for a shortcut on the pad.
    EXPECT_EQ(m->capture_kind, 5) << "a lone Select starts a chord";
    // The number counts from 1, so 2 is the shortcut at index 1 that is being captured. Select is
    // SDL button 4 and is stored as a chord of one button: 1000 + 16 = 1016.
    m->game.direct_shortcut = 2;
    launcher_capture_handle_event(m, pad_event(SDL_CONTROLLERBUTTONDOWN, id, SDL_CONTROLLER_BUTTON_BACK));
    EXPECT_EQ(m->settings.AssistPads[1], 1016);
    launcher_model_begin_assist_capture(m, 2, true);
    launcher_capture_handle_event(m, pad_event(SDL_CONTROLLERBUTTONDOWN, id, SDL_CONTROLLER_BUTTON_Y));
    // Another button alone is stored as a plain code, its SDL number plus one, and not as a chord.
    EXPECT_EQ(m->settings.AssistPads[2], SDL_CONTROLLER_BUTTON_Y + 1);
    // The frame step binds a D-pad direction newly held on the player's pad.
    launcher_model_begin_pad_capture(m, 6);
    // The frame step looks at the pad's held state and needs no event. Steps with nothing held
    // leave the capture waiting.
    launcher_capture_frame_step(m);
    launcher_capture_frame_step(m);
    EXPECT_EQ(m->capture_kind, 2) << "nothing held yet";
    SDL_JoystickSetVirtualButton(js, SDL_CONTROLLER_BUTTON_DPAD_DOWN, 1);
    // Without this update the frame step would still see the old state of the virtual button.
    SDL_GameControllerUpdate();
    launcher_capture_frame_step(m);
    EXPECT_EQ(m->capture_kind, 0);
    EXPECT_STREQ(m->pad_labels[0][6], "dpdown") << "Cross, on the pad's D-pad";
    EXPECT_TRUE(launcher_capture_nav_held()) << "navigation waits for the pad to be let go";
    SDL_JoystickSetVirtualButton(js, SDL_CONTROLLER_BUTTON_DPAD_DOWN, 0);
    SDL_GameControllerUpdate();
    // The release is noticed only by another frame step. Until then the press that made the
    // binding can't also move the focus on the screen.
    launcher_capture_frame_step(m);
    EXPECT_FALSE(launcher_capture_nav_held());
}
