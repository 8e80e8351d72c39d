// Texture banks: textured primitives take their texels (and palettes, unless
// live) from a bank while it is selected, and from VRAM again after.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "gl/gl_renderer.h"
#include "gpu/gpu_backend.h"
#include "psx_gpu.h"
#include "gl_test_context.h"

namespace {

std::vector<uint16_t> s_bank(1024 * 512);
int s_asked = 0;
bool s_refuse = false;

int source(uint16_t bank, const uint16_t** px, int* w, int* h) {
    s_asked++;
    if (s_refuse || bank == 9) return 0;
    *px = s_bank.data();
    *w = 1024;
    *h = 512;
    return 1;
}

class GlBanks : public GlContextTest<1> {
  protected:
    void SetUp() override {
        GlContextTest::SetUp();
        if (IsSkipped()) return;
        gl_renderer_set_texture_bank_source(source);
        for (size_t i = 0; i < s_bank.size(); i++) s_bank[i] = uint16_t(0x4000 | (i % 997));
        // VRAM's page at (768,0) and the CLUT at (0,300) differ from the bank's.
        std::vector<uint16_t> page(64 * 64, 0x1111), clut(16);
        for (int i = 0; i < 16; i++) clut[i] = uint16_t(0x2000 + i);
        gr_vram_transfer_in(768, 0, 64, 64, page.data());
        gr_vram_transfer_in(0, 300, 16, 1, clut.data());
    }
    static std::vector<uint16_t> rect(int x, int y, int w, int h) {
        std::vector<uint16_t> out(size_t(w) * h);
        gr_vram_transfer_out(x, y, w, h, out.data());
        return out;
    }
};

TEST_F(GlBanks, SelectedBankFeedsTexelsAndPalettesUntilDeselected) {
    gr_set_color_modulation(128, 128, 128, 1);
    ASSERT_EQ(gl_renderer_select_texture_bank(3), 1);
    gr_draw_textured_rect(0, 0, 16, 4, 0, 0, 0, 0, 0x10C);  // 15-bit page at (768,0)
    ASSERT_EQ(gl_renderer_select_texture_bank(0), 1);
    gr_draw_textured_rect(0, 8, 16, 4, 0, 0, 0, 0, 0x10C);
    const auto banked = rect(0, 0, 16, 1), plain = rect(0, 8, 16, 1);
    for (int i = 0; i < 16; i++) {
        EXPECT_EQ(banked[i], s_bank[768 + i]) << i;
        EXPECT_EQ(plain[i], 0x1111) << i;
    }
    // 4-bit page: indices from the bank, colours from VRAM's CLUT when live.
    ASSERT_EQ(gl_renderer_select_texture_bank_live_clut(3), 1);
    gr_draw_textured_rect(0, 16, 4, 1, 0, 0, 0, 300, 0x00C);
    gl_renderer_select_texture_bank(0);
    const auto live = rect(0, 16, 4, 1);
    const uint16_t word = s_bank[768];
    for (int i = 0; i < 4; i++) EXPECT_EQ(live[i], 0x2000 + ((word >> (4 * i)) & 15)) << i;
}

TEST_F(GlBanks, NumbersWrapRefusalsRetryAndForgettingDeselects) {
    EXPECT_EQ(gl_renderer_select_texture_bank(65536), 1);  // bank 0: none
    s_asked = 0;
    s_refuse = true;
    EXPECT_EQ(gl_renderer_select_texture_bank(40), 0);
    s_refuse = false;
    EXPECT_EQ(gl_renderer_select_texture_bank(40), 1);  // asked again
    EXPECT_EQ(s_asked, 2);
    EXPECT_EQ(gl_renderer_select_texture_bank(40), 1);  // made once
    EXPECT_EQ(s_asked, 2);
    gl_renderer_forget_texture_bank_range(65535, 2);  // runs past the last bank: nothing
    gl_renderer_forget_texture_bank_range(40, 1);     // the selected one: none selected
    gr_set_color_modulation(128, 128, 128, 1);
    gr_draw_textured_rect(0, 0, 4, 1, 0, 0, 0, 0, 0x10C);
    EXPECT_EQ(rect(0, 0, 1, 1)[0], 0x1111);
    EXPECT_EQ(gl_renderer_select_texture_bank(40), 1);
    EXPECT_EQ(s_asked, 3);  // made anew
    gl_renderer_select_texture_bank(0);
}

// Where the CPU copy must stay the picture's authority, a bank would make
// the GL drawing differ from it: HD-native textures, and the dual mode
// without a netplay profile that relies on banks.
TEST_F(GlBanks, ModesWithACpuAuthorityRefuseEveryBank) {
    ASSERT_EQ(gl_renderer_texture_banks_supported(), 1);
    const struct {
        void (*on)(), (*off)();
    } modes[] = {
        {[] { gl_renderer_set_hd_texture_mode(1); }, [] { gl_renderer_set_hd_texture_mode(0); }},
        {[] { gl_renderer_set_cpu_auth_dual(1); }, [] { gl_renderer_set_cpu_auth_dual(0); }},
    };
    for (const auto& m : modes) {
        m.on();
        EXPECT_EQ(gl_renderer_texture_banks_supported(), 0);
        EXPECT_EQ(gl_renderer_select_texture_bank(3), 0);
        EXPECT_EQ(gl_renderer_select_texture_bank(0), 1);  // none is always fine
        m.off();
        EXPECT_EQ(gl_renderer_select_texture_bank(3), 1);
        gl_renderer_select_texture_bank(0);
    }
}

}  // namespace
