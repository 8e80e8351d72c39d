// Native-wide targets: the frame buffer in the centre columns, the geometry
// left and right of it in the margins.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "gl/gl_internal.h"
#include "gl/gl_render_pass.h"
#include "gl/gl_renderer.h"
#include "gpu/gpu_backend.h"
#include "gpu/gpu_state.h"
#include "psx_gpu.h"
#include "gl_test_context.h"
#include "psx_widescreen.h"

namespace {

class GlWide : public GlContextTest<2> {
  protected:
    void TearDown() override {
        gr_wide_configure(0, 0);
        gl_renderer_set_ws_ablate(0);
    }
};

constexpr int kW = 480, kM = 80, kS = 2;
constexpr uint16_t kBack = 0x0C63, kTri = 0x03E0, kInner = 0x7C1F;

// A 320 x 240 frame buffer at column 0 drawn with a target current: a
// triangle reaching 40 columns left of the frame buffer and a sprite inside.
void draw_frame(void) {
    gr_set_draw_area(0, 0, 319, 239);
    gr_wide_configure(kW, kM);
    gr_wide_set_target(0);
    gr_wide_clear(0, 0, 240, kBack);
    gr_fill_rect(0, 0, 320, 240, kBack);
    gr_draw_flat_triangle(-40, 50, 100, 60, -20, 150, kTri);
    gr_draw_flat_rect(200, 100, 40, 30, kInner);
}

uint32_t native(uint16_t c) {
    return (uint32_t((c >> 10) & 31) << 3) | (uint32_t((c >> 5) & 31) << 11) | (uint32_t(c & 31) << 19);
}

TEST_F(GlWide, TheTargetHoldsTheFrameBufferInItsCentreAndTheMarginsBeside) {
    for (int fast : {1, 0}) {
        gl_renderer_set_wide_fast(fast);
        draw_frame();
        std::vector<uint32_t> target(size_t(kW * kS) * 512 * kS);
        int w = 0, h = 0;
        ASSERT_EQ(gr_wide_dump_full(target.data(), int(target.size()), &w, &h, 0), kW * kS * 512 * kS);
        ASSERT_EQ(w, kW * kS);
        ASSERT_EQ(h, 512 * kS);
        std::vector<uint32_t> area(size_t(320 * kS) * 240 * kS);
        ASSERT_EQ(gl_renderer_read_scaled(0, 0, 320, 240, area.data()), 1);
        int differ = 0;
        for (int y = 0; y < 240 * kS; y++)
            for (int x = 0; x < 320 * kS; x++)
                differ +=
                    (target[size_t(y) * w + kM * kS + x] & 0xFFFFFF) != (area[size_t(y) * 320 * kS + x] & 0xFFFFFF);
        EXPECT_EQ(differ, 0) << "fast " << fast;
        // Left of column 0: the triangle in the left margin, the clear around it.
        const auto at = [&](int nx, int ny) { return target[size_t(ny * kS) * w + size_t((nx + kM) * kS)] & 0xFFFFFF; };
        EXPECT_EQ(at(-25, 70), native(kTri));
        EXPECT_EQ(at(-60, 200), native(kBack));
        EXPECT_EQ(at(300, 10), native(kBack));
        EXPECT_EQ(at(210, 110), native(kInner));
        gr_wide_configure(0, 0);
    }
    gl_renderer_set_wide_fast(1);
}

// The ablation switch takes the target's parts away one by one: 1 its
// clears and the geometry mirrored into it, 2 only that geometry's draw,
// 3 nothing drawn differently, but the target stays bound after the batch.
TEST_F(GlWide, TheAblationSwitchTakesAwayThePartsOfTheWideDraw) {
    struct Case {
        int mode;
        bool cleared, drawn, left_bound;
    };
    const Case cases[] = {
        {0, true, true, false}, {1, false, false, false}, {2, true, false, false}, {3, true, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode);
        gr_init(gpu_get_vram_ptr());
        ASSERT_EQ(gl_renderer_set_ws_ablate(c.mode), c.mode);
        draw_frame();
        gl::batch_flush();
        GLint bound = 0;
        p_glGetIntegerv(0x8CA6, &bound);  // the draw framebuffer's binding
        int slot = -1;
        EXPECT_EQ(GLuint(bound) == gl::wide_fbo_at(0, &slot), c.left_bound);
        std::vector<uint32_t> target(size_t(kW * kS) * 512 * kS);
        int w = 0, h = 0;
        ASSERT_EQ(gr_wide_dump_full(target.data(), int(target.size()), &w, &h, 0), kW * kS * 512 * kS);
        const auto at = [&](int nx, int ny) { return target[size_t(ny * kS) * w + size_t((nx + kM) * kS)] & 0xFFFFFF; };
        EXPECT_EQ(at(-25, 70) == native(kTri), c.drawn);
        EXPECT_EQ(at(-60, 200) == native(kBack), c.cleared);
        EXPECT_EQ(at(210, 110), native(kInner));  // the centre is the frame buffer's either way
        gr_wide_configure(0, 0);
    }
    EXPECT_EQ(gl_renderer_set_ws_ablate(4), 0);
}

// A sprite whose texels carry the mask bit, drawn without mask checking,
// leaves the target's stencil behind its alpha; a later draw that checks the
// mask must still spare it there.
TEST_F(GlWide, MaskCheckingInTheTargetFollowsMaskBitsDrawnWithoutIt) {
    for (int fast : {0, 1}) {
        gl_renderer_set_wide_fast(fast);
        std::vector<uint16_t> tex(32 * 32, uint16_t(0x8000 | kInner));
        gr_vram_transfer_in(640, 0, 32, 32, tex.data());
        gr_set_draw_area(0, 0, 319, 239);
        gr_wide_configure(kW, kM);
        gr_wide_set_target(0);
        gr_wide_clear(0, 0, 240, kBack);
        gr_set_color_modulation(128, 128, 128, 1);
        gr_draw_textured_rect(20, 60, 32, 32, 0, 0, 0, 0, 0x10A);  // 15-bit texels at (640, 0)
        gr_set_mask_bits(0, 1);
        gr_draw_flat_triangle(-60, 40, 120, 50, -40, 200, kTri);
        gr_set_mask_bits(0, 0);
        std::vector<uint32_t> target(size_t(kW * kS) * 512 * kS);
        int w = 0, h = 0;
        ASSERT_GT(gr_wide_dump_full(target.data(), int(target.size()), &w, &h, 0), 0);
        const auto at = [&](int nx, int ny) { return target[size_t(ny * kS) * w + size_t((nx + kM) * kS)] & 0xFFFFFF; };
        EXPECT_EQ(at(30, 70), native(kInner)) << fast;  // masked texels kept
        EXPECT_EQ(at(-30, 80), native(kTri));           // the margin drawn
        EXPECT_EQ(at(80, 55), native(kTri));
    }
    gl_renderer_set_wide_fast(1);
}

TEST_F(GlWide, WidthsAndTargetsFollowTheirLimits) {
    gr_wide_configure(kW, kM);
    for (int base : {0, 320, 640, 960}) gr_wide_set_target(base);
    std::vector<uint32_t> buf(size_t(kW * kS) * 512 * kS);
    int w = 0, h = 0;
    EXPECT_GT(gr_wide_dump_full(buf.data(), int(buf.size()), &w, &h, 960), 0);
    gr_wide_set_target(100);  // a fifth frame buffer gets no target
    EXPECT_EQ(gr_wide_dump_full(buf.data(), int(buf.size()), &w, &h, 100), 0);
    // Rows 500..539 at 2x: only 24 output rows are left in the target.
    EXPECT_EQ(gr_render_wide_display(buf.data(), kW * kS * 4, 960, 500, 40), kW * kS * 24);
    gr_wide_configure(kW, kM);  // the same width keeps the targets
    EXPECT_GT(gr_wide_dump_full(buf.data(), int(buf.size()), &w, &h, 0), 0);
    gr_wide_configure(0, 40);  // off: everything freed
    EXPECT_EQ(gr_wide_dump_full(buf.data(), int(buf.size()), &w, &h, 0), 0);
}

}  // namespace

