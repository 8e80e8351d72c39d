// Batching policies and the reasons textured batches end.
#include <gtest/gtest.h>

#include "gl_test_context.h"

namespace {

TEST(GlBatchPolicy, ClassesAndDrawAloneFlags) {
    struct Case {
        int blend, mask_check, batchable;
        int lle_class, lle_alone, hle_class, hle_alone;
    } cases[] = {
        {-1, 0, 0, -1, 0, 4, 0},  // opaque batches with the additive modes only under the second policy
        {-1, 1, 0, -1, 0, -1, 0}, {2, 0, 0, 2, 1, 2, 1},  // subtraction reads what the previous primitive left
        {2, 0, 1, 2, 0, 2, 0},                            // unless its texture bank says it may batch
        {1, 1, 0, 1, 1, 1, 1},    {3, 0, 0, 4, 1, 4, 0}, {0, 1, 1, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const uint64_t l = gl_batch_policy_lle(c.blend, c.mask_check, c.batchable);
        const uint64_t h = gl_batch_policy_hle(c.blend, c.mask_check, c.batchable);
        EXPECT_EQ(int32_t(uint32_t(l)), c.lle_class) << c.blend << " " << c.mask_check;
        EXPECT_EQ(int(l >> 32), c.lle_alone) << c.blend << " " << c.mask_check;
        EXPECT_EQ(int32_t(uint32_t(h)), c.hle_class) << c.blend << " " << c.mask_check;
        EXPECT_EQ(int(h >> 32), c.hle_alone) << c.blend << " " << c.mask_check;
        EXPECT_EQ(gl_batch_classify(c.blend, c.mask_check, c.batchable), h);
    }
    EXPECT_STREQ(gl_batch_policy_name(), "HLE");
}

using BatchBreaks = GlDrawTest<1>;

TEST_F(BatchBreaks, EachEndedBatchCountsUnderItsReason) {
    uint64_t before[9] = {}, after[9] = {};
    gl_renderer_batch_diag(before);
    gr_set_mask_bits(0, 0);
    gr_draw_textured_rect(0, 0, 8, 8, 0, 0, 0, 480, 0x000F);
    gr_draw_textured_rect(8, 0, 8, 8, 0, 0, 0, 480, 0x000F);  // same key: joins
    gr_set_mask_bits(1, 0);
    gr_draw_textured_rect(16, 0, 8, 8, 0, 0, 0, 480, 0x000F);  // mask set differs: reason 2
    gr_set_semi_transparency(1, 2);
    gr_draw_textured_rect(32, 0, 8, 8, 0, 0, 0, 480, 0x002F);  // subtraction draws alone: reason 0
    gr_set_semi_transparency(0, 0);
    gr_draw_textured_rect(40, 0, 8, 8, 0, 0, 0, 480, 0x000F);  // the batch was drawn with it: no break
    uint16_t px[1];
    gr_vram_transfer_out(0, 0, 1, 1, px);  // draws what is left
    const uint64_t total = gl_renderer_batch_diag(after);
    EXPECT_EQ(total, after[0]);
    EXPECT_EQ(after[0] - before[0], 4u);
    EXPECT_EQ(after[1 + 2] - before[1 + 2], 1u);
    EXPECT_EQ(after[1 + 0] - before[1 + 0], 1u);
    // Turning the mask test on or off draws the batch where it is set: a flush site, not a break.
    for (int r : {1, 3, 4, 5, 6, 7}) EXPECT_EQ(after[1 + r], before[1 + r]) << r;
}

}  // namespace
