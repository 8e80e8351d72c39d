// Vertical blanks taken one after another through the kernel's exception
// entry, each starting from the machine the last one left (its registers,
// SR after the return, the kernel's tables), natively and under the
// interpreter. The line is raised through the interrupt controller, as a
// device raises it, so Cause's hardware bit follows it: the handler saves
// Cause into the thread's block, and a line set behind the controller's back
// leaves that bit to whichever road refreshes it first.
#include "bios_diff.h"
#include "core/bios_native.h"

namespace {

using namespace bios_diff_detail;

TEST(KernelVblankRuns, BackToBackVblanksLeaveTheSameMachineNativeAndInterpreted) {
    constexpr uint32_t VBLANK = 0x27AC;
    constexpr int CALLS = 4;
    struct After {
        CPUState cpu;
        uint64_t cycles;
        std::vector<uint8_t> ram;
        uint32_t i_stat;
    };
    std::vector<After> seen[2];
    for (const bool native : {true, false}) {
        SCOPED_TRACE(native ? "native" : "interpreted");
        CPUState cpu{};
        prepare(cpu, 0, nullptr, false);
        memory_set_sr_ptr(&cpu.cop0[PSX_COP0_SR]);
        put_vblank_kernel(cpu);
        if (!native) psx_bios_registry_clear();
        const uint64_t c0 = psx_get_cycle_count();
        psx_scheduler_set_cycle_limit(c0 + RUN_CYCLES * CALLS);  // a run gone wrong ends
        i_mask = 1;
        for (int i = 0; i < CALLS; i++) {
            psx_irq_raise(PSX_IRQ_VBLANK, 0);
            cpu.gpr[31] = STOP;
            psx_dispatch_call(&cpu, VBLANK, STOP);
            seen[native ? 0 : 1].push_back({cpu,
                                            psx_get_cycle_count() - c0,
                                            {memory_get_ram_ptr(), memory_get_ram_ptr() + g_psx_ram_size},
                                            i_stat});
            EXPECT_EQ(i_stat & 1u, 0u) << "call " << i << ": the vertical blank was not acknowledged";
        }
        psx_scheduler_set_cycle_limit(0);
        psx_scheduler_clear_stop();
        memory_set_sr_ptr(nullptr);
        park_cpu();
        psx_bios_register(&DiraRUVO_psx_bios_backend);
        psx_bios_activate(&DiraRUVO_psx_bios_backend);
    }
    ASSERT_EQ(seen[1].size(), seen[0].size());
    for (size_t t = 0; t < seen[0].size(); t++) {
        const After &want = seen[0][t], &got = seen[1][t];
        for (int r = 0; r < 32; r++) EXPECT_EQ(got.cpu.gpr[r], want.cpu.gpr[r]) << "call " << t << " r" << r;
        for (int r : {PSX_COP0_SR, PSX_COP0_CAUSE, PSX_COP0_EPC})
            EXPECT_EQ(got.cpu.cop0[r], want.cpu.cop0[r]) << "call " << t << " cop0 " << r;
        EXPECT_EQ(got.cycles, want.cycles) << "call " << t;
        EXPECT_EQ(got.i_stat, want.i_stat) << "call " << t;
        for (uint32_t a = 0; a < want.ram.size(); a += 4) {
            uint32_t w, g;
            std::memcpy(&w, &want.ram[a], 4);
            std::memcpy(&g, &got.ram[a], 4);
            ASSERT_EQ(g, w) << "call " << t << ": RAM word " << hex(a) << " (native " << hex(w) << ")";
        }
    }
}

}  // namespace
