// The renderer's settings and modes: the setters' ranges, dual-raster drawing
// on both sides, the rules that keep rendering on the emulation thread, and
// live changes of the internal scale that keep the picture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "gl/gl_renderer.h"
#include "gpu/gpu_backend.h"
#include "gpu/render_ring.h"
#include "gpu/sw_raster.h"
#include "psx_gpu.h"
#include "gl_test_context.h"

namespace {

class GlSettings : public GlContextTest<2> {
  protected:
    void TearDown() override {
        gr_render_thread_stop();
        gl_renderer_set_cpu_auth_dual(0);
    }
};

std::vector<uint16_t> vram_now() {
    std::vector<uint16_t> v(1024 * 512);
    gr_vram_transfer_out(0, 0, 1024, 512, v.data());
    return v;
}

TEST(GlSettingsRanges, SettersStoreTheirRangesAndReportWhatPgxpWants) {
    struct Case {
        int (*set)(int);
        int (*get)(void);
        int in, stored;
    };
    const Case cases[] = {
        {gl_renderer_set_post_aa, gl_renderer_post_aa, 3, 3},
        {gl_renderer_set_post_aa, gl_renderer_post_aa, 4, 0},
        {gl_renderer_set_post_aa, gl_renderer_post_aa, -1, 0},
        {gl_renderer_set_pgxp_seam, gl_renderer_get_pgxp_seam, -5, 0},
        {gl_renderer_set_pgxp_seam, gl_renderer_get_pgxp_seam, 9, 2},
        {gl_renderer_set_wide_fast, gl_renderer_get_wide_fast, 7, 1},
        {gl_renderer_set_texture_window_batching, gl_renderer_get_texture_window_batching, 5, 1},
        {gl_renderer_set_pgxp_depth, gl_renderer_get_pgxp_depth, 2, 1},
    };
    for (const Case& c : cases) {
        c.set(c.in);
        EXPECT_EQ(c.get(), c.stored) << c.in;
    }
    EXPECT_EQ(gl_renderer_get_wide_fast(), 1);
    EXPECT_EQ(gl_renderer_set_pgxp_seam(0), 1);  // depth is still on
    EXPECT_EQ(gl_renderer_set_pgxp_depth(0), 0);
    EXPECT_EQ(gl_renderer_set_pgxp_color_perspective(1), 1);
    EXPECT_EQ(gl_renderer_set_pgxp_color_perspective(0), 0);
    EXPECT_EQ(gl_renderer_set_pgxp_depth_selective(1), 1);
    EXPECT_EQ(gl_renderer_set_pgxp_depth_selective(0), 0);
    EXPECT_EQ(gl_renderer_pgxp_render_wanted(), 0);
    // Adaptive vsync without a context is kept for the next one.
    gl_renderer_set_swap_interval(-1);
    EXPECT_EQ(gl_renderer_swap_interval(), -1);
    gl_renderer_set_swap_interval(1);
}

// In dual-raster mode the CPU copy holds the software rasteriser's picture
// and nothing GL drew is read back over it.
TEST_F(GlSettings, DualRasterDrawsTheCpuCopyWithTheSoftwareRules) {
    const auto scene = [] {
        gr_fill_rect(0, 0, 256, 256, 0x0421);
        gr_draw_gouraud_triangle(3, 5, 0x7C00, 200, 17, 0x03E0, 40, 230, 0x001F);
        gr_set_semi_transparency(1, 0);
        gr_draw_flat_triangle(10, 200, 250, 30, 240, 250, 0x2108);
        gr_set_semi_transparency(0, 0);
        gr_draw_line(0, 255, 255, 0, 0x7FFF);
        gr_copy_rect(0, 0, 300, 0, 64, 64);
    };
    // The reference: the software rasteriser alone.
    gr_set_backend(0);
    gr_init(gpu_get_vram_ptr());
    scene();
    const auto sw = vram_now();
    gr_set_backend(1);
    gr_init(gpu_get_vram_ptr());
    EXPECT_EQ(gl_renderer_set_cpu_auth_dual(1), 1);
    scene();
    EXPECT_EQ(vram_now(), sw);
    // Switching back leaves the CPU copy as it was: the GL drawing stays on
    // the GL side until something is drawn again.
    EXPECT_EQ(gl_renderer_set_cpu_auth_dual(0), 0);
    EXPECT_EQ(vram_now(), sw);
}

TEST_F(GlSettings, RenderThreadStartsOnlyWhereItMayAndClampsFramesAhead) {
    RenderRingStats st{};
    for (auto [asked, ran] : {std::pair{0, 1}, std::pair{20, 8}, std::pair{3, 3}}) {
        ASSERT_EQ(gl_renderer_render_thread_start(asked), 1);
        rt_get_stats(&st);
        EXPECT_EQ(st.max_frames_ahead, ran) << asked;
        gr_render_thread_stop();
    }
    // Dual-raster keeps rendering here; so does a displayed 24-bit frame.
    gl_renderer_set_cpu_auth_dual(1);
    EXPECT_EQ(gl_renderer_render_thread_start(2), 0);
    EXPECT_EQ(gl_renderer_render_thread_active(), 0);
    gl_renderer_set_cpu_auth_dual(0);
    gpu_write_gp1(0x08000010);  // 24-bit colour
    ASSERT_EQ(gpu_display_is_depth24(), 1);
    EXPECT_EQ(gl_renderer_render_thread_start(2), 0);
    gr_set_backend(0);
    gpu_write_gp1(0x08000000);
    EXPECT_EQ(gl_renderer_render_thread_start(2), 0);  // not the GL backend
}

// A running render thread is taken back while rendering may not be threaded
// and resumes at the first frame boundary that allows it again.
TEST_F(GlSettings, FrameBoundaryTakesTheThreadBackWhileIneligible) {
    ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
    gr_fill_rect(0, 0, 16, 16, 0x1111);
    gr_render_thread_frame_boundary();
    EXPECT_EQ(rt_held(), 0);
    gpu_write_gp1(0x08000010);
    gr_fill_rect(16, 0, 16, 16, 0x2222);  // drawn here: a 24-bit frame shows
    EXPECT_EQ(rt_held(), 1);
    gr_render_thread_frame_boundary();
    EXPECT_EQ(rt_held(), 1);  // still 24-bit: no resume
    gpu_write_gp1(0x08000000);
    gr_render_thread_frame_boundary();
    EXPECT_EQ(rt_held(), 0);
    gl_renderer_set_cpu_auth_dual(1);  // takes the thread itself
    gr_render_thread_frame_boundary();
    EXPECT_EQ(rt_held(), 1);
    RenderAcquireEvent ev[16];
    const int n = rt_acquire_events(ev, 16);
    bool depth24 = false;
    for (int i = 0; i < n; i++) depth24 |= std::string(ev[i].label) == "depth24";
    EXPECT_TRUE(depth24);
    gl_renderer_set_cpu_auth_dual(0);
    const auto v = vram_now();
    EXPECT_EQ(v[0], 0x1111);
    EXPECT_EQ(v[16], 0x2222);
}

// What a scene leaves in VRAM and in the scaled surface over a rectangle.
struct Picture {
    std::vector<uint16_t> vram;
    std::vector<uint32_t> area;  // scaled surface over (0,0)-(320,240)
    int scale;
};

Picture picture() {
    Picture p{vram_now(), {}, gl_renderer_scale()};
    p.area.resize(size_t(320 * p.scale) * (240 * p.scale));
    EXPECT_EQ(gl_renderer_read_scaled(0, 0, 320, 240, p.area.data()), 1);
    return p;
}

void scene_for_scaling() {
    gpu_write_gp1(0x05000000);  // display at (0, 0)
    gpu_write_gp1(0x08000001);  // 320 wide
    gpu_write_gp1(0x03000000);  // display on
    std::vector<uint16_t> noise(128 * 64);
    for (size_t i = 0; i < noise.size(); i++) noise[i] = uint16_t((i * 2654435761u) >> 9);
    gr_vram_transfer_in(512, 256, 128, 64, noise.data());
    gr_set_draw_area(0, 0, 1023, 511);
    gr_fill_rect(0, 0, 320, 240, 0x0C63);
    gr_draw_gouraud_triangle(5, 7, 0x7C00, 301, 33, 0x03E0, 60, 229, 0x001F);
    gr_draw_flat_triangle(700, 10, 1000, 60, 760, 200, 0x4210);
    gr_set_draw_area(0, 0, 319, 239);
}

// Each scaled pixel of b at scale nb equals the pixel of a at scale na that
// covers the same place (nearest choice inside a native pixel).
int resample_mismatches(const Picture& a, const Picture& b) {
    int bad = 0;
    const int wa = 320 * a.scale, wb = 320 * b.scale;
    for (int y = 0; y < 240 * b.scale; y++)
        for (int x = 0; x < wb; x++) {
            const int xa = (x / b.scale) * a.scale + (x % b.scale) * a.scale / b.scale;
            const int ya = (y / b.scale) * a.scale + (y % b.scale) * a.scale / b.scale;
            bad += a.area[size_t(ya) * wa + xa] != b.area[size_t(y) * wb + x];
        }
    return bad;
}

TEST_F(GlSettings, LiveScaleChangesKeepVramAndTheDisplayAtFullDetail) {
    scene_for_scaling();
    const Picture at2 = picture();
    ASSERT_EQ(at2.scale, 2);
    ASSERT_EQ(gl_renderer_set_internal_scale_live(3), 3);
    const Picture at3 = picture();
    EXPECT_EQ(at3.vram, at2.vram);
    EXPECT_EQ(resample_mismatches(at2, at3), 0);
    // Detail finer than a native pixel exists at 2x: the triangles' edges.
    int fine = 0;
    for (int y = 0; y < 480; y += 2)
        for (int x = 0; x < 640; x += 2) fine += at2.area[size_t(y) * 640 + x] != at2.area[size_t(y) * 640 + x + 1];
    EXPECT_GT(fine, 100);
    ASSERT_EQ(gl_renderer_dynamic_resolution_ceiling(), 0);  // dynamic resolution is off
    gl_renderer_set_dynamic_resolution(1);
    EXPECT_EQ(gl_renderer_dynamic_resolution_ceiling(), 3);
    EXPECT_EQ(gl_renderer_step_internal_scale_now(9), 1);  // clamped to the ceiling: nothing to do
    EXPECT_EQ(gl_renderer_scale(), 3);
    EXPECT_EQ(gl_renderer_step_internal_scale_now(-2), 1);
    EXPECT_EQ(gl_renderer_scale(), 1);
    EXPECT_EQ(picture().vram, at2.vram);
    // Drawing goes on at the new scale, and back up the drawing keeps its place.
    gr_fill_rect(40, 40, 8, 8, 0x7FFF);
    EXPECT_EQ(gl_renderer_step_internal_scale_now(2), 1);
    EXPECT_EQ(picture().vram[40 * 1024 + 47], 0x7FFF);
    // Textured drawing after a step still samples VRAM (the new surfaces
    // leave the sampled textures bound).
    gr_set_color_modulation(128, 128, 128, 1);
    gr_draw_textured_rect(100, 100, 16, 16, 0, 0, 0, 0, 0x118);  // 15-bit texels at (512, 256)
    const auto v = picture().vram;
    int wrong = 0;
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
            const uint16_t t = uint16_t(((size_t(y) * 128 + x) * 2654435761u) >> 9);
            if (t) wrong += v[size_t(100 + y) * 1024 + 100 + x] != t;
        }
    EXPECT_EQ(wrong, 0);
    GlDynresStats st{};
    gl_renderer_dynres_stats(&st);
    EXPECT_EQ(st.level, 2);
    EXPECT_EQ(st.ceiling, 3);
    EXPECT_GE(st.steps, 3u);
    EXPECT_EQ(st.rects, 1);  // the drawing area lies inside the display
    gl_renderer_set_dynamic_resolution(0);
}

// While the render thread records, a step goes through the ring: a second
// step to the level already recorded records nothing.
TEST_F(GlSettings, StepsAreRecordedForTheRenderThread) {
    scene_for_scaling();
    const auto before = vram_now();
    gl_renderer_set_dynamic_resolution(1);
    ASSERT_GE(gl_renderer_set_internal_scale_live(2), 1);
    ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
    RenderRingStats a{}, b{};
    rt_get_stats(&a);
    EXPECT_EQ(gl_renderer_step_internal_scale_now(1), 1);
    rt_get_stats(&b);
    EXPECT_EQ(b.records, a.records + 1);
    EXPECT_EQ(gl_renderer_step_internal_scale_now(1), 1);
    rt_get_stats(&a);
    EXPECT_EQ(a.records, b.records);
    GlDynresStats st{};
    gl_renderer_dynres_stats(&st);
    EXPECT_EQ(st.level, 1);  // what was recorded
    gr_render_thread_frame_boundary();
    rt_drain();
    EXPECT_EQ(gl_renderer_scale(), 1);
    EXPECT_EQ(vram_now(), before);
}

}  // namespace
