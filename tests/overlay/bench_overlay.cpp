// The overlay road's hot paths: one dispatch of a valid native candidate
// (PC index probe, page-generation validation, the call of a 17-instruction
// unit), the revalidation by CRC after a store into the unit's range, a
// miss answered by the negative cache, a guest call from one translated
// unit into another, a register call of two, and the loader's look-up of a
// library among the thousands a cache may index.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "compile_workspace.h"
#include "overlay/loader_state.h"
#include "psx_cpu_context.h"

using namespace ovtest;

namespace {

struct Machine {
    CPUState cpu{};
    TempDir tmp;
    bool ok = false;

    Machine() {
        const std::string root = tmp.path() + "/cache";
        ok = !publish(root, programs()[0]).empty() && start("ov_alu", root, 0);
    }
    // The units the compile command made of a program's capture, loaded.
    explicit Machine(const CompileWorkspace& w, const std::string& program) {
        ok = start(program, w.cache, w.config_hash);
    }
    bool start(const std::string& program, const std::string& root, uint32_t config_hash) {
        psx_machine_power_on();
        psx_cpu_reset(&cpu);
        psx_cpu_publish(&cpu);
        overlay_loader_reset();
        PsxExeHeader h{};
        char err[128];
        return psx_exe_load_file(exe_path(program).c_str(), &h, err, sizeof err) &&
            overlay_loader_init(root.c_str(), "game", config_hash) == 1;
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
    if (!m.ok || m.call(ENTRY) != 1) return state.SkipWithError("no unit");
    for (auto _ : state) benchmark::DoNotOptimize(m.call(ENTRY));
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_DispatchNativeCandidate);

void BM_RevalidateByCrcAfterWrite(benchmark::State& state) {
    Machine m;
    if (!m.ok || m.call(ENTRY) != 1) return state.SkipWithError("no unit");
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
    if (!m.ok || m.call(ENTRY) != 1) return state.SkipWithError("no unit");
    m.call(ENTRY + 0x400);
    for (auto _ : state) benchmark::DoNotOptimize(m.call(ENTRY + 0x400));
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_MissFromNegativeCache);

// A call of f through a site bound to it, as a unit's call site makes it
// once the first pass bound the site: the check of the bound callee and the
// call, without the PC index (but for the ordinary pass the road makes now
// and then).
void BM_BoundCallOfAUnit(benchmark::State& state) {
    Machine m;
    if (!m.ok || m.call(ENTRY) != 1) return state.SkipWithError("no unit");
    ov::fp_on();  // the fingerprint log known off, as the first dispatch of a run leaves it
    PsxCallSite site{};
    m.cpu.gpr[31] = 0x800A0010u;
    if (overlay_loader_dispatch_site(&m.cpu, ENTRY, &site) || m.call(ENTRY) != 1) return state.SkipWithError("no bind");
    int64_t ordinary = 0;
    for (auto _ : state) {
        m.cpu.gpr[31] = 0x800A0010u;
        if (!overlay_loader_dispatch_site(&m.cpu, ENTRY, &site)) ordinary += m.call(ENTRY);
    }
    if (ordinary * 1000 > int64_t(state.iterations())) state.SkipWithError("the calls left the bound road");
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_BoundCallOfAUnit);

// The program run interpreted with a capture and the capture compiled.
bool compiled(CompileWorkspace& w, const std::string& program, benchmark::State& state) {
    std::string out;
    w.run_exe(program, "--overlay-capture " + w.capture);
    if (w.compile(&out, "--opt=-O2") == 0) return true;
    state.SkipWithError("the compile failed");
    return false;
}

// ov_hot's f, translated from its capture, with one turn of its loop: its
// call of g (another unit) is most of the dispatch.
void BM_CallBetweenUnits(benchmark::State& state) {
    CompileWorkspace w;
    if (!compiled(w, "ov_hot", state)) return;
    Machine m(w, "ov_hot");
    if (!m.ok) return state.SkipWithError("no units");
    auto f = [&] {
        m.cpu.gpr[4] = 0x12345;
        m.cpu.gpr[5] = 1;
        m.cpu.gpr[29] = 0x801FFF00u;
        return m.call(ENTRY);
    };
    if (f() != 1 || m.cpu.pc != 0x800A0010u) return state.SkipWithError("f did not run native");
    for (auto _ : state) benchmark::DoNotOptimize(f());
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_CallBetweenUnits);

// ov_callptr's f, which calls g or h through a register as a bit of its
// argument says: one call site, two callees taken in turn.
void BM_RegisterCallOfTwoUnits(benchmark::State& state) {
    CompileWorkspace w;
    if (!compiled(w, "ov_callptr", state)) return;
    Machine m(w, "ov_callptr");
    if (!m.ok) return state.SkipWithError("no units");
    uint32_t arg = 0;
    auto f = [&] {
        m.cpu.gpr[4] = arg ^= 4;
        m.cpu.gpr[20] = 0x800A0380u;  // the table of g and h
        m.cpu.gpr[29] = 0x801FFF00u;
        return m.call(ENTRY);
    };
    for (int i = 0; i < 2; i++)
        if (f() != 1 || m.cpu.pc != 0x800A0010u) return state.SkipWithError("f did not run native");
    for (auto _ : state) benchmark::DoNotOptimize(f());
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_RegisterCallOfTwoUnits);

// A start asks for every library whether it is indexed and whether it is
// loaded: one look-up of a path among as many as a cache index holds.
std::vector<std::string> s_lib_paths;
void BM_FindLibraryPathAmongMany(benchmark::State& state) {
    s_lib_paths.clear();
    for (int i = 0; i < ov::CACHE_IDX_CAP; i++)
        s_lib_paths.push_back("/cache/game/gcc/linux-x64/cg/seg-kseg0/" + std::to_string(0x10000 + i * 64) +
                              "_DC4E08D9_00910C8F.so");
    auto* x = new ov::PathIndex{};
    for (size_t i = 0; i < s_lib_paths.size(); i++) ov::path_index_add(*x, s_lib_paths[i].c_str(), int32_t(i));
    const auto path_of = [](int32_t i) { return s_lib_paths[size_t(i)].c_str(); };
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ov::path_index_find(*x, s_lib_paths[i].c_str(), path_of));
        if (++i == s_lib_paths.size()) i = 0;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    delete x;
}
BENCHMARK(BM_FindLibraryPathAmongMany);

}  // namespace
