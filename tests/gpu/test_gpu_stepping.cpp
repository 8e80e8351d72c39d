// How the GPU steps colours and texture coordinates across a primitive, the
// texture-disable bit and the palette cache, measured the way a console
// program would: GP0 words in, VRAM read back.
#include <gtest/gtest.h>

#include <initializer_list>

#include "gpu/gpu_backend.h"
#include "psx_clock.h"
#include "psx_gpu.h"

namespace {

uint16_t vram_at(int x, int y) { return gpu_get_vram()[y * 1024 + x]; }

void gp0(std::initializer_list<uint32_t> words) {
    for (uint32_t w : words) gpu_write_gp0(w);
}

constexpr int kDither[4][4] = {{-4, 0, -3, 1}, {2, -2, 3, -1}, {-3, 1, -4, 0}, {3, -1, 2, -2}};

int cut(int c8, int d) { return std::min(255, std::max(0, c8 + d)) >> 3; }

class GpuStepping : public ::testing::Test {
  protected:
    void SetUp() override {
        gpu_init();
        gp0({0xE3000000, 0xE407FFFF, 0xE5000000});
    }
    // A 64 x 64 15-bit texture at page x 640 (page 10): texel (u, v) = v << 6 | u, bit 15 set.
    static void texture64() {
        gp0({0xA0000000, 640, (64u << 16) | 64});
        for (int v = 0; v < 64; ++v)
            for (int u = 0; u < 64; u += 2)
                gpu_write_gp0(uint32_t(0x8000 | v << 6 | u) | uint32_t(0x8000 | v << 6 | (u + 1)) << 16);
    }
    static void settle() { psx_cycle_count += 1'000'000; }
};

// Texture coordinates are planes over the triangle: on a triangle whose u
// and v follow x and y one to one, every pixel shows its own texel, up to the
// last column and row it covers, also where the triangle's rows end on its
// slanted edge. The planes start half a unit up, so a half-scale triangle
// shows texel 0 on one pixel and every later texel on two.
TEST_F(GpuStepping, TextureCoordinatesReachTheLastTexel) {
    texture64();
    struct Case {
        const char* name;
        uint32_t v0, v1, v2;  // vertex words (y << 16 | x)
        uint32_t t0, t1, t2;  // u | v << 8 at each vertex
        int x0, y0, scale;    // pixel (x, y) shows texel ((x - x0) / scale + 1/2, (y - y0) / scale + 1/2)
    };
    const Case cases[] = {
        {"down-right", 0, 64, 64u << 16, 0, 64, 64u << 8, 0, 0, 1},
        {"up-left", (100u << 16) | 64, 100u << 16, 36u << 16 | 64, 64 | 64u << 8, 64u << 8, 64, 0, 36, 1},
        {"half scale", 200u << 16, 128 | 200u << 16, 328u << 16, 0, 64, 64u << 8, 0, 200, 2},
        {"mirrored", 340u << 16, (340u << 16) | 64, 404u << 16, 64, 0, 64 | 64u << 8, 64, 340, -1},
    };
    gp0({0xE100010A});  // page 10, 15-bit
    int checked = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Raw textured triangle; the command's page word carries page 10, 15-bit.
        gp0({0x25000000, c.v0, c.t0, c.v1, c.t1 | (0x10Au << 16), c.v2, c.t2});
        settle();
        int covered = 0, bad = 0;
        for (int y = 0; y < 512; ++y)
            for (int x = 0; x < 200; ++x) {
                const uint16_t p = vram_at(x, y);
                if (!(p & 0x8000) || y < c.y0 || y >= c.y0 + 64 * std::abs(c.scale)) continue;
                covered++;
                const int sy = std::abs(c.scale);
                const int u = (2 * (x - c.x0) + c.scale) / (2 * c.scale), v = (2 * (y - c.y0) + sy) / (2 * sy);
                if (p != uint16_t(0x8000 | v << 6 | u) && bad++ < 5)
                    ADD_FAILURE() << "(" << x << ", " << y << ") " << std::hex << p;
            }
        EXPECT_GT(covered, 1900);
        EXPECT_EQ(bad, 0);
        checked += covered;
        gp0({0x02000000, 0, (511u << 16) | 256});
    }
    EXPECT_GT(checked, 0);
}

