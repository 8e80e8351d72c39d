// Every primitive kind the software rasteriser draws, as random scenes over a
// random VRAM, hashed and held against the hashes the rasteriser drew before
// its spans were made faster: a change of the pixels' arithmetic or of the
// order a primitive reads and writes them shows here, whichever road it took.
// The last seed of each kind also draws the high-resolution copy at scale 2.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <random>
#include <string>

#include "gpu/sw_raster_internal.h"
#include "psx_gpu.h"

namespace {

enum Kind {
    kFlatTri,
    kGouraudTri,
    kTexturedTri,
    kShadedTexturedTri,
    kLine,
    kShadedLine,
    kSprite,
    kScaledSprite,
    kKinds
};
const char* const kKindNames[kKinds] = {"flat_tri", "gouraud_tri", "textured_tri", "shaded_textured_tri",
                                        "line",     "shaded_line", "sprite",       "scaled_sprite"};

uint64_t fnv(uint64_t h, const uint16_t* p, size_t n) {
    for (size_t i = 0; i < n; i++) h = (h ^ p[i]) * 0x100000001B3ull;
    return h;
}

// One scene: 200 primitives of the kind, each with its own write mode
// (semi-transparency off or one of the four, mask set and test), dither,
// texture page, depth and window, over the whole VRAM or a corner of it.
uint64_t scene(Kind kind, uint32_t seed, int scale) {
    gpu_init();
    sw_renderer_set_scale(scale);
    std::mt19937 rng(seed * 977u + uint32_t(kind));
    uint16_t* v = gpu_get_vram_ptr();
    for (int i = 0; i < 1024 * 512; i++) {
        const uint32_t r = rng();
        v[i] = (r & 0xF0000) == 0 ? 0 : uint16_t(r);
    }
    sw_clut_cache_flush();
    const auto pick = [&](int n) { return int(rng() % uint32_t(n)); };
    for (int p = 0; p < 200; p++) {
        if (p % 25 == 0) {
            const int x1 = pick(2) ? 0 : pick(600), y1 = pick(2) ? 0 : pick(300);
            sw_set_draw_area(x1, y1, std::min(1023, x1 + 100 + pick(924)), std::min(511, y1 + 60 + pick(452)));
            sw_set_texture_window(pick(3) ? 0 : 0xE2000000u | (rng() & 0xFFFFF));
        }
        const int semi = pick(5) - 1;
        sw_set_semi_transparency(semi >= 0, std::max(semi, 0));
        sw_set_mask_bits(pick(4) == 0, pick(3) == 0);
        sw_set_dither(pick(2));
        const int depth = pick(3);
        const uint16_t page = uint16_t(pick(16) | pick(2) << 4 | std::max(semi, 0) << 5 | depth << 7);
        const uint16_t clut_x = uint16_t(pick(64) * 16), clut_y = uint16_t(pick(512));
        const int size = pick(4) ? 4 + pick(40) : 60 + pick(300);
        const int cx = pick(1024), cy = pick(512);
        int X[3], Y[3], U[3], V[3];
        uint32_t C[3];
        for (int k = 0; k < 3; k++) {
            X[k] = cx + pick(2 * size + 1) - size;
            Y[k] = cy + pick(2 * size + 1) - size;
            U[k] = pick(256);
            V[k] = pick(256);
            C[k] = pick(2) ? (rng() & 0xFFFFFF) | kGrColour24 : rng() & 0x7FFF;
        }
        const int tint = pick(4);
        sw_set_color_modulation(tint ? pick(256) : 128, tint ? pick(256) : 128, tint ? pick(256) : 128, pick(5) == 0);
        switch (kind) {
        case kFlatTri: sw_draw_flat_triangle(X[0], Y[0], X[1], Y[1], X[2], Y[2], uint16_t(C[0] & 0x7FFF)); break;
        case kGouraudTri: sw_draw_gouraud_triangle(X[0], Y[0], C[0], X[1], Y[1], C[1], X[2], Y[2], C[2]); break;
        case kTexturedTri:
            sw_draw_textured_triangle(X[0], Y[0], U[0], V[0], X[1], Y[1], U[1], V[1], X[2], Y[2], U[2], V[2], clut_x,
                                      clut_y, page);
            break;
        case kShadedTexturedTri:
            sw_draw_shaded_textured_triangle(X[0], Y[0], U[0], V[0], C[0], X[1], Y[1], U[1], V[1], C[1], X[2], Y[2],
                                             U[2], V[2], C[2], clut_x, clut_y, page, pick(5) == 0);
            break;
        case kLine: sw_draw_line(X[0], Y[0], X[1], Y[1], uint16_t(C[0] & 0x7FFF)); break;
        case kShadedLine: sw_draw_shaded_line(X[0], Y[0], C[0], X[1], Y[1], C[1]); break;
        case kSprite: {
            static const int kSides[4] = {1, 8, 16, 0};
            const int side = kSides[pick(4)];
            const int w = side ? side : 1 + pick(size), h = side ? side : 1 + pick(size);
            sw_draw_textured_rect(X[0], Y[0], w, h, U[0], V[0], clut_x, clut_y, page);
            break;
        }
        case kScaledSprite:
            sw_draw_textured_rect_scaled(X[0], Y[0], 1 + pick(size), 1 + pick(size), U[0], V[0], U[1], V[1], clut_x,
                                         clut_y, page);
            break;
        default: break;
        }
    }
    uint64_t h = fnv(0xCBF29CE484222325ull, v, 1024 * 512);
    if (g_sw.hr) h = fnv(h, g_sw.hr, size_t(g_sw.hr_w) * size_t(g_sw.hr_h));
    sw_renderer_set_scale(1);
    return h;
}

// The hashes of seeds 1-3 at scale 1 and seed 4 at scale 2, per kind.
// clang-format off
const uint64_t kWant[kKinds][4] = {
    {0x192157EC782F09BEull, 0x0845FE0118DAA4F8ull, 0x189254292C525A31ull, 0xEC64D13494BD4FE0ull},  // flat_tri
    {0x2D21748A67425E70ull, 0x21C9A8A7C1F85195ull, 0xB99E0B08E1632920ull, 0x38D7C88FE360B840ull},  // gouraud_tri
    {0x92A795B41DEA12F4ull, 0x6396E437555AEE50ull, 0x4016FAA0E71B852Cull, 0xB72D550569C2CAEEull},  // textured_tri
    {0x8B5FA0ECAD2FCA8Cull, 0xAE52CA939D04FB74ull, 0x8901FEBFCABF18AEull, 0x65C7B46C8F9D5C67ull},  // shaded_textured_tri
    {0x6431A6504D91DD93ull, 0x29B2106316F009B1ull, 0xDCFE9EE1066F4921ull, 0xF669D5842CF3CC5Cull},  // line
    {0x8CAA60B6876CD968ull, 0x072C3CA0CCCDE7DAull, 0x67C7B624F8E3CE4Full, 0x17B1A952959CCD54ull},  // shaded_line
    {0x9DFD2321A633BA6Bull, 0xE0CBD28D6CB5BBE3ull, 0xDB69073E618698E5ull, 0x553994E8A26D2F2Cull},  // sprite
    {0x9812ED5F2A130301ull, 0xFAD97D4D32E83DC8ull, 0xCF97717A2E7A7F83ull, 0x5A2D24BEC8CDFBA4ull},  // scaled_sprite
};
// clang-format on

TEST(SwRasterHashes, EveryKindDrawsAsBefore) {
    for (int k = 0; k < kKinds; k++) {
        std::string got;
        for (uint32_t seed = 1; seed <= 4; seed++) {
            char b[32];
            const uint64_t h = scene(Kind(k), seed, seed == 4 ? 2 : 1);
            std::snprintf(b, sizeof b, "0x%016" PRIX64 "ull, ", h);
            got += b;
            EXPECT_EQ(h, kWant[k][seed - 1]) << kKindNames[k] << " seed " << seed;
        }
        // The line to put in kWant when a change of the pixels is meant.
        if (HasFailure()) std::printf("    {%s},  // %s\n", got.c_str(), kKindNames[k]);
    }
}

}  // namespace
