// GPU device behaviour seen through its ports: GPUSTAT, GPUREAD, GP1, the GP0
// FIFO, polylines, uploads, ignored guest commands, the interrupt request,
// display readout, dirty rows, timing costs, the linked-list pacer and the
// movie-frame tag of uploads.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "gpu/gpu_backend.h"
#include "gpu/gpu_state.h"
#include "gpu/gpu_timing.h"
#include "psx_clock.h"
#include "psx_devices.h"
#include "psx_gpu.h"
#include "psx_gpu_ll_walk.h"
#include "psx_irq.h"
#include "psx_mdec.h"

namespace {

uint16_t vram_at(int x, int y) { return gpu_get_vram()[y * 1024 + x]; }

void gp0(std::initializer_list<uint32_t> words) {
    for (uint32_t w : words) gpu_write_gp0(w);
}

class GpuDevice : public ::testing::Test {
  protected:
    void SetUp() override {
        gpu_init();
        gp0({0xE3000000, 0xE407FFFF, 0xE5000000});
    }
};

TEST_F(GpuDevice, StatusAfterInit) {
    gpu_init();
    uint32_t s = gpu_read_gpustat();
    EXPECT_TRUE(s & (1u << 23)) << "display disabled";
    EXPECT_EQ((s >> 29) & 3, 0u);
    EXPECT_EQ(s >> 31, 0u);
    EXPECT_TRUE(s & (1u << 26)) << "idle model is ready for a command";
    EXPECT_TRUE(s & (1u << 28)) << "idle model is ready for a DMA block";
    EXPECT_EQ(s & 0x007FFFFF, 0x2000u) << "bit 13 reads 1 while not interlaced";
}

// Bits 25-28 through the life of a command: 26 only once the last command's
// words are all in and drawn, 27 while a VRAM-to-CPU transfer is open, 28
// while the FIFO has room and either is empty or nothing is still being drawn
// (upload data and polyline vertices aside), 25 following the DMA direction.
TEST_F(GpuDevice, ReadyBitsFollowTheCommandState) {
    constexpr uint64_t kStart = 1'000'000, kLater = 200'000;  // a whole-VRAM fill takes ~44k cycles
    const auto later = [] { psx_cycle_count += kLater; };
    const auto big_fill = [] { gp0({0x02000000, 0, 0x01FF03FF}); };
    const auto triangles = [](int n) {
        for (int i = 0; i < n; i++) gp0({0x20000000, 0, 0x00000010, 0x00100000});
    };
    struct Row {
        const char* state;
        std::function<void()> setup;
        int cmd, vram_send, dma_block, request;  // bits 26, 27, 28, 25
    };
    const Row rows[] = {
        {"idle after reset", [] {}, 1, 0, 1, 0},
        {"fill command word in, parameters missing", [] { gpu_write_gp0(0x02000000); }, 0, 0, 1, 0},
        // The FIFO is empty while the fill draws: the next block is taken.
        {"fill's words all in, still filling", big_fill, 0, 0, 1, 0},
        {"DMA to GP0 on, a fill still drawing",
         [&] {
             gpu_write_gp1(0x04000002);
             big_fill();
         },
         0, 0, 1, 1},
        {"FIFO direction on, a fill still drawing",
         [&] {
             gpu_write_gp1(0x04000001);
             big_fill();
         },
         0, 0, 1, 1},
        {"fill done",
         [&] {
             big_fill();
             later();
         },
         1, 0, 1, 0},
        {"8 of a textured quad's 9 words",
         [] {
             gp0({0x2C808080, 0, 0, 0, 0, 0, 0, 0});
         },
         0, 0, 1, 0},
        {"15 words queued behind a busy GPU",
         [&] {
             big_fill();
             triangles(3);
             gp0({0x20000000, 0, 0x00000010});
         },
         0, 0, 0, 0},
        {"16 words queued behind a busy GPU",
         [&] {
             big_fill();
             triangles(4);
         },
         0, 0, 0, 0},
        {"the same with DMA to GP0 on",
         [&] {
             gpu_write_gp1(0x04000002);
             big_fill();
             triangles(4);
         },
         0, 0, 0, 0},
        {"DMA to GP0 on, room in the FIFO", [] { gpu_write_gp1(0x04000002); }, 1, 0, 1, 1},
        {"FIFO reset while busy and half a command in",
         [&] {
             big_fill();
             gp0({0x20000000, 0});
             gpu_write_gp1(0x01000000);
         },
         1, 0, 1, 0},
        {"upload waiting for its second data word",
         [] {
             gp0({0xA0000000, 0, (2u << 16) | 2, 0x11112222});
         },
         0, 0, 1, 0},
        {"upload complete",
         [&] {
             gp0({0xA0000000, 0, (2u << 16) | 2, 0x11112222, 0x33334444});
             later();
         },
         1, 0, 1, 0},
        {"polyline open after two vertices",
         [] {
             gp0({0x48FFFFFF, (50u << 16) | 10, (50u << 16) | 13});
         },
         0, 0, 1, 0},
        {"shaded polyline waiting for a colour",
         [] {
             gp0({0x58FFFFFF, (50u << 16) | 10});
         },
         0, 0, 1, 0},
        {"polyline closed",
         [&] {
             gp0({0x48FFFFFF, (50u << 16) | 10, (50u << 16) | 13, 0x55555555});
             later();
         },
         1, 0, 1, 0},
        {"VRAM-to-CPU transfer open, GPUREAD direction",
         [&] {
             gpu_write_gp1(0x04000003);
             gp0({0xC0000000, 0, (1u << 16) | 4});
             later();
         },
         1, 1, 1, 1},
        {"VRAM-to-CPU transfer read to the end",
         [&] {
             gpu_write_gp1(0x04000003);
             gp0({0xC0000000, 0, (1u << 16) | 4});
             later();
             gpu_read_gpuread();
             gpu_read_gpuread();
         },
         1, 0, 1, 0},
    };
    for (const Row& r : rows) {
        psx_cycle_count = kStart;
        gpu_init();
        gp0({0xE3000000, 0xE407FFFF, 0xE5000000});
        psx_cycle_count += kLater;
        r.setup();
        const uint32_t s = gpu_read_gpustat();
        EXPECT_EQ(int(s >> 26 & 1), r.cmd) << r.state;
        EXPECT_EQ(int(s >> 27 & 1), r.vram_send) << r.state;
        EXPECT_EQ(int(s >> 28 & 1), r.dma_block) << r.state;
        EXPECT_EQ(int(s >> 25 & 1), r.request) << r.state;
    }
    psx_cycle_count = 0;
}

TEST_F(GpuDevice, ResetDrawingAreaClipsTheRasteriserToo) {
    // After a reset the drawing area is (0, 0)..(0, 0) for the decoder and the
    // backend alike: a triangle touching the origin writes that pixel only.
    for (uint32_t reset : {0u, 1u}) {
        if (reset) gpu_write_gp1(0x00000000);
        else gpu_init();
        gp0({0x200000FF, 0x00000000, 0x00000040, 0x00400000});
        EXPECT_EQ(vram_at(0, 0), 0x001F) << "reset " << reset;
        EXPECT_EQ(vram_at(1, 0), 0) << "reset " << reset;
        EXPECT_EQ(vram_at(0, 1), 0) << "reset " << reset;
        EXPECT_EQ(vram_at(20, 20), 0) << "reset " << reset;
        gp0({0x02000000, 0x00000000, 0x010003F1});  // clear for the next round
    }
}

// What a drawn primitive tells the HD texture hooks it covered: its corners
// where the drawing offset put them, clipped to the drawing area the renderer
// holds, which the software table keeps inside VRAM.
TEST_F(GpuDevice, DrawnPrimitivesInvalidateTheirClippedBoundsForHdTextures) {
    static std::vector<std::array<int, 4>> seen;
    static const GrHdTextureHooks hooks = {[] { return 1; },
                                           [] { return 0; },
                                           [](int x, int y, int w, int h) {
                                               seen.push_back({x, y, w, h});
                                           },
                                           [](int, int, int, int) {},
                                           [](int, int, int, int) {},
                                           [](int, int, int, int, int, int) {},
                                           [] {},
                                           [](uint16_t, uint16_t, uint16_t, const int32_t*, uint32_t, int) {},
                                           [](uint16_t*) {}};
    const auto xy = [](int x, int y) { return uint32_t(x & 0x7FF) | uint32_t(y & 0x7FF) << 16; };
    const auto area = [](uint32_t op, int x, int y) { return op << 24 | uint32_t(x) | uint32_t(y) << 10; };
    const auto offset = [](int x, int y) { return 0xE5000000u | uint32_t(x & 0x7FF) | uint32_t(y & 0x7FF) << 11; };
    struct Case {
        const char* what;
        int l, t, r, b, y0;  // the triangle spans x 10..100, y y0..y0+70 before the offset
        int ox, oy;
        std::vector<std::array<int, 4>> want;
    } cases[] = {
        {"inside", 0, 0, 1023, 511, 20, 0, 0, {{10, 20, 91, 71}}},
        {"clipped", 50, 30, 80, 60, 20, 0, 0, {{50, 30, 31, 31}}},
        {"outside", 200, 200, 300, 300, 20, 0, 0, {}},
        {"area past VRAM", 0, 0, 1023, 1023, 480, 0, 0, {{10, 480, 91, 32}}},
        // The decoder hands the backend vertices already offset.
        {"offset", 0, 0, 1023, 511, 20, 300, 200, {{310, 220, 91, 71}}},
        {"offset into a second buffer", 320, 0, 639, 239, 20, 320, 0, {{330, 20, 91, 71}}},
        {"negative offset, clipped", 0, 0, 1023, 511, 20, -40, -30, {{0, 0, 61, 61}}},
        {"offset out of the area", 0, 0, 319, 239, 20, 400, 0, {}},
    };
    gr_register_hd_texture_hooks(&hooks);
    for (const Case& c : cases) {
        seen.clear();
        gp0({area(0xE3, c.l, c.t), area(0xE4, c.r, c.b), offset(c.ox, c.oy)});
        gp0({0x200000FF, xy(10, c.y0), xy(100, c.y0), xy(10, c.y0 + 70)});
        EXPECT_EQ(seen, c.want) << c.what;
    }
    gr_register_hd_texture_hooks(nullptr);
}

TEST_F(GpuDevice, Gp1InformationRequests) {
    gpu_write_gp1(0x10000007);
    EXPECT_EQ(gpu_read_gpuread(), 2u);
    gpu_write_gp1(0x10000006);  // not a known selector: the latch keeps its value
    EXPECT_EQ(gpu_read_gpuread(), 2u);
    gp0({0xE3000000 | (5 << 10) | 7, 0xE4000000 | (200 << 10) | 300, 0xE5000000 | (0x7FFu << 11) | 3});
    gpu_write_gp1(0x10000003);
    EXPECT_EQ(gpu_read_gpuread(), 7u | (5u << 10));
    gpu_write_gp1(0x10000004);
    EXPECT_EQ(gpu_read_gpuread(), 300u | (200u << 10));
    gpu_write_gp1(0x10000005);
    EXPECT_EQ(gpu_read_gpuread(), 3u | (0x7FFu << 11));
}

TEST_F(GpuDevice, DisplayModeFieldsInStatus) {
    gpu_write_gp1(0x08000000 | 0x3F);  // hres 3, 480 lines, PAL, 24-bit, interlaced
    uint32_t s = gpu_read_gpustat();
    EXPECT_EQ((s >> 17) & 3, 3u);
    EXPECT_TRUE(s & (1u << 19));
    EXPECT_TRUE(s & (1u << 20));
    EXPECT_TRUE(s & (1u << 21));
    EXPECT_TRUE(s & (1u << 22));
    EXPECT_EQ(gpu_dot_clock_divider(), 4u);
    gpu_write_gp1(0x08000040);
    EXPECT_EQ(gpu_dot_clock_divider(), 7u);
    EXPECT_EQ((gpu_read_gpustat() >> 13) & 1, 1u) << "bit 13 reads 1 while not interlaced";
    gpu_write_gp1(0x04000002);
    EXPECT_EQ((gpu_read_gpustat() >> 29) & 3, 2u);
}

// GPUSTAT bit 15 follows GP0 0xE1 bit 11 only while GP1 0x09 allows it.
TEST_F(GpuDevice, TextureDisableNeedsTheGp1Permission) {
    const auto bit15 = [] { return (gpu_read_gpustat() >> 15) & 1; };
    gp0({0xE1000800});
    EXPECT_EQ(bit15(), 0u) << "not allowed yet";
    gpu_write_gp1(0x09000001);
    gp0({0xE1000800});
    EXPECT_EQ(bit15(), 1u);
    gp0({0xE1000000});
    EXPECT_EQ(bit15(), 0u);
    gp0({0xE1000800});
    gpu_write_gp1(0x00000000);
    EXPECT_EQ(bit15(), 0u) << "reset clears the bit and the permission";
    gp0({0xE1000800});
    EXPECT_EQ(bit15(), 0u);
}

// GP0 0xE1 bits 12 and 13 mirror textured rectangles: the texels step down
// from the rectangle's V, and from one right of its U. Read back from VRAM.
TEST_F(GpuDevice, RectangleTextureFlip) {
    // A 16x16 15-bit texture at page x 64: texel (u, v) = 0x8000 | v << 5 | u.
    gp0({0xA0000000, 64, (16u << 16) | 16});
    for (int v = 0; v < 16; ++v)
        for (int u = 0; u < 16; u += 2)
            gpu_write_gp0(uint32_t(0x8000 | v << 5 | u) | uint32_t(0x8000 | v << 5 | (u + 1)) << 16);
    struct Case {
        uint32_t mode;  // E1 flip bits
        int du, dv;     // texel step per pixel right and per row down
    };
    const Case cases[] = {{0, 1, 1}, {1u << 12, -1, 1}, {1u << 13, 1, -1}, {3u << 12, -1, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "E1 " << std::hex << c.mode);
        gp0({0x02000000, (100u << 16) | 0, (4u << 16) | 16});                // clear the target
        gp0({0xE1000101 | c.mode});                                          // page x 64, 15-bit
        gp0({0x65000000, (100u << 16) | 0, (6u << 8) | 8, (3u << 16) | 4});  // raw, U 8, V 6, 4x3
        psx_cycle_count += 1'000'000;
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x) {
                const int u = 8 + (c.du < 0 ? 1 : 0) + c.du * x, v = 6 + c.dv * y;
                EXPECT_EQ(vram_at(x, 100 + y), uint16_t(0x8000 | v << 5 | u)) << x << "," << y;
            }
    }
}

