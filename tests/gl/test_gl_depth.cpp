// Precision geometry in the GL renderer: the emulated depth buffer for 3D
// triangles and perspective-correct texturing from the decoder's weights.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "gl/gl_internal.h"
#include "gl/gl_renderer.h"
#include "gpu/gpu_backend.h"
#include "psx_gpu.h"
#include "gl_test_context.h"

namespace {

std::string tri_log_path(void) { return ::testing::TempDir() + "psxv_tri_log_" + std::to_string(getpid()); }

class GlDepth : public GlContextTest<2> {
  protected:
    void SetUp() override {
        GlContextTest::SetUp();
        if (IsSkipped()) return;
        gr_set_draw_area(0, 0, 1023, 511);
        gl_renderer_set_pgxp_depth(1);
        setenv("PSX_PGXP_TRI_LOG", tri_log_path().c_str(), 1);  // read once; off without its switch file
    }
    void TearDown() override { gl_renderer_set_pgxp_depth(0); }
};

uint16_t vram_at(int x, int y) { return uint16_t(gr_vram_read(x, y) & 0x7FFF); }

// A flat triangle with precise positions and one depth for its vertices.
// Triangles of one batch keep their drawing order (depth is written after
// the batch's colour pass): the second of two triangles sets the mask bit,
// which puts it into a batch of its own.
void depth_triangle(int x0, int y0, int x1, int y1, int x2, int y2, float z, uint16_t colour, bool second = false) {
    gr_set_mask_bits(second, 0);
    gr_set_precise_triangle(1, x0 << 16, y0 << 16, x1 << 16, y1 << 16, x2 << 16, y2 << 16);
    gr_set_depth_triangle(1, z, z, z);
    gr_draw_flat_triangle(x0, y0, x1, y1, x2, y2, colour);
    gr_set_mask_bits(0, 0);
}

TEST_F(GlDepth, TheNearerTriangleShowsAtTheOverlapInEitherOrder) {
    constexpr uint16_t kNear = 0x001F, kFar = 0x7C00;
    struct Case {
        bool depth, near_first;
        uint16_t expected;
    };
    const Case cases[] = {
        {true, true, kNear},
        {true, false, kNear},
        {false, true, kFar},
        {false, false, kNear},
    };
    for (const Case& c : cases) {
        gl_renderer_set_pgxp_depth(c.depth);
        gr_fill_rect(0, 0, 256, 256, 0);
        const auto near_tri = [](bool second) { depth_triangle(10, 10, 200, 20, 30, 200, 2000.0f, kNear, second); };
        const auto far_tri = [](bool second) { depth_triangle(20, 30, 220, 40, 60, 230, 5000.0f, kFar, second); };
        if (c.near_first) near_tri(false), far_tri(true);
        else far_tri(false), near_tri(true);
        EXPECT_EQ(vram_at(60, 60), c.expected) << c.depth << c.near_first;
        EXPECT_EQ(vram_at(185, 60), kFar);  // the far one alone
        EXPECT_EQ(vram_at(15, 15), kNear);  // the near one alone
    }
}

// Only triangles at the near threshold or beyond take depth; nearer ones are
// drawn over whatever is there, as the console would.
TEST_F(GlDepth, TrianglesNearerThanTheThresholdTakeNoDepth) {
    struct Case {
        float zmin;
        bool depth;
    };
    for (const Case& c : {Case{1023.9f, false}, Case{1024.0f, true}}) {
        gr_fill_rect(0, 0, 256, 256, 0);
        depth_triangle(10, 10, 200, 20, 30, 200, 1100.0f, 0x001F);  // nearer, drawn first
        gr_set_mask_bits(1, 0);
        gr_set_precise_triangle(1, 20 << 16, 30 << 16, 220 << 16, 40 << 16, 60 << 16, 230 << 16);
        gr_set_depth_triangle(1, c.zmin, 2000.0f, 3000.0f);
        gr_draw_flat_triangle(20, 30, 220, 40, 60, 230, 0x7C00);
        gr_set_mask_bits(0, 0);
        EXPECT_EQ(vram_at(60, 60), c.depth ? 0x001F : 0x7C00) << c.zmin;
    }
}

TEST_F(GlDepth, TheBufferIsClearedOncePerSceneAndAfterADepthJump) {
    uint64_t tris = 0, clears = 0, reasons[5] = {};
    gr_fill_rect(0, 0, 256, 256, 0);
    gl_renderer_pgxp_render_stats(&tris, &clears, nullptr);
    const uint64_t clears0 = clears;
    for (int i = 0; i < 4; i++) depth_triangle(10, 10 + i, 100, 20, 30, 100, 2000.0f + 100.0f * i, 0x1234);
    gl_renderer_pgxp_render_stats(&tris, &clears, nullptr);
    EXPECT_EQ(clears - clears0, 1u);
    depth_triangle(10, 10, 100, 20, 30, 100, 2300.0f + 4096.0f, 0x1234);  // the scene moved back
    depth_triangle(10, 10, 100, 20, 30, 100, 2400.0f + 4096.0f, 0x1234);
    gl_renderer_pgxp_render_stats(&tris, &clears, nullptr);
    EXPECT_EQ(clears - clears0, 2u);
    gr_fill_rect(0, 0, 16, 16, 0);  // a fill ends the scene
    depth_triangle(10, 10, 100, 20, 30, 100, 2000.0f, 0x1234);
    gl_renderer_pgxp_depth_clear_reasons(reasons);
    EXPECT_GE(reasons[2], 1u);
    EXPECT_GE(reasons[3], 1u);
}

// A receding quad's top edge is four times as far as its bottom edge: halfway
// along the far edge perspective-correct texturing samples u = 40 of 0..200,
// affine texturing u = 100.
TEST_F(GlDepth, PerspectiveWeightsCorrectTheTexelCoordinates) {
    gl_renderer_set_pgxp_depth(0);
    std::vector<uint16_t> ramp(256 * 4);
    for (int v = 0; v < 4; v++)
        for (int u = 0; u < 256; u++) ramp[size_t(v) * 256 + u] = uint16_t(0x8000 | u);
    gr_vram_transfer_in(512, 0, 256, 4, ramp.data());
    gr_set_color_modulation(128, 128, 128, 1);
    const uint16_t page = 0x108;  // 15-bit texels at (512, 0)
    for (bool persp : {false, true}) {
        gr_fill_rect(0, 256, 256, 128, 0);
        gr_set_perspective_triangle(persp, 1.0f, 0.25f, 1.0f);
        gr_draw_textured_triangle(0, 256, 0, 1, 200, 256, 200, 1, 0, 356, 0, 1, 0, 0, page);
        const int u = vram_at(100, 257);
        if (persp) EXPECT_NEAR(u, 40, 4);
        else EXPECT_NEAR(u, 100, 3);
        EXPECT_NEAR(vram_at(2, 355), 0, 3);  // the near corner agrees in both
    }
}

}  // namespace

