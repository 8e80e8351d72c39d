// Cost of one command as the interpreter sees it: decode of the 64 context
// words, the command, and the write-back (latency charging excluded).
#include <benchmark/benchmark.h>

#include "cpu_state.h"
#include "psx_gte.h"
#include "psx_widescreen.h"

namespace {

CPUState make_scene() {
    CPUState cpu{};
    const uint32_t rt[5] = {0x0FA00100u, 0x0050FF80u, 0x0F800030u, 0xFFC00040u, 0x0F90u};
    for (uint32_t i = 0; i < 5; ++i) gte_write_ctrl(&cpu, i, rt[i]);
    gte_write_ctrl(&cpu, 5, 0x40);
    gte_write_ctrl(&cpu, 6, uint32_t(-0x20));
    gte_write_ctrl(&cpu, 7, 0x900);
    gte_write_ctrl(&cpu, 24, 160u << 16);
    gte_write_ctrl(&cpu, 25, 120u << 16);
    gte_write_ctrl(&cpu, 26, 0x140);
    gte_write_ctrl(&cpu, 27, uint32_t(-0x100));
    gte_write_ctrl(&cpu, 28, 0x1400000);
    gte_write_data(&cpu, 0, 0x00400030u);
    gte_write_data(&cpu, 1, 0x0010);
    gte_write_data(&cpu, 2, 0xFFC00050u);
    gte_write_data(&cpu, 3, 0xFFF0);
    gte_write_data(&cpu, 4, 0x0020FFB0u);
    gte_write_data(&cpu, 5, 0x0030);
    return cpu;
}

void run_command(benchmark::State& state, uint32_t cmd) {
    CPUState cpu = make_scene();
    for (auto _ : state) {
        psx_hle_gte_execute(&cpu, cmd);
        benchmark::DoNotOptimize(cpu.gte_data[14]);
        // Keep the inputs from drifting: the screen FIFO is the only input an RTPS/NCLIP loop changes.
        cpu.gte_data[12] = 0x00100010u;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_GteRtps(benchmark::State& state) { run_command(state, GTE_CMD_RTPS | GTE_CMD_SF); }
void BM_GteRtpt(benchmark::State& state) { run_command(state, GTE_CMD_RTPT | GTE_CMD_SF); }
void BM_GteNclip(benchmark::State& state) { run_command(state, GTE_CMD_NCLIP); }
// The same with the widescreen layer tracking screen positions (its flag on).
void BM_GteRtptSxyTracked(benchmark::State& state) {
    gpu_ws_set_gte_sxy_tracking(1);
    run_command(state, GTE_CMD_RTPT | GTE_CMD_SF);
    gpu_ws_set_gte_sxy_tracking(0);
}

}  // namespace

BENCHMARK(BM_GteRtps);
BENCHMARK(BM_GteRtpt);
BENCHMARK(BM_GteNclip);
BENCHMARK(BM_GteRtptSxyTracked);
