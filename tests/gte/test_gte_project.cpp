// Perspective transformation, the divider, normal clipping and depth averaging.
#include <vector>

#include "gte_fixture.h"
#include "psx_gpu.h"
#include "psx_memory.h"
#include "psx_widescreen.h"

using namespace PSXVantro::GTE;

TEST(GteDivide, TableMatchesItsFormula) {
    const uint8_t* t = gte_divide_table();
    for (int i = 0; i < 256; ++i) {
        const int v = std::max(0, (0x40000 / (0x100 + i) + 1) / 2 - 0x101);
        ASSERT_EQ(t[i], v) << "entry " << i;
    }
    EXPECT_EQ(t[256], t[255]);
    EXPECT_EQ(t[0], 0xFF);
    EXPECT_EQ(t[255], 0);
}

TEST(GteDivide, Quotients) {
    struct Case {
        uint32_t h, sz3, q;
        bool overflow;
    };
    const Case cases[] = {
        {0x7FFF, 0x4000, 0x1FFFC, false},
        {0x200, 0x300, 0xAAAB, false},
        {0x100, 0x100, 0x10000, false},
        {0x155, 0x1000, 0x1550, false},
        {0x200, 0x100, 0x1FFFF, true},
        {0, 0, 0x1FFFF, true},
        {0xFFFF, 0x8000, 0x1FFFE, false},
        {1, 0xFFFF, 1, false},
        {0, 1, 0, false},
        // h just below 2 x SZ3 divides; h equal to it overflows.
        {0x1FF, 0x100, 0x1FF00, false},
        {0x8000, 0x4000, 0x1FFFF, true},
        {1, 1, 0x10000, false},
        {0x100, 0x81, 0x1FC08, false},
    };
    for (const Case& c : cases) {
        bool ovf = false;
        EXPECT_EQ(gte_divide(c.h, c.sz3, &ovf), c.q) << std::hex << c.h << "/" << c.sz3;
        EXPECT_EQ(ovf, c.overflow);
    }
}

class GteRtps : public GteTest {
  protected:
    void SetUp() override {
        GteTest::SetUp();
        identity(C_RT);
        ctc(C_OFX, 160u << 16);
        ctc(C_OFY, 120u << 16);
        ctc(C_H, 0x100);
        ctc(C_DQA, 0x100);
        ctc(C_DQB, 0x100000);
        mtc(17, 1);
        mtc(18, 2);
        mtc(19, 3);
        mtc(12, 0xA);
        mtc(13, 0xB);
        mtc(14, 0xC);
    }
};

TEST_F(GteRtps, WholeCommandByHand) {
    ctc(C_TR + 2, 0x100);  // SZ3 = H, so the divide gives exactly 1.0
    vec(0, 100, 50, 0);
    run(GTE_CMD_RTPS | SF);
    EXPECT_EQ(smfc(25), 100);
    EXPECT_EQ(smfc(26), 50);
    EXPECT_EQ(smfc(27), 0x100);
    EXPECT_EQ(smfc(9), 100);
    EXPECT_EQ(smfc(10), 50);
    EXPECT_EQ(smfc(11), 0x100);
    EXPECT_EQ(mfc(16), 1u);
    EXPECT_EQ(mfc(17), 2u);
    EXPECT_EQ(mfc(18), 3u);
    EXPECT_EQ(mfc(19), 0x100u);
    EXPECT_EQ(mfc(12), 0xBu);
    EXPECT_EQ(mfc(13), 0xCu);
    EXPECT_EQ(mfc(D_SXY2), xy(260, 170));
    EXPECT_EQ(mfc(D_SXYP), xy(260, 170));
    EXPECT_EQ(smfc(D_MAC0), 0x1100000);  // q * DQA + DQB
    EXPECT_EQ(smfc(D_IR0), 0x1000);      // saturated, bit 12 only
    EXPECT_EQ(flag(), GTE_FLAG_IR0);
}