namespace {

// Split-screen views: under a drawing area that is exactly the left half of
// the 4:3 area, draws reach the target's left half and its margin only;
// under a whole-width area they reach past the middle.
TEST_F(GlWide, AHalfWidthDrawingAreaKeepsToItsHalfOfTheTarget) {
    gl_renderer_set_wide_fast(0);
    for (int right : {159, 319}) {
        gr_set_draw_area(0, 0, 319, 239);
        gr_wide_configure(kW, kM);
        gr_wide_set_target(0);
        gr_wide_clear(0, 0, 240, kBack);
        gr_fill_rect(0, 0, 320, 240, kBack);
        gr_set_draw_area(0, 0, right, 239);
        gr_draw_flat_triangle(-60, 20, 300, 20, -60, 230, kTri);
        std::vector<uint32_t> target(size_t(kW * kS) * 512 * kS);
        int w = 0, h = 0;
        ASSERT_EQ(gr_wide_dump_full(target.data(), int(target.size()), &w, &h, 0), kW * kS * 512 * kS);
        const auto at = [&](int nx, int ny) { return target[size_t(ny * kS) * w + size_t((nx + kM) * kS)] & 0xFFFFFF; };
        EXPECT_EQ(at(-40, 40), native(kTri)) << right;
        EXPECT_EQ(at(100, 40), native(kTri)) << right;
        EXPECT_EQ(at(180, 30), right == 159 ? native(kBack) : native(kTri)) << right;
    }
    gl_renderer_set_wide_fast(1);
}

}  // namespace

