// What a post-processing chain learns of the guest's 3D projection (u_proj),
// from outside: a hidden-window capture through a preset that paints u_proj
// as a colour. A guest that sets its own focal length and screen centre
// through the GTE gives its values; one that never projects gives the
// console's defaults.
#include <fstream>
#include <string>

#include "tests/enhance/enhance_product_util.h"

using namespace enhance_test;

namespace {

using PresentProjection = ProductDir;

int red(uint32_t p) { return int(p >> 16 & 255); }
int green(uint32_t p) { return int(p >> 8 & 255); }
int blue(uint32_t p) { return int(p & 255); }

TEST_F(PresentProjection, ThePresetSeesTheGuestsProjection) {
    std::ofstream(dir / "proj.pfx") << "pfx 1\npass show\nshader proj.glsl\ninput u_src source\n";
    // Halved so that a focal length shorter than the default stays below 1.
    std::ofstream(dir / "proj.glsl") << "void main() { o = vec4(u_proj.x * 0.5, u_proj.y, u_proj.z, 1.0); }\n";
    struct Case {
        const char* exe;
        double focal, cx, cy;  // u_proj.x, .y, .z
    } cases[] = {
        // H = 200, centre (160, 120): 240 / 200, the middle of the picture.
        {"present_mark3d.exe", 1.2, 0.5, 0.5},
        // No GTE projection at all: the defaults (H = 256, centre (160, 120)).
        {"present_bands.exe", 0.9375, 0.5, 0.5},
    };
    for (const Case& c : cases) {
        const std::string stem = fs::path(c.exe).stem().string();
        fs::remove(dir / "psxvantro");
        fs::remove(dir / "bios" / "diraruvo.bin");
        if (!set_up_disc(stem + ".iso", c.exe, stem)) GTEST_SKIP() << "the built-in BIOS image is not part of this build";
        const RunResult r = run("cd " + quote(dir) + " && env -u DISPLAY SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy "
                                "PSX_RENDERER=opengl PSX_POST_SHADER=" + quote(dir / "proj.pfx") +
                                " timeout -k 5 100 ./psxvantro --disc " + stem + ".iso --no-launcher --hidden-window "
                                "--capture-out " + quote(dir / stem) + " --capture-size 640x480 --capture-from 400 "
                                "--capture-to 400 --exit-at-frame 400 2>&1");
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out.find("did not compile"), std::string::npos) << r.out;
        const Image img = load_png(dir / stem / "frame_000400.png");
        ASSERT_EQ(img.w, 640) << stem;
        const uint32_t p = img.at(320, 240);
        EXPECT_NEAR(red(p), c.focal * 0.5 * 255, 2) << stem;
        EXPECT_NEAR(green(p), c.cx * 255, 2) << stem;
        EXPECT_NEAR(blue(p), c.cy * 255, 2) << stem;
    }
}

}  // namespace
