// Plugin sound and display services: what they pass on reaches the SPU and the GPU.
#include <gtest/gtest.h>

#include <vector>

#include "mods/mod_runtime.h"
#include "psx_devices.h"
#include "psx_gpu.h"
#include "psx_spu.h"

namespace {

TEST(ModForwarders, SoundAndDisplayReachTheirDevices) {
    spu_init();
    gpu_init();
    const std::vector<uint8_t> blocks(64, 0x11);
    EXPECT_EQ(psx_mod_spu_sample_bank(0, blocks.data(), 64), 0);   // bank 0 is the console's own RAM
    EXPECT_EQ(psx_mod_spu_sample_bank(32, blocks.data(), 64), 0);
    EXPECT_EQ(psx_mod_spu_sample_bank(3, blocks.data(), 60), 0);   // not whole blocks
    ASSERT_EQ(psx_mod_spu_sample_bank(3, blocks.data(), 64), 1);
    EXPECT_EQ(psx_mod_spu_bind_voice_bank(5, 3), 1);
    EXPECT_EQ(psx_mod_spu_bind_voice_bank(24, 3), 0);
    EXPECT_EQ(psx_mod_spu_bind_voice_bank(5, 4), 0);  // an empty bank
    int owner = 0;
    EXPECT_EQ(psx_mod_spu_private_voice_claim(&owner, 0x3u), 1);
    EXPECT_EQ(psx_mod_spu_private_voice_release(&owner, 0x2u), 1);
    EXPECT_EQ(psx_mod_spu_private_voice_owner(0), &owner);
    EXPECT_EQ(psx_mod_spu_private_voice_owner(-1), nullptr);
    EXPECT_EQ(psx_mod_spu_private_voice_active(), spu_private_voice_active());
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    EXPECT_EQ(psx_mod_display_width(), info.width);
    EXPECT_EQ(psx_mod_display_height(), info.height);
}

}  // namespace
