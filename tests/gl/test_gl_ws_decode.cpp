// The GPU decoder's widescreen roads drawn by the OpenGL renderer: at 16:9
// native wide a HUD element at the left edge lands in the wide target's left
// margin, and a full-screen rectangle fills both margins.
#include <gtest/gtest.h>

#include <vector>

#include "gl_test_context.h"
#include "psx_gpu.h"
#include "psx_widescreen.h"

namespace {

class GlWsDecode : public GlContextTest<1> {
protected:
    void TearDown() override {
        gpu_ws_set_nw_hud_corners(0);
        gpu_ws_reset_for_tests();
        gr_wide_configure(0, 0);
    }
};

// The target holds 8k for a 5-bit channel k.
constexpr uint32_t kRedHost = 0xF80000u, kBlueHost = 0x0000F8u;

TEST_F(GlWsDecode, HudAndFullScreenRectsReachTheMargins) {
    gpu_write_gp1(0x03000000u);
    gpu_write_gp1(0x08000001u);  // 320 x 240
    gpu_write_gp0(0xE3000000u);
    gpu_write_gp0(0xE4000000u | (239u << 10) | 319u);
    gpu_ws_reset_for_tests();
    gpu_ws_configure(16, 9, 0, 0, 2);
    ASSERT_EQ(ws_nw_present_width(), 426);
    gpu_ws_set_nw_hud_corners(1);
    for (uint32_t w : {0x60FF0000u, 0x00000000u, 0x00F00140u}) gpu_write_gp0(w);  // blue, whole screen
    for (uint32_t w : {0x600000FFu, 0x00100004u, 0x00040008u}) gpu_write_gp0(w);  // red 8 x 4 at (4, 16)
    std::vector<uint32_t> target(size_t(426) * 512);
    int w = 0, h = 0;
    ASSERT_EQ(gr_wide_dump_full(target.data(), int(target.size()), &w, &h, 0), 426 * 512);
    const auto at = [&](int x, int y) { return target[size_t(y) * w + size_t(x)] & 0xFFFFFFu; };
    EXPECT_EQ(at(6, 17), kRedHost);     // the HUD pushed 53 columns out, into the margin
    EXPECT_EQ(at(59, 17), kBlueHost);   // where the game drew it: the background
    EXPECT_EQ(at(2, 100), kBlueHost);   // the full-screen rectangle widened over both margins
    EXPECT_EQ(at(423, 100), kBlueHost);
}

}  // namespace
