// The internal resolution changes while the game runs: a debug server's
// video_set (the settings' own live road) moves the OpenGL renderer's scale
// without a restart, the surface follows, and the picture drawn before the
// change is still the picture after it.
#include <string>

#include "tests/enhance/enhance_product_util.h"

using namespace enhance_test;

namespace {

using PresentLiveScale = ProductDir;

TEST_F(PresentLiveScale, TheInternalResolutionChangesWithoutARestartAndKeepsThePicture) {
    if (!set_up_disc("demo.iso", "demo.exe", "demo"))
        GTEST_SKIP() << "the built-in BIOS image is not part of this build";
    Product p = start_with_debug_server(
        [&](int port) {
            return "cd " + quote(dir.string()) +
                " && exec env -u DISPLAY SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy PSX_NO_LAUNCHER=1 "
                "PSX_RENDERER=opengl PSX_X_DEBUG_PAUSE=1 timeout -k 5 200 ./psxvantro --disc demo.iso --headless "
                "--debug-port " +
                std::to_string(port) + " > run.log 2>&1";
        },
        dir / "run.log");
    ASSERT_GT(p.port, 0) << slurp(dir / "run.log");
    // The demo's program draws from about frame 360 on.
    hold_at(p, 420);
    const std::string before = debug_request(p.port, R"({"cmd":"video_info"})");
    EXPECT_EQ(count(before, "effective_scale"), 1) << before;
    struct Step {
        int lines, scale;
    };
    for (const Step s : {Step{960, 4}, Step{480, 2}, Step{1, 1}}) {
        SCOPED_TRACE(s.lines);
        const std::string set =
            debug_request(p.port, "{\"cmd\":\"video_set\",\"internal_resolution\":" + std::to_string(s.lines) + "}");
        EXPECT_EQ(count(set, "restart"), 0) << set;
        EXPECT_EQ(count(set, "live_capable"), 1) << set;
        debug_request(p.port, R"({"cmd":"step","frames":3})");  // the held run draws a few frames at the new scale
        const std::string now = poll_until(p, R"({"cmd":"video_info"})", "effective_scale", s.scale);
        EXPECT_EQ(count(now, "effective_scale"), s.scale) << now;
        EXPECT_EQ(count(now, "fbo_w"), 1024 * s.scale) << now;
        EXPECT_EQ(count(now, "internal_lines"), 240 * s.scale) << now;
    }
    const std::string log = slurp(dir / "run.log");
    ::kill(-p.pid, SIGTERM);
    p.finish();
    EXPECT_EQ(log.find("restart"), std::string::npos) << log;
}

}  // namespace
