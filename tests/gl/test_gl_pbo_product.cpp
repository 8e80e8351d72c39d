// Buffered raw uploads (PSX_GL_PBO_UPLOAD) from outside: with HD textures on
// the CPU copy is the reference and what the game drew into a texture reaches
// the raw texture from it, through a pixel-unpack buffer when the switch is
// set. A game that draws into a texture and shows it with a sprite gives, at
// internal scale 2 (the picture comes from the scaled surface), the same
// frames with the switch on and off, and those of a run without HD textures,
// where the raw texture is packed from the scaled surface.
#include <string>

#include "tests/enhance/enhance_product_util.h"

using namespace enhance_test;

namespace {

struct GlPboUpload : ProductDir {
    // The built-in HD texture plugin with replacements on and an empty pack.
    void hd_package() {
        fs::create_directories(mods / "texture-packs" / "SLUS_000_01");
        package("hd",
                "format_version = 14\nid = \"hd\"\nversion = \"1.0.0\"\nname = \"HD\"\n[[target]]\ngame_id = \"*\"\n"
                "[[feature]]\nid = \"main\"\nname = \"Main\"\ndefault_enabled = true\n"
                "[[resource]]\nfeature = \"main\"\nid = \"pack\"\nlabel = \"Pack\"\nformat = \"folder\"\n"
                "[[plugin]]\nfeature = \"main\"\nid = \"psx.hd-textures\"\n");
    }
    // Frames 400 to 560 (the game starts at about 357), every 40th, into
    // dir/name; the run's log.
    std::string frames(const std::string& env, const std::string& name) {
        const RunResult r =
            run("cd " + quote(dir) +
                " && env -u DISPLAY SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy "
                "PSX_RENDERER=opengl PSX_INTERNAL_RESOLUTION=480 " +
                env + " timeout -k 5 120 ./psxvantro --disc sample.iso --headless --capture-out " + quote(dir / name) +
                " --capture-from 400 --capture-to 560 --capture-every 40 "
                "--exit-at-frame 560 2>&1");
        EXPECT_EQ(r.status, 0) << r.out;
        return r.out;
    }
};

TEST_F(GlPboUpload, BufferedRawUploadsGiveTheSameFrames) {
    if (!set_up_disc("sample.iso", "gl_draw_sample.exe", "sample"))
        GTEST_SKIP() << "the built-in BIOS image is not part of this build";
    frames("", "plain");
    hd_package();
    const std::string direct = frames("PSX_GL_PBO_UPLOAD=0", "direct");
    ASSERT_NE(direct.find("HD textures:"), std::string::npos) << direct;
    frames("PSX_GL_PBO_UPLOAD=1", "buffered");
    for (int f = 400; f <= 560; f += 40) {
        char name[32];
        std::snprintf(name, sizeof name, "frame_%06d.png", f);
        const Image plain = load_png(dir / "plain" / name), a = load_png(dir / "direct" / name),
                    b = load_png(dir / "buffered" / name);
        ASSERT_EQ(plain.w, 640) << name;
        ASSERT_EQ(a.w, 640) << name;
        ASSERT_EQ(b.w, 640) << name;
        EXPECT_TRUE(a.px == b.px) << name;
        EXPECT_TRUE(plain.px == b.px) << name;
        // The sprite shows the 24 x 24 rectangle drawn into the texture's ground.
        int drawn = 0;
        for (int y = 160; y < 288; y++)
            for (int x = 240; x < 368; x++) drawn += b.at(x, y) != b.at(367, 287);
        EXPECT_EQ(drawn, 48 * 48) << name;
    }
}

}  // namespace
