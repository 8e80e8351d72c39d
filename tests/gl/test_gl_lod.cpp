// Texture level of detail on the OpenGL renderer: minified 3D triangles
// average the texels under each pixel, up to the anisotropy level along a
// stretched footprint; everything else samples the nearest texel.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "gl/gl_renderer.h"
#include "gpu/gpu_backend.h"
#include "gl_test_context.h"

namespace {

constexpr int kScale = 2;
constexpr uint16_t kPage = 8 | (2 << 7);  // 15-bit texels at (512, 0)

class GlLod : public GlDrawTest<kScale> {
  protected:
    void TearDown() override { gl_renderer_set_texture_lod(0, 1); }
};

constexpr uint16_t grey(int k) { return uint16_t(k | k << 5 | k << 10); }

// 128 x 64 texels: a checkerboard of 1 and 31, or rows of 31 and 1.
void texture(bool stripes) {
    std::vector<uint16_t> t(128 * 64);
    for (int v = 0; v < 64; v++)
        for (int u = 0; u < 128; u++) t[size_t(v) * 128 + u] = grey(((stripes ? v : u + v) & 1) ? 1 : 31);
    gr_vram_transfer_in(512, 0, 128, 64, t.data());
}

// A raw textured 16 x 16 square at (16, 16) over texels 0..us, 0..vs;
// tracked triangles come with precise positions.
void square(int us, int vs, bool tracked) {
    const int x[2][3] = {{16, 32, 16}, {32, 32, 16}}, y[2][3] = {{16, 16, 32}, {16, 32, 32}};
    const int u[2][3] = {{0, us, 0}, {us, us, 0}}, v[2][3] = {{0, 0, vs}, {0, vs, vs}};
    for (int i = 0; i < 2; i++) {
        if (tracked)
            gr_set_precise_triangle(1, x[i][0] << 16, y[i][0] << 16, x[i][1] << 16, y[i][1] << 16, x[i][2] << 16,
                                    y[i][2] << 16);
        gr_draw_shaded_textured_triangle(x[i][0], y[i][0], u[i][0], v[i][0], 0x808080, x[i][1], y[i][1], u[i][1],
                                         v[i][1], 0x808080, x[i][2], y[i][2], u[i][2], v[i][2], 0x808080, 0, 0, kPage,
                                         1);
    }
}

// The red channels of the square's inner 12 x 12 native pixels, per output pixel.
std::vector<int> inner_red(void) {
    std::vector<uint32_t> px(size_t(12 * kScale) * 12 * kScale);
    EXPECT_EQ(gl_renderer_read_scaled(18, 18, 12, 12, px.data()), 1);
    std::vector<int> red(px.size());
    for (size_t i = 0; i < px.size(); i++) red[i] = int((px[i] >> 16) & 0xFF) >> 3;
    return red;
}

TEST_F(GlLod, MinifiedTrackedTrianglesAverageTheirFootprint) {
    enum Want { kNearest, kAverage };
    struct Case {
        const char* what;
        bool stripes;
        int us, vs, lod, aniso;
        bool tracked;
        Want want;
    };
    // At scale 2: 64 texels over 16 native pixels are 2 texels an output
    // pixel; 128 across and 32 down is 4 across and 1 down.
    const Case cases[] = {
        {"minified, level of detail off", false, 64, 64, 0, 1, true, kNearest},
        {"minified", false, 64, 64, 1, 1, true, kAverage},
        {"minified, untracked", false, 64, 64, 1, 1, false, kNearest},
        {"magnified", false, 16, 16, 1, 16, true, kNearest},
        {"stretched, anisotropy 1 blurs the rows", true, 128, 32, 1, 1, true, kAverage},
        {"stretched, anisotropy 16 keeps them", true, 128, 32, 1, 16, true, kNearest},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gr_init(gpu_get_vram_ptr());
        texture(c.stripes);
        gl_renderer_set_texture_lod(0, 1);
        square(c.us, c.vs, c.tracked);
        const auto nearest = inner_red();
        gr_fill_rect(0, 0, 64, 64, 0);
        gl_renderer_set_texture_lod(c.lod, c.aniso);
        square(c.us, c.vs, c.tracked);
        const auto got = inner_red();
        if (c.want == kNearest) {
            EXPECT_EQ(got, nearest);
            for (size_t i = 0; i < got.size(); i++) ASSERT_TRUE(got[i] == 1 || got[i] == 31) << i << ": " << got[i];
        } else {
            for (size_t i = 0; i < got.size(); i++) ASSERT_EQ(got[i], 16) << i;
        }
    }
}

}  // namespace
