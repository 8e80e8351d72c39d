// Plugin sound and display services: what they pass on, and the data they
// upload from guest RAM, reach the SPU and the GPU.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "mods/runtime/mod_runtime.h"
#include "psx_devices.h"
#include "psx_memory.h"
#include "psx_gpu.h"
#include "psx_spu.h"

namespace {

TEST(ModForwarders, SoundAndDisplayReachTheirDevices) {
    spu_init();
    gpu_init();
    const std::vector<uint8_t> blocks(64, 0x11);
    EXPECT_EQ(psx_mod_spu_sample_bank(0, blocks.data(), 64), 0);  // bank 0 is the console's own RAM
    EXPECT_EQ(psx_mod_spu_sample_bank(32, blocks.data(), 64), 0);
    EXPECT_EQ(psx_mod_spu_sample_bank(3, blocks.data(), 60), 0);  // not whole blocks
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

TEST(ModForwarders, UploadsLandInSoundRamAndVram) {
    memory_init();
    spu_init();
    gpu_init();
    for (uint32_t i = 0; i < 16; ++i) psx_host_write_word(0x80040000u + 4 * i, 0x01020304u * (i + 1));
    ASSERT_EQ(psx_mod_spu_upload(0x1000, 0x80040000u, 64, 1), 1);
    uint8_t sound[64];
    ASSERT_EQ(spu_ram_peek(0x1000, sound, 64), 64u);
    for (uint32_t i = 0; i < 16; ++i) {
        uint32_t w = uint32_t(sound[4 * i]) | uint32_t(sound[4 * i + 1]) << 8 | uint32_t(sound[4 * i + 2]) << 16 |
            uint32_t(sound[4 * i + 3]) << 24;
        EXPECT_EQ(w, 0x01020304u * (i + 1)) << i;
    }
    EXPECT_EQ(spu_ctrl_read() & 0x30u, 0u);  // the transfer mode put back
    for (auto bad : {std::array<uint32_t, 3>{0x1004, 0x80040000u, 64},
                     {0x1000, 0x80040002u, 64},
                     {0x1000, 0x80040000u, 0x80004},
                     {0x1000, 0x801FFFF0u, 64}})
        EXPECT_EQ(psx_mod_spu_upload(bad[0], bad[1], bad[2], 0), 0);

    // A 3 x 3 image: five words, the last half unused.
    ASSERT_EQ(psx_mod_psyq_load_image(100, 50, 3, 3, 0x80040000u), 1);
    const uint16_t* vram = gpu_get_vram();
    for (uint32_t p = 0; p < 9; ++p) {
        const uint32_t w = 0x01020304u * (p / 2 + 1);
        EXPECT_EQ(vram[(50 + p / 3) * 1024 + 100 + p % 3], uint16_t(p % 2 ? w >> 16 : w)) << p;
    }
    EXPECT_EQ(psx_mod_psyq_load_image(1024, 0, 1, 1, 0x80040000u), 0);
    EXPECT_EQ(psx_mod_psyq_load_image(0, 0, 0, 1, 0x80040000u), 0);
    EXPECT_EQ(psx_mod_psyq_load_image(0, 0, 1024, 512, 0x801FFF00u), 0);  // the pixels run past RAM
}

}  // namespace
