// SPU registers, sound RAM transfers and the interrupt address test.
#include <numeric>

#include "psx_memory.h"
#include "spu_test_util.h"

namespace {

using namespace spu_test;

// Checks the shape of the interpolation table as well as spot values, so a mistyped entry fails at
// least one of the loops or sums.
TEST(SpuGaussTable, HasTheConsoleTablesProperties) {
    const int16_t* g = spu_gauss_table;
    for (int i = 0; i < 16; i++) EXPECT_EQ(g[i], -1) << i;
    for (int i = 1; i < 512; i++) EXPECT_GE(g[i], g[i - 1]) << "non-decreasing at " << i;
    EXPECT_EQ(g[511], 22963);
    const int16_t at240[32] = {3910, 3967, 4023, 4081, 4138, 4197, 4255, 4315, 4374, 4435, 4495,
                               4557, 4619, 4681, 4744, 4807, 4871, 4935, 5000, 5065, 5131, 5197,
                               5264, 5332, 5399, 5468, 5536, 5606, 5676, 5746, 5817, 5888};
    for (int i = 0; i < 32; i++) EXPECT_EQ(g[240 + i], at240[i]) << 240 + i;
    for (int i = 0; i < 256; i++) {
        // These four entries are the weights one interpolation step gives to four neighbouring
        // samples, so their sum is the gain at that fraction: 32640 give or take 1, just under
        // 0x8000.
        const int sum = g[i] + g[255 - i] + g[256 + i] + g[511 - i];
        EXPECT_GE(sum, 32639) << i;
        EXPECT_LE(sum, 32641) << i;
    }
    // The loop above counts every entry twice over its 256 sums, so the total must be near 128 x
    // 32640 = 4177920; the exact figure catches a drift that the tolerance of 1 lets through.
    EXPECT_EQ(std::accumulate(g, g + 512, 0), 4177922);
}

class SpuRegs : public SpuTest {};

TEST_F(SpuRegs, KeyOnAlignsStartAndRepeatAddressesToBlocks) {
    // Both values are odd on purpose. Registers count units of 8 bytes and blocks are 16 bytes, so
    // bit 0 is dropped: 0x1001 becomes 0x1000 x 8 = 0x8000, and 3 becomes 2 x 8 = 0x10.
    w(voice_reg(5, START), 0x1001);
    w(voice_reg(5, REPEAT), 0x0003);
    SpuMixVoiceState st;
    spu_get_mix_voice_state(5, &st);
    EXPECT_EQ(st.loop_addr, 0x10u) << "a repeat write sets the loop address at once";
    w(KON_LO, 1u << 5);
    spu_get_mix_voice_state(5, &st);
    EXPECT_EQ(st.on, 1);
    EXPECT_EQ(st.addr, 0x8000u);
    EXPECT_EQ(st.loop_addr, 0x10u) << "key-on takes (repeat & 0xFFFE) x 8";
    SpuEvent ev[4];
    ASSERT_EQ(spu_event_get(ev, 4), 1u);
    EXPECT_EQ(ev[0].kind, SPU_EV_KEY_ON);
    EXPECT_EQ(ev[0].voice, 5);
    EXPECT_EQ(ev[0].address, 0x8000u);
}

TEST_F(SpuRegs, KeyOffTouchesOnlyVoicesThatSound) {
    w(voice_reg(2, START), 0x200);
    w(KON_LO, 1u << 2);
    w(KOFF_LO, (1u << 2) | (1u << 3));
    SpuEvent ev[4];
    // Two events are the key-on of voice 2 and its key-off; voice 3 was never keyed on.
    ASSERT_EQ(spu_event_get(ev, 4), 2u);
    EXPECT_EQ(ev[1].kind, SPU_EV_KEY_OFF);
    EXPECT_EQ(ev[1].voice, 2) << "voice 3 was off: no event";
    EXPECT_EQ(spu_voice_phase(2), 3);
    // The upper half keys voices 16..23 from bits 0..7.
    w(KON_LO + 2, 0x81);
    EXPECT_TRUE(spu_voice_on(16));
    EXPECT_TRUE(spu_voice_on(23));
    // The total runs on from the two events already fetched and adds the key-ons of voices 16 and
    // 23.
    EXPECT_EQ(spu_event_total(), 4u);
}

TEST_F(SpuRegs, ReadViewsShowVolumesInForceAndLiveStatus) {
    w(voice_reg(0, VOL_L), 0x1234);
    w(voice_reg(0, VOL_R), 0x8000 | 0x7F);  // sweep mode: reads the sweep level
    EXPECT_EQ(r(voice_reg(0, VOL_L)), 0x1234u);
    EXPECT_EQ(r(0x1F801E00), 0x2468u) << "volume in force is the register doubled";
    EXPECT_EQ(r(0x1F801E02), 0u) << "sweep level, never set";
    w(MAIN_L, 0x2000);
    EXPECT_EQ(r(REG + 0x1B8), 0x4000u);
    w(CTRL, 0x8000 | 0x20 | 0x3F);
    // The low six bits mirror the control register, and bit 7 follows control bit 5, the DMA
    // request.
    EXPECT_EQ(r(STATUS), 0x3Fu | 0x80u);
    EXPECT_EQ(r(0x1F801C00 - 2), 0u) << "outside the window";
}

TEST_F(SpuRegs, StatusBit11FollowsTheCapturePosition) {
    w(CTRL, 0x8000);
    // Each frame stores 2 bytes per capture buffer of 0x400 bytes, so 255 frames end at 0x1FE, the
    // next enters the second half at 0x200, and 512 wrap to 0.
    frames(255);
    EXPECT_EQ(r(STATUS) & 0x800u, 0u);
    frames(1);
    EXPECT_EQ(r(STATUS) & 0x800u, 0x800u) << "after 256 frames";
    frames(256);
    EXPECT_EQ(r(STATUS) & 0x800u, 0u);
}

TEST_F(SpuRegs, TransfersWrapAndDropPastTheEnd) {
    w(XFER_ADDR, 0xFFFF);  // 0x7FFF8
    for (int i = 0; i < 3; i++) w(FIFO, 0x1111 * (i + 1));
    w(FIFO, 0xBEEF);  // at 0x7FFFE: stored, then the address wraps to 0
    uint16_t last = 0;
    ASSERT_EQ(spu_ram_peek(0x7FFFE, &last, 4), 2u) << "peek is cut at the end";
    EXPECT_EQ(last, 0xBEEF);
    EXPECT_EQ(spu_dma_write(0xCAFEF00D), 4u) << "FIFO address wrapped to 0";

    w(XFER_ADDR, 0xFFFF);
    for (int i = 0; i < 3; i++) w(FIFO, 0);  // to 0x7FFFE
    uint32_t before = 0, after = 0;
    spu_ram_peek(0x7FFFC, &before, 4);
    // The result fits the transfer address after the word: 0 + 4 gave 4 above, and here 0x7FFFE +
    // 4 wraps to 2. Nothing is stored, not even the half that would fit.
    EXPECT_EQ(spu_dma_write(0x12345678), 2u) << "a word at 0x7FFFE is dropped and the address wraps";
    spu_ram_peek(0x7FFFC, &after, 4);
    EXPECT_EQ(before, after);
    EXPECT_EQ(spu_dma_read(), 0xCAFEu) << "the read at 0x2 takes the upper half of the word at 0";
}

TEST_F(SpuRegs, InterruptAddressIsHitByTransfersOnceUntilAcknowledged) {
    // The register counts 8-byte units, so 0x0100 watches byte address 0x800.
    w(IRQ_ADDR, 0x0100);
    w(CTRL, 0x8040);
    w(XFER_ADDR, 0x7F8 / 8);
    for (int i = 0; i < 3; i++) w(FIFO, 0);  // to 0x7FE
    EXPECT_FALSE(i_stat & (1u << PSX_IRQ_SPU));
    spu_dma_write(0);  // 0x7FE..0x801: units 0xFF and 0x100
    EXPECT_TRUE(i_stat & (1u << PSX_IRQ_SPU));
    EXPECT_EQ(r(STATUS) & 0x40u, 0x40u);
    SpuEvent ev[2];
    ASSERT_EQ(spu_event_get(ev, 2), 1u);
    EXPECT_EQ(ev[0].kind, SPU_EV_IRQ);
    EXPECT_EQ(ev[0].address, 0x800u);
    // Clearing i_stat alone does not acknowledge: the SPU's own status bit stays set and blocks
    // another request until control bit 6 is cleared.
    i_stat = 0;
    w(XFER_ADDR, 0x100);
    EXPECT_FALSE(i_stat) << "pending: nothing more is raised";
    EXPECT_FALSE(spu_irq_can_raise());

    w(CTRL, 0x8000);  // acknowledge
    EXPECT_EQ(r(STATUS) & 0x40u, 0u);
    w(CTRL, 0x8040);  // the test runs on the two bytes at the transfer address 0x800
    EXPECT_TRUE(i_stat & (1u << PSX_IRQ_SPU));

    w(CTRL, 0x8000);
    w(CTRL, 0x8040);
    i_stat = 0;
    w(CTRL, 0x8000);
    // The address moves to 0x1000 while the interrupt is disabled, so arming it next finds no
    // match and the following address write is tested alone.
    w(XFER_ADDR, 0x0200);
    w(CTRL, 0x8040);
    EXPECT_FALSE(i_stat);
    w(XFER_ADDR, 0x0100);  // the written unit itself
    EXPECT_TRUE(i_stat & (1u << PSX_IRQ_SPU));
}

TEST_F(SpuRegs, BusSplitsWordAccessesIntoTwoHalves) {
    memory_init();
    // The low half goes to the lower address, the left volume, and the high half to the right.
    psx_write_word(0x1F801D80, 0x12345678);
    EXPECT_EQ(r(MAIN_L), 0x5678u);
    EXPECT_EQ(r(MAIN_R), 0x1234u);
    // 0xBF801D80 is the uncached mirror of the same register, so the two halves must join in the
    // same order.
    EXPECT_EQ(psx_read_word(0xBF801D80), 0x12345678u);
    psx_write_half(0x1F801C04, 0x0ABC);
    EXPECT_EQ(r(voice_reg(0, PITCH)), 0x0ABCu);
}

}  // namespace
