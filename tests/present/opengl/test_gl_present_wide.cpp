// The presents that stand in for the plain VRAM picture, checked through
// the window: a published stereo pair side by side, the native-wide target
// with its margins, the high-resolution window's tile at scale 8 against
// the full 8x surface; and what every present tells the rest (the frame
// start for the depth buffer, the draw counts of the performance panel).
#include "gl_present_fixture.h"

#include "cpu_state.h"
#include "gl/gl_render_pass.h"
#include "host/frame/performance_panel.h"
#include "psx_memory.h"

using namespace gl_present_test;

namespace {

struct EyeColours {
    uint16_t left, right;
};

// Each eye fills the pass rectangle with its own colour.
int fill_eye(CPUState*, void* user, uint32_t eye) {
    const EyeColours* c = static_cast<const EyeColours*>(user);
    gr_fill_rect(0, 0, 320, 240, eye ? c->right : c->left);
    return 1;
}

TEST_F(GlPresent, AStereoPairTakesThePlaceOfTheDisplayPresentWhileItsModeIsOn) {
    upload_card(0, 0);
    memory_init();
    render_pass_reset_session();
    CPUState cpu{};
    EyeColours eyes{0x001F, 0x03E0};  // red, green
    const RenderPassRequest req{16, 1, 0, 0, 320, 240};
    ASSERT_EQ(gl_renderer_stereo_set_presentation(1), 1);
    ASSERT_EQ(psx_mod_render_stereo(&cpu, &req, fill_eye, &eyes), 1);
    // Side by side in a frame twice the display aspect: 8:3 at 4:3, 32:9 at 16:9.
    const struct {
        int num, den, top;  // first row of the frame in the 1280x720 window
    } cases[] = {{4, 3, 120}, {16, 9, 180}};
    for (const auto& c : cases) {
        gl_renderer_set_display_aspect(c.num, c.den);
        const Image im = shot_of([] { gl_renderer_present_vram(0, 0, 320, 240, 0, 1); });
        ASSERT_EQ(im.w, 1280);
        EXPECT_TRUE(near(im.at(300, c.top - 1), 0, 0, 0)) << c.num;
        EXPECT_TRUE(near(im.at(300, 720 - c.top), 0, 0, 0)) << c.num;
        for (int y : {c.top, 360, 719 - c.top}) {
            EXPECT_TRUE(near(im.at(0, y), 255, 0, 0)) << c.num << " y " << y;
            EXPECT_TRUE(near(im.at(639, y), 255, 0, 0)) << c.num << " y " << y;
            EXPECT_TRUE(near(im.at(640, y), 0, 255, 0)) << c.num << " y " << y;
            EXPECT_TRUE(near(im.at(1279, y), 0, 255, 0)) << c.num << " y " << y;
        }
    }
    gl_renderer_set_display_aspect(4, 3);
    // Shown again and again, never skipped as unchanged.
    const uint64_t s0 = skipped();
    for (int i = 0; i < 3; i++) gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    EXPECT_EQ(skipped(), s0);
    StereoDiag d{};
    gl_renderer_stereo_diag(&d);
    EXPECT_EQ(d.presents, 5u);
    // Another display size, or the mode off, gives the plain picture: the
    // eyes were rolled back and VRAM still holds the card.
    const auto card_shown = [&](int w, int h) {
        const Image im = shot_of([&] { gl_renderer_present_vram(0, 0, w, h, 0, 1); });
        return im.w == 1280 && near(im.at(300, 100), 255, 0, 0) && near(im.at(1000, 100), 0, 255, 0) &&
            near(im.at(300, 650), 0, 0, 255);
    };
    EXPECT_TRUE(card_shown(320, 200));
    EXPECT_EQ(gl_renderer_stereo_set_presentation(0), 1);
    EXPECT_TRUE(card_shown(320, 240));
    gl_renderer_stereo_diag(&d);
    EXPECT_EQ(d.presents, 5u);
    gl_renderer_stereo_reset();
}

TEST_F(GlPresent, TheWidePresentShowsTheTargetWithTheFrameBufferInItsCentre) {
    constexpr int kW = 428, kM = 54;
    gr_set_draw_area(0, 0, 319, 239);
    gr_wide_configure(kW, kM);
    gr_wide_set_target(0);
    gr_wide_clear(0, 0, 240, 0);
    upload_card(0, 0);
    gr_draw_flat_triangle(-50, 0, -5, 0, -50, 239, 0x7FFF);     // in the left margin
    EXPECT_EQ(gl_renderer_present_wide_fbo(64, 0, 240, 0), 0);  // no target for that frame buffer
    gl_renderer_set_display_aspect(16, 9);
    const Image im = shot_of([] { EXPECT_EQ(gl_renderer_present_wide_fbo(0, 0, 240, 0), 1); });
    ASSERT_EQ(im.w, 1280);
    // 428 columns over 1280 pixels: the card from column 54 on, at 2.99 pixels each.
    const auto wx = [](double col) { return int(col * 1280.0 / kW); };
    EXPECT_TRUE(near(im.at(wx(kM + 80), 100), 255, 0, 0));
    EXPECT_TRUE(near(im.at(wx(kM + 240), 100), 0, 255, 0));
    EXPECT_TRUE(near(im.at(wx(kM + 240), 650), 255, 255, 255));
    EXPECT_TRUE(near(im.at(wx(10), 300), 255, 255, 255));  // the margin's triangle
    EXPECT_TRUE(near(im.at(wx(kW - 10), 300), 0, 0, 0));   // the cleared right margin
    // Unchanged, the next present is skipped; a draw anywhere in its rows is not.
    for (int i = 0; i < 8; i++) gl_renderer_present_wide_fbo(0, 0, 240, 0);
    const uint64_t s0 = skipped();
    EXPECT_EQ(gl_renderer_present_wide_fbo(0, 0, 240, 0), 1);
    EXPECT_EQ(skipped(), s0 + 1);
    gr_fill_rect(600, 100, 4, 4, 0x1234);
    EXPECT_EQ(gl_renderer_present_wide_fbo(0, 0, 240, 0), 1);
    EXPECT_EQ(skipped(), s0 + 1);
    gr_wide_configure(0, 0);
    EXPECT_EQ(gl_renderer_present_wide_fbo(0, 0, 240, 0), 0);
}

TEST_F(GlPresent, APresentStartsAFrameForTheDepthBufferAndCountsDraws) {
    gr_set_draw_area(0, 0, 1023, 511);
    gl_renderer_set_pgxp_depth(1);
    const auto depth_triangle = [](uint16_t colour) {
        gr_set_precise_triangle(1, 40 << 16, 10 << 16, 200 << 16, 10 << 16, 40 << 16, 200 << 16);
        gr_set_depth_triangle(1, 2000.0f, 2000.0f, 2000.0f);
        gr_draw_flat_triangle(40, 10, 200, 10, 40, 200, colour);
    };
    uint64_t reasons[5] = {};
    depth_triangle(0x7C00);
    gl_renderer_pgxp_depth_clear_reasons(reasons);
    const uint64_t frames = reasons[4];
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    depth_triangle(0x03E0);
    depth_triangle(0x001F);
    gl_renderer_pgxp_depth_clear_reasons(reasons);
    EXPECT_EQ(reasons[4] - frames, 1u);
    gl_renderer_set_pgxp_depth(0);

    unsigned long long p0 = 0, b0 = 0, p1 = 0, b1 = 0;
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    gl_renderer_draw_counts(&p0, &b0);
    EXPECT_GT(p0, 0u);
    performance_panel_update(60, 1, 1);
    for (int i = 0; i < 10; i++) gr_draw_flat_triangle(0, 0, 100, 0, 0, 100, uint16_t(i));
    gl_renderer_draw_counts(&p1, &b1);
    EXPECT_EQ(p1, p0);  // the counts move at a swap
    SDL_Delay(20);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    gl_renderer_draw_counts(&p1, &b1);
    EXPECT_EQ(p1, p0 + 10);
    EXPECT_GT(b1, b0);
    const std::string panel = performance_panel_update(60, 1, 0);
    EXPECT_NE(panel.find("\nDraws "), std::string::npos) << panel;
    EXPECT_NE(panel.find("k prims/s"), std::string::npos) << panel;
}

// Scale 8 over all of VRAM needs 8192-pixel textures: held to 4096 the
// surface stays at 1x and the displayed columns get a tile at 8x.
class GlPresentHires : public ::testing::Test {
  protected:
    Image shot(bool window) {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        if (window) setenv("PSX_GL_MAX_DIM", "4096", 1);
        else unsetenv("PSX_GL_MAX_DIM");
        Image im;
        if (!gl_renderer_open_offscreen(8)) return im;
        EXPECT_EQ(gl_renderer_hires_window(), window ? 1 : 0);
        gpu_init();
        gr_set_backend(1);
        gr_init(gpu_get_vram_ptr());
        GlPresent::resize(1280, 960);
        gl_renderer_invalidate_present();
        std::vector<uint16_t> tex(64 * 64);
        for (size_t i = 0; i < tex.size(); i++) tex[i] = uint16_t(((i * 2654435761u) >> 9) | 0x0421);
        gr_vram_transfer_in(640, 0, 64, 64, tex.data());
        gl_renderer_present_vram(0, 0, 320, 240, 0, 0);  // the window's tile exists from here on
        gr_set_draw_area(0, 0, 319, 239);
        gr_fill_rect(0, 0, 320, 240, 0x1084);
        gr_draw_gouraud_triangle(3, 5, 0x7C00, 301, 37, 0x03E0, 41, 229, 0x001F);
        gr_draw_textured_triangle(200, 10, 0, 0, 300, 30, 63, 0, 220, 120, 10, 63, 0, 0, 0x10A);
        gr_copy_rect(640, 0, 250, 160, 64, 64);
        const fs::path dir = fs::temp_directory_path() / ("psxv_hires_" + std::to_string(getpid()));
        fs::create_directories(dir);
        const fs::path path = dir / (window ? "window.png" : "full.png");
        const uint32_t seq = present_shot_seq();
        EXPECT_EQ(present_shot_request(path.c_str()), 1);
        gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
        EXPECT_EQ(present_shot_seq(), seq + 1);
        im = load_png(path);
        fs::remove_all(dir);
        gl_renderer_shutdown();
        unsetenv("PSX_GL_MAX_DIM");
        return im;
    }
};

// Both pictures sample 2560x1920 texels into 1280x960 with the same program;
// only the texture sizes differ (320 columns against 1024), which moves the
// filter's texel positions by rounding: a channel may differ by 2 steps at
// most, in at most one value of a thousand.
TEST_F(GlPresentHires, TheWindowsTilePresentsTheSamePictureAsTheFullSurface) {
    const Image full = shot(false);
    if (!full.w) GTEST_SKIP() << "no OpenGL context";
    const Image window = shot(true);
    ASSERT_EQ(full.w, 1280);
    ASSERT_EQ(window.w, full.w);
    ASSERT_EQ(window.h, full.h);
    size_t differ = 0;
    int most = 0;
    for (size_t i = 0; i < full.rgb.size(); i++) {
        differ += full.rgb[i] != window.rgb[i];
        most = std::max(most, std::abs(full.rgb[i] - window.rgb[i]));
    }
    EXPECT_LE(most, 2);
    EXPECT_LE(differ, full.rgb.size() / 1000);
    size_t scene = 0;  // the scene is there, not a blank picture
    for (size_t i = 0; i + 3 <= full.rgb.size(); i += 3) scene += full.rgb[i] > 200 && full.rgb[i + 2] < 60;
    EXPECT_GT(scene, 10000u);
}

}  // namespace
