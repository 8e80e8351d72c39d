// The swapchain copies a headset runtime would ask for, into stand-in
// swapchain textures with the runtime's view injected: both eye paths (a
// blit for sRGB swapchains at gamma 1, else the colour draw) give the same
// upright picture, the mod's surfaces are projected into the eye, and the
// native copy takes the window's picture.
#include "gl_present_fixture.h"

#include <cmath>

#include "cpu_state.h"
#include "gl/gl_render_pass.h"
#include "present/frame/plat_openxr.h"
#include "psx_memory.h"

using namespace gl_present_test;

namespace {

constexpr int kW = 64, kH = 48;
constexpr int64_t kSrgb = 0x8C43, kRgba8 = 0x8058;

// Eye 0: grey (16 in every channel) over red; eye 1: green.
int eye_picture(CPUState*, void*, uint32_t eye) {
    if (eye) {
        gr_fill_rect(0, 0, 320, 240, 0x03E0);
    } else {
        gr_fill_rect(0, 0, 320, 120, 0x4210);
        gr_fill_rect(0, 120, 320, 120, 0x001F);
    }
    return 1;
}

class GlXrCopy : public GlPresent {
  protected:
    void SetUp() override {
        GlPresent::SetUp();
        if (IsSkipped()) return;
        memory_init();
        render_pass_reset_session();
        CPUState cpu{};
        const RenderPassRequest req{16, 1, 0, 0, 320, 240};
        ASSERT_EQ(psx_mod_render_stereo(&cpu, &req, eye_picture, nullptr), 1);
        view(0.785398f, kSrgb);
        swapchain_ = gl::make_texture(GL_RGBA8, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE);
        ASSERT_NE(swapchain_, 0u);
    }
    void TearDown() override {
        if (swapchain_) p_glDeleteTextures(1, &swapchain_);
        psx_openxr_enable(0);
        gl_renderer_set_post_gamma(1.0f);
        render_pass_reset_session();
        GlPresent::TearDown();
    }
    // Eyes at the origin looking down -z, a symmetric field of view of the
    // half-angle for eye 0; eye 1's left and right angles may be equal.
    static void view(float half, int64_t format, bool eye1_flat = false) {
        const float pos[2][3] = {{-0.03f, 0, 0}, {0.03f, 0, 0}};
        const float q[2][4] = {{0, 0, 0, 1}, {0, 0, 0, 1}};
        const float fov[2][4] = {{-half, half, half, -half}, {eye1_flat ? half : -half, half, half, -half}};
        openxr_set_view_for_test(pos, q, fov, format);
    }
    // The swapchain image as RGBA rows, GL order (row 0 at the bottom).
    std::vector<uint8_t> read() const {
        GLuint fbo = gl::make_fbo(swapchain_, 0);
        std::vector<uint8_t> px(size_t(kW) * kH * 4);
        p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        p_glPixelStorei(GL_PACK_ALIGNMENT, 1);
        p_glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
        p_glDeleteFramebuffers(1, &fbo);
        return px;
    }
    static const uint8_t* at(const std::vector<uint8_t>& px, int x, int y) { return &px[(size_t(y) * kW + x) * 4]; }
    GLuint swapchain_ = 0;
};

TEST_F(GlXrCopy, BothEyePathsGiveTheSameUprightPictureWithTheirColourRules) {
    struct Case {
        const char* name;
        int64_t format;
        float gamma;
        int grey, red;  // what 128 and 248 become
    };
    // Blit; gamma 128^(1/1.2); the sRGB curve to linear.
    const Case cases[] = {
        {"blit", kSrgb, 1.0f, 128, 248}, {"gamma", kSrgb, 1.2f, 144, 249}, {"linear", kRgba8, 1.0f, 55, 240}};
    for (const Case& c : cases) {
        view(0.785398f, c.format);
        gl_renderer_set_post_gamma(c.gamma);
        ASSERT_EQ(openxr_copy_eye(0, swapchain_, kW, kH), 1) << c.name;
        const auto px = read();
        // The picture's top (grey) at the image's top row, its bottom (red) at row 0.
        for (int x : {0, kW / 2, kW - 1}) {
            const uint8_t* top = at(px, x, kH - 1);
            const uint8_t* bottom = at(px, x, 0);
            EXPECT_NEAR(top[0], c.grey, 3) << c.name << " x " << x;
            EXPECT_NEAR(top[2], c.grey, 3) << c.name << " x " << x;
            EXPECT_NEAR(bottom[0], c.red, 3) << c.name << " x " << x;
            EXPECT_EQ(bottom[2], 0) << c.name << " x " << x;
        }
    }
    EXPECT_EQ(openxr_copy_eye(2, swapchain_, kW, kH), 0);
    gl_renderer_stereo_reset();  // no published pair
    EXPECT_EQ(openxr_copy_eye(0, swapchain_, kW, kH), 0);
}

TEST_F(GlXrCopy, SurfacesAreProjectedIntoTheEyeAndTooNearOnesAreLeftOut) {
    openxr_set_frame_for_test(1, 1);
    std::vector<uint8_t> blue(4 * 4 * 4), white(4 * 4 * 4, 255);
    for (size_t i = 0; i < blue.size(); i += 4) blue[i + 2] = blue[i + 3] = 255;
    // Half a metre square one metre ahead; another one centimetre ahead.
    OpenXrSurface far{sizeof(OpenXrSurface), 0, 4, 4, 0, {0, 0, -1}, {0, 0, 0, 1}, 0.5f, 0.5f, blue.data()};
    OpenXrSurface near_{sizeof(OpenXrSurface), 1, 4, 4, 1, {0, 0, -0.01f}, {0, 0, 0, 1}, 0.5f, 0.5f, white.data()};
    ASSERT_EQ(psx_openxr_surface(&far), 1);
    ASSERT_EQ(psx_openxr_surface(&near_), 1);
    ASSERT_EQ(openxr_copy_eye(0, swapchain_, kW, kH), 1);
    auto px = read();
    // At 45 degrees each way the square spans the middle quarter of each axis.
    EXPECT_EQ(at(px, kW / 2, kH / 2)[2], 255);
    EXPECT_EQ(at(px, kW / 2, kH / 2)[0], 0);
    EXPECT_NE(at(px, 4, kH / 2)[2], 255);
    EXPECT_NE(at(px, kW / 2, kH - 4)[2], 255);
    // Left and right angles equal: nothing is projected, the eye is copied.
    view(0.785398f, kSrgb, true);
    ASSERT_EQ(openxr_copy_eye(1, swapchain_, kW, kH), 1);
    px = read();
    for (int x : {4, kW / 2})
        for (int y : {4, kH / 2}) {
            EXPECT_EQ(at(px, x, y)[1], 248) << x << "," << y;
            EXPECT_EQ(at(px, x, y)[2], 0) << x << "," << y;
        }
}

TEST_F(GlXrCopy, TheNativeCopyTakesTheWindowsPicture) {
    upload_card(0, 0);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    for (int64_t format : {kSrgb, kRgba8}) {
        view(0.785398f, format);
        ASSERT_EQ(openxr_copy_native(0, swapchain_, kW, kH), 1) << format;
        const auto px = read();
        // The card's bottom row (blue, white) at row 0 and its top (red, green) above.
        const struct {
            int x, y, r, g, b;
        } probes[] = {{8, 4, 0, 0, 255}, {56, 4, 255, 255, 255}, {8, 44, 255, 0, 0}, {56, 44, 0, 255, 0}};
        for (const auto& p : probes) {
            const uint8_t* c = at(px, p.x, p.y);
            EXPECT_NEAR(c[0], p.r, 8) << format << " " << p.x << "," << p.y;
            EXPECT_NEAR(c[1], p.g, 8) << format << " " << p.x << "," << p.y;
            EXPECT_NEAR(c[2], p.b, 8) << format << " " << p.x << "," << p.y;
        }
    }
}

}  // namespace