TEST_F(GpuDevice, VramReadOfThreeByOnePixels) {
    gp0({0xA0000000, (4u << 16) | 10, (1u << 16) | 4});
    gp0({0x22221111, 0x44443333});
    gp0({0xC0000000, (4u << 16) | 10, (1u << 16) | 3});
    EXPECT_TRUE(gpu_read_gpustat() & (1u << 27));
    EXPECT_EQ(gpu_read_gpuread(), 0x22221111u);
    // The upper half of the last word is the pixel one column right of the rectangle.
    EXPECT_EQ(gpu_read_gpuread(), 0x44443333u);
    EXPECT_FALSE(gpu_read_gpustat() & (1u << 27));
    gpu_write_gp1(0x10000007);
    EXPECT_EQ(gpu_read_gpuread(), 2u) << "after the transfer GPUREAD returns the latch";
}

TEST_F(GpuDevice, UploadOfThreeByOneCommitsAfterFirstPixelOfSecondWord) {
    gp0({0xA0000000, (20u << 16) | 0, (1u << 16) | 3, 0x00020001, 0x00040003});
    EXPECT_EQ(vram_at(0, 20), 1);
    EXPECT_EQ(vram_at(2, 20), 3);
    EXPECT_EQ(vram_at(3, 20), 0) << "the upper half of the last word is not written";
    gp0({0x68FFFFFF, (30u << 16) | 5});  // next word is a command again
    EXPECT_EQ(vram_at(5, 30), 0x7FFF);
}

