// Bloom's glow mask from outside: the product in a hidden window, captures of
// what the window shows with bloom on and off. Only primitives the renderer
// marks as glowing (3D and additive semi-transparent ones) get the glow; an
// opaque rectangle of the same colour and the background stay as they were,
// and the demo, whose triangles are plain 2D, looks the same with bloom.
#include <string>

#include "tests/enhance/enhance_product_util.h"

using namespace enhance_test;

namespace {

using PresentGlow = ProductDir;

// The capture of frame 400 at 640x480 with the given bloom strength.
Image capture(PresentGlow& t, const std::string& disc, const std::string& bloom, const std::string& name) {
    const RunResult r = run("cd " + quote(t.dir) + " && env -u DISPLAY SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy "
                              "PSX_RENDERER=opengl PSX_INTERNAL_RESOLUTION=240 PSX_BLOOM=" + bloom +
                              " timeout -k 5 100 ./psxvantro --disc " + disc + " --no-launcher --hidden-window "
                              "--capture-out " + quote(t.dir / name) + " --capture-size 640x480 --capture-from 400 "
                              "--capture-to 400 --exit-at-frame 400 2>&1");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find("did not compile"), std::string::npos) << r.out;
    return load_png(t.dir / name / "frame_000400.png");
}

int channel_sum(uint32_t p) { return int(p >> 16 & 255) + int(p >> 8 & 255) + int(p & 255); }

TEST_F(PresentGlow, OnlyAdditivePrimitivesGlow) {
    if (!set_up_disc("glow.iso", "present_glow.exe", "glow")) GTEST_SKIP() << "the built-in BIOS image is not part of this build";
    const Image plain = capture(*this, "glow.iso", "0", "plain"), bloom = capture(*this, "glow.iso", "1", "bloom");
    ASSERT_EQ(plain.w, 640);
    ASSERT_EQ(bloom.w, 640);
    ASSERT_EQ(bloom.h, 480);
    // The guest's rectangles at 2x: opaque at x 80..279, additive at 360..559, rows 120..359.
    int outside = 0, opaque = 0, additive = 0, brighter = 0;
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++) {
            const uint32_t a = plain.at(x, y), b = bloom.at(x, y);
            const bool rows = y >= 120 && y < 360;
            if (rows && x >= 360 && x < 560) {
                additive++;
                EXPECT_GE(channel_sum(b), channel_sum(a)) << x << "," << y;
                brighter += channel_sum(b) > channel_sum(a);
            } else if (rows && x >= 80 && x < 280) {
                opaque += a != b;
            } else {
                outside += a != b;
            }
        }
    EXPECT_EQ(opaque, 0);
    EXPECT_EQ(outside, 0);
    EXPECT_EQ(additive, 200 * 240);
    EXPECT_GT(brighter, additive * 9 / 10);
}

TEST_F(PresentGlow, TheDemoHasNothingThatGlows) {
    if (!set_up_disc("demo.iso", "demo.exe", "demo")) GTEST_SKIP() << "the built-in BIOS image is not part of this build";
    const Image plain = capture(*this, "demo.iso", "0", "plain"), bloom = capture(*this, "demo.iso", "1", "bloom");
    ASSERT_EQ(plain.w, 640);
    ASSERT_EQ(bloom.px.size(), plain.px.size());
    EXPECT_TRUE(bloom.px == plain.px);
}

}  // namespace
