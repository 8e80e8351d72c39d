// Smooth motion in the product, switched on the way a player does: the
// package with the built-in plugin and KW1_60FPS=1, the OpenGL renderer in a
// window. The disc's program draws a moving world triangle and a character
// triangle at 30 frames per second on the console's own GPU; the module's
// reply counts the in-between pictures it presented. The governor is off
// only because this machine may run far behind the console's clock, where it
// rightly refuses them.
#include <cstring>

#include "sm_product_util.h"

using namespace enhance_test;

namespace {

struct SmoothProduct : ProductDir {
    void SetUp() override {
        RuntimeDir::SetUp();
        if (!set_up_disc("sm.iso", "sm_product.exe", "sm"))
            GTEST_SKIP() << "the built-in BIOS image is not part of this build";
        package("kw1", kw1_scene_manifest());
    }
    std::string command(int port, const std::string& env) const {
        return smooth_product_line(dir, "sm.iso", port, env);
    }
    static constexpr const char* kPv = R"({"cmd":"kw1_scene","args":"pv"})";
};

// The switch alone brings up the precision shadow whose projections the
// in-between pictures are built from: repeated presents are drawn, not
// declined as 2D.
TEST_F(SmoothProduct, TheSwitchAloneGivesInBetweenFrames) {
    Product p = start_with_debug_server([&](int port) { return command(port, ""); }, dir / "run.log");
    ASSERT_GT(p.port, 0) << slurp(dir / "run.log");
    debug_request(p.port, R"({"cmd":"kw1_scene","args":"ps1"})");  // count the pairs by class
    const std::string reply = poll_until(p, kPv, "rendered", 8);
    const std::string pairs = debug_request(p.port, R"({"cmd":"kw1_scene","args":"pairs"})");
    const std::string spin = debug_request(p.port, R"({"cmd":"kw1_scene","args":"spin"})");
    const std::string status = debug_request(p.port, R"({"cmd":"kw1_scene"})");
    ::kill(-p.pid, SIGTERM);
    p.finish();
    const std::string log = slurp(dir / "run.log");
    // The world triangle, the character's, the object's and the subdivided
    // quad's child, each matched with its vertices of the frame before.
    for (const char* cls : {"world", "char", "object", "subdiv"}) {
        const size_t at = pairs.find(std::string("\"") + cls + "\":[");
        ASSERT_NE(at, std::string::npos) << pairs;
        const std::string row = pairs.substr(at + std::strlen(cls) + 4);
        EXPECT_GT(std::atoll(row.c_str()), 0) << cls << ": " << pairs;
        EXPECT_GT(std::atoll(row.c_str() + row.find(',') + 1), 0) << cls << ": " << pairs;
    }
    // The object turns as one rigid group; the quad's subdivision call found its corners.
    EXPECT_GT(count(spin, "spun"), 0) << spin;
    EXPECT_GT(count(spin, "verts"), 0) << spin;  // in-between vertices moved along the turn
    EXPECT_GT(count(status, "ctx"), 0) << status;
    EXPECT_GT(count(status, "tagged"), 0) << status;
    // A camera fit is tried for each pair of frames (this world has fewer vertices than one needs).
    const size_t fit = status.find("\"reproject\":");
    ASSERT_NE(fit, std::string::npos) << status;
    EXPECT_GT(count(status.substr(fit), "fits"), 0) << status;
    EXPECT_NE(log.find("kw1: smooth motion on"), std::string::npos) << log;
    EXPECT_NE(log.find("geometry correction on"), std::string::npos) << log;
    EXPECT_GE(count(reply, "rendered"), 8) << reply;
    EXPECT_LE(count(reply, "screen2d"), 2) << reply;  // at most the boot's own frames
    EXPECT_EQ(reply.find("\"needs\""), std::string::npos) << reply;
}

// Both corrections switched off by hand leave no precision shadow: nothing
// in between, and the reply names what is missing.
TEST_F(SmoothProduct, WithoutThePrecisionShadowTheReplySaysWhatIsNeeded) {
    Product p = start_with_debug_server(
        [&](int port) { return command(port, "PSX_GEOMETRY_CORRECTION=0 PSX_PERSPECTIVE_TEXTURING=0"); },
        dir / "run.log");
    ASSERT_GT(p.port, 0) << slurp(dir / "run.log");
    const std::string reply = poll_until(p, kPv, "screen2d", 8);
    ::kill(-p.pid, SIGTERM);
    p.finish();
    EXPECT_GE(count(reply, "screen2d"), 8) << reply;
    EXPECT_EQ(count(reply, "rendered"), 0) << reply;
    EXPECT_NE(reply.find("\"needs\":\"precision_geometry\""), std::string::npos) << reply;
}

// KW1_60FPS=1 is read when a package's plan activates the plugin: without
// one, nothing is in between and the reply names the missing package.
TEST_F(SmoothProduct, WithoutThePackageTheReplyNamesIt) {
    fs::remove_all(mods);
    Product p = start_with_debug_server([&](int port) { return command(port, ""); }, dir / "run.log");
    ASSERT_GT(p.port, 0) << slurp(dir / "run.log");
    // Two seconds of the game's own frames: a plan would have activated the plugin by then.
    poll_until(p, R"({"cmd":"mod_counters"})", "frame", 120);
    const std::string reply = debug_request(p.port, kPv);
    ::kill(-p.pid, SIGTERM);
    p.finish();
    EXPECT_EQ(count(reply, "rendered"), 0) << reply;
    EXPECT_NE(reply.find("\"needs\":\"kw1.scene: no mod package lists the plugin\""), std::string::npos) << reply;
}

}  // namespace
