// The presentation's decisions in process: software present geometry, window
// size, fast-forward speed, the late clock, the screenshot mailbox, the pause
// stack, the display-aspect setters and the PNG writer.
#include <gtest/gtest.h>
#include <stb/stb_image.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "config/user_settings.h"
#include "gpu/gpu_backend.h"
#include "gpu/sw_raster.h"
#include "host/session_mod_setters.h"
#include "present/frame/session_services.h"
#include "host/startup/session_reset.h"
#include "host/startup/title_handout.h"
#include "present/dynres/dynres_feed.h"
#include "psx_png_stored.h"
#include "present/frame/present.h"
#include "present/frame/video_resolution.h"
#include "psx_gpu.h"
#include "psx_machine.h"
#include "psx_widescreen.h"

namespace fs = std::filesystem;

namespace {

TEST(PresentGeometry, SoftwareDestinationRectangles) {
    struct Case {
        int logical_w, scale;
        bool pillarbox;
        int lines;
        PsxPresentRect want;
    };
    const Case cases[] = {
        // 320 x 224 at scale 2, pillarboxed: twice its lines, centred in 960 (y = 32).
        {1280, 2, true, 224, {0, 32, 1280, 896}},
        {640, 1, true, 240, {0, 0, 640, 480}},  // 240 lines or more fill the height
        {640, 1, true, 480, {0, 0, 640, 480}},
        {854, 1, true, 240, {107, 0, 640, 480}},  // 4:3 inside a wider logical width
        {854, 1, false, 224, {0, 0, 854, 480}},   // not pillarboxed: the whole logical area
        {640, 1, true, 1, {0, 239, 640, 2}},
    };
    for (const Case& c : cases) {
        PsxPresentRect d = present_sw_destination(c.logical_w, c.scale, c.pillarbox, c.lines);
        EXPECT_EQ(d.x, c.want.x) << c.lines;
        EXPECT_EQ(d.y, c.want.y) << c.lines;
        EXPECT_EQ(d.w, c.want.w) << c.lines;
        EXPECT_EQ(d.h, c.want.h) << c.lines;
    }
}

// Powers the machine on and fills all of VRAM with a pseudo-random pattern,
// each word with the given bits set.
void power_on_with_noisy_vram(uint32_t seed, uint32_t bits) {
    psx_machine_power_on();
    gpu_init();
    gpu_write_gp0(0xA0000000u);
    gpu_write_gp0(0);
    gpu_write_gp0((512u << 16) | 1024u);
    for (int i = 0; i < 1024 * 512 / 2; i++) {
        seed = seed * 1664525u + 1013904223u;
        gpu_write_gp0(seed | bits);
    }
}

// The scan of a 15-bit display gives the GPU's own readout, pixel for pixel, also where
// the display wraps past VRAM's right and bottom edges.
TEST(PresentScan, FifteenBitScanIsTheGpusReadoutAcrossTheWrap) {
    power_on_with_noisy_vram(12345, 0);
    for (uint32_t w : {0x08000001u, 0x06C60260u, 0x07040010u, 0x05000000u | 900u | (400u << 10), 0x03000000u})
        gpu_write_gp1(w);
    PsxScanout scan;
    ASSERT_TRUE(present_scan_display(&scan));
    ASSERT_FALSE(scan.blank);
    GpuDisplayInfo di{};
    gpu_get_display_info(&di);
    ASSERT_EQ(di.x, 900);
    ASSERT_EQ(scan.width, di.width);
    int bad = 0;
    for (int y = 0; y < scan.height; y++)
        for (int x = 0; x < scan.width; x++)
            bad += scan.pixels[size_t(y) * scan.width + x] != gpu_display_pixel_argb(&di, x, y);
    EXPECT_EQ(bad, 0);
}

// A 24-bit picture is scanned in its whole visible frame, placed by its first
// display line, with the trailing margin's columns black.
TEST(PresentScan, TwentyFourBitScanKeepsItsFrameAndBlanksTheTrailingMargin) {
    struct Case {
        int32_t margin;
        uint32_t vrange;  // GP1 07: first and last display line
        int top;          // black rows above the picture
    } cases[] = {{8, 0x07040010u, 0}, {0, 0x07040010u, 0}, {64, 0x07040010u, 0}, {8, 0x07044020u, 16}};
    for (const Case& c : cases) {
        power_on_with_noisy_vram(99, 0x00800080u);  // never black
        for (uint32_t w : {0x08000011u, 0x06C60260u, c.vrange, 0x05000000u, 0x03000000u}) gpu_write_gp1(w);
        g_video_depth24_trailing_margin = c.margin;
        PsxScanout scan;
        ASSERT_TRUE(present_scan_display(&scan));
        g_video_depth24_trailing_margin = 8;
        ASSERT_TRUE(scan.depth24);
        ASSERT_EQ(scan.width, 320);
        ASSERT_EQ(scan.height, 240) << "the whole visible frame";
        GpuDisplayInfo di{};
        gpu_get_display_info(&di);
        int bad = 0;
        for (int y = 0; y < scan.height; y++)
            for (int x = 0; x < scan.width; x++) {
                const bool black = y < c.top || y >= c.top + di.height || x >= scan.width - c.margin;
                const uint32_t want = black ? 0xFF000000u : gpu_display_pixel_argb(&di, x, y - c.top);
                bad += scan.pixels[size_t(y) * scan.width + x] != want;
            }
        EXPECT_EQ(bad, 0) << "margin " << c.margin << ", top " << c.top;
    }
}

// With the software renderer native wide, the scan is the wide surface at the
// renderer's scale: the margins hold what was drawn past the picture's edges,
// the centre is the displayed area (a fill reaches VRAM only).
TEST(PresentScan, NativeWideScanIsTheSoftwareWideSurface) {
    for (int k : {1, 2}) {
        psx_machine_power_on();
        gpu_init();
        gr_backend_table_replace(&SW_BACKEND);
        sw_renderer_set_scale(k);
        gpu_ws_reset_for_tests();
        for (uint32_t w : {0x03000000u, 0x08000001u, 0x05000000u}) gpu_write_gp1(w);
        gpu_write_gp0(0xE3000000u);
        gpu_write_gp0(0xE4000000u | (239u << 10) | 319u);
        gpu_ws_configure(16, 9, 0, 0, 2);
        gpu_ws_set_nw_hud_corners(1);
        for (uint32_t w : {0x02FF0000u, 0x00640064u, 0x00100010u}) gpu_write_gp0(w);  // blue 16 x 16 at (100, 100)
        for (uint32_t w : {0x600000FFu, 0x00100004u, 0x00040008u}) gpu_write_gp0(w);  // red HUD box, pushed left by 53
        PsxScanout scan;
        ASSERT_TRUE(present_scan_display(&scan));
        ASSERT_EQ(scan.width, 426 * k);
        ASSERT_EQ(scan.height, 240 * k);
        EXPECT_FALSE(scan.pillarbox);
        auto at = [&](int x, int y) { return scan.pixels[size_t(y * k) * scan.width + size_t(x * k)]; };
        EXPECT_EQ(at(4, 17), 0xFFFF0000u) << k;          // in the left margin
        EXPECT_EQ(at(53 + 108, 108), 0xFF0000FFu) << k;  // the fill, from the displayed area
        EXPECT_EQ(at(53 + 4, 17), 0xFF000000u) << k;     // the box left the 4:3 picture
        gpu_ws_set_nw_hud_corners(0);
        gpu_ws_reset_for_tests();
        sw_renderer_set_scale(1);
    }
}

TEST(PresentGeometry, WindowSizeFollowsTheAspectAndFitsTheDisplay) {
    struct Case {
        int w;
        uint32_t num, den;
        int dw, dh, want_w, want_h;
    };
    const Case cases[] = {
        {0, 4, 3, 1920, 1040, 640, 480},  // no width: 240 lines per 360 usable, at least twice
        {0, 4, 3, 2560, 1440, 1280, 960},     {1280, 4, 3, 1920, 1040, 1280, 960},
        {2560, 4, 3, 1920, 1040, 1386, 1039},  // too tall: fitted by the usable height (rounded down)
        {100, 4, 3, 0, 0, 640, 480},           // never below 640 wide
        {0, 16, 9, 0, 0, 853, 479},            // no display: 480 lines' worth at the aspect
        {800, 0, 0, 0, 0, 800, 600},           // an empty aspect counts as 4:3
    };
    for (const Case& c : cases) {
        int w = c.w, h = 0;
        clamp_window_aspect_in(&w, &h, c.num, c.den, c.dw, c.dh);
        EXPECT_EQ(w, c.want_w) << c.w << " " << c.num << ":" << c.den;
        EXPECT_EQ(h, c.want_h) << c.w << " " << c.num << ":" << c.den;
    }
}

TEST(PresentCadence, FastForwardSpeed) {
    struct Case {
        const char* env;
        double pref, want;
    };
    const Case cases[] = {
        {"2.345", 4, 2.3}, {"16", 4, 16},     {"17", 3, 3},      {"fast", 2.5, 2.5}, {"0", 4, -1},
        {"max", 4, -1},    {nullptr, 7.5, 5}, {nullptr, 0.5, 1}, {nullptr, NAN, 4},  {nullptr, 2.34, 2.3},
    };
    const double saved = g_fast_forward_preference;
    for (const Case& c : cases) {
        if (c.env) setenv("PSX_FAST_FORWARD_SPEED", c.env, 1);
        else unsetenv("PSX_FAST_FORWARD_SPEED");
        g_fast_forward_preference = c.pref;
        EXPECT_DOUBLE_EQ(manual_fast_forward_multiplier(), c.want) << (c.env ? c.env : "(unset)") << " " << c.pref;
    }
    unsetenv("PSX_FAST_FORWARD_SPEED");
    g_fast_forward_preference = saved;
}

TEST(PresentCadence, LateClockCountsWholePeriodsAndRestartsAfterAStall) {
    const uint64_t P = 1000;
    psx_late_clock_reset();
    EXPECT_EQ(psx_late_clock_tick(5000, 0), 0u);           // no period: nothing changes
    EXPECT_EQ(psx_late_clock_tick(5000, P), 0u);           // starts: deadline 6000
    EXPECT_EQ(psx_late_clock_tick(6900, P), 0u);           // 0.9 P after the deadline: on time
    EXPECT_EQ(psx_late_clock_tick(8500, P), 1u);           // deadline 7000: 1.5 P late
    EXPECT_EQ(psx_late_clock_tick(8000 + 13 * P, P), 0u);  // 13 P behind: restarts, not counted
    psx_late_clock_reset();
}

TEST(PresentCadence, SwapIntervalAndCadenceOwner) {
    struct Case {
        double panel;
        int vsync, want_swap, want_owner;
    };
    const Case cases[] = {
        {59.94, 1, 1, 1},  // within 2% of the NTSC rate: driver vsync owns the cadence
        {75, 1, 1, 0},     // fast enough to swap every frame, but the pacer keeps the cadence
        {57, 1, 0, 0},     // too slow a panel
        {60, 0, 0, 0},     // vsync off
        {60, 2, 0, 0},     // VRR
    };
    const double p = g_frame_period_ms, g = g_guest_frame_period_ms, r = g_host_refresh_hz;
    const int v = g_video_vsync;
    g_frame_period_ms = g_guest_frame_period_ms = 1000.0 / 59.817309662241875;
    for (const Case& c : cases) {
        g_host_refresh_hz = c.panel;
        g_video_vsync = c.vsync;
        EXPECT_EQ(present_effective_swap_interval(), c.want_swap) << c.panel << " " << c.vsync;
        EXPECT_EQ(present_vsync_owns_cadence(), c.want_owner) << c.panel << " " << c.vsync;
    }
    g_frame_period_ms = p;
    g_guest_frame_period_ms = g;
    g_host_refresh_hz = r;
    g_video_vsync = v;
}

TEST(ScreenshotMailbox, OneSlotAndNoCutPaths) {
    char buf[512] = "untouched";
    EXPECT_EQ(present_shot_take(buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "untouched");
    EXPECT_EQ(present_shot_request(""), 0);
    EXPECT_EQ(present_shot_request(nullptr), 0);
    // A path that does not fit is refused whole: cut, it would name another file.
    const std::string longpath(600, 'a');
    EXPECT_EQ(present_shot_request(longpath.c_str()), 0);
    EXPECT_EQ(psx_video_telemetry_capture(longpath.c_str()), 0);
    EXPECT_EQ(present_shot_take(buf, sizeof buf), 0);
    // A second request before the present took the first replaces it.
    EXPECT_EQ(present_shot_request("/tmp/first.png"), 1);
    EXPECT_EQ(present_shot_request("/tmp/second.png"), 1);
    EXPECT_EQ(present_shot_take(buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "/tmp/second.png");
    EXPECT_EQ(present_shot_take(buf, sizeof buf), 0);
    const uint32_t seq = present_shot_seq();
    present_shot_done(1);
    EXPECT_EQ(present_shot_seq(), seq + 1);
    EXPECT_EQ(present_shot_ok(), 1);
}

TEST(HostServices, PauseStackHoldsEightReasonsAndAsksTheProbeFirst) {
    while (psx_host_pause_depth()) psx_host_pause_pop();
    EXPECT_EQ(psx_host_pause_reason(), nullptr);
    psx_host_pause_pop();  // nothing at depth 0
    EXPECT_EQ(psx_host_pause_push(nullptr), 1);
    EXPECT_STREQ(psx_host_pause_reason(), "host");
    for (int i = 1; i < 8; i++) EXPECT_EQ(psx_host_pause_push("overlay"), 1);
    EXPECT_EQ(psx_host_pause_push("debug"), 0);
    EXPECT_EQ(psx_host_pause_depth(), 8);
    while (psx_host_pause_depth()) psx_host_pause_pop();
    psx_host_pause_set_refuse_probe([] { return 1; });
    EXPECT_EQ(psx_host_pause_push("debug"), 0);
    EXPECT_EQ(psx_host_pause_depth(), 0);
    psx_host_pause_set_refuse_probe(nullptr);
}

TEST(HostServices, DrawCallbacksRunOncePerCallAndSkipEmptySizes) {
    static int calls = 0;
    auto draw = [](int32_t, int32_t, void* ctx) { ++*static_cast<int*>(ctx); };
    psx_host_overlay_set_draw_cb(draw, &calls);
    psx_host_set_hud_draw_cb(draw, &calls);
    EXPECT_EQ(psx_host_overlay_has_draw(), 1);
    psx_host_overlay_draw(640, 480);
    psx_host_hud_draw(640, 480);
    psx_host_overlay_draw(0, 480);
    psx_host_hud_draw(640, 0);
    EXPECT_EQ(calls, 2);
    psx_host_overlay_set_draw_cb(nullptr, nullptr);
    psx_host_set_hud_draw_cb(nullptr, nullptr);
    psx_host_overlay_draw(640, 480);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(psx_host_overlay_has_draw(), 0);

    // A callback that replaces itself from inside its own draw returns at once.
    auto self_removing = [](int32_t, int32_t, void* ctx) {
        ++*static_cast<int*>(ctx);
        psx_host_overlay_set_draw_cb(nullptr, nullptr);
    };
    psx_host_overlay_set_draw_cb(self_removing, &calls);
    psx_host_overlay_draw(640, 480);
    psx_host_overlay_draw(640, 480);
    EXPECT_EQ(calls, 3);
}

TEST(HostServices, VideoChangesLiveOrAfterARestart) {
    const PsxHostVideoSettings base{0, 0, 1, 1, 1, 0, 0, 1000, 1};
    struct Case {
        void (*edit)(PsxHostVideoSettings&);
        uint32_t live, restart, restart_fixed_res;
    };
    const Case cases[] = {
        {[](PsxHostVideoSettings& v) { v.vsync = 0; }, 0x100, 0, 0},
        {[](PsxHostVideoSettings& v) { v.supersample_milli = 2000; }, 0x80, 0, 0x2},
        {[](PsxHostVideoSettings& v) { v.fullscreen = 1; }, 0x1, 0, 0},
        {[](PsxHostVideoSettings& v) { v.renderer = 0; }, 0, 0x1, 0x1},
        {[](PsxHostVideoSettings& v) { v.present_thread = 1; }, 0, 0x4, 0x4},
        {[](PsxHostVideoSettings& v) { v.scale = 4; }, 0, 0x2, 0x2},
    };
    for (const Case& c : cases) {
        PsxHostVideoSettings want = base;
        c.edit(want);
        EXPECT_EQ(psx_host_video_live_changes(&base, &want), c.live);
        EXPECT_EQ(psx_host_video_restart_bits(&base, &want), c.restart);
        EXPECT_EQ(psx_host_video_restart_bits_backend(&base, &want, 1), c.restart);
        EXPECT_EQ(psx_host_video_restart_bits_backend(&base, &want, 0), c.restart_fixed_res);
    }
    EXPECT_EQ(psx_host_video_live_changes(nullptr, &base), 0u);
}

// The record the menu and the debug server compare carries the resolution
// choice and the supersample factor in force, automatic as -2.
TEST(HostServices, VideoRecordReportsTheResolutionAndSupersampleInForce) {
    const int32_t ir0 = g_video_internal_res, dyn0 = g_video_dynres, ss0 = g_video_ss_milli;
    struct Case {
        int32_t ir, dynres, ss, want_ir;
    } const cases[] = {
        {1, 0, 1000, 1},   {2160, 0, 1500, 2160}, {-104, 0, 4000, -104},
        {-1, 0, 2000, -1}, {1080, 1, 1250, -2},   {0, 0, 1000, 0},
    };
    for (const Case& c : cases) {
        g_video_internal_res = c.ir;
        g_video_dynres = c.dynres;
        g_video_ss_milli = c.ss;
        PsxHostVideoSettings v{};
        psx_video_current(&v);
        EXPECT_EQ(v.internal_resolution, c.want_ir) << c.ir << " dynres " << c.dynres;
        EXPECT_EQ(v.supersample_milli, c.ss) << c.ir;
    }
    g_video_internal_res = ir0, g_video_dynres = dyn0, g_video_ss_milli = ss0;
}

// The record names the renderer the player configured, whichever one draws;
// once the boot record is taken its scale is the boot's; its vsync is the
// player's own, not the one a mod's pacing put in force, and that is also
// the vsync the settings file keeps.
TEST(HostServices, VideoRecordCarriesTheConfiguredRendererTheBootScaleAndThePlayersVsync) {
    const int32_t renderer0 = g_video_renderer, scale0 = g_video_scale, vsync0 = g_video_vsync;
    const uint8_t gl0 = g_gl_active;
    const double guest_ms0 = g_guest_frame_period_ms, host_ms0 = g_frame_period_ms;
    psx_video_boot_reset();
    PsxHostVideoSettings v{}, boot{};
    EXPECT_EQ(psx_video_boot(&boot), 0);

    // Software draws while the player's choice is OpenGL (it failed to come up, or awaits a restart).
    g_gl_active = 0, g_video_renderer = 1, g_video_scale = 3;
    psx_video_current(&v);
    EXPECT_EQ(v.renderer, 1);
    EXPECT_EQ(v.scale, 3);
    ASSERT_EQ(psx_video_boot(&boot), 1);
    EXPECT_EQ(boot.renderer, 1);
    EXPECT_EQ(boot.scale, 3);

    // A live rescale and a renderer chosen for the next start.
    g_gl_active = 1, g_video_renderer = 0, g_video_scale = 5;
    psx_video_current(&v);
    EXPECT_EQ(v.renderer, 0);
    EXPECT_EQ(v.scale, 3) << "the boot record's scale";
    psx_video_boot(&boot);
    EXPECT_EQ(boot.renderer, 1) << "the boot record is taken once";
    EXPECT_EQ(boot.scale, 3);

    ASSERT_TRUE(reset_session_state(false, TitleValues{}));
    psx_video_set_vsync(2);
    EXPECT_EQ(g_video_vsync, 2);
    ASSERT_EQ(psx_mod_set_native_vblank_rate(120), 1);
    EXPECT_EQ(g_video_vsync, 0) << "the mod's pacing runs without vsync";
    psx_video_current(&v);
    EXPECT_EQ(v.vsync, 2);
    const fs::path settings = fs::temp_directory_path() / ("psxv-video-record-" + std::to_string(getpid()) + ".toml");
    fs::remove(settings);
    host_video_settings_bind(settings, false);
    ASSERT_TRUE(host_video_settings_save());
    const PSXVantroV4::UserSettings saved = PSXVantroV4::load_user_settings(settings);
    EXPECT_TRUE(saved.has_vsync);
    EXPECT_EQ(saved.vsync, 2);
    fs::remove(settings);
    host_video_settings_bind({}, false);

    psx_mod_host_setters_reset();
    psx_video_set_vsync(1);
    psx_video_boot_reset();
    g_video_renderer = renderer0, g_video_scale = scale0, g_video_vsync = vsync0, g_gl_active = gl0;
    g_guest_frame_period_ms = guest_ms0, g_frame_period_ms = host_ms0;
}

TEST(HostServices, MenuProviderOfVersionTwoOnly) {
    const int32_t v2[4] = {2, 0, 0, 0}, v1[4] = {1, 0, 0, 0};
    EXPECT_EQ(psx_menu_set_provider(v2), 1);
    EXPECT_EQ(psx_menu_set_provider(v1), 0);
    EXPECT_EQ(psx_menu_provider(), v2);  // the earlier provider stays
    EXPECT_EQ(psx_menu_set_provider(nullptr), 1);
    EXPECT_EQ(psx_menu_provider(), nullptr);
}

TEST(HostServices, SaveStateNoteTexts) {
    struct Case {
        int load, slot, ok;
        const char* want;
    };
    const Case cases[] = {{0, 12, 1, "Quick saved"},
                          {1, 12, 0, "Quick load failed"},
                          {1, 2, 1, "Loaded slot 3"},
                          {0, 0, 0, "Save failed slot 1"}};
    for (const Case& c : cases) {
        char text[64];
        psx_savestate_note_text(c.load, c.slot, c.ok, text, sizeof text);
        EXPECT_STREQ(text, c.want);
    }
}

TEST(DisplayAspect, AdaptiveAspectFollowsTheWindow) {
    struct Case {
        int w, h;
        uint32_t max_num, max_den, num, den;
    };
    const Case cases[] = {
        {2560, 1080, 0, 0, 64, 27},   {1024, 768, 0, 0, 4, 3},
        {1025, 768, 0, 0, 4, 3},      {2560, 1080, 16, 9, 16, 9},  // at least the widest allowed: that one
        {1280, 800, 16, 9, 8, 5},                                  // narrower than it: the window's own ratio
        {1027, 768, 0, 0, 1027, 768},
    };
    for (const Case& c : cases) {
        uint32_t num = 0, den = 0;
        adaptive_display_aspect(c.w, c.h, c.max_num, c.max_den, &num, &den);
        EXPECT_EQ(num, c.num) << c.w << "x" << c.h;
        EXPECT_EQ(den, c.den) << c.w << "x" << c.h;
    }
}

TEST(DisplayAspect, SettersAcceptOnlyAspectsAtLeastFourThirds) {
    struct Case {
        uint32_t num, den;
        int fixed, adaptive;
    };
    const Case cases[] = {{4, 3, 1, 1}, {16, 9, 1, 1}, {3, 4, 0, 0}, {100, 9, 0, 0}, {0, 9, 0, 0}, {0, 0, 0, 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(psx_mod_set_fixed_display_aspect(c.num, c.den), c.fixed) << c.num << ":" << c.den;
        EXPECT_EQ(psx_mod_set_adaptive_display_aspect(c.num, c.den), c.adaptive) << c.num << ":" << c.den;
    }
    EXPECT_EQ(psx_mod_set_fixed_display_aspect(4, 3), 1);
    EXPECT_EQ(g_ws_adaptive_view, 0);
    EXPECT_EQ(psx_debug_window_size(63, 480), 0);
    EXPECT_EQ(psx_debug_window_size(640, 16385), 0);
}

std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

TEST(PngStored, ChunksAndStoredBlocksDecode) {
    const fs::path dir = fs::temp_directory_path() / ("psxv-png-stored-" + std::to_string(getpid()));
    fs::create_directories(dir);
    // A zero-length chunk is its length, type and the CRC of the type alone.
    {
        std::FILE* f = std::fopen((dir / "iend").c_str(), "wb");
        png_chunk(f, "IEND", nullptr, 0);
        std::fclose(f);
        EXPECT_EQ(slurp(dir / "iend"), std::string("\0\0\0\0IEND\xAE\x42\x60\x82", 12));
    }
    // One row, and a picture large enough for several stored blocks, decode to what was written.
    for (auto [w, h] : {std::pair{5, 1}, std::pair{300, 250}}) {
        std::vector<uint8_t> rgb(size_t(w) * h * 3);
        for (size_t i = 0; i < rgb.size(); i++) rgb[i] = uint8_t(i * 7 + i / 3);
        const fs::path p = dir / ("p" + std::to_string(w) + ".png");
        ASSERT_EQ(png_write_rgb_stored(p.c_str(), rgb.data(), w, h), 1);
        int gw = 0, gh = 0, n = 0;
        unsigned char* got = stbi_load(p.c_str(), &gw, &gh, &n, 3);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(gw, w);
        EXPECT_EQ(gh, h);
        EXPECT_EQ(std::vector<uint8_t>(got, got + rgb.size()), rgb);
        stbi_image_free(got);
    }
    EXPECT_EQ(png_write_rgb_stored((dir / "no" / "such" / "x.png").c_str(), std::vector<uint8_t>(3).data(), 1, 1), 0);
    fs::remove_all(dir);
}

// Every chunk's CRC and the stream's Adler sum are the ones their bit-by-bit
// definitions give (decoders need not check them), for lengths around the
// writer's eight-byte steps, its 5552-byte sum runs and its 65535-byte blocks.
TEST(PngStored, ChecksumsFollowTheirDefinitions) {
    auto crc_bits = [](const uint8_t* p, size_t n) {
        uint32_t c = 0xFFFFFFFFu;
        for (size_t i = 0; i < n; i++) {
            c ^= p[i];
            for (int k = 0; k < 8; k++) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
        }
        return ~c;
    };
    auto be32 = [](const uint8_t* p) {
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    };
    const fs::path p = fs::temp_directory_path() / ("psxv-png-sums-" + std::to_string(getpid()) + ".png");
    // Raw rows are 1 + 3w bytes: 1x1 is 4, 7x1 is 22, 1850x1 is 5551 (one short of a sum run),
    // 1851x1 is 5554, 301x73 crosses one stored block and 255x255 several.
    for (auto [w, h] : {std::pair{1, 1}, {7, 1}, {1850, 1}, {1851, 1}, {301, 73}, {255, 255}}) {
        std::vector<uint8_t> rgb(size_t(w) * h * 3);
        uint32_t seed = uint32_t(w * 131 + h);
        for (uint8_t& v : rgb) v = uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
        rgb.back() = 0xFF;  // the sums' worst bytes at the end
        ASSERT_EQ(png_write_rgb_stored(p.c_str(), rgb.data(), w, h), 1);
        const std::string file = slurp(p);
        const auto* b = reinterpret_cast<const uint8_t*>(file.data());
        std::vector<uint8_t> z;
        size_t at = 8, chunks = 0;
        while (at + 12 <= file.size()) {
            const uint32_t len = be32(b + at);
            ASSERT_LE(at + 12 + len, file.size());
            EXPECT_EQ(be32(b + at + 8 + len), crc_bits(b + at + 4, len + 4)) << w << "x" << h << " chunk " << chunks;
            if (!std::memcmp(b + at + 4, "IDAT", 4)) z.insert(z.end(), b + at + 8, b + at + 8 + len);
            at += 12 + len, chunks++;
        }
        EXPECT_EQ(at, file.size());
        EXPECT_EQ(chunks, 3u);
        // The raw stream is each row behind its filter byte; the sum is taken byte by byte, reduced every step.
        uint32_t a = 1, s2 = 0;
        for (int y = 0; y < h; y++)
            for (int x = -1; x < w * 3; x++) {
                a = (a + (x < 0 ? 0u : rgb[size_t(y) * w * 3 + size_t(x)])) % 65521;
                s2 = (s2 + a) % 65521;
            }
        ASSERT_GE(z.size(), 6u);
        EXPECT_EQ(be32(z.data() + z.size() - 4), s2 << 16 | a) << w << "x" << h;
    }
    fs::remove(p);
}

}  // namespace

#include "host/frame/host_haptics.h"

namespace {

TEST(Haptics, FailedSetUpLeavesTheRunWithoutRumble) {
    psx_host_haptics_release();
    PsxHapticsFactory old = psx_host_haptics_set_factory([](const char** why) -> ViHaptics* {
        *why = "no haptic devices";
        return nullptr;
    });
    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_host_haptics_acquire(), nullptr);
    EXPECT_EQ(psx_host_haptics_acquire(), nullptr);  // tried once, not again every frame
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "psxvantro: rumble unavailable (no haptic devices); running without rumble\n");
    psx_host_haptics_release();
    psx_host_haptics_set_factory(old);
}

TEST(VideoResolution, WordsFactorsAndScales) {
    struct Ir {
        const char* text;
        int ok;
        int32_t id;
    };
    const Ir irs[] = {{"4K", 1, 2160}, {"AUTO", 1, -2}, {"12x", 1, -112}, {"720", 1, 720}, {"native", 1, 1},
                      {"1", 0, 0},     {"8641", 0, 0},  {"720p ", 0, 0},  {"", 0, 0}};
    for (const Ir& c : irs) {
        int32_t id = 0;
        EXPECT_EQ(psx_ir_parse(c.text, &id), c.ok) << c.text;
        if (c.ok) { EXPECT_EQ(id, c.id) << c.text; }
    }
    EXPECT_STREQ(psx_ir_label_for(-101), "1x (Native)");
    EXPECT_STREQ(psx_ir_id_for(2160), "4k");
    EXPECT_EQ(psx_ir_label_for(1000), nullptr);

    struct Ss {
        const char* text;
        int32_t milli;
    };
    const Ss sss[] = {{"1.5", 1500}, {"4.0009", 4000}, {"2x", 2000}, {"1.25X", 1250},
                      {"0.5", 0},    {"101", 0},       {"2xx", 0},   {".5", 0}};
    for (const Ss& c : sss) EXPECT_EQ(psx_ss_parse_milli(c.text), c.milli) << c.text;

    // id, reference lines, target height, maximum, supersample, match cap, title scale, chosen -> scale
    EXPECT_EQ(psx_host_enh_render_scale(-1, 240, 2160, 32, 1000, 0, 1, 0), 9);
    EXPECT_EQ(psx_host_enh_render_scale(-1, 240, 2160, 4, 1000, 0, 1, 0), 4);
    EXPECT_EQ(psx_host_enh_render_scale(1080, 240, 0, 32, 1500, 0, 1, 0), 7);
    EXPECT_EQ(psx_host_enh_render_scale(-1, 240, 2160, 32, 1000, 720, 1, 0), 3);
    EXPECT_EQ(psx_host_enh_render_scale(-1, 240, 2160, 32, 1000, 200, 1, 0), 1);
    EXPECT_EQ(psx_host_enh_render_scale(-108, 240, 0, 32, 2000, 0, 1, 1), 16);

    EXPECT_EQ(psx_aa_mode_parse("fxaa_hq"), 2);
    EXPECT_EQ(psx_aa_mode_parse("FXAA"), -1);
    EXPECT_EQ(psx_aa_mode_parse("off"), 0);
}

}  // namespace

#include "host/input/pad_sampler.h"
#include "host/frame/savestate_notes.h"

namespace {

TEST(SaveStateNotes, MessagesAndTheInputGuardAfterALoad) {
    g_savestate_input_guard_min_until = g_savestate_input_guard_max_until = 0;
    testing::internal::CaptureStdout();
    psx_frontend_on_savestate_notify(0, 12, 1);
    uint32_t ms = 0;
    EXPECT_STREQ(psx_frontend_last_note(&ms), "Quick saved");
    EXPECT_EQ(ms, 2000u);
    EXPECT_EQ(g_savestate_input_guard_max_until, 0u);  // a save arms nothing
    psx_frontend_on_savestate_notify(1, 2, 1);
    EXPECT_STREQ(psx_frontend_last_note(nullptr), "Loaded slot 3");
    EXPECT_EQ(g_savestate_input_guard_max_until - g_savestate_input_guard_min_until, 610u);
    psx_frontend_on_savestate_refused(0, 0, "Save states are off for this title");
    EXPECT_STREQ(psx_frontend_last_note(&ms), "Save states are off for this title");
    EXPECT_EQ(ms, 3000u);
    testing::internal::GetCapturedStdout();
}

}  // namespace
