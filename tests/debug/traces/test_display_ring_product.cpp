// The display ring on a real run of the demo disc: the frame a client fetches
// after the fact shows the demo's triangles with either renderer. Under
// OpenGL the CPU copy of VRAM is not kept current, so the ring reads the
// renderer's own surface.
#include "tests/enhance/enhance_product_util.h"

using namespace enhance_test;

namespace {

struct DisplayRingProduct : ProductDir, ::testing::WithParamInterface<const char*> {
    void SetUp() override {
        RuntimeDir::SetUp();
        if (!set_up_disc("demo.iso", "demo.exe", "demo"))
            GTEST_SKIP() << "the built-in BIOS image is not part of this build";
    }
};

TEST_P(DisplayRingProduct, TheNewestFrameShowsTheDemosTriangles) {
    const std::string env = GetParam();
    Product p = start_with_debug_server(
        [&](int port) {
            // A hidden window paces the run, so the demo is still drawing when it is asked.
            return "cd " + quote(dir) + " && exec env -u DISPLAY SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy " +
                env + " PSX_DIAG_DIR=" + quote(dir) + " timeout -k 5 200 ./psxvantro --game " +
                quote(dir / "game.toml") + " --disc demo.iso --hidden-window --no-launcher --debug-port " +
                std::to_string(port) + " > run.log 2>&1";
        },
        dir / "run.log");
    ASSERT_GT(p.port, 0) << slurp(dir / "run.log");
    // The demo draws its triangles from about frame 390.
    const std::string stats = poll_until(p, R"({"cmd":"display_ring_stats"})", "newest_frame", 420);
    ASSERT_GE(count(stats, "newest_frame"), 420) << stats << slurp(dir / "run.log");
    debug_request(p.port, R"({"cmd":"pause"})");
    const long long newest = count(debug_request(p.port, R"({"cmd":"display_ring_stats"})"), "newest_frame");
    const std::string shot = debug_request(
        p.port, "{\"cmd\":\"display_ring_get\",\"frame\":" + std::to_string(newest) + ",\"path\":\"ring.png\"}");
    debug_request(p.port, R"({"cmd":"quit"})");
    p.finish();
    ASSERT_NE(shot.find("\"ok\":true"), std::string::npos) << shot;
    const Image im = load_png(dir / "ring.png");
    ASSERT_EQ(im.w, 320) << shot;
    ASSERT_EQ(im.h, 240) << shot;
    // The background is one colour; the triangles cover a good part of the picture.
    int drawn = 0;
    for (int y = 0; y < im.h; y++)
        for (int x = 0; x < im.w; x++) drawn += im.at(x, y) != im.at(0, 0);
    EXPECT_GT(drawn, im.w * im.h / 10) << shot << "\n" << slurp(dir / "run.log");
}

INSTANTIATE_TEST_SUITE_P(Renderers, DisplayRingProduct,
                         ::testing::Values("PSX_RENDERER=software", "PSX_RENDERER=opengl",
                                           "PSX_RENDERER=opengl PSX_RENDER_THREAD=1"));

}  // namespace
