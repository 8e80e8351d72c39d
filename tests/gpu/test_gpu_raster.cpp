// Software rasteriser operations called directly: blending, state setters,
// the high-resolution copy, mirrored sprites, shaded lines and texel limits.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "gpu/sw_raster_internal.h"
#include "psx_gpu.h"

namespace {

// Calls the software rasteriser's entry points directly and reads the results back from VRAM or
// from the global g_sw. Scale, filter, faithful authority and drawing area outlive a test, so the
// fixture sets them before each one and puts the scale back to 1 afterwards. The small cases have
// expectations worked out by hand. The fill and masked-copy tests build the wanted image with
// plain loops and compare all of VRAM with it; the fill test goes through gpu_write_gp0, so the
// command's decoding is covered too.
class SwRaster : public ::testing::Test {
  protected:
    void SetUp() override {
        gpu_init();
        sw_renderer_set_scale(1);
        sw_set_faithful_authority(0);
        sw_set_texture_filter(0);
        sw_set_draw_area(0, 0, 1023, 511);  // a GPU reset leaves the drawing area at the origin
    }
    void TearDown() override { sw_renderer_set_scale(1); }
    static uint16_t px(int x, int y) { return gpu_get_vram()[y * 1024 + x]; }
};

// Worked per five-bit channel over a background of (10, 20, 30): mode 0 averages, (10 + 20) / 2 =
// 15; mode 1 adds and clamps, so blue 30 + 2 gives 31; mode 2 subtracts and stops at 0, so red 10
// - 20 gives 0; mode 3 adds a quarter, so green 20 + 10 / 4 gives 22.
TEST_F(SwRaster, BlendModes) {
    struct Case {
        uint16_t bg, fg;
        int mode;
        uint16_t out;
    };
    const Case cases[] = {
        {10 | 20 << 5 | 30 << 10, 20 | 10 << 5 | 2 << 10, 0, 15 | 15 << 5 | 16 << 10},
        {10 | 20 << 5 | 30 << 10, 20 | 10 << 5 | 2 << 10, 1, 30 | 30 << 5 | 31 << 10},
        {10 | 20 << 5 | 30 << 10, 20 | 10 << 5 | 2 << 10, 2, 0 | 10 << 5 | 28 << 10},
        {10 | 20 << 5 | 30 << 10, 20 | 10 << 5 | 8 << 10, 3, 15 | 22 << 5 | 31 << 10},
        {0x8000, 0x801F, 0, 15},  // the result's bit 15 is clear
    };
    for (const Case& c : cases) EXPECT_EQ(blend_pixels(c.bg, c.fg, c.mode), c.out) << "mode " << c.mode;
}

TEST_F(SwRaster, SetterRules) {
    // Each coordinate is clamped by itself, x to 0..1023 and y to 0..511. The corners are not put
    // in order: y runs from 511 to 0 afterwards.
    sw_set_draw_area(-5, 600, 2000, -1);
    int a, b, c, d;
    sw_get_draw_area(&a, &b, &c, &d);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 511);
    EXPECT_EQ(c, 1023);
    EXPECT_EQ(d, 0);

    sw_renderer_set_scale(0);
    EXPECT_EQ(sw_renderer_scale(), 1);
    EXPECT_EQ(g_sw.hr, nullptr);
    sw_renderer_set_scale(8);
    EXPECT_EQ(sw_renderer_scale(), 4);
    EXPECT_EQ(g_sw.hr_w, 4096);
    EXPECT_EQ(g_sw.hr_h, 2048);

    // The choice of filter is stored even while faithful authority is on, but the getter reports
    // the filter in effect, which stays 0 until the authority is lifted.
    sw_set_faithful_authority(1);
    EXPECT_EQ(sw_set_texture_filter(1), 1);
    EXPECT_EQ(sw_texture_filter(), 0);
    sw_set_faithful_authority(0);
    EXPECT_EQ(sw_texture_filter(), 1);

    uint32_t before = sw_perspective_triangle_count();
    sw_set_perspective_triangle(1, 1.0f, 0.0f, 1.0f);
    EXPECT_EQ(g_sw.perspective_valid, 0);
    EXPECT_EQ(sw_perspective_triangle_count(), before);
}

