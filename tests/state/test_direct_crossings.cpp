// The demo disc booted by the built-in BIOS twice: once with guest calls
// between translated routines run as direct crossings, once with every
// crossing through the trampoline. The machine is the same, byte for byte,
// while the shell animates and plays its music, and after the program has
// been loaded from the disc and drawn.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "run_exe_util.h"

namespace fs = std::filesystem;

namespace {

using run_exe_util::run_exe;
using run_exe_util::slurp;

TEST(DirectCrossings, TheDemoDiscBootIsTheSameMachineWithAndWithoutThem) {
    disc_test::ScratchDir tmp;
    const fs::path iso = run_exe_util::make_demo_disc(tmp.p);
    ASSERT_FALSE(iso.empty());
    const fs::path log = tmp.p / "log";
    for (int frames : {150, 400}) {
        std::vector<uint8_t> state[2], png[2];
        for (int on = 0; on < 2; ++on) {
            const fs::path st = tmp.p / "s.pst", pic = tmp.p / "s.png";
            setenv("PSX_DIRECT_CROSSINGS", on ? "1" : "0", 1);
            const int rc = run_exe("--bios bundled --disc " + disc_test::q(iso) + " --frames " + std::to_string(frames) +
                                       " --save-state " + disc_test::q(st) + " --display-png " + disc_test::q(pic),
                                   log);
            unsetenv("PSX_DIRECT_CROSSINGS");
            ASSERT_EQ(rc, 0) << frames;
            state[on] = slurp(st);
            png[on] = slurp(pic);
        }
        ASSERT_GT(state[0].size(), 36u);
        EXPECT_TRUE(state[0] == state[1]) << "state images differ at frame " << frames;
        EXPECT_TRUE(png[0] == png[1]) << "pictures differ at frame " << frames;
    }
}

}  // namespace
