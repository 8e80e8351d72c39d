// 2D background streaming widened by the revealed columns, over a synthetic
// layer record, tile map and column ring in guest RAM.
#include <gtest/gtest.h>

#include "psx_gpu.h"
#include "psx_memory.h"
#include "psx_widescreen.h"

namespace {

constexpr uint32_t kLayer = 0x80110000u, kRing = 0x80120000u, kMapSize = 0x80130000u, kLayerStride = 0x80130004u,
                   kMap = 0x80140000u, kTiles = 0x80150000u;

struct WsBg2d : ::testing::Test {
    void SetUp() override {
        memory_init();
        gpu_init();
        gpu_write_gp1(0x08000001u);
        gpu_ws_reset_for_tests();
        gpu_ws_bg2d_reset_for_tests();
        gpu_ws_bg2d_configure(kLayer, kRing, kMapSize, kLayerStride, 64, 1, 84, 1000);
        psx_host_write_word(kMapSize, 8);  // 8 map cells a row
        psx_host_write_word(kLayerStride, 0);
        psx_host_write_word(0x1F800004u, kMap);
        psx_host_write_word(0x1F800008u, kTiles);
        uint8_t* ram = memory_get_ram_ptr();
        for (uint32_t p = 0; p < 8; ++p) {
            ram[(kMap & 0x1FFFFF) + p] = ram[(kMap & 0x1FFFFF) + 8 + p] = uint8_t(p);  // page p shows metatile p
            for (uint32_t r = 0; r < 16; ++r)
                for (uint32_t c = 0; c < 16; ++c)
                    psx_host_write_half(kTiles + p * 512 + r * 32 + c * 2, p << 8 | r << 4 | c);
        }
        layer(512, 32);
        gpu_ws_configure(16, 9, 0, 0, 2);
    }
    void TearDown() override {
        gpu_ws_bg2d_reset_for_tests();
        gpu_ws_reset_for_tests();
    }
    static void layer(int16_t x, int16_t y) {
        psx_host_write_half(kLayer + 10, uint16_t(x));
        psx_host_write_half(kLayer + 14, uint16_t(y));
        psx_host_write_half(kLayer + 76, 0x0000);  // pages 0 ..
        psx_host_write_half(kLayer + 78, 7);       // .. 7
        psx_host_write_half(kLayer + 82, 0x80);    // no parent
    }
    static uint16_t ring(uint32_t col, uint32_t row) { return uint16_t(psx_read_half(kRing + (col + row * 64) * 2)); }
};

TEST_F(WsBg2d, RevealedColumnsAreStreamedAndRefilledOnceAFrame) {
    // Offset 53: four columns each side, 21 native ones become 29.
    EXPECT_EQ(psx_ws_bg2d_cols(21), 29);
    EXPECT_EQ(psx_ws_bg2d_startcol(10, 63), 6);
    EXPECT_EQ(psx_ws_bg2d_startx(100), 36);
    EXPECT_EQ(psx_ws_bg2d_stream_right(100), 164);
    EXPECT_EQ(psx_ws_bg2d_undercap(900, 500), 1);  // the wider cap while extra columns stream
    EXPECT_EQ(gpu_ws_vrl7_refill_cols(), 29);
    // The first revealed column (x 448, page 1, tile column 12) from row 1 (y 32 - 16).
    EXPECT_EQ(ring(28, 1), 0x11Cu);
    EXPECT_EQ(ring(28, 18), 0x12Cu);  // past tile row 15 the next map row's metatile
    uint32_t bad = 7;
    EXPECT_EQ(gpu_ws_vrl7_validate(&bad), 21u * 18u);
    EXPECT_EQ(bad, 0u);

    // Once a frame: a second question in the frame does not refill.
    psx_host_write_half(kRing + (28 + 64) * 2, 0);
    psx_ws_bg2d_cols(21);
    EXPECT_EQ(ring(28, 1), 0u);
    gpu_ws_on_vblank();
    psx_ws_bg2d_startcol(10, 63);
    EXPECT_EQ(ring(28, 1), 0x11Cu);

    // Left of the level the revealed column is cleared, not read.
    layer(16, 32);
    for (uint32_t r = 0; r < 32; ++r) psx_host_write_half(kRing + (61 + r * 64) * 2, 0xFFFF);
    gpu_ws_on_vblank();
    psx_ws_bg2d_cols(21);
    EXPECT_EQ(ring(61, 1), 0u);
    EXPECT_EQ(ring(61, 18), 0u);
    EXPECT_EQ(ring(61, 19), 0xFFFFu);  // 18 rows only

    // The refill switch of the debug server.
    gpu_ws_vrl7_set_freshfix(0);
    psx_host_write_half(kRing + (61 + 64) * 2, 0xFFFF);
    gpu_ws_on_vblank();
    psx_ws_bg2d_cols(21);
    EXPECT_EQ(ring(61, 1), 0xFFFFu);
}

TEST_F(WsBg2d, NothingWidensAtFourThreeOrPastA384ColumnDisplay) {
    for (int step = 0; step < 2; ++step) {
        if (step == 0) gpu_ws_configure(4, 3, 0, 0, 0);
        else {
            gpu_ws_configure(16, 9, 0, 0, 2);
            gpu_write_gp1(0x08000002u);  // 512 wide
        }
        EXPECT_EQ(psx_ws_bg2d_cols(21), 21) << step;
        EXPECT_EQ(psx_ws_bg2d_startcol(70, 63), 6) << step;  // masked all the same
        EXPECT_EQ(psx_ws_bg2d_stream_right(100), 100) << step;
        EXPECT_EQ(psx_ws_bg2d_undercap(900, 500), 0) << step;
        EXPECT_EQ(ring(28, 1), 0u) << step;  // nothing refilled
    }
    // A host arena takes the background over: no widening either.
    gpu_write_gp1(0x08000001u);
    gpu_ws_bg2d_set_host_arena(0x80160000u, 4096);
    EXPECT_EQ(psx_ws_bg2d_cols(21), 21);
    EXPECT_EQ(gpu_ws_bg2d_set_host_arena(0x80160004u, 4096), 0);  // misaligned: no arena
    EXPECT_EQ(psx_ws_bg2d_cols(21), 29);
}

}  // namespace