TEST_F(GteRtps, DivideOverflowAndScreenSaturation) {
    ctc(C_OFX, 0);
    ctc(C_OFY, 0);
    ctc(C_DQA, 0);
    ctc(C_DQB, 0);
    vec(0, 0x7FFF, -0x8000, 0);
    run(GTE_CMD_RTPS | SF);
    EXPECT_EQ(mfc(19), 0u);
    EXPECT_EQ(mfc(D_SXY2), xy(0x3FF, -0x400));
    EXPECT_EQ(smfc(D_IR0), 0);
    EXPECT_EQ(flag(),
              GTE_FLAG_SUMMARY | GTE_FLAG_DIVIDE | GTE_FLAG_MAC0_POS | GTE_FLAG_MAC0_NEG | GTE_FLAG_SX2 | GTE_FLAG_SY2);
}

// A quotient that rounds up to 0x20000 under an H one short of twice the
// depth is held at 0x1FFFF without the divide flag, on both RTPT roads.
TEST_F(GteRtps, QuotientRoundingPastTheLimitIsHeld) {
    ctc(C_DQA, 1);
    ctc(C_DQB, 0);
    for (int v = 0; v < 3; ++v) vec(v, 0, 0, 0);
    for (const uint32_t sz : {0x71C2u, 0x7C27u, 0x7F20u})
        for (int wide : {1, 0}) {
            gte_set_wide_rtpt(wide);
            ctc(C_TR + 2, sz);
            ctc(C_H, 2 * sz - 1);
            run(GTE_CMD_RTPT | SF);
            EXPECT_EQ(smfc(D_MAC0), 0x1FFFF) << std::hex << sz << " lanes " << wide;
            EXPECT_EQ(mfc(19), sz);
            EXPECT_EQ(flag() & GTE_FLAG_DIVIDE, 0u);
        }
    gte_set_wide_rtpt(1);
}

TEST_F(GteRtps, ZeroDepthWithZeroHOverflows) {
    ctc(C_H, 0);
    vec(0, 0, 0, 0);
    run(GTE_CMD_RTPS | SF);
    EXPECT_NE(flag() & GTE_FLAG_DIVIDE, 0u);
}

TEST_F(GteRtps, Ir3FlagFollowsTheUnshiftedDepth) {
    vec(0, 0, 0, 0);
    ctc(C_TR + 2, 8);  // sum 0x8000
    run(GTE_CMD_RTPS);
    EXPECT_EQ(smfc(27), 0x8000);
    EXPECT_EQ(smfc(11), 0x7FFF);
    EXPECT_EQ(flag() & GTE_FLAG_IR3, 0u);
    ctc(C_TR + 2, 0x8000);  // sum 0x8000000
    run(GTE_CMD_RTPS | SF);
    EXPECT_EQ(smfc(27), 0x8000);
    EXPECT_EQ(smfc(11), 0x7FFF);
    EXPECT_EQ(flag(), GTE_FLAG_IR3);  // IR3 does not raise the summary
}

TEST_F(GteRtps, NegativeDepthSaturatesSz3AndMacOverflowWraps) {
    ctc(C_TR + 2, uint32_t(-0x100));
    vec(0, 0, 0, 0);
    run(GTE_CMD_RTPS | SF);
    EXPECT_EQ(mfc(19), 0u);
    EXPECT_NE(flag() & GTE_FLAG_SZ3_OTZ, 0u);
    // A translation beyond 44 bits raises the positive MAC1 overflow bit.
    ctc(C_TR, 0x7FFFFFFFu);
    vec(0, 0x7FFF, 0, 0);
    run(GTE_CMD_RTPS | SF);
    EXPECT_NE(flag() & GTE_FLAG_MAC1_POS, 0u);
}

