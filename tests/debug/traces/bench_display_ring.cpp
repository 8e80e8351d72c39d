// The display ring's take at a vertical blank, on the software renderer with
// the GPU's written rows tracked: a frame whose picture (240 rows of a 320
// wide band) the GPU drew again, the same as before (Arg 0) or changed
// (Arg 1), the rest of VRAM left alone.
#include <benchmark/benchmark.h>

#include "debug/server/debug_internal.h"
#include "gpu/gpu_backend.h"
#include "psx_gpu.h"
#include "psx_machine.h"

namespace {

void fill(uint32_t colour, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    for (uint32_t word : {0x02000000u | colour, y << 16 | x, h << 16 | w}) gpu_write_gp0(word);
}

void BM_DisplayRingFrame(benchmark::State& st) {
    psx_machine_power_on();
    gpu_init();
    gr_backend_table_replace(&SW_BACKEND);
    gpu_vram_dirty_set_tracking(1);
    for (uint32_t w : {0x00000000u, 0x08000001u, 0x06C60260u, 0x07040010u, 0x03000000u}) gpu_write_gp1(w);
    const bool changed = st.range(0) != 0;
    uint32_t f = uint32_t(s_frame_count);
    for (auto _ : st) {
        st.PauseTiming();
        fill(changed ? (f * 0x010203u) & 0xFFFFFF : 0x204060u, 0, 0, 320, 240);
        s_frame_count = ++f;
        st.ResumeTiming();
        debug_display_ring_record();
    }
    gpu_vram_dirty_set_tracking(0);
}
BENCHMARK(BM_DisplayRingFrame)->Arg(0)->Arg(1)->ArgName("changed")->Unit(benchmark::kMicrosecond);

}  // namespace
