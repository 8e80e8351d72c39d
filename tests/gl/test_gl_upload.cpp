// CPU-side VRAM writes on their way to the GPU surfaces: the queue's merging,
// wrapping and overflow, the colours the scaled surface gets, and the 24-bit
// display, whose picture transfers wait in the CPU copy until it ends.
#include <gtest/gtest.h>

#include <vector>

#include "gl/gl_depth24.h"
#include "gl/gl_internal.h"
#include "gl/gl_surfaces.h"
#include "gl_test_context.h"

namespace {

using GlUpload = GlDrawTest<2>;

struct Box {
    int x, y, w, h;
};

// The queue's entries after the transfers, as [count, x0, y0, x1, y1].
std::vector<int> queued_after(std::initializer_list<Box> transfers) {
    static std::vector<uint16_t> src(1024 * 512, 0x1234);
    for (const Box& b : transfers) gr_vram_transfer_in(b.x, b.y, b.w, b.h, src.data());
    int up[5] = {};
    gl_renderer_diag(nullptr, up, nullptr);
    return {up[0], up[1], up[2], up[3], up[4]};
}

TEST_F(GlUpload, TransfersMergeIntoFewRectanglesAndWrapAtTheVramEdges) {
    struct Case {
        const char* what;
        std::initializer_list<Box> transfers;
        std::vector<int> queued;
    } cases[] = {
        {"rows side by side", {{100, 10, 16, 4}, {116, 10, 8, 4}}, {1, 100, 10, 123, 13}},
        {"columns one under the other", {{100, 10, 16, 4}, {100, 14, 16, 2}}, {1, 100, 10, 115, 15}},
        {"inside a queued one", {{100, 10, 16, 16}, {104, 12, 2, 2}}, {1, 100, 10, 115, 25}},
        {"around a queued one", {{104, 12, 2, 2}, {100, 10, 16, 16}}, {1, 100, 10, 115, 25}},
        {"a gap between them", {{100, 10, 16, 4}, {117, 10, 8, 4}}, {2, 100, 10, 124, 13}},
        {"both edges", {{1000, 500, 48, 20}}, {4, 0, 0, 1023, 511}},
    };
    for (const Case& c : cases) {
        gl_renderer_flush_cpu_uploads();
        EXPECT_EQ(queued_after(c.transfers), c.queued) << c.what;
    }
    // The wrapped transfer's four pieces, as VRAM holds them.
    gl::UpRect q[gl::kUploadQueueMax];
    ASSERT_EQ(gl::upload_queue_view(q), 4);
    const int want[4][4] = {{1000, 500, 1023, 511}, {0, 500, 23, 511}, {1000, 0, 1023, 7}, {0, 0, 23, 7}};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(q[i].x0, want[i][0]);
        EXPECT_EQ(q[i].y0, want[i][1]);
        EXPECT_EQ(q[i].x1, want[i][2]);
        EXPECT_EQ(q[i].y1, want[i][3]);
    }
}

TEST_F(GlUpload, TheSeventeenthSeparateTransferFlushesTheSixteenBeforeIt) {
    gl_renderer_flush_cpu_uploads();
    uint64_t before[5], after[5];
    gl_renderer_runtime_diag(before);
    std::vector<int> q;
    for (int i = 0; i < 16; i++) q = queued_after({{i * 32, 300, 8, 8}});
    EXPECT_EQ(q[0], 16);
    gl_renderer_runtime_diag(after);
    EXPECT_EQ(after[0], before[0]) << "nothing flushed while there is room";
    q = queued_after({{600, 400, 8, 8}});
    EXPECT_EQ(q, (std::vector<int>{1, 600, 400, 607, 407}));
    gl_renderer_runtime_diag(after);
    EXPECT_EQ(after[0] - before[0], 1u);
    EXPECT_EQ(after[1] - before[1], 16u);
    EXPECT_EQ(after[2] - before[2], 16u * 64u);
}

