// The field-of-view setting from outside: a disc whose program runs one
// perspective transform, booted by the player's binary with fov_scale from
// game.toml or PSX_GTE_FOV_SCALE. The screen position the guest reads back
// is the one of the scaled projection distance.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "../disc/player_disc_util.h"

namespace {

namespace fs = std::filesystem;

std::string fov_run(const std::string& video, const std::string& env) {
    disc_test::ScratchDir dir;
    if (!disc_test::make_player_disc(dir.p, "gte_fov.exe", "SLUS_777.03", video)) return "xorriso failed";
    const std::string cmd = "cd " + disc_test::q(dir.p) + " && env -u DISPLAY SDL_AUDIODRIVER=dummy " + env +
        " timeout -k 5 120 ./psxvantro --disc x.iso --headless --exit-at-frame 400 > run.log 2>&1";
    std::system(cmd.c_str());
    std::ifstream in(dir.p / "run.log", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// H = 0x100 at depth 0x100 maps V0 = (100, 50) to (260, 170); a scale of 2
// halves H, so the point moves halfway to the centre (160, 120); 0.8 gives 1.25 H.
TEST(GteFovProduct, TheFieldOfViewSettingScalesTheProjectionOfADiscsProgram) {
    if (!disc_test::have_builtin_bios()) GTEST_SKIP() << "the built-in BIOS image is not part of this build";
    const struct {
        const char* video;
        const char* env;
        const char* sxy;
    } cases[] = {
        {"", "", "00aa0104"},
        {"[video]\nfov_scale = 1.0\n", "", "00aa0104"},
        {"[video]\nfov_scale = 2.0\n", "", "009100d2"},
        {"[video]\nfov_scale = 2.0\n", "PSX_GTE_FOV_SCALE=0.8", "00b6011d"},
    };
    for (const auto& c : cases) {
        const std::string log = fov_run(c.video, c.env);
        std::smatch m;
        ASSERT_TRUE(std::regex_search(log, m, std::regex("fov sxy=([0-9a-f]{8}) sz=256"))) << c.video << c.env << "\n"
                                                                                           << log;
        EXPECT_EQ(m[1], c.sxy) << c.video << c.env;
    }
}

}  // namespace
