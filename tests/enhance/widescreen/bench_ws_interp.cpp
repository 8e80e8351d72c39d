// What the widescreen layer's questions cost the interpreter: a loop of
// compares, loads and branches, run with no site (nothing asked), with a site
// table that names none of the loop's instructions (every candidate asked),
// and with the loop's own compare and branch as sites.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "cpu_state.h"
#include "psx_cpu_context.h"
#include "psx_clock.h"
#include "psx_dirty_ram.h"
#include "psx_dispatch.h"
#include "psx_dma.h"
#include "psx_gpu.h"
#include "psx_interp.h"
#include "psx_irq.h"
#include "psx_memory.h"
#include "psx_timers.h"
#include "psx_widescreen.h"

namespace {

constexpr uint32_t kCode = 0x80010000u, kTurns = 1u << 18;
constexpr uint32_t kSlti = kCode + 12, kBltz = kCode + 20;

constexpr uint32_t rtype(uint32_t rs, uint32_t rt, uint32_t rd, uint32_t fn) {
    return (rs << 21) | (rt << 16) | (rd << 11) | fn;
}
constexpr uint32_t itype(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) {
    return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFF);
}

// t1 counts up to t6; each turn a screen-X style compare, a load, a sign branch.
const uint32_t kLoop[] = {
    itype(0x0F, 0, 14, kTurns >> 16),  // lui   t6, turns >> 16
    itype(0x0F, 0, 24, 0x8001),        // lui   t8, 0x8001
    itype(0x09, 9, 9, 1),              // loop: addiu t1, t1, 1
    itype(0x0A, 9, 10, 320),           // slti  t2, t1, 320
    itype(0x23, 24, 11, 0),            // lw    t3, 0(t8)
    itype(0x01, 10, 0, 1),             // bltz  t2, +1
    rtype(11, 10, 12, 0x21),           // addu  t4, t3, t2 (delay slot)
    itype(0x05, 9, 14, uint32_t(-6)),  // bne   t1, t6, loop
    rtype(15, 12, 15, 0x21),           // addu  t7, t7, t4 (delay slot)
    rtype(0, 0, 0, 0x08),              // jr    zero
    0,
};

CPUState& machine() {
    static CPUState cpu;
    static bool ready = false;
    if (!ready) {
        ready = true;
        memory_init();
        interrupts_init();
        dma_init();
        timers_init();
        gpu_init();
        psx_cycles_reset_for_boot();
        dirty_ram_reset();
        psx_host_write_word(0xFFFE0130u, 0x0001E988u);
        for (uint32_t i = 0; i < sizeof kLoop / 4; i++) psx_host_write_word(kCode + i * 4, kLoop[i]);
        psx_cpu_reset(&cpu);
        psx_cpu_publish(&cpu);
    }
    return cpu;
}

void run_loop(benchmark::State& state) {
    CPUState& cpu = machine();
    gpu_ws_configure(16, 9, 0, 0, 1);
    uint64_t insns = 0;
    for (auto _ : state) {
        std::memset(cpu.gpr, 0, sizeof cpu.gpr);
        cpu.cop0[PSX_COP0_SR] = 0x40000000u;
        cpu.pc = kCode;
        const uint64_t before = psx_interp_instructions();
        psx_scheduler_run(&cpu);
        insns += psx_interp_instructions() - before;
    }
    state.SetItemsProcessed(int64_t(insns));
    state.counters["guest_insns_per_s"] = benchmark::Counter(double(insns), benchmark::Counter::kIsRate);
    gpu_ws_set_explicit_cull_sites(nullptr, 0, nullptr, 0, nullptr, 0);
    gpu_ws_set_branch_cull_sites(nullptr, 0, nullptr, 0, nullptr, 0);
    gpu_ws_reset_for_tests();
}

void BM_WsInterpNoSeam(benchmark::State& state) { run_loop(state); }
BENCHMARK(BM_WsInterpNoSeam)->Unit(benchmark::kMillisecond);

void BM_WsInterpSeamNoMatch(benchmark::State& state) {
    const uint32_t elsewhere = 0x80090000u;
    gpu_ws_set_explicit_cull_sites(nullptr, 0, &elsewhere, 1, nullptr, 0);
    run_loop(state);
}
BENCHMARK(BM_WsInterpSeamNoMatch)->Unit(benchmark::kMillisecond);

void BM_WsInterpSeamAtSites(benchmark::State& state) {
    const uint32_t slti = kSlti, bltz = kBltz;
    gpu_ws_set_explicit_cull_sites(nullptr, 0, &slti, 1, nullptr, 0);
    gpu_ws_set_branch_cull_sites(&bltz, 1, nullptr, 0, nullptr, 0);
    run_loop(state);
}
BENCHMARK(BM_WsInterpSeamAtSites)->Unit(benchmark::kMillisecond);

}  // namespace
