// Triangles in homogeneous form: clipped against the plane w = 1 and drawn
// as textured pieces; with w = 1 everywhere they are the plain triangle.
#include <gtest/gtest.h>

#include <vector>

#include "gl/gl_renderer.h"
#include "gl_test_context.h"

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
    EXPECT_EQ(gl_renderer_draw_projected_triangle(t.v, 0x10A, 0, 0, 1, 0, 1), 0);
    EXPECT_EQ(block(), plain);
    EXPECT_NE(plain[size_t(20) * 128 + 20], 0x0421);  // something was drawn
}

TEST_F(GlProjected, TheNearPlaneCutsTheTriangle) {
    const auto before = block();
    const Tri behind{{20, 20, 0.5, 0, 0, 128, 128, 128, 120, 20, 0.5, 50, 0, 128, 128, 128, 5, 30, 0.9, 0, 50, 128, 128, 128}};
    gl_renderer_draw_projected_triangle(behind.v, 0x10A, 0, 0, 1, 0, 1);
    EXPECT_EQ(block(), before);
    // Two corners in front (at (10,10) and (60,10) on screen), one behind:
    // what is left ends where w reaches 1, at row 26.7.
    const Tri crossing{{20, 20, 2, 0, 0, 128, 128, 128, 120, 20, 2, 50, 0, 128, 128, 128, 5, 30, 0.5, 0, 50, 128, 128, 128}};
    gl_renderer_draw_projected_triangle(crossing.v, 0x10A, 0, 0, 1, 0, 1);
    const auto after = block();
    const auto at = [&](int x, int y) { return after[size_t(y) * 128 + x]; };
    EXPECT_NE(at(20, 15), 0x0421);
    EXPECT_NE(at(30, 24), 0x0421);
    EXPECT_EQ(at(15, 40), 0x0421);  // inside the unclipped screen triangle, behind the plane
    EXPECT_EQ(at(20, 30), 0x0421);
}

}  // namespace
