// The render ring, and the GL renderer driven through it by the render
// thread: the same pictures as on the emulation thread, holds that hand the
// context over, the deferred peek, and the sampler audit's report.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "gl/gl_internal.h"
#include "gl/gl_renderer.h"
#include "gpu/gpu_backend.h"
#include "gpu/render_ring.h"
#include "psx_gpu.h"
#include "../gpu/backend_calls.h"

namespace {

struct Seen {
    std::vector<uint32_t> seq;
    std::vector<uint16_t> ops;
    std::atomic<int> contexts{0};
};
Seen s_seen;

void exec(void* user, const RenderRecordHeader* h, const void*) {
    static_cast<Seen*>(user)->seq.push_back(h->seq);
    static_cast<Seen*>(user)->ops.push_back(h->op);
}
void ctx(void* user, int acquire) { static_cast<Seen*>(user)->contexts += acquire ? 1 : -1; }

class RenderRing : public ::testing::Test {
  protected:
    void start(uint64_t size, int ahead) {
        s_seen.seq.clear();
        s_seen.ops.clear();
        s_seen.contexts = 1;  // the starting thread has the context
        RenderRingConfig cfg{size, ahead, exec, ctx, &s_seen, nullptr};
        ASSERT_EQ(rt_start(&cfg), 1);
    }
    void TearDown() override { rt_stop(); }
    static RenderRingStats stats() {
        RenderRingStats st{};
        rt_get_stats(&st);
        return st;
    }
};

TEST_F(RenderRing, RefusesBadSizesAndOversizeRecords) {
    RenderRingConfig bad{(1u << 20) - 1, 2, exec, ctx, &s_seen, nullptr};
    EXPECT_EQ(rt_start(&bad), 0);
    bad.size = 3u << 20;
    EXPECT_EQ(rt_start(&bad), 0);
    start(1u << 20, 2);
    EXPECT_EQ(rt_cmd_begin(0, 0, 4), nullptr);       // operation 0 is the ring's own
    ASSERT_NE(rt_cmd_begin(5, 0, 524272), nullptr);  // half the ring exactly
    EXPECT_EQ(rt_cmd_begin(5, 0, 4), nullptr);       // one reservation at a time
    rt_cmd_commit();
    EXPECT_EQ(rt_cmd_begin(5, 0, 524273), nullptr);
    EXPECT_EQ(stats().oversize, 1u);
    EXPECT_EQ(stats().bytes, 524288u);
}

TEST_F(RenderRing, RecordsWrapBehindAFillerInOrderWithSequenceNumbers) {
    start(1u << 20, 2);
    // Records of 48 KiB: the buffer's end is crossed several times.
    for (int i = 0; i < 100; i++) {
        void* p = rt_cmd_begin(uint16_t(1 + i % 7), 0, 48 * 1024 - 16);
        ASSERT_NE(p, nullptr);
        rt_cmd_commit();
        if (i % 10 == 9) rt_frame_end();
    }
    rt_drain();
    ASSERT_EQ(s_seen.seq.size(), 100u);
    for (size_t i = 0; i < s_seen.ops.size(); i++) EXPECT_EQ(s_seen.ops[i], 1 + i % 7);
    // Frame markers take sequence numbers too: one after every tenth record.
    for (size_t i = 1; i < s_seen.seq.size(); i++)
        EXPECT_EQ(s_seen.seq[i] - s_seen.seq[i - 1], (i % 10 == 0) ? 2u : 1u) << i;
    EXPECT_EQ(stats().records, 100u);
    EXPECT_EQ(stats().frames_consumed, 10u);
}

TEST_F(RenderRing, HoldParksTheThreadAndHandsTheContextOver) {
    start(1u << 20, 2);
    for (int i = 0; i < 10; i++) {
        rt_cmd_begin(3, 0, 8);
        rt_cmd_commit();
    }
    rt_acquire("test");
    EXPECT_EQ(rt_held(), 1);
    EXPECT_EQ(s_seen.seq.size(), 10u);  // drained before the hold
    EXPECT_EQ(s_seen.contexts.load(), 1);
    rt_acquire("again");  // already held: nothing
    rt_frame_end();       // while held, frames only count
    EXPECT_EQ(rt_frames_ahead(), 0);
    rt_release();
    EXPECT_EQ(rt_held(), 0);
    rt_cmd_begin(4, 0, 8);
    rt_cmd_commit();
    rt_drain();
    EXPECT_EQ(s_seen.ops.back(), 4);
    RenderAcquireEvent ev[4];
    ASSERT_EQ(rt_acquire_events(ev, 4), 1);
    EXPECT_STREQ(ev[0].label, "test");
}

// The GL renderer through gr_*: on the emulation thread and through the
// render thread, the same VRAM.
std::vector<uint16_t> draw_scene(bool threaded) {
    gpu_init();
    gr_set_backend(1);
    gr_init(gpu_get_vram_ptr());
    if (threaded) EXPECT_EQ(gr_render_thread_start(), 1);
    std::vector<uint16_t> tex(64 * 64);
    for (size_t i = 0; i < tex.size(); i++) tex[i] = uint16_t((i * 2654435761u) >> 7) | 1;
    for (int frame = 0; frame < 3; frame++) {
        gr_fill_rect(0, 0, 320, 240, uint16_t(0x1084 + frame));
        gr_vram_upload_begin(640, 0, 64, 64);
        gr_vram_upload_commit(640, 0, 64, 64, tex.data());
        gr_set_semi_transparency(frame == 1, 1);
        for (int i = 0; i < 200; i++) {
            const int x = (i * 37) % 280, y = (i * 53) % 200;
            gr_draw_textured_rect(x, y, 32, 32, i & 31, (i * 3) & 31, 0, 0, 0x10A);
            gr_draw_gouraud_triangle(x, y, 0x7C00, x + 30, y + 4, 0x03E0, x + 8, y + 36, 0x001F);
        }
        gr_copy_rect(0, 0, 400, 100, 100, 80);
        // A triangle in homogeneous form, one corner behind the near plane.
        const double tri[24] = {60, 60, 2,   0,  0,  200, 90,  40, 400, 60, 2,  60,
                                0,  90, 200, 40, 30, 90,  0.5, 0,  60,  40, 90, 200};
        gr_gl_draw_projected_triangle(tri, 0x10A, 0, 0, 0, frame == 2 ? 1 : -1, 1);
        gr_render_thread_frame_boundary();
    }
    std::vector<uint16_t> out(1024 * 512);
    gr_vram_transfer_out(0, 0, 1024, 512, out.data());
    gr_render_thread_stop();
    return out;
}

class GlThread : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("PSX_GL_SAMPLER_AUDIT", "1", 1);
        ok_ = gl_renderer_open_offscreen(2);
    }
    static void TearDownTestSuite() { gl_renderer_shutdown(); }
    void SetUp() override {
        if (!ok_) GTEST_SKIP() << "no OpenGL context";
    }
    static int ok_;
};
int GlThread::ok_ = 0;

