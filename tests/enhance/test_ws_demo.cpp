// The demo disc with the OpenGL renderer and the title's widescreen module:
// at 16:9 the picture is drawn into the renderer's native-wide target, so the
// captured frame is 4/3 as wide as the 4:3 run's and its centre is the same.
#include <stb/stb_image.h>

#include "tests/mods/mods_runtime_util.h"

using namespace mods_test;

namespace {

// Captured frames are held as tightly packed 8-bit RGB rows, so two runs of the emulator can be
// compared pixel by pixel. The fixture builds a throwaway install with its own disc, run_demo
// starts it once per aspect and loads the frame it leaves, and the test lines the 4:3 picture up
// inside the 16:9 one. An Image of width 0 stands for a capture that could not be read.
struct Image {
    int w = 0, h = 0;
    std::vector<unsigned char> px;
    uint32_t at(int x, int y) const {
        const unsigned char* p = px.data() + (size_t(y) * w + x) * 3;
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
};

// Asks stb for three channels whatever the PNG holds, because at() steps three bytes a pixel. A
// failed load returns a fresh Image, whose zero width the test's ASSERT_GT catches before at() can
// index an empty buffer.
Image load_png(const fs::path& p) {
    Image im;
    int n = 0;
    unsigned char* d = stbi_load(p.string().c_str(), &im.w, &im.h, &n, 3);
    if (!d) return Image{};
    im.px.assign(d, d + size_t(im.w) * im.h * 3);
    stbi_image_free(d);
    return im;
}

struct WideDemo : RuntimeDir {
    fs::path builtin = fs::path(PSXV_MAIN_BIN).parent_path() / "bios" / "diraruvo.bin";
    void SetUp() override {
        RuntimeDir::SetUp();
        if (!fs::exists(builtin)) GTEST_SKIP() << "the built-in BIOS image is not part of this build";
        fs::create_directories(dir / "bios");
        fs::copy_file(PSXV_MAIN_BIN, dir / "psxvantro");
        fs::copy_file(builtin, dir / "bios" / "diraruvo.bin");
        make_iso("demo.iso", {{"SLUS_000.01", slurp(fs::path(PSXV_GUEST_DIR) / "demo.exe")},
                              {"SYSTEM.CNF", "BOOT = cdrom:\\SLUS_000.01;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFFF0\r\n"}});
        write_file(dir / "game.toml", "[game]\nname = \"demo\"\nserial = \"SLUS_000.01\"\n");
        package("kw1", "format_version = 14\nid = \"kw1\"\nversion = \"1.0.0\"\nname = \"K\"\n[[target]]\n"
                       "game_id = \"*\"\n[[feature]]\nid = \"main\"\nname = \"Main\"\ndefault_enabled = true\n"
                       "[[plugin]]\nfeature = \"main\"\nid = \"kw1.widescreen\"\n");
    }
    // The name in out serves as both capture directory and log name, so each run in a test needs
    // its own. A run stopped by the 200-second timeout exits non-zero and fails the status check.
    Image run_demo(const std::string& env, const std::string& out, std::string& log) {
        const std::string cmd = "cd " + quote(dir) + " && env -u DISPLAY SDL_AUDIODRIVER=dummy PSX_RENDERER=opengl " +
                                env + " timeout -k 5 200 ./psxvantro --disc demo.iso --headless --capture-out " + out +
                                " --capture-from 390 --capture-to 390 --exit-at-frame 390 > " + out + ".log 2>&1";
        const int st = std::system(cmd.c_str());
        log = slurp(dir / (out + ".log"));
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << log;
        return load_png(dir / out / "frame_000390.png");
    }
};

TEST_F(WideDemo, SixteenByNineDrawsIntoTheNativeWideTarget) {
    std::string log43, log169;
    const Image narrow = run_demo("KW1_WIDESCREEN=4:3", "n", log43);
    const Image wide = run_demo("KW1_WIDESCREEN=16:9", "w", log169);
    ASSERT_GT(narrow.w, 0) << log43;
    ASSERT_GT(wide.w, 0) << log169;
    EXPECT_EQ(log43.find("[widescreen]"), std::string::npos) << log43;
    EXPECT_NE(log169.find("[widescreen] 16:9, native wide"), std::string::npos) << log169;
    ASSERT_EQ(wide.h, narrow.h);
    // 320 columns gain 53 on each side: 426 = 4/3 of 320 to the column.
    const int margin = (wide.w - narrow.w) / 2;
    EXPECT_NEAR(wide.w, narrow.w * 4 / 3.0, 1.0) << wide.w << " vs " << narrow.w;
    // Multiplying across avoids division and holds at larger scales too: a 640-column capture
    // would need a margin of 106, as 106 * 320 = 53 * 640.
    EXPECT_EQ(margin * 320, 53 * narrow.w);
    int differ = 0;
    for (int y = 0; y < narrow.h; ++y)
        for (int x = 0; x < narrow.w; ++x) differ += wide.at(x + margin, y) != narrow.at(x, y);
    EXPECT_EQ(differ, 0);
}

}  // namespace
