// The backdrop debug filter in the product: a game draws one textured quad a
// frame; at 16:9 on the OpenGL renderer in a (hidden) window, with the filter
// set to every textured command, the debug server's reply counts the matches
// of the last presented frame, and back to none once the filter is off.
// Headless runs present nothing, so they take no snapshot.
#include <chrono>
#include <thread>

#include "../enhance_product_util.h"

using namespace enhance_test;

namespace {

struct WideDebugGate : ProductDir {
    void SetUp() override {
        RuntimeDir::SetUp();
        if (!set_up_disc("quad.iso", "hdtex_quad.exe", "quad"))
            GTEST_SKIP() << "the built-in BIOS image is not part of this build";
        package("kw1",
                "format_version = 14\nid = \"kw1\"\nversion = \"1.0.0\"\nname = \"K\"\n[[target]]\n"
                "game_id = \"*\"\n[[feature]]\nid = \"main\"\nname = \"Main\"\ndefault_enabled = true\n"
                "[[plugin]]\nfeature = \"main\"\nid = \"kw1.widescreen\"\n");
    }
};

TEST_F(WideDebugGate, EachPresentedFrameShowsTheMatchesOfTheFrameBefore) {
    Product p = start_with_debug_server(
        [&](int port) {
            return "cd " + quote(dir) +
                " && exec env -u DISPLAY SDL_VIDEODRIVER=offscreen PSX_NO_LAUNCHER=1 SDL_AUDIODRIVER=dummy "
                "PSX_RENDERER=opengl PSX_RENDER_THREAD=1 KW1_WIDESCREEN=16:9 timeout -k 5 200 ./psxvantro --game " +
                quote(dir / "game.toml") +
                " --disc quad.iso "
                "--hidden-window --debug-port " +
                std::to_string(port) + " > run.log 2>&1";
        },
        dir / "run.log");
    ASSERT_GT(p.port, 0) << slurp(dir / "run.log");
    const std::string idle = debug_request(p.port, R"({"cmd":"ws_dbg_stretch"})");
    // Mode 6: every textured command.
    debug_request(p.port, R"({"cmd":"ws_dbg_stretch","mode":6})");
    const std::string on = poll_until(p, R"({"cmd":"ws_dbg_stretch"})", "matched", 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::string later = debug_request(p.port, R"({"cmd":"ws_dbg_stretch"})");
    const std::string off = debug_request(p.port, R"({"cmd":"ws_dbg_stretch","mode":0})");
    std::string cleared;
    wait_for([&] {
        cleared = debug_request(p.port, R"({"cmd":"ws_dbg_stretch"})");
        return !p.running() || count(cleared, "matched") == 0;
    });
    const bool ran = p.running();
    ::kill(-p.pid, SIGTERM);
    p.finish();
    const std::string log = slurp(dir / "run.log");
    ASSERT_TRUE(ran) << log;
    RecordProperty("on", on);
    EXPECT_EQ(count(idle, "matched"), 0) << idle;
    EXPECT_GE(count(on, "matched"), 1) << on << "\n" << log;
    // One frame's quads, not a running total: half a second later it is no more.
    EXPECT_GE(count(later, "matched"), 1) << later;
    EXPECT_LE(count(later, "matched"), 8) << later;
    EXPECT_EQ(count(off, "mode"), 0) << off;
    EXPECT_EQ(count(cleared, "matched"), 0) << cleared;
}

}  // namespace