TEST_F(GpuDevice, FifoCollectsUntilTheLastWord) {
    gp0({0x2C808080, 0, 0, 0, 0, 0, 0, 0});
    gpu_write_gp1(0x10000007);
    // Eight words of a nine-word command: the next word completes it, not a new command.
    gpu_write_gp0(0x00000000);
    gp0({0x68FFFFFF, (40u << 16) | 40});
    EXPECT_EQ(vram_at(40, 40), 0x7FFF);
}

TEST_F(GpuDevice, WholeNodeIntakeFinishesCommandsAcrossNodes) {
    // Node 1: a whole dot, then the first two words of a triangle; node 2 ends it.
    const uint32_t node1[] = {0x68FFFFFF, (80u << 16) | 80, 0x200000FF, (90u << 16) | 90};
    const uint32_t node2[] = {(90u << 16) | 94, (94u << 16) | 90};
    gpu_submit_gp0_node(0x1000, 4, node1);
    EXPECT_EQ(vram_at(80, 80), 0x7FFF);
    EXPECT_EQ(vram_at(90, 90), 0) << "the triangle is still being collected";
    gpu_submit_gp0_node(0x2000, 0, nullptr);  // empty nodes only count
    gpu_submit_gp0_node(0x3000, 2, node2);
    EXPECT_EQ(vram_at(90, 90), 0x001F);
    EXPECT_EQ(vram_at(93, 90), 0x001F);
    EXPECT_EQ(vram_at(94, 90), 0);
}

