// CPU-side costs of the GL present: an unchanged picture that the dirty
// grid lets skip its present, a drawn present with its swap, the dirty-grid
// test of a display rectangle, a drawn present with and without bloom, the dynamic-resolution frame controller and
// the telemetry's cadence over a full ring.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <cstdlib>
#include <vector>

#include "gl/gl_internal.h"
#include "gl/gl_renderer.h"
#include "gpu/gpu_backend.h"
#include "present/dynres/dynres.h"
#include "present/opengl/gl_present.h"
#include "present/frame/present_telemetry.h"
#include "psx_gpu.h"

namespace {

bool gl_up() {
    static int ok = -1;
    if (ok < 0) {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        ok = gl_renderer_open_offscreen(1);
        if (ok) {
            gpu_init();
            gr_set_backend(1);
            gr_init(gpu_get_vram_ptr());
            // The offscreen driver keeps a window's first size: make it 1280 x 720.
            SDL_Window* w = SDL_CreateWindow("psxvantro", 0, 0, 1280, 720, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
            if (w && SDL_GL_MakeCurrent(w, static_cast<SDL_GLContext>(gl::ctx_state.ctx)) == 0) {
                SDL_DestroyWindow(gl::ctx_state.win);
                gl::ctx_state.win = w;
            }
        }
    }
    return ok == 1;
}

void BM_PresentUnchangedSkips(benchmark::State& st) {
    if (!gl_up()) return st.SkipWithError("no OpenGL context");
    gl_renderer_invalidate_present();
    for (int i = 0; i < 9; i++) gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    for (auto _ : st) gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    GlPresentCounters c{};
    gl_present_counters(&c);
    st.counters["skipped"] = double(c.skipped);
}
BENCHMARK(BM_PresentUnchangedSkips);

void BM_PresentDrawnAndSwapped(benchmark::State& st) {
    if (!gl_up()) return st.SkipWithError("no OpenGL context");
    for (auto _ : st) {
        present_dirty_rect(0, 0, 15, 15, 1);
        gl_renderer_present_vram(0, 0, 320, 240, int(st.range(0)), 1);
    }
}
BENCHMARK(BM_PresentDrawnAndSwapped)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A drawn present of a 1280 x 720 window until the GPU is done with it:
// without bloom (0), with bloom over a picture where nothing glows (1), and
// with bloom over an additive rectangle of a quarter of the picture (2: the
// mask, bright, blur and composite passes).
void BM_PresentFinishedWithBloom(benchmark::State& st) {
    if (!gl_up()) return st.SkipWithError("no OpenGL context");
    gl_renderer_set_bloom(st.range(0) ? 1.0f : 0.0f);
    gr_fill_rect(0, 0, 320, 240, 0x0842);
    if (st.range(0) == 2) {
        gr_set_semi_transparency(1, 1);
        gr_draw_flat_rect(80, 60, 160, 120, 0x6F7B);
        gr_set_semi_transparency(0, 0);
    }
    for (auto _ : st) {
        present_dirty_rect(0, 0, 15, 15, 1);
        gl_renderer_present_vram(0, 0, 320, 240, 1, 1);
        p_glFinish();
    }
    gl_renderer_set_bloom(0.0f);
}
BENCHMARK(BM_PresentFinishedWithBloom)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_PresentDirtyGridTest(benchmark::State& st) {
    if (!gl_up()) return st.SkipWithError("no OpenGL context");
    present_dirty_rect(0, 0, 1023, 511, 0);
    int hits = 0;
    for (auto _ : st) benchmark::DoNotOptimize(hits += gl_renderer_present_rect_dirty(0, 0, 640, 480));
}
BENCHMARK(BM_PresentDirtyGridTest);

void BM_DynresSample(benchmark::State& st) {
    DynresController c;
    dynres_init(&c, nullptr, 1, 4, 4);
    double t = 0;
    const DynresSample s{1.0 / 60, 1.0 / 60, 0.5 / 60, 0};
    for (auto _ : st) benchmark::DoNotOptimize(dynres_sample(&c, t += 1.0 / 60, &s));
}
BENCHMARK(BM_DynresSample);

// The cadence over a full ring: 4096 intervals read and sorted.
void BM_TelemetryCadenceSort(benchmark::State& st) {
    uint64_t t = 1;
    uint32_t x = 12345;
    for (int i = 0; i < 5000; i++) {
        x = x * 1103515245u + 12345u;
        psx_video_telemetry_present_at(1, t += 16000 + (x >> 20));
    }
    PsxVideoCadence c{};
    for (auto _ : st) {
        psx_video_telemetry_cadence(0, 0, &c);
        benchmark::DoNotOptimize(c.p99_us);
    }
    st.counters["swaps"] = c.swaps;
}
BENCHMARK(BM_TelemetryCadenceSort)->Unit(benchmark::kMicrosecond);

}  // namespace
