// Movie frames uploaded into VRAM: a transfer tagged as the movie decoder's
// output waits in the movie queue (merged with the stripes of its frame) and
// is redrawn through the upload filter at the internal scale; anything drawn,
// written or read over it first lets it be drawn. Nothing is filtered at
// scale 1 or with the filter off, and packing gives back the uploaded words.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "debug/server/debug_internal.h"
#include "gl/gl_internal.h"
#include "gl/gl_renderer.h"
#include "gpu/gpu_backend.h"
#include "gpu/gpu_state.h"
#include "gl_test_context.h"
#include "present/opengl/gl_present.h"
#include "psx_clock.h"
#include "psx_devices.h"
#include "psx_dma.h"
#include "psx_irq.h"
#include "psx_mdec.h"
#include "psx_memory.h"

namespace {

using gl::MovieRect;

constexpr uint16_t kWhite = 0x7FFF;

std::vector<MovieRect> queue(MovieRect* done = nullptr) {
    MovieRect q[16];
    const int n = gl::movie_queue_view(q, done);
    return std::vector<MovieRect>(q, q + n);
}

std::string text(const std::vector<MovieRect>& v) {
    std::string s;
    for (const MovieRect& r : v)
        s += "(" + std::to_string(r.x0) + "," + std::to_string(r.y0) + ")-(" + std::to_string(r.x1) + "," +
            std::to_string(r.y1) + ") ";
    return s;
}

// A tagged (movie) or untagged transfer of w x h words.
void transfer(int x, int y, int w, int h, const std::vector<uint16_t>& px, bool movie) {
    if (movie) gr_vram_upload_source(1);
    gr_vram_upload_commit(x, y, w, h, px.data());
}
void transfer(int x, int y, int w, int h, bool movie, uint16_t c = 0x1234) {
    transfer(x, y, w, h, std::vector<uint16_t>(size_t(w) * h, c), movie);
}

// 16 x 8 words: columns 0..7 black, 8..15 white.
std::vector<uint16_t> step_frame() {
    std::vector<uint16_t> px(16 * 8, 0);
    for (int y = 0; y < 8; y++)
        for (int x = 8; x < 16; x++) px[size_t(y) * 16 + x] = kWhite;
    return px;
}

template <int S>
class GlMovieAt : public GlDrawTest<S> {
  protected:
    void SetUp() override {
        GlDrawTest<S>::SetUp();
        if (this->IsSkipped()) return;
        gl_renderer_set_fmv_upload_filter(1);
        gl_renderer_fmv_upload_filter_stats(&before, nullptr);
    }
    void TearDown() override {
        gl_renderer_set_fmv_upload_filter(0);
        gl::movie_set_override(-1);
    }
    // The red channel of the scaled surface along one output row of native
    // row y, columns x0..x1 (native).
    static std::vector<int> reds(int x0, int x1, int y, int sub = 0) {
        std::vector<uint32_t> px(size_t(x1 - x0 + 1) * S * S);
        EXPECT_EQ(gl_renderer_read_scaled(x0, y, x1 - x0 + 1, 1, px.data()), 1);
        std::vector<int> out;
        for (int i = 0; i < (x1 - x0 + 1) * S; i++)
            out.push_back(int((px[size_t(sub) * (x1 - x0 + 1) * S + i] >> 16) & 255));
        return out;
    }
    GlFmvUploadStats stats() {
        GlFmvUploadStats st{};
        gl_renderer_fmv_upload_filter_stats(&st, nullptr);
        st.uploads -= before.uploads, st.rects -= before.rects, st.texels -= before.texels;
        return st;
    }
    GlFmvUploadStats before{};
};

using GlMovie = GlMovieAt<4>;
using GlMovieNative = GlMovieAt<1>;

TEST_F(GlMovie, OnlyTaggedTransfersAreMovieFrames) {
    transfer(0, 0, 16, 16, false);
    EXPECT_TRUE(queue().empty()) << "a transfer from ordinary RAM is not a movie frame";
    transfer(100, 0, 16, 16, true);
    transfer(116, 0, 16, 16, true);
    EXPECT_EQ(text(queue()), "(100,0)-(131,15) ");
    EXPECT_EQ(stats().uploads, 2u);
    transfer(200, 0, 16, 16, false);
    EXPECT_EQ(text(queue()), "(100,0)-(131,15) ") << "the tag lasts one transfer";
    int scale = 0;
    GlFmvUploadStats st{};
    EXPECT_EQ(gl_renderer_fmv_upload_filter_stats(&st, &scale), 1);
    EXPECT_EQ(scale, 4);
    // The debug server reports the filter in force and what it filtered.
    uint32_t px[16];
    gl_renderer_read_scaled(0, 0, 1, 1, px);
    const nlohmann::json r =
        nlohmann::json::parse(debug_server_run_line(R"({"id":7,"cmd":"fmv_upload_filter","mode":3})"));
    EXPECT_EQ(r["active"], 3) << r.dump();
    EXPECT_EQ(r["scale"], 4);
    EXPECT_EQ(r["uploads"], st.uploads);
    EXPECT_EQ(r["rects"], st.rects + 1) << "the queue was drawn as one rectangle";
    EXPECT_EQ(r["texels"], st.texels + 32 * 16);
}

TEST_F(GlMovie, TheQueueMergesTheStripesOfAFrame) {
    struct Case {
        const char* what;
        std::vector<MovieRect> in;  // inclusive rectangles, in order
        const char* queue;
    } cases[] = {
        {"inside an entry", {{0, 0, 31, 15}, {8, 0, 15, 7}}, "(0,0)-(31,15) "},
        {"containing an entry", {{8, 0, 15, 7}, {0, 0, 31, 15}}, "(0,0)-(31,15) "},
        {"same rows, side by side", {{16, 0, 31, 239}, {0, 0, 15, 239}, {32, 0, 47, 239}}, "(0,0)-(47,239) "},
        {"same rows, overlapping", {{0, 0, 15, 15}, {8, 0, 23, 15}}, "(0,0)-(23,15) "},
        {"same rows, a column apart", {{0, 0, 15, 15}, {17, 0, 32, 15}}, "(0,0)-(15,15) (17,0)-(32,15) "},
        {"same columns, one above the other", {{0, 16, 15, 31}, {0, 0, 15, 15}}, "(0,0)-(15,31) "},
        {"touching rows of other columns", {{0, 0, 15, 15}, {1, 16, 16, 31}}, "(0,0)-(15,15) (1,16)-(16,31) "},
        {"beside but other rows", {{0, 0, 15, 15}, {16, 1, 31, 16}}, "(0,0)-(15,15) (16,1)-(31,16) "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const MovieRect& r : c.in) transfer(r.x0, r.y0, r.x1 - r.x0 + 1, r.y1 - r.y0 + 1, true);
        EXPECT_EQ(text(queue()), c.queue);
        uint32_t px[16];
        gl_renderer_read_scaled(0, 0, 1, 1, px);  // a read of the surface draws the queue
        EXPECT_TRUE(queue().empty());
        gr_fill_rect(0, 0, 64, 256, 0);
    }
}

TEST_F(GlMovie, ASeventeenthDisjointFrameDrawsTheFullQueueFirst) {
    for (int i = 0; i < 16; i++) transfer(i * 32, 0, 16, 16, true);
    EXPECT_EQ(queue().size(), 16u);
    EXPECT_EQ(stats().rects, 0u);
    transfer(0, 100, 16, 16, true);
    EXPECT_EQ(text(queue()), "(0,100)-(15,115) ");
    EXPECT_EQ(stats().rects, 16u);
    EXPECT_EQ(stats().texels, 16u * 256u);
}

// The black-to-white step between native columns 7 and 8, at output pixels
// a quarter, a half and three quarters of the way from column 7 to 8. The
// movie pipeline keeps the edge steeper than bicubic but still a ramp.
TEST_F(GlMovie, EachFilterShapesTheStepAsItsKernel) {
    struct Range {
        int lo, hi;  // red, of 248 for white
    };
    struct Case {
        const char* what;
        int mode;
        Range quarter, half, three_quarters;
    } cases[] = {
        {"off", 0, {0, 0}, {0, 0}, {0, 0}},
        {"bilinear", 1, {60, 64}, {122, 126}, {184, 188}},
        {"sharp bilinear", 2, {0, 0}, {122, 126}, {248, 248}},
        {"bicubic", 3, {48, 52}, {122, 126}, {196, 200}},
        {"movie pipeline", 4, {8, 46}, {110, 138}, {202, 240}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gl_renderer_set_fmv_upload_filter(c.mode);
        transfer(64, 64, 16, 8, step_frame(), true);
        const std::vector<int> r = reds(64, 79, 66);
        EXPECT_EQ(r[7 * 4], 0) << "the block's first pixel keeps its word";
        const Range* want[3] = {&c.quarter, &c.half, &c.three_quarters};
        for (int k = 0; k < 3; k++) {
            EXPECT_GE(r[7 * 4 + 1 + k], want[k]->lo) << "at " << k + 1 << "/4";
            EXPECT_LE(r[7 * 4 + 1 + k], want[k]->hi) << "at " << k + 1 << "/4";
        }
        EXPECT_EQ(r[8 * 4], 248);
        EXPECT_EQ(r[15 * 4 + 3], 248) << "the frame's edge reads no texel beyond it";
        EXPECT_EQ(r[0], 0);
    }
    // Packing the filtered surface gives back the uploaded words.
    gl_renderer_mark_all_drawn();
    std::vector<uint16_t> words(16 * 8);
    ASSERT_EQ(gl_renderer_fbo_peek(64, 64, 16, 8, words.data()), 1);
    EXPECT_EQ(words, step_frame());
}

TEST_F(GlMovie, TheDebugOverrideReplacesTheUploadFilterAndTimesIt) {
    gl_renderer_set_fmv_upload_filter(0);
    GlFmvFilterDebug d{};
    EXPECT_EQ(gl_renderer_fmv_filter_debug(1, 1, &d), 1);
    transfer(64, 64, 16, 8, step_frame(), true);
    EXPECT_NEAR(reds(64, 79, 66)[7 * 4 + 2], 124, 2);
    p_glFinish();
    gl_renderer_fmv_filter_debug(-2, -1, &d);
    EXPECT_EQ(d.upload_gpu_samples, 1u) << "one timed drawing of the queue";
    gl_renderer_fmv_filter_debug(-2, 0, &d);
    // The override it already has changes nothing; another one first draws
    // what waits with the old.
    transfer(64, 64, 16, 8, step_frame(), true);
    gl_renderer_fmv_filter_debug(1, -1, &d);
    EXPECT_EQ(queue().size(), 1u);
    gl_renderer_fmv_filter_debug(0, -1, &d);
    EXPECT_TRUE(queue().empty());
    EXPECT_NEAR(reds(64, 79, 66)[7 * 4 + 2], 124, 2);
    transfer(64, 64, 16, 8, step_frame(), true);
    EXPECT_TRUE(queue().empty()) << "override 0: no filter";
    EXPECT_EQ(reds(64, 79, 66)[7 * 4 + 2], 0);
}

TEST_F(GlMovie, WritesOverAPendingFrameLandAfterIt) {
    // A green subtitle drawn over the white half stays on top of the frame.
    transfer(64, 64, 16, 8, step_frame(), true);
    gr_draw_flat_rect(72, 64, 2, 8, 0x03E0);
    std::vector<int> r = reds(64, 79, 66);
    for (int i = 8 * 4; i < 10 * 4; i++) EXPECT_EQ(r[i], 0) << "output pixel " << i;
    EXPECT_EQ(r[10 * 4], 248);
    // A single pixel written inside a pending frame keeps its whole block
    // (away from the drawing above, whose read-back would draw the frame).
    transfer(128, 64, 16, 8, step_frame(), true);
    gr_vram_write(134, 66, 0x001F);
    EXPECT_TRUE(queue().empty()) << "the frame was drawn before the pixel";
    for (int sub = 0; sub < 4; sub++) {
        r = reds(134, 134, 66, sub);
        for (int i = 0; i < 4; i++) EXPECT_EQ(r[i], 248) << "row " << sub << " pixel " << i;
    }
    // An ordinary transfer over a pending frame: the frame is drawn first and
    // the transfer's own words are never filtered.
    transfer(192, 64, 16, 8, true, 0);
    transfer(192, 64, 16, 8, step_frame(), false);
    EXPECT_TRUE(queue().empty());
    r = reds(192, 207, 66);
    EXPECT_EQ(r[7 * 4 + 2], 0);
    EXPECT_EQ(r[8 * 4], 248);
}

TEST_F(GlMovie, StripesOfOneFrameAreFilteredAcrossTheirSeam) {
    // The left stripe is drawn on its own first, then the right one joins
    // the filtered area and redraws the seam with both sides known.
    const std::vector<uint16_t> black(8 * 8, 0), white(8 * 8, kWhite);
    transfer(64, 64, 8, 8, black, true);
    EXPECT_EQ(reds(64, 71, 66)[7 * 4 + 2], 0);
    transfer(72, 64, 8, 8, white, true);
    MovieRect done{};
    queue(&done);
    EXPECT_EQ(text({done}), "(64,64)-(71,71) ");
    EXPECT_NEAR(reds(64, 79, 66)[7 * 4 + 2], 124, 2);
    queue(&done);
    EXPECT_EQ(text({done}), "(64,64)-(79,71) ");
    // A fill over it ends the area: a stripe after it starts anew.
    gr_fill_rect(64, 64, 16, 8, 0);
    queue(&done);
    EXPECT_GT(done.x0, done.x1);
}

// The decoder's pixels as a game moves them: one 15-bit macroblock decoded
// through DMA into RAM, then DMA'd from RAM into a CPU-to-VRAM transfer.
class GlMovieDecoded : public GlMovie {
  protected:
    void SetUp() override {
        GlMovie::SetUp();
        if (IsSkipped()) return;
        memory_init();
        psx_cycles_reset_for_boot();
        interrupts_init();
        dma_init();
        mdec_init();
        i_stat = i_mask = 0;
    }
    static uint32_t chan(int ch, uint32_t reg) { return PSX_DMA_BASE + 16u * ch + reg; }
    static void ram_words(uint32_t at, const std::vector<uint32_t>& w) {
        std::memcpy(memory_get_ram_ptr() + at, w.data(), w.size() * 4);
    }
    static bool busy(int ch) { return dma_read(chan(ch, 8)) & (1u << 24); }
    // Decodes a macroblock of six DC-only blocks into RAM at out (128 words).
    static void decode_into(uint32_t out) {
        std::vector<uint32_t> words = {0x38000006u};
        for (int i = 0; i < 6; ++i) words.push_back(0xFE000200u);
        words.push_back(0);
        ram_words(0x4000, words);
        mdec_write(0x1F801824, 0x60000000u);  // both DMA requests on
        dma_write(PSX_DMA_DPCR, dma_get_dpcr() | (8u << 4 * PSX_DMA_MDEC_IN) | (8u << 4 * PSX_DMA_MDEC_OUT));
        dma_write(chan(PSX_DMA_MDEC_IN, 0), 0x4000);
        dma_write(chan(PSX_DMA_MDEC_IN, 4), (1u << 16) | 8u);
        dma_write(chan(PSX_DMA_MDEC_IN, 8), 0x01000201);
        dma_write(chan(PSX_DMA_MDEC_OUT, 0), out);
        dma_write(chan(PSX_DMA_MDEC_OUT, 4), (4u << 16) | 32u);
        dma_write(chan(PSX_DMA_MDEC_OUT, 8), 0x01000200);
        for (int i = 0; i < 200 && (busy(PSX_DMA_MDEC_IN) || busy(PSX_DMA_MDEC_OUT)); ++i) {
            psx_cycle_count += 1000;
            psx_devices_service_to_now();
        }
        ASSERT_FALSE(busy(PSX_DMA_MDEC_OUT));
    }
    // A 16 x 16 transfer to (x, y) whose 128 words come from RAM at src.
    static void upload_from(uint32_t src, int x, int y) {
        for (uint32_t w : {0xA0000000u, uint32_t(y) << 16 | uint32_t(x), (16u << 16) | 16u}) gpu_write_gp0(w);
        dma_write(PSX_DMA_DPCR, dma_get_dpcr() | (8u << 4 * PSX_DMA_GPU));
        dma_write(chan(PSX_DMA_GPU, 0), src);
        dma_write(chan(PSX_DMA_GPU, 4), (8u << 16) | 16u);
        dma_write(chan(PSX_DMA_GPU, 8), 0x01000201);
        for (int i = 0; i < 200 && busy(PSX_DMA_GPU); ++i) {
            psx_cycle_count += 1000;
            psx_devices_service_to_now();
        }
        ASSERT_FALSE(busy(PSX_DMA_GPU));
        EXPECT_EQ(g_gpu.gp0_state, 0) << "the transfer was committed";
    }
};

TEST_F(GlMovieDecoded, AFrameFromTheDecoderReachesTheFilterThroughDma) {
    decode_into(0x8000);
    gpu_write_gp1(0x08000011);  // a 24-bit display: the rows a movie streams are marked
    upload_from(0x8000, 320, 0);
    EXPECT_EQ(text(queue()), "(320,0)-(335,15) ");
    EXPECT_EQ(stats().uploads, 1u);
    EXPECT_EQ(g_gpu.s_d24_streaming, 1);
    EXPECT_EQ(g_gpu.s_d24_rows[15], 1);
    EXPECT_EQ(g_gpu.s_d24_rows[16], 0);
    upload_from(0x8000, 336, 0);
    EXPECT_EQ(text(queue()), "(320,0)-(351,15) ") << "the next stripe of the same output";
    // The same pixels copied elsewhere in RAM first are no movie frame.
    std::vector<uint32_t> copy(128);
    std::memcpy(copy.data(), memory_get_ram_ptr() + 0x8000, 512);
    ram_words(0x20000, copy);
    upload_from(0x20000, 400, 0);
    EXPECT_EQ(text(queue()), "(320,0)-(351,15) ");
    EXPECT_EQ(stats().uploads, 2u);
    // What was decoded is what VRAM holds, filtered or not.
    uint32_t px[16];
    gl_renderer_read_scaled(0, 0, 1, 1, px);
    std::vector<uint16_t> words(16 * 16);
    ASSERT_EQ(gl_renderer_fbo_peek(320, 0, 16, 16, words.data()), 1);
    std::vector<uint16_t> want(16 * 16);
    std::memcpy(want.data(), copy.data(), 512);
    EXPECT_EQ(words, want);
}

TEST_F(GlMovieNative, AtScaleOneNothingIsQueuedOrFiltered) {
    transfer(64, 64, 16, 8, step_frame(), true);
    EXPECT_TRUE(queue().empty());
    EXPECT_EQ(stats().uploads, 0u);
    int scale = 0;
    EXPECT_EQ(gl_renderer_fmv_upload_filter_stats(nullptr, &scale), 0);
    EXPECT_EQ(scale, 1);
    EXPECT_EQ(reds(64, 79, 66)[7], 0);
    EXPECT_EQ(reds(64, 79, 66)[8], 248);
}

}  // namespace
