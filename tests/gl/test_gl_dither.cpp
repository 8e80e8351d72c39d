// Dithering on the OpenGL renderer: the draw mode's dither bit and the
// renderer's dithering setting, checked on the picture of the scaled surface.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "gl/gl_renderer.h"
#include "gpu/gpu_backend.h"
#include "gl_test_context.h"

namespace {

constexpr int kScale = 2;
// The console's ordered dither, [y & 3][x & 3].
constexpr int kMatrix[4][4] = {{-4, 0, -3, 1}, {2, -2, 3, -1}, {-3, 1, -4, 0}, {3, -1, 2, -2}};

class GlDither : public GlDrawTest<kScale> {
  protected:
    void TearDown() override { gl_renderer_set_dithering(1); }
};

// The red channels (5-bit) of a native rectangle as the surface holds them,
// one value per output pixel.
std::vector<int> surface_red(int x, int y, int w, int h) {
    std::vector<uint32_t> px(size_t(w) * h * kScale * kScale);
    EXPECT_EQ(gl_renderer_read_scaled(x, y, w, h, px.data()), 1);
    std::vector<int> red(px.size());
    for (size_t i = 0; i < px.size(); i++) red[i] = int((px[i] >> 16) & 0xFF) >> 3;
    return red;
}

// A 15-bit texture of one grey texel value at (512, 0), page 8 in 15-bit mode.
constexpr uint16_t kPage = 8 | (2 << 7);
void grey_texture(int k) {
    const std::vector<uint16_t> t(16 * 16, uint16_t(k | k << 5 | k << 10));
    gr_vram_transfer_in(512, 0, 16, 16, t.data());
}

// An 8 x 8 square at (16, 16) of two modulated textured triangles.
void textured_square(uint32_t colour, int raw) {
    gr_draw_shaded_textured_triangle(16, 16, 0, 0, colour, 24, 16, 8, 0, colour, 16, 24, 0, 8, colour, 0, 0, kPage,
                                     raw);
    gr_draw_shaded_textured_triangle(24, 16, 8, 0, colour, 24, 24, 8, 8, colour, 16, 24, 0, 8, colour, 0, 0, kPage,
                                     raw);
}

// Every native pixel of a modulated texel lands on floor((t * m / 2 + d) / 8),
// t the texel's and m the modulation's 5-bit value and d the matrix entry of
// the pixel's native position: texel and colour pairs that leave each
// remainder 0..7 show the whole matrix, value by value.
TEST_F(GlDither, ModulatedTexelsFollowTheMatrixAtTheirNativePosition) {
    struct Case {
        int texel, mod5;
    };
    const Case cases[] = {{16, 16}, {2, 17},  {4, 17},  {6, 17},  {8, 17}, {10, 17},
                          {12, 17}, {14, 17}, {31, 15}, {31, 17}, {1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "texel " << c.texel << " modulation " << c.mod5);
        gr_init(gpu_get_vram_ptr());
        gr_set_dither(1);
        grey_texture(c.texel);
        const uint32_t m8 = uint32_t(c.mod5) << 3;
        textured_square(m8 | m8 << 8 | m8 << 16, 0);
        const auto red = surface_red(16, 16, 8, 8);
        const int c8 = c.texel * c.mod5 / 2;
        for (int y = 0; y < 8 * kScale; y++)
            for (int x = 0; x < 8 * kScale; x++) {
                const int nx = x / kScale, ny = y / kScale;
                const int want = std::clamp((c8 + kMatrix[ny & 3][nx & 3]) / 8, 0, 31);
                ASSERT_EQ(red[size_t(y) * 8 * kScale + x], want) << "native (" << nx << ", " << ny << ")";
            }
    }
    // (12, 17) is 102, remainder 6: native (1, 0) adds 0 and stays at 12,
    // (0, 1) adds 2 and reaches 13. (31, 17) and (1, 1) clamp.
}

// Which primitives the bit reaches, and the setting that turns it all off.
// A colour of 16 dithers down to 15 where the matrix is negative.
TEST_F(GlDither, OnlyShadedAndModulatedPolygonsAreDithered) {
    constexpr uint16_t kGrey = 16 | 16 << 5 | 16 << 10;
    constexpr uint32_t kNeutral = 0x808080;
    const auto square_of_triangles = [](const std::function<void(int, int, int, int, int, int)>& tri) {
        tri(16, 16, 24, 16, 16, 24);
        tri(24, 16, 24, 24, 16, 24);
    };
    const auto gouraud = [&] {
        square_of_triangles([&](int x0, int y0, int x1, int y1, int x2, int y2) {
            gr_draw_gouraud_triangle(x0, y0, kGrey, x1, y1, kGrey, x2, y2, kGrey);
        });
    };
    struct Case {
        const char* what;
        int setting, bit;
        std::function<void()> draw;
        bool dithered;
    };
    const Case cases[] = {
        {"gouraud triangles", 1, 1, gouraud, true},
        {"gouraud triangles, bit clear", 1, 0, gouraud, false},
        {"gouraud triangles, setting off", 0, 1, gouraud, false},
        {"flat triangles", 1, 1,
         [&] {
             square_of_triangles([&](int x0, int y0, int x1, int y1, int x2, int y2) {
                 gr_draw_flat_triangle(x0, y0, x1, y1, x2, y2, kGrey);
             });
         },
         false},
        {"flat rectangle", 1, 1, [&] { gr_draw_flat_rect(16, 16, 8, 8, kGrey); }, false},
        {"shaded lines", 1, 1,
         [&] {
             for (int y = 16; y < 24; y++) gr_draw_shaded_line(16, y, kGrey, 23, y, kGrey);
         },
         true},
        {"flat lines", 1, 1,
         [&] {
             for (int y = 16; y < 24; y++) gr_draw_line(16, y, 23, y, kGrey);
         },
         false},
        {"modulated textured triangles", 1, 1, [&] { textured_square(kNeutral, 0); }, true},
        {"raw textured triangles", 1, 1, [&] { textured_square(kNeutral, 1); }, false},
        {"sprite", 1, 1,
         [&] {
             gr_set_color_modulation(0x80, 0x80, 0x80, 0);
             gr_draw_textured_rect(16, 16, 8, 8, 0, 0, 0, 0, kPage);
         },
         false},
        {"upright quad drawn as a rectangle", 1, 1,
         [&] {
             gr_set_color_modulation(0x80, 0x80, 0x80, 0);
             gr_set_polygon_rect(1);
             gr_draw_textured_rect(16, 16, 8, 8, 0, 0, 0, 0, kPage);
             gr_set_polygon_rect(0);
         },
         true},
        {"fine setting, gouraud triangles", 2, 1, gouraud, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gr_init(gpu_get_vram_ptr());
        gl_renderer_set_dithering(c.setting);
        grey_texture(16);
        gr_set_dither(c.bit);
        c.draw();
        const auto red = surface_red(16, 16, 8, 8);
        for (int y = 0; y < 8 * kScale; y++)
            for (int x = 0; x < 8 * kScale; x++) {
                // The fine setting takes the matrix at every output pixel.
                const int d = c.setting == 2 ? kMatrix[y & 3][x & 3] : kMatrix[(y / kScale) & 3][(x / kScale) & 3];
                const int want = c.dithered && d < 0 ? 15 : 16;
                ASSERT_EQ(red[size_t(y) * 8 * kScale + x], want) << "output (" << x << ", " << y << ")";
            }
    }
}

// A gradient dithers into the same words in VRAM as on the surface: each
// native pixel packs its top-left sample.
TEST_F(GlDither, DitheredGradientPacksIntoVram) {
    gr_set_dither(1);
    constexpr uint16_t kDark = 4, kLight = 12;
    gr_draw_gouraud_triangle(0, 40, kDark, 64, 40, kLight, 0, 48, kDark);
    gr_draw_gouraud_triangle(64, 40, kLight, 64, 48, kLight, 0, 48, kDark);
    std::vector<uint16_t> words(64 * 8);
    gr_vram_transfer_out(0, 40, 64, 8, words.data());
    const auto red = surface_red(0, 40, 64, 8);
    int steps = 0;
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 64; x++) {
            const int word = words[size_t(y) * 64 + x] & 31;
            EXPECT_EQ(word, red[size_t(y * kScale) * 64 * kScale + x * kScale]) << x << ", " << y;
            if (x > 0 && word != (words[size_t(y) * 64 + x - 1] & 31)) steps++;
        }
    // Without dithering each row has 8 steps from 4 to 12; dithered rows
    // alternate between neighbours far more often.
    EXPECT_GT(steps, 8 * 8 * 2);
}

}  // namespace