TEST_F(GteRtps, RtptTakesDepthCueFromTheThirdVector) {
    ctc(C_TR + 2, 0);
    vec(0, 0, 0, 0x100);  // q = 1.0
    vec(1, 0, 0, 0x200);  // q = 0.5
    vec(2, 0, 0, 0x400);  // q = 0.25
    ctc(C_DQA, 1);
    ctc(C_DQB, 0);
    run(GTE_CMD_RTPT | SF);
    EXPECT_EQ(mfc(17), 0x100u);
    EXPECT_EQ(mfc(18), 0x200u);
    EXPECT_EQ(mfc(19), 0x400u);
    EXPECT_EQ(smfc(D_MAC0), 0x4000);
    EXPECT_EQ(smfc(D_IR0), 4);
    EXPECT_EQ(mfc(12), xy(160, 120));
    EXPECT_EQ(flag(), 0u);
}

TEST_F(GteRtps, WidescreenRatioSpareFarGeometryWhenSuppressed) {
    ctc(C_H, 1000);
    ctc(C_OFX, 0);
    vec(0, 400, 0, 0);
    auto sx_at = [this](int z) {
        ctc(C_TR + 2, uint32_t(z));
        run(GTE_CMD_RTPS | SF);
        return int16_t(mfc(D_SXY2));
    };
    bool ovf;
    const int64_t q_near = gte_divide(1000, 800, &ovf), q_far = gte_divide(1000, 900, &ovf);
    gte_set_display_aspect(16, 9);
    gte_ws_set_suppress(1);
    EXPECT_EQ(sx_at(800), int16_t((400 * q_near * 3 / 4) >> 16));
    EXPECT_EQ(sx_at(900), int16_t((400 * q_far) >> 16));
    uint32_t mn;
    int32_t mx, n, far;
    gte_ws_get_sz_stats(&mn, &mx, &n, &far);
    EXPECT_EQ(mn, 800u);
    EXPECT_EQ(mx, 900);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(far, 1);
    gte_ws_set_suppress(0);
    EXPECT_EQ(sx_at(900), int16_t((400 * q_far * 3 / 4) >> 16));
    gte_set_display_aspect(4, 3);
    EXPECT_EQ(sx_at(900), int16_t((400 * q_far) >> 16));
    gte_ws_get_sz_stats(&mn, nullptr, nullptr, nullptr);
    EXPECT_EQ(mn, 0u);  // nothing counted without suppression
}

// The widescreen layer hears of every projected screen position, but only while it tracks them.
TEST_F(GteRtps, ProjectedPositionsReachTheWidescreenMapWhileTracked) {
    memory_init();
    gpu_init();
    gpu_write_gp1(0x08000001u);
    gpu_ws_reset_for_tests();
    gpu_ws_configure(16, 9, 0, 0, 1);
    ctc(C_TR + 2, 0x100);  // the divide gives 1.0: SX = x + 160, SY = y + 120
    const int16_t v[3][2] = {{100, 50}, {-300, -200}, {-600, 10}};
    for (int i = 0; i < 3; ++i) vec(i, v[i][0], v[i][1], 0);
    // The FIFO's positions, whatever ratio the layer applied.
    auto seen = [&](int i) {
        const uint32_t w = mfc(12 + uint32_t(i));
        return gpu_ws_gte_sxy_recent(int16_t(w), int16_t(w >> 16));
    };

    run(GTE_CMD_RTPT | SF);
    EXPECT_EQ(int16_t(mfc(12) >> 16), 170);
    gpu_ws_set_gte_sxy_tracking(1);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(seen(i), 0) << "noted while off " << i;

    run(GTE_CMD_RTPT | SF);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(seen(i), 1) << i;
    EXPECT_EQ(gpu_ws_gte_sxy_recent(1, 1), 0);

    gpu_ws_reset_for_tests();
    gte_set_display_aspect(0, 0);  // the ratio the layer gave the GTE
    EXPECT_EQ(g_ws_sxy_tracking, 0) << "a reset stops tracking";
}

