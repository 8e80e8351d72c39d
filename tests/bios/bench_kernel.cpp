// One vertical-blank interrupt through the kernel: exception entry, the
// root-counter test, the event delivery calling a guest handler, the
// acknowledge handler and the exception return, native against interpreted.
#include <benchmark/benchmark.h>

#include "bios_diff.h"

namespace {

using namespace bios_diff_detail;

void run_vblank(benchmark::State& st, bool native) {
    CPUState cpu;
    prepare(cpu, 0, nullptr, false);
    put_vblank_kernel(cpu);
    const CPUState base = cpu;
    if (!native) psx_bios_registry_clear();
    for (auto _ : st) {
        cpu = base;
        i_mask = 1;
        psx_irq_raise(PSX_IRQ_VBLANK, 0);  // through the controller: Cause's hardware bit follows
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