namespace {

// The margin-only stencil rebuild of the fast centre mode: margin 64 of 448.
TEST(GlWideStencil, TheFastRebuildRedoesOnlyTheMargins) {
    struct Case {
        int x0, x1, m;
        std::vector<int> parts;  // pairs
        int rest0, rest1;
    };
    const Case cases[] = {
        {10, 400, 64, {10, 64, 384, 400}, 64, 384},
        {10, 50, 64, {10, 50}, 0, 0},
        {100, 200, 64, {}, 100, 200},
        {10, 400, 0, {10, 400}, 0, 0},  // no margins: all of it
    };
    for (const Case& c : cases) {
        int parts[2][2] = {}, r0 = -1, r1 = -1;
        const int n = gl::wide_stencil_fast_plan(c.x0, c.x1, c.m, 448, parts, &r0, &r1);
        ASSERT_EQ(n * 2, int(c.parts.size())) << c.x0 << ".." << c.x1;
        for (int i = 0; i < n; i++) {
            EXPECT_EQ(parts[i][0], c.parts[2 * i]);
            EXPECT_EQ(parts[i][1], c.parts[2 * i + 1]);
        }
        EXPECT_EQ(r0, c.rest0);
        EXPECT_EQ(r1, c.rest1);
    }
}

}  // namespace