TEST_F(GteRtps, DisabledPoseNeverRotates) {
    ctc(C_TR + 2, 0x100);
    vec(0, 100, 50, 0);
    run(GTE_CMD_RTPS | SF);
    const uint32_t plain = mfc(D_SXY2);
    GteRenderPose pose{};
    pose.matrix[0][1] = 4096;
    pose.matrix[1][0] = 4096;
    pose.matrix[2][2] = 4096;
    gte_render_pose_set(&pose);
    run(GTE_CMD_RTPS | SF);
    EXPECT_EQ(mfc(D_SXY2), plain);
    pose.enabled = 1;  // swap x and y
    gte_render_pose_set(&pose);
    run(GTE_CMD_RTPS | SF);
    EXPECT_EQ(mfc(D_SXY2), xy(210, 220));
    const GteRenderPose off{};
    gte_render_pose_set(&off);
    run(GTE_CMD_RTPS | SF);
    EXPECT_EQ(mfc(D_SXY2), plain);
}

TEST_F(GteRtps, FovScaleShrinksH) {
    ctc(C_TR + 2, 0x100);
    vec(0, 100, 0, 0);
    gte_set_fov_scale(1, 2);  // H 0x100 acts as 0x80: half the screen offset
    run(GTE_CMD_RTPS | SF);
    EXPECT_EQ(int16_t(mfc(D_SXY2)), 160 + 50);
    EXPECT_EQ(cfc(C_H), 0x100u);
    gte_set_fov_scale(0, 5);
    EXPECT_EQ(gte_h_scaled(0x100), 0x100u);
    gte_set_fov_scale(3, 2);
    EXPECT_EQ(gte_h_scaled(0xC000), 0xFFFFu);
    EXPECT_EQ(gte_h_scaled(0), 0u);
    gte_set_fov_scale(1, 1000);
    EXPECT_EQ(gte_h_scaled(3), 1u);
    gte_set_fov_scale(1000, 1250);
    EXPECT_EQ(gte_h_scaled(1000), 800u);
    gte_set_fov_scale(1, 1);
}

TEST_F(GteTest, NclipSignedArea) {
    struct Case {
        int32_t x0, y0, x1, y1, x2, y2;
        int32_t mac0;
        uint32_t flag;
    };
    const Case cases[] = {
        {0, 0, 10, 0, 0, 10, 100, 0},
        {0, 0, 0, 10, 10, 0, -100, 0},
        {0, 0, 5, 5, 10, 10, 0, 0},
        {-0x8000, 0x7FFF, -0x8000, -0x8000, 0x7FFF, -0x8000, -131071, GTE_FLAG_SUMMARY | GTE_FLAG_MAC0_POS},
        {-0x8000, 0x7FFF, 0x7FFF, -0x8000, -0x8000, -0x8000, 131071, GTE_FLAG_SUMMARY | GTE_FLAG_MAC0_NEG},
    };
    for (const Case& c : cases) {
        mtc(12, xy(c.x0, c.y0));
        mtc(13, xy(c.x1, c.y1));
        mtc(14, xy(c.x2, c.y2));
        run(GTE_CMD_NCLIP);
        EXPECT_EQ(smfc(D_MAC0), c.mac0);
        EXPECT_EQ(flag(), c.flag);
    }
}

TEST_F(GteTest, AverageDepth) {
    for (uint32_t r = 16; r <= 19; ++r) mtc(r, 0xFFFF);
    ctc(C_ZSF3, 0x7FFF);
    run(GTE_CMD_AVSZ3);
    EXPECT_EQ(smfc(D_MAC0), int32_t(uint32_t(int64_t(3 * 0xFFFF) * 0x7FFF)));
    EXPECT_EQ(mfc(D_OTZ), 0xFFFFu);
    EXPECT_EQ(flag(), GTE_FLAG_SUMMARY | GTE_FLAG_SZ3_OTZ | GTE_FLAG_MAC0_POS);
    ctc(C_ZSF3, 0xFFFF);
    run(GTE_CMD_AVSZ3);
    EXPECT_EQ(smfc(D_MAC0), -3 * 0xFFFF);
    EXPECT_EQ(mfc(D_OTZ), 0u);
    EXPECT_EQ(flag(), GTE_FLAG_SUMMARY | GTE_FLAG_SZ3_OTZ);
    // An ordinary average: (1 + 2 + 3 + 4) * 0x400 >> 12.
    for (uint32_t r = 16; r <= 19; ++r) mtc(r, r - 15);
    ctc(C_ZSF4, 0x400);
    run(GTE_CMD_AVSZ4);
    EXPECT_EQ(smfc(D_MAC0), 10 * 0x400);
    EXPECT_EQ(mfc(D_OTZ), 2u);
    EXPECT_EQ(flag(), 0u);
}

