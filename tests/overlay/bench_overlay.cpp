// The overlay road's hot paths: one dispatch of a valid native candidate
// (PC index probe, page-generation validation, the call of a 17-instruction
// unit), the revalidation by CRC after a store into the unit's range, and a
// miss answered by the negative cache.
#include <benchmark/benchmark.h>

#include "overlay_cache_util.h"

using namespace ovtest;

namespace {

struct Machine {
    CPUState cpu{};
    TempDir tmp;
    bool ok = false;

    Machine() {
        psx_machine_power_on();
        psx_cpu_reset(&cpu);
        psx_cpu_publish(&cpu);
        overlay_loader_reset();
        const std::string root = tmp.path() + "/cache";
        PsxExeHeader h{};
        char err[128];
        ok = !publish(root, programs()[0]).empty() &&
            psx_exe_load_file(exe_path("ov_alu").c_str(), &h, err, sizeof err) &&
            overlay_loader_init(root.c_str(), "game", 0) == 1 && call(ENTRY) == 1;
    }
    ~Machine() {
        overlay_loader_reset();
        memory_set_sr_ptr(nullptr);
        psx_irq_set_cause_ptr(nullptr);
    }
    int call(uint32_t pc) {
        cpu.gpr[31] = 0x800A0010u;
        return overlay_loader_dispatch(&cpu, pc);
    }
};

void BM_DispatchNativeCandidate(benchmark::State& state) {
    Machine m;
    if (!m.ok) return state.SkipWithError("no unit");
    for (auto _ : state) benchmark::DoNotOptimize(m.call(ENTRY));
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_DispatchNativeCandidate);

void BM_RevalidateByCrcAfterWrite(benchmark::State& state) {
    Machine m;
    if (!m.ok) return state.SkipWithError("no unit");
    const uint32_t a = ENTRY + 0x20;
    const uint32_t v = psx_read_byte(a);
    for (auto _ : state) {
        psx_write_byte(a, v);  // same byte: the page moved, the CRC still matches
        benchmark::DoNotOptimize(m.call(ENTRY));
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_RevalidateByCrcAfterWrite);

void BM_MissFromNegativeCache(benchmark::State& state) {
    Machine m;
    if (!m.ok) return state.SkipWithError("no unit");
    m.call(ENTRY + 0x400);
    for (auto _ : state) benchmark::DoNotOptimize(m.call(ENTRY + 0x400));
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_MissFromNegativeCache);

}  // namespace