TEST_F(GlThread, RenderThreadDrawsTheSameVramAsTheEmulationThread) {
    const auto direct = draw_scene(false);
    const auto threaded = draw_scene(true);
    ASSERT_EQ(direct.size(), threaded.size());
    EXPECT_EQ(direct, threaded);
    RenderRingStats st{};
    rt_get_stats(&st);
    EXPECT_GT(st.records, 400u);  // at least a frame went through the ring
    RenderAcquireEvent ev[64];
    const int n = rt_acquire_events(ev, 64);
    for (int i = 0; i < n; i++) EXPECT_STRNE(ev[i].label, "projected_oversize");  // recorded, not drawn here
}

// A native-wide target drawn through the ring: the same surface as drawn
// on the emulation thread, and the emulation thread's answers about the
// targets given before the render thread has made them.
std::vector<uint32_t> draw_wide(bool threaded) {
    gpu_init();
    gr_set_backend(1);
    gr_init(gpu_get_vram_ptr());
    if (threaded) EXPECT_EQ(gr_render_thread_start(), 1);
    gr_wide_configure(426, 53);
    gr_wide_set_view(0, 0, 0, 0);
    gr_set_draw_area(0, 0, 319, 239);
    for (int frame = 0; frame < 3; frame++) {
        gr_wide_clear(0, 0, 240, 0);
        gr_wide_set_target(0);
        if (threaded) {
            EXPECT_EQ(gr_render_thread_wide_width(), 426);
            EXPECT_EQ(gr_render_thread_wide_has_base(0), 1);
            EXPECT_EQ(gr_render_thread_wide_has_base(320), 0);
        }
        gr_fill_rect(0, 0, 320, 240, uint16_t(0x1084 + frame));
        // Both cross into the margins.
        gr_draw_gouraud_triangle(-45, 12, 0x7C00, 365, 31 + frame, 0x03E0, 120, 220, 0x001F);
        gr_draw_flat_rect(-50, 150, 420, 20, 0x4210);
        gr_wide_disable_target();
        gr_render_thread_frame_boundary();
    }
    std::vector<uint32_t> out(size_t(426 * 2) * 512 * 2);
    int w = 0, h = 0;
    EXPECT_GT(gr_wide_dump_full(out.data(), int(out.size()), &w, &h, 0), 0);
    EXPECT_EQ(w, 426 * 2);
    gr_wide_configure(0, 0);
    gr_render_thread_stop();
    return out;
}

