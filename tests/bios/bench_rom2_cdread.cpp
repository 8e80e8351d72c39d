// The CD sector read of the built-in BIOS: 4 MiB (2048 sectors) through the
// routine, hand-written fast path against the translated body, in calls of
// 16 sectors and of one. The kernel's CD calls are the test fakes, whose
// interpreted sector copy is part of every figure.
#include <benchmark/benchmark.h>

#include "test_rom2_fakes.h"

namespace {

using namespace rom2;

void BM_CdRead4MiB(benchmark::State& st) {
    const bool fast = st.range(0) != 0;
    const uint32_t per_call = uint32_t(st.range(1));
    CPUState cpu;
    bios_diff_detail::prepare(
        cpu, 0, [](CPUState&, uint8_t* ram) { install(ram, 1, {KEEP | 0x20}); }, false);
    const int saved = g_psx_cd_fastpath_enabled;
    g_psx_cd_fastpath_enabled = fast;
    uint64_t sectors = 0;
    for (auto _ : st) {
        for (uint32_t done = 0; done < 2048; done += per_call) {
            cpu.gpr[4] = per_call;
            cpu.gpr[5] = done % (DISC_SECTORS - per_call);
            cpu.gpr[6] = 0x80000000u | DEST;
            cpu.gpr[29] = bios_diff_detail::STACK;
            cpu.gpr[31] = bios_diff_detail::STOP;
            psx_dispatch_call(&cpu, 0xBFC03A78u, bios_diff_detail::STOP);
            if (cpu.gpr[2] != per_call) {
                st.SkipWithError("a read failed");
                break;
            }
        }
        sectors += 2048;
    }
    g_psx_cd_fastpath_enabled = saved;
    st.counters["sectors/s"] = benchmark::Counter(double(sectors), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CdRead4MiB)
    ->ArgNames({"fast", "per_call"})
    ->Args({0, 16})
    ->Args({1, 16})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace
