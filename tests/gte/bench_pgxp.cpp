// Cost of precision tracking: interpreter throughput on a vertex pipeline
// loop with tracking off, on, and on with CPU mode; RTPT with and without
// tracking.
#include <benchmark/benchmark.h>

#include "pgxp_guest_util.h"
#include "psx_gte.h"
#include "psx_pgxp.h"

namespace {

// The range argument picks the mode: 0 leaves tracking off, 1 turns it on, 2 adds CPU mode. Both
// switches outlive the function, so they are cleared after the loop and the next benchmark starts
// with tracking off. The timed part includes bringing up the machine and loading the program,
// since run_guest_in_process does both on every call.
void BM_InterpreterPipeline(benchmark::State& state) {
    const int mode = int(state.range(0));
    pgxp_set_enabled(mode > 0);
    pgxp_set_cpu_mode(mode > 1);
    uint64_t insns = 0;
    for (auto _ : state) {
        const uint64_t before = psx_interp_instructions();
        const GuestRunResult r = run_guest_in_process("pgxp_loop", 200000000);
        // The guest leaves 0x600D in v0 (register 2) when it reaches its end, so a run cut short
        // by the cycle bound is reported as an error rather than as a speed.
        if (!r.loaded || r.cpu.gpr[2] != 0x600Du) state.SkipWithError("the loop did not finish");
        insns += psx_interp_instructions() - before;
    }
    pgxp_set_enabled(0);
    pgxp_set_cpu_mode(0);
    // Items are guest instructions, not loop passes, so the item rate is interpreter throughput.
    state.SetItemsProcessed(int64_t(insns));
    state.counters["guest_insns_per_s"] = benchmark::Counter(double(insns), benchmark::Counter::kIsRate);
    state.SetLabel(mode == 0 ? "tracking off" : mode == 1 ? "tracking on" : "tracking on, CPU mode");
}
BENCHMARK(BM_InterpreterPipeline)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_GteRtptTracking(benchmark::State& state) {
    pgxp_set_enabled(int(state.range(0)));
    CPUState cpu{};
    // Only the diagonal of the rotation is set; the other entries stay zero from cpu{}. With TRZ =
    // 0x300 and VZ = 0, all three vertices project at depth 0x300.
    gte_write_ctrl(&cpu, 0, 0x1000);
    gte_write_ctrl(&cpu, 2, 0x1000);
    gte_write_ctrl(&cpu, 4, 0x1000);
    gte_write_ctrl(&cpu, 7, 0x300);
    // The offsets are 16.16 with a fraction, 160.25 here and 120.75 below, so the exact screen
    // positions are not whole pixels.
    gte_write_ctrl(&cpu, 24, 0x00A04000);
    gte_write_ctrl(&cpu, 25, 0x0078C000);
    gte_write_ctrl(&cpu, 26, 300);
    gte_write_data(&cpu, 0, 0xFFEB0025u);
    gte_write_data(&cpu, 2, 0x002BFFC9u);
    gte_write_data(&cpu, 4, 0x003C0047u);
    for (auto _ : state) {
        psx_hle_gte_execute(&cpu, GTE_CMD_RTPT | GTE_CMD_SF);
        benchmark::DoNotOptimize(cpu.gte_data[14]);
    }
    pgxp_set_enabled(0);
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(state.range(0) ? "tracking on" : "tracking off");
}
BENCHMARK(BM_GteRtptTracking)->Arg(0)->Arg(1);

}  // namespace

namespace {

// What a translated instruction pays for its hook with tracking off.
void BM_PgxpHookOff(benchmark::State& state) {
    pgxp_set_enabled(0);
    CPUState cpu{};
    uint32_t v = 1;
    for (auto _ : state) {
        psx_pgxp_alu(&cpu, 0x01095021u, v, v, 1);  // addu t2, t0, t1
        // The word is lw t2, 0(t0); the one passed to the store hook is sw t2, 0(t0). Three hooks
        // run per pass, hence the factor 3 in the item count.
        psx_pgxp_load(&cpu, 0x8D0A0000u, 0x80100000u, v);
        psx_pgxp_store(&cpu, 0xAD0A0000u, 0x80100000u, v);
        benchmark::DoNotOptimize(++v);
    }
    state.SetItemsProcessed(state.iterations() * 3);
}
BENCHMARK(BM_PgxpHookOff);

}  // namespace
