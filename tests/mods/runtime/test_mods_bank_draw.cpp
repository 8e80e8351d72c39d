// Bank packets through the GPU decoder: a shaded textured triangle built in
// module packet memory draws from its texture bank under the OpenGL renderer,
// at the trailer's precise positions when one follows, and is dropped where
// the bank cannot be drawn.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../../gl/gl_test_context.h"
#include "mods/runtime/mod_texture_banks.h"
#include "psx_memory.h"
#include "psx_mod_memory.h"

namespace {

constexpr uint32_t kBank = 0x0105;
constexpr uint16_t kBankTexel = 0x03E0, kPageTexel = 0x1111;
constexpr float kShift = 100.0f;  // the trailer's positions lie this far right of the packet's

int s_resolved = 0;
void resolver(uint64_t key, int32_t*, int32_t*) {
    s_resolved++;
    const std::vector<uint16_t> t(1024 * 512, kBankTexel);
    psx_mod_define_texture_bank(uint32_t(key), 1024, 512, t.data());
}

// A linked-list node in packet memory holding one raw-textured triangle over
// (0,0) (64,0) (0,64) of the 15-bit page at (768,0), naming bank (0: none),
// with a trailer when asked.
struct BankPacket {
    uint32_t node = 0;
    uint32_t words[9] = {};

    BankPacket(uint32_t bank, bool trailer) {
        node = psx_mod_alloc_texture_packet_memory(4 + 76, 4);
        EXPECT_NE(node, 0u);
        const uint32_t colour = 0x808080;
        const uint32_t w[9] = {0x35000000u | colour,           0,         0,
                               ((bank & 0xFF) << 24) | colour, 64,        (0x10Cu << 16) | 64,
                               ((bank >> 8) << 24) | colour,   64u << 16, 64u << 8};
        std::memcpy(words, w, sizeof w);
        uint32_t t[20] = {0x09FFFFFFu};
        std::memcpy(t + 1, w, sizeof w);
        if (trailer) {
            t[10] = 0x48545031u;
            const float f[9] = {1.0f, 1.0f, 1.0f, kShift, 0, kShift + 64, 0, kShift, 64};
            std::memcpy(t + 11, f, sizeof f);
        }
        uint8_t* p = psx_mod_gpu_dma_host_ptr(node, 80);
        EXPECT_NE(p, nullptr);
        if (p) std::memcpy(p, t, 80);
    }
    void submit() const { gpu_submit_gp0_node(node, 9, words); }
};

void begin_session() {
    memory_init();
    psx_mod_memory_begin_session(1);
    ASSERT_EQ(mod_texture_banks_reset_session(), 1);
}

void open_drawing_area() {
    gpu_write_gp0(0xE3000000u);
    gpu_write_gp0(0xE4000000u | (511u << 10) | 1023u);
    gpu_write_gp0(0xE5000000u);
}

uint16_t vram_at(int x, int y) {
    uint16_t v = 0;
    gr_vram_transfer_out(x, y, 1, 1, &v);
    return v;
}

class BankDraw : public GlContextTest<1> {
  protected:
    void SetUp() override {
        GlContextTest::SetUp();
        if (IsSkipped()) return;
        begin_session();
        open_drawing_area();
        const std::vector<uint16_t> page(64 * 64, kPageTexel);
        gr_vram_transfer_in(768, 0, 64, 64, page.data());
    }
    void TearDown() override { mod_texture_banks_reset_session(); }
};

TEST_F(BankDraw, ABankPacketDrawsFromItsBankAtTheTrailersPositions) {
    struct Case {
        const char* what;
        uint32_t bank;
        bool trailer, defined, resolve;
        uint16_t near, far;  // at (8,8) and at (8 + shift, 8)
    } cases[] = {
        {"bank", kBank, false, true, false, kBankTexel, 0},
        {"bank with trailer", kBank, true, true, false, 0, kBankTexel},
        {"ordinary packet", 0, true, true, false, kPageTexel, 0},
        {"undefined bank: dropped", kBank, false, false, false, 0, 0},
        {"resolved on first draw", kBank, false, false, true, kBankTexel, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        begin_session();
        s_resolved = 0;
        if (c.defined) {
            const std::vector<uint16_t> t(1024 * 512, kBankTexel);
            ASSERT_EQ(psx_mod_define_texture_bank(kBank, 1024, 512, t.data()), 1);
        }
        if (c.resolve) psx_mod_set_texture_bank_resolver(resolver);
        const std::vector<uint16_t> clear(256 * 128, 0);
        gr_vram_transfer_in(0, 0, 256, 128, clear.data());
        BankPacket(c.bank, c.trailer).submit();
        EXPECT_EQ(vram_at(8, 8), c.near);
        EXPECT_EQ(vram_at(8 + int(kShift), 8), c.far);
        EXPECT_EQ(s_resolved, c.resolve ? 1 : 0);
        // The bank is deselected after its draw: VRAM again for what follows.
        gr_set_color_modulation(128, 128, 128, 1);
        gr_draw_textured_rect(200, 100, 4, 1, 0, 0, 0, 0, 0x10C);
        EXPECT_EQ(vram_at(200, 100), kPageTexel);
    }
}

TEST(BankDrawSoftware, TheSoftwareRendererDropsABankPacket) {
    gpu_init();
    gr_set_backend(0);
    gr_init(gpu_get_vram_ptr());
    begin_session();
    open_drawing_area();
    const std::vector<uint16_t> page(64 * 64, kPageTexel), t(1024 * 512, kBankTexel);
    gr_vram_transfer_in(768, 0, 64, 64, page.data());
    ASSERT_EQ(psx_mod_define_texture_bank(kBank, 1024, 512, t.data()), 1);
    BankPacket(kBank, false).submit();
    EXPECT_EQ(vram_at(8, 8), 0);
    BankPacket(0, false).submit();  // an ordinary packet still draws
    EXPECT_EQ(vram_at(8, 8), kPageTexel);
    mod_texture_banks_reset_session();
}

}  // namespace
