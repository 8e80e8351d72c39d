// The high-resolution window: with the full-VRAM surface held to a lower
// scale by the texture limit, the displayed columns are kept at the
// requested scale and show what the full surface at that scale would.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "gl/gl_renderer.h"
#include "gpu/gpu_backend.h"
#include "psx_gpu.h"

namespace {

constexpr int kScale = 8;

// The displayed area (0,0)-(320,240) after a scene of fills, shaded and
// textured primitives, uploads and copies, at the output scale.
std::vector<uint32_t> draw_and_read(bool window) {
    if (window) setenv("PSX_GL_MAX_DIM", "4096", 1);  // 8x of all VRAM would need 8192
    else unsetenv("PSX_GL_MAX_DIM");
    if (!gl_renderer_open_offscreen(kScale)) return {};
    EXPECT_EQ(gl_renderer_hires_window(), window ? 1 : 0);
    EXPECT_EQ(gl_renderer_output_scale(), kScale);
    gpu_init();
    gr_set_backend(1);
    gr_init(gpu_get_vram_ptr());
    // Pictures read through the renderer come out at the output scale.
    EXPECT_EQ(gr_scale(), kScale);
    std::vector<uint32_t> out(size_t(320 * kScale) * 240 * kScale);
    // A first present makes the window's tile; later drawing goes into it too.
    EXPECT_EQ(gl_renderer_read_scaled(0, 0, 320, 240, out.data()), 1);
    std::vector<uint16_t> tex(64 * 64);
    for (size_t i = 0; i < tex.size(); i++) tex[i] = uint16_t(((i * 2654435761u) >> 9) | 0x0421);
    gr_vram_transfer_in(640, 0, 64, 64, tex.data());
    gr_set_draw_area(0, 0, 319, 239);
    gr_fill_rect(0, 0, 320, 240, 0x1084);
    gr_draw_gouraud_triangle(3, 5, 0x7C00, 301, 37, 0x03E0, 41, 229, 0x001F);
    gr_set_semi_transparency(1, 0);
    gr_draw_flat_triangle(100, 20, 310, 200, 20, 180, 0x4210);
    gr_set_semi_transparency(0, 0);
    gr_draw_textured_triangle(200, 10, 0, 0, 300, 30, 63, 0, 220, 120, 10, 63, 0, 0, 0x10A);
    gr_draw_textured_rect(10, 150, 64, 64, 0, 0, 0, 0, 0x10A);
    gr_copy_rect(0, 0, 150, 100, 100, 60);   // inside the displayed columns
    gr_copy_rect(640, 0, 250, 160, 64, 64);  // from outside them
    gr_vram_transfer_in(280, 200, 32, 32, tex.data());
    EXPECT_EQ(gl_renderer_read_scaled(0, 0, 320, 240, out.data()), 1);
    // What the present samples is drawn at the output scale, window or not.
    GlPresentSource src{};
    EXPECT_EQ(gl_renderer_present_source(0, 320, &src), 1);
    EXPECT_EQ(src.scale, kScale);
    EXPECT_NE(src.tex, 0u);
    EXPECT_LE(src.x_origin, 0);
    EXPECT_GE(src.x_origin + src.tex_w, 320);
    gl_renderer_shutdown();
    unsetenv("PSX_GL_MAX_DIM");
    return out;
}

TEST(GlHiresWindow, TheDisplayedPictureEqualsTheFullSurfaceAtTheSameScale) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    const auto full = draw_and_read(false);
    if (full.empty()) GTEST_SKIP() << "no OpenGL context";
    const auto window = draw_and_read(true);
    ASSERT_EQ(window.size(), full.size());
    size_t differ = 0;
    for (size_t i = 0; i < full.size(); i++) differ += (full[i] & 0xFFFFFF) != (window[i] & 0xFFFFFF);
    EXPECT_EQ(differ, 0u);
}

// The window's scale is the largest the texture limit (512 lines of each
// tile) and the memory budget allow; without one of at least 2x, or one
// above what the full surface has, there is no window.
TEST(GlHiresWindow, ItsScaleKeepsToTheTextureLimitAndTheBudget) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    const struct {
        const char *max_dim, *budget_mb, *force;
        int requested, window, out;
    } cases[] = {
        {"2048", nullptr, nullptr, 4, 1, 4},  // all VRAM stops at 2x
        {"2048", "16", nullptr, 4, 1, 3},     // 4x tiles need 20 MiB, the surface at 2x 16
        {"2048", "4", nullptr, 4, 0, 1},      // not even 2x tiles fit
        {nullptr, "1", nullptr, 4, 0, 1},
        {nullptr, nullptr, "1", 2, 1, 2},  // forced where the full surface would do
    };
    for (const auto& c : cases) {
        const auto put = [](const char* name, const char* v) { v ? setenv(name, v, 1) : unsetenv(name); };
        put("PSX_GL_MAX_DIM", c.max_dim);
        put("PSX_GL_VRAM_BUDGET_MB", c.budget_mb);
        put("PSX_GL_HIRES_WINDOW", c.force);
        const bool ok = gl_renderer_open_offscreen(c.requested);
        put("PSX_GL_MAX_DIM", nullptr);
        put("PSX_GL_VRAM_BUDGET_MB", nullptr);
        put("PSX_GL_HIRES_WINDOW", nullptr);
        if (!ok) GTEST_SKIP() << "no OpenGL context";
        const std::string at = std::string(c.max_dim ? c.max_dim : "-") + " " + (c.budget_mb ? c.budget_mb : "-");
        EXPECT_EQ(gl_renderer_hires_window(), c.window) << at;
        EXPECT_EQ(gl_renderer_output_scale(), c.out) << at;
        gl_renderer_shutdown();
    }
}

}  // namespace