TEST_F(GpuDevice, FifoResetDropsPartialCommand) {
    gp0({0x20FFFFFF, 0});
    gpu_write_gp1(0x01000000);
    gp0({0x68FFFFFF, (41u << 16) | 41});
    EXPECT_EQ(vram_at(41, 41), 0x7FFF);
}

TEST_F(GpuDevice, MonochromePolylineTerminator) {
    // A terminator pattern before two vertices is a vertex; after two it closes the line.
    gp0({0x48FFFFFF, (50u << 16) | 10, (50u << 16) | 13, 0x55555555});
    gp0({0x68FFFFFF, (60u << 16) | 60});
    EXPECT_EQ(vram_at(10, 50), 0x7FFF);
    EXPECT_EQ(vram_at(13, 50), 0x7FFF);
    EXPECT_EQ(vram_at(60, 60), 0x7FFF) << "the command after the terminator runs";
}

TEST_F(GpuDevice, IgnoredGuestCommandsAreCounted) {
    uint64_t gp0_before = gpu_ignored_gp0_count(), gp1_before = gpu_ignored_gp1_count();
    gpu_write_gp1(0x0A000000);
    gpu_write_gp1(0x20000000);
    gp0({0xF0000000, 0xFE123456});
    EXPECT_EQ(gpu_ignored_gp1_count(), gp1_before + 2);
    EXPECT_EQ(gpu_ignored_gp0_count(), gp0_before + 2);
    gp0({0x68FFFFFF, (70u << 16) | 70});
    EXPECT_EQ(vram_at(70, 70), 0x7FFF) << "the port keeps working";
}

TEST_F(GpuDevice, InterruptRequestSetsFlagAndRaisesIrq1) {
    i_stat = 0;
    gp0({0x1F000000});
    EXPECT_TRUE(gpu_read_gpustat() & (1u << 24));
    EXPECT_TRUE(i_stat & (1u << PSX_IRQ_GPU));
    gpu_write_gp1(0x02000000);
    EXPECT_FALSE(gpu_read_gpustat() & (1u << 24));
}

TEST_F(GpuDevice, VblankTogglesFieldAndRaisesIrq0) {
    static int calls;
    calls = 0;
    gpu_set_vblank_callback([] { calls++; });
    i_stat = 0;
    uint32_t before = gpu_read_gpustat() >> 31;
    gpu_vblank_tick();
    EXPECT_NE(gpu_read_gpustat() >> 31, before);
    EXPECT_TRUE(i_stat & 1u);
    EXPECT_EQ(calls, 1);
    gpu_set_vblank_callback(nullptr);
}

