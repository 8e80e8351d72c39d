// The kernel drivers' hot paths: one pad packet on a port with a pad and on
// an empty one (the exchange gives up after its acknowledge wait), native
// against interpreted.
#include <benchmark/benchmark.h>

#include "bios_diff.h"
#include "psx_sio.h"

namespace {

using namespace bios_diff_detail;

void run_exchange(benchmark::State& st, uint32_t port, bool native) {
    CPUState cpu;
    prepare(cpu, 0, nullptr, false);
    sio_connect_pad(0);
    sio_set_pad_state(0xFFF7);
    psx_host_write_word(0xAEDC, 0x80007F00u);
    psx_host_write_word(0xAEE0, 0x80007F40u);
    psx_host_write_word(0xAEC0, 0);
    psx_host_write_word(0xAEC4, 0);
    const CPUState base = cpu;
    if (!native) psx_bios_registry_clear();
    for (auto _ : st) {
        cpu = base;
        cpu.gpr[4] = port;
        psx_dispatch_call(&cpu, 0x3A4C, STOP);
    }
    if (memory_get_ram_ptr()[port ? 0x7F40 : 0x7F00] != (port ? 0xFF : 0x00)) st.SkipWithError("the exchange did not end as expected");
    psx_bios_register(&DiraRUVO_psx_bios_backend);
    psx_bios_activate(&DiraRUVO_psx_bios_backend);
}
void BM_PadPacket_Native(benchmark::State& st) { run_exchange(st, 0, true); }
void BM_PadPacket_Interpreted(benchmark::State& st) { run_exchange(st, 0, false); }
void BM_EmptyPortPacket_Native(benchmark::State& st) { run_exchange(st, 1, true); }
void BM_EmptyPortPacket_Interpreted(benchmark::State& st) { run_exchange(st, 1, false); }
BENCHMARK(BM_PadPacket_Native)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PadPacket_Interpreted)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EmptyPortPacket_Native)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EmptyPortPacket_Interpreted)->Unit(benchmark::kMicrosecond);

}  // namespace