// A repeatable stream of words for the transform comparisons.
struct XorShift {
    uint64_t seed;
    uint32_t operator()() {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        return uint32_t(seed);
    }
};

// cmd run from base on the lean path, RTPT's lanes both on and off, and,
// with the presentation capture (a hook that changes no register) on, the
// general one: the same registers.
static void expect_lean_matches_hooked(const CPUState& base, uint32_t cmd, int iter) {
    CPUState hooked = base;
    gte_presentation_capture(1);
    psx_hle_gte_execute(&hooked, cmd);
    gte_presentation_capture(0);
    for (int wide : {1, 0}) {
        CPUState lean = base;
        gte_set_wide_rtpt(wide);
        psx_hle_gte_execute(&lean, cmd);
        gte_set_wide_rtpt(1);
        ASSERT_EQ(0, std::memcmp(lean.gte_data, hooked.gte_data, sizeof lean.gte_data)) << iter << " lanes " << wide;
        ASSERT_EQ(0, std::memcmp(lean.gte_ctrl, hooked.gte_ctrl, sizeof lean.gte_ctrl)) << iter << " lanes " << wide;
    }
}

// The transform has a lean path for when every projection hook is off; with a
// hook on that changes no register (the presentation capture) the general path
// runs and must give the same registers, overflow cases included.
TEST_F(GteTest, LeanAndHookedTransformsAgree) {
    XorShift next{0x9E3779B97F4A7C15ull};
    for (int iter = 0; iter < 2000; ++iter) {
        CPUState base{};
        for (uint32_t r = 0; r < 32; ++r) {
            gte_write_data(&base, r, next());
            gte_write_ctrl(&base, r, next());
        }
        if (iter % 3 == 0)  // ordinary scenes too: translations well inside 44 bits
            for (uint32_t i = 0; i < 3; ++i) gte_write_ctrl(&base, C_TR + i, (next() & 0x7FFF) - (i < 2 ? 0x4000 : 0));
        const uint32_t cmd = (iter & 1 ? GTE_CMD_RTPT : GTE_CMD_RTPS) | (iter & 2 ? SF : 0) | (iter & 4 ? LM : 0);
        ASSERT_NO_FATAL_FAILURE(expect_lean_matches_hooked(base, cmd, iter));
    }
}

