// Cost of a whole-machine state save + load (2 MiB RAM), and of the raw
// capture a rewind ring takes once per frame.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "cpu_state.h"
#include "psx_cpu_context.h"
#include "psx_clock.h"
#include "psx_devices.h"
#include "psx_dirty_ram.h"
#include "psx_dma.h"
#include "psx_gpu.h"
#include "psx_irq.h"
#include "psx_machine.h"
#include "psx_memory.h"
#include "psx_state.h"
#include "psx_timers.h"
#include "state/savestate_menu.h"

namespace {

CPUState& machine() {
    static CPUState cpu{};
    static bool up = false;
    if (!up) {
        psx_machine_power_on();
        psx_cpu_reset(&cpu);
        psx_cpu_publish(&cpu);
        uint8_t* ram = memory_get_ram_ptr();
        for (uint32_t i = 0; i < memory_get_ram_bytes(); ++i) ram[i] = uint8_t(i * 7 + (i >> 11));
        up = true;
    }
    return cpu;
}

using Saver = int (*)(CPUState*, uint32_t, uint32_t, uint8_t**, size_t*);

// A whole-machine save through one writer, and its load back when asked.
void save_then_load(benchmark::State& st, Saver save, bool load) {
    CPUState& cpu = machine();
    for (auto _ : st) {
        uint8_t* p = nullptr;
        size_t n = 0;
        save(&cpu, 1, 2, &p, &n);
        if (load) boot_state_load_buffer_quiet(p, n, 1, 2, &cpu);
        std::free(p);
        st.counters["bytes"] = double(n);
    }
}

void BM_SaveLoadCompressed(benchmark::State& st) { save_then_load(st, boot_state_save_buffer, true); }
BENCHMARK(BM_SaveLoadCompressed)->Unit(benchmark::kMillisecond);

// The save half alone: where the compressed road spends its time.
void BM_SaveCompressed(benchmark::State& st) { save_then_load(st, boot_state_save_buffer, false); }
BENCHMARK(BM_SaveCompressed)->Unit(benchmark::kMillisecond);

void BM_SaveLoadRaw(benchmark::State& st) { save_then_load(st, boot_state_save_buffer_raw, true); }
BENCHMARK(BM_SaveLoadRaw)->Unit(benchmark::kMillisecond);

// One rewind snapshot: a raw capture into a block recycled from the last one.
void BM_RewindSnapshot(benchmark::State& st) {
    CPUState& cpu = machine();
    uint8_t* block = nullptr;
    size_t cap = 0, n = 0;
    for (auto _ : st) boot_state_capture_raw(&cpu, 1, 2, &block, &cap, &n);
    std::free(block);
}
BENCHMARK(BM_RewindSnapshot)->Unit(benchmark::kMicrosecond);

// The digests the determinism self-check takes at the end of every frame it
// records or replays.
void BM_SelfcheckFrameDigests(benchmark::State& st) {
    CPUState& cpu = machine();
    for (auto _ : st) {
        CPUState copy = cpu;
        copy.pc = 0;
        NetplayCoreDigestParts core;
        NetplaySioDigestParts sio;
        netplay_core_digest_parts(&copy, &core);
        uint32_t x = netplay_av_digest() ^ netplay_aux_digest() ^ netplay_cdrom_digest() ^ netplay_spad_digest() ^
            netplay_dma_digest() ^ netplay_sio_digest_parts(&sio);
        benchmark::DoNotOptimize(x);
        benchmark::DoNotOptimize(core);
    }
}
BENCHMARK(BM_SelfcheckFrameDigests)->Unit(benchmark::kMicrosecond);

// One redraw of the 640 x 480 save-state menu (no slot files: every card "NEW").
void BM_SavestateMenuRedraw(benchmark::State& st) {
    psx_savestate_menu_set_state(1, 5);
    for (auto _ : st) {
        psx_savestate_menu_note_slots_changed();
        const uint32_t* px = nullptr;
        int w = 0, h = 0;
        psx_savestate_menu_overlay_image(&px, &w, &h);
        benchmark::DoNotOptimize(px);
    }
    psx_savestate_menu_set_state(0, 0);
}
BENCHMARK(BM_SavestateMenuRedraw)->Unit(benchmark::kMicrosecond);

}  // namespace