namespace {

// Seams: a grown triangle's edges lie the seam width outside the old ones,
// and the weights rebuild the new corners from the old; at 2x the coarse
// seam mode grows depth triangles. A new frame makes the next depth
// triangle clear the buffer (reason 4).
TEST_F(GlDepth, SeamsGrowDepthTrianglesAndAFrameStartClearsOnce) {
    const float xs0[3] = {40, 200, 40}, ys0[3] = {10, 10, 200};
    for (float width : {0.5f, 1.0f}) {
        float xs[3] = {40, 200, 40}, ys[3] = {10, 10, 200}, w[9];
        ASSERT_TRUE(gl::seam_expand(xs, ys, width, w));
        EXPECT_NEAR(ys[0], 10 - width, 1e-4);  // top edge moved up
        EXPECT_NEAR(xs[0], 40 - width, 1e-4);  // left edge moved left
        // Distance of the new corner 1 from the old hypotenuse is the width.
        const float nx = 190, ny = 160, len = std::sqrt(nx * nx + ny * ny);
        EXPECT_NEAR(((xs[1] - 200) * nx + (ys[1] - 10) * ny) / len, width, 1e-3);
        for (int i = 0; i < 3; i++) {
            float bx = 0, by = 0;
            for (int j = 0; j < 3; j++) bx += w[3 * i + j] * xs0[j], by += w[3 * i + j] * ys0[j];
            EXPECT_NEAR(bx, xs[i], 1e-3);
            EXPECT_NEAR(by, ys[i], 1e-3);
        }
    }
    float flat_x[3] = {0, 10, 20}, flat_y[3] = {0, 0, 0}, w[9];
    EXPECT_FALSE(gl::seam_expand(flat_x, flat_y, 0.5f, w));  // no area
    gr_fill_rect(0, 0, 256, 256, 0);
    uint64_t tris = 0, clears = 0, seams = 0, reasons[5] = {};
    depth_triangle(40, 10, 200, 10, 40, 200, 2000.0f, 0x7C00);
    uint32_t px[4] = {};
    ASSERT_EQ(gl_renderer_read_scaled(39, 100, 1, 1, px), 1);
    EXPECT_EQ(px[1] & 0xFFFFFF, 0u);  // no seam: the edge is at column 40
    gl_renderer_set_pgxp_seam(2);
    depth_triangle(40, 10, 200, 10, 40, 200, 2000.0f, 0x03E0);
    gl_renderer_pgxp_render_stats(&tris, &clears, &seams);
    EXPECT_EQ(seams, 1u);
    gl_renderer_set_pgxp_seam(0);
    gl_renderer_pgxp_depth_clear_reasons(reasons);
    const uint64_t frame0 = reasons[4];
    gl_renderer_depth_frame_start();
    depth_triangle(40, 10, 200, 10, 40, 200, 2000.0f, 0x1234);
    depth_triangle(40, 10, 200, 10, 40, 200, 2000.0f, 0x1234);
    gl_renderer_pgxp_depth_clear_reasons(reasons);
    EXPECT_EQ(reasons[4] - frame0, 1u);
}

// The triangle log is written only while its switch file exists.
TEST_F(GlDepth, TheTriangleLogFollowsItsSwitchFile) {
    const std::string path = tri_log_path();
    std::remove(path.c_str());
    auto lines = [&] {
        std::ifstream f(path);
        int n = 0;
        for (std::string l; std::getline(f, l);) n += l.rfind("T ", 0) == 0;
        return n;
    };
    auto tri = [] { gr_draw_textured_triangle(20, 10, 0, 0, 90, 30, 63, 0, 40, 90, 10, 63, 0, 0, 0x10A); };
    tri();
    EXPECT_EQ(lines(), 0);
    std::ofstream(path + ".on").put('1');
    tri();
    tri();
    EXPECT_EQ(lines(), 2);
    std::remove((path + ".on").c_str());
    tri();
    EXPECT_EQ(lines(), 2);
    std::remove(path.c_str());
}

}  // namespace
