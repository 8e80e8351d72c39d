// The host shortcuts through the event drain's key-down handler with the
// default keymap: each confirms on the OSD what it changed, and the ones
// with state keep it where the rest of the host reads it.
#include <gtest/gtest.h>
#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "host/input/host_keymap.h"
#include "host/input/input_config.h"
#include "host/input/pad_sampler.h"
#include "host/menu/hotkeys.h"
#include "host/menu/osd.h"
#include "host/session_replay.h"
#include "present/frame_diagnostics.h"
#include "present/performance_panel.h"
#include "present/present.h"
#include "present/video_resolution.h"

namespace {

// Builds the event by hand, so nothing passes through SDL's queue. The struct starts zeroed, which
// leaves repeat at 0. Both the symbol and the scancode are filled in, so a keymap may match on
// either.
SDL_KeyboardEvent key(int32_t sym, int32_t scan, uint16_t mod = 0) {
    SDL_KeyboardEvent k{};
    k.type = SDL_KEYDOWN;
    k.keysym.sym = sym;
    k.keysym.scancode = SDL_Scancode(scan);
    k.keysym.mod = mod;
    return k;
}

// Clears the OSD first, so the text returned can only come from this press. It also expects the
// handler to take the key (return 1), and a missing message becomes an empty string that matches
// none of the expected texts.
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
    // The second press also leaves the ports unswapped for the tests after this one.
    EXPECT_EQ(press(kCtrlF6), "Controller 1 is in console port 1");

    // The toggle shortcut latches fast forward with the speed it runs at.
    setenv("PSX_FAST_FORWARD_SPEED", "max", 1);
    // The latch is a global that may hold a value from elsewhere. Cleared here, the first F9 must
    // lock and the second must release.
    g_manual_turbo_latched = 0;
    EXPECT_EQ(press(kF9), "Fast forward: max (locked)");
    EXPECT_EQ(g_manual_turbo_latched, 1);
    EXPECT_EQ(press(kF9), "Fast forward: off");
    unsetenv("PSX_FAST_FORWARD_SPEED");
}

TEST(Hotkeys, ThePerformanceDisplayStartsFromTheEnvironment) {
    host_keymap_load(nullptr);
    setenv("PSX_FPS_TELEMETRY", "1", 1);
    // -1 is neither on nor off: the next query takes its answer from PSX_FPS_TELEMETRY, which is
    // why the variable is set before this call.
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
    // The third argument decides between the placeholder text (1) and a full panel built from the
    // two figures (0).
    EXPECT_STREQ(performance_panel_update(0, 0, 1), "Performance display: measuring...");
    const std::string panel = performance_panel_update(59.9, 1.0, 0);
    // A result of 0 from rfind with start 0 means the panel begins with this text.
    EXPECT_EQ(panel.rfind("Game 59.9 fps  1.00x", 0), 0u) << panel;
    EXPECT_NE(panel.find("\nSoftware  "), std::string::npos) << panel;
    EXPECT_EQ(panel.substr(panel.rfind('\n') + 1), "Draws -");
    // Five line breaks make six lines, the draw line being the last one.
    EXPECT_EQ(std::count(panel.begin(), panel.end(), '\n'), 5);
}

TEST(Hotkeys, MouseCaptureIsOnlyForTheGameMouse) {
    host_keymap_load(nullptr);
    PlayerInput& p1 = g_players[0];
    // p1 refers to the global player, so the whole record is copied here and put back at the end.
    const PlayerInput saved = p1;
    p1.kind = PK_KEYBOARD;
    host_osd_reset();
    // Called directly because press() expects the key to be taken, and here it must be left for
    // others.
    EXPECT_EQ(host_hotkeys_key_down(&kCtrlF10), 0) << "without the game mouse the key is not taken";
    p1.kind = PK_MOUSE;
    g_mouse_capture_wanted = true;
    EXPECT_EQ(press(kCtrlF10), "Mouse released (Ctrl+F10 captures)");
    EXPECT_FALSE(g_mouse_capture_wanted);
    EXPECT_EQ(press(kCtrlF10), "Mouse captured (Ctrl+F10 releases)");
    p1 = saved;
}

}  // namespace