// Gouraud colours step in 8 bits a channel and are cut to 5 bits after the
// draw mode's dither: a red ramp of one 8-bit step per pixel gives red
// (x + dither) >> 3, for triangles and for shaded lines alike.
TEST_F(GpuStepping, ShadingStepsInEightBitsAndDithers) {
    struct Case {
        const char* name;
        bool line, dither;
    };
    for (const Case c : {Case{"triangle", false, false}, Case{"dithered triangle", false, true},
                         Case{"line", true, false}, Case{"dithered line", true, true}}) {
        SCOPED_TRACE(c.name);
        gp0({0x02000000, 0, (16u << 16) | 256});
        gp0({c.dither ? 0xE1000200u : 0xE1000000u});
        // Red 0 at x = 0 rising to 255 at x = 255 (one step per pixel), green 100 throughout.
        if (c.line) gp0({0x50006400, 2u << 16, 0x000064FF, (2u << 16) | 255});
        else gp0({0x30006400, 0, 0x000064FF, 255, 0x00006400, 64u << 16});
        settle();
        const int y = 2;
        int bad = 0;
        for (int x = 0; x < 240; ++x) {
            const int d = c.dither ? kDither[y & 3][x & 3] : 0;
            const uint16_t want = uint16_t(cut(x, d) | cut(100, d) << 5);
            if (vram_at(x, y) != want && bad++ < 5)
                ADD_FAILURE() << "x " << x << ": " << std::hex << vram_at(x, y) << ", want " << want;
        }
        EXPECT_EQ(bad, 0);
    }
}

