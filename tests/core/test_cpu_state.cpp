#include <gtest/gtest.h>

#include "cpu_state.h"

TEST(CpuState, ArchitecturalPartIs131Words) {
    EXPECT_EQ(offsetof(CPUState, read_word), 528u);
    EXPECT_EQ(PSX_CPU_ARCH_BYTES, 524u);
}