TEST_F(GpuDevice, VblankFieldAndPresentHold) {
    gpu_write_gp1(0x08000031);  // interlaced, 24-bit
    for (int i = 0; i < 3; i++) {
        gpu_vblank_tick();
        uint32_t s = gpu_read_gpustat();
        EXPECT_EQ((s >> 13) & 1, ((s >> 31) & 1) ^ 1u) << "the field is the inverse of the frame flag";
    }
    gpu_write_gp1(0x07040010);  // height 240
    gpu_write_gp1(0x07038010);  // height 224: a 24-bit height change holds presentation
    std::vector<int> skips;
    for (int i = 0; i < 4; i++) {
        gpu_vblank_tick();
        skips.push_back(gpu_depth24_present_hold_tick());
    }
    EXPECT_EQ(skips, (std::vector<int>{1, 1, 1, 0}));
}

TEST_F(GpuDevice, DisplayReadout) {
    gp0({0xA0000000, 0, (1u << 16) | 2, 0x00017FFF});
    GpuDisplayInfo di{};
    di.width = 320;
    di.height = 240;
    uint8_t r, g, b;
    gpu_display_pixel_rgb(&di, 0, 0, &r, &g, &b);
    EXPECT_EQ(r, 255);
    EXPECT_EQ(g, 255);
    EXPECT_EQ(b, 255);
    gpu_display_pixel_rgb(&di, 1, 0, &r, &g, &b);
    EXPECT_EQ(r, 8);
    EXPECT_EQ(g, 0);
    EXPECT_EQ(b, 0);
    // 24-bit: a display starting at x = 1023 converts nothing.
    di.depth24 = 1;
    di.x = 1023;
    di.full_height = 240;
    std::vector<uint32_t> row(320, 0);
    gpu_depth24_present_row(&di, 0, row.data(), 320);
    for (uint32_t p : row) ASSERT_EQ(p, 0xFF000000u);
    di.x = 0;
    gpu_display_pixel_rgb(&di, 0, 0, &r, &g, &b);
    EXPECT_EQ(r, 0xFF);
    EXPECT_EQ(g, 0x7F);
    EXPECT_EQ(b, 0x01);
}

TEST_F(GpuDevice, Depth24StagingBlanksPastTheUploadSpan) {
    gpu_write_gp1(0x08000011);  // 320 wide, 24-bit
    gpu_write_gp1(0x07040010);
    GpuDisplayInfo di;
    std::vector<uint32_t> out(320 * 240);
    auto first_black = [&]() {
        gpu_get_display_info(&di);
        EXPECT_EQ(gpu_depth24_stage_scanout(&di, out.data(), 320, 16), 240);
        int col = 0;
        while (col < 320 && out[10 * 320 + col] != 0xFF000000u) col++;
        return col;
    };
    // White everywhere so staged pixels are never black by content.
    gp0({0x02FFFFFF, 0, (240u << 16) | 1008});
    EXPECT_EQ(first_black(), 304) << "no upload span yet";
    gp0({0xA0000000, 0, (1u << 16) | 240});
    for (int i = 0; i < 120; i++) gpu_write_gp0(0xFFFFFFFF);
    EXPECT_EQ(first_black(), 160);
    gp0({0xA0000000, 0, (1u << 16) | 480});
    for (int i = 0; i < 240; i++) gpu_write_gp0(0xFFFFFFFF);
    EXPECT_EQ(first_black(), 304);
}

// What the renderer hears of each upload: "m" for the movie tag, then "t"
// and the transfer's width when it is committed.
std::string g_upload_log;
void log_source(int kind) { g_upload_log += kind == 1 ? "m" : "?"; }
void log_transfer(int x, int y, int w, int h, const uint16_t* px) {
    g_upload_log += "t" + std::to_string(w);
    SW_BACKEND.vram_transfer_in(x, y, w, h, px);
}

class GpuMovieTag : public GpuDevice {
  protected:
    GpuRendererBackend fake = SW_BACKEND;
    void SetUp() override {
        GpuDevice::SetUp();
        psx_cycle_count = 5000000;
        mdec_init();
        fake.vram_upload_source = log_source;
        fake.vram_transfer_in = log_transfer;
        gr_backend_table_replace(&fake);
        g_upload_log.clear();
    }
    void TearDown() override { gr_backend_table_replace(&SW_BACKEND); }
    // A w x 2 upload whose data words come from consecutive addresses from
    // base (0xFFFFFFFF: written by the CPU, no address).
    static void upload(int w, uint32_t base) {
        gp0({0xA0000000, 0, (2u << 16) | uint32_t(w)});
        for (int i = 0; i < w; i++) {
            gpu_set_gp0_source(base == 0xFFFFFFFFu ? base : base + 4u * uint32_t(i));
            gpu_write_gp0(0x7FFF001F);
        }
        gpu_set_gp0_source(0xFFFFFFFFu);
    }
};