TEST_F(GlThread, WideTargetsDrawnThroughTheRingMatchTheEmulationThreads) {
    const auto direct = draw_wide(false);
    const auto threaded = draw_wide(true);
    ASSERT_EQ(direct.size(), threaded.size());
    size_t differ = 0, lit_margin = 0;
    for (size_t i = 0; i < direct.size(); i++) {
        differ += direct[i] != threaded[i];
        lit_margin += (i % (426 * 2)) < 53 * 2 && (direct[i] & 0xFFFFFF) != 0;
    }
    EXPECT_GT(lit_margin, 1000u);  // the left margin holds the triangle and the bar
    EXPECT_EQ(differ, 0u);
}

// Every call the render thread records, drawn through the ring and on the
// emulation thread: the same VRAM and the same native-wide surface, so each
// record's words replay as the arguments they were made from (colours as
// 16- and 24-bit words, weights as floats, sub-pixel positions, flags).
struct EveryCall {
    std::vector<uint16_t> vram;
    std::vector<uint32_t> wide;
    uint64_t records = 0;
};
EveryCall draw_every_call(bool threaded) {
    gpu_init();
    gr_set_backend(1);
    gr_init(gpu_get_vram_ptr());
    if (threaded) EXPECT_EQ(gr_render_thread_start(), 1);
    std::vector<uint16_t> tex(64 * 64);
    for (size_t i = 0; i < tex.size(); i++) tex[i] = uint16_t((i * 2654435761u) >> 9) | 0x0421;
    // As from the GP0 port, what the CPU writes lands in the GPU's VRAM too.
    uint16_t* vram = gpu_get_vram_ptr();
    for (int row = 0; row < 64; row++) std::memcpy(vram + row * 1024 + 640, &tex[size_t(row) * 64], 128);
    vram[511 * 1024 + 1023] = 0xBEEF;
    gr_vram_transfer_in(640, 0, 64, 64, tex.data());
    gr_vram_upload_source(0);
    gr_clut_cache_flush();
    draw_backend_calls();
    // A rectangle the renderer may draw as the quad's two triangles.
    gr_set_polygon_rect(1);
    gr_draw_textured_rect_scaled(200, 150, 60, 30, 60, 2, 4, 40, 0, 0, 0x10A);
    gr_set_polygon_rect(0);
    // Two native-wide targets: clears, a margin clear and a feedback rectangle
    // from one into the other.
    gr_wide_configure(426, 53);
    gr_wide_set_view(0, 0, 0, 0);
    gr_set_draw_area(0, 0, 319, 239);
    gr_set_draw_offset(0, 0);
    gr_wide_clear(0, 0, 240, 0x1084);
    gr_wide_set_target(0);
    gr_draw_gouraud_triangle(-45, 12, 0x7C00, 365, 31, 0x03E0, 120, 220, 0x001F);
    gr_wide_clear(320, 0, 240, 0x0000);
    gr_wide_set_target(320);
    gr_wide_clear_margins(320, 0, 120, 0x7C1F, 1);
    gr_wide_feedback_rect(0, -40, 20, 300, 30, 90, 60, 128, 64, 255, 0, -1);
    gr_wide_disable_target();
    gr_render_thread_frame_boundary();
    EveryCall out;
    RenderRingStats st{};
    rt_get_stats(&st);
    out.records = st.records;
    out.vram.resize(1024 * 512);
    gr_vram_transfer_out(0, 0, 1024, 512, out.vram.data());
    out.wide.resize(size_t(426 * 2) * 512 * 2);
    int w = 0, h = 0;
    EXPECT_GT(gr_wide_dump_full(out.wide.data(), int(out.wide.size()), &w, &h, 320), 0);
    gr_wide_configure(0, 0);
    gr_render_thread_stop();
    return out;
}

