// The colour basis of the OpenGL renderer's scaled surface: with accurate
// blending a 5-bit channel k is stored as k*8/255 and every blend is the
// console's; without it as k/31, full range, and halves round up.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "gl/gl_renderer.h"
#include "gpu/gpu_backend.h"
#include "gl_test_context.h"

namespace {

constexpr int kScale = 2;

class GlBlending : public GlDrawTest<kScale> {
  protected:
    void TearDown() override { gl_renderer_set_accurate_blending(1); }
};

// Red, green and blue of one native pixel's top-left output pixel.
uint32_t surface_rgb(int x, int y) {
    std::vector<uint32_t> px(kScale * kScale);
    EXPECT_EQ(gl_renderer_read_scaled(x, y, 1, 1, px.data()), 1);
    return px[0] & 0xFFFFFF;
}

constexpr uint16_t grey(int k) { return uint16_t(k | k << 5 | k << 10); }
uint32_t byte3(int b) { return uint32_t(b) * 0x010101u; }

TEST_F(GlBlending, EveryWriterStoresTheSurfacesBasis) {
    constexpr uint16_t kPage = 8 | (2 << 7);  // 15-bit texels at (512, 0)
    const std::vector<uint16_t> texels(16 * 16, grey(16));
    struct Case {
        const char* what;
        std::function<void()> draw;
        int k;  // the 5-bit channel drawn at (40, 40)
    };
    const Case cases[] = {
        {"fill", [] { gr_fill_rect(32, 32, 16, 16, grey(31)); }, 31},
        {"transfer",
         [] {
             const std::vector<uint16_t> w(16 * 16, grey(16));
             gr_vram_transfer_in(32, 32, 16, 16, w.data());
         },
         16},
        {"flat rectangle", [] { gr_draw_flat_rect(32, 32, 16, 16, grey(31)); }, 31},
        {"gouraud triangle", [] { gr_draw_gouraud_triangle(32, 32, grey(16), 64, 32, grey(16), 32, 64, grey(16)); },
         16},
        {"sprite",
         [] {
             gr_set_color_modulation(0x80, 0x80, 0x80, 0);
             gr_draw_textured_rect(32, 32, 16, 16, 0, 0, 0, 0, kPage);
         },
         16},
        {"half blend of 30 over 31",
         [] {
             gr_fill_rect(32, 32, 16, 16, grey(31));
             gr_set_semi_transparency(1, 0);
             gr_draw_flat_rect(32, 32, 16, 16, grey(30));
             gr_set_semi_transparency(0, 0);
         },
         -1},
    };
    for (int accurate : {1, 0}) {
        gl_renderer_set_accurate_blending(accurate);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << (accurate ? ", accurate" : ", full range"));
            gr_init(gpu_get_vram_ptr());
            gr_vram_transfer_in(512, 0, 16, 16, texels.data());
            c.draw();
            const uint16_t word = uint16_t(gr_vram_read(40, 40) & 0x7FFF);
            if (c.k >= 0) {
                EXPECT_EQ(surface_rgb(40, 40), byte3(accurate ? c.k * 8 : (c.k * 255 + 15) / 31));
                // Packed back, both bases give the console's word.
                EXPECT_EQ(word, grey(c.k));
            } else {
                // (31 + 30) / 2: the console truncates to 30; the full-range
                // basis stores 255 and 247 and their half rounds up to 31.
                EXPECT_EQ(word, grey(accurate ? 30 : 31));
            }
        }
    }
}

}  // namespace
