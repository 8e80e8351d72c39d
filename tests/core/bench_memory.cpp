// RAM word access through the default accessors and the translated-code span
// services, in ns per access.
#include <benchmark/benchmark.h>

#include "cpu_state.h"
#include "psx_cpu_context.h"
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

// Reads (or stores) one word per iteration, stepping through a window.
template <typename Access>
void run_reads(benchmark::State& st, uint32_t base, uint32_t window, Access access) {
    uint32_t a = 0, sum = 0;
    for (auto _ : st) {
        sum += access(base + a);
        a = (a + 4) & window;
    }
    benchmark::DoNotOptimize(sum);
    st.SetItemsProcessed(st.iterations());
}

template <typename Store>
void run_stores(benchmark::State& st, Store store) {
    uint32_t a = 0;
    for (auto _ : st) {
        store(0x80000000 + a, a);
        a = (a + 4) & WINDOW;
    }
    st.SetItemsProcessed(st.iterations());
}

void BM_AccessorReadWord(benchmark::State& st) {
    CPUState& cpu = machine().cpu;
    run_reads(st, 0x80000000, WINDOW, [&](uint32_t addr) { return cpu.read_word(addr); });
}
BENCHMARK(BM_AccessorReadWord);

void BM_AccessorWriteWord(benchmark::State& st) {
    CPUState& cpu = machine().cpu;
    run_stores(st, [&](uint32_t addr, uint32_t v) { cpu.write_word(addr, v); });
}
BENCHMARK(BM_AccessorWriteWord);

void BM_SpanReadWordDirect(benchmark::State& st) {
    CPUState& cpu = machine().cpu;
    uint64_t before[12], after[12];
    psx_direct_memory_get_stats(before);
    run_reads(st, 0x80000000, WINDOW, [&](uint32_t addr) { return psx_native_span_word(cpu.read_word, addr); });
    // Every read must have taken the direct path.
    psx_direct_memory_get_stats(after);
    st.counters["direct_share"] = double(after[0] - before[0]) / double(st.iterations());
}
BENCHMARK(BM_SpanReadWordDirect);

void BM_SpanStoreWord(benchmark::State& st) {
    CPUState& cpu = machine().cpu;
    run_stores(st, [&](uint32_t addr, uint32_t v) { psx_native_store_word(cpu.write_word, addr, v); });
}
BENCHMARK(BM_SpanStoreWord);

void BM_AccessorReadScratch(benchmark::State& st) {
    CPUState& cpu = machine().cpu;
    run_reads(st, 0x1F800000, 0x3FC, [&](uint32_t addr) { return cpu.read_word(addr); });
}
BENCHMARK(BM_AccessorReadScratch);

// A slow region: the ROM's wait is worked out from the delay registers the
// BIOS sets and charged to the clock on every read.
void BM_AccessorReadRom(benchmark::State& st) {
    CPUState& cpu = machine().cpu;
    psx_write_word(0x1F801010, 0x0013243F);
    psx_write_word(0x1F801020, 0x00031125);
    run_reads(st, 0xBFC00000, WINDOW, [&](uint32_t addr) { return cpu.read_word(addr); });
}
BENCHMARK(BM_AccessorReadRom);

// The block charge of translated code, devices serviced when due (every
// 0x4000 cycles at the most): the cost every guest block pays.
void BM_BlockCharge(benchmark::State& st) {
    machine();
    for (auto _ : st) psx_native_span_charge(25);
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_BlockCharge);

}  // namespace