TEST_F(GpuMovieTag, UploadsFromTheDecodersOutputAreTaggedBeforeTheirCommit) {
    mdec_note_out_dma(0x80000, 256);  // the decoder wrote 0x80000..0x803FF
    struct Case {
        const char* what;
        int w;
        uint32_t base;
        uint64_t later;  // guest cycles that pass first
        const char* log;
    } cases[] = {
        {"all words from the output", 16, 0x80000, 0, "mt16"},
        {"the same output again", 16, 0x80040, 0, "mt16"},
        {"the last word past its end", 16, 0x803C4, 0, "t16"},
        {"the first word before its start", 16, 0x7FFFC, 0, "t16"},
        {"ordinary RAM", 16, 0x40000, 0, "t16"},
        {"words the CPU wrote", 16, 0xFFFFFFFFu, 0, "t16"},
        {"output too old", 16, 0x80000, 2709505, "t16"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        psx_cycle_count += c.later;
        g_upload_log.clear();
        upload(c.w, c.base);
        EXPECT_EQ(g_upload_log, c.log);
        EXPECT_EQ(g_gpu.a0_src_first, 0xFFFFFFFFu) << "the sources are forgotten after the commit";
    }
}

TEST(GpuDirtyRows, TrackingOffAndOn) {
    gpu_vram_dirty_set_tracking(0);
    EXPECT_EQ(gpu_vram_dirty_any(), 1);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 512);
    gpu_vram_dirty_set_tracking(1);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 512);
    gpu_vram_dirty_clear();
    EXPECT_EQ(gpu_vram_dirty_row_count(), 0);
    gpu_vram_dirty_mark_rows(510, 4);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 4);
    const uint64_t* m = gpu_vram_dirty_mask();
    EXPECT_EQ(m[7] >> 62, 3u);
    EXPECT_EQ(m[0] & 3, 3u);
    // Across two whole words of the map and into a third.
    gpu_vram_dirty_clear();
    gpu_vram_dirty_mark_rows(60, 70);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 70);
    EXPECT_EQ(m[0] >> 60, 0xFu);
    EXPECT_EQ(m[1], ~0ull);
    EXPECT_EQ(m[2], 3u);
    gpu_vram_dirty_clear();
    gpu_vram_dirty_mark_row_impl(700);
    EXPECT_TRUE(m[188 / 64] & (1ull << (188 % 64)));
    gpu_vram_dirty_clear();
    gpu_vram_dirty_mark_rect(0, 5, 0, 10);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 0);
    gpu_vram_dirty_mark_rect(0, 5, 10, 512);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 512);
    // The rasteriser marks the rows it draws.
    gpu_init();
    gpu_vram_dirty_clear();
    gp0({0xE3000000, 0xE407FFFF, 0x60FFFFFF, (100u << 16) | 0, (3u << 16) | 4});
    EXPECT_EQ(gpu_vram_dirty_row_count(), 3);
    // A triangle's rows 60 .. 129, noted a run at a time.
    gpu_vram_dirty_clear();
    gp0({0x20FFFFFF, (60u << 16) | 10, (60u << 16) | 200, (130u << 16) | 10});
    EXPECT_EQ(gpu_vram_dirty_row_count(), 70);
    EXPECT_EQ(m[0] >> 60, 0xFu);
    EXPECT_EQ(m[2], 3u);
    gpu_vram_dirty_set_tracking(0);
}

// The display ring's marks keep which quarters of a row (256 pixels each)
// were written: a mark that misses one leaves a stale copy in the ring.
TEST(GpuDirtyRows, QuartersOfTheColumnsWritten) {
    struct Case {
        const char* what;
        std::function<void()> mark;
        uint32_t row;
        unsigned quarters;
    };
    const Case cases[] = {
        {"a rectangle inside the first quarter", [] { gpu_vram_dirty_mark_rect(0, 7, 256, 2); }, 8, 0x1},
        {"a rectangle across two quarters", [] { gpu_vram_dirty_mark_rect(250, 7, 10, 2); }, 7, 0x3},
        {"a transfer wrapping past the row's end", [] { gpu_vram_dirty_mark_rect(1020, 9, 8, 1); }, 9, 0x9},
        {"a transfer as wide as the row", [] { gpu_vram_dirty_mark_rect(700, 9, 1024, 1); }, 9, 0xF},
        {"columns past the row", [] { gpu_vram_dirty_mark_row_in(3, gpu_vram_quarters(-1, 10)); }, 3, 0xF},
        {"a row marked without columns", [] { gpu_vram_dirty_mark_row_impl(3); }, 3, 0xF},
        {"the rasteriser clipped to columns 300-520",
         [] {
             gp0({0xE3000000 | 300, 0xE4000000 | 511u << 10 | 520, 0x60FFFFFF, 0, (511u << 16) | 1023});
         },
         100, 0x6},
        {"a line point in the last quarter",
         [] {
             gp0({0xE3000000, 0xE407FFFF, 0x40FFFFFF, (40u << 16) | 800, (40u << 16) | 801});
         },
         40, 0x8},
    };
    gpu_init();
    gpu_vram_dirty_set_tracking(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint64_t q[4][8];
        gpu_vram_dirty_take_quarters(q);
        c.mark();
        ASSERT_EQ(gpu_vram_dirty_take_quarters(q), 1);
        unsigned got = 0;
        for (unsigned i = 0; i < 4; i++) got |= unsigned(q[i][c.row >> 6] >> (c.row & 63) & 1) << i;
        EXPECT_EQ(got, c.quarters);
        // The union of the quarters is the rows the ring's older take answers.
        gpu_vram_dirty_take_quarters(q);
        c.mark();
        uint64_t rows[8];
        ASSERT_EQ(gpu_vram_dirty_take_since(rows), 1);
        EXPECT_EQ(rows[c.row >> 6] >> (c.row & 63) & 1, 1u);
    }
    gpu_vram_dirty_set_tracking(0);
}

