/*
 * Drives the interrupt controller by direct raises, bus stores and charged cycles, then checks
 * what reaches the CPU. Raised lines collect in i_stat, i_mask gates them, and the result shows as
 * one pending bit in Cause. Delivery weighs that against the enables in SR, saves the resume
 * address in EPC and moves pc to a vector. The last test saves and reloads the two registers with
 * the position in the frame.
 */
#include <vector>

#include "core_fixture.h"

namespace {

class InterruptsTest : public CoreTest {};

// Cause bit 10, the one CPU input shared by the controller's lines; SR bit 10, the 0x400 in the
// cases below, enables it.
constexpr uint32_t IP2 = 1u << 10;

TEST_F(InterruptsTest, RaiseSetsStatusAndCauseFollowsTheMask) {
    psx_irq_raise(PSX_IRQ_CDROM, 3);
    EXPECT_EQ(i_stat, 1u << 2);
    EXPECT_EQ(cause() & IP2, 0u);  // masked
    // Nothing is raised again here: the mask write by itself must turn the latched line into a
    // pending interrupt.
    psx_write_word(PSX_I_MASK_ADDR, 0xFFFF);
    EXPECT_EQ(i_mask, 0x7FFu);  // eleven lines
    EXPECT_NE(cause() & IP2, 0u);
    psx_irq_raise(42, 0);  // no such line: ignored
    psx_irq_raise(-1, 0);
    EXPECT_EQ(i_stat, 1u << 2);
    EXPECT_EQ(psx_read_word(0x1F801070), 1u << 2);
    EXPECT_EQ(psx_read_word(0xBF801074), 0x7FFu);
}

TEST_F(InterruptsTest, StatusWritesAcknowledgeTheLinesWrittenAsZero) {
    i_mask = 0x7FF;
    for (int line = 0; line < PSX_IRQ_LINES; ++line) psx_irq_raise(line, 0);
    // The stored value is ANDed into the status, so ones keep a line: 0x7FF & 0xFFFFFFFE = 0x7FE.
    psx_write_word(PSX_I_STAT_ADDR, ~(1u << PSX_IRQ_VBLANK));
    EXPECT_EQ(i_stat, 0x7FEu);
    EXPECT_EQ(g_vblank_ack_count, 1u);
    psx_write_half(PSX_I_STAT_ADDR, 0xFFF7);  // DMA acknowledged
    EXPECT_EQ(i_stat, 0x7F6u);
    // A narrow store writes the whole register, its value shifted to its lane:
    // lane 1's byte leaves lane 0 written as zero too.
    psx_write_byte(PSX_I_STAT_ADDR + 1, 0xFF);
    // 0xFF in lane 1 becomes 0xFF00, and 0x7F6 & 0xFF00 = 0x700.
    EXPECT_EQ(i_stat, 0x700u);
    psx_write_word(PSX_I_STAT_ADDR, 0);
    EXPECT_EQ(i_stat, 0u);
    EXPECT_EQ(cause() & IP2, 0u);
}

TEST_F(InterruptsTest, MaskWritesReplaceTheWholeMask) {
    psx_write_word(PSX_I_MASK_ADDR, 0x0D);
    EXPECT_EQ(i_mask, 0x0Du);
    psx_write_byte(PSX_I_MASK_ADDR + 1, 0x02);  // lane 0 is written too, as zero
    EXPECT_EQ(i_mask, 0x200u);
    psx_write_half(PSX_I_MASK_ADDR, 0x0001);
    EXPECT_EQ(i_mask, 0x001u);
    psx_write_byte(PSX_I_MASK_ADDR, 0x0405);  // the whole of the CPU's register
    EXPECT_EQ(i_mask, 0x405u);
}

TEST_F(InterruptsTest, VerticalBlankRaisesLineZeroOncePerFrame) {
    i_mask = 1;
    psx_cyc_charge(g_psx_vblank_cycles - 1);
    EXPECT_EQ(i_stat & 1u, 0u);
    EXPECT_EQ(interrupts_cycles_to_vblank(), 1u);
    psx_cyc_charge(1);
    EXPECT_EQ(i_stat & 1u, 1u);
    EXPECT_NE(cause() & IP2, 0u);
    EXPECT_EQ(g_vblank_raise_count, 1u);
    psx_video_timing_set_pal(1);  // the next frame is longer
    // 566204 cycles do not finish a PAL frame of 680823; the remaining 114619 do.
    psx_cyc_charge(566204);
    EXPECT_EQ(g_vblank_raise_count, 1u);
    psx_cyc_charge(680823 - 566204);
    EXPECT_EQ(g_vblank_raise_count, 2u);
    psx_video_timing_set_pal(0);
}

struct DeliveryCase {
    const char* what;
    // cause_sw goes straight into Cause: 0x100 is the software interrupt bit that SR bit 8
    // enables.
    uint32_t sr, stat, mask, cause_sw;
    bool delivered;
};

TEST_F(InterruptsTest, DeliveryNeedsIecTheMaskBitAndAnEnabledLine) {
    const DeliveryCase cases[] = {
        {"nothing pending", 0x0401, 0, 0x7FF, 0, false},
        {"pending but masked in I_MASK", 0x0401, 1, 0, 0, false},
        {"pending, IEc clear", 0x0400, 1, 1, 0, false},
        {"pending, IM2 clear", 0x0001, 1, 1, 0, false},
        {"pending and enabled", 0x0401, 1, 1, 0, true},
        {"BEV set, still delivered", 0x00400401, 4, 4, 0, true},
        {"software interrupt enabled", 0x0101, 0, 0, 0x100, true},
        {"software interrupt masked", 0x0001, 0, 0, 0x100, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sr() = c.sr;
        i_stat = c.stat;
        i_mask = c.mask;
        // This also clears IP2, yet the hardware rows expect delivery, so the pending line has to
        // come from i_stat and i_mask.
        cause() = c.cause_sw;
        cpu.pc = 0;
        const uint32_t sr_before = sr();
        // Ask before delivering, because delivery shifts SR and so clears IEc.
        EXPECT_EQ(psx_interrupt_delivery_needed(&cpu) != 0, c.delivered);
        EXPECT_EQ(psx_interrupt_deliver_pending(&cpu, 0x80012340) != 0, c.delivered);
        if (c.delivered) {
            EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], 0x80012340u);
            EXPECT_EQ((cause() >> 2) & 0x1F, 0u);
            EXPECT_EQ(cause() & (1u << 31), 0u);
            // Entry pushes the mode stack by two bits: 0x01 becomes 0x04, which disables
            // interrupts and keeps the old enable as the previous one.
            EXPECT_EQ(sr() & 0x3F, (sr_before << 2) & 0x3F);
            EXPECT_EQ(cpu.pc, (c.sr & (1u << 22)) ? 0xBFC00180u : 0x80000080u);
            psx_rfe(&cpu);
        } else {
            EXPECT_EQ(cpu.pc, 0u);
            EXPECT_EQ(sr(), sr_before);
        }
    }
}

