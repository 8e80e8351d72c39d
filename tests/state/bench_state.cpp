// Cost of a whole-machine state save + load (2 MiB RAM), and of the raw
// capture a rewind ring takes once per frame.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "cpu_state.h"
#include "psx_clock.h"
#include "psx_devices.h"
#include "psx_dirty_ram.h"
#include "psx_dma.h"
#include "psx_gpu.h"
#include "psx_irq.h"
#include "psx_machine.h"
#include "psx_memory.h"
#include "psx_state.h"
#include "psx_timers.h"

namespace {

CPUState& machine() {
    static CPUState cpu{};
    static bool up = false;
    if (!up) {
        psx_machine_power_on();
        psx_cpu_reset(&cpu);
        psx_cpu_publish(&cpu);
        uint8_t* ram = memory_get_ram_ptr();
        for (uint32_t i = 0; i < memory_get_ram_bytes(); ++i) ram[i] = uint8_t(i * 7 + (i >> 11));
        up = true;
    }
    return cpu;
}

void BM_SaveLoadCompressed(benchmark::State& st) {
    CPUState& cpu = machine();
    for (auto _ : st) {
        uint8_t* p = nullptr;
        size_t n = 0;
        boot_state_save_buffer(&cpu, 1, 2, &p, &n);
        boot_state_load_buffer_quiet(p, n, 1, 2, &cpu);
        std::free(p);
    }
}
BENCHMARK(BM_SaveLoadCompressed)->Unit(benchmark::kMillisecond);

void BM_SaveLoadRaw(benchmark::State& st) {
    CPUState& cpu = machine();
    for (auto _ : st) {
        uint8_t* p = nullptr;
        size_t n = 0;
        boot_state_save_buffer_raw(&cpu, 1, 2, &p, &n);
        boot_state_load_buffer_quiet(p, n, 1, 2, &cpu);
        std::free(p);
    }
}
BENCHMARK(BM_SaveLoadRaw)->Unit(benchmark::kMillisecond);

// One rewind snapshot: a raw capture into a block recycled from the last one.
void BM_RewindSnapshot(benchmark::State& st) {
    CPUState& cpu = machine();
    uint8_t* block = nullptr;
    size_t cap = 0, n = 0;
    for (auto _ : st) boot_state_capture_raw(&cpu, 1, 2, &block, &cap, &n);
    std::free(block);
}
BENCHMARK(BM_RewindSnapshot)->Unit(benchmark::kMicrosecond);

}  // namespace