TEST(GpuTimingModel, CommandCosts) {
    GpuTimingContext big{0, 0, 1023, 511, 0, 0, 0, 0};
    struct Case {
        std::vector<uint32_t> words;
        int check_mask;
        uint32_t cost;
    };
    const Case cases[] = {
        {{0x02000000, 0, (10u << 16) | 17}, 0, 176},
        {{0x40000000, 0, 1024}, 0, 16},
        {{0x40000000, 0, 1023}, 0, 2062},
        {{0x62000000, 0, (16u << 16) | 16}, 0, 400},
        {{0x60000000, 0xFFF0, (16u << 16) | 16}, 0, 16},
        {{0x20000000, 0, 10, 10u << 16}, 0, 132},
        {{0x20000000, 0, 10, 10u << 16}, 1, 157},
        {{0x80000000, 0, 0, 0}, 0, 1048576},
        {{0x20000000, 0}, 0, 2},
    };
    for (const Case& c : cases) {
        GpuTimingContext ctx = big;
        ctx.check_mask = c.check_mask;
        EXPECT_EQ(gpu_timing_command_cost(c.words.data(), uint32_t(c.words.size()), &ctx), c.cost)
            << "command 0x" << std::hex << c.words[0];
    }
}

// The covered area a triangle is charged for: clipped to the drawing area
// [0, 100) x [0, 100), whole when inside it or on its edges, halved when
// interlaced.
TEST(GpuTimingModel, TriangleAreaClipsToTheDrawingArea) {
    struct Case {
        double xs[3], ys[3];
        int interlaced;
        double area;
    };
    const Case cases[] = {
        {{10, 50, 10}, {10, 10, 50}, 0, 800},   {{0, 100, 0}, {0, 0, 100}, 0, 5000},
        {{0, 100, 0}, {0, 0, 100}, 1, 2500},    {{50, 150, 50}, {50, 50, 150}, 0, 2500},
        {{-50, 50, -50}, {10, 10, 60}, 0, 625}, {{10, 50, 10}, {90, 90, 130}, 0, 350},
        {{200, 300, 200}, {10, 10, 50}, 0, 0},
    };
    const GpuTimingContext ctx{0, 0, 99, 99, 0, 0, 0, 0};
    for (const Case& c : cases) {
        GpuTimingContext k = ctx;
        k.interlaced = c.interlaced;
        EXPECT_DOUBLE_EQ(triangle_pixels(c.xs, c.ys, &k), c.area) << c.xs[0] << "," << c.ys[0];
    }
}

TEST(GpuTimingModel, ConversionCarriesRemainderAndQueueFills) {
    GpuTiming t{};
    gpu_timing_reset(&t, 0);
    gpu_timing_command(&t, 0, 1, 1000);
    EXPECT_EQ(t.busy_until, 630u);
    gpu_timing_command(&t, 630, 1, 1000);
    EXPECT_EQ(t.busy_until, 1261u);
    gpu_timing_reset(&t, 0);
    gpu_timing_command(&t, 0, 1, 100000);  // busy
    for (int i = 0; i < 4; i++) gpu_timing_command(&t, 0, 4, 100);
    EXPECT_GE(gpu_timing_fifo_words(&t, 0, 0), 16u) << "the FIFO is full";
    EXPECT_EQ(gpu_timing_idle(&t, 0), 0);
    EXPECT_EQ(uint64_t(gpu_timing_cycles_until_room(&t, 0, 0)), t.entry_time[t.head]);
    for (int i = 0; i < 40; i++) gpu_timing_command(&t, 0, 200, 1);
    EXPECT_EQ(t.count, 32u);
    EXPECT_EQ(t.entry_words[(t.head + 31) % 32], 255);
}

