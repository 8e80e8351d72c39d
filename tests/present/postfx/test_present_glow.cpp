// Bloom's glow mask and the 3D mask from outside: the product in a hidden
// window, captures of what the window shows with bloom on and off. Only
// primitives the renderer marks as glowing (3D and additive semi-transparent
// ones) get the glow; an opaque rectangle of the same colour and the
// background stay as they were, and the demo, whose triangles are plain 2D,
// looks the same with bloom. VRAM copies carry the glow, CPU transfers drop
// it, HD replacements glow as what they replace; a preset reading the 3D
// mask sees the GTE's triangles and no sprite.
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/enhance/enhance_product_util.h"

using namespace enhance_test;

namespace {

using PresentGlow = ProductDir;

// The capture of frame 400 at 640x480 with the given bloom strength (and
// other environment settings).
Image capture(PresentGlow& t, const std::string& disc, const std::string& bloom, const std::string& name,
              const std::string& env = "") {
    const RunResult r = run("cd " + quote(t.dir) +
                            " && env -u DISPLAY SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy "
                            "PSX_RENDERER=opengl PSX_INTERNAL_RESOLUTION=240 PSX_BLOOM=" +
                            bloom + " " + env + " timeout -k 5 100 ./psxvantro --disc " + disc +
                            " --no-launcher --hidden-window "
                            "--capture-out " +
                            quote(t.dir / name) +
                            " --capture-size 640x480 --capture-from 400 "
                            "--capture-to 400 --exit-at-frame 400 2>&1");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find("did not compile"), std::string::npos) << r.out;
    return load_png(t.dir / name / "frame_000400.png");
}

int channel_sum(uint32_t p) { return int(p >> 16 & 255) + int(p >> 8 & 255) + int(p & 255); }

TEST_F(PresentGlow, OnlyAdditivePrimitivesGlow) {
    if (!set_up_disc("glow.iso", "present_glow.exe", "glow"))
        GTEST_SKIP() << "the built-in BIOS image is not part of this build";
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
    if (!set_up_disc("demo.iso", "demo.exe", "demo"))
        GTEST_SKIP() << "the built-in BIOS image is not part of this build";
    const Image plain = capture(*this, "demo.iso", "0", "plain"), bloom = capture(*this, "demo.iso", "1", "bloom");
    ASSERT_EQ(plain.w, 640);
    ASSERT_EQ(bloom.px.size(), plain.px.size());
    EXPECT_TRUE(bloom.px == plain.px);
}

// The guest's rectangles at 2x, rows 120..359: the additive one at x 40..199,
// its VRAM copy at 240..399, the one written over by the CPU at 440..599.
TEST_F(PresentGlow, CopiesCarryTheGlowAndCpuTransfersDropIt) {
    if (!set_up_disc("copy.iso", "present_glow_copy.exe", "copy"))
        GTEST_SKIP() << "the built-in BIOS image is not part of this build";
    const Image plain = capture(*this, "copy.iso", "0", "plain"), bloom = capture(*this, "copy.iso", "1", "bloom");
    ASSERT_EQ(plain.w, 640);
    ASSERT_EQ(bloom.w, 640);
    ASSERT_EQ(bloom.h, 480);
    int changed[4] = {};  // drawn, copied, written over, elsewhere
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++) {
            const bool rows = y >= 120 && y < 360;
            const int k = !rows ? 3 : x >= 40 && x < 200 ? 0 : x >= 240 && x < 400 ? 1 : x >= 440 && x < 600 ? 2 : 3;
            changed[k] += plain.at(x, y) != bloom.at(x, y);
        }
    // The three look the same without bloom.
    EXPECT_EQ(plain.at(120, 240), plain.at(320, 240));
    EXPECT_EQ(plain.at(120, 240), plain.at(520, 240));
    EXPECT_EQ(changed[0], 160 * 240);
    EXPECT_EQ(changed[1], 160 * 240);
    EXPECT_EQ(changed[2], 0);
    EXPECT_EQ(changed[3], 0);
}

// The built-in HD texture plugin for every game, with its two switches.
void hd_plugin(PresentGlow& t, bool replace, bool dump) {
    std::string m =
        "format_version = 14\nid = \"hd\"\nversion = \"1.0.0\"\nname = \"HD\"\n[[target]]\ngame_id = \"*\"\n"
        "[[feature]]\nid = \"main\"\nname = \"Main\"\ndefault_enabled = true\n";
    for (const auto& [id, on] : {std::pair{"replacements", replace}, std::pair{"dump", dump}})
        m += std::string("[[option]]\nfeature = \"main\"\nid = \"") + id +
            "\"\nlabel = \"L\"\ntype = \"boolean\"\ndefault = \"" + (on ? "true" : "false") + "\"\n";
    t.package("hd",
              m +
                  "[[resource]]\nfeature = \"main\"\nid = \"pack\"\nlabel = \"Pack\"\nformat = \"folder\"\n"
                  "[[plugin]]\nfeature = \"main\"\nid = \"psx.hd-textures\"\n");
}

