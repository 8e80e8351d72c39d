// Display colour tables: plain expansion, and the screen models' white and
// black, which show their gain and black lift through the sRGB encoding.
#include <gtest/gtest.h>

#include "gpu/color_lut.h"
#include "psx_gpu.h"

#include <cstdlib>
#include <vector>

namespace {

// The channels are widened to int so they compare directly with the int columns of the case
// tables.
struct Rgb {
    int r, g, b;
};
// Red sits in the low five bits of v, so 0x001F comes back as pure red.
Rgb map(const ColorLut* t, uint16_t v) {
    uint8_t r, g, b;
    color_lut_map555(t, v, &r, &g, &b);
    return {r, g, b};
}

TEST(ColorLut, PassThroughExpandsTheFiveBitsAndIgnoresBit15) {
    // Null parameters give the plain expansion table rather than a failure.
    ColorLut* t = color_lut_create(nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(color_lut_is_passthrough(t), 1);
    // A field of 31 becomes 255 and a field of 1 becomes 8; 0x8421 is 0x0421 with bit 15 set, so
    // both must give the same colour.
    const struct {
        uint16_t v;
        int r, g, b;
    } cases[] = {{0x7FFF, 255, 255, 255}, {0x001F, 255, 0, 0}, {0x0421, 8, 8, 8}, {0x8421, 8, 8, 8}, {0, 0, 0, 0}};
    for (const auto& c : cases) {
        const Rgb o = map(t, c.v);
        EXPECT_EQ(o.r, c.r) << c.v;
        EXPECT_EQ(o.g, c.g) << c.v;
        EXPECT_EQ(o.b, c.b) << c.v;
    }
    color_lut_destroy(t);
    // A null table answers 0 as well, so 0 alone does not prove that a screen model is loaded.
    EXPECT_EQ(color_lut_is_passthrough(nullptr), 0);
}

TEST(ColorLut, ScreenModelsMapWhiteAndBlackToTheirGainAndLift) {
    const struct {
        const char* name;
        int white, black;
    } cases[] = {{"crt", 246, 13}, {"composite", 244, 29}, {"trinitron", 249, 7}};
    for (const auto& c : cases) {
        int32_t kind = -1;
        ASSERT_EQ(screen_kind_from_name(c.name, &kind), 1);
        const ColorLutParams p{kind, -1.0, 0};
        ColorLut* t = color_lut_create(&p);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(color_lut_is_passthrough(t), 0);
        const Rgb w = map(t, 0x7FFF), b = map(t, 0x0000);
        EXPECT_EQ(w.r, c.white) << c.name;
        EXPECT_EQ(w.g, c.white) << c.name;  // both whites are D65: white stays neutral
        EXPECT_EQ(w.b, c.white) << c.name;
        EXPECT_EQ(b.r, c.black) << c.name;
        EXPECT_EQ(b.g, c.black) << c.name;
        EXPECT_EQ(b.b, c.black) << c.name;
        // A Display P3 target keeps white neutral too.
        const ColorLutParams wide{kind, -1.0, 1};
        ColorLut* tw = color_lut_create(&wide);
        EXPECT_EQ(map(tw, 0x7FFF).r, c.white);
        color_lut_destroy(tw);
        color_lut_destroy(t);
    }
    // The 9 is a marker: a failed lookup must leave the output untouched. Names are
    // case-sensitive, since "crt" is found above and "CRT" is not.
    int32_t kind = 9;
    EXPECT_EQ(screen_kind_from_name("CRT", &kind), 0);
    EXPECT_EQ(kind, 9);
    EXPECT_EQ(screen_kind_from_name(nullptr, &kind), 0);
}

// The display pixel reads through the table of the screen kind in force.
TEST(ColorLut, DisplayPixelsGoThroughTheScreenKindsTable) {
    if (std::getenv("PSX_SCREEN")) GTEST_SKIP() << "PSX_SCREEN overrides the kind";
    std::vector<uint16_t> vram(1024 * 512, 0);
    // Only pixel (1, 0) is white, so reading x = 1 gives the white level and x = 0 the black
    // level.
    vram[1] = 0x7FFF;
    GpuDisplayInfo di{};
    // Kinds 1 to 3 expect the same levels as the named models above; the unknown kind 7 falls back
    // to plain expansion, like 0.
    const struct {
        uint32_t kind;
        int white, black;
    } cases[] = {{1, 246, 13}, {2, 244, 29}, {3, 249, 7}, {0, 255, 0}, {7, 255, 0}};
    for (const auto& c : cases) {
        gpu_set_screen_kind(c.kind);
        uint8_t r = 0, g = 0, b = 0;
        gpu_display_pixel_rgb_in(vram.data(), &di, 1, 0, &r, &g, &b);
        EXPECT_EQ(r, c.white) << c.kind;
        EXPECT_EQ(b, c.white) << c.kind;
        gpu_display_pixel_rgb_in(vram.data(), &di, 0, 0, &r, &g, &b);
        EXPECT_EQ(g, c.black) << c.kind;
    }
    // The kind outlives this test, and other display readout tests expect plain expansion, such as
    // 255 for white.
    gpu_set_screen_kind(0);
}

}  // namespace