TEST_F(InterruptsTest, DeliveryWaitsUntilAGteCommandAtTheResumePcHasRun) {
    sr() = 0x401;
    i_mask = i_stat = 1;
    // Bit 25 of a COP2 word separates commands from moves: set in 0x4A180001, clear in 0x48020000.
    psx_write_word(0x80012340, 0x4A180001);  // RTPS
    EXPECT_EQ(psx_interrupt_deliver_pending(&cpu, 0x80012340), 0);
    psx_write_word(0x80012340, 0x48020000);  // mfc2: a move, not a command
    EXPECT_EQ(psx_interrupt_deliver_pending(&cpu, 0x80012340), 1);
    psx_rfe(&cpu);
}

TEST_F(InterruptsTest, ControllerSectionRoundTripsAndRefusesBadImages) {
    i_stat = 0x45;
    i_mask = 0x0D;
    interrupts_set_cycles_since_vblank(1234);
    std::vector<uint8_t> a(interrupts_snapshot_bytes()), b(a.size());
    // Three words: status, mask, cycles since vertical blank.
    ASSERT_EQ(a.size(), 12u);
    interrupts_snapshot_write(a.data());
    interrupts_init();
    ASSERT_EQ(interrupts_snapshot_read(a.data(), 12), 1);
    interrupts_snapshot_write(b.data());
    EXPECT_EQ(a, b);

    // The short form keeps only the two registers.
    interrupts_init();
    ASSERT_EQ(interrupts_snapshot_read(a.data(), 8), 1);
    EXPECT_EQ(i_stat, 0x45u);
    EXPECT_EQ(interrupts_get_cycles_since_vblank(), 0u);

    const struct {
        const char* what;
        uint32_t w[3];
        uint32_t len;
    } bad[] = {
        {"status bits beyond the lines", {0x800, 0, 0}, 12},
        {"mask bits beyond the lines", {0, 0x10000, 0}, 12},
        {"longer than any frame", {0, 0, 700000}, 12},
        {"wrong length", {0, 0, 0}, 4},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.what);
        interrupts_init();
        // A marker value: a refused image must leave the live registers as they were.
        i_stat = 3;
        EXPECT_EQ(interrupts_snapshot_read(reinterpret_cast<const uint8_t*>(c.w), c.len), 0);
        EXPECT_EQ(i_stat, 3u);
    }
}

}  // namespace
