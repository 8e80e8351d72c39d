// What a post-processing chain learns of the guest's 3D scene, from outside:
// hidden-window captures through presets that paint what they read as a
// colour. The projection (u_proj): a guest that sets its own focal length and
// screen centre through the GTE gives its values, one that never projects the
// console's defaults. The depth input: the GTE depth of each 3D triangle's
// pixels, 0 for 2D drawing and the background.
#include <fstream>
#include <string>

#include "tests/enhance/enhance_product_util.h"

using namespace enhance_test;

namespace {

using PresentSceneInputs = ProductDir;

int red(uint32_t p) { return int(p >> 16 & 255); }
int green(uint32_t p) { return int(p >> 8 & 255); }
int blue(uint32_t p) { return int(p & 255); }

TEST_F(PresentSceneInputs, ThePresetSeesTheGuestsProjection) {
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
        if (!set_up_disc(stem + ".iso", c.exe, stem))
            GTEST_SKIP() << "the built-in BIOS image is not part of this build";
        const RunResult r = run("cd " + quote(dir) +
                                " && env -u DISPLAY SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy "
                                "PSX_RENDERER=opengl PSX_POST_SHADER=" +
                                quote(dir / "proj.pfx") + " timeout -k 5 100 ./psxvantro --disc " + stem +
                                ".iso --no-launcher --hidden-window "
                                "--capture-out " +
                                quote(dir / stem) +
                                " --capture-size 640x480 --capture-from 400 "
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

// The capture of frame 400 at 640x480 of the 3D-mask guest through the preset.
Image capture(PresentSceneInputs& t, const std::string& preset, const std::string& name, const std::string& env) {
    const RunResult r = run("cd " + quote(t.dir) +
                            " && env -u DISPLAY SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy "
                            "PSX_RENDERER=opengl PSX_GEOMETRY_CORRECTION=1 PSX_POST_SHADER=" +
                            quote(t.dir / preset) + " " + env +
                            " timeout -k 5 100 ./psxvantro --disc m3d.iso --no-launcher --hidden-window "
                            "--capture-out " +
                            quote(t.dir / name) +
                            " --capture-size 640x480 --capture-from 400 "
                            "--capture-to 400 --exit-at-frame 400 2>&1");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find("effect off"), std::string::npos) << r.out;
    return load_png(t.dir / name / "frame_000400.png");
}

TEST_F(PresentSceneInputs, TheDepthInputHoldsEachThreeDPixelsScreenDepth) {
    if (!set_up_disc("m3d.iso", "present_mark3d.exe", "m3d"))
        GTEST_SKIP() << "the built-in BIOS image is not part of this build";
    std::ofstream(dir / "depth.pfx") << "pfx 1\npass show\nshader depth.glsl\ninput u_src source\ninput u_d depth\n";
    std::ofstream(dir / "depth.glsl") << "void main() {\n"
                                         "    float sz = texelFetch(u_d, ivec2(gl_FragCoord.xy) - u_org, 0).r;\n"
                                         "    o = vec4(sz / 1000.0, texture(u_src, v_uv).g, 0.0, 1.0);\n"
                                         "}\n";
    // The guest's triangles lie 400 and 500 units away, nearer than where
    // the renderer starts keeping depth by default.
    const Image deep = capture(*this, "depth.pfx", "deep", "PSX_PGXP_DEPTH=1 PSX_PGXP_DEPTH_NEAR=100");
    const Image flat = capture(*this, "depth.pfx", "flat", "PSX_PGXP_DEPTH=0");
    ASSERT_EQ(deep.w, 640);
    ASSERT_EQ(flat.w, 640);
    const struct {
        int x, y;
        double sz;  // with depth kept
        const char* what;
    } points[] = {
        {80, 200, 400, "near triangle"},
        {250, 380, 500, "far triangle"},
        {440, 110, 0, "2D rectangle"},
        {600, 20, 0, "background"},
    };
    for (const auto& p : points) {
        EXPECT_NEAR(red(deep.at(p.x, p.y)), p.sz / 1000 * 255, 3) << p.what;
        EXPECT_EQ(red(flat.at(p.x, p.y)), 0) << p.what << ", no depth kept";
        // The picture itself comes through beside it.
        EXPECT_EQ(green(deep.at(p.x, p.y)), green(flat.at(p.x, p.y))) << p.what;
    }
}

}  // namespace
