// The kernel drivers' hot paths: one pad packet on a port with a pad and on
// an empty one (the exchange gives up after its acknowledge wait), and one
// card data byte through the fast path, native against interpreted.
#include <benchmark/benchmark.h>

#include "bios_diff.h"
#include "psx_sio.h"

namespace {

using namespace bios_diff_detail;

void run_exchange(benchmark::State& st, uint32_t port, bool native) {
    CPUState cpu;
    prepare(cpu, 0, nullptr, false);
    put_pad_exchange();
    const CPUState base = cpu;
    if (!native) psx_bios_registry_clear();
    for (auto _ : st) {
        cpu = base;
        cpu.gpr[4] = port;
        psx_dispatch_call(&cpu, 0x3A4C, STOP);
    }
    if (memory_get_ram_ptr()[port ? 0x7F40 : 0x7F00] != (port ? 0xFF : 0x00))
        st.SkipWithError("the exchange did not end as expected");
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

// One data byte of a card sector through the data-block fast path, as the
// exception entry calls it on IRQ7, native against interpreted; and the
// loop without the call, what both pay around it.
enum class Road { NATIVE, INTERPRETED, NONE };
template <Road ROAD>
void run_fast_path(benchmark::State& st) {
    CPUState cpu;
    prepare(cpu, 0, nullptr, false);
    constexpr uint32_t BUF = 0x90000;
    put_card_fast_path(4);
    const CPUState base = cpu;
    if (ROAD == Road::INTERPRETED) psx_bios_registry_clear();
    for (auto _ : st) {
        cpu = base;
        cpu.gpr[31] = STOP;
        psx_host_write_word(0x4C40, 1);
        psx_host_write_word(0x4C30, 5);
        psx_host_write_word(0x4C38, 0x80000000u | (BUF + 5));
        psx_irq_raise(7, 0);
        if (ROAD == Road::NONE) benchmark::DoNotOptimize(cpu);
        else psx_dispatch_call(&cpu, 0x3554, STOP);
    }
    if (ROAD != Road::NONE && psx_read_word(0x4C30) != 6) st.SkipWithError("the fast path moved no byte");
    psx_bios_register(&DiraRUVO_psx_bios_backend);
    psx_bios_activate(&DiraRUVO_psx_bios_backend);
}
void BM_CardFastPathByte_Native(benchmark::State& st) { run_fast_path<Road::NATIVE>(st); }
void BM_CardFastPathByte_Interpreted(benchmark::State& st) { run_fast_path<Road::INTERPRETED>(st); }
void BM_CardFastPathByte_Harness(benchmark::State& st) { run_fast_path<Road::NONE>(st); }
BENCHMARK(BM_CardFastPathByte_Native)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CardFastPathByte_Interpreted)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CardFastPathByte_Harness)->Unit(benchmark::kMicrosecond);

}  // namespace
