// Device servicing: psx_devices_service_to_now per 64-cycle step with every
// device idle, with a GPU linked list walking, and with all root counters
// counting towards interrupts; and the reads of a frame-wait loop (GPUSTAT
// in 480-line interlaced mode, root counter 1 counting lines) with the quiet
// devices' registers worked out (1) or stepped (0).
#include <benchmark/benchmark.h>

#include <cstring>

#include "psx_clock.h"
#include "psx_dma.h"
#include "psx_gpu.h"
#include "psx_irq.h"
#include "psx_memory.h"
#include "psx_timers.h"

namespace {

constexpr uint32_t STEP = 64;
constexpr uint32_t LIST = 0x10000;

void machine() {
    memory_init();
    psx_cycles_reset_for_boot();
    interrupts_init();
    dma_init();
    timers_init();
    gpu_init();
    i_mask = 0;
}

void start_list() {
    dma_write(PSX_DMA_BASE + 0x20, LIST);
    dma_write(PSX_DMA_BASE + 0x28, 0x01000401);
}

void BM_ServiceIdle(benchmark::State& st) {
    machine();
    for (auto _ : st) {
        psx_cycle_count += STEP;
        psx_devices_service_to_now();
    }
}
BENCHMARK(BM_ServiceIdle);

void BM_ServiceDmaList(benchmark::State& st) {
    machine();
    // Nodes of one GP0 no-op word, each linking to itself: the walk runs
    // until the guard cuts it, then starts again.
    const uint32_t node = (1u << 24) | LIST;
    std::memcpy(memory_get_ram_ptr() + LIST, &node, 4);
    std::memset(memory_get_ram_ptr() + LIST + 4, 0, 4);
    dma_write(PSX_DMA_DPCR, dma_get_dpcr() | (1u << 11));
    start_list();
    for (auto _ : st) {
        psx_cycle_count += STEP;
        psx_devices_service_to_now();
        if (!dma_gpu_linked_list_active()) start_list();
    }
}
BENCHMARK(BM_ServiceDmaList);

void BM_ServiceTimers(benchmark::State& st) {
    machine();
    i_mask = 0x70;
    for (uint32_t n = 0; n < 3; ++n) {
        timers_write(PSX_TIMERS_BASE + 16 * n + 8, 0x800);
        timers_write(PSX_TIMERS_BASE + 16 * n + 4, 0x0058);
    }
    for (auto _ : st) {
        psx_cycle_count += STEP;
        psx_devices_service_to_now();
        i_stat = 0;
    }
}
BENCHMARK(BM_ServiceTimers);

void BM_WaitLoopReads(benchmark::State& st) {
    machine();
    psx_sched_set_peeks(int(st.range(0)));
    gpu_write_gp1(0x08000037);   // 640x480, interlaced
    timers_write(PSX_TIMERS_BASE + 16 + 4, 0x0100);
    uint32_t sink = 0;
    for (auto _ : st) {
        psx_cycle_count += 40;
        sink += psx_read_word(0x1F801814u);
        sink += psx_read_half(0x1F801110u);
    }
    benchmark::DoNotOptimize(sink);
    psx_sched_set_peeks(1);
}
BENCHMARK(BM_WaitLoopReads)->Arg(0)->Arg(1);

}  // namespace
