// Projection hooks: aspect and dome ratios, field-of-view reader, the
// post-processing record and the presentation capture.
#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "gte_fixture.h"

// The ratio is 4:3 divided by the display aspect, in lowest terms: 16:9 gives 36/48 = 3/4 and 21:9
// gives 36/63 = 4/7. A zero or negative side gives 1/1.
TEST(GteHooks, DisplayAspectRatio) {
    struct Case {
        int w, h, num, den;
    };
    const Case cases[] = {{16, 9, 3, 4}, {4, 3, 1, 1}, {21, 9, 4, 7}, {0, 9, 1, 1}, {16, -1, 1, 1}};
    for (const Case& c : cases) {
        gte_set_display_aspect(c.w, c.h);
        int32_t n, d;
        gte_get_ws_ratio(&n, &d);
        EXPECT_EQ(n, c.num) << c.w << ":" << c.h;
        EXPECT_EQ(d, c.den) << c.w << ":" << c.h;
    }
    // The aspect is global state; 4:3 brings the ratio back to 1/1 for the tests that follow.
    gte_set_display_aspect(4, 3);
}

// The dome ratio is the inverse, 3w over 4h, and is not reduced: 16:9 gives 48/36. The setter
// returns the numerator. At 4:3 there is nothing to expand and the ratio is 1/1.
TEST(GteHooks, DomeRatioAndSites) {
    EXPECT_EQ(gte_ws_set_dome_expand(1, 16, 9), 48);
    int32_t n, d;
    gte_ws_get_dome_ratio(&n, &d);
    EXPECT_EQ(n, 48);
    EXPECT_EQ(d, 36);
    EXPECT_EQ(gte_ws_set_dome_expand(1, 4, 3), 1);
    gte_ws_get_dome_ratio(&n, &d);
    EXPECT_EQ(d, 1);
    gte_ws_set_dome_expand(0, 0, 0);

    uint32_t sites[40];
    for (uint32_t i = 0; i < 40; ++i) sites[i] = 0x80010000u + 4 * i;
    // The site table holds 32 entries: of the 40 passed, the count stops at 32. A negative count
    // empties it.
    gte_ws_configure_dome_sites(sites, 40);
    EXPECT_EQ(gte_ws_dome_site_count(), 32);
    gte_ws_configure_dome_sites(sites, -1);
    EXPECT_EQ(gte_ws_dome_site_count(), 0);
}

