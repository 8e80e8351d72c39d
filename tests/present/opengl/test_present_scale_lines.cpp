// The start-up lines that say at what scale the picture is drawn: a forced
// high-resolution window says it was forced and that the full surface could
// have held the scale; a texture limit below it says where the surface
// stops; a memory budget names itself as the reason of a clamp.
#include <string>

#include "tests/enhance/enhance_product_util.h"

using namespace enhance_test;

namespace {

using PresentScaleLines = ProductDir;

TEST_F(PresentScaleLines, TheLinesNameTheLimitThatHoldsTheScale) {
    if (!set_up_disc("demo.iso", "demo.exe", "demo"))
        GTEST_SKIP() << "the built-in BIOS image is not part of this build";
    struct Case {
        const char* env;
        const char* line;
    };
    const Case cases[] = {
        {"PSX_GL_HIRES_WINDOW=1",
         "GL internal scale 4x: PSX_GL_HIRES_WINDOW=1 keeps VRAM at 1x (the full-VRAM surface could have 4x here) "
         "and the displayed area at 4x (high-resolution window)"},
        {"PSX_GL_MAX_DIM=2048",
         "GL internal scale 4x: the full-VRAM surface stops at 2x here (GPU max texture 2048, budget "},
        {"PSX_GL_VRAM_BUDGET_MB=1 PSX_GL_HIRES_WINDOW=0",
         "GL internal scale 4x clamped to 1x (memory budget; GPU max texture "},
    };
    for (const Case& c : cases) {
        const RunResult r =
            run("cd " + quote(dir) +
                " && env -u DISPLAY SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy "
                "PSX_RENDERER=opengl PSX_INTERNAL_RESOLUTION=960 " +
                std::string(c.env) +
                " timeout -k 5 100 ./psxvantro --disc demo.iso --no-launcher --headless --exit-at-frame 5 2>&1");
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find(c.line), std::string::npos) << c.env << "\n" << r.out;
        // The forced window draws the displayed area at 4x, and says so.
        if (std::string(c.env).find("HIRES_WINDOW=1") != std::string::npos)
            EXPECT_NE(r.out.find("pipeline ready (VRAM at 1x, displayed area at 4x"), std::string::npos) << r.out;
    }
}

}  // namespace