namespace {

// A frame buffer sampled as a texture brings its margins along: a rectangle
// of the target at base 320 (reaching into its left margin) drawn into the
// target at base 0 with the sprite's modulation and blending.
TEST_F(GlWide, FeedbackCopiesBringAFrameBuffersMarginsIntoTheCurrentTarget) {
    gl_renderer_set_wide_fast(0);
    constexpr uint16_t kSrcBack = 0x4210, kDstBack = 0x0842;  // 16 and 2 in every channel
    const auto prepare = [&] {
        gr_set_draw_area(320, 0, 639, 239);
        gr_wide_configure(kW, kM);
        gr_wide_set_target(320);
        gr_wide_clear(320, 0, 240, kSrcBack);
        gr_draw_flat_triangle(280, 0, 300, 0, 280, 239, kTri);  // in the source's left margin
        gr_set_draw_area(0, 0, 319, 239);
        gr_wide_set_target(0);
        gr_wide_clear(0, 0, 240, kDstBack);
    };
    const auto channel = [](uint16_t c) { return int(c >> 10 & 31); };
    struct Case {
        const char* name;
        int mod, raw, blend;
        int back_k;  // 5-bit channel the source background becomes
    };
    const Case cases[] = {
        {"raw", 64, 1, -1, 16},  // modulation ignored
        {"half modulation", 64, 0, -1, 8},
        {"additive", 128, 0, 1, 18},  // 16 + 2
        {"average", 128, 0, 0, 9},    // (16 + 2) / 2
        {"subtract", 128, 0, 2, 0},   // 2 - 16, clamped
    };
    for (const Case& c : cases) {
        prepare();
        // Source columns 260..360 of the frame buffer at 320: 60 margin, 40 inside.
        gr_wide_feedback_rect(320, 260, 20, -60, 20, 100, 100, c.mod, c.mod, c.mod, c.raw, c.blend);
        std::vector<uint32_t> target(size_t(kW * kS) * 512 * kS);
        int w = 0, h = 0;
        ASSERT_GT(gr_wide_dump_full(target.data(), int(target.size()), &w, &h, 0), 0);
        const auto at = [&](int nx, int ny) { return target[size_t(ny * kS) * w + size_t((nx + kM) * kS)] & 0xFFFFFF; };
        const auto k = [](uint32_t px) { return int((px >> 19) & 31); };  // blue channel, 8 per step
        EXPECT_EQ(k(at(20, 60)), c.back_k) << c.name;                     // source centre column 340
        EXPECT_EQ(k(at(-50, 60)), c.back_k) << c.name;                    // source margin column 270
        EXPECT_EQ(k(at(20, 10)), channel(kDstBack)) << c.name;            // above the rectangle
        EXPECT_EQ(k(at(50, 60)), channel(kDstBack)) << c.name;            // right of it
        if (c.raw) {
            EXPECT_EQ(at(-35, 30), native(kTri));  // the source margin's triangle
        }
    }
    // From itself, or from a base without a target: nothing.
    prepare();
    gr_wide_feedback_rect(0, 0, 0, 0, 0, 100, 100, 128, 128, 128, 1, -1);
    gr_wide_feedback_rect(640, 600, 0, 0, 0, 100, 100, 128, 128, 128, 1, -1);
    std::vector<uint32_t> target(size_t(kW * kS) * 512 * kS);
    int w = 0, h = 0;
    ASSERT_GT(gr_wide_dump_full(target.data(), int(target.size()), &w, &h, 0), 0);
    EXPECT_EQ(target[size_t(40 * kS) * w + size_t((kM + 40) * kS)] & 0xFFFFFF, native(kDstBack));
    gl_renderer_set_wide_fast(1);
}

}  // namespace

