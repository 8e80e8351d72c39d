// The host setters mods call: what each accepts, what it stores, and that a
// refusal changes nothing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "debug/server/debug_internal.h"
#include "host/input/mod_input.h"
#include "host/input/vi_haptics.h"
#include "host/menu/hotkeys.h"
#include "host/menu/menu_host.h"
#include "host/menu/osd.h"
#include "host/session_mod_setters.h"
#include "host/frame/host_haptics.h"
#include "present/frame/present.h"
#include "psx_widescreen.h"
#include "state/rewind.h"
#include "state/savestate_slots.h"

namespace {

// Calls the mod-facing setters directly and checks each return value, 1 for accepted and 0 for
// refused, against the globals and query functions where the result should show. That state is
// process-wide, so the fixture resets the setters before and after each test, and TearDown also
// puts the pacing, vsync and renderer globals back by hand. Haptics, save-state and rewind state
// lies outside the fixture, so the tests that change it undo it themselves. Refusals are followed
// by a read of the stored value, which must still be the earlier one.
struct ModSetters : ::testing::Test {
    void SetUp() override { psx_mod_host_setters_reset(); }
    void TearDown() override {
        psx_mod_host_setters_reset();
        g_frame_period_ms = g_guest_frame_period_ms = 16.71756897203326;
        g_video_vsync = 1;
        g_video_renderer = 1;
    }
};

TEST_F(ModSetters, NativeVblankRate) {
    struct Case {
        uint32_t fps;
        int ok, vsync_after;
        double period;
        const char* log;
    };
    // Rates 59 and 1001 are refused and keep the starting period and vsync. 60 keeps vsync on,
    // while 61 turns it off and stores 1000 / 61 = 16.3934 ms. 0 is accepted as uncapped and
    // stored as a period of 0.0.
    const Case cases[] = {
        {59, 0, 1, 16.71756897203326, "psxvantro: mod rejected invalid native VBlank rate 59 FPS\n"},
        {60, 1, 1, 1000.0 / 60, "psxvantro: mod selected native guest VBlank pacing at 60 FPS (16.6667 ms/frame)\n"},
        {61, 1, 0, 1000.0 / 61, "psxvantro: mod selected native guest VBlank pacing at 61 FPS (16.3934 ms/frame)\n"},
        {0, 1, 0, 0.0, "psxvantro: mod selected uncapped native guest VBlank pacing\n"},
        {1001, 0, 1, 16.71756897203326, "psxvantro: mod rejected invalid native VBlank rate 1001 FPS\n"},
    };
    for (const Case& c : cases) {
        // Called as a plain function so that each row starts from the same pacing. Without it the
        // 1001 row would find the 0.0 period and disabled vsync left by the uncapped row, and its
        // "unchanged" values would not match.
        TearDown();
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(psx_mod_set_native_vblank_rate(c.fps), c.ok) << c.fps;
        // Both streams are joined, so a row fixes the whole text whichever stream carries it, and
        // an extra line fails it. Fetching also ends both captures, which must happen before the
        // next row starts new ones.
        const std::string out = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
        EXPECT_EQ(out, c.log) << c.fps;
        EXPECT_EQ(g_video_vsync, c.vsync_after) << c.fps;
        EXPECT_DOUBLE_EQ(g_frame_period_ms, c.period) << c.fps;
        EXPECT_DOUBLE_EQ(g_guest_frame_period_ms, c.period) << c.fps;
    }
}

TEST_F(ModSetters, RangesOfTheSessionValues) {
    // The second argument counts only when the first is 0, and 256 is the highest rate taken. A
    // refusal leaves the divisor at -1, its unset value.
    EXPECT_EQ(psx_mod_set_disc_speed(0, 0), 0);
    EXPECT_EQ(psx_mod_set_disc_speed(0, 257), 0);
    EXPECT_EQ(g_mod_disc_speed_divisor, -1);
    EXPECT_EQ(psx_mod_set_disc_speed(0, 256), 1);
    EXPECT_EQ(g_mod_disc_speed_divisor, 0);
    EXPECT_EQ(g_mod_disc_instant_rate, 256);
    // A non-zero divisor wins: 999 is beyond the rate limit, yet the call is accepted and the rate
    // goes back to -1. The refused 1025 below must then leave 1024 in place, not unset it.
    EXPECT_EQ(psx_mod_set_disc_speed(1024, 999), 1);
    EXPECT_EQ(g_mod_disc_speed_divisor, 1024);
    EXPECT_EQ(g_mod_disc_instant_rate, -1);
    EXPECT_EQ(psx_mod_set_disc_speed(1025, 1), 0);
    EXPECT_EQ(g_mod_disc_speed_divisor, 1024);

    EXPECT_EQ(psx_mod_set_load_acceleration(1024, 60), 1);
    EXPECT_EQ(psx_mod_set_load_acceleration(1025, 0), 0);
    EXPECT_EQ(psx_mod_set_load_acceleration(0, 61), 0);
    // Read after both refusals, each of which breaks one limit only, so neither may store its
    // valid half.
    EXPECT_EQ(g_mod_load_wall_multiplier, 1024);
    EXPECT_EQ(g_mod_load_release_frames, 60);

    EXPECT_EQ(psx_mod_set_controller_mode_override(1, 1), 0);
    EXPECT_EQ(psx_mod_set_controller_mode_override(0, 3), 0);
    EXPECT_EQ(g_mod_controller_mode_override, -1);
    EXPECT_EQ(psx_mod_set_controller_mode_override(0, 2), 1);
    EXPECT_EQ(g_mod_controller_mode_override, 2);

    EXPECT_EQ(psx_mod_allow_direct_shortcut(4), 0);
    EXPECT_EQ(g_direct_shortcut_allowed, 0u);
    EXPECT_EQ(psx_mod_allow_direct_shortcut(2), 1);
    EXPECT_EQ(psx_mod_allow_direct_shortcut(0), 1);
    // Each accepted index sets its own bit: (1 << 2) | (1 << 0) = 5. The second call adds to the
    // first instead of replacing it.
    EXPECT_EQ(g_direct_shortcut_allowed, 5u);

    // Starts from 0 so that the switch to 1 made by an accepted artwork path is visible, and so
    // that a refused call can be seen to leave the renderer alone.
    g_video_renderer = 0;
    EXPECT_EQ(psx_mod_set_bezel_artwork(""), 0);
    EXPECT_EQ(psx_mod_set_bezel_artwork(nullptr), 0);
    EXPECT_EQ(g_video_renderer, 0);
    EXPECT_EQ(psx_mod_set_bezel_artwork("art/bezel.png"), 1);
    EXPECT_EQ(g_video_renderer, 1);
    EXPECT_STREQ(psx_mod_bezel_artwork(), "art/bezel.png");

    EXPECT_EQ(psx_mod_set_side_fill(4), 0);
    EXPECT_EQ(psx_mod_set_auto_skip_fmv(2), 0);
    EXPECT_EQ(psx_mod_set_auto_skip_fmv(1), 1);
    EXPECT_EQ(g_auto_skip_fmv, 1);
    EXPECT_EQ(psx_mod_set_frame_interpolation(1), 0);

    // The band extension lands in the widescreen layer the GPU reads.
    EXPECT_EQ(psx_mod_set_widescreen_band_extension(1), 1);
    EXPECT_EQ(gpu_ws_band_extension(nullptr), 1);

    // The session reset puts everything back to unset.
    psx_mod_host_setters_reset();
    EXPECT_EQ(gpu_ws_band_extension(nullptr), 0);
    // Unset is -1 for the divisor but 0 for the shortcut mask and the FMV flag, so the reset
    // cannot simply zero everything.
    EXPECT_EQ(g_mod_disc_speed_divisor, -1);
    EXPECT_EQ(g_direct_shortcut_allowed, 0u);
    EXPECT_EQ(g_auto_skip_fmv, 0);
}

TEST_F(ModSetters, HostRumbleAndFrameHooks) {
    psx_host_haptics_release();
    EXPECT_EQ(psx_mod_set_host_rumble(1, 1, 1), 0);
    // The request is stamped with this counter, which is how 77 comes back as start_vblank.
    g_rumble_vblank = 77;
    EXPECT_EQ(psx_mod_set_host_rumble(0, 1, 300), 1);
    PsxModRumble r{};
    ASSERT_EQ(psx_mod_last_rumble(&r), 1);
    EXPECT_EQ(r.first_motor, 65535u);
    EXPECT_EQ(r.second_motor, 65535u);
    EXPECT_EQ(r.start_vblank, 77u);
    EXPECT_EQ(r.vblanks, 8u);
    // The shared router carries it in source slot 1 for 8 vertical blanks.
    ViHaptics* h = psx_host_haptics_acquire();
    ASSERT_NE(h, nullptr);
    uint16_t low = 0, high = 0;
    // Started at 77 for 8 blanks, the rumble ends at 85: blank 80 falls inside it at full
    // strength, and 86 is past it and reads 0.
    vi_haptics_values(h, 0, 80, 0, &low, &high);
    EXPECT_EQ(low, 65535);
    EXPECT_EQ(high, 65535);
    vi_haptics_values(h, 0, 86, 0, &low, &high);
    EXPECT_EQ(low, 0);
    psx_host_haptics_release();

    // Without haptics the request is still accepted; nothing rumbles and nothing aborts.
    PsxHapticsFactory old = psx_host_haptics_set_factory([](const char** why) -> ViHaptics* {
        *why = "none";
        return nullptr;
    });
    // Captured only to keep the output quiet; the text is not checked here.
    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_mod_set_host_rumble(0, 1, 1), 1);
    testing::internal::GetCapturedStderr();
    psx_host_haptics_release();
    psx_host_haptics_set_factory(old);

