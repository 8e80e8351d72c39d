// One vertical-blank interrupt through the kernel: exception entry, the
// root-counter test, the event delivery calling a guest handler, the
// acknowledge handler and the exception return, native against interpreted.
#include <benchmark/benchmark.h>

#include "bios_diff.h"

namespace {

using namespace bios_diff_detail;

constexpr uint32_t QSLOTS = 0x7000, PROC = 0x7020, TCB0 = 0x7100, EVT = 0x7400, HANDLER = 0x7800;

void wr(uint32_t a, uint32_t v) { psx_host_write_word(a, v); }

// The start-up's tables, the four counter entries in slot 0 and one
// vertical-blank event in handler mode.
void vblank_kernel(void) {
    for (uint32_t a = QSLOTS; a < QSLOTS + 0x800; a += 4) wr(a, 0);
    wr(0x100, QSLOTS);
    wr(0x108, PROC);
    wr(PROC, TCB0);
    wr(0x110, TCB0);
    wr(0x114, 0xC0);
    wr(0x120, EVT);
    wr(0x124, 0x1C);
    wr(0x4BF8, 0x4B4C);
    for (uint32_t k = 0; k < 4; k++) {
        wr(0x64FC + 4 * k, 1);
        wr(0x45EC + 0x10 * k, psx_read_word(QSLOTS));
        wr(QSLOTS, 0x45EC + 0x10 * k);
    }
    wr(EVT, 0xF2000003);
    wr(EVT + 4, 0x2000);
    wr(EVT + 8, 2);
    wr(EVT + 0xC, 0x1000);
    wr(EVT + 0x10, HANDLER);
    wr(HANDLER, 0x03E00008);  // jr ra
    wr(HANDLER + 4, 0);
}

void run_vblank(benchmark::State& st, bool native) {
    CPUState cpu;
    prepare(cpu, 0, nullptr, false);
    vblank_kernel();
    cpu.cop0[PSX_COP0_EPC] = STOP;
    cpu.cop0[PSX_COP0_CAUSE] = 0;
    cpu.cop0[PSX_COP0_SR] = (cpu.cop0[PSX_COP0_SR] & ~0x3Fu) | 0x4;
    const CPUState base = cpu;
    if (!native) psx_bios_registry_clear();
    for (auto _ : st) {
        cpu = base;
        i_mask = 1;
        i_stat = 1;
        psx_dispatch_call(&cpu, 0x27AC, STOP);
    }
    if (i_stat & 1) st.SkipWithError("the vertical blank was not acknowledged");
    psx_bios_register(&DiraRUVO_psx_bios_backend);
    psx_bios_activate(&DiraRUVO_psx_bios_backend);
}
void BM_VblankThroughKernel_Native(benchmark::State& st) { run_vblank(st, true); }
void BM_VblankThroughKernel_Interpreted(benchmark::State& st) { run_vblank(st, false); }
BENCHMARK(BM_VblankThroughKernel_Native)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VblankThroughKernel_Interpreted)->Unit(benchmark::kMicrosecond);

}  // namespace