// A texel is modulated by the command's whole 8-bit colour, (t * c) >> 7 per
// channel, for rectangles and flat textured triangles alike: the colour's low
// three bits count (the console's picture of textured rectangles shows it).
TEST_F(GpuStepping, TexturesAreModulatedByTheFullEightBitColour) {
    // Two equal texels at page x 640: red 27, green 17, blue 14, bit 15 set.
    const uint32_t texel = 0x8000u | 27u | 17u << 5 | 14u << 10;
    gp0({0xA0000000, 640, (1u << 16) | 2, texel | texel << 16});
    gp0({0xE100010A});  // page 10, 15-bit
    struct Case {
        const char* name;
        uint32_t colour;  // 0xBBGGRR
        uint16_t want;
    };
    const Case cases[] = {
        {"low bits count", 0xA4DC4C, uint16_t(0x8000 | 16 | 29 << 5 | 17 << 10)},  // 76, 220, 164
        {"neutral", 0x808080, uint16_t(texel)},
        {"just above neutral", 0x878787, uint16_t(0x8000 | 28 | 17 << 5 | 14 << 10)},
        {"saturating", 0xFFFFFF, uint16_t(0x8000 | 31 | 31 << 5 | 27 << 10)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gp0({0x02000000, 0, (16u << 16) | 32});
        gp0({0x64000000 | c.colour, 0, 0, (1u << 16) | 2});                          // 2x1 sprite over both texels
        gp0({0x24000000 | c.colour, 16, 0, 20, (0x10Au << 16), 16u << 16 | 16, 0});  // triangle, texel (0, 0)
        settle();
        EXPECT_EQ(vram_at(1, 0), c.want) << "rectangle";
        EXPECT_EQ(vram_at(17, 1), c.want) << "triangle";
    }
}

// GPUSTAT bit 15, allowed by GP1(09h) and set by E1h bit 11 or a textured
// polygon's page word: textured primitives then draw in their own colour.
TEST_F(GpuStepping, TextureDisableDrawsUntextured) {
    texture64();
    gpu_write_gp1(0x09000001);
    gp0({0xE100090A});  // page 10, textures off
    ASSERT_TRUE(gpu_read_gpustat() & (1u << 15));
    gp0({0x2400FF00, 0, 0, 16, 16 | (0x90Au << 16), 16u << 16, 16u << 8});  // textured triangle, green
    gp0({0x640000FF, 20, 0, (8u << 16) | 8});                               // textured sprite, red
    settle();
    EXPECT_EQ(vram_at(1, 1), 0x1F << 5) << "the triangle in its colour";
    EXPECT_EQ(vram_at(21, 1), 0x1F) << "the sprite in its colour";
    // The page word of a textured polygon turns textures on again.
    gp0({0x25000000, 40, 0, 56, 16 | (0x10Au << 16), 16u << 16 | 40, 16u << 8});
    settle();
    EXPECT_FALSE(gpu_read_gpustat() & (1u << 15));
    EXPECT_EQ(vram_at(41, 1), 0x8000 | 1 << 6 | 1) << "textured again";
    // Without the permission E1h bit 11 changes nothing.
    gpu_write_gp1(0x09000000);
    gp0({0xE100090A, 0x650000FF, 60, 0, (8u << 16) | 8});
    settle();
    EXPECT_FALSE(gpu_read_gpustat() & (1u << 15));
    EXPECT_EQ(vram_at(61, 1), 0x8000 | 1 << 6 | 1);
}

// The palette is cached: a change of the CLUT's words shows only once a
// primitive names another CLUT, or needs more entries than were loaded, or
// GP0(01h) dropped the cache, and the cache reloads; the 256 entries an 8-bit
// primitive loaded serve 4-bit ones.
TEST_F(GpuStepping, PaletteChangeAppliesWhenTheClutReloads) {
    // A 4-bit texture at page x 640 whose texels are all index 1.
    gp0({0xA0000000, 640, (1u << 16) | 4, 0x11111111, 0x11111111});
    const auto palette = [](int y, uint16_t colour) {
        gp0({0xA0000000, uint32_t(y) << 16 | 768, (1u << 16) | 2, uint32_t(colour) << 16});
    };
    const auto sprite = [](int x, int clut_y, uint32_t page = 0x0A) {
        gp0({0xE1000000 | page, 0x65000000, uint32_t(x), uint32_t(clut_y) << 22 | (768u >> 4) << 16, (1u << 16) | 4});
        settle();
    };
    palette(500, 0x001F);
    palette(501, 0x03E0);
    sprite(0, 500);
    EXPECT_EQ(vram_at(0, 0), 0x001F);
    palette(500, 0x7C00);  // new words at the loaded CLUT
    sprite(4, 500);
    EXPECT_EQ(vram_at(4, 0), 0x001F) << "still the cached palette";
    sprite(8, 501);
    EXPECT_EQ(vram_at(8, 0), 0x03E0) << "another CLUT loads";
    sprite(12, 500);
    EXPECT_EQ(vram_at(12, 0), 0x7C00) << "back at the first CLUT: its new words";
    palette(502, 0x001F);
    sprite(16, 502, 0x8A);  // 8-bit page: loads all 256 entries
    palette(502, 0x03E0);
    sprite(20, 502);
    EXPECT_EQ(vram_at(20, 0), 0x001F) << "4-bit after 8-bit at the same CLUT: still cached";
    gp0({0x01000000});
    sprite(24, 502);
    EXPECT_EQ(vram_at(24, 0), 0x03E0) << "GP0(01h) drops the cache: the same CLUT reloads";
    sprite(28, 501);  // 4-bit: loads 16 entries
    // Entry 17, which the 8-bit texels (0x11) name.
    gp0({0xA0000000, 501u << 16 | (768 + 17), (1u << 16) | 2, 0x7C007C00});
    sprite(32, 501, 0x8A);
    EXPECT_EQ(vram_at(32, 0), 0x7C00) << "8-bit after 4-bit needs more entries: reloads";
}

}  // namespace
