// Software rasteriser throughput in pixels per second, and the cost of a
// GPUSTAT read (the guest's busy-wait path).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "gpu/gpu_backend.h"
#include "gpu/gpu_timing.h"
#include "gpu/sw_raster.h"
#include "gpu/sw_raster_internal.h"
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

// A 256 x 240 VRAM copy, plain or with the mask test.
void BM_CopyRect(benchmark::State& st) {
    setup();
    sw_set_mask_bits(0, int(st.range(0)));
    for (auto _ : st) {
        sw_copy_rect(640, 0, 0, 0, 256, 240);
        benchmark::ClobberMemory();
    }
    sw_set_mask_bits(0, 0);
    rate(st, 256.0 * 240.0);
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
    const bool tint = st.range(1) != 0;
    sw_set_dither(tint ? 1 : 0);
    if (tint) sw_set_color_modulation(0xA0, 0xC0, 0x80, 0);
    else sw_set_color_modulation(128, 128, 128, 0);
    const uint16_t page = uint16_t(10 | (st.range(0) << 7));
    for (auto _ : st) sw_draw_textured_triangle(0, 0, 0, 0, kTriW, 0, 255, 0, 0, kTriH, 0, 255, 0, 500, page);
    sw_set_dither(0);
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

// Textured primitives through the bilinear filter, which fetches up to four
// texels a pixel: a 128 x 128 sprite (kind 0) or a triangle of 256 x 256 / 2
// pixels (kind 1), each texture depth.
void BM_FilteredTextured(benchmark::State& st) {
    setup();
    sw_set_color_modulation(128, 128, 128, 0);
    sw_set_texture_filter(1);
    const uint16_t page = uint16_t(10 | (st.range(1) << 7));
    if (st.range(0) == 0) {
        for (auto _ : st) sw_draw_textured_rect(0, 0, 128, 128, 0, 0, 0, 500, page);
        rate(st, 128.0 * 128.0);
    } else {
        for (auto _ : st) sw_draw_textured_triangle(0, 0, 0, 0, 256, 0, 255, 0, 0, 256, 0, 255, 0, 500, page);
        rate(st, 256.0 * 256.0 / 2.0);
    }
    sw_set_texture_filter(0);
}

// One frame of the demo disc's game phase: a 320 x 240 clear, then three
// dithered Gouraud triangles (radius 100, 50 and 45) turned a step each
// frame, all inside a 320 x 240 drawing area. Frames turn through a whole
// revolution so every edge slope is drawn.
int demo_sin(int a) {
    static const int q[17] = {0,    401,  799,  1189, 1567, 1931, 2276, 2598, 2896,
                              3166, 3406, 3612, 3784, 3920, 4017, 4076, 4096};
    a &= 63;
    if (a < 16) return q[a];
    if (a < 32) return q[32 - a];
    if (a < 48) return -q[a - 32];
    return -q[64 - a];
}

void demo_triangle(int cx, int cy, int r, int a, const uint32_t* c) {
    int x[3], y[3];
    for (int i = 0; i < 3; i++) {
        x[i] = cx + ((demo_sin(a + i * 21 + 16) * r) >> 12);
        y[i] = cy + ((demo_sin(a + i * 21) * r) >> 12);
    }
    sw_draw_gouraud_triangle(x[0], y[0], c[0] | kGrColour24, x[1], y[1], c[1] | kGrColour24, x[2], y[2],
                             c[2] | kGrColour24);
}

void BM_DemoFrame(benchmark::State& st) {
    setup();
    sw_set_draw_area(0, 0, 319, 239);
    sw_set_dither(1);
    gpu_vram_dirty_set_tracking(int(st.range(0)));
    static const uint32_t warm[3] = {0x0000FF, 0x00FFFF, 0x0080FF};
    static const uint32_t cool[3] = {0xFF0000, 0xFFFF00, 0xFF4080};
    static const uint32_t green[3] = {0x00FF00, 0x80FF80, 0x004000};
    int frame = 0;
    for (auto _ : st) {
        sw_fill_rect(0, 0, 320, 240, 0x0842);
        demo_triangle(160, 120, 100, frame, cool);
        demo_triangle(90, 150, 50, 64 - (frame & 63), warm);
        demo_triangle(235, 80, 45, frame * 2, green);
        frame = (frame + 1) & 63;
        benchmark::ClobberMemory();
    }
    gpu_vram_dirty_set_tracking(0);
    sw_set_dither(0);
    st.counters["frames/s"] = benchmark::Counter(double(st.iterations()), benchmark::Counter::kIsRate);
}

// A frame of small textured triangles as a 3D game sorts them: 600
// triangles of about 270 pixels (rows of about ten), turned every way,
// modulated by a tint, on the 15-bit, 8-bit or 4-bit page, dithered or not,
// through the span road asked for (SwSpanRoad: 0 the best the host has).
void BM_SmallTexturedTriangles(benchmark::State& st) {
    setup();
    sw_set_span_road(SwSpanRoad(st.range(2)));
    sw_set_draw_area(0, 0, 319, 239);
    sw_set_dither(int(st.range(1)));
    sw_set_color_modulation(0xA0, 0xC0, 0x80, 0);
    const uint16_t page = uint16_t(10 | (st.range(0) << 7));
    int xs[600][3], ys[600][3];
    for (int t = 0; t < 600; t++) {
        const int cx = 10 + (t * 37) % 300, cy = 10 + (t * 53) % 220, a = t * 7;
        for (int k = 0; k < 3; k++) {
            xs[t][k] = cx + ((demo_sin(a + k * 21 + 16) * 14) >> 12);
            ys[t][k] = cy + ((demo_sin(a + k * 21) * 14) >> 12);
        }
    }
    for (auto _ : st) {
        for (int t = 0; t < 600; t++)
            sw_draw_textured_triangle(xs[t][0], ys[t][0], 0, 0, xs[t][1], ys[t][1], 63, 0, xs[t][2], ys[t][2], 0, 63, 0,
                                      500, page);
        benchmark::ClobberMemory();
    }
    sw_set_dither(0);
    sw_set_span_road(SwSpanRoad::best);
    st.counters["tri/s"] = benchmark::Counter(600.0 * double(st.iterations()), benchmark::Counter::kIsRate);
}

// Triangles through semi-transparency (mode 0 B/2+F/2 or 2 B-F) or the
// mask test: (0) flat, (1) Gouraud, (2) textured on the 15-bit page.
void BM_SemiTriangle(benchmark::State& st) {
    setup();
    const int kind = int(st.range(0)), mode = int(st.range(1));
    if (mode < 4) sw_set_semi_transparency(1, mode);
    else sw_set_mask_bits(0, 1);
    sw_set_color_modulation(128, 128, 128, 0);
    // Texels with bit 15 set blend; the mask test needs some pixels masked.
    uint16_t* vram = gpu_get_vram_ptr();
    for (int y = 0; y < 256; y++)
        for (int x = 640; x < 704; x++) vram[y * 1024 + x] |= 0x8000;
    for (int y = 0; y < kTriH; y += 3) vram[y * 1024 + (y & 511)] |= 0x8000;
    for (auto _ : st) {
        if (kind == 0) sw_draw_flat_triangle(0, 0, kTriW, 0, 0, kTriH, 0x1234);
        else if (kind == 1) sw_draw_gouraud_triangle(0, 0, 0x001F, kTriW, 0, 0x03E0, 0, kTriH, 0x7C00);
        else sw_draw_textured_triangle(0, 0, 0, 0, kTriW, 0, 255, 0, 0, kTriH, 0, 255, 0, 500, 10 | (2 << 7));
        benchmark::ClobberMemory();
    }
    sw_set_semi_transparency(0, 0);
    sw_set_mask_bits(0, 0);
    rate(st, kTriPixels);
}

// A fan of 360 lines of about 200 pixels from the middle of a 640 x 480
// drawing area, every slope: flat or shaded (dithered), plain or
// semi-transparent, in points per second.
void BM_Lines(benchmark::State& st) {
    setup(st.range(1) != 0);
    sw_set_draw_area(0, 0, 639, 479);
    sw_set_dither(1);
    const bool shaded = st.range(0) != 0;
    int ex[360], ey[360];
    double points = 0;
    for (int k = 0; k < 360; k++) {
        ex[k] = 320 + ((demo_sin(k * 64 / 360 + 16) * 200) >> 12) + (k & 7);
        ey[k] = 240 + ((demo_sin(k * 64 / 360) * 200) >> 12) - (k & 3);
        points += std::max(std::abs(ex[k] - 320), std::abs(ey[k] - 240)) + 1;
    }
    for (auto _ : st) {
        for (int k = 0; k < 360; k++) {
            if (shaded) sw_draw_shaded_line(320, 240, 0x00FF20 | kGrColour24, ex[k], ey[k], 0x2000FF | kGrColour24);
            else sw_draw_line(320, 240, ex[k], ey[k], 0x1234);
        }
        benchmark::ClobberMemory();
    }
    sw_set_dither(0);
    rate(st, points);
}

// A frame of 400 sprites of 16 x 16 on the 4-bit, 8-bit or 15-bit page,
// tinted, plain or semi-transparent; and the same sprites stretched to
// 24 x 20 (the scaled road), in sprites per second; at scale 1, or 2 with
// the high-resolution copy drawn too.
void BM_Sprites(benchmark::State& st) {
    setup(st.range(1) != 0);
    sw_renderer_set_scale(int(st.range(3)));
    sw_set_draw_area(0, 0, 319, 239);
    sw_set_color_modulation(0xA0, 0x90, 0x70, 0);
    const uint16_t page = uint16_t(10 | (st.range(0) << 7));
    const bool scaled = st.range(2) != 0;
    for (auto _ : st) {
        for (int k = 0; k < 400; k++) {
            const int x = (k * 37) % 300, y = (k * 53) % 220, u = (k * 16) & 255, v = (k * 48) & 255;
            if (scaled) sw_draw_textured_rect_scaled(x, y, 24, 20, u, v, u + 16, v + 16, 0, 500, page);
            else sw_draw_textured_rect(x, y, 16, 16, u, v, 0, 500, page);
        }
        benchmark::ClobberMemory();
    }
    sw_set_semi_transparency(0, 0);
    sw_renderer_set_scale(1);
    st.counters["sprites/s"] = benchmark::Counter(400.0 * double(st.iterations()), benchmark::Counter::kIsRate);
}

// A 64 x 64 texture's triangle of the 3D workload, tinted per model.
struct Tri {
    int x[3], y[3], u[3], v[3];
    uint8_t r, g;
};

// Draws the triangles each iteration as dithered 15-bit tinted texels, then
// puts the dither and the span road back.
template <class Tris>
void draw_tinted(benchmark::State& st, const Tris& tris) {
    for (auto _ : st) {
        for (const Tri& t : tris) {
            sw_set_color_modulation(t.r, t.g, 64, 0);
            sw_draw_textured_triangle(t.x[0], t.y[0], t.u[0], t.v[0], t.x[1], t.y[1], t.u[1], t.v[1], t.x[2], t.y[2],
                                      t.u[2], t.v[2], 0, 0, 0x10A);
        }
        benchmark::ClobberMemory();
    }
    sw_set_dither(0);
    sw_set_span_road(SwSpanRoad::best);
}

// The triangles of one frame of the 3D workload (84 on average): sizes as
// it draws them (half under 170 pixels, a tenth over 700), rows of 10 to 80
// pixels, 15-bit texels of a 64 x 64 texture tinted per model and dithered,
// through the span road asked for (SwSpanRoad: 0 the best the host has).
void BM_WorkloadTriangles(benchmark::State& st) {
    setup();
    sw_set_span_road(SwSpanRoad(st.range(0)));
    sw_set_draw_area(0, 0, 319, 239);
    sw_set_dither(1);
    Tri tris[84];
    uint32_t seed = 12345;
    auto rnd = [&](int n) {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 8) % uint32_t(n));
    };
    for (Tri& t : tris) {
        // Radii of 6 to 40 pixels, half of them under 14.
        const int r = 6 + (rnd(2) ? rnd(8) : rnd(34)), cx = 20 + rnd(280), cy = 20 + rnd(200), a = rnd(64);
        static const int uv[3][2] = {{0, 0}, {56, 0}, {56, 56}};
        for (int k = 0; k < 3; k++) {
            t.x[k] = cx + ((demo_sin(a + k * 21 + 16) * r) >> 12);
            t.y[k] = cy + ((demo_sin(a + k * 21) * r) >> 12);
            t.u[k] = uv[k][0];
            t.v[k] = uv[k][1];
        }
        t.r = uint8_t(64 + rnd(64));
        t.g = uint8_t(64 + rnd(64));
    }
    draw_tinted(st, tris);
    st.counters["tri/s"] = benchmark::Counter(84.0 * double(st.iterations()), benchmark::Counter::kIsRate);
}

