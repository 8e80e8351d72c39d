// The movie decoder as a program without DMA sees it: psxv-dev runs a guest
// that resets it, loads its tables, feeds an 8-bit decode of two blocks of
// quantisation scale 0 by CPU writes and reads the output from the data
// register, then switches the request enables on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../disc/disc_test_util.h"
#include "psx_mdec.h"

namespace {

TEST(MdecGuest, ACpuFedDecodeShowsItsBlocksInRowOrderAsTheyComplete) {
    disc_test::ScratchDir tmp;
    const std::string dump = (tmp.p / "out.bin").string();
    const std::string cmd = std::string("timeout 60 '") + PSXV_DEV_BIN + "' run-exe '" + PSXV_GUEST_DIR +
        "/mdec_pio.exe' --cycles 20000000 --ram-dump 0x80100000:160:" + dump + " > /dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const std::vector<uint8_t> b = disc_test::read_file(tmp.p / "out.bin");
    ASSERT_EQ(b.size(), 160u);
    auto word = [&](int i) {
        uint32_t v;
        std::memcpy(&v, b.data() + 4 * i, 4);
        return v;
    };
    EXPECT_EQ(word(0), 0x8604FFFFu) << std::hex << "idle after a reset";
    // No request enables: the data-in request bit stays clear.
    EXPECT_EQ(word(1), 0xA004000Fu) << std::hex << "busy, 16 words missing less one";
    EXPECT_EQ(word(2), 0x8004FFFFu) << std::hex;
    EXPECT_EQ(word(3) & 0x80000000u, 0u) << std::hex << word(3) << ": the first block's output is there";
    ASSERT_EQ(word(4), 32u) << "two blocks of 64 bytes";
    // With the enables on, input is asked for only while a command waits for its words.
    EXPECT_EQ(word(37), 0x8304FFFFu) << std::hex << "idle, 8-bit signed from the decode: no request";
    EXPECT_EQ(word(38), 0xB004000Fu) << std::hex << "the command's words requested";
    EXPECT_EQ(word(39), 0x8004FFFFu) << std::hex << "idle again";

    // Scale 0 skips the tables and the zig-zag: the DC and the code at k = 2
    // land at row 0, columns 0 and 2 (the block is kept transposed), each c x 32.
    uint16_t sh[64];
    for (int i = 0; i < 64; ++i) sh[i] = uint16_t(((i * 37) % 97 - 48) * 64);
    int16_t scale[64], coef[64] = {}, want[64];
    for (int n = 0; n < 64; ++n) scale[8 * (n % 8) + n / 8] = int16_t(int16_t(sh[n]) >> 3);
    coef[0] = 4 * 32;
    coef[8 * 2 + 0] = 50 * 32;
    mdec_idct_reference(scale, coef, want);
    for (int blk = 0; blk < 2; ++blk)
        for (int i = 0; i < 64; ++i)
            EXPECT_EQ(int8_t(b[20 + 64 * blk + i]), want[i]) << "block " << blk << " pixel " << i;
}

}  // namespace