TEST_F(SwRaster, SpriteRepeatsTexelsInHighResolutionCopy) {
    sw_renderer_set_scale(2);
    for (int i = 0; i < 16; i++) sw_vram_write(640 + i, 0, uint16_t(0x0400 + i));
    sw_set_color_modulation(128, 128, 128, 0);
    // The page value 10 | (2 << 7) puts the texture page at x = 10 * 64 = 640 in 15-bit direct
    // colour, so the CLUT arguments play no part. The texels start at 0x0400 because a texel of 0
    // is transparent.
    sw_draw_textured_rect(100, 50, 16, 1, 0, 0, 0, 0, uint16_t(10 | (2 << 7)));
    EXPECT_EQ(px(100, 50), 0x0400);
    EXPECT_EQ(px(115, 50), 0x040F);
    std::vector<uint32_t> out(32 * 2);
    // At scale 2 the 16 by 1 area becomes 32 by 2 pixels, 64 in all. Column 5 shows texel 5 / 2 =
    // 2, and the second row repeats the first.
    EXPECT_EQ(sw_render_display_hires(out.data(), 32 * 4, 100, 50, 16, 1), 64);
    for (int j = 0; j < 32; j++) {
        EXPECT_EQ(out[j], sw_host_pixel(uint16_t(0x0400 + j / 2))) << j;
        EXPECT_EQ(out[32 + j], out[j]);
    }
}

TEST_F(SwRaster, MirroredScaledSpriteSamplesBackwards) {
    for (int i = 0; i < 64; i++) sw_vram_write(640 + i, 0, uint16_t(1 + i));
    sw_set_color_modulation(128, 128, 128, 1);
    sw_draw_textured_rect_scaled(0, 10, 64, 1, 32, 0, 0, 1, 0, 0, uint16_t(10 | (2 << 7)));
    // Column i samples 32 + (i * -32) / 64, the quotient truncating toward zero.
    EXPECT_EQ(px(0, 10), 33);
    EXPECT_EQ(px(1, 10), 33);
    EXPECT_EQ(px(2, 10), 32);
    EXPECT_EQ(px(3, 10), 32);
    // -2016 / 64 truncates to -31, so the last column samples texel 1, which holds 2; texel 0 is
    // not reached.
    EXPECT_EQ(px(63, 10), 2);
}

TEST_F(SwRaster, ShadedLineSteps) {
    sw_draw_shaded_line(0, 20, 0, 3, 20, 31);
    EXPECT_EQ(px(0, 20), 0);
    EXPECT_EQ(px(1, 20), 10);
    EXPECT_EQ(px(2, 20), 20);
    EXPECT_EQ(px(3, 20), 31);
    sw_draw_line(5, 30, 5, 30, 0x7FFF);
    EXPECT_EQ(px(5, 30), 0x7FFF);
    EXPECT_EQ(px(6, 30), 0);
}

TEST_F(SwRaster, TexelLimitsFollowTheFillRule) {
    // Affine triangle with u rising along x only: the right edge is never sampled.
    int X[3] = {0, 1, 0}, Y[3] = {0, 0, 1}, U[3] = {0, 1, 0}, V[3] = {0, 0, 0};
    // uv_lim holds the lowest u and v, then the highest u and v. The triangle covers pixel (0, 0)
    // alone, so the highest u is 0 although one vertex carries 1.
    sw_tri_uv_limits(X, Y, U, V);
    EXPECT_EQ(g_sw.uv_lim[0], 0);
    EXPECT_EQ(g_sw.uv_lim[2], 0);
    int PX[3] = {0, 4, 0}, PY[3] = {0, 0, 4};
    // top is 1 along the edge y = 0, which the fill rule draws, so the maximum is sampled. hyp is
    // 1 along the slanted edge from (4, 0) to (0, 4), which the rule leaves out, so the answer
    // drops to 0.
    int top[3] = {1, 1, 0}, hyp[3] = {0, 1, 1};
    EXPECT_EQ(psx_uv_max_sampled(PX, PY, top, 1), 1);
    EXPECT_EQ(psx_uv_max_sampled(PX, PY, hyp, 1), 0);
    int DX[3] = {0, 1, 2}, DY[3] = {0, 1, 2};
    EXPECT_EQ(psx_uv_max_sampled(DX, DY, hyp, 1), 1) << "degenerate triangles keep the maximum";
}

