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

}  // namespace
