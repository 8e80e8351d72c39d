// RAM word access through the default accessors and the translated-code span
// services, in ns per access.
#include <benchmark/benchmark.h>

#include "cpu_state.h"
#include "psx_clock.h"
#include "psx_irq.h"
#include "psx_memory.h"

namespace {

struct Machine {
    CPUState cpu{};
    Machine() {
        memory_init();
        psx_cycles_reset_for_boot();
        interrupts_init();
        psx_cpu_reset(&cpu);
        psx_cpu_publish(&cpu);
        cpu.cop0[PSX_COP0_SR] = 0;
        for (uint32_t a = 0; a < 0x10000; a += 4) psx_write_word(0x80000000 + a, a);
    }
};

Machine& machine() {
    static Machine m;
    return m;
}

// Walks a 64 KiB window word by word, as guest loops over arrays do.
constexpr uint32_t WINDOW = 0xFFFC;

void BM_AccessorReadWord(benchmark::State& st) {
    CPUState& cpu = machine().cpu;
    uint32_t a = 0, sum = 0;
    for (auto _ : st) {
        sum += cpu.read_word(0x80000000 + a);
        a = (a + 4) & WINDOW;
    }
    benchmark::DoNotOptimize(sum);
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_AccessorReadWord);

void BM_AccessorWriteWord(benchmark::State& st) {
    CPUState& cpu = machine().cpu;
    uint32_t a = 0;
    for (auto _ : st) {
        cpu.write_word(0x80000000 + a, a);
        a = (a + 4) & WINDOW;
    }
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_AccessorWriteWord);

void BM_SpanReadWordDirect(benchmark::State& st) {
    CPUState& cpu = machine().cpu;
    uint32_t a = 0, sum = 0;
    for (auto _ : st) {
        sum += psx_native_span_word(cpu.read_word, 0x80000000 + a);
        a = (a + 4) & WINDOW;
    }
    benchmark::DoNotOptimize(sum);
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_SpanReadWordDirect);

void BM_SpanStoreWord(benchmark::State& st) {
    CPUState& cpu = machine().cpu;
    uint32_t a = 0;
    for (auto _ : st) {
        psx_native_store_word(cpu.write_word, 0x80000000 + a, a);
        a = (a + 4) & WINDOW;
    }
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_SpanStoreWord);

void BM_AccessorReadScratch(benchmark::State& st) {
    CPUState& cpu = machine().cpu;
    uint32_t a = 0, sum = 0;
    for (auto _ : st) {
        sum += cpu.read_word(0x1F800000 + a);
        a = (a + 4) & 0x3FC;
    }
    benchmark::DoNotOptimize(sum);
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_AccessorReadScratch);

}  // namespace