TEST_F(GlThread, EveryRecordedCallReplaysAsItWasCalled) {
    const EveryCall direct = draw_every_call(false);
    const EveryCall threaded = draw_every_call(true);
    EXPECT_GE(threaded.records, 45u) << "the calls went through the ring";
    size_t vram_differ = 0, wide_differ = 0, masked = 0, lit = 0;
    for (size_t i = 0; i < direct.vram.size(); i++) {
        vram_differ += direct.vram[i] != threaded.vram[i];
        masked += (direct.vram[i] & 0x8000) != 0;
    }
    for (size_t i = 0; i < direct.wide.size(); i++) {
        wide_differ += direct.wide[i] != threaded.wide[i];
        lit += (direct.wide[i] & 0xFFFFFF) != 0;
    }
    EXPECT_GT(masked, 1000u) << "the mask bit reached the drawn pixels";
    EXPECT_GT(lit, 10000u) << "the second target holds the margin clear and the feedback";
    EXPECT_EQ(vram_differ, 0u);
    EXPECT_EQ(wide_differ, 0u);
}

TEST_F(GlThread, DeferredPeekHandsBackATicketAndFillsTheRenderersBuffer) {
    gpu_init();
    gr_set_backend(1);
    gr_init(gpu_get_vram_ptr());
    ASSERT_EQ(gr_render_thread_start(), 1);
    gr_fill_rect(32, 16, 16, 8, 0x1234);
    const uint32_t t = gl_renderer_fbo_peek_deferred(32, 16, 16, 8);
    ASSERT_NE(t, 0u);
    EXPECT_EQ(gl_renderer_fbo_peek_deferred(1020, 0, 5, 1), 0u);  // past column 1023
    std::vector<uint16_t> words(16 * 8);
    int r = 0;
    for (int i = 0; i < 2000 && (r = gl_renderer_fbo_peek_result(t, words.data(), int(words.size()))) == 0; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(r, 1);
    for (uint16_t w : words) EXPECT_EQ(w, 0x1234);
    EXPECT_EQ(gl_renderer_fbo_peek_result(t, words.data(), int(words.size())), -1);  // collected once
    gr_render_thread_stop();
}

// The movie tag travels through the ring in order with its transfer.
TEST_F(GlThread, AMovieTagReachesTheRendererWithItsTransfer) {
    gpu_init();
    gr_set_backend(1);
    gr_init(gpu_get_vram_ptr());
    gl_renderer_set_fmv_upload_filter(1);
    GlFmvUploadStats before{}, after{};
    gl_renderer_fmv_upload_filter_stats(&before, nullptr);
    ASSERT_EQ(gr_render_thread_start(), 1);
    const std::vector<uint16_t> px(16 * 16, 0x1234);
    gr_vram_upload_source(1);
    gr_vram_upload_commit(64, 0, 16, 16, px.data());
    gr_vram_upload_commit(96, 0, 16, 16, px.data());
    gr_render_thread_frame_boundary();
    EXPECT_EQ(gl_renderer_fmv_upload_filter_stats(&after, nullptr), 1);
    EXPECT_EQ(after.uploads - before.uploads, 1u);
    gr_render_thread_stop();
    gl_renderer_set_fmv_upload_filter(0);
}

TEST(GlSamplerAudit, AShortBufferClosesTheArrayAndSaysTruncated) {
    setenv("PSX_GL_SAMPLER_AUDIT", "1", 1);
    char big[4096];
    gl_sampler_audit_json("reset", big, sizeof big);
    for (int i = 0; i < 6; i++) gl::audit_note_for_test(i % 2 ? "copy" : "batch", i, "no texture bound (name 0)");
    ASSERT_GT(gl_sampler_audit_json("report", big, sizeof big), 0);
    auto all = nlohmann::json::parse(std::string("{") + big + "}");
    EXPECT_EQ(all["records"].size(), 6u);
    EXPECT_FALSE(all.contains("truncated"));
    EXPECT_EQ(all["violations"], 6);
    char small[260];
    const int n = gl_sampler_audit_json("report", small, sizeof small);
    ASSERT_GT(n, 0);
    ASSERT_LT(n, int(sizeof small));
    auto part = nlohmann::json::parse(std::string("{") + small + "}");
    EXPECT_TRUE(part["truncated"].get<bool>());
    EXPECT_LT(part["records"].size(), 6u);
    char tiny[16];
    EXPECT_EQ(gl_sampler_audit_json("report", tiny, sizeof tiny), 0);  // not even the counters fit
}

}  // namespace
