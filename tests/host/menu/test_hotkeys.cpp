// The host shortcuts through the event drain's key-down handler with the
// default keymap: each confirms on the OSD what it changed, and the ones
// with state keep it where the rest of the host reads it; shortcuts bound to
// one gamepad button, and the buttons they take from the game.
#include <gtest/gtest.h>
#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "host/input/host_keymap.h"
#include "host/input/input_config.h"
#include "host/input/pad_sampler.h"
#include "host/menu/hotkeys.h"
#include "host/menu/pause_loops.h"
#include "host/menu/osd.h"
#include "host/session_replay.h"
#include "host/frame/frame_diagnostics.h"
#include "host/frame/performance_panel.h"
#include "present/frame/present.h"
#include "present/frame/video_resolution.h"
#include "host/session_mod_setters.h"
#include "state/rewind.h"
#include "tests/host/virtual_pad_util.h"

namespace {

SDL_KeyboardEvent key(int32_t sym, int32_t scan, uint16_t mod = 0) {
    SDL_KeyboardEvent k{};
    k.type = SDL_KEYDOWN;
    k.keysym.sym = sym;
    k.keysym.scancode = SDL_Scancode(scan);
    k.keysym.mod = mod;
    return k;
}

std::string press(const SDL_KeyboardEvent& k) {
    host_osd_reset();
    EXPECT_EQ(host_hotkeys_key_down(&k), 1);
    const char* m = host_osd_message();
    return m ? m : "";
}

const SDL_KeyboardEvent kF6 = key(SDLK_F6, SDL_SCANCODE_F6), kCtrlF6 = key(SDLK_F6, SDL_SCANCODE_F6, KMOD_LCTRL),
                        kF = key(SDLK_f, SDL_SCANCODE_F), kF9 = key(SDLK_F9, SDL_SCANCODE_F9),
                        kCtrlF10 = key(SDLK_F10, SDL_SCANCODE_F10, KMOD_LCTRL);

TEST(Hotkeys, EachShortcutConfirmsWhatItChanged) {
    host_keymap_load(nullptr);
    // Scanlines flip the video settings' switch and keep the strength.
    psx_video_set_scanlines(0, 0.25f);
    EXPECT_EQ(press(kF6), "Scanlines on");
    float strength = 0;
    EXPECT_EQ(psx_video_get_scanlines(&strength), 1);
    EXPECT_FLOAT_EQ(strength, 0.25f);
    EXPECT_EQ(press(kF6), "Scanlines off");
    EXPECT_EQ(psx_video_get_scanlines(nullptr), 0);
    psx_video_set_scanlines(1, 2.0f);  // out of range: the strength stays
    psx_video_get_scanlines(&strength);
    EXPECT_FLOAT_EQ(strength, 0.25f);
    psx_video_set_scanlines(0, 0.5f);

    // Port swap twice is back in port 1.
    EXPECT_EQ(press(kCtrlF6), "Controller 1 is in console port 2");
    EXPECT_EQ(press(kCtrlF6), "Controller 1 is in console port 1");

    // The toggle shortcut latches fast forward with the speed it runs at.
    setenv("PSX_FAST_FORWARD_SPEED", "max", 1);
    g_manual_turbo_latched = 0;
    EXPECT_EQ(press(kF9), "Fast forward: max (locked)");
    EXPECT_EQ(g_manual_turbo_latched, 1);
    EXPECT_EQ(press(kF9), "Fast forward: off");
    unsetenv("PSX_FAST_FORWARD_SPEED");
}

TEST(Hotkeys, ThePerformanceDisplayStartsFromTheEnvironment) {
    host_keymap_load(nullptr);
    setenv("PSX_FPS_TELEMETRY", "1", 1);
    fps_telemetry_set(-1);
    EXPECT_EQ(press(kF), "Performance display off") << "on from the environment, so the first toggle turns it off";
    unsetenv("PSX_FPS_TELEMETRY");
    EXPECT_EQ(fps_telemetry_enabled(), 0);
    host_osd_set_stats("x");
    EXPECT_EQ(press(kF), "Performance display on");
    EXPECT_EQ(fps_telemetry_enabled(), 1);
    fps_telemetry_set(0);
}

TEST(Hotkeys, ThePanelOfTheSoftwarePathHasNoDrawCounts) {
    g_video_renderer = 0;
    EXPECT_STREQ(performance_panel_update(0, 0, 1), "Performance display: measuring...");
    const std::string panel = performance_panel_update(59.9, 1.0, 0);
    EXPECT_EQ(panel.rfind("Game 59.9 fps  1.00x", 0), 0u) << panel;
    EXPECT_NE(panel.find("\nSoftware  "), std::string::npos) << panel;
    EXPECT_EQ(panel.substr(panel.rfind('\n') + 1), "Draws -");
    EXPECT_EQ(std::count(panel.begin(), panel.end(), '\n'), 5);
}

TEST(Hotkeys, MouseCaptureIsOnlyForTheGameMouse) {
    host_keymap_load(nullptr);
    PlayerInput& p1 = g_players[0];
    const PlayerInput saved = p1;
    p1.kind = PK_KEYBOARD;
    host_osd_reset();
    EXPECT_EQ(host_hotkeys_key_down(&kCtrlF10), 0) << "without the game mouse the key is not taken";
    p1.kind = PK_MOUSE;
    g_mouse_capture_wanted = true;
    EXPECT_EQ(press(kCtrlF10), "Mouse released (Ctrl+F10 captures)");
    EXPECT_FALSE(g_mouse_capture_wanted);
    EXPECT_EQ(press(kCtrlF10), "Mouse captured (Ctrl+F10 releases)");
    p1 = saved;
}

// Rewind on the left stick button and fast forward on the right shoulder, each
// alone: where the title names one as its direct shortcut or a mod of the
// session lets it fire without Back, it takes its button from the game, and
// rewind does so only while it can open.
TEST(Hotkeys, OneButtonShortcutsAndTheButtonsTheyTake) {
    const int index = host_test::attach_virtual_controller("Virtual Shortcut Pad");
    ASSERT_GE(index, 0) << SDL_GetError();
    SDL_Joystick* joy = SDL_JoystickOpen(index);
    g_players[0].gamepad = SDL_GameControllerOpen(index);
    ASSERT_NE(g_players[0].gamepad, nullptr) << SDL_GetError();
    constexpr int kL3 = SDL_CONTROLLER_BUTTON_LEFTSTICK, kR1 = SDL_CONTROLLER_BUTTON_RIGHTSHOULDER;
    const int32_t chords[4] = {1000 + (1 << kL3), 0, 1000 + (1 << kR1), 0};
    host_menu_set_pad_chords(chords);
    const auto hold = [&](int button, bool down) {
        SDL_JoystickSetVirtualButton(joy, button, down);
        SDL_GameControllerUpdate();
    };
    psx_rewind_set_enabled(1);
    psx_rewind_configure(0, 0x80010000u);
    ASSERT_TRUE(psx_rewind_enabled());
    const struct {
        bool rewind_on, rewind_blocked;
        uint32_t allowed;
        int title;  // the title's direct shortcut
        bool rewind_fires, fast_forward_fires;
        uint32_t taken;
    } cases[] = {
        {true, false, 0b0101, -1, true, true, 1u << kL3 | 1u << kR1},
        {false, false, 0b0101, -1, false, true, 1u << kR1},
        {true, true, 0b0101, -1, false, true, 1u << kR1},
        {true, false, 0b0100, -1, false, true, 1u << kR1},
        {true, false, 0b0000, -1, false, false, 0},
        {true, false, 0b0000, 0, true, false, 1u << kL3},
        {true, false, 0b0000, 2, false, true, 1u << kR1},
        {true, false, 0b0001, 2, true, true, 1u << kL3 | 1u << kR1},
        {false, false, 0b0000, 0, false, false, 0},
        {true, true, 0b0000, 0, false, false, 0},
        {true, false, 0b0000, 1, false, false, 0},
    };
    hold(kL3, true);
    hold(kR1, true);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "rewind on " << c.rewind_on << ", blocked " << c.rewind_blocked
                                        << ", allowed " << c.allowed << ", title " << c.title);
        psx_rewind_set_enabled(c.rewind_on);
        psx_rewind_set_title_blocked(c.rewind_blocked);
        g_direct_shortcut_allowed = c.allowed;
        g_title_direct_shortcut = c.title;
        EXPECT_EQ(hotkey_shortcut_down(0, chords[0]) != 0, c.rewind_fires);
        EXPECT_EQ(hotkey_shortcut_down(2, chords[2]) != 0, c.fast_forward_fires);
        host_menu_set_pad_chords(chords);  // forgets what earlier cases latched
        host_menu_claim_pad_buttons();
        EXPECT_EQ(g_p1_claimed_buttons, c.taken);
    }
    g_title_direct_shortcut = -1;
    // With Back held the chord fires whatever rewind can do; the toggle itself says why it cannot open.
    hold(SDL_CONTROLLER_BUTTON_BACK, true);
    EXPECT_NE(hotkey_shortcut_down(0, chords[0]), 0);
    hold(SDL_CONTROLLER_BUTTON_BACK, false);

    // A button taken while rewind could open stays taken until it is released.
    psx_rewind_set_enabled(1);
    psx_rewind_set_title_blocked(0);
    g_direct_shortcut_allowed = 0b0001;
    host_menu_set_pad_chords(chords);
    host_menu_claim_pad_buttons();
    EXPECT_EQ(g_p1_claimed_buttons, 1u << kL3);
    psx_rewind_set_title_blocked(1);
    host_menu_claim_pad_buttons();
    EXPECT_EQ(g_p1_claimed_buttons, 1u << kL3) << "held since it was taken";
    hold(kL3, false);
    host_menu_claim_pad_buttons();
    EXPECT_EQ(g_p1_claimed_buttons, 0u);

    psx_rewind_set_title_blocked(0);
    psx_rewind_shutdown();
    psx_rewind_set_enabled(0);
    g_direct_shortcut_allowed = 0;
    host_menu_set_pad_chords(nullptr);
    SDL_GameControllerClose(g_players[0].gamepad);
    g_players[0].gamepad = nullptr;
    SDL_JoystickClose(joy);
    SDL_JoystickDetachVirtual(index);
    SDL_Quit();
}

}  // namespace
