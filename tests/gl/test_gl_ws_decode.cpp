// The GPU decoder's widescreen roads drawn by the OpenGL renderer: at 16:9
// native wide a HUD element at the left edge lands in the wide target's left
// margin, and a full-screen rectangle fills both margins; host background
// tiles that name a texture bank are drawn from it.
#include <gtest/gtest.h>

#include <vector>

#include "gl_test_context.h"
#include "present/frame/present.h"
#include "present/opengl/present_gl.h"
#include "psx_gpu.h"
#include "psx_memory.h"
#include "psx_widescreen.h"

namespace {

class GlWsDecode : public GlContextTest<1> {
  protected:
    void TearDown() override {
        gpu_ws_set_nw_hud_corners(0);
        gpu_ws_reset_for_tests();
        gr_wide_configure(0, 0);
        gpu_ws_bg2d_set_host_arena(0, 0);
        gl_renderer_set_texture_bank_source(nullptr);
        gr_set_backend(1);
    }
    // A 320 x 240 display drawn 16:9 native wide.
    static void wide_320() {
        gpu_write_gp1(0x03000000u);
        gpu_write_gp1(0x08000001u);  // 320 x 240
        gpu_write_gp0(0xE3000000u);
        gpu_write_gp0(0xE4000000u | (239u << 10) | 319u);
        gpu_ws_reset_for_tests();
        gpu_ws_configure(16, 9, 0, 0, 2);
    }
};

// The target holds 8k for a 5-bit channel k.
constexpr uint32_t kRedHost = 0xF80000u, kBlueHost = 0x0000F8u;

TEST_F(GlWsDecode, HudAndFullScreenRectsReachTheMargins) {
    wide_320();
    ASSERT_EQ(ws_nw_present_width(), 426);
    gpu_ws_set_nw_hud_corners(1);
    for (uint32_t w : {0x60FF0000u, 0x00000000u, 0x00F00140u}) gpu_write_gp0(w);  // blue, whole screen
    for (uint32_t w : {0x600000FFu, 0x00100004u, 0x00040008u}) gpu_write_gp0(w);  // red 8 x 4 at (4, 16)
    std::vector<uint32_t> target(size_t(426) * 512);
    int w = 0, h = 0;
    ASSERT_EQ(gr_wide_dump_full(target.data(), int(target.size()), &w, &h, 0), 426 * 512);
    const auto at = [&](int x, int y) { return target[size_t(y) * w + size_t(x)] & 0xFFFFFFu; };
    EXPECT_EQ(at(6, 17), kRedHost);    // the HUD pushed 53 columns out, into the margin
    EXPECT_EQ(at(59, 17), kBlueHost);  // where the game drew it: the background
    EXPECT_EQ(at(2, 100), kBlueHost);  // the full-screen rectangle widened over both margins
    EXPECT_EQ(at(423, 100), kBlueHost);
}

TEST_F(GlWsDecode, AWideTargetNotYetAtTheDisplaysWidthIsShownAs43) {
    wide_320();
    ASSERT_EQ(gl_renderer_wide_width(), 426);
    PsxScanout out{};
    ASSERT_TRUE(present_gl_scan_display(&out));
    EXPECT_EQ(out.width, 426);
    // A narrower display: the target keeps 426 columns until the next
    // drawing area, more than the picture's rows hold.
    gpu_write_gp1(0x08000000u);  // 256 x 240
    const int narrow = ws_nw_present_width();
    ASSERT_LT(narrow, 426);
    ASSERT_EQ(gl_renderer_wide_width(), 426);
    ASSERT_TRUE(present_gl_scan_display(&out));
    EXPECT_EQ(out.width, 256);
    gpu_write_gp0(0xE4000000u | (239u << 10) | 255u);
    ASSERT_EQ(gl_renderer_wide_width(), narrow);
    ASSERT_TRUE(present_gl_scan_display(&out));
    EXPECT_EQ(out.width, narrow);
}

std::vector<uint16_t> s_bank(1024 * 512);

int bank_source(uint16_t bank, const uint16_t** px, int* w, int* h) {
    if (bank != 3) return 0;  // 9 is refused
    *px = s_bank.data();
    *w = 1024;
    *h = 512;
    return 1;
}

TEST_F(GlWsDecode, HostTilesNamingABankAreDrawnFromItByOpenGlOnly) {
    memory_init();
    for (size_t i = 0; i < s_bank.size(); ++i) s_bank[i] = uint16_t(0x4000 | (i % 997));
    gl_renderer_set_texture_bank_source(bank_source);
    std::vector<uint16_t> page(64 * 64, 0x1111), clut(16);
    for (int i = 0; i < 16; ++i) clut[i] = uint16_t(0x2000 + i);
    gpu_write_gp0(0xE3000000u);
    gpu_write_gp0(0xE4000000u | (511u << 10) | 1023u);
    constexpr uint32_t kBlock = 0x80110000u;
    gpu_ws_bg2d_set_host_arena(kBlock, 64);
    constexpr uint16_t kFill = 0x001F;
    const auto row = [](int x, int y) {
        std::vector<uint16_t> out(16);
        gr_vram_transfer_out(x, y, 16, 1, out.data());
        return out;
    };
    // A raw 16 x 16 tile from the host block at (x, y), u 0, 15-bit page at
    // (768, 0), or 4-bit with the palette at (0, 300).
    const auto tile = [&](int x, int y, uint32_t tag, uint32_t bank, bool four_bit) {
        gpu_write_gp0(four_bit ? 0xE100000Cu : 0xE100010Cu);
        const uint32_t slot = kBlock + 32;
        const uint32_t words[3] = {0x7D000000u, uint32_t(y) << 16 | uint32_t(x), four_bit ? 0x4B000000u : 0u};
        psx_host_write_word(slot, 0x03FFFFFFu);
        for (uint32_t i = 0; i < 3; ++i) psx_host_write_word(slot + 4 + 4 * i, words[i]);
        psx_host_write_word(slot + 16, bank << 16 | 0x1234u);
        psx_host_write_word(slot + 28, tag);
        gpu_submit_gp0_node(slot & 0x1FFFFFFFu, 3, words);
    };
    enum Want { kBank, kMirroredBank, kLiveClut, kVram, kDropped };
    const struct {
        int backend;
        uint32_t tag, bank;
        bool four_bit;
        Want want;
    } rows[] = {
        {1, 0x58364248u, 3, false, kBank},    {1, 0xD8364248u, 3, false, kMirroredBank},
        {1, 0x58364248u, 3, true, kLiveClut}, {1, 0x58364248u, 9, false, kDropped},
        {1, 0x58364248u, 0, false, kVram},    {1, 0x58364247u, 3, false, kVram},
        {0, 0x58364248u, 3, false, kDropped}, {0, 0xD8364248u, 3, false, kDropped},
        {0, 0x58364248u, 0, false, kVram},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << "backend " << r.backend << " tag " << std::hex << r.tag << " bank " << r.bank
                                        << (r.four_bit ? " 4-bit" : ""));
        gr_set_backend(r.backend);
        gr_init(gpu_get_vram_ptr());
        gr_vram_transfer_in(768, 0, 64, 64, page.data());
        gr_vram_transfer_in(0, 300, 16, 1, clut.data());
        gr_fill_rect(0, 0, 64, 64, kFill);
        tile(0, 0, r.tag, r.bank, r.four_bit);
        // An ordinary sprite after it reads VRAM again: the bank was for that tile only.
        gpu_write_gp0(0xE100010Cu);
        for (uint32_t w : {0x7D000000u, 0x00200000u, 0u}) gpu_write_gp0(w);
        const auto got = row(0, 5), after = row(0, 32 + 5);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(after[i], 0x1111) << i;
        for (int i = 0; i < 16; ++i) {
            uint16_t want = kFill;
            if (r.want == kBank) want = s_bank[size_t(5 * 1024 + 768 + i)];
            if (r.want == kMirroredBank) want = s_bank[size_t(5 * 1024 + 768 + 15 - i)];  // right to left
            if (r.want == kLiveClut)
                want = uint16_t(0x2000 + ((s_bank[size_t(5 * 1024 + 768 + i / 4)] >> (4 * (i % 4))) & 15));
            if (r.want == kVram) want = 0x1111;
            EXPECT_EQ(got[i], want) << i;
        }
    }
}

}  // namespace