namespace {

// Backdrops by the geometric rule (phase mode off): an untagged textured
// sprite within the 4:3 area (widened by the threshold) is stretched across
// the target about the area's centre, by W / inner or the set percentage;
// one reaching further out is drawn as it is.
constexpr uint16_t kBackdropTex = 0x001F;

// A solid sprite over columns x0..x1 of the 320 x 240 frame buffer at 0, with
// a target current; the target's row 110 as native colours by VRAM column.
std::vector<uint32_t> backdrop_row(int x0, int x1) {
    std::vector<uint16_t> tex(64 * 32, kBackdropTex);
    gr_vram_transfer_in(640, 0, 64, 32, tex.data());
    gr_set_draw_area(0, 0, 319, 239);
    gr_wide_configure(kW, kM);
    gr_wide_set_target(0);
    gr_wide_clear(0, 0, 240, kBack);
    gr_fill_rect(0, 0, 320, 240, kBack);
    gr_set_color_modulation(128, 128, 128, 1);
    gr_draw_textured_rect_scaled(x0, 100, x1 - x0, 30, 0, 0, 64, 30, 0, 0, 0x10A);
    std::vector<uint32_t> target(size_t(kW * kS) * 512 * kS), row(kW);
    int w = 0, h = 0;
    if (gr_wide_dump_full(target.data(), int(target.size()), &w, &h, 0) > 0)
        for (int x = 0; x < kW; x++) row[size_t(x)] = target[size_t(110 * kS) * w + size_t(x * kS)] & 0xFFFFFF;
    gr_wide_configure(0, 0);
    return row;
}

TEST_F(GlWide, BackdropSpritesAreStretchedAcrossTheTarget) {
    const int on0 = g_ws_bd_stretch_on, pct0 = g_ws_bd_stretch_pct, mode0 = g_ws_bd_phase_mode;
    struct Case {
        const char* what;
        int on, pct, x0, x1;   // the switch, the percentage, the sprite's columns
        int lit[2], unlit[2];  // columns that show the sprite in the target, and that do not
    } cases[] = {
        {"stretch off: inside the centre only", 0, 0, 0, 320, {10, 310}, {-10, 330}},
        {"W / inner: the whole target", 1, 0, 0, 320, {-78, 397}, {-78, 397}},
        {"125 %: 40 columns out each side", 1, 125, 0, 320, {-38, 358}, {-42, 362}},
        {"within the threshold: still a backdrop", 1, 0, -20, 340, {-78, 397}, {-78, 397}},
        {"past the threshold: as drawn", 1, 0, -40, 280, {-38, 278}, {-42, 282}},
    };
    g_ws_bd_phase_mode = 0;
    for (const Case& c : cases) {
        g_ws_bd_stretch_on = c.on, g_ws_bd_stretch_pct = c.pct;
        const auto row = backdrop_row(c.x0, c.x1);
        const auto at = [&](int nx) { return row[size_t(nx + kM)]; };
        for (int k = 0; k < 2; k++) {
            EXPECT_EQ(at(c.lit[k]), native(kBackdropTex)) << c.what << ", column " << c.lit[k];
            if (c.unlit[k] != c.lit[k]) EXPECT_EQ(at(c.unlit[k]), native(kBack)) << c.what << ", column " << c.unlit[k];
        }
    }
    g_ws_bd_stretch_on = on0, g_ws_bd_stretch_pct = pct0, g_ws_bd_phase_mode = mode0;
}

}  // namespace

namespace {

// A wide local pair at 16:9: each eye is captured from the target, margins
// included, and rolled back there too (the target's band comes back).
TEST_F(GlWide, WideLocalPairsAreCapturedFromTheTargetAndRolledBackInIt) {
    gl_renderer_set_wide_fast(1);
    draw_frame();
    ASSERT_EQ(gl_renderer_local_pair_set_presentation(2), 1);
    gl_renderer_stereo_set_display_aspect(16, 9);
    constexpr uint16_t kEye[2] = {0x001F, 0x7C00};
    for (int eye = 0; eye < 2; eye++) {
        ASSERT_EQ(gl_renderer_local_pair_begin(0, 0, 320, 240, 1), 1) << eye;
        gr_draw_flat_rect(-60, 100, 30, 20, kEye[eye]);  // the left margin only
        gr_draw_flat_rect(100, 100, 30, 20, kEye[eye]);  // the centre
        ASSERT_EQ(gl_renderer_stereo_end(eye, 1), 1) << eye;
    }
    std::vector<uint8_t> pair(size_t(kW) * 240 * 2 * 4);
    ASSERT_EQ(gl_renderer_stereo_stage_readback_pair(kW, 240, pair.data()), 1);
    const auto eye_at = [&](int eye, int nx, int ny) {
        const uint8_t* p = &pair[(size_t(eye * 240 + ny) * kW + size_t(nx + kM)) * 4];
        return uint32_t(p[2]) | uint32_t(p[1]) << 8 | uint32_t(p[0]) << 16;
    };
    for (int eye = 0; eye < 2; eye++) {
        EXPECT_EQ(eye_at(eye, -45, 110), native(kEye[eye])) << eye;
        EXPECT_EQ(eye_at(eye, 115, 110), native(kEye[eye])) << eye;
        EXPECT_EQ(eye_at(eye, -25, 70), native(kTri)) << eye;  // drawn before the pair
    }
    std::vector<uint32_t> target(size_t(kW * kS) * 512 * kS);
    int w = 0, h = 0;
    ASSERT_GT(gr_wide_dump_full(target.data(), int(target.size()), &w, &h, 0), 0);
    const auto at = [&](int nx, int ny) { return target[size_t(ny * kS) * w + size_t((nx + kM) * kS)] & 0xFFFFFF; };
    EXPECT_EQ(at(-45, 110), native(kBack));
    EXPECT_EQ(at(115, 110), native(kBack));
    EXPECT_EQ(at(-25, 70), native(kTri));
    gl_renderer_stereo_set_display_aspect(4, 3);
    gl_renderer_stereo_reset();
}

}  // namespace