TEST_F(SwRaster, BilinearFetchAtTexelCentreAndBetweenTexels) {
    for (int i = 0; i < 8; i++) sw_vram_write(640 + i, 3, uint16_t(i * 4));  // red ramp on row 3
    g_sw.uv_lim[0] = g_sw.uv_lim[1] = 0;
    g_sw.uv_lim[2] = g_sw.uv_lim[3] = 255;
    const uint16_t page = uint16_t(10 | (2 << 7));
    // Texel centres lie at half units, so all the weight falls on texel 5, worth 5 * 4 = 20.
    // Keeping v at 3.5 stops the empty rows 2 and 4 from mixing in.
    EXPECT_EQ(texel_fetch_bilinear(5.5f, 3.5f, page, 0, 0), 20) << "the centre returns the texel";
    // Halfway between texels 5 and 6: (20 + 24) / 2.
    EXPECT_EQ(texel_fetch_bilinear(6.0f, 3.5f, page, 0, 0), 22);
    sw_vram_write(641, 3, 0);
    EXPECT_EQ(texel_fetch_bilinear(1.5f, 3.5f, page, 0, 0), 0) << "a transparent first texel stays transparent";
}

TEST_F(SwRaster, OutOfRangeCoordinatesDrawNothingAndStaySafe) {
    sw_draw_flat_triangle(-2000000000, 0, 2000000000, 0, 0, 2000000000, 0x7FFF);
    sw_draw_flat_rect(2000, 2000, 10, 10, 0x7FFF);
    sw_draw_line(-5000, -5000, -4000, -4000, 0x7FFF);
    // Called directly, the fill takes x as given, without the GP0 command's rounding to 16.
    // Columns 1016 to 1023 and then 0 to 7 are filled, so (8, 0) is the first pixel left alone.
    sw_fill_rect(1016, 511, 16, 2, 0x1234);  // wraps to row 0 and column 0
    EXPECT_EQ(px(7, 0), 0x1234);
    EXPECT_EQ(px(1016, 511), 0x1234);
    EXPECT_EQ(px(8, 0), 0);
}

// The fill command through GP0 against a plain loop of its rule: x rounded
// down and the width up to 16 pixels, rows and columns wrapping in VRAM, the
// mask bits and the drawing area ignored; at scale 2 and 3 the
// high-resolution copy gets the same blocks.
TEST_F(SwRaster, FillCommandsMatchAPlainLoopOfTheRule) {
    struct Case {
        uint32_t colour, at, size;
        const char* what;
    } const cases[] = {
        {0x02123456, 0x00100020, 0x00030011, "an odd width rounds up to 32"},
        {0x02FFFFFF, 0x0000000F, 0x00010001, "x rounds down to 0, a width of 1 up to 16"},
        {0x02000080, 0x002003F0, 0x00020020, "wraps at the right edge"},
        {0x02008000, 0x01F40100, 0x00140030, "wraps at the bottom edge"},
        {0x02804020, 0x01FF03F0, 0x01FF03FF, "wraps at both: the widest and tallest fill"},
        {0x02FF00FF, 0xFFFFFFFF, 0xFFFFFFFF, "the words' high bits ignored"},
        {0x02112233, 0x00400040, 0x00000100, "no rows"},
        {0x02112233, 0x00400040, 0x00100000, "a width of 0 fills nothing"},
    };
    auto first_difference = [](const uint16_t* a, const uint16_t* b, size_t n) {
        size_t i = 0;
        while (i < n && a[i] == b[i]) i++;
        return i;
    };
    for (int s : {1, 2, 3}) {
        for (const Case& c : cases) {
            gpu_init();
            sw_renderer_set_scale(s);
            uint16_t* vram = gpu_get_vram_ptr();
            // Bit 15 is set on every pixel and the mask test is turned on below, so a fill that
            // obeyed the mask would change nothing.
            for (uint32_t i = 0; i < 1024 * 512; i++) vram[i] = uint16_t(i * 2654435761u >> 16) | 0x8000;
            const size_t hr_n = size_t(g_sw.hr_w) * g_sw.hr_h;
            for (size_t i = 0; g_sw.hr && i < hr_n; i++) g_sw.hr[i] = uint16_t(i * 40503u) | 0x8000;
            std::vector<uint16_t> want(vram, vram + 1024 * 512);
            std::vector<uint16_t> want_hr(g_sw.hr ? g_sw.hr : vram, g_sw.hr ? g_sw.hr + hr_n : vram);

            // 0x3F0 keeps ten bits and rounds down to 16 in one step. With all bits set, the fill
            // starts at (1008, 511), is (1023 + 15) & ~15 = 1024 wide and 511 high.
            const int x = int(c.at & 0x3F0), y = int(c.at >> 16 & 0x1FF);
            const int w = int(((c.size & 0x3FF) + 15) & ~15u), h = int(c.size >> 16 & 0x1FF);
            const uint32_t r = c.colour >> 3 & 31, g = c.colour >> 11 & 31, b = c.colour >> 19 & 31;
            const uint16_t p = uint16_t(r | g << 5 | b << 10);
            for (int j = 0; j < h; j++)
                for (int i = 0; i < w; i++) {
                    const int vx = (x + i) & 1023, vy = (y + j) & 511;
                    want[vy * 1024 + vx] = p;
                    for (int k = 0; g_sw.hr && k < s * s; k++)
                        want_hr[size_t(vy * s + k / s) * g_sw.hr_w + vx * s + k % s] = p;
                }

            for (uint32_t word :
                 {0xE6000003u, 0xE3000000u | 8 << 10 | 8, 0xE4000000u | 16 << 10 | 16, c.colour, c.at, c.size})
                gpu_write_gp0(word);
            const size_t at = first_difference(vram, want.data(), want.size());
            EXPECT_EQ(at, want.size()) << c.what << " at scale " << s << ": first wrong pixel (" << at % 1024 << ", "
                                       << at / 1024 << ")";
            if (g_sw.hr) {
                const size_t hr_at = first_difference(g_sw.hr, want_hr.data(), hr_n);
                EXPECT_EQ(hr_at, hr_n) << c.what << " at scale " << s << ": first wrong high-resolution pixel";
            }
        }
    }
}

