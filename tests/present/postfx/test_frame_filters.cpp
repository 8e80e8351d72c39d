// The output frame filters: byte-wise averaging, the blender's priming
// frame, the flash guard's limited step and its refusals, and the retired
// frame-generation answers.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/json_writer.h"
#include "present/postfx/frame_filters.h"

namespace {

std::vector<uint32_t> frame(int w, int h, uint32_t px) { return std::vector<uint32_t>(size_t(w) * h, px); }

TEST(FrameBlend, AveragesByteWiseAfterAPrimingFrame) {
    FrameBlendState* b = vantro_frame_blend_create();
    ASSERT_NE(b, nullptr);
    auto f = frame(4, 2, 0x01FF0200u);
    EXPECT_EQ(vantro_frame_blend_apply(b, f.data(), 4, 2, 16), 0);
    EXPECT_EQ(f[0], 0x01FF0200u);  // unchanged
    auto g = frame(4, 2, 0x02000100u);
    EXPECT_EQ(vantro_frame_blend_apply(b, g.data(), 4, 2, 16), 1);
    // 1 and 2 give 1; 255 and 0 give 127; 2 and 1 give 1; 0 and 0 give 0.
    EXPECT_EQ(g[0], 0x017F0100u);
    // Holding: blends with the stored (second) frame and keeps it.
    auto h = frame(4, 2, 0x00000000u);
    EXPECT_EQ(vantro_frame_blend_apply_holding(b, h.data(), 4, 2, 16), 1);
    EXPECT_EQ(h[0], 0x01000000u);
    auto k = frame(4, 2, 0x00000000u);
    EXPECT_EQ(vantro_frame_blend_apply_holding(b, k.data(), 4, 2, 16), 1);
    EXPECT_EQ(k[0], 0x01000000u);
    // A new size only primes; a short stride is refused.
    auto big = frame(8, 2, 0);
    EXPECT_EQ(vantro_frame_blend_apply_holding(b, big.data(), 8, 2, 32), 0);
    EXPECT_EQ(vantro_frame_blend_apply(b, big.data(), 8, 2, 31), 0);
    EXPECT_EQ(vantro_frame_blend_apply(nullptr, big.data(), 8, 2, 32), 0);
    vantro_frame_blend_destroy(b);
}

TEST(FlashGuard, LimitsALargeJumpForTwoFramesAtMost) {
    FlashGuardState* g = vantro_flash_guard_create();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(vantro_flash_guard_get_limit(g), 12);
    auto dark = frame(8, 4, 0xAA000014u);  // channel 0 at 20
    EXPECT_EQ(vantro_flash_guard_apply(g, dark.data(), 8, 4, 32), 0);
    auto bright = frame(8, 4, 0xBB000078u);  // 120
    EXPECT_EQ(vantro_flash_guard_apply(g, bright.data(), 8, 4, 32), 1);
    // factor 12 * 256 / 100 = 30: 20 + floor(30 * 100 / 256) = 31; byte 3 is the frame's.
    EXPECT_EQ(bright[0], 0xBB00001Fu);
    bright = frame(8, 4, 0xBB000078u);
    EXPECT_EQ(vantro_flash_guard_apply(g, bright.data(), 8, 4, 32), 1);
    bright = frame(8, 4, 0xBB000078u);
    EXPECT_EQ(vantro_flash_guard_apply(g, bright.data(), 8, 4, 32), 0);  // two in a row at most
    EXPECT_EQ(bright[0], 0xBB000078u);
    FlashGuardStats st{};
    vantro_flash_guard_get_stats(g, &st);
    EXPECT_EQ(st.frames, 4u);
    EXPECT_EQ(st.limited, 2u);
    EXPECT_EQ(st.largest_change, 100);
    EXPECT_EQ(st.flashes, 0u);
    // Back down: an alternating change is a flash.
    dark = frame(8, 4, 0xAA000014u);
    vantro_flash_guard_apply(g, dark.data(), 8, 4, 32);
    vantro_flash_guard_get_stats(g, &st);
    EXPECT_EQ(st.flashes, 1u);
    EXPECT_EQ(st.cooldown, 1);

    vantro_flash_guard_set_limit(g, 300);
    EXPECT_EQ(vantro_flash_guard_get_limit(g), 255);
    vantro_flash_guard_set_limit(g, -5);
    EXPECT_EQ(vantro_flash_guard_get_limit(g), 0);
    EXPECT_EQ(vantro_flash_guard_apply(g, dark.data(), 8, 4, 32), 0);  // a limit of 0 does nothing
    vantro_flash_guard_get_stats(g, &st);
    EXPECT_EQ(st.frames, 5u);
    vantro_flash_guard_get_stats(nullptr, &st);
    EXPECT_EQ(st.frames, 0u);
    vantro_flash_guard_destroy(g);
}

TEST(FrameGeneration, RetiredEntryPointsAnswerOff) {
    gl_renderer_set_frame_generation(1);
    EXPECT_EQ(gl_renderer_frame_generation(), 0);
    EXPECT_DOUBLE_EQ(gl_renderer_frame_gen_real_share(), 1.0);
    uint64_t gen = 9;
    gl_renderer_frame_gen_counts(&gen, nullptr);
    EXPECT_EQ(gen, 0u);
    JsonWriter w;
    gl_renderer_frame_gen_json(w.begin_object());
    EXPECT_EQ(w.end_object().text(), "{\"enabled\":0,\"active\":0,\"generated\":0,\"retired\":true}");
}

}  // namespace
