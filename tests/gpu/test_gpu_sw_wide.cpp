// The software rasteriser's native-wide surfaces: what is drawn past the
// picture's edges lands in the margins of the display buffer's surface.
#include <gtest/gtest.h>

#include <vector>

#include "gpu/gpu_backend.h"
#include "gpu/gpu_state.h"
#include "gpu/sw_raster_internal.h"
#include "gpu/sw_state_image.h"
#include "psx_gpu.h"
#include "psx_memory.h"
#include "psx_widescreen.h"

namespace {

constexpr uint16_t kRed = 0x001F;
constexpr uint32_t kRedHost = 0xFFFF0000u;

struct SwWideTest : ::testing::Test {
    void SetUp() override {
        memory_init();
        gpu_init();
        gr_backend_table_replace(&SW_BACKEND);
        gpu_ws_reset_for_tests();
        sw_set_draw_area(0, 0, 1023, 511);
    }
    void TearDown() override {
        gpu_ws_set_nw_hud_corners(0);
        gpu_ws_reset_for_tests();
        sw_wide_configure(0, 0);
        sw_renderer_set_scale(1);
    }
    // The whole surface for key as host pixels (empty when there is none).
    static std::vector<uint32_t> dump(int key, int* w = nullptr) {
        std::vector<uint32_t> px(size_t(1024) * 512 * 4);
        int ww = 0, hh = 0;
        const int n = sw_wide_dump_full(px.data(), int(px.size()), &ww, &hh, key);
        px.resize(size_t(n));
        if (w) *w = ww;
        return px;
    }
};

TEST_F(SwWideTest, PrimitivesPastTheEdgeLandInTheMargin) {
    for (int scale : {1, 2}) {
        sw_renderer_set_scale(scale);
        sw_wide_configure(426, 53);
        sw_wide_set_target(0);
        sw_draw_flat_rect(-40, 10, 10, 4, kRed);  // left of VRAM: only the surface keeps it
        sw_draw_flat_triangle(330, 20, 340, 20, 330, 30, kRed);
        int w = 0;
        const std::vector<uint32_t> px = dump(0, &w);
        ASSERT_EQ(w, 426 * scale);
        ASSERT_EQ(px.size(), size_t(w) * 512 * scale);
        auto at = [&](int x, int y) { return px[size_t(y * scale) * w + size_t(x * scale)]; };
        EXPECT_EQ(at(13, 11), kRedHost) << scale;  // -40 + 53
        EXPECT_EQ(at(22, 11), kRedHost) << scale;
        EXPECT_NE(at(23, 11), kRedHost) << scale;
        EXPECT_EQ(at(12, 11), 0xFF000000u) << scale;
        EXPECT_EQ(at(384, 22), kRedHost) << scale;   // 331 + 53: right of the picture
        EXPECT_EQ(sw_vram_read(330 + 1, 22), kRed);  // VRAM has its own copy
        sw_wide_configure(0, 0);
    }
}

TEST_F(SwWideTest, SurfacesLiveByWidthKeyAndCount) {
    sw_wide_configure(426, 53);
    sw_wide_set_target(0);
    sw_draw_flat_rect(0, 0, 4, 4, kRed);
    sw_wide_configure(426, 60);  // the same width keeps the surface and what it holds
    ASSERT_FALSE(dump(0).empty());
    EXPECT_EQ(dump(0)[53 + 1 + 426], kRedHost);  // row 1: the margin moved nothing drawn
    sw_wide_configure(400, 53);                  // another width drops it
    EXPECT_TRUE(dump(0).empty());
    for (int key : {0, 320, 640, 704}) sw_wide_clear(key, 0, 1, 0);
    sw_wide_set_target(900);  // a fifth buffer gets no surface
    EXPECT_EQ(g_sw_wide.cur, nullptr);
    sw_draw_flat_rect(0, 0, 4, 4, kRed);  // drawn into VRAM only
    EXPECT_EQ(sw_vram_read(1, 1), kRed);
    EXPECT_TRUE(dump(900).empty());
}

TEST_F(SwWideTest, MarginClearsFeedbackCopiesAndTheStateImage) {
    const struct {
        int width, margin;
        bool cleared;
    } rows[] = {{426, 53, true}, {426, 0, false}, {426, 213, false}};
    for (const auto& r : rows) {
        sw_wide_configure(r.width, r.margin);
        sw_wide_clear(0, 0, 512, kRed);
        sw_wide_clear_margins(0, 10, 2, 0, 3);
        const std::vector<uint32_t> px = dump(0);
        EXPECT_EQ(px[size_t(10) * 426] != kRedHost, r.cleared) << r.margin;
        EXPECT_EQ(px[size_t(11) * 426 + 425] != kRedHost, r.cleared) << r.margin;
        EXPECT_EQ(px[size_t(12) * 426], kRedHost) << r.margin;        // rows outside stay
        EXPECT_EQ(px[size_t(10) * 426 + 213], kRedHost) << r.margin;  // the centre stays
        sw_wide_configure(0, 0);
    }
    // A copy from another surface carries its non-zero pixels, with bit 15.
    sw_wide_configure(426, 53);
    sw_wide_set_target(320);
    sw_draw_flat_rect(320, 0, 2, 1, kRed);
    sw_wide_set_target(0);
    sw_wide_feedback_rect(320, 320, 0, 100, 5, 4, 1, 128, 128, 128, 1, -1);
    EXPECT_EQ(dump(0)[size_t(5) * 426 + 153], kRedHost);
    EXPECT_EQ(dump(0)[size_t(5) * 426 + 155], 0xFF000000u);  // a zero source pixel is no pixel
    sw_wide_set_target(320);
    sw_wide_feedback_rect(320, 320, 0, 100, 7, 4, 1, 128, 128, 128, 1, -1);  // onto itself: nothing
    EXPECT_EQ(dump(320)[size_t(7) * 426 + 153], 0xFF000000u);
    std::vector<uint8_t> image(sw_state_size());
    EXPECT_EQ(sw_state_save(image.data(), uint32_t(image.size())), 0);  // no image of a wide picture
    sw_wide_configure(0, 0);
    EXPECT_EQ(sw_state_save(image.data(), uint32_t(image.size())), 1);
}

// The decoder and the layer together: at 16:9 native wide a HUD element at the
// left edge is pushed into the left margin of the software surface.
TEST_F(SwWideTest, HudPushedOutwardIsDrawnInTheMargin) {
    gpu_write_gp1(0x03000000u);
    gpu_write_gp1(0x08000001u);
    gpu_write_gp0(0xE3000000u);
    gpu_write_gp0(0xE4000000u | (239u << 10) | 319u);
    gpu_ws_configure(16, 9, 0, 0, 2);
    gpu_ws_set_nw_hud_corners(1);
    ASSERT_EQ(sw_wide_width(), 426);
    const uint32_t box[] = {0x600000FFu, 0x00100004u, 0x00040008u};  // red 8 x 4 at (4, 16)
    for (uint32_t w : box) gpu_write_gp0(w);
    const std::vector<uint32_t> px = dump(0);
    ASSERT_FALSE(px.empty());
    EXPECT_EQ(px[size_t(17) * 426 + 4], kRedHost);  // 4 - 53 + 53
    EXPECT_EQ(px[size_t(17) * 426 + 57], 0xFF000000u);
    EXPECT_NE(sw_vram_read(5, 17), kRed);  // left of the drawing area: not in VRAM
}

}  // namespace
