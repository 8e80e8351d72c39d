// The built-in BIOS backend: a trampoline pass (table bisection, cached bless
// check, one native routine) and a guest loop calling a short BIOS routine,
// native against interpreted.
#include <benchmark/benchmark.h>

#include "bios_diff.h"

namespace {

using namespace bios_diff_detail;

void BM_TableBisection(benchmark::State& st) {
    const PsxBiosModuleTables& t = DiraRUVO_psx_bios_module_tables;
    uint32_t i = 0;
    for (auto _ : st) {
        const PsxDispatchEntry& want = t.dispatch[i++ % t.dispatch_count];
        benchmark::DoNotOptimize(psx_dispatch_table_find(t.dispatch, t.dispatch_count, uint32_t(want.key)));
    }
}
BENCHMARK(BM_TableBisection);

void BM_KernelBlessCached(benchmark::State& st) {
    CPUState cpu;
    prepare(cpu, 0, nullptr);
    psx_kernel_bless_dispatchable(0x2AA0);  // decided once
    for (auto _ : st) benchmark::DoNotOptimize(psx_kernel_bless_dispatchable(0x2AA0));
}
BENCHMARK(BM_KernelBlessCached);

// One call of the kernel's character output: the trampoline finds its row,
// checks the bless, runs it and leaves at the return.
void BM_TrampolinePassKernelRoutine(benchmark::State& st) {
    CPUState cpu;
    prepare(cpu, 0, nullptr, false);
    for (auto _ : st) {
        cpu.gpr[31] = STOP;
        cpu.gpr[4] = 'x';
        psx_dispatch_call(&cpu, 0x16D4, STOP);
    }
}
BENCHMARK(BM_TrampolinePassKernelRoutine);

// One kernel call through the B vector, as the BIOS's CD wait loop makes
// it turn after turn: the vector stub emulated in place, the B-table
// dispatcher, the event test on a handle that is not ready, and the return.
void BM_KernelCallThroughVector(benchmark::State& st) {
    CPUState cpu;
    prepare(cpu, 0, nullptr, false);
    const uint64_t c0 = psx_get_cycle_count();
    for (auto _ : st) {
        cpu.gpr[31] = STOP;
        cpu.gpr[9] = 0x0B;         // t1: test an event
        cpu.gpr[4] = 0xF1000000u;  // a0: the first handle
        psx_dispatch_call(&cpu, 0xB0, STOP);
    }
    st.counters["guest_cycles"] = double(psx_get_cycle_count() - c0) / double(st.iterations());
}
BENCHMARK(BM_KernelCallThroughVector);

constexpr uint32_t LOOP = 0x80010000u, CALLS = 100, BYTES = 1024;

// A guest loop in RAM that copies BYTES bytes with the ROM's byte copy, CALLS times.
void put_loop(void) {
    const uint32_t words[] = {
        0x03E08825u,          // or s1, ra, zero
        0x24100000u | CALLS,  // addiu s0, zero, CALLS
        0x3C048010u,          // loop: lui a0, 0x8010
        0x3C058011u,          // lui a1, 0x8011
        0x24060000u | BYTES,  // addiu a2, zero, BYTES
        0x3C0ABFC0u,          // lui t2, 0xBFC0
        0x354A85D8u,          // ori t2, t2, 0x85D8
        0x0140F809u,          // jalr t2
        0x00000000u,          // nop
        0x2610FFFFu,          // addiu s0, s0, -1
        0x1600FFF7u,          // bne s0, zero, loop
        0x00000000u,          // nop
        0x02200008u,          // jr s1
        0x00000000u,          // nop
    };
    for (uint32_t i = 0; i < sizeof words / 4; i++) psx_host_write_word(LOOP + 4 * i, words[i]);
}

void run_loop(benchmark::State& st, bool native) {
    CPUState cpu;
    prepare(cpu, 0, nullptr, false);
    put_loop();
    if (!native) psx_bios_registry_clear();  // no backend: every road ends in the interpreter
    for (auto _ : st) {
        cpu.gpr[31] = STOP;
        psx_dispatch_call(&cpu, LOOP, STOP);
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * CALLS);
    psx_bios_register(&DiraRUVO_psx_bios_backend);
    psx_bios_activate(&DiraRUVO_psx_bios_backend);
}
void BM_GuestLoopCallingRoutine_Native(benchmark::State& st) { run_loop(st, true); }
void BM_GuestLoopCallingRoutine_Interpreted(benchmark::State& st) { run_loop(st, false); }
BENCHMARK(BM_GuestLoopCallingRoutine_Native)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GuestLoopCallingRoutine_Interpreted)->Unit(benchmark::kMicrosecond);

}  // namespace
