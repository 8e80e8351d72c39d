// The mask-bit stencil of the scaled surface: transfers write it with their
// words; draws that do not check the mask leave it stale where they drew,
// and only that part is rebuilt from the alpha before the next draw that
// checks the mask.
#include <gtest/gtest.h>

#include <vector>

#include "gl/gl_counters.h"
#include "gl/gl_internal.h"
#include "gl_test_context.h"

namespace {

class GlStencil : public GlContextTest<2> {};

constexpr uint16_t kTexel = 0x7C1F | 0x8000, kOver = 0x03E0;

uint16_t vram_at(int x, int y) { return uint16_t(gr_vram_read(x, y)); }

TEST_F(GlStencil, OnlyWhatWentStaleIsRebuiltAndTheMaskBitsHold) {
    gr_set_draw_area(0, 0, 1023, 511);
    gr_set_mask_bits(0, 1);
    gr_draw_flat_rect(600, 300, 8, 8, 0x1234);  // the whole stencil is rebuilt once
    gr_set_mask_bits(0, 0);
    std::vector<uint16_t> tex(32 * 32, kTexel);
    gr_vram_transfer_in(256, 200, 32, 32, tex.data());
    gr_set_draw_area(0, 0, 319, 239);
    gr_set_color_modulation(128, 128, 128, 1);
    gr_draw_textured_rect(20, 60, 32, 32, 0, 200, 0, 0, 0x104);  // 15-bit texels at (256, 200)
    const uint64_t px0 = gl::counters.stencil_rebuild_px.load(), n0 = gl::counters.stencil_rebuilds.load();
    gr_set_mask_bits(0, 1);
    gr_draw_flat_rect(0, 0, 320, 240, kOver);
    const uint64_t px = gl::counters.stencil_rebuild_px.load() - px0;
    EXPECT_EQ(gl::counters.stencil_rebuilds.load(), n0 + 1);
    // The stale part: the upload and the sprite's columns over the drawing
    // area's rows; not all of VRAM.
    EXPECT_GE(px, 32u * 32u);
    EXPECT_LT(px, 1024u * 512u / 4);
    gr_set_mask_bits(0, 0);
    EXPECT_EQ(vram_at(30, 70), kTexel);            // masked: kept
    EXPECT_EQ(vram_at(260, 210), kTexel);          // uploaded with the mask bit: kept
    EXPECT_EQ(vram_at(100, 100) & 0x7FFF, kOver);  // drawn over
}

// A transfer writes its words' mask bits into the stencil as it uploads
// them: mask-checked drawing over the new words needs no rebuild and keeps
// exactly the words that carry the bit.
TEST_F(GlStencil, TransfersWriteTheirMaskBitsIntoTheStencil) {
    gr_set_draw_area(0, 0, 1023, 511);
    gr_set_mask_bits(0, 1);
    gr_draw_flat_rect(600, 300, 8, 8, 0x1234);  // the stencil agrees with the mask bits from here
    gr_set_mask_bits(0, 0);
    std::vector<uint16_t> tex(32 * 32);
    for (size_t i = 0; i < tex.size(); i++) tex[i] = i % 3 == 0 ? kTexel : uint16_t(0x0421 + i % 7);
    gr_vram_transfer_in(256, 200, 32, 32, tex.data());
    const uint64_t n0 = gl::counters.stencil_rebuilds.load();
    gr_set_mask_bits(0, 1);
    gr_draw_flat_rect(250, 195, 44, 44, kOver);
    EXPECT_EQ(gl::counters.stencil_rebuilds.load(), n0);
    gr_set_mask_bits(0, 0);
    int wrong = 0;
    for (int i = 0; i < 32 * 32; i++) wrong += vram_at(256 + i % 32, 200 + i / 32) != (i % 3 == 0 ? kTexel : kOver);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(vram_at(252, 198), kOver);  // beside the transfer
}

// Turning mask checking on rebuilds what went stale at once, before any
// mask-checked primitive; other changes of the two flags rebuild nothing.
TEST_F(GlStencil, MaskCheckingTurnedOnRebuildsTheStaleStencilAtOnce) {
    struct Case {
        const char* what;
        int from_set, from_check, set, check;
        bool stale;
        int rebuilds;
    } cases[] = {
        {"check turned on over a stale stencil", 0, 0, 0, 1, true, 1},
        {"check turned on, nothing stale", 0, 0, 0, 1, false, 0},
        {"check stays on, set changes", 0, 1, 1, 1, true, 0},
        {"check turned off", 0, 1, 0, 0, true, 0},
    };
    gr_set_draw_area(0, 0, 319, 239);
    for (const Case& c : cases) {
        gr_set_mask_bits(0, 1);
        gr_draw_flat_rect(0, 0, 8, 8, 0x1234);  // valid from here
        gr_set_mask_bits(c.from_set, c.from_check);
        if (c.stale) {
            gr_set_mask_bits(0, 0);
            gr_draw_flat_rect(40, 40, 8, 8, 0x4321);
            gr_set_mask_bits(c.from_set, c.from_check);
        }
        const uint64_t n0 = gl::counters.stencil_rebuilds.load();
        gr_set_mask_bits(c.set, c.check);
        EXPECT_EQ(gl::counters.stencil_rebuilds.load() - n0, uint64_t(c.rebuilds)) << c.what;
    }
    gr_set_mask_bits(0, 0);
}

// A fill clears the mask bits it covers whether or not mask checking is on
// while it runs: a later mask-checked draw reaches every filled pixel and
// still keeps the masked pixels around it.
TEST_F(GlStencil, AFillClearsTheMaskBitsUnderItWithCheckingOnOrOff) {
    gr_set_draw_area(0, 0, 1023, 511);
    for (int check_during_fill : {0, 1}) {
        std::vector<uint16_t> tex(32 * 32, kTexel);
        gr_vram_transfer_in(64, 64, 32, 32, tex.data());
        gr_set_mask_bits(0, 1);
        gr_draw_flat_rect(0, 0, 8, 8, 0x1234);  // the stencil agrees with the masked texels
        gr_set_mask_bits(0, check_during_fill);
        gr_fill_rect(64, 64, 16, 32, 0x0421);
        gr_set_mask_bits(0, 1);
        gr_draw_flat_rect(60, 60, 40, 40, kOver);
        gr_set_mask_bits(0, 0);
        EXPECT_EQ(vram_at(70, 80) & 0x7FFF, kOver) << check_during_fill;  // filled, then drawn over
        EXPECT_EQ(vram_at(90, 80), kTexel) << check_during_fill;          // still masked: kept
        EXPECT_EQ(vram_at(62, 80) & 0x7FFF, kOver) << check_during_fill;
    }
}

}  // namespace
