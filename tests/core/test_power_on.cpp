#include <gtest/gtest.h>

#include "psx_clock.h"
#include "psx_gpu.h"
#include "psx_machine.h"
#include "psx_memory.h"

namespace {

// A second power-on (a reset, a tool's next run) starts every device at
// cycle 0: the GPU takes commands at once instead of staying busy for as
// long as the previous run lasted.
TEST(PowerOn, ASecondPowerOnStartsTheDevicesAtCycleZero) {
    psx_machine_power_on();
    EXPECT_NE(gpu_read_gpustat() & (1u << 26), 0u);
    psx_cyc_charge(20000000);
    psx_machine_power_on();
    EXPECT_EQ(psx_cycle_count, 0u);
    EXPECT_NE(gpu_read_gpustat() & (1u << 26), 0u) << "ready for a command word right after power-on";
    psx_cyc_charge(100);
    EXPECT_NE(gpu_read_gpustat() & (1u << 26), 0u);
}

}  // namespace