// The triangles of four frames' rows of the 3D workload, as measured on the
// game: 57 % of 8 pixels or fewer, 10.4 on average. A right triangle of size
// w draws one row of each width 1..w, so the game's count of rows of width w
// or more gives the triangles of each size; three of size 96 stand for its
// rows over 64. Flat-tinted 15-bit texels, as it draws most of them; rows
// counts the rows they draw.
std::vector<Tri> game_row_triangles(int& rows) {
    static constexpr int kPerSize[64] = {170, 114, 72, 63, 53, 47, 41, 39, 37, 34, 25, 24, 21, 19, 18, 17,
                                         15,  17,  14, 14, 11, 9,  8,  7,  6,  6,  6,  5,  5,  4,  3,  4,
                                         2,   3,   3,  3,  2,  2,  1,  1,  1,  1,  1,  1,  1,  1,  0,  1,
                                         0,   1,   0,  1,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  1};
    std::vector<Tri> tris;
    uint32_t seed = 4242;
    auto rnd = [&](int n) {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 8) % uint32_t(n));
    };
    rows = 0;
    auto add = [&](int w) {
        // Mirrored every other one, so that both edges slant; anywhere in
        // the area, so that rows start at every column phase.
        const int x = rnd(320 - w), y = rnd(240 - w), t = std::min(w, 63);
        const bool m = tris.size() & 1;
        Tri tr{{m ? x + w : x, m ? x : x + w, m ? x + w : x}, {y, y, y + w}, {0, t, 0}, {0, 0, t}, 0, 0};
        tr.r = uint8_t(64 + rnd(64));
        tr.g = uint8_t(64 + rnd(64));
        tris.push_back(tr);
        rows += w;
    };
    for (int w = 1; w <= 64; w++)
        for (int k = 0; k < kPerSize[w - 1]; k++) add(w);
    for (int k = 0; k < 3; k++) add(96);
    return tris;
}