// The same agreement on scenes aimed at the edges: depths on every divider
// table entry and its rounding steps, H on either side of twice the depth,
// depths that saturate, IR and screen saturation, MAC0 overflow of the
// screen sums and of the depth cue, and translations either side of 2^30.
TEST_F(GteTest, LeanAndHookedTransformsAgreeOnEdges) {
    XorShift next{0xD1B54A32D192ED03ull};
    auto pick = [&next](std::initializer_list<uint32_t> pool) { return *(pool.begin() + next() % pool.size()); };
    std::vector<uint32_t> depths = {0,
                                    1,
                                    2,
                                    3,
                                    0x7FFF,
                                    0x8000,
                                    0xFFFE,
                                    0xFFFF,
                                    0x10000,
                                    0x12345,
                                    uint32_t(-1),
                                    uint32_t(-0x8000),
                                    uint32_t(-0x8001)};
    for (uint32_t i = 0; i < 256; ++i)
        for (uint32_t step : {0u, 0x3Fu, 0x40u, 0x7Fu})
            for (uint32_t down : {0u, 3u, 9u}) depths.push_back(((0x8000u + (i << 7) + step) >> down) & 0xFFFF);
    // Depths whose quotient under an H one short of twice them rounds up to
    // 0x20000 and is held at the divider's limit.
    for (uint32_t d : {0x71C2u, 0x7C27u, 0x7F20u}) depths.push_back(d);
    const uint32_t near_edge = (1u << 30) - 1;
    for (uint32_t far : {near_edge, near_edge + 1, 1u << 31, 0u - near_edge, 0u - near_edge - 1}) depths.push_back(far);
    for (size_t iter = 0; iter < depths.size() * 4; ++iter) {
        CPUState base{};
        for (uint32_t r = 0; r < 32; ++r) {
            gte_write_data(&base, r, next());
            gte_write_ctrl(&base, r, next());
        }
        // Identity-ish rotation and a small vertex keep SZ3 on the chosen depth.
        const uint32_t diag = pick({0x1000, 0x1000, 0x7FFF, 0x8000});
        gte_write_ctrl(&base, C_RT + 0, diag);
        gte_write_ctrl(&base, C_RT + 1, 0);
        gte_write_ctrl(&base, C_RT + 2, diag);
        gte_write_ctrl(&base, C_RT + 3, 0);
        gte_write_ctrl(&base, C_RT + 4, pick({0x1000, 0x1000, 0x1001, 0xFFF}));
        const uint32_t depth = depths[iter / 4];
        gte_write_ctrl(&base, C_TR + 0, pick({0, 0x400, uint32_t(-0x400), near_edge, near_edge + 1}));
        gte_write_ctrl(&base, C_TR + 1, pick({0, 0x300, uint32_t(-0x300), uint32_t(-int32_t(near_edge)), 1u << 31}));
        gte_write_ctrl(&base, C_TR + 2, depth);
        for (uint32_t v = 0; v < 3; ++v) {
            gte_write_data(&base, 2 * v, pick({0, 0x00010001u, 0x7FFF8000u, 0x80007FFFu, next()}));
            gte_write_data(&base, 2 * v + 1, pick({0, 1, 0xFFFF, 0x7FFF, 0x8000}));
        }
        // Each depth meets the H one short of twice it at least once.
        const uint32_t h = iter % 4 < 2
            ? 2 * depth - 1
            : pick({2 * depth - 1, 2 * depth, 2 * depth + 1, depth, 0, 0xFFFF, next() & 0xFFFF});
        gte_write_ctrl(&base, C_H, h);
        gte_write_ctrl(&base, C_OFX, pick({0, 160u << 16, 0x7FFFFFFFu, 0x80000000u, 0x03FF0000u, next()}));
        gte_write_ctrl(&base, C_OFY, pick({0, 120u << 16, 0x7FFFFFFFu, 0x80000000u, 0xFC000000u, next()}));
        gte_write_ctrl(&base, C_DQA, pick({0, 0x7FFF, 0x8000, 0x100, next()}));
        gte_write_ctrl(&base, C_DQB, pick({0, 0x7FFFFFFFu, 0x80000000u, 0x1000000u, 0x1000FFFu, next()}));
        const uint32_t cmd = (iter & 1 ? GTE_CMD_RTPT : GTE_CMD_RTPS) | (next() & 1 ? SF : 0) | (next() & 1 ? LM : 0);
        ASSERT_NO_FATAL_FAILURE(expect_lean_matches_hooked(base, cmd, iter));
    }
}

