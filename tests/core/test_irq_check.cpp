// The interrupt check of translated code, end to end: the handler in guest
// RAM runs as a nested dispatch and its rfe brings control back.
#include "core_fixture.h"
#include "psx_dispatch.h"
#include "psx_irq_diag.h"

namespace {

class IrqCheckTest : public CoreTest {
  protected:
    void install_ack_handler() {
        // Acknowledge everything, then return to EPC with rfe in the delay slot.
        const uint32_t code[] = {
            0x3C1A1F80,  // lui   k0, 0x1F80
            0xAF401070,  // sw    zero, 0x1070(k0)
            0x401B7000,  // mfc0  k1, EPC
            0x00000000,  // nop
            0x03600008,  // jr    k1
            0x42000010,  // rfe
        };
        for (uint32_t i = 0; i < 6; ++i) psx_write_word(0x80000080 + 4 * i, code[i]);
    }
};

TEST_F(IrqCheckTest, PendingInterruptRunsTheHandlerAndReturnsToTheResumePc) {
    install_ack_handler();
    sr() = 0x401;
    i_mask = 1u << PSX_IRQ_VBLANK;
    psx_irq_raise(PSX_IRQ_VBLANK, 0);
    const uint64_t delivered = g_irq_deliver_count;
    const uint64_t at_calls = psx_hr_interrupt_at_calls;
    psx_check_interrupts_at(&cpu, 0x80012340);
    EXPECT_EQ(g_irq_deliver_count, delivered + 1);
    EXPECT_EQ(psx_hr_interrupt_at_calls, at_calls + 1);
    EXPECT_EQ(i_stat, 0u);          // the handler acknowledged
    EXPECT_EQ(sr() & 0x3F, 0x01u);  // the mode stack is back
    EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], 0x80012340u);
    EXPECT_FALSE(psx_get_in_exception());
    EXPECT_EQ(psx_compiled_irq_resume_pc(), 0u);
    uint64_t checks, fsr, fnone, mid, eval, deliv;
    psx_interrupt_check_path_diag(&checks, &fsr, &fnone, &mid, &eval, &deliv);
    EXPECT_GE(deliv, 1u);
}

// Each delivery leaves a record of its entry and its return, counted by source.
TEST_F(IrqCheckTest, DeliveryIsRecordedWithItsEntryAndReturn) {
    install_ack_handler();
    sr() = 0x401;
    i_mask = (1u << PSX_IRQ_VBLANK) | (1u << PSX_IRQ_CDROM);
    psx_irq_raise(PSX_IRQ_CDROM, 0);
    cpu.gpr[2] = 0x1234;
    cpu.gpr[29] = 0x801FFF00;
    const uint64_t seq = g_irqctx_seq, exits = g_exc_exits_total, cd = g_exc_src_deliveries[PSX_IRQ_CDROM];
    psx_check_interrupts_at(&cpu, 0x80012340);
    ASSERT_EQ(g_irqctx_seq, seq + 1);
    const PsxIrqCtxRecord& r = g_irqctx_ring[seq % PSX_IRQCTX_RECORDS];
    EXPECT_EQ(r.seq, seq);
    EXPECT_EQ(r.istat, 1u << PSX_IRQ_CDROM);
    EXPECT_EQ(r.take_pc, 0x80012340u);
    EXPECT_EQ(r.real_epc, 0x80012340u);
    EXPECT_EQ(r.exit_pc, 0x80012340u);
    EXPECT_EQ(r.restored, 1u);
    EXPECT_EQ(r.vblank, 0u);
    EXPECT_EQ(r.v0_saved, 0x1234u);
    EXPECT_EQ(r.entry_sp, 0x801FFF00u);
    EXPECT_GE(r.exit_cycle, r.cycle);
    EXPECT_EQ(g_exc_exits_total, exits + 1);
    EXPECT_EQ(g_exc_src_deliveries[PSX_IRQ_CDROM], cd + 1);
    // Nothing delivered, nothing recorded.
    psx_check_interrupts_at(&cpu, 0x80012340);
    EXPECT_EQ(g_irqctx_seq, seq + 1);
}

TEST_F(IrqCheckTest, NothingPendingOrDisabledReturnsAtOnce) {
    install_ack_handler();
    uint64_t c0, s0, n0;
    psx_interrupt_check_path_diag(&c0, &s0, &n0, nullptr, nullptr, nullptr);
    sr() = 0x400;  // IEc clear
    psx_irq_raise(PSX_IRQ_VBLANK, 0);
    i_mask = 1;
    psx_check_interrupts_at(&cpu, 0x80012340);
    sr() = 0x401;
    i_mask = 0;  // masked
    psx_check_interrupts_at(&cpu, 0x80012340);
    uint64_t c1, s1, n1;
    psx_interrupt_check_path_diag(&c1, &s1, &n1, nullptr, nullptr, nullptr);
    EXPECT_EQ(c1 - c0, 2u);
    EXPECT_EQ(s1 - s0, 1u);
    EXPECT_EQ(n1 - n0, 1u);
    EXPECT_EQ(i_stat, 1u);
    EXPECT_EQ(psx_last_irq_check_pc(), 0x80012340u);
}

}  // namespace