// The game's rows (game_row_triangles) dithered, through the span road
// asked for, in rows per second.
void BM_WorkloadRows(benchmark::State& st) {
    setup();
    sw_set_span_road(SwSpanRoad(st.range(0)));
    sw_set_draw_area(0, 0, 319, 239);
    sw_set_dither(1);
    int rows = 0;
    const std::vector<Tri> tris = game_row_triangles(rows);
    draw_tinted(st, tris);
    st.counters["rows/s"] = benchmark::Counter(double(rows) * double(st.iterations()), benchmark::Counter::kIsRate);
}

// The same triangles with the drawing area below them, so that each is set
// up (planes, edges, sampler, road) and draws no row: the per-triangle cost
// the game's small triangles pay, in triangles per second.
void BM_WorkloadSetup(benchmark::State& st) {
    setup();
    sw_set_span_road(SwSpanRoad(st.range(0)));
    sw_set_draw_area(0, 300, 319, 400);
    sw_set_dither(1);
    int rows = 0;
    const std::vector<Tri> tris = game_row_triangles(rows);
    draw_tinted(st, tris);
    st.counters["tri/s"] =
        benchmark::Counter(double(tris.size()) * double(st.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

// The FIFO's fill level with Arg commands queued behind a busy GPU, as a
// GPUSTAT read or a list step asks for it.
void BM_GpuTimingFifoWords(benchmark::State& st) {
    GpuTiming t{};
    gpu_timing_reset(&t, 0);
    gpu_timing_command(&t, 0, 1, 1u << 30);
    for (int64_t i = 0; i < st.range(0); i++) gpu_timing_command(&t, 0, 3, 100);
    uint32_t acc = 0;
    for (auto _ : st) benchmark::DoNotOptimize(acc += gpu_timing_fifo_words(&t, 1, 0));
}
BENCHMARK(BM_GpuTimingFifoWords)->Arg(2)->Arg(8)->Arg(32);

// The timing model's charge for a shaded textured triangle (Arg 0: inside
// the drawing area, as most of a frame's are; Arg 1: crossing its edge).
void BM_TriangleCommandCost(benchmark::State& st) {
    const GpuTimingContext ctx{0, 0, 319, 239, 0, 0, 0, 0};
    const int32_t x0 = st.range(0) ? 300 : 40;
    auto vertex = [](int32_t x, int32_t y) { return uint32_t(x & 0x7FF) | (uint32_t(y & 0x7FF) << 16); };
    const uint32_t w[9] = {0x34808080u, vertex(x0, 30), 0x00000000u,         0x00408080u, vertex(x0 + 50, 40),
                           0x01000000u, 0x00808080u,    vertex(x0 + 20, 90), 0x00000000u};
    uint64_t acc = 0;
    for (auto _ : st) benchmark::DoNotOptimize(acc += gpu_timing_command_cost(w, 9, &ctx));
}
BENCHMARK(BM_TriangleCommandCost)->Arg(0)->Arg(1)->ArgName("clipped");

// A list node's worth of a 3D frame's commands handed whole to the port, as
// a linked-list DMA does: small tinted textured triangles and quads, shaded
// textured quads, shaded triangles and 16 x 16 sprites of a few pixels each,
// so the figure is the command walk (decode, timing charge, hand-over), not
// the pixels. Arg 0 inside the drawing area; Arg 1 half of them crossing it.
void BM_CommandSpan(benchmark::State& st) {
    setup();
    auto vertex = [](int x, int y) { return uint32_t(x & 0x7FF) | (uint32_t(y & 0x7FF) << 16); };
    auto uv = [](int u, int v, uint32_t hi) { return uint32_t(u & 0xFF) | (uint32_t(v & 0xFF) << 8) | (hi << 16); };
    const uint32_t clut = (500u << 6) | 0u, page = 0x0A | (1u << 7);
    std::vector<uint32_t> words = {0xE1000000u | page, 0xE3000000u, 0xE4000000u | (239u << 10) | 319u, 0xE5000000u};
    const int edge = int(st.range(0)) ? 310 : 0;
    for (int i = 0; i < 64; i++) {
        const int x = (i % 2 && edge) ? edge : 20 + (i * 37) % 260, y = 20 + (i * 53) % 200;
        const uint32_t tint = 0x606060u + uint32_t(i);
        switch (i % 5) {
        case 0:  // tinted textured triangle
            for (uint32_t w : {0x24000000u | tint, vertex(x, y), uv(0, 0, clut), vertex(x + 5, y + 1), uv(5, 0, page),
                               vertex(x + 2, y + 4), uv(2, 4, 0)})
                words.push_back(w);
            break;
        case 1:  // tinted textured quad
            for (uint32_t w : {0x2C000000u | tint, vertex(x, y), uv(0, 0, clut), vertex(x + 5, y + 1), uv(5, 0, page),
                               vertex(x, y + 4), uv(0, 4, 0), vertex(x + 6, y + 5), uv(5, 4, 0)})
                words.push_back(w);
            break;
        case 2:  // shaded textured quad
            for (uint32_t w :
                 {0x3C000000u | tint, vertex(x, y), uv(0, 0, clut), 0x404040u, vertex(x + 5, y + 1), uv(5, 0, page),
                  0x808080u, vertex(x, y + 4), uv(0, 4, 0), 0x206080u, vertex(x + 6, y + 5), uv(5, 4, 0)})
                words.push_back(w);
            break;
        case 3:  // shaded triangle
            for (uint32_t w :
                 {0x30000000u | tint, vertex(x, y), 0x00FF00u, vertex(x + 6, y + 2), 0xFF0000u, vertex(x + 1, y + 5)})
                words.push_back(w);
            break;
        default:  // sprite
            for (uint32_t w : {0x7C000000u | tint, vertex(x, y), uv(0, 0, clut)}) words.push_back(w);
            break;
        }
    }
    uint64_t cycle = 0;
    for (auto _ : st) {
        gpu_write_gp0_span(words.data(), uint32_t(words.size()), cycle, 0x100000u);
        cycle += 1u << 20;
        benchmark::ClobberMemory();
    }
    st.counters["cmd/s"] = benchmark::Counter(68.0 * double(st.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CommandSpan)->Arg(0)->Arg(1)->ArgName("crossing");

// Idle, or with a triangle's command word in and its vertices missing.
void BM_GpustatRead(benchmark::State& st) {
    gpu_init();
    if (st.range(0)) gpu_write_gp0(0x20000000);
    uint32_t acc = 0;
    for (auto _ : st) benchmark::DoNotOptimize(acc += gpu_read_gpustat());
}

BENCHMARK(BM_FillRect);
BENCHMARK(BM_FillScreen)->ArgsProduct({{0, 1}, {1, 2}})->ArgNames({"wrapped", "scale"});
BENCHMARK(BM_CopyRect)->Arg(0)->Arg(1)->ArgName("mask_check");
BENCHMARK(BM_FlatRect);
BENCHMARK(BM_FlatRectSemi);
BENCHMARK(BM_TexturedRect)->Arg(0)->Arg(1)->Arg(2)->ArgName("depth");
BENCHMARK(BM_FlatTriangle);
BENCHMARK(BM_GouraudTriangle);
BENCHMARK(BM_TexturedTriangle)->ArgsProduct({{0, 1, 2}, {0, 1}})->ArgNames({"depth", "tinted"});
BENCHMARK(BM_ShadedTexturedTriangle)->Arg(0)->Arg(1)->Arg(2)->ArgName("depth");
BENCHMARK(BM_FilteredTextured)->ArgsProduct({{0, 1}, {0, 1, 2}})->ArgNames({"kind", "depth"});
BENCHMARK(BM_SmallTexturedTriangles)
    ->ArgsProduct({{0, 1, 2}, {0, 1}, {0, 2, 3, 4}})
    ->ArgNames({"depth", "dither", "road"});
BENCHMARK(BM_SemiTriangle)->ArgsProduct({{0, 1, 2}, {0, 2, 4}})->ArgNames({"kind", "mode"});
BENCHMARK(BM_Lines)->ArgsProduct({{0, 1}, {0, 1}})->ArgNames({"shaded", "semi"});
BENCHMARK(BM_Sprites)
    ->ArgsProduct({{0, 1, 2}, {0, 1}, {0, 1}, {1}})
    ->ArgsProduct({{0, 2}, {0}, {0, 1}, {2}})
    ->ArgNames({"depth", "semi", "scaled", "scale"});
BENCHMARK(BM_WorkloadTriangles)->Arg(0)->Arg(2)->Arg(3)->Arg(4)->ArgName("road");
BENCHMARK(BM_WorkloadRows)->Arg(0)->Arg(2)->Arg(3)->Arg(4)->ArgName("road");
BENCHMARK(BM_WorkloadSetup)->Arg(0)->Arg(2)->Arg(3)->Arg(4)->ArgName("road");
BENCHMARK(BM_DemoFrame)->Arg(0)->Arg(1)->ArgName("dirty_tracking");
BENCHMARK(BM_GpustatRead)->Arg(0)->Arg(1)->ArgName("mid_command");