// NCLIP and AVSZ3/AVSZ4 run straight on the context words while nothing but
// the verdict records hears of them; the general commands on the imported
// record must give the same MAC0, OTZ and FLAG and leave every other word
// alone, at the overflow and saturation edges too.
TEST_F(GteTest, DepthAndClipOnTheWordsMatchTheGeneralCommands) {
    XorShift next{0x2545F4914F6CDD1Dull};
    auto pick = [&next](std::initializer_list<uint32_t> pool) { return *(pool.begin() + next() % pool.size()); };
    for (int iter = 0; iter < 3000; ++iter) {
        CPUState base{};
        for (uint32_t r = 0; r < 32; ++r) {
            gte_write_data(&base, r, next());
            gte_write_ctrl(&base, r, next());
        }
        if (iter & 1) {
            for (uint32_t r = 12; r < 15; ++r)
                gte_write_data(&base, r, pick({0x80008000u, 0x7FFF7FFFu, 0x80007FFFu, 0x7FFF8000u, 0}));
            for (uint32_t r = 16; r < 20; ++r) gte_write_data(&base, r, pick({0xFFFF, 0, 1, 0x8000}));
            for (uint32_t r = 29; r < 31; ++r) gte_write_ctrl(&base, r, pick({0x7FFF, 0x8000, 0xFFFF, 0x1000, 0x155}));
        }
        const uint32_t cmd = pick({GTE_CMD_NCLIP, GTE_CMD_AVSZ3 | SF, GTE_CMD_AVSZ4 | SF});
        CPUState direct = base;
        psx_hle_gte_execute(&direct, cmd);
        GTEState s;
        gte_import_cpu_state(&s, &base);
        if (cmd == GTE_CMD_NCLIP) gte_nclip(&s, cmd);
        else if ((cmd & 0x3F) == GTE_CMD_AVSZ3) gte_avsz3(&s, cmd);
        else gte_avsz4(&s, cmd);
        CPUState general = base;
        general.gte_data[7] = s.otz;
        general.gte_data[24] = uint32_t(s.mac[0]);
        general.gte_ctrl[31] = s.flag;
        ASSERT_EQ(0, std::memcmp(direct.gte_data, general.gte_data, sizeof direct.gte_data)) << iter;
        ASSERT_EQ(0, std::memcmp(direct.gte_ctrl, general.gte_ctrl, sizeof direct.gte_ctrl)) << iter;
    }
}

TEST_F(GteRtps, SkyDomeWidensOnlyFarGeometry) {
    ctc(C_H, 1000);
    ctc(C_OFX, 0);
    vec(0, 360, 0, 0);
    bool ovf;
    const int64_t q_near = gte_divide(1000, 800, &ovf), q_far = gte_divide(1000, 1000, &ovf);
    gte_ws_set_dome_expand(1, 16, 9);  // 48/36 beyond the far threshold
    gte_dome_probe(1, 950);
    ctc(C_TR + 2, 800);
    run(GTE_CMD_RTPS | SF);
    EXPECT_EQ(int16_t(mfc(D_SXY2)), int16_t((360 * q_near) >> 16));
    ctc(C_TR + 2, 1000);
    run(GTE_CMD_RTPS | SF);
    EXPECT_EQ(int16_t(mfc(D_SXY2)), int16_t((360 * q_far * 48 / 36) >> 16));
    uint32_t site = 1, count = 0, max_sz = 0;
    ASSERT_EQ(gte_dome_probe_dump(&site, &count, &max_sz, 4), 1);
    EXPECT_EQ(site, 0u);  // no caller key reaches the coprocessor
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(max_sz, 1000u);
    gte_dome_probe(0, 0);
    gte_ws_set_dome_expand(0, 0, 0);
    gte_ws_get_sz_stats(nullptr, nullptr, nullptr, nullptr);
}

TEST_F(GteRtps, ProjectivePoseUsesItsOwnScale) {
    ctc(C_TR + 2, 0x100);
    vec(0, 100, -20, 0);
    GteRenderPose pose{};
    pose.projective = 1;
    pose.scale_x = 0x100 << 16;  // x / z in 16.16 screen units
    pose.scale_y = 0x80 << 16;
    pose.offset_x = 5 << 16;
    gte_render_pose_set(&pose);
    run(GTE_CMD_RTPS | SF);
    EXPECT_EQ(mfc(D_SXY2), xy(160 + 100 + 5, 120 - 10));
    pose.ref_h = 0x200;  // H / reference H = 1/2
    gte_render_pose_set(&pose);
    run(GTE_CMD_RTPS | SF);
    EXPECT_EQ(mfc(D_SXY2), xy(160 + 50 + 5, 120 - 5));
    const GteRenderPose off{};
    gte_render_pose_set(&off);
}
