// The right-stick camera and the mouse aim in the product: a program reaches
// the title's camera call and aim store every frame with the records the
// modules read, and each module's reply shows its hook at work while the run
// goes on.
#include "../enhance_product_util.h"

using namespace enhance_test;

namespace {

// A number after "key=" in a module's text reply, or -1.
long long field(const std::string& reply, const std::string& key) {
    const size_t at = reply.find(key + "=");
    return at == std::string::npos ? -1ll : std::atoll(reply.c_str() + at + key.size() + 1);
}

struct StickAimProduct : ProductDir {
    Product p;
    void SetUp() override {
        RuntimeDir::SetUp();
        if (!set_up_disc("sa.iso", "gm_stick_aim.exe", "sa")) GTEST_SKIP() << "the built-in BIOS image is not part of this build";
        package("kw1", "format_version = 14\nid = \"kw1\"\nversion = \"1.0.0\"\nname = \"K\"\n[[target]]\n"
                       "game_id = \"*\"\n[[feature]]\nid = \"main\"\nname = \"Main\"\ndefault_enabled = true\n"
                       "[[plugin]]\nfeature = \"main\"\nid = \"kw1.right-stick-camera\"\n"
                       "[[plugin]]\nfeature = \"main\"\nid = \"kw1.mouse-aim\"\n");
        p = start_with_debug_server(
            [&](int port) {
                return "cd " + quote(dir) + " && exec env -u DISPLAY PSX_NO_LAUNCHER=1 SDL_AUDIODRIVER=dummy "
                       "PSX_RENDERER=software KW1_RIGHT_STICK_CAMERA=1 KW1_MOUSE_AIM=1 timeout -k 5 200 ./psxvantro "
                       "--disc sa.iso --headless --debug-port " + std::to_string(port) + " > run.log 2>&1";
            },
            dir / "run.log");
    }
    void TearDown() override {
        if (p.pid > 0) {
            ::kill(-p.pid, SIGTERM);
            p.finish();
        }
    }
    // The module's reply once `key` reaches `at_least`, while the run lasts.
    std::string until(const std::string& cmd, const std::string& key, long long at_least) {
        std::string reply;
        wait_for([&] {
            if (!p.running()) return true;
            reply = debug_request(p.port, R"({"cmd":")" + cmd + R"("})");
            return field(reply, key) >= at_least;
        });
        return reply;
    }
};

// The stick held right swings the eye around the pivot: the orbit count
// grows with the frames and the eye the program reads back has left x = 0.
TEST_F(StickAimProduct, TheStickOrbitsTheCameraAtTheTitlesCall) {
    ASSERT_GT(p.port, 0) << slurp(dir / "run.log");
    const std::string first = until("kw1_right_stick_camera", "orbits", 2);
    const std::string later = until("kw1_right_stick_camera", "orbits", field(first, "orbits") + 4);
    const std::string probe = debug_request(p.port, R"({"cmd":"kw1_right_stick_camera","args":"probe"})");
    const std::string eye = debug_request(p.port, R"({"cmd":"mem_words","addr":"0x80100004","count":1})");
    EXPECT_EQ(field(later, "enabled"), 1) << later;
    EXPECT_EQ(field(later, "hook_word_ok"), 1) << later;
    EXPECT_GE(field(later, "orbits"), field(first, "orbits") + 4) << first << "\n" << later;
    // The pivot at the origin, the eye 600 away: the new eye stays on that circle, turned right.
    EXPECT_NE(probe.find("pivot 0 0 0"), std::string::npos) << probe;
    EXPECT_EQ(probe.find("new 0 0 600"), std::string::npos) << probe;
    EXPECT_NE(eye.find("\"words\":[\"0x"), std::string::npos) << eye;
    EXPECT_EQ(eye.find("\"0x00000000\""), std::string::npos) << eye;
}

// With no host mouse motion the aim hook still runs at every pitch store in
// aim mode 0, counting the mode and leaving the title's angles as they are.
TEST_F(StickAimProduct, TheAimHookRunsAtEveryPitchStore) {
    ASSERT_GT(p.port, 0) << slurp(dir / "run.log");
    const std::string first = until("kw1_mouse_aim", "modes", 2);
    const std::string later = until("kw1_mouse_aim", "modes", field(first, "modes") + 4);
    EXPECT_EQ(field(later, "enabled"), 1) << later;
    EXPECT_GE(field(later, "modes"), field(first, "modes") + 4) << first << "\n" << later;
    EXPECT_EQ(field(later, "injected_yaw"), 0) << later;
    EXPECT_EQ(field(later, "dropped"), 0) << later;
}

}  // namespace