    // Static because lambdas without captures can reach only such variables. Each hook stores the
    // counter as it runs, so 1 and 2 prove both registration order and a single call each; a
    // second call would overwrite them with higher numbers. The null registration must not break
    // the run.
    static int order = 0, first = 0, second = 0;
    mod_register_frame_hook(nullptr);
    mod_register_frame_hook([] { first = ++order; });
    mod_register_frame_hook([] { second = ++order; });
    mod_run_frame_hooks();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
}

// A mod's save-state block refuses saves and loads wherever they are asked
// for, drops what was queued, and lifting it lets them through again.
TEST_F(ModSetters, TheSaveStateBlockRefusesEverySaveAndLoad) {
    namespace fs = std::filesystem;
    // The process id keeps test processes running at the same time out of each other's folder.
    const fs::path dir = fs::temp_directory_path() / ("psxv-mod-block-" + std::to_string(getpid()));
    fs::remove_all(dir);
    savestate_configure(dir.c_str(), 0x1234u, 0x80010000u, nullptr, 0);
    savestate_set_title_blocked(0);
    ASSERT_EQ(savestate_request_save(3), 1);
    ASSERT_EQ(savestate_pending(), 1);
    // Clears any earlier failure, so the 1 read after blocking can only come from the queued save
    // being dropped.
    savestate_take_save_failed();

    EXPECT_EQ(psx_mod_set_savestate_blocked(1), 1);
    EXPECT_EQ(savestate_title_blocked(), 1);
    EXPECT_EQ(savestate_pending(), 0) << "the queued save is dropped";
    EXPECT_EQ(savestate_take_save_failed(), 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(savestate_request_save(0), 0);
    EXPECT_EQ(savestate_request_load(0), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "savestate: Save states are unavailable in this game mode\n"
              "savestate: Save states are unavailable in this game mode\n");
    // The hotkeys, the game menu and the debug server answer the same.
    host_osd_reset();
    // The on-screen message was reset just before, so the text found next must come from this
    // refusal.
    EXPECT_EQ(savestate_submit_slot(0, 1), 0);
    EXPECT_STREQ(host_osd_message(), "Save states are unavailable in this game mode");
    EXPECT_EQ(mh_state_available(), 0);
    testing::internal::CaptureStderr();
    const nlohmann::json r =
        nlohmann::json::parse(debug_server_run_line(R"({"cmd":"savestate","id":4,"slot":0,"op":"save"})"));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(r["ok"], false) << r;
    // Still 0 after the direct, slot and debug server requests: a refused save must not stay
    // queued and run once the block is lifted.
    EXPECT_EQ(savestate_pending(), 0);

    EXPECT_EQ(psx_mod_set_savestate_blocked(0), 1);
    EXPECT_EQ(savestate_title_blocked(), 0);
    EXPECT_EQ(mh_state_available(), 1);
    EXPECT_EQ(savestate_request_save(0), 1);
    // Blocking drops the queue, so setting and lifting the block serves as a flush for the save
    // just accepted. That drop counts as a failed save, which is why the flag is taken afterwards.
    savestate_set_title_blocked(1);  // nothing left queued for the tests after this one
    savestate_set_title_blocked(0);
    savestate_take_save_failed();
    host_osd_reset();

    // Rewind has its own block, set and lifted here while the save-state block stays off.
    EXPECT_EQ(psx_mod_set_rewind_blocked(1), 1);
    EXPECT_EQ(psx_rewind_title_blocked(), 1);
    EXPECT_EQ(psx_mod_set_rewind_blocked(0), 1);
    EXPECT_EQ(psx_rewind_title_blocked(), 0);
    fs::remove_all(dir);
}

}  // namespace
