// The demo disc booted by the built-in BIOS twice: once with a shortcut on,
// once with it off (guest calls between translated routines run as direct
// crossings or all through the trampoline; quiet devices' registers worked
// out or stepped; poll-loop turns that change nothing taken as time or run). The machine is the same, byte for byte, while the shell
// animates and plays its music, and after the program has been loaded from
// the disc and drawn.
#include <gtest/gtest.h>

#include "run_exe_util.h"

namespace {

TEST(DirectCrossings, TheDemoDiscBootIsTheSameMachineWithAndWithoutThem) {
    run_exe_util::expect_demo_boot_same_either_way("PSX_DIRECT_CROSSINGS");
}

// Register reads that work out a quiet device's state (a root counter's
// count, the GPU's field bit) instead of stepping it.
TEST(DevicePeeks, TheDemoDiscBootIsTheSameMachineWithAndWithoutThem) {
    run_exe_util::expect_demo_boot_same_either_way("PSX_DEVICE_PEEKS");
}

// The shell's frame wait polls GPUSTAT, the drive and the music's counter
// between fields; its idle turns are taken as time.
TEST(PollLoopSkip, TheDemoDiscBootIsTheSameMachineWithAndWithoutIt) {
    run_exe_util::expect_demo_boot_same_either_way("PSX_POLL_SKIP");
}

// Off means off: with PSX_POLL_SKIP=0 no turn is taken at once, neither
// the watched ones (the demo's frame wait) nor the interpreter's own I_STAT
// and GPUSTAT poll turns (a program that polls for the vertical blank).
TEST(PollLoopSkip, OffTakesNoTurnOfEitherKindAtOnce) {
    disc_test::ScratchDir tmp;
    const std::filesystem::path iso = run_exe_util::make_demo_disc(tmp.p);
    ASSERT_FALSE(iso.empty());
    const std::filesystem::path log = tmp.p / "log";
    const struct {
        std::string args, line;
    } runs[] = {{"--disc " + disc_test::q(iso), "turns taken as time"},
                {disc_test::q(std::filesystem::path(PSXV_GUEST_DIR) / "vblank_poll.exe"), "turns taken at once"}};
    for (const auto& r : runs)
        for (const char* on : {"1", "0"}) {
            setenv("PSX_POLL_SKIP", on, 1);
            const int rc = run_exe_util::run_exe(r.args + " --bios bundled --frames 300 --stats", log);
            unsetenv("PSX_POLL_SKIP");
            const std::vector<uint8_t> bytes = run_exe_util::slurp(log);
            const std::string text(bytes.begin(), bytes.end());
            ASSERT_EQ(rc, 0) << text;
            EXPECT_EQ(text.find(r.line) != std::string::npos, on[0] == '1') << r.args << " PSX_POLL_SKIP=" << on << "\n"
                                                                            << text;
        }
}

}  // namespace