// Without the GPU surfaces a full queue keeps one box over everything.
TEST_F(GlUpload, WithoutTheSurfacesAFullQueueCollapsesIntoItsBoundingBox) {
    gl_renderer_flush_cpu_uploads();
    const GLuint tex = gl::surf_state.up_tex;
    gl::surf_state.up_tex = 0;
    for (int i = 0; i < 17; i++) gl::up_add(i * 40, i * 20, i * 40 + 3, i * 20 + 3);
    gl::UpRect q[gl::kUploadQueueMax];
    const int n = gl::upload_queue_view(q);
    gl::surf_state.up_tex = tex;
    ASSERT_EQ(n, 1);
    EXPECT_EQ(q[0].x0, 0);
    EXPECT_EQ(q[0].y0, 0);
    EXPECT_EQ(q[0].x1, 643);
    EXPECT_EQ(q[0].y1, 323);
    gl::upload_queue_drop();
}

// Each word's colour channels as the scaled surface keeps them (k*8 with
// accurate blending, k*255/31 rounded without), the mask bit as full alpha,
// over the whole S x S block.
TEST_F(GlUpload, UploadedWordsReachTheScaledSurfaceInItsColourBasis) {
    struct Case {
        uint16_t word;
        int accurate;
        uint32_t argb;
    } cases[] = {{0x801F, 1, 0xFFF80000}, {0x801F, 0, 0xFFFF0000}, {0x7FFF, 1, 0x00F8F8F8}, {0x7FFF, 0, 0x00FFFFFF},
                 {0x0421, 1, 0x00080808}, {0x0421, 0, 0x00080808}, {0x3DEF, 0, 0x007B7B7B}, {0x0000, 1, 0x00000000}};
    for (const Case& c : cases) {
        gl_renderer_set_accurate_blending(c.accurate);
        const std::vector<uint16_t> px(4, c.word);
        gr_vram_transfer_in(40, 40, 2, 2, px.data());
        uint32_t out[16] = {};
        ASSERT_EQ(gl_renderer_read_scaled(40, 40, 2, 2, out), 1);
        for (uint32_t v : out) EXPECT_EQ(v, c.argb) << std::hex << c.word << " accurate " << c.accurate;
    }
    gl_renderer_set_accurate_blending(1);
}

// A 24-bit display (a movie) is shown from the CPU copy: a transfer of the
// whole picture stays there, and reaches the GPU surfaces when the display
// goes back to 15 bits.
TEST_F(GlUpload, The24BitPictureWaitsInTheCpuCopyUntilTheDisplayLeaves24Bit) {
    gpu_write_gp1(0x05000000);  // display from (0, 0)
    gpu_write_gp1(0x08000011);  // 320 wide, 24-bit
    ASSERT_TRUE(gl::d24_state.on);
    std::vector<uint16_t> picture(480 * 240);
    for (size_t i = 0; i < picture.size(); i++) picture[i] = uint16_t(i * 40503u >> 3);
    const std::vector<uint16_t> small(16 * 16, 0x7C1F);
    const uint64_t skipped = gl::d24_state.skipped;
    gr_vram_transfer_in(0, 0, 480, 240, picture.data());
    gr_vram_transfer_in(700, 300, 16, 16, small.data());  // elsewhere: uploaded
    EXPECT_EQ(gl::d24_state.skipped, skipped + 1);
    std::vector<uint16_t> words(480);
    ASSERT_EQ(gl_renderer_fbo_peek(0, 100, 480, 1, words.data()), 1);
    EXPECT_NE(words, std::vector<uint16_t>(picture.begin() + 100 * 480, picture.begin() + 101 * 480));
    ASSERT_EQ(gl_renderer_fbo_peek(700, 300, 16, 1, words.data()), 1);
    EXPECT_EQ(words[0], 0x7C1F);
    EXPECT_EQ(words[15], 0x7C1F);

    gpu_write_gp1(0x08000001);  // back to 15 bits
    EXPECT_FALSE(gl::d24_state.on);
    ASSERT_EQ(gl_renderer_fbo_peek(0, 100, 480, 1, words.data()), 1);
    EXPECT_EQ(words, std::vector<uint16_t>(picture.begin() + 100 * 480, picture.begin() + 101 * 480));
    uint32_t scaled[4] = {};
    ASSERT_EQ(gl_renderer_read_scaled(479, 239, 1, 1, scaled), 1);
    const uint16_t last = picture.back();
    EXPECT_EQ(scaled[3] & 0xFF0000u, uint32_t(last & 31) << 19) << "the scaled surface has the picture too";
}

}  // namespace
