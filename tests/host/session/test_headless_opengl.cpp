// --headless-opengl: the hidden OpenGL window proven before the session
// depends on it, the renderer on it, and no software stand-in when OpenGL
// cannot be had.
#include "session_test_util.h"

using namespace session_test;

namespace {

using HeadlessOpenGl = SessionDir;

constexpr const char* kEnabled =
    "psxvantro: hidden OpenGL headless enabled (backend=opengl hidden=1 audio=0 controllers=0)\n";
constexpr const char* kRefused = "psxvantro: hidden OpenGL validation unavailable; refusing fallback\n";

// Where no display is named the offscreen driver serves the window; a
// driver that cannot start, one without OpenGL, and one whose OpenGL is
// older than the core profile asked for each end the run with 1 and say
// which step failed, with nothing run on the software rasteriser instead.
TEST_F(HeadlessOpenGl, TheHiddenContextIsProvenOrTheRunEnds) {
    const struct Case {
        const char* env;
        int status;
        const char* step;  // the failed step's line, or null
    } cases[] = {
        {"", 0, nullptr},
        {"SDL_VIDEODRIVER=no-such-driver", 1, "psxvantro: hidden OpenGL SDL init failed: "},
        {"SDL_VIDEODRIVER=dummy", 1, "psxvantro: hidden OpenGL window failed: "},
        {"MESA_GL_VERSION_OVERRIDE=3.0", 1, nullptr},
    };
    for (const Case& c : cases) {
        fs::remove_all(dir / "cap");
        const ProgramRun r = shell(std::string("env -u DISPLAY -u WAYLAND_DISPLAY ") + c.env +
                                   " $P --headless-opengl --capture-out cap --capture-from 20 --capture-to 20");
        const std::string what = std::string(c.env) + "\n" + r.out;
        if (!*c.env && has(r.out, kRefused)) GTEST_SKIP() << "no OpenGL 3.3 core context here\n" << r.out;
        EXPECT_EQ(r.status, c.status) << what;
        EXPECT_TRUE(has(r.out, "psxvantro: renderer backend requested: opengl (hidden context)\n")) << what;
        EXPECT_EQ(has(r.out, kEnabled), c.status == 0) << what;
        EXPECT_EQ(has(r.out, kRefused), c.status != 0) << what;
        for (const char* step : {"hidden OpenGL SDL init failed", "hidden OpenGL window failed"})
            EXPECT_EQ(has(r.out, step), c.step && has(c.step, step)) << what;
        EXPECT_FALSE(has(r.out, "falling back to software")) << what;
        EXPECT_FALSE(has(r.out, "start refused")) << what;  // no refusal box
        EXPECT_EQ(has(r.out, "executing from PC"), c.status == 0) << what;
        if (c.status != 0) {
            EXPECT_FALSE(fs::exists(dir / "cap" / "frame_000020.png")) << what;
            continue;
        }
        EXPECT_TRUE(has(r.out, "GL GPU pipeline ready")) << what;
        // The renderer drew the ROM's four quadrants on that context.
        const Shot shot = load_shot(dir / "cap" / "frame_000020.png");
        ASSERT_GT(shot.w, 0) << what;
        EXPECT_EQ(shot.at(shot.w / 4, shot.h / 4), 0xFF0000u);
        EXPECT_EQ(shot.at(shot.w * 3 / 4, shot.h / 4), 0x00FF00u);
        EXPECT_EQ(shot.at(shot.w / 4, shot.h * 3 / 4), 0x0000FFu);
        EXPECT_EQ(shot.at(shot.w * 3 / 4, shot.h * 3 / 4), 0xFFFFFFu);
    }
}

// On a display the window is a real one of the window system: 640 x 480,
// titled for what it is, never mapped, and there for the whole session.
TEST_F(HeadlessOpenGl, TheWindowStaysHiddenWhileTheSessionRuns) {
    if (std::system("command -v xvfb-run >/dev/null 2>&1 && command -v xwininfo >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "xvfb-run or xwininfo is not installed";
    ProgramRun r =
        shell(xvfb_run() +
                  "sh -c \""
                  "$P --headless-opengl > run.log 2>&1 & p=\\$!; "
                  "for i in \\$(seq 300); do grep -q executing.from.PC run.log && break; sleep 0.1; done; sleep 1; "
                  "xwininfo -name \\\"psxvantro hidden OpenGL validation\\\" > win.txt 2>&1; echo found=\\$?; "
                  "kill -TERM \\$p; wait \\$p; echo status=\\$?\"",
              90);
    const std::string log = read_file(dir / "run.log"), win = read_file(dir / "win.txt");
    if (has(log, kRefused)) GTEST_SKIP() << "no OpenGL 3.3 core context on this display\n" << log;
    EXPECT_TRUE(has(r.out, "found=0")) << r.out << win << log;
    EXPECT_TRUE(has(win, "Width: 640\n")) << win;
    EXPECT_TRUE(has(win, "Height: 480\n")) << win;
    EXPECT_TRUE(has(win, "Map State: IsUnMapped\n")) << win;
    EXPECT_TRUE(has(r.out, "status=0")) << r.out << log;
    EXPECT_TRUE(has(log, kEnabled)) << log;
    EXPECT_TRUE(has(log, "psxvantro: session torn down")) << log;
}

}  // namespace
