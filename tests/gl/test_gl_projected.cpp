// Triangles in homogeneous form: clipped against the plane w = 1 and drawn
// as textured pieces; with w = 1 everywhere they are the plain triangle.
#include <gtest/gtest.h>

#include <vector>

#include "gl/gl_renderer.h"
#include "gl_test_context.h"
#include "gpu/gpu_precision.h"
#include "gpu/gpu_state.h"
#include "psx_gpu_precision.h"
#include "psx_memory.h"
#include "psx_pgxp.h"

namespace {

class GlProjected : public GlContextTest<1> {
  protected:
    void SetUp() override {
        GlContextTest::SetUp();
        if (IsSkipped()) return;
        std::vector<uint16_t> tex(64 * 64);
        for (int y = 0; y < 64; y++)
            for (int x = 0; x < 64; x++) tex[size_t(y) * 64 + x] = uint16_t((x >> 1) | (y >> 1) << 5 | 0x4000);
        gr_vram_transfer_in(640, 0, 64, 64, tex.data());
        gr_set_draw_area(0, 0, 319, 239);
        gr_set_color_modulation(128, 128, 128, 1);
        gr_fill_rect(0, 0, 128, 128, 0x0421);
    }
    static std::vector<uint16_t> block() {
        std::vector<uint16_t> px(128 * 128);
        gr_vram_transfer_out(0, 0, 128, 128, px.data());
        return px;
    }
};

// x, y, w, u, v, r, g, b per vertex.
struct Tri {
    double v[24];
};

TEST_F(GlProjected, WOfOneEverywhereDrawsThePlainTriangle) {
    gr_draw_textured_triangle(10, 10, 0, 0, 60, 10, 50, 0, 10, 60, 0, 50, 0, 0, 0x10A);
    const auto plain = block();
    gr_fill_rect(0, 0, 128, 128, 0x0421);
    const Tri t{{10, 10, 1, 0, 0, 128, 128, 128, 60, 10, 1, 50, 0, 128, 128, 128, 10, 60, 1, 0, 50, 128, 128, 128}};
    EXPECT_EQ(gl_renderer_draw_projected_triangle(t.v, 0x10A, 0, 0, 1, -1, 1), 0);
    EXPECT_EQ(block(), plain);
    EXPECT_NE(plain[size_t(20) * 128 + 20], 0x0421);  // something was drawn
}

TEST_F(GlProjected, TheNearPlaneCutsTheTriangle) {
    const auto before = block();
    const Tri behind{
        {20, 20, 0.5, 0, 0, 128, 128, 128, 120, 20, 0.5, 50, 0, 128, 128, 128, 5, 30, 0.9, 0, 50, 128, 128, 128}};
    gl_renderer_draw_projected_triangle(behind.v, 0x10A, 0, 0, 1, -1, 1);
    EXPECT_EQ(block(), before);
    // Two corners in front (at (10,10) and (60,10) on screen), one behind:
    // what is left ends where w reaches 1, at row 26.7.
    const Tri crossing{
        {20, 20, 2, 0, 0, 128, 128, 128, 120, 20, 2, 50, 0, 128, 128, 128, 5, 30, 0.5, 0, 50, 128, 128, 128}};
    gl_renderer_draw_projected_triangle(crossing.v, 0x10A, 0, 0, 1, -1, 1);
    const auto after = block();
    const auto at = [&](int x, int y) { return after[size_t(y) * 128 + x]; };
    EXPECT_NE(at(20, 15), 0x0421);
    EXPECT_NE(at(30, 24), 0x0421);
    EXPECT_EQ(at(15, 40), 0x0421);  // inside the unclipped screen triangle, behind the plane
    EXPECT_EQ(at(20, 30), 0x0421);
}

// The decoder's side: a raw textured quad at guest address 0x1000 whose vertex
// words carry projections (x, y, w, aux) attached by a mod, with near clipping on.
class GlProjectedPacket : public GlProjected {
  protected:
    static constexpr uint32_t kAddr = 0x1000;
    void SetUp() override {
        GlProjected::SetUp();
        if (IsSkipped()) return;
        memory_init();
        psx_mod_set_near_clip(1);
        pgxp_invalidate_all();
        g_gpu.gp0_cmd_source_addr = kAddr;
        const uint32_t w[9] = {0x2D808080,   word(20, 20), 0x00000000,   word(1023, 20), 0x010A0032,
                               word(20, 70), 0x00003200,   word(70, 70), 0x00003232};
        std::copy(w, w + 9, g_gpu.gp0_cmd_buf);
    }
    void TearDown() override {
        psx_mod_set_near_clip(0);
        g_gpu.gp0_cmd_source_addr = kNoSource;
    }
    static uint32_t word(int x, int y) { return (uint32_t(uint16_t(y)) << 16) | uint16_t(x); }
    // The screen corners (10,10) (60,10) (10,60) (60,60) at w = 2, the given vertices left out.
    static void attach(unsigned skip_mask = 0) {
        const float xy[4][2] = {{10, 10}, {60, 10}, {10, 60}, {60, 60}};
        for (int k = 0; k < 4; k++) {
            if (skip_mask & (1u << k)) continue;
            const uint32_t at = kAddr + 4u * uint32_t(1 + 2 * k);
            ASSERT_EQ(
                psx_mod_pgxp_attach_projection(at, g_gpu.gp0_cmd_buf[1 + 2 * k], xy[k][0] * 2, xy[k][1] * 2, 2, 0), 1);
        }
    }
};

TEST_F(GlProjectedPacket, AQuadWithItsProjectionsIsDrawnAsTwoProjectedTriangles) {
    // What the two triangles (0,1,2) and (2,1,3) draw when handed over directly.
    const Tri a{{20, 20, 2, 0, 0, 128, 128, 128, 120, 20, 2, 50, 0, 128, 128, 128, 20, 120, 2, 0, 50, 128, 128, 128}};
    const Tri b{
        {20, 120, 2, 0, 50, 128, 128, 128, 120, 20, 2, 50, 0, 128, 128, 128, 120, 120, 2, 50, 50, 128, 128, 128}};
    gl_renderer_draw_projected_triangle(a.v, 0x10A, 0, 0, 1, -1, 0);
    gl_renderer_draw_projected_triangle(b.v, 0x10A, 0, 0, 1, -1, 0);
    const auto want = block();
    EXPECT_NE(want[size_t(30) * 128 + 30], 0x0421);
    gr_fill_rect(0, 0, 128, 128, 0x0421);

    attach();
    ASSERT_EQ(psx_mod_pgxp_require_projection(kAddr, g_gpu.gp0_cmd_buf[0]), 1);
    ASSERT_EQ(gl_renderer_projective_supported_any_target(), 1);
    // The vertex at X = 1023 would make the plain quad span the whole of VRAM.
    EXPECT_EQ(native_wide_projective_draw(), 1);
    EXPECT_EQ(block(), want);
    EXPECT_EQ(g_gpu.texpage_x, 0xAu);  // the page word of vertex 1 is taken up
}

// Whether the decoder must leave the packet (1) and whether anything was drawn.
TEST_F(GlProjectedPacket, PacketsWithoutAllTheirProjectionsGoBackOrAreDropped) {
    struct Case {
        const char* what;
        bool require, near_clip;
        unsigned skip;
        int handled;
    } cases[] = {
        {"required, a projection missing: dropped", true, true, 1u << 2, 1},
        {"not required, none attached: the decoder draws it", false, true, 0xF, 0},
        {"not required, near clipping off: the decoder draws it", false, false, 0, 0},
    };
    for (const Case& c : cases) {
        pgxp_invalidate_all();
        gr_fill_rect(0, 0, 128, 128, 0x0421);
        const auto before = block();
        psx_mod_set_near_clip(1);
        attach(c.skip);
        if (c.require) ASSERT_EQ(psx_mod_pgxp_require_projection(kAddr, g_gpu.gp0_cmd_buf[0]), 1);
        psx_mod_set_near_clip(c.near_clip ? 1 : 0);
        EXPECT_EQ(native_wide_projective_draw(), c.handled) << c.what;
        EXPECT_EQ(block(), before) << c.what;
    }
}

// At 2x with seams closed, a depth-tested piece grows half a pixel outward
// and its texel coordinates with it: the pieces still sample only inside the
// triangle's own texel rectangle (16..31 here, green; red around it).
class GlProjectedAt2x : public GlContextTest<2> {};

TEST_F(GlProjectedAt2x, APieceSamplesOnlyInsideItsTrianglesTexelRectangle) {
    std::vector<uint16_t> tex(64 * 64);
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) tex[size_t(y) * 64 + x] = x >= 16 && x < 32 && y >= 16 && y < 32 ? 0x03E0 : 0x001F;
    gr_vram_transfer_in(640, 0, 64, 64, tex.data());
    gr_set_draw_area(0, 0, 319, 239);
    gr_set_color_modulation(128, 128, 128, 1);
    gr_fill_rect(0, 0, 128, 128, 0);
    gl_renderer_set_pgxp_depth(1);
    gl_renderer_set_pgxp_seam(2);
    gr_set_depth_triangle(1, 2000, 2000, 2000);
    const double v[24] = {20, 20,  1,   16,  16, 128, 128, 128, 60,    20,  1,   31.99,
                          16, 128, 128, 128, 20, 60,  1,   16,  31.99, 128, 128, 128};
    gl_renderer_draw_projected_triangle(v, 0x10A, 0, 0, 1, -1, 1);
    uint64_t seams = 0, unused[2];
    gl_renderer_pgxp_render_stats(unused, unused + 1, &seams);
    gl_renderer_set_pgxp_seam(0);
    gl_renderer_set_pgxp_depth(0);
    EXPECT_GE(seams, 1u);  // the piece grew
    std::vector<uint32_t> px(128 * 2 * 128 * 2);
    ASSERT_EQ(gl_renderer_read_scaled(0, 0, 128, 128, px.data()), 1);
    int green = 0, red = 0;
    for (uint32_t p : px) green += (p & 0xFFFFFF) == 0x00F800, red += (p & 0xFFFFFF) == 0xF80000;
    EXPECT_GT(green, 40 * 40 * 2);
    EXPECT_EQ(red, 0);
}

}  // namespace
