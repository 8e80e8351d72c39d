// A program's malloc and free through the A0 vector (A0:33, A0:34) on a heap
// of a few dozen free blocks, native against interpreted.
#include <benchmark/benchmark.h>

#include "bios_diff.h"

namespace {

using namespace bios_diff_detail;

constexpr uint32_t REGION = 0x80180000u, BYTES = 0x10000;

uint32_t kernel_call(CPUState& cpu, const CPUState& base, uint32_t number, uint32_t a0) {
    cpu = base;
    cpu.gpr[4] = a0;
    cpu.gpr[9] = number;
    psx_dispatch_call(&cpu, 0xA0, STOP);
    return cpu.gpr[2];
}

void run_heap(benchmark::State& st, bool native) {
    CPUState cpu;
    prepare(cpu, 0, nullptr, false);
    const CPUState base = cpu;
    if (!native) psx_bios_registry_clear();
    cpu = base;
    cpu.gpr[4] = REGION;
    cpu.gpr[5] = BYTES;
    cpu.gpr[9] = 0x39;
    psx_dispatch_call(&cpu, 0xA0, STOP);
    // Every other block of 64 freed: a list of 32 holes before the rest.
    uint32_t p[64];
    for (uint32_t& q : p) q = kernel_call(cpu, base, 0x33, 56);
    for (uint32_t i = 0; i < 64; i += 2) kernel_call(cpu, base, 0x34, p[i]);
    for (auto _ : st) {
        const uint32_t q = kernel_call(cpu, base, 0x33, 100);
        kernel_call(cpu, base, 0x34, q);
        benchmark::DoNotOptimize(q);
    }
    if (!kernel_call(cpu, base, 0x33, 100)) st.SkipWithError("malloc answered 0");
    psx_bios_register(&DiraRUVO_psx_bios_backend);
    psx_bios_activate(&DiraRUVO_psx_bios_backend);
}
void BM_MallocFree_Native(benchmark::State& st) { run_heap(st, true); }
void BM_MallocFree_Interpreted(benchmark::State& st) { run_heap(st, false); }
BENCHMARK(BM_MallocFree_Native)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MallocFree_Interpreted)->Unit(benchmark::kMicrosecond);

}  // namespace
