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

// Register moves: a vertex into the data registers, a matrix row and a
// translation into the control registers.
void run_moves(benchmark::State& state, void (*write)(CPUState*, uint32_t, uint32_t), uint32_t r0, uint32_t r1) {
    CPUState cpu = make_scene();
    uint32_t v = 0x00400030u;
    for (auto _ : state) {
        write(&cpu, r0, v);
        write(&cpu, r1, v >> 12);
        v += 0x00010001u;
        benchmark::DoNotOptimize(cpu.gte_data[0]);
    }
    state.SetItemsProcessed(2 * state.iterations());
}

void BM_GteWriteData(benchmark::State& state) { run_moves(state, gte_write_data, 0, 1); }
void BM_GteWriteCtrl(benchmark::State& state) { run_moves(state, gte_write_ctrl, 0, 7); }

// One triangle's vertices in, RTPT, the three screen positions out.
const uint32_t kTri[6] = {0x00400030u, 0x0010u, 0xFFC00050u, 0xFFF0u, 0x0020FFB0u, 0x0030u};

void BM_GteRtptWithMoves(benchmark::State& state) {
    CPUState cpu = make_scene();
    for (auto _ : state) {
        for (uint32_t r = 0; r < 6; ++r) gte_write_data(&cpu, r, kTri[r]);
        psx_hle_gte_execute(&cpu, GTE_CMD_RTPT | GTE_CMD_SF);
        for (uint32_t r = 12; r < 15; ++r) benchmark::DoNotOptimize(gte_read_data(&cpu, r));
    }
    state.SetItemsProcessed(state.iterations());
}

// The game's triangle: vertices in, RTPT, NCLIP and its MAC0, AVSZ3 and its
// OTZ, the screen positions out.
void BM_GteTriangleSequence(benchmark::State& state) {
    CPUState cpu = make_scene();
    gte_write_ctrl(&cpu, 29, 85);
    for (auto _ : state) {
        for (uint32_t r = 0; r < 6; ++r) gte_write_data(&cpu, r, kTri[r]);
        psx_hle_gte_execute(&cpu, GTE_CMD_RTPT | GTE_CMD_SF);
        psx_hle_gte_execute(&cpu, GTE_CMD_NCLIP);
        benchmark::DoNotOptimize(gte_read_data(&cpu, 24));
        psx_hle_gte_execute(&cpu, GTE_CMD_AVSZ3 | GTE_CMD_SF);
        benchmark::DoNotOptimize(gte_read_data(&cpu, 7));
        for (uint32_t r = 12; r < 15; ++r) benchmark::DoNotOptimize(gte_read_data(&cpu, r));
    }
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_GteWriteData);
BENCHMARK(BM_GteWriteCtrl);
BENCHMARK(BM_GteRtptWithMoves);
BENCHMARK(BM_GteTriangleSequence);
BENCHMARK(BM_GteRtps);
BENCHMARK(BM_GteRtpt);
BENCHMARK(BM_GteNclip);
BENCHMARK(BM_GteRtptSxyTracked);
