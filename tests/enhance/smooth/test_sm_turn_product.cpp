// Smooth motion's rigid turns in the product: a program whose subdivided
// panel turns 150 degrees between captured frames. Close to the camera the
// turn would pass too near it part of the way, so its group is dropped and
// the panel's source quad is drawn whole, at its newer pose, in place of its
// halves ("rebuilt"); with the rebuild switched off the halves are drawn one
// by one, and the same turn clear of the camera spins without a rebuild.
#include "sm_product_util.h"

using namespace enhance_test;

namespace {

struct SmoothTurnProduct : ProductDir {
    Product p;
    void SetUp() override {
        RuntimeDir::SetUp();
        if (!fs::exists(builtin)) GTEST_SKIP() << "the built-in BIOS image is not part of this build";
        package("kw1", kw1_scene_manifest());
    }
    void start(const char* exe) {
        ASSERT_TRUE(set_up_disc("st.iso", exe, "st"));
        const auto line = [&](int port) { return smooth_product_line(dir, "st.iso", port); };
        p = start_with_debug_server(line, dir / "run.log");
        ASSERT_GT(p.port, 0) << slurp(dir / "run.log");
    }
    void TearDown() override {
        if (p.pid > 0) {
            ::kill(-p.pid, SIGTERM);
            p.finish();
        }
        ProductDir::TearDown();
    }
    std::string scene(const std::string& args) {
        return debug_request(p.port, R"({"cmd":"kw1_scene","args":")" + args + R"("})");
    }
    // Waits while the run lasts until the spin reply's member reaches the value; the last reply.
    std::string spin_until(const std::string& key, long long at_least) {
        return poll_until(p, R"({"cmd":"kw1_scene","args":"spin"})", key, at_least);
    }
};

TEST_F(SmoothTurnProduct, ATurnPassingNearTheCameraDrawsTheSubdividedSourceWhole) {
    start("sm_turn.exe");
    const std::string spin = spin_until("rebuilt", 4);
    EXPECT_GE(count(spin, "rebuilt"), 4) << spin << slurp(dir / "run.log");
    EXPECT_GT(count(spin, "spun"), 0) << spin;      // the 150-degree turn was fitted
    EXPECT_GT(count(spin, "near"), 0) << spin;      // and its group dropped as too near
    EXPECT_GT(count(spin, "dropped"), 0) << spin;   // its records drawn at the newer pose
    EXPECT_EQ(count(spin, "fallback"), 0) << spin;  // the whole source every time
    EXPECT_EQ(count(spin, "rebuild"), 1) << spin;
    const size_t turn = spin.find("\"turn_deg\":[");
    ASSERT_NE(turn, std::string::npos) << spin;
    EXPECT_NEAR(std::atof(spin.c_str() + spin.find(',', turn) + 1), 150.0, 0.5) << spin;  // the largest turn

    // One presented picture: the panel is there, drawn grey-white on black.
    const std::string shot = debug_request(p.port, R"({"cmd":"present_shot","path":"turn.png"})");
    const size_t at = shot.find("\"path\":\"");
    ASSERT_NE(at, std::string::npos) << shot;
    const fs::path png = shot.substr(at + 8, shot.find('"', at + 8) - at - 8);
    Image im;
    wait_for([&] { return (im = load_png(png)).w > 0 || !p.running(); }, 20);
    long long lit = 0;
    for (int y = 0; y < im.h; ++y)
        for (int x = 0; x < im.w; ++x) lit += (im.at(x, y) & 0xFF) > 0x80;
    EXPECT_GT(lit, im.w * im.h / 50) << png;

    // Switched off, the halves are drawn one by one: the count stays.
    const std::string off = scene("spinr0");
    EXPECT_EQ(count(off, "rebuild"), 0) << off;
    const long long rebuilt = count(off, "rebuilt"), dropped = count(off, "dropped");
    const std::string later = spin_until("dropped", dropped + 20);
    EXPECT_GE(count(later, "dropped"), dropped + 20) << later;
    EXPECT_EQ(count(later, "rebuilt"), rebuilt) << later;
    EXPECT_EQ(count(later, "fallback"), 0) << later;
}

TEST_F(SmoothTurnProduct, TheSameTurnClearOfTheCameraSpinsWithoutARebuild) {
    start("sm_turn_far.exe");
    const std::string spin = spin_until("verts", 24);
    EXPECT_GE(count(spin, "verts"), 24) << spin << slurp(dir / "run.log");  // vertices moved along the turn
    EXPECT_GT(count(spin, "spun"), 0) << spin;
    EXPECT_EQ(count(spin, "near"), 0) << spin;
    EXPECT_EQ(count(spin, "dropped"), 0) << spin;
    EXPECT_EQ(count(spin, "rebuilt"), 0) << spin;
    EXPECT_EQ(count(spin, "fallback"), 0) << spin;
}

}  // namespace
