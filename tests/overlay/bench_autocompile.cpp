// The compile command and what it buys, on the CPU-bound test programs:
// translation and compile time per KiB of captured guest code, and the same
// run interpreted and with its units (guest instructions per second of the
// interpreted count, so both sides count the same instructions).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "compile_workspace.h"

using namespace ovtest;

namespace {

struct ProgramWorkspace : CompileWorkspace {
    std::string program;
    bool ok = false;
    explicit ProgramWorkspace(const char* name) : program(name) {
        ok = run(std::string(PSXV_DEV_BIN) + " run-exe " + exe_path(name) + " --overlay-capture " + capture) == 0;
    }
};

// ov_hot: loads, stores and calls; ov_mix: the interpreter benchmark's ALU loop.
ProgramWorkspace& hot() {
    static ProgramWorkspace w("ov_hot");
    return w;
}
ProgramWorkspace& mix() {
    static ProgramWorkspace w("ov_mix");
    return w;
}

// "N KiB of guest code: translation T ms/KiB, compile C ms/KiB" from the tool's report.
void report(benchmark::State& state, const std::string& out) {
    const size_t at = out.find("KiB of guest code: translation ");
    if (at == std::string::npos) return;
    double t = 0, c = 0;
    std::sscanf(out.c_str() + at, "KiB of guest code: translation %lf ms/KiB, compile %lf ms/KiB", &t, &c);
    state.counters["translate_ms_per_KiB"] = t;
    state.counters["compile_ms_per_KiB"] = c;
}

void BM_TranslatePerKiB(benchmark::State& state) {
    ProgramWorkspace& w = hot();
    if (!w.ok) return state.SkipWithError("no capture");
    std::string out;
    for (auto _ : state) run(w.tool("--emit-only"), &out);
    report(state, out);
}
BENCHMARK(BM_TranslatePerKiB)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CompilePerKiB(benchmark::State& state) {
    ProgramWorkspace& w = hot();
    if (!w.ok) return state.SkipWithError("no capture");
    std::string out;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(w.cache);
        state.ResumeTiming();
        run(w.tool("--opt=-O2 --jobs 1"), &out);
    }
    report(state, out);
}
BENCHMARK(BM_CompilePerKiB)->Unit(benchmark::kMillisecond)->Iterations(2);

// The run's time in the scheduler and its interpreted instructions per
// second, from --stats ("... s of guest time in W s: ..., C M guest cycles per second (native and
// interpreted), M M interpreted instructions per second"), and the CPU time
// the run used (the figure a loaded machine disturbs least).
double run_program(const std::string& program, const std::string& extra, double* minsns, double* cpu) {
    std::string out;
    run(std::string(PSXV_DEV_BIN) + " run-exe " + exe_path(program) + " --stats " + extra, &out);
    const size_t at = out.find(" s of guest time in ");
    double wall = 0, rt = 0, c = 0, m = 0;
    if (at != std::string::npos)
        std::sscanf(
            out.c_str() + at,
            " s of guest time in %lf s: %lfx real time, %lf M guest cycles per second (native and interpreted), %lf M",
            &wall, &rt, &c, &m);
    if (minsns) *minsns = m;
    const size_t used = out.find("the run used ");
    if (cpu) *cpu = used == std::string::npos ? 0 : std::strtod(out.c_str() + used + 13, nullptr);
    return wall;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Each iteration runs the program interpreted and then native, one after the
// other, so that both meet the same load; the figures are the medians.
void native_versus_interpreted(benchmark::State& state, ProgramWorkspace& w) {
    if (!w.ok) return state.SkipWithError("no capture");
    run(w.tool("--opt=-O2"));
    const std::string native = "--overlay-cache " + w.cache + " --overlay-config-hash " + std::to_string(w.config_hash);
    std::vector<double> interp_wall, native_wall, interp_mips, interp_cpu, native_cpu;
    for (auto _ : state) {
        double m = 0, ic = 0, nc = 0;
        interp_wall.push_back(run_program(w.program, "", &m, &ic));
        interp_mips.push_back(m);
        native_wall.push_back(run_program(w.program, native, nullptr, &nc));
        interp_cpu.push_back(ic);
        native_cpu.push_back(nc);
    }
    // The same program both ways: the instruction count is the interpreted run's.
    const double iw = median(interp_wall), nw = median(native_wall), mips = median(interp_mips);
    state.counters["interp_MIPS"] = mips;
    state.counters["native_MIPS"] = nw > 0 ? mips * iw / nw : 0;
    state.counters["speedup"] = nw > 0 ? iw / nw : 0;
    const double ic = median(interp_cpu), nc = median(native_cpu);
    state.counters["speedup_cpu"] = nc > 0 ? ic / nc : 0;
}

void BM_NativeVersusInterpretedHot(benchmark::State& state) { native_versus_interpreted(state, hot()); }
BENCHMARK(BM_NativeVersusInterpretedHot)->Unit(benchmark::kMillisecond)->Iterations(5);
void BM_NativeVersusInterpretedMix(benchmark::State& state) { native_versus_interpreted(state, mix()); }
BENCHMARK(BM_NativeVersusInterpretedMix)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
