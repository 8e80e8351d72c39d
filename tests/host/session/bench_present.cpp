// The software present path per guest frame: the scan of the displayed area,
// and the whole present (scan, compare, upload, draw, swap) of a frame that
// changed and of one that did not, through SDL's OpenGL renderer on the
// offscreen video driver.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "gpu/gpu_backend.h"
#include "gpu/sw_raster.h"
#include "present/frame/present.h"
#include "psx_gpu.h"
#include "psx_machine.h"
#include "psx_widescreen.h"

namespace {

// A 320 x 240 display at VRAM 0,0 filled with one colour, display on.
void display_picture() {
    psx_machine_power_on();
    gpu_init();
    for (uint32_t w : {0x00000000u, 0x08000001u, 0x06C60260u, 0x07040010u, 0x05000000u, 0x03000000u}) gpu_write_gp1(w);
    for (uint32_t w : {0x02204080u, 0x00000000u, (240u << 16) | 320u}) gpu_write_gp0(w);
}

bool window_up() {
    if (sdl_window) return true;
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    sdl_window = SDL_CreateWindow("bench", 0, 0, 1280, 960, SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL);
    return sdl_window && ensure_sw_sdl_present() == 0;
}

void BM_PresentScan320x240(benchmark::State& state) {
    display_picture();
    PsxScanout scan;
    for (auto _ : state) {
        present_scan_display(&scan);
        benchmark::DoNotOptimize(scan.pixels);
    }
}
BENCHMARK(BM_PresentScan320x240);

// The same display native wide at 16:9 through the software renderer's wide
// surface (426 columns), at internal scale 1 and 2.
void BM_PresentScanNativeWide(benchmark::State& state) {
    display_picture();
    gr_backend_table_replace(&SW_BACKEND);
    sw_renderer_set_scale(int(state.range(0)));
    gpu_write_gp0(0xE4000000u | (239u << 10) | 319u);
    gpu_ws_configure(16, 9, 0, 0, 2);
    for (uint32_t w : {0x60204080u, 0x00000000u, (240u << 16) | 320u}) gpu_write_gp0(w);
    PsxScanout scan;
    if (!present_scan_display(&scan) || scan.width != 426 * int(state.range(0))) {
        state.SkipWithError("no native-wide scan");
        return;
    }
    for (auto _ : state) {
        present_scan_display(&scan);
        benchmark::DoNotOptimize(scan.pixels);
    }
    gpu_ws_configure(4, 3, 0, 0, 0);
    sw_renderer_set_scale(1);
}
BENCHMARK(BM_PresentScanNativeWide)->Arg(1)->Arg(2)->ArgName("scale");

// changed = 1: one pixel differs every frame, so every frame is uploaded and presented.
void BM_PresentFrame320x240(benchmark::State& state) {
    if (!window_up()) {
        state.SkipWithError("no offscreen OpenGL window");
        return;
    }
    display_picture();
    const bool changed = state.range(0) != 0;
    const uint64_t before = present_sw_presents();
    uint32_t colour = 0;
    for (auto _ : state) {
        if (changed)
            for (uint32_t w : {0x02000000u | ((colour += 8) & 0xFF), 0x00000000u, (1u << 16) | 16u}) gpu_write_gp0(w);
        PsxScanout scan;
        present_scan_display(&scan);
        present_sw_frame(scan);
    }
    state.counters["presents_per_frame"] =
        benchmark::Counter(double(present_sw_presents() - before) / double(state.iterations()));
}
BENCHMARK(BM_PresentFrame320x240)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace
