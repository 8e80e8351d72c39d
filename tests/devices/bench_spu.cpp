// The mixer's cost per host frame: 735 output frames with all 24 voices
// sounding, reverb writing, pitch modulation and noise on some voices.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "devices/spu_internal.h"
#include "psx_clock.h"
#include "psx_spu.h"

namespace {

constexpr uint32_t REG = SPU_REG_BASE;

void w(uint32_t off, uint32_t v) { spu_write(REG + off, v); }

void setup_scene(bool reverb) {
    psx_cycles_reset_for_boot();
    spu_init();
    w(0x1AA, 0x8000 | (reverb ? 0x80 : 0) | (0x6 << 10));
    w(0x180, 0x3FFF);
    w(0x182, 0x3FFF);
    w(0x184, 0x3000);
    w(0x186, 0x3000);
    w(0x1A2, 0xC000);
    for (uint32_t i = 0; i < 32; i++) w(0x1C0 + 2 * i, uint16_t(0x80 + 0x3F1 * i));
    // Blocks of varied samples, looping over 64 blocks.
    w(0x1A6, 0x1000 / 8);
    for (uint32_t b = 0; b < 64; b++) {
        const uint8_t flags = b == 0 ? 4 : b == 63 ? 3 : 0;
        w(0x1A8, uint32_t((b % 5) << 4 | (b % 12)) | (uint32_t(flags) << 8));
        for (uint32_t i = 0; i < 7; i++) w(0x1A8, (b * 7 + i) * 0x1357u & 0xFFFF);
    }
    for (uint32_t v = 0; v < 24; v++) {
        const uint32_t base = 16 * v;
        w(base + 0, 0x2000);
        w(base + 2, 0x8000 | 0x20);  // sweeping
        w(base + 4, 0x0800 + 0x100 * v);
        w(base + 6, 0x1000 / 8);
        w(base + 8, 0x80FF);
        w(base + 0xA, 0x4A8F);
    }
    w(0x190, 0xAAAA);  // pitch modulation
    w(0x194, 0x0101);  // noise
    w(0x198, 0xFFFF);  // reverb sends
    w(0x19A, 0x00FF);
    w(0x188, 0xFFFF);
    w(0x18A, 0x00FF);
}

// The second Arg 0 mixes every voice frame by frame, as before sounding
// voices were mixed one after the other over the batch.
void BM_CatchUpOneFrame(benchmark::State& state) {
    setup_scene(state.range(0) != 0);
    spu::voice_runs_whole(state.range(1) != 0);
    uint32_t sink[SPU_BATCH_FRAMES];
    for (auto _ : state) {
        psx_cycle_count += 735ull * SPU_CYCLES_PER_SAMPLE;
        spu_catch_up();
        spu_output_pop(sink, SPU_BATCH_FRAMES);
        benchmark::DoNotOptimize(sink[0]);
    }
    spu::voice_runs_whole(true);
    state.SetItemsProcessed(state.iterations() * 735);
    state.SetLabel(std::string(state.range(0) ? "24 voices, reverb on" : "24 voices, reverb off") +
                   (state.range(1) ? ", voices whole" : ", frame by frame"));
}
BENCHMARK(BM_CatchUpOneFrame)->Args({1, 0})->Args({1, 1})->Args({0, 0})->Args({0, 1})->Unit(benchmark::kMicrosecond);

void BM_CatchUpIdle(benchmark::State& state) {
    psx_cycles_reset_for_boot();
    spu_init();
    w(0x1AA, state.range(0) ? 0x8080 : 0x8000);
    uint32_t sink[SPU_BATCH_FRAMES];
    for (auto _ : state) {
        psx_cycle_count += 735ull * SPU_CYCLES_PER_SAMPLE;
        spu_catch_up();
        spu_output_pop(sink, SPU_BATCH_FRAMES);
    }
    state.SetLabel(state.range(0) ? "no voice needs work, reverb on" : "no voice needs work, reverb off");
}
BENCHMARK(BM_CatchUpIdle)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// Four voices keyed off that step on over their blocks, as a game leaves
// them between sounds, and nothing sounding: Arg 0 mixes them frame by
// frame, as before their batch went at once (and, with nothing left to
// hear, as a silent batch).
void BM_CatchUpOffVoices(benchmark::State& state) {
    setup_scene(false);
    w(0x190, 0);
    w(0x194, 0);
    w(0x184, 0);  // the reverb returns nothing
    w(0x186, 0);
    for (uint32_t v = 0; v < 24; v++) {
        w(16 * v + 2, 0x2000);  // fixed volumes
        w(16 * v + 4, v < 4 ? 0x1000 : 0);
        w(16 * v + 0xA, 0x0004);  // a release of a few frames
    }
    w(0x18C, 0xFFFF);
    w(0x18E, 0x00FF);
    uint32_t sink[SPU_BATCH_FRAMES];
    for (int i = 0; i < 8; i++) {  // the releases end
        psx_cycle_count += 735ull * SPU_CYCLES_PER_SAMPLE;
        spu_catch_up();
        spu_output_pop(sink, SPU_BATCH_FRAMES);
    }
    spu::off_voices_whole(state.range(0) != 0);
    for (auto _ : state) {
        psx_cycle_count += 735ull * SPU_CYCLES_PER_SAMPLE;
        spu_catch_up();
        spu_output_pop(sink, SPU_BATCH_FRAMES);
        benchmark::DoNotOptimize(sink[0]);
    }
    spu::off_voices_whole(true);
    state.SetItemsProcessed(state.iterations() * 735);
    state.SetLabel(state.range(0) ? "keyed-off voices whole" : "keyed-off voices frame by frame");
}
BENCHMARK(BM_CatchUpOffVoices)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