namespace {

// Edge backdrops (the layer's textured edges, phase mode): the 4:3 band of
// the sprite stays where it is drawn and only what reaches past it moves out,
// by W / inner: columns -20 and 340 land at -30 and 350.
TEST_F(GlWide, EdgeBackdropsStretchOnlyPastTheFourThreeBand) {
    const int on0 = g_ws_bd_stretch_on, pct0 = g_ws_bd_stretch_pct, mode0 = g_ws_bd_phase_mode;
    g_ws_bd_stretch_on = 1, g_ws_bd_stretch_pct = 0, g_ws_bd_phase_mode = 1;
    gpu_ws_set_nw_textured_edges(1, 0);
    g_gpu.gp0_cmd_buf[0] = 0x2C808080;  // the command being drawn is a textured polygon
    const auto row = backdrop_row(-20, 340);
    const auto at = [&](int nx) { return row[size_t(nx + kM)]; };
    for (int lit : {-28, 0, 160, 319, 348}) EXPECT_EQ(at(lit), native(kBackdropTex)) << lit;
    for (int unlit : {-33, 353}) EXPECT_EQ(at(unlit), native(kBack)) << unlit;
    gpu_ws_set_nw_textured_edges(0, 0);
    g_ws_bd_stretch_on = on0, g_ws_bd_stretch_pct = pct0, g_ws_bd_phase_mode = mode0;
}

// A wide aspect keeps its width while the native-wide texture fits the GPU's
// columns at the scale, and narrows to what fits when it does not.
TEST(GlFitWideAspect, NarrowsOnlyWhatTheTextureCannotHold) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("PSX_GL_MAX_DIM", "2048", 1);
    const int ok = gl_renderer_open_offscreen(4);
    unsetenv("PSX_GL_MAX_DIM");
    if (!ok) GTEST_SKIP() << "no OpenGL context";
    struct Case {
        int native_w, num, den, changed, out_num, out_den;
    };
    const Case cases[] = {
        {320, 16, 9, 0, 16, 9},                            // 426 wanted columns of 512
        {320, 32, 9, 1, 511, 240},                         // 854 wanted: 4*511 : 3*320
        {320, 4, 3, 0, 4, 3},      {511, 32, 9, 1, 4, 3},  // the native width alone fills the cap
        {0, 32, 9, 0, 32, 9},
    };
    for (const Case& c : cases) {
        int num = c.num, den = c.den;
        EXPECT_EQ(gl_renderer_fit_wide_aspect(c.native_w, &num, &den), c.changed)
            << c.native_w << " " << c.num << ":" << c.den;
        EXPECT_EQ(num, c.out_num) << c.num << ":" << c.den;
        EXPECT_EQ(den, c.out_den) << c.num << ":" << c.den;
    }
    int num = 32;
    EXPECT_EQ(gl_renderer_fit_wide_aspect(320, &num, nullptr), 0);
    gl_renderer_shutdown();
    int den = 9;
    EXPECT_EQ(gl_renderer_fit_wide_aspect(320, &num, &den), 0) << "no renderer, no change";
}

}  // namespace
