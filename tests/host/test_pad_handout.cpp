// Player 1's pad as the title sets it up, the player's settings over it, and
// what the input code and the pad device hold once a session starts.
#include <gtest/gtest.h>

#include <SDL.h>

#include <string>

#include "config/toml_front.h"
#include "host/input/input_config.h"
#include "host/input/pad_sampler.h"
#include "host/startup/pad_handout.h"
#include "host/startup/runtime_paths.h"
#include "host_test_util.h"
#include "virtual_pad_util.h"
#include "psx_irq.h"
#include "psx_memory.h"
#include "psx_sio.h"

using host_test::ScratchDir;
using host_test::write_file;

namespace {

// A plain text search, so the line must be spelled exactly as in the case table, spaces included.
bool has_key(const std::string& text, const std::string& line) { return text.find(line) != std::string::npos; }

// game.toml's preference tables from text and settings.toml from text, layered.
TitlePads layered(const ScratchDir& dir, const std::string& game, const std::string& settings) {
    // The title's values come first and the player's are laid over them in place, so the order of
    // these calls decides who wins. The settings go through a real file because their loader takes
    // a path. It is rewritten on each call, so an empty string also clears the previous case's
    // settings.
    TitlePads t = title_pads_of(PSXVantroV4::parse_runtime_block(PSXVantroV4::toml_parse_text(game, "game.toml"), "/"));
    write_file(dir.file("settings.toml"), settings);
    apply_player_pads(PSXVantroV4::load_user_settings(dir.file("settings.toml")), t);
    return t;
}

TEST(PadHandout, TitleSetUpWithThePlayersChoicesReachesTheSession) {
    ScratchDir dir;
    // Mode 1 is analog and 2 is digital, as the p1_mode rows show. The remaining columns are what
    // the session must hold after the hand-over.
    struct Case {
        const char* game;
        const char* settings;
        const char* device;
        int mode, deadzone, anti;
        bool locked, legacy, multitap_analog, ffb, invert;
    } cases[] = {
        {"", "", "keyboard", 1, 0, 0, false, false, true, false, false},
        {"[runtime]\ncontroller = \"digital\"\n", "", "keyboard", 2, 0, 0, false, false, true, false, false},
        // The table's modes are more specific than the kind of pad.
        {"[runtime]\ncontroller = \"digital\"\n[controller]\np1_analog = true\n", "", "keyboard", 1, 0, 0, false, false,
         true, false, false},
        {"[controller]\np1_device = \"mouse\"\np1_mode = \"digital\"\ndeadzone = 5000\nanti_deadzone = 3000\n"
         "legacy_pad_config = true\n",
         "", "mouse", 2, 5000, 3000, false, true, true, false, false},
        {"[controller]\np1_device = \"mouse\"\np1_mode = \"digital\"\ndeadzone = 5000\nanti_deadzone = 3000\n",
         "[controller]\np1_device = \"keyboard\"\np1_mode = \"analog\"\np1_deadzone = 1000\nanti_deadzone = 200\n",
         "keyboard", 1, 1000, 200, false, false, true, false, false},
        // Locks keep the title's device and mode, not its dead zones.
        {"[controller]\np1_device = \"mouse\"\np1_mode = \"digital\"\nlock_mode = true\nlock_device = true\n",
         "[controller]\np1_device = \"keyboard\"\np1_mode = \"analog\"\ndeadzone = 1000\n", "mouse", 2, 1000, 0, true,
         false, true, false, false},
        // The player's multitap choice counts only where the title offers a multitap.
        {"[controller]\nmultitap_analog = false\n", "[controller]\nmultitap_analog = true\n", "keyboard", 1, 0, 0,
         false, false, true, false, false},
        {"[controller]\nmultitap = false\nmultitap_analog = false\n", "[controller]\nmultitap_analog = true\n",
         "keyboard", 1, 0, 0, false, false, false, false, false},
        {"[controller]\nexperimental_jogcon_force_feedback = true\nexperimental_jogcon_force_feedback_invert = true\n",
         "", "keyboard", 1, 0, 0, false, false, true, true, true},
        {"[controller]\nexperimental_jogcon_force_feedback = true\nexperimental_jogcon_force_feedback_invert = true\n",
         "[controller]\njogcon_force_feedback = false\nexperimental_jogcon_force_feedback_invert = false\n", "keyboard",
         1, 0, 0, false, false, true, false, false},
        {"", "[controller]\njogcon_force_feedback = true\nexperimental_jogcon_force_feedback_invert = true\n",
         "keyboard", 1, 0, 0, false, false, true, true, true},
    };
    for (const Case& c : cases) {
        const TitlePads t = layered(dir, c.game, c.settings);
        const std::string at = std::string(c.game) + "--\n" + c.settings;
        EXPECT_EQ(t.device, c.device) << at;
        EXPECT_EQ(t.mode, c.mode) << at;
        // Each case starts from a fresh pad device, and the player's device and mode are set
        // before the hand-over, in the order the session needs them. Otherwise flags such as the
        // legacy setting could carry over from the case before.
        sio_init();
        set_player_device(g_players[0], t.device, t.mode);
        ::testing::internal::CaptureStderr();
        // Only the hand-over runs while stderr is captured, so the text searched below can come
        // from nothing else.
        hand_pads_to_session(t);
        const std::string out = ::testing::internal::GetCapturedStderr();
        // In the row where both sides give values, the player's p1_deadzone of 1000 replaces the
        // title's 5000, and the anti dead zone becomes 200 instead of 3000.
        EXPECT_EQ(g_players[0].deadzone, c.deadzone) << at;
        EXPECT_EQ(controller_anti_deadzone, c.anti) << at;
        // A locked mode means that it cannot be switched during play.
        EXPECT_EQ(live_pad_mode(0), !c.locked) << at;
        EXPECT_EQ(sio_get_legacy_cfg(), c.legacy) << at;
        EXPECT_EQ(sio_get_multitap_analog(), c.multitap_analog) << at;
        EXPECT_EQ(psx_jogcon_ffb_player_enabled(), c.ffb) << at;
        EXPECT_EQ(g_jogcon_ffb_invert, c.invert) << at;
        // The message follows the title's text, not the final state. It is expected even where the
        // player turns the feedback off, and it is not expected where only the player turns it on.
        EXPECT_EQ(out.find("JogCon force feedback on by the title's default") != std::string::npos,
                  has_key(c.game, "experimental_jogcon_force_feedback = true"))
            << at << out;
    }
    // The dead zones, the feedback switches and the pad flags are held globally, so default values
    // are handed over to keep the last case out of later tests.
    hand_pads_to_session(TitlePads{});
}

// The dead zones reach the sticks of the player's gamepad: the title's, the
// player's over it, and input.ini's where neither gives one.
TEST(PadHandout, DeadZonesShapeTheGamepadsSticks) {
    ScratchDir dir;
    const int index = host_test::attach_virtual_controller("Virtual Test Pad");
    ASSERT_GE(index, 0) << SDL_GetError();
    // Setting a virtual axis takes an open joystick handle. This one belongs to the test and is
    // separate from the gamepad that the player slot opens.
    SDL_Joystick* joy = SDL_JoystickOpen(index);
    ASSERT_NE(joy, nullptr);
    memory_init();
    interrupts_init();
    // Sends path lookups to the scratch directory, so the result does not depend on a
    // configuration next to the test program.
    runtime_paths_set_exe_dir_for_testing(dir.path());
    load_input_config(dir.file("psxvantro").c_str());
    // The stick is at 8000 in every row. Inside a dead zone of 10000 it reads as the centre, 0x80,
    // and the player's smaller zone of 1000 gives more travel than 3277 does: 0xA7 against 0x9C.
    // In the last row the player's 0 cancels the title's 16000, so 0 counts as a choice and not as
    // a missing value.
    struct Case {
        const char* game;
        const char* settings;  // settings.toml's [controller] lines
        uint8_t lx;            // the left stick held at x = 8000
    } cases[] = {
        {"", "", 0x9C},  // input.ini's 3277
        {"[controller]\ndeadzone = 10000\n", "", 0x80},
        {"[controller]\ndeadzone = 10000\n", "p1_deadzone = 1000\n", 0xA7},
        {"[controller]\nanti_deadzone = 16000\n", "", 0xD0},
        {"", "anti_deadzone = 16000\n", 0xD0},
        {"[controller]\nanti_deadzone = 16000\n", "anti_deadzone = 0\n", 0x9C},
    };
    // The axis is set once and keeps its value for all cases. The update call makes SDL take over
    // the new position before it is read.
    SDL_JoystickSetVirtualAxis(joy, SDL_CONTROLLER_AXIS_LEFTX, 8000);
    SDL_GameControllerUpdate();
    for (const Case& c : cases) {
        const TitlePads t = layered(dir, c.game, std::string("[controller]\np1_device = \"gamepad\"\n") + c.settings);
        sio_init();
        // Lets go of the gamepad opened for the previous case, so that refresh_player_devices
        // opens it again under the new settings.
        close_player(g_players[0]);
        set_player_device(g_players[0], t.device, t.mode);
        hand_pads_to_session(t);
        refresh_player_devices();
        ASSERT_NE(g_players[0].gamepad, nullptr);
        // Has to be repeated in every case, after sio_init has put the pad device back to its
        // starting state.
        sio_set_pad_analog(0, 1, 0x80, 0x80, 0x80, 0x80);  // the guest switched to analog
        // Runs one host frame of pad sampling, which carries the stick through the dead zones into
        // the device read below.
        pad_input_host_frame({});
        uint8_t st[4];
        sio_get_pad_sticks(0, st);
        EXPECT_EQ(st[0], c.lx) << c.game << "--\n" << c.settings;
        // The vertical axis was never moved. It must stay centred even with an anti dead zone of
        // 16000, which may only lift a stick that is off centre.
        EXPECT_EQ(st[1], 0x80);
    }
    // The defaults go back first, then the input code gives up its gamepad. Only after that are
    // the test's own handle closed and the virtual device detached, with SDL shut down last.
    hand_pads_to_session(TitlePads{});
    pad_input_shutdown();
    SDL_JoystickClose(joy);
    SDL_JoystickDetachVirtual(index);
    SDL_Quit();
}

// The launcher's pages show the pad as start-up would set it up, and what
// they change becomes the player's settings, apart from what the title locks.
TEST(PadHandout, LauncherPagesShowThePadAndTheirChangesBecomeSettings) {
    const std::string guid = "03000000de2800000000000000000000";
    struct Shown {
        const char* device;
        int mode, deadzone;
        LauncherPad pad;
    } shown[] = {
        {"keyboard", 1, 0, {1, "", 1, 10}},
        {"mouse", 1, 0, {3, "", 1, 10}},  // the PlayStation mouse and the light gun are sources of their own
        {"guncon", 1, 0, {4, "", 1, 10}},
        {"Gamepad", 2, 16384, {2, "", 2, 50}},
        {guid.c_str(), 1, 1000, {2, guid, 1, 0}},
        {"none", 3, 32767, {1, "", 3, 50}},  // none shows as the keyboard; mode 3 is the NeGcon
    };
    // The percentage is a rounded view of a raw value out of 32767. 16384 shows as 50, 1000 is
    // about 3 % and shows as 0, and 32767 is held at 50. A raw 0 shows as 10.
    for (const Shown& c : shown) {
        TitlePads t;
        t.device = c.device;
        t.mode = c.mode;
        t.deadzone = c.deadzone;
        const LauncherPad l = launcher_pad_of(t);
        EXPECT_EQ(l.source, c.pad.source) << c.device;
        EXPECT_EQ(l.guid, c.pad.guid) << c.device;
        EXPECT_EQ(l.type, c.pad.type) << c.device;
        EXPECT_EQ(l.deadzone_pct, c.pad.deadzone_pct) << c.device;
        PSXVantroV4::UserSettings s;
        // Passing the same pad as before and after stands for a page that was opened and left
        // alone. Nothing may be stored then, because the view loses detail: writing it back would
        // turn a dead zone of 1000 into 0 and the device "none" into the keyboard.
        EXPECT_FALSE(take_launcher_pad(l, l, t, s)) << c.device;
        EXPECT_FALSE(s.has_port_device[0] || s.has_port_mode[0] || s.has_port_deadzone[0]) << c.device;
    }
    // A row lists only what should be stored. 25 % of 32767 is 8191.75, which is cut to 8191.
    struct Taken {
        bool device_locked, mode_locked;
        LauncherPad now;
        const char* device;  // nullptr: not taken
        int mode, deadzone;  // 0: not taken
    } taken[] = {
        {false, false, {2, "abc", 2, 25}, "abc", 2, 8191}, {false, false, {2, "", 1, 10}, "gamepad", 0, 0},
        {false, false, {0, "", 1, 10}, "none", 0, 0},      {false, false, {4, "", 3, 10}, "guncon", 3, 0},
        {true, true, {2, "abc", 2, 25}, nullptr, 0, 8191},
    };
    for (const Taken& c : taken) {
        TitlePads t;
        t.device_locked = c.device_locked;
        t.mode_locked = c.mode_locked;
        PSXVantroV4::UserSettings s;
        // The pad shown for default settings is the starting point, and only fields that differ
        // from it are taken. Changing the source alone stores a device but no mode or dead zone.
        // The call returns true even with both locks on, since the dead zone is still stored.
        EXPECT_TRUE(take_launcher_pad(launcher_pad_of(t), c.now, t, s));
        // The has_ flags are checked in both directions, so a value that was written although the
        // title locks it, or although it did not change, fails the test.
        EXPECT_EQ(s.has_port_device[0], c.device != nullptr);
        if (c.device) EXPECT_EQ(s.port_device[0], c.device);
        EXPECT_EQ(s.has_port_mode[0], c.mode != 0);
        if (c.mode) EXPECT_EQ(s.port_mode[0], c.mode);
        EXPECT_EQ(s.has_port_deadzone[0], c.deadzone != 0);
        if (c.deadzone) EXPECT_EQ(s.port_deadzone[0], c.deadzone);
    }
}

}  // namespace
