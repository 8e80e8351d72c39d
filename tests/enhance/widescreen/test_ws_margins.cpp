// The native-wide side margins hold nothing a game drew in an earlier frame:
// a game that clears its frame buffer with a fill draws a triangle across
// the right edge of the 4:3 screen for its first 120 frames and then only a
// square in the middle. At 16:9 the triangle reaches into the right margin
// while it is drawn, and afterwards both margins are black again, on either
// renderer.
#include "../enhance_product_util.h"

using namespace enhance_test;

namespace {

struct WideMargins : ProductDir {
    void SetUp() override {
        RuntimeDir::SetUp();
        if (!set_up_disc("ghost.iso", "ws_margin_ghost.exe", "ghost"))
            GTEST_SKIP() << "the built-in BIOS image is not part of this build";
        package("kw1",
                "format_version = 14\nid = \"kw1\"\nversion = \"1.0.0\"\nname = \"K\"\n[[target]]\n"
                "game_id = \"*\"\n[[feature]]\nid = \"main\"\nname = \"Main\"\ndefault_enabled = true\n"
                "[[plugin]]\nfeature = \"main\"\nid = \"kw1.widescreen\"\n");
    }
    // Lit pixels in columns [x0, x1) of a capture.
    static int lit(const Image& im, int x0, int x1) {
        int n = 0;
        for (int y = 0; y < im.h; ++y)
            for (int x = x0; x < x1; ++x) n += im.at(x, y) != 0;
        return n;
    }
    void expect_clean_margins(const std::string& renderer) {
        const std::string out = "cap_" + renderer;
        // Frame 450 falls while the triangle is drawn, 600 well after it went.
        const std::string cmd = "cd " + quote(dir) +
            " && env -u DISPLAY PSX_NO_LAUNCHER=1 SDL_AUDIODRIVER=dummy PSX_RENDERER=" + renderer +
            " KW1_WIDESCREEN=16:9 timeout -k 5 200 ./psxvantro --disc ghost.iso --headless "
            "--capture-out " +
            out + " --capture-from 450 --capture-to 600 --exit-at-frame 600 > " + out + ".log 2>&1";
        const int st = std::system(cmd.c_str());
        const std::string log = slurp(dir / (out + ".log"));
        ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << log;
        const Image drawn = load_png(dir / out / "frame_000450.png");
        const Image after = load_png(dir / out / "frame_000600.png");
        ASSERT_EQ(drawn.w, 426) << log;
        ASSERT_EQ(after.w, 426) << log;
        const int m = 53;
        EXPECT_GT(lit(drawn, drawn.w - m, drawn.w), 1000);  // the crossing part, in the right margin
        EXPECT_EQ(lit(after, 0, m), 0);
        EXPECT_EQ(lit(after, after.w - m, after.w), 0);
        EXPECT_EQ(lit(after, m, after.w - m), 400);  // the 20 x 20 square
    }
};

TEST_F(WideMargins, NothingStaysInTheMarginsOnTheSoftwareRenderer) { expect_clean_margins("software"); }

TEST_F(WideMargins, NothingStaysInTheMarginsOnTheOpenGlRenderer) { expect_clean_margins("opengl"); }

// The OpenGL renderer's replies follow the drawing: the batches that reached
// the margins, and the flush sites its batches were drawn from.
TEST_F(WideMargins, TheRendererCountsItsMarginBatchesAndFlushSites) {
    Product p = start_with_debug_server(
        [&](int port) {
            return "cd " + quote(dir) +
                " && exec env -u DISPLAY PSX_NO_LAUNCHER=1 SDL_AUDIODRIVER=dummy "
                "PSX_RENDERER=opengl KW1_WIDESCREEN=16:9 timeout -k 5 200 ./psxvantro --disc ghost.iso "
                "--headless-opengl --debug-port " +
                std::to_string(port) + " > run.log 2>&1";
        },
        dir / "run.log");
    ASSERT_GT(p.port, 0) << slurp(dir / "run.log");
    const std::string fast = poll_until(p, R"({"cmd":"gl_fast_paths"})", "wide_margin_cmds", 1);
    const std::string first = debug_request(p.port, R"({"cmd":"batch_sites"})");
    std::string later;
    wait_for([&] {
        later = debug_request(p.port, R"({"cmd":"batch_sites"})");
        return !p.running() || later != first;
    });
    ::kill(-p.pid, SIGTERM);
    p.finish();
    EXPECT_GE(count(fast, "wide_margin_cmds"), 1) << fast;
    EXPECT_NE(first.find("\"tex\":["), std::string::npos) << first;
    EXPECT_NE(first.find("\"flat\":[["), std::string::npos) << first;  // the game's untextured shapes
    EXPECT_NE(later, first);                                           // the counts go on
}

}  // namespace
