// The demo disc with the title's widescreen module: at 16:9 either renderer
// draws into its native-wide target, so the captured frame is 4/3 as wide as
// the 4:3 run's and its centre is the same.
#include "../enhance_product_util.h"

using namespace enhance_test;

namespace {

struct WideDemo : ProductDir {
    void SetUp() override {
        RuntimeDir::SetUp();
        if (!set_up_disc("demo.iso", "demo.exe", "demo"))
            GTEST_SKIP() << "the built-in BIOS image is not part of this build";
        package("kw1",
                "format_version = 14\nid = \"kw1\"\nversion = \"1.0.0\"\nname = \"K\"\n[[target]]\n"
                "game_id = \"*\"\n[[feature]]\nid = \"main\"\nname = \"Main\"\ndefault_enabled = true\n"
                "[[plugin]]\nfeature = \"main\"\nid = \"kw1.widescreen\"\n");
    }
    Image run_demo(const std::string& renderer, const std::string& env, const std::string& out, std::string& log) {
        const std::string cmd = "cd " + quote(dir) +
            " && env -u DISPLAY SDL_AUDIODRIVER=dummy PSX_RENDERER=" + renderer + " " + env +
            " timeout -k 5 200 ./psxvantro --disc demo.iso --headless --capture-out " + out +
            " --capture-from 390 --capture-to 390 --exit-at-frame 390 > " + out + ".log 2>&1";
        const int st = std::system(cmd.c_str());
        log = slurp(dir / (out + ".log"));
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << log;
        return load_png(dir / out / "frame_000390.png");
    }
    // The 16:9 capture is the 4:3 one with 53 columns more on each side.
    void expect_native_wide(const std::string& renderer) {
        std::string log43, log169;
        const Image narrow = run_demo(renderer, "KW1_WIDESCREEN=4:3", "n", log43);
        const Image wide = run_demo(renderer, "KW1_WIDESCREEN=16:9", "w", log169);
        ASSERT_GT(narrow.w, 0) << log43;
        ASSERT_GT(wide.w, 0) << log169;
        EXPECT_EQ(log43.find("[widescreen]"), std::string::npos) << log43;
        EXPECT_NE(log169.find("[widescreen] 16:9, native wide"), std::string::npos) << log169;
        ASSERT_EQ(wide.h, narrow.h);
        // 320 columns gain 53 on each side: 426 = 4/3 of 320 to the column.
        const int margin = (wide.w - narrow.w) / 2;
        EXPECT_NEAR(wide.w, narrow.w * 4 / 3.0, 1.0) << wide.w << " vs " << narrow.w;
        EXPECT_EQ(margin * 320, 53 * narrow.w);
        int differ = 0;
        for (int y = 0; y < narrow.h; ++y)
            for (int x = 0; x < narrow.w; ++x) differ += wide.at(x + margin, y) != narrow.at(x, y);
        EXPECT_EQ(differ, 0);
    }
    // With the render thread the native-wide frame is the same, byte for byte.
    void expect_threaded_same(int scale) {
        const std::string env = "KW1_WIDESCREEN=16:9 PSX_INTERNAL_RESOLUTION=" + std::to_string(240 * scale);
        const std::string tag = std::to_string(scale);
        std::string direct_log, threaded_log;
        const Image direct = run_demo("opengl", env + " PSX_RENDER_THREAD=0", "d" + tag, direct_log);
        const Image threaded = run_demo("opengl", env + " PSX_RENDER_THREAD=1", "t" + tag, threaded_log);
        EXPECT_NE(threaded_log.find("render thread on"), std::string::npos) << threaded_log;
        ASSERT_EQ(direct.w, 426 * scale) << direct_log;
        ASSERT_EQ(threaded.w, direct.w) << threaded_log;
        ASSERT_EQ(threaded.h, direct.h);
        EXPECT_TRUE(threaded.px == direct.px);
    }
};

TEST_F(WideDemo, SixteenByNineDrawsIntoTheNativeWideTarget) { expect_native_wide("opengl"); }

TEST_F(WideDemo, TheRenderThreadDrawsTheSameWideFrame) { expect_threaded_same(1); }
TEST_F(WideDemo, TheRenderThreadDrawsTheSameWideFrameAtScale2) { expect_threaded_same(2); }

// The software rasteriser's wide surface is what a 16:9 session shows.
TEST_F(WideDemo, SixteenByNinePresentsTheSoftwareWideSurface) { expect_native_wide("software"); }

}  // namespace

namespace {

// Under the high-resolution window the wide target is drawn at the output
// scale: the 4x capture is the whole wide picture (not a 1x picture in the
// top-left corner of a black frame), with the detail of 4x at the edges.
TEST_F(WideDemo, TheHighResolutionWindowCapturesTheWholeWidePicture) {
    std::string one_log, hiw_log;
    const Image one = run_demo("opengl", "KW1_WIDESCREEN=16:9", "one", one_log);
    const Image hiw =
        run_demo("opengl", "KW1_WIDESCREEN=16:9 PSX_INTERNAL_RESOLUTION=960 PSX_GL_HIRES_WINDOW=1", "hiw", hiw_log);
    ASSERT_EQ(one.w, 426) << one_log;
    ASSERT_EQ(hiw.w, 426 * 4) << hiw_log;
    ASSERT_EQ(hiw.h, 960);
    EXPECT_NE(hiw_log.find("(high-resolution window)"), std::string::npos) << hiw_log;
    int off = 0;
    for (int y = 0; y < one.h; ++y)
        for (int x = 0; x < one.w; ++x) off += hiw.at(x * 4 + 2, y * 4 + 2) != one.at(x, y);
    EXPECT_LE(off, one.w * one.h / 20) << off;
    int detailed = 0;  // 4x4 blocks whose pixels are not all one colour
    for (int y = 0; y < one.h; ++y)
        for (int x = 0; x < one.w; ++x) {
            bool same = true;
            for (int i = 0; i < 16 && same; ++i) same = hiw.at(x * 4 + i % 4, y * 4 + i / 4) == hiw.at(x * 4, y * 4);
            detailed += !same;
        }
    EXPECT_GT(detailed, 500) << detailed;
}

}  // namespace
