// A triangle whose corner the guest's GTE clamped at the screen's left limit
// looks wider than the GPU draws. Under native wide with projection
// correction on, precision geometry knows the corner's true X, so the decoder
// draws the triangle and the OpenGL renderer counts it as a recovery; without
// the correction it stays dropped, as on the console.
#include "../enhance_product_util.h"

using namespace enhance_test;

namespace {

struct WideRecovery : ProductDir {
    void SetUp() override {
        RuntimeDir::SetUp();
        if (!set_up_disc("wr.iso", "ws_oversize.exe", "wr"))
            GTEST_SKIP() << "the built-in BIOS image is not part of this build";
        package("kw1",
                "format_version = 14\nid = \"kw1\"\nversion = \"1.0.0\"\nname = \"K\"\n[[target]]\n"
                "game_id = \"*\"\n[[feature]]\nid = \"main\"\nname = \"Main\"\ndefault_enabled = true\n"
                "[[plugin]]\nfeature = \"main\"\nid = \"kw1.widescreen\"\n");
    }
    // The ws_nw reply after the guest's passes with the correction as given.
    std::string run(int correction) {
        Product p = start_with_debug_server(
            [&](int port) {
                return "cd " + quote(dir.string()) +
                    " && exec env -u DISPLAY PSX_NO_LAUNCHER=1 SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=offscreen "
                    "PSX_RENDERER=opengl KW1_WIDESCREEN=16:9 timeout -k 5 200 ./psxvantro --disc wr.iso --headless "
                    "--debug-port " +
                    std::to_string(port) + " > run.log 2>&1";
            },
            dir / "run.log");
        EXPECT_GT(p.port, 0) << slurp(dir / "run.log");
        if (p.port <= 0) return "";
        debug_request(p.port, "{\"cmd\":\"ws_nw\",\"projection_correction\":" + std::to_string(correction) + "}");
        const std::string passes = R"({"cmd":"mem_words","addr":"0x80100000","count":1})";
        std::string reply;
        wait_for([&] {
            if (!p.running()) return true;
            const std::string r = debug_request(p.port, passes);
            const size_t at = r.find("\"0x", r.find("\"words\""));
            return at != std::string::npos && std::stoul(r.substr(at + 3, 8), nullptr, 16) >= 30;
        });
        reply = debug_request(p.port, R"({"cmd":"ws_nw"})");
        ::kill(-p.pid, SIGTERM);
        p.finish();
        return reply;
    }
};

TEST_F(WideRecovery, AClampedCornerTriangleIsDrawnAndCountedOnlyUnderProjectionCorrection) {
    const std::string on = run(1);
    EXPECT_EQ(count(on, "mode"), 2) << on << slurp(dir / "run.log");
    EXPECT_EQ(count(on, "projection_correction"), 1) << on;
    EXPECT_GT(count(on, "oversize_triangles"), 0) << on;
    EXPECT_GT(count(on, "projection_vertices"), 0) << on;  // the clamped X put back
    const std::string off = run(0);
    EXPECT_EQ(count(off, "mode"), 2) << off;
    EXPECT_EQ(count(off, "oversize_triangles"), 0) << off;
}

}  // namespace