// Accepted values lie above 0 and up to 8 inclusive. Anything else falls back to 1.0: out of
// range, nan, a string, a missing key, a video entry that is not a table, or text that does not
// parse.
TEST(GteHooks, FovScaleValues) {
    struct Case {
        const char* text;
        double value;
    };
    const Case cases[] = {
        {"[video]\nfov_scale = 8\n", 8.0},     {"[video]\nfov_scale = 2\n", 2.0},
        {"[video]\nfov_scale = 1.25\n", 1.25}, {"[video]\nfov_scale = 0\n", 1.0},
        {"[video]\nfov_scale = 9\n", 1.0},     {"[video]\nfov_scale = \"wide\"\n", 1.0},
        {"[video]\nfov_scale = nan\n", 1.0},   {"[video]\nfov_scale = -1.5\n", 1.0},
        {"[video]\nother = 1\n", 1.0},         {"title = \"x\"\n", 1.0},
        {"[video\nfov_scale = 2\n", 1.0},      {"video = 3\n", 1.0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(psx_projection_scale_from_toml(c.text, "game.toml"), c.value) << c.text;
}

// The setting as the projection takes it: thousandths, rounded, never below 2.
TEST(GteHooks, FovSettingBecomesTheHScaleInThousandths) {
    // The denominator is the scale times 1000, rounded: 0.0014 gives 1.4 and so 1, 0.0026 gives
    // 2.6 and so 3. A scale of 1.0, zero or a negative one gives 1/1 instead of a ratio in
    // thousandths.
    const struct {
        double scale;
        int32_t num, den;
    } cases[] = {{1.25, 1000, 1250}, {2.0, 1000, 2000}, {0.0014, 1000, 1}, {0.0026, 1000, 3},
                 {1.0, 1, 1},        {0.0, 1, 1},       {-2.0, 1, 1}};
    for (const auto& c : cases) {
        gte_apply_fov_setting(c.scale);
        int32_t num = 0, den = 0;
        gte_get_fov_scale(&num, &den);
        EXPECT_EQ(num, c.num) << c.scale;
        EXPECT_EQ(den, c.den) << c.scale;
    }
    // Puts the global scale back, as later projections in this process would otherwise use it.
    gte_set_fov_scale(1, 1);
}

TEST(GteHooks, FovScaleReaderReportsWhatItIgnores) {
    // The process id in the name keeps test processes running at the same time out of each other's
    // file.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("psxv_gte_fov_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path file = dir / "game.toml";
    { std::ofstream(file) << "[video]\nfov_scale = 1.5\n"; }
    // GetCapturedStderr also ends the capture, so a new one has to start before each load. The
    // file is written by a temporary stream that closes at the end of its statement, which puts
    // the text on disk before the reader opens it.
    testing::internal::CaptureStderr();
    EXPECT_DOUBLE_EQ(psx_projection_scale_load_config(file.string().c_str()), 1.5);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    { std::ofstream(file) << "[video]\nfov_scale = \"wide\"\n"; }
    testing::internal::CaptureStderr();
    EXPECT_DOUBLE_EQ(psx_projection_scale_load_config(file.string().c_str()), 1.0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "psxvantro: [video] fov_scale ignored (must be a number); using 1.0 (faithful)\n");
    { std::ofstream(file) << "[video]\nfov_scale = 0\n"; }
    testing::internal::CaptureStderr();
    psx_projection_scale_load_config(file.string().c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "psxvantro: [video] fov_scale ignored (must be > 0 and <= 8); using 1.0 (faithful)\n");
    std::filesystem::remove_all(dir);
    // The directory is gone by now, so this load covers a missing file: it still returns 1.0 and
    // says so.
    testing::internal::CaptureStderr();
    EXPECT_DOUBLE_EQ(psx_projection_scale_load_config(file.string().c_str()), 1.0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("fov_scale ignored"), std::string::npos);
}

// gte_postfx_projection_enable returns the state word as it was before the call. Switching on adds
// 3 and switching off adds 1, so the words seen are w0, w0 + 3, w0 + 3 and w0 + 4. Publishing a
// projection does not change the word. A read succeeds only after a projection has run since the
// last switch-on.
TEST_F(GteTest, PostfxProjectionIsPublishedByProjection) {
    GtePostfxProjection out{};
    EXPECT_EQ(gte_postfx_projection_read(&out), 0);  // not armed
    const uint32_t w0 = gte_postfx_projection_enable(1);
    EXPECT_EQ(gte_postfx_projection_enable(1), w0 + 3);  // already on: unchanged word
    EXPECT_EQ(gte_postfx_projection_read(&out), 0);      // nothing published yet
    ctc(C_H, 0x9000);
    ctc(C_OFX, 0x00A00000);
    ctc(C_OFY, uint32_t(-0x10000));
    run(GTE_CMD_RTPS);
    ASSERT_EQ(gte_postfx_projection_read(&out), 1);
    EXPECT_EQ(out.h, 0x9000u);
    EXPECT_EQ(out.ofx, 0x00A00000);
    EXPECT_EQ(out.ofy, -0x10000);
    // A toggle off and on moves the epoch by 4 and invalidates the old values.
    EXPECT_EQ(gte_postfx_projection_enable(0), w0 + 3);
    EXPECT_EQ(gte_postfx_projection_read(&out), 0);
    EXPECT_EQ(gte_postfx_projection_enable(1), w0 + 4);
    EXPECT_EQ(gte_postfx_projection_read(&out), 0);
    run(GTE_CMD_RTPS);
    EXPECT_EQ(gte_postfx_projection_read(&out), 1);
    EXPECT_EQ(gte_postfx_projection_read(nullptr), 0);
    gte_postfx_projection_enable(0);
}

// A lookup must match the slot, the screen word and the depth. After depths 0x100 to 0x400, slots
// 0 to 2 hold 0x200, 0x300 and 0x400.
TEST_F(GteTest, PresentationCaptureKeepsTheLastThree) {
    identity(C_RT);
    ctc(C_H, 0x100);
    ctc(C_OFX, 160u << 16);
    gte_presentation_capture(1);
    for (int16_t z : {0x100, 0x200, 0x300, 0x400}) {
        vec(0, 0, 0, z);
        run(GTE_CMD_RTPS | SF);
    }
    GtePresentationProjection p{};
    EXPECT_EQ(gte_presentation_projection(2, mfc(D_SXY2), 0x400, &p), 1);
    // fx is H and cx is OFX without its 16 fraction bits. near_z is H / 2 = 128, the depth at
    // which the GTE's perspective division reaches its limit.
    EXPECT_DOUBLE_EQ(p.fx, 256.0);
    EXPECT_DOUBLE_EQ(p.cx, 160.0);
    EXPECT_DOUBLE_EQ(p.near_z, 128.0);
    EXPECT_EQ(gte_presentation_projection(0, mfc(12), 0x200, &p), 1);
    EXPECT_EQ(gte_presentation_projection(0, mfc(12), 0x100, &p), 0);  // pushed out
    EXPECT_EQ(gte_presentation_projection(3, mfc(D_SXY2), 0x400, &p), 0);
    run(GTE_CMD_RTPS);  // without sf the entry is not usable
    EXPECT_EQ(gte_presentation_projection(2, mfc(D_SXY2), 0x400, &p), 0);
    gte_presentation_capture(0);
    // The run without sf also pushed the screen FIFO, which moved the 0x400 point to SXY1
    // (register 13). Slot and arguments therefore fit that point, and the miss is down to the
    // capture being off.
    EXPECT_EQ(gte_presentation_projection(1, mfc(13), 0x400, &p), 0);
}

// Between begin and end, commands still compute their registers but leave the widescreen depth
// counts alone. The same RTPS is run inside and outside the sandbox, and only the second one is
// counted.
TEST_F(GteTest, ReplaySandboxLeavesOutsideRecordsAlone) {
    identity(C_RT);
    ctc(C_H, 0x100);
    gte_set_display_aspect(16, 9);
    gte_ws_set_suppress(1);
    // With four null outputs this call is made only for its effect on the counters; the 0 and 1
    // expected below rely on counting from zero.
    gte_ws_get_sz_stats(nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(gte_replay_side_effects_begin(), 1);
    // The sandbox does not nest: a second begin returns 0, and the single end below closes it.
    EXPECT_EQ(gte_replay_side_effects_begin(), 0);
    vec(0, 0, 0, 0x100);
    run(GTE_CMD_RTPS | SF);
    int32_t n = -1;
    gte_ws_get_sz_stats(nullptr, nullptr, &n, nullptr);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(mfc(19), 0x100u);  // registers still computed
    gte_replay_side_effects_end();
    EXPECT_EQ(gte_replay_sandbox_active(), 0);
    run(GTE_CMD_RTPS | SF);
    gte_ws_get_sz_stats(nullptr, nullptr, &n, nullptr);
    EXPECT_EQ(n, 1);
    gte_ws_set_suppress(0);
    gte_set_display_aspect(4, 3);
}

// With no projected vertices to work from, the queries answer from the native MAC0 value: -5 gives
// -1 and 7 gives 1.
TEST(GteHooks, NclipSignQueriesFallBackToTheNativeSign) {
    gte_nclip_stats_reset();
    EXPECT_EQ(gte_nclip_exact_sign(-5, 0x80010000u), -1);
    EXPECT_EQ(gte_nclip_exact_sign(7, 0x80010000u), 1);
    EXPECT_EQ(gte_nclip_zero_positive(0, 0x80010010u), 0);
    // 9 is a marker no sign can equal; finding it unchanged shows that a failed query leaves its
    // output alone.
    int32_t sign = 9;
    EXPECT_EQ(gte_nclip_native_wide_sign(0, &sign), 0);
    EXPECT_EQ(sign, 9);
    GteNclipStat st[4];
    // The zero query at 0x80010010 is filed as a site too, which makes two. The order of the
    // records is not assumed, hence the search by key.
    ASSERT_EQ(gte_nclip_site_stats(st, 4), 2);
    for (const GteNclipStat& r : st)
        if (r.key == 0x80010000u) {
            EXPECT_EQ(r.total, 2u);
            EXPECT_EQ(r.fourth, 2u);  // both fell back to the native sign
        }
    // Key 0 marks a free slot, so site 0 is filed as 1 rather than lost.
    gte_nclip_stats_reset();
    gte_nclip_exact_sign(3, 0);
    gte_nclip_exact_sign(3, 1);
    ASSERT_EQ(gte_nclip_site_stats(st, 4), 1);
    EXPECT_EQ(st[0].key, 1u);
    EXPECT_EQ(st[0].total, 2u);
    gte_nclip_stats_reset();
    // 257 different keys meet a table of 256 sites, so the count stops at 256. The null buffer
    // asks for the count alone, without copying records.
    for (uint32_t k = 1; k <= 257; ++k) gte_nclip_exact_sign(1, k);
    EXPECT_EQ(gte_nclip_site_stats(nullptr, 1000), 256);
    gte_nclip_stats_reset();
    // The switch is kept as 0 or 1: 5 goes in and 1 comes back.
    EXPECT_EQ(gte_nclip_exact_set_enabled(5), 1);
    EXPECT_EQ(gte_nclip_exact_enabled(), 1);
}
