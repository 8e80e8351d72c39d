// Software rasteriser throughput in pixels per second, and the cost of a
// GPUSTAT read (the guest's busy-wait path).
#include <benchmark/benchmark.h>

#include "gpu/sw_raster.h"
#include "psx_gpu.h"

namespace {

// A triangle of 640 x 480 / 2 covered pixels inside the drawing area.
constexpr int kTriW = 640, kTriH = 480;
constexpr double kTriPixels = kTriW * kTriH / 2.0;

void setup(bool semi = false) {
    gpu_init();
    sw_set_draw_area(0, 0, 1023, 511);
    sw_set_semi_transparency(semi ? 1 : 0, 0);
    sw_set_mask_bits(0, 0);
    // A texture page with every texel opaque, and CLUTs of opaque colours.
    uint16_t* vram = gpu_get_vram_ptr();
    for (int y = 0; y < 256; y++)
        for (int x = 640; x < 896; x++) vram[y * 1024 + x] = uint16_t(0x1111 + x * 7 + y * 13) | 1;
    for (int i = 0; i < 256; i++) vram[500 * 1024 + i] = uint16_t(0x4210 + i);
}

void rate(benchmark::State& st, double pixels) {
    st.counters["px/s"] = benchmark::Counter(pixels * double(st.iterations()), benchmark::Counter::kIsRate);
}

void BM_FillRect(benchmark::State& st) {
    setup();
    for (auto _ : st) sw_fill_rect(0, 0, 1024, 512, 0x1234);
    rate(st, 1024.0 * 512.0);
}

// The guest's clear of a 640 x 480 screen, from the top left or wrapping
// at VRAM's right and bottom edges, at scale 1 and with the high-resolution
// copy of scale 2.
void BM_FillScreen(benchmark::State& st) {
    setup();
    sw_renderer_set_scale(int(st.range(1)));
    const int at = st.range(0) ? 512 : 0;
    for (auto _ : st) {
        sw_fill_rect(at, at, 640, 480, 0x1234);
        benchmark::ClobberMemory();
    }
    sw_renderer_set_scale(1);
    rate(st, 640.0 * 480.0);
}

void BM_FlatRect(benchmark::State& st) {
    setup();
    for (auto _ : st) sw_draw_flat_rect(0, 0, 512, 256, 0x1234);
    rate(st, 512.0 * 256.0);
}

void BM_FlatRectSemi(benchmark::State& st) {
    setup(true);
    for (auto _ : st) sw_draw_flat_rect(0, 0, 512, 256, 0x1234);
    rate(st, 512.0 * 256.0);
}

void BM_TexturedRect(benchmark::State& st) {
    setup();
    sw_set_color_modulation(128, 128, 128, 0);
    const uint16_t page = uint16_t(10 | (st.range(0) << 7));
    for (auto _ : st) sw_draw_textured_rect(0, 0, 256, 256, 0, 0, 0, 500, page);
    rate(st, 256.0 * 256.0);
}

void BM_FlatTriangle(benchmark::State& st) {
    setup();
    for (auto _ : st) sw_draw_flat_triangle(0, 0, kTriW, 0, 0, kTriH, 0x1234);
    rate(st, kTriPixels);
}

void BM_GouraudTriangle(benchmark::State& st) {
    setup();
    for (auto _ : st) sw_draw_gouraud_triangle(0, 0, 0x001F, kTriW, 0, 0x03E0, 0, kTriH, 0x7C00);
    rate(st, kTriPixels);
}

void BM_TexturedTriangle(benchmark::State& st) {
    setup();
    sw_set_color_modulation(128, 128, 128, 0);
    const uint16_t page = uint16_t(10 | (st.range(0) << 7));
    for (auto _ : st) sw_draw_textured_triangle(0, 0, 0, 0, kTriW, 0, 255, 0, 0, kTriH, 0, 255, 0, 500, page);
    rate(st, kTriPixels);
}

void BM_ShadedTexturedTriangle(benchmark::State& st) {
    setup();
    const uint16_t page = uint16_t(10 | (st.range(0) << 7));
    for (auto _ : st)
        sw_draw_shaded_textured_triangle(0, 0, 0, 0, 0x808080, kTriW, 0, 255, 0, 0x40FF80, 0, kTriH, 0, 255, 0x8080FF,
                                         0, 500, page, 0);
    rate(st, kTriPixels);
}

}  // namespace

// Idle, or with a triangle's command word in and its vertices missing.
void BM_GpustatRead(benchmark::State& st) {
    gpu_init();
    if (st.range(0)) gpu_write_gp0(0x20000000);
    uint32_t acc = 0;
    for (auto _ : st) benchmark::DoNotOptimize(acc += gpu_read_gpustat());
}

BENCHMARK(BM_FillRect);
BENCHMARK(BM_FillScreen)->ArgsProduct({{0, 1}, {1, 2}})->ArgNames({"wrapped", "scale"});
BENCHMARK(BM_FlatRect);
BENCHMARK(BM_FlatRectSemi);
BENCHMARK(BM_TexturedRect)->Arg(0)->Arg(1)->Arg(2)->ArgName("depth");
BENCHMARK(BM_FlatTriangle);
BENCHMARK(BM_GouraudTriangle);
BENCHMARK(BM_TexturedTriangle)->Arg(0)->Arg(1)->Arg(2)->ArgName("depth");
BENCHMARK(BM_ShadedTexturedTriangle)->Arg(0)->Arg(1)->Arg(2)->ArgName("depth");
BENCHMARK(BM_GpustatRead)->Arg(0)->Arg(1)->ArgName("mid_command");
