// PSX_AA_MODE from outside: the demo in a hidden OpenGL window, captures of
// what the window shows. The variable's mode is the one the picture gets,
// and it wins over the title's antialiasing_mode.
#include <fstream>
#include <string>

#include "tests/enhance/enhance_product_util.h"

using namespace enhance_test;

namespace {

using PresentAaEnv = ProductDir;

Image capture(PresentAaEnv& t, const std::string& env, const std::string& name) {
    const RunResult r = run("cd " + quote(t.dir) +
                            " && env -u DISPLAY SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy "
                            "PSX_RENDERER=opengl " +
                            env +
                            " timeout -k 5 100 ./psxvantro --disc demo.iso --no-launcher --hidden-window "
                            "--capture-out " +
                            quote(t.dir / name) +
                            " --capture-size 640x480 --capture-from 400 "
                            "--capture-to 400 --exit-at-frame 400 2>&1");
    EXPECT_EQ(r.status, 0) << r.out;
    return load_png(t.dir / name / "frame_000400.png");
}

int differing(const Image& a, const Image& b) {
    int n = 0;
    for (size_t i = 0; i < a.px.size() && i < b.px.size(); i++) n += a.px[i] != b.px[i];
    return n;
}

TEST_F(PresentAaEnv, TheVariablesModeReachesThePicture) {
    if (!set_up_disc("demo.iso", "demo.exe", "demo"))
        GTEST_SKIP() << "the built-in BIOS image is not part of this build";
    const Image off = capture(*this, "PSX_AA_MODE=off", "off"), fxaa = capture(*this, "PSX_AA_MODE=fxaa", "fxaa");
    ASSERT_EQ(off.w, 640);
    ASSERT_EQ(fxaa.px.size(), off.px.size());
    EXPECT_GT(differing(off, fxaa), 200) << "fxaa smooths the triangles' edges";
    // The title asks for smaa; the variable's off wins, and its fxaa is the title's fxaa.
    std::ofstream(dir / "game.toml", std::ios::app) << "[video]\nantialiasing_mode = \"smaa\"\n";
    EXPECT_EQ(differing(off, capture(*this, "PSX_AA_MODE=off", "title_off")), 0);
    EXPECT_EQ(differing(fxaa, capture(*this, "PSX_AA_MODE=fxaa", "title_fxaa")), 0);
}

}  // namespace
