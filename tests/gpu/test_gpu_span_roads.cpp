// The span roads of textured triangles (plain, 16-byte vectors, 32-byte
// vectors, 32-byte vectors with lane masks, each when the host has them)
// draw the same VRAM: random triangles over a random VRAM, each case a
// texture depth and a way of writing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "gpu/sw_raster_internal.h"
#include "psx_gpu.h"

namespace {

struct Case {
    const char* name;
    int depth;  // 0 4-bit, 1 8-bit, 2 15-bit
    bool shaded, raw, dither;
    int semi;  // -1 none, else the mode
    int set, check;
    uint32_t window;     // GP0 E2 word, 0 none
    int page_x, page_y;  // page base in VRAM
    int area[4];         // drawing area x1 y1 x2 y2
    int size;            // triangle extent in pixels
    int narrow = 0;      // columns spread over size >> narrow
};

// clang-format off
const Case kCases[] = {
    {"flat15_dither",       2, false, false, true,  -1, 0, 0, 0,       640, 0,   {0, 0, 319, 239},    30},
    {"flat15_tint_plain",   2, false, false, false, -1, 0, 0, 0,       640, 0,   {0, 0, 319, 239},    30},
    {"flat15_raw",          2, false, true,  false, -1, 0, 0, 0,       640, 0,   {0, 0, 319, 239},    30},
    {"flat8_dither",        1, false, false, true,  -1, 0, 0, 0,       640, 256, {0, 0, 319, 239},    30},
    {"flat4_dither",        0, false, false, true,  -1, 0, 0, 0,       704, 0,   {0, 0, 319, 239},    30},
    {"shaded15_dither",     2, true,  false, true,  -1, 0, 0, 0,       640, 0,   {0, 0, 319, 239},    40},
    {"shaded4_raw",         0, true,  true,  false, -1, 0, 0, 0,       704, 256, {0, 0, 319, 239},    40},
    {"semi0",               2, false, false, true,  0,  0, 0, 0,       640, 0,   {0, 0, 319, 239},    30},
    {"semi1_shaded8",       1, true,  false, false, 1,  0, 0, 0,       640, 0,   {0, 0, 319, 239},    30},
    {"semi2",               0, false, false, true,  2,  0, 0, 0,       640, 0,   {0, 0, 319, 239},    30},
    {"semi3_raw",           2, false, true,  false, 3,  0, 0, 0,       640, 0,   {0, 0, 319, 239},    30},
    {"mask_set_check",      2, false, false, true,  -1, 1, 1, 0,       640, 0,   {0, 0, 319, 239},    30},
    {"mask_check_semi1",    1, true,  false, true,  1,  0, 1, 0,       640, 0,   {0, 0, 319, 239},    30},
    {"window15",            2, false, false, true,  -1, 0, 0, 0xE2000000u | 3 | 5 << 5 | 1 << 10 | 2 << 15,
                                                                        640, 0,   {0, 0, 319, 239},    40},
    {"window4_shaded",      0, true,  false, false, 0,  1, 0, 0xE2000000u | 7 | 1 << 5 | 3 << 10 | 0 << 15,
                                                                        704, 0,   {0, 0, 319, 239},    40},
    // Windows whose offsets move both coordinates, on a page of the lower half.
    {"window15_offsets",    2, false, false, true,  -1, 0, 0, 0xE2000000u | 12 | 6 << 5 | 20 << 10 | 6 << 15,
                                                                        576, 256, {0, 0, 319, 239},    40},
    {"window8_offsets",     1, true,  false, true,  -1, 0, 0, 0xE2000000u | 3 | 24 << 5 | 2 << 10 | 8 << 15,
                                                                        640, 256, {0, 0, 319, 239},    40},
    // Pages wrap past VRAM's right edge and bottom.
    {"page_wraps",          2, false, false, true,  -1, 0, 0, 0,       960, 256, {0, 0, 319, 239},    60},
    {"page_wraps8",         1, true,  false, true,  0,  0, 0, 0,       960, 256, {0, 0, 319, 239},    60},
    // Spans end at VRAM's last column, where a short last step cannot write past the row.
    {"right_edge",          2, false, false, true,  1,  0, 0, 0,       0,   0,   {1000, 0, 1023, 511}, 50},
    {"right_edge4",         0, true,  false, true,  -1, 1, 1, 0,       0,   256, {1001, 0, 1023, 511}, 50},
    // Triangles over their own texture page read texels they have just written.
    {"own_row",             2, false, false, true,  0,  0, 0, 0,       0,   0,   {0, 0, 319, 239},    60},
    {"own_row8",            1, true,  false, false, -1, 0, 0, 0,       64,  0,   {0, 0, 319, 239},    60},
    {"big",                 2, true,  false, true,  2,  0, 0, 0,       640, 0,   {0, 0, 1023, 511},   500},
    // Flat spans without blending or mask test, long enough for sixteen pixels a step.
    {"flat15_set_plain",    2, false, false, true,  -1, 1, 0, 0,       640, 0,   {0, 0, 319, 239},    60},
    {"flat4_set_raw",       0, false, true,  false, -1, 1, 0, 0,       704, 0,   {0, 0, 319, 239},    60},
    {"flat8_wraps_plain",   1, false, false, true,  -1, 0, 0, 0,       960, 256, {0, 0, 319, 239},    80},
    {"flat_right_edge",     2, false, false, true,  -1, 0, 0, 0,       0,   256, {990, 0, 1023, 511}, 60},
    {"big_flat",            2, false, false, true,  -1, 0, 0, 0,       640, 0,   {0, 0, 1023, 511},   500},
    // Wide triangles of the kinds the fastest road takes to the 32-byte one from some width.
    {"wide_raw15",          2, false, true,  false, -1, 0, 0, 0,       640, 0,   {0, 0, 1023, 511},   200},
    {"wide_shaded8",        1, true,  false, true,  -1, 0, 0, 0,       640, 256, {0, 0, 1023, 511},   200},
    {"wide_flat4",          0, false, false, true,  -1, 0, 0, 0,       704, 0,   {0, 0, 1023, 511},   200},
    // Rows of a few pixels, most of a 3D game's, drawn by a road's short last
    // step alone: small triangles, tall slivers of hundreds of such rows,
    // short rows at VRAM's last column, and a sampler that wraps.
    {"short_rows15",        2, false, false, true,  -1, 0, 0, 0,       640, 0,   {0, 0, 319, 239},    6},
    {"short_rows8_set",     1, false, false, false, -1, 1, 0, 0,       640, 256, {0, 0, 319, 239},    8},
    {"slivers15",           2, false, false, true,  -1, 0, 0, 0,       640, 0,   {0, 0, 1023, 511},   250, 5},
    {"slivers4_raw",        0, false, true,  false, -1, 0, 0, 0,       704, 0,   {0, 0, 1023, 511},   250, 6},
    {"short_right_edge",    2, false, false, true,  -1, 0, 0, 0,       0,   256, {1016, 0, 1023, 511}, 8},
    {"short_wraps8",        1, false, false, true,  -1, 0, 0, 0,       960, 256, {0, 0, 319, 239},    6},
};
// clang-format on

void fill_random(std::mt19937& rng) {
    uint16_t* v = gpu_get_vram_ptr();
    for (int i = 0; i < 1024 * 512; i++) {
        const uint32_t r = rng();
        // One word in sixteen zero (a see-through texel), the rest any value, bit 15 included.
        v[i] = (r & 0xF0000) == 0 ? 0 : uint16_t(r);
    }
}

// Draws the case's triangles through one road and returns VRAM, then the
// high-resolution copy at scale 2.
std::vector<uint16_t> draw(const Case& c, SwSpanRoad road, uint32_t seed, int scale) {
    gpu_init();
    sw_renderer_set_scale(scale);
    std::mt19937 rng(seed);
    fill_random(rng);
    sw_clut_cache_flush();
    sw_set_span_road(road);
    sw_set_draw_area(c.area[0], c.area[1], c.area[2], c.area[3]);
    sw_set_dither(c.dither);
    sw_set_semi_transparency(c.semi >= 0, c.semi < 0 ? 0 : c.semi);
    sw_set_mask_bits(c.set, c.check);
    sw_set_texture_window(c.window);
    const uint16_t page = uint16_t((c.page_x / 64) | (c.page_y / 256) << 4 | c.depth << 7 | std::max(c.semi, 0) << 5);
    const int w = c.area[2] - c.area[0] + 1, h = c.area[3] - c.area[1] + 1;
    for (int t = 0; t < 60; t++) {
        int X[3], Y[3], U[3], V[3];
        uint32_t C[3];
        const int cx = c.area[0] + int(rng() % uint32_t(w)), cy = c.area[1] + int(rng() % uint32_t(h));
        for (int k = 0; k < 3; k++) {
            const int sx = c.size >> c.narrow;
            X[k] = cx + int(rng() % uint32_t(2 * sx + 1)) - sx;
            Y[k] = cy + int(rng() % uint32_t(2 * c.size + 1)) - c.size;
            U[k] = int(rng() % 256);
            V[k] = int(rng() % 256);
            C[k] = (rng() & 0xFFFFFF) | kGrColour24;
        }
        const uint16_t clut_x = uint16_t((rng() % 64) * 16), clut_y = uint16_t(rng() % 512);
        if (c.shaded) {
            sw_draw_shaded_textured_triangle(X[0], Y[0], U[0], V[0], C[0], X[1], Y[1], U[1], V[1], C[1], X[2], Y[2],
                                             U[2], V[2], C[2], clut_x, clut_y, page, c.raw);
        } else {
            // Every fourth triangle keeps the neutral tint, which draws texels as they are.
            const int r = t % 4 ? int(rng() % 256) : 128, g = t % 4 ? int(rng() % 256) : 128,
                      b = t % 4 ? int(rng() % 256) : 128;
            sw_set_color_modulation(r, g, b, c.raw);
            sw_draw_textured_triangle(X[0], Y[0], U[0], V[0], X[1], Y[1], U[1], V[1], X[2], Y[2], U[2], V[2], clut_x,
                                      clut_y, page);
        }
    }
    sw_set_span_road(SwSpanRoad::best);
    const uint16_t* v = gpu_get_vram_ptr();
    std::vector<uint16_t> out(v, v + 1024 * 512);
    if (g_sw.hr) out.insert(out.end(), g_sw.hr, g_sw.hr + size_t(g_sw.hr_w) * size_t(g_sw.hr_h));
    sw_renderer_set_scale(1);
    return out;
}

// The first differing word, as "x,y: want/got", or "" when equal.
std::string first_difference(const std::vector<uint16_t>& want, const std::vector<uint16_t>& got) {
    for (size_t i = 0; i < want.size(); i++)
        if (want[i] != got[i])
            return std::to_string(i % 1024) + "," + std::to_string(i / 1024) + ": " + std::to_string(want[i]) + "/" +
                std::to_string(got[i]);
    return "";
}

TEST(SwSpanRoads, DrawTheSameVram) {
    std::vector<SwSpanRoad> roads = {SwSpanRoad::sse2};
    if (sw_host_has_avx2()) roads.push_back(SwSpanRoad::avx2);
    if (sw_host_has_avx512()) roads.push_back(SwSpanRoad::avx512);
    // The fastest road, which takes some kinds and widths to the 32-byte road.
    roads.push_back(SwSpanRoad::best);
    int changed = 0;
    for (const Case& c : kCases) {
        for (uint32_t seed = 1; seed <= 4; seed++) {
            // The last seed also draws the high-resolution copy (another span walk, with the dither scaled).
            const int scale = seed == 4 ? 2 : 1;
            const std::vector<uint16_t> want = draw(c, SwSpanRoad::scalar, seed, scale);
            const std::vector<uint16_t> before = [&] {
                std::mt19937 rng(seed);
                gpu_init();
                fill_random(rng);
                const uint16_t* v = gpu_get_vram_ptr();
                return std::vector<uint16_t>(v, v + 1024 * 512);
            }();
            changed += !std::equal(before.begin(), before.end(), want.begin());
            for (SwSpanRoad road : roads)
                EXPECT_EQ(first_difference(want, draw(c, road, seed, scale)), "")
                    << c.name << " seed " << seed << " road " << int(road);
        }
    }
    // Every case drew something.
    EXPECT_EQ(changed, int(std::size(kCases)) * 4);
}

}  // namespace
