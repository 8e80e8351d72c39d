// The general formatter: one line of a typical debug print, through the
// test's output routine, native against interpreted.
#include <benchmark/benchmark.h>

#include "test_format_util.h"

namespace {

using namespace fmt_test;

void run_line(benchmark::State& st, bool native) {
    CPUState cpu;
    prepare(cpu, 0, nullptr, false);
    uint8_t* ram = memory_get_ram_ptr();
    const uint32_t out = install_output(ram);
    put(ram, FMT, "%s: frame %5d at %08x, %-8s|%3N\n");
    put(ram, T(0), "vsync");
    put(ram, T(1), "ok");
    const uint32_t args[] = {T(0), 1234, 0x80012345u, T(1), 42};
    for (uint32_t i = 0; i < 5; i++) wr32(ram, ARGS + 4 * i, args[i]);
    if (!native) psx_bios_registry_clear();  // no backend: every road ends in the interpreter
    for (auto _ : st) {
        wr32(ram, CTL + 0, OUT);
        wr32(ram, CTL + 4, LOG);
        cpu.gpr[4] = out;
        cpu.gpr[5] = CTX;
        cpu.gpr[6] = FMT;
        cpu.gpr[7] = ARGS;
        cpu.gpr[29] = STACK;
        cpu.gpr[31] = STOP;
        psx_dispatch_call(&cpu, FORMAT, STOP);
    }
    st.SetItemsProcessed(int64_t(st.iterations()));
    psx_bios_register(&DiraRUVO_psx_bios_backend);
    psx_bios_activate(&DiraRUVO_psx_bios_backend);
}
void BM_FormatLine_Native(benchmark::State& st) { run_line(st, true); }
void BM_FormatLine_Interpreted(benchmark::State& st) { run_line(st, false); }
BENCHMARK(BM_FormatLine_Native)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FormatLine_Interpreted)->Unit(benchmark::kMicrosecond);

}  // namespace
