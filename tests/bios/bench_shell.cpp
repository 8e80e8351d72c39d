// The shell's work inside its vertical-blank wait: one music tick that reads
// a row of the song (four channels), one between rows that runs the effect
// pass over that row, and one CD-ROM driver poll,
// native against interpreted.
#include <benchmark/benchmark.h>

#include "bios_diff.h"

namespace {

using namespace bios_diff_detail;

constexpr uint32_t SONG = 0x80033B6C;

// The song as the set-up leaves it, at row 0 with the row due.
void put_song(CPUState& cpu) {
    prepare(cpu, 0, nullptr, false);
    cpu.gpr[4] = SONG;
    cpu.gpr[5] = 0;
    cpu.gpr[31] = STOP;
    psx_dispatch_call(&cpu, 0x80033198u, STOP);  // the set-up, samples and all
}

// ticks = 6: the row is due; 1: a tick between rows, the effect pass.
void run_tick(benchmark::State& st, bool native, uint32_t ticks = 6) {
    CPUState cpu;
    put_song(cpu);
    if (!native) psx_bios_registry_clear();
    for (auto _ : st) {
        psx_host_write_word(0x80043D70u, ticks);
        psx_host_write_word(0x80043D78u, 0);  // row 0
        cpu.gpr[31] = STOP;
        psx_dispatch_call(&cpu, 0x800333C4u, STOP);
    }
    psx_bios_register(&DiraRUVO_psx_bios_backend);
    psx_bios_activate(&DiraRUVO_psx_bios_backend);
}
void BM_ShellMusicRowTick_Native(benchmark::State& st) { run_tick(st, true); }
void BM_ShellMusicRowTick_Interpreted(benchmark::State& st) { run_tick(st, false); }
BENCHMARK(BM_ShellMusicRowTick_Native);
BENCHMARK(BM_ShellMusicRowTick_Interpreted);
void BM_ShellMusicEffectTick_Native(benchmark::State& st) { run_tick(st, true, 1); }
void BM_ShellMusicEffectTick_Interpreted(benchmark::State& st) { run_tick(st, false, 1); }
BENCHMARK(BM_ShellMusicEffectTick_Native);
BENCHMARK(BM_ShellMusicEffectTick_Interpreted);

void run_poll(benchmark::State& st, bool native) {
    CPUState cpu;
    prepare(cpu, 0, nullptr, false);
    if (!native) psx_bios_registry_clear();
    for (auto _ : st) {
        psx_host_write_word(0x80043D8Cu, 5);  // waiting for the drive's answer
        cpu.gpr[4] = 0;
        cpu.gpr[31] = STOP;
        psx_dispatch_call(&cpu, 0x80030DB0u, STOP);
    }
    psx_bios_register(&DiraRUVO_psx_bios_backend);
    psx_bios_activate(&DiraRUVO_psx_bios_backend);
}
void BM_ShellCdPoll_Native(benchmark::State& st) { run_poll(st, true); }
void BM_ShellCdPoll_Interpreted(benchmark::State& st) { run_poll(st, false); }
BENCHMARK(BM_ShellCdPoll_Native);
BENCHMARK(BM_ShellCdPoll_Interpreted);

}  // namespace