// A VRAM copy under the mask test and with the set bit takes each source row
// into the destination as a plain loop of the rule does: pixels whose bit 15
// is set keep, the others take the source with the set bit over it; widths
// on both sides of the eight-pixel steps, rows that wrap in either place.
TEST_F(SwRaster, MaskedCopyMatchesAPlainLoopOfTheRule) {
    struct Case {
        int sx, sy, dx, dy, w, h;
        const char* what;
    } const cases[] = {
        {640, 0, 0, 0, 256, 24, "a wide copy"},           {10, 300, 500, 20, 1, 5, "one column"},
        {11, 301, 503, 40, 7, 3, "seven columns"},        {12, 302, 505, 60, 8, 3, "one step"},
        {13, 303, 507, 80, 9, 3, "a step and one"},       {14, 304, 1000, 100, 37, 4, "the destination wraps"},
        {1010, 305, 300, 120, 29, 4, "the source wraps"}, {20, 500, 40, 506, 50, 12, "rows wrap"},
    };
    for (const auto [set, check] : {std::pair{0, 1}, std::pair{1, 1}, std::pair{1, 0}}) {
        for (const Case& c : cases) {
            gpu_init();
            uint16_t* vram = gpu_get_vram_ptr();
            // Bit 15 set on about half the pixels, in no pattern a step could follow.
            for (uint32_t i = 0; i < 1024 * 512; i++) vram[i] = uint16_t(i * 2654435761u >> 13);
            std::vector<uint16_t> want(vram, vram + 1024 * 512);
            for (int e = 0; e < c.h; e++) {
                // The source row is read whole before its destination row is written, and the rows
                // go from top to bottom. The last case depends on this order: row 506 is written
                // at e = 0 and read as a source row at e = 6, with columns 40 to 69 in both.
                uint16_t line[1024];
                for (int j = 0; j < c.w; j++) line[j] = want[((c.sy + e) & 511) * 1024 + ((c.sx + j) & 1023)];
                for (int j = 0; j < c.w; j++) {
                    // Coordinates wrap by masking: 37 pixels from x = 1000 fill 1000 to 1023 and
                    // then 0 to 12.
                    uint16_t& d = want[((c.dy + e) & 511) * 1024 + ((c.dx + j) & 1023)];
                    if (!(check && (d & 0x8000))) d = uint16_t(line[j] | (set ? 0x8000 : 0));
                }
            }
            sw_set_mask_bits(set, check);
            sw_copy_rect(c.sx, c.sy, c.dx, c.dy, c.w, c.h);
            sw_set_mask_bits(0, 0);
            size_t at = 0;
            while (at < want.size() && vram[at] == want[at]) at++;
            EXPECT_EQ(at, want.size()) << c.what << " set " << set << " check " << check << ": first wrong pixel ("
                                       << at % 1024 << ", " << at / 1024 << ")";
        }
    }
}

}  // namespace
