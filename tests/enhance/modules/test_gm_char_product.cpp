// The character-geometry module's hooks in the product: a program reaches the
// title's actor entry, flat actor packet, object entry and object triangle
// sites every frame, and the module's reply counts what each hook did while
// the run goes on.
#include "../enhance_product_util.h"

using namespace enhance_test;

namespace {

struct CharGeometryProduct : ProductDir {
    void SetUp() override {
        RuntimeDir::SetUp();
        if (!set_up_disc("cg.iso", "gm_char_sites.exe", "cg"))
            GTEST_SKIP() << "the built-in BIOS image is not part of this build";
        package("kw1",
                "format_version = 14\nid = \"kw1\"\nversion = \"1.0.0\"\nname = \"K\"\n[[target]]\n"
                "game_id = \"*\"\n[[feature]]\nid = \"main\"\nname = \"Main\"\ndefault_enabled = true\n"
                "[[plugin]]\nfeature = \"main\"\nid = \"kw1.character-geometry\"\n");
    }
};

TEST_F(CharGeometryProduct, TheHooksRunAtTheTitlesSites) {
    Product p = start_with_debug_server(
        [&](int port) {
            return "cd " + quote(dir) +
                " && exec env -u DISPLAY PSX_NO_LAUNCHER=1 SDL_AUDIODRIVER=dummy "
                "PSX_RENDERER=software KW1_CHAR_GEOMETRY=anchored timeout -k 5 200 ./psxvantro --disc cg.iso "
                "--headless --debug-port " +
                std::to_string(port) + " > run.log 2>&1";
        },
        dir / "run.log");
    ASSERT_GT(p.port, 0) << slurp(dir / "run.log");
    const std::string req = R"({"cmd":"kw1_char"})";
    const std::string first = poll_until(p, req, "anchors", 3);
    const std::string later = poll_until(p, req, "anchors", count(first, "anchors") + 5);
    ::kill(-p.pid, SIGTERM);
    p.finish();
    const std::string log = slurp(dir / "run.log");
    EXPECT_NE(log.find("kw1: characters use anchored (smooth motion) geometry"), std::string::npos) << log;
    EXPECT_EQ(count(later, "mode"), 3) << later;
    // One of each per pass, and more passes later.
    EXPECT_GE(count(later, "anchors"), count(first, "anchors") + 5) << later;
    EXPECT_GT(count(later, "flat"), count(first, "flat")) << first << "\n" << later;
    EXPECT_GT(count(later, "attached_draws"), count(first, "attached_draws")) << first << "\n" << later;
    EXPECT_GT(count(later, "attached_marked"), count(first, "attached_marked")) << first << "\n" << later;
}

// The module's character depth switch reaches the OpenGL renderer, which
// draws the marked characters with depth; off, it stays off there too.
TEST_F(CharGeometryProduct, CharacterDepthReachesTheOpenGlRenderer) {
    for (const char* depth : {"1", "0"}) {
        SCOPED_TRACE(depth);
        Product p = start_with_debug_server(
            [&](int port) {
                return "cd " + quote(dir) +
                    " && exec env -u DISPLAY PSX_NO_LAUNCHER=1 SDL_AUDIODRIVER=dummy "
                    "SDL_VIDEODRIVER=offscreen PSX_RENDERER=opengl KW1_CHAR_DEPTH=" +
                    std::string(depth) + " timeout -k 5 200 ./psxvantro --disc cg.iso --hidden-window --debug-port " +
                    std::to_string(port) + " > run.log 2>&1";
            },
            dir / "run.log");
        ASSERT_GT(p.port, 0) << slurp(dir / "run.log");
        poll_until(p, R"({"cmd":"kw1_char"})", "flat", 3);
        const std::string reply = poll_until(p, R"({"cmd":"pgxp"})", "enabled", 1);
        ::kill(-p.pid, SIGTERM);
        p.finish();
        EXPECT_NE(reply.find(std::string("\"depth_selective\":") + depth), std::string::npos)
            << reply << slurp(dir / "run.log");
    }
}

}  // namespace