// The queue's word count is kept as entries come, merge and retire: it must
// be the sum of the entries at every step, through a full queue's merges at
// their 255-word limit, an abort and a count made anew.
TEST(GpuTimingModel, QueuedWordsFollowTheEntries) {
    GpuTiming t{};
    gpu_timing_reset(&t, 0);
    auto sum = [&t] {
        uint32_t n = 0;
        for (uint32_t i = 0; i < t.count; i++) n += t.entry_words[(t.head + i) % 32];
        return n;
    };
    uint32_t x = 12345;
    auto next = [&x](uint32_t m) {
        x = x * 1103515245u + 12345u;
        return (x >> 16) % m;
    };
    uint64_t now = 0;
    bool merged = false;
    for (int i = 0; i < 4000; i++) {
        // Bursts of commands at one time fill the queue; gaps let it drain.
        if (next(8) == 0) now += next(3000);
        const uint32_t words = next(5) == 0 ? 120 + next(200) : next(13);
        merged |= t.count == 32;
        gpu_timing_command(&t, now, words, next(4000));
        if (next(500) == 0) gpu_timing_abort(&t, now);
        const uint32_t base = next(3);
        ASSERT_EQ(gpu_timing_fifo_words(&t, now, base), base + sum()) << "step " << i;
        ASSERT_EQ(gpu_timing_cycles_until_room(&t, now, 0) == 0, sum() < 16) << "step " << i;
        if (i % 97 == 0) {
            const uint32_t kept = t.queued;
            gpu_timing_recount(&t);
            ASSERT_EQ(t.queued, kept) << "step " << i;
        }
    }
    EXPECT_TRUE(merged);
}

TEST(GpuLinkedListPacer, EndMarkerAndWordDelivery) {
    static std::vector<uint32_t> ram;
    static std::vector<uint32_t> emitted;
    static std::vector<uint32_t> begun;
    static int completed;
    ram.assign(64, 0);
    emitted.clear();
    begun.clear();
    completed = -1;
    GpuLinkedListOps ops{};
    ops.read_word = [](void*, uint32_t a) { return ram[(a / 4) % ram.size()]; };
    ops.begin_node = [](void*, uint32_t, uint32_t n) {
        begun.push_back(n);
        return 1;
    };
    ops.emit_word = [](void*, uint32_t, uint32_t w) { emitted.push_back(w); };
    ops.complete = [](void*, int failed) { completed = failed; };

    GpuLinkedListState st;
    ram[0] = 0x00FFFFFF;
    dma_gpu_ll_start(&st, 0, 262144);
    EXPECT_EQ(dma_gpu_ll_cycles_to_event(&st), 1u);
    dma_gpu_ll_advance(&st, 1, &ops, nullptr);
    EXPECT_EQ(completed, 0);
    EXPECT_EQ(begun, std::vector<uint32_t>{0});
    EXPECT_EQ(dma_gpu_ll_cycles_to_event(&st), 0xFFFFFFFFu);

    // Two nodes: 2 words then 1 word, then the end.
    ram.assign(64, 0);
    begun.clear();
    completed = -1;
    ram[0] = 0x02000010;
    ram[1] = 0xAAAA0001;
    ram[2] = 0xAAAA0002;
    ram[4] = 0x01FFFFFF;
    ram[5] = 0xBBBB0001;
    dma_gpu_ll_start(&st, 0, 262144);
    dma_gpu_ll_advance(&st, 1000, &ops, nullptr);
    EXPECT_EQ(completed, 0);
    EXPECT_EQ(emitted, (std::vector<uint32_t>{0xAAAA0001, 0xAAAA0002, 0xBBBB0001}));
    EXPECT_EQ(st.nodes, 2u);
}

// Links into an aliased window are resolved before the walk reads there, and
// a resolved address is not resolved again: the same words reach the GPU
// walked in one advance or a cycle at a time, with one resolve per link and
// word in the one advance.
TEST(GpuLinkedListPacer, AliasedLinksResolveOnce) {
    static std::vector<uint32_t> ram, emitted, begun_at;
    static int resolves;
    GpuLinkedListOps ops{};
    ops.resolve_address = [](void*, uint32_t a) {
        ++resolves;
        return a & 0x3FCu;  // 0x400.. aliases 0x000..
    };
    ops.read_word = [](void*, uint32_t a) {
        EXPECT_LT(a, 0x400u) << "read before it was resolved";
        return ram[a / 4];
    };
    ops.begin_node = [](void*, uint32_t a, uint32_t) {
        begun_at.push_back(a);
        return 1;
    };
    ops.emit_word = [](void*, uint32_t, uint32_t w) { emitted.push_back(w); };
    ram.assign(256, 0);
    ram[0] = 0x01000410;  // one word, then the empty node at 0x10 through the alias
    ram[1] = 0xAAAA0001;
    ram[4] = 0x00000420;
    ram[8] = 0x02FFFFFF;
    ram[9] = 0xBBBB0001;
    ram[10] = 0xBBBB0002;
    struct Run {
        uint32_t step;
        int resolves;
    };
    for (const Run run : {Run{1000, 6}, Run{1, -1}}) {
        SCOPED_TRACE(run.step);
        emitted.clear();
        begun_at.clear();
        resolves = 0;
        GpuLinkedListState st;
        dma_gpu_ll_start(&st, 0x400, 262144);
        for (int i = 0; i < 100 && st.active; ++i) dma_gpu_ll_advance(&st, run.step, &ops, nullptr);
        EXPECT_FALSE(st.active);
        EXPECT_EQ(emitted, (std::vector<uint32_t>{0xAAAA0001, 0xBBBB0001, 0xBBBB0002}));
        EXPECT_EQ(begun_at, (std::vector<uint32_t>{0x00, 0x10, 0x20}));
        if (run.resolves >= 0) EXPECT_EQ(resolves, run.resolves);
    }
}

}  // namespace