// The guest's additive textured quad at 2x: x 192..319, rows 128..255. Its
// texture dumped by a first run and replaced by a grey image, the replaced
// quad glows as the guest's own would.
TEST_F(PresentGlow, AnHdReplacementGlowsAsThePrimitiveItReplaces) {
    if (!set_up_disc("hd.iso", "present_glow_hd.exe", "hd"))
        GTEST_SKIP() << "the built-in BIOS image is not part of this build";
    const fs::path pack = mods / "texture-packs" / "SLUS_000_01";
    hd_plugin(*this, false, true);
    const Image guest = capture(*this, "hd.iso", "0", "dump");
    std::vector<fs::path> dumps;
    for (const auto& e : fs::directory_iterator(pack / "dumps")) dumps.push_back(e.path());
    ASSERT_EQ(dumps.size(), 1u);
    fs::create_directories(pack / "replacements");
    const RunResult painted = run("convert " + quote(dumps[0]) + " -scale 400% -fill '#b0b0b0' -colorize 100% " +
                                  quote(pack / "replacements" / dumps[0].filename()));
    ASSERT_EQ(painted.status, 0) << painted.out;
    hd_plugin(*this, true, false);
    const Image plain = capture(*this, "hd.iso", "0", "plain"), bloom = capture(*this, "hd.iso", "1", "bloom");
    ASSERT_EQ(plain.w, 640);
    ASSERT_EQ(bloom.w, 640);
    ASSERT_EQ(guest.w, 640);
    EXPECT_NE(plain.at(250, 190), guest.at(250, 190));  // the replacement is drawn
    int inside = 0, outside = 0;
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++) {
            const bool in = x >= 192 && x < 320 && y >= 128 && y < 256;
            (in ? inside : outside) += plain.at(x, y) != bloom.at(x, y);
        }
    EXPECT_EQ(inside, 128 * 128);
    EXPECT_EQ(outside, 0);
}

// A preset that paints the 3D mask magenta over the picture.
void write_mask3d_preset(const fs::path& dir) {
    std::ofstream(dir / "show3d.pfx") << "pfx 1\npass show\nshader show3d.glsl\ninput u_src source\ninput u_m mask3d\n";
    std::ofstream(dir / "show3d.glsl")
        << "void main() {\n"
           "    float m = texelFetch(u_m, ivec2(gl_FragCoord.xy) - u_org, 0).r;\n"
           "    o = m > 0.5 ? vec4(1.0, 0.0, 1.0, 1.0) : vec4(texture(u_src, v_uv).rgb, 1.0);\n"
           "}\n";
}

// The guest's shapes at 2x: two GTE triangles in the left half (x < 320),
// a rectangle, a sprite-sized rectangle and a plain triangle in the right half.
TEST_F(PresentGlow, TheThreeDMaskCoversTheGteTrianglesAndNoSprite) {
    if (!set_up_disc("m3d.iso", "present_mark3d.exe", "m3d"))
        GTEST_SKIP() << "the built-in BIOS image is not part of this build";
    write_mask3d_preset(dir);
    const std::string preset = "PSX_POST_SHADER=" + (dir / "show3d.pfx").string();
    const Image plain = capture(*this, "m3d.iso", "0", "plain", "PSX_GEOMETRY_CORRECTION=1");
    const Image shown = capture(*this, "m3d.iso", "0", "shown", "PSX_GEOMETRY_CORRECTION=1 " + preset);
    const Image off = capture(*this, "m3d.iso", "0", "off", "PSX_GEOMETRY_CORRECTION=0 " + preset);
    ASSERT_EQ(plain.w, 640);
    ASSERT_EQ(shown.w, 640);
    ASSERT_EQ(off.w, 640);
    // The shapes' colour from inside the first triangle; the capture's
    // scaling blends their edges with the background, and those are left out.
    const uint32_t bg = plain.at(2, 2), colour = plain.at(80, 200), magenta = 0xFF00FF;
    ASSERT_NE(colour, bg);
    int lit[2] = {}, marked[2] = {}, marked_bg = 0, marked_off = 0;
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++) {
            const int half = x < 320 ? 0 : 1;
            const bool m = shown.at(x, y) == magenta;
            lit[half] += plain.at(x, y) == colour;
            marked[half] += m && plain.at(x, y) == colour;
            marked_bg += m && plain.at(x, y) == bg;
            marked_off += off.at(x, y) == magenta;
        }
    ASSERT_GT(lit[0], 40000);
    ASSERT_GT(lit[1], 20000);
    EXPECT_GE(marked[0], lit[0] * 99 / 100);
    EXPECT_EQ(marked_bg, 0);
    EXPECT_EQ(marked[1], 0);
    // Without geometry correction nothing is 3D.
    EXPECT_EQ(marked_off, 0);
}

}  // namespace
