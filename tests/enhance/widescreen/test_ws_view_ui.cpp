// Sampled view anchoring (more level shown on the side that has it) and the
// automatic UI squash's transform of presented elements.
#include <gtest/gtest.h>

#include "gpu/gpu_ws_prepass.h"
#include "psx_gpu.h"
#include "psx_memory.h"
#include "psx_widescreen.h"

namespace {

constexpr uint32_t kCam = 0x80100000u, kMin = 0x80100002u, kMax = 0x80100004u, kActive = 0x80100008u;

struct WsViewUi : ::testing::Test {
    void SetUp() override {
        memory_init();
        gpu_init();
        gpu_write_gp1(0x08000001u);
        gpu_ws_reset_for_tests();
    }
    void TearDown() override {
        gpu_ws_set_auto_ui_squash(0);
        gpu_ws_set_auto_ui_proportional(0);
        gpu_ws_set_shared_ui_copy(-1);
        gpu_ws_reset_for_tests();
    }
    static void camera(int16_t cam, int16_t lo, int16_t hi, uint8_t active) {
        psx_host_write_word(kCam, uint16_t(cam) | uint32_t(uint16_t(lo)) << 16);
        psx_host_write_word(kMax, uint16_t(hi));
        psx_host_write_word(kActive, active);
    }
};

TEST_F(WsViewUi, SampledAnchorShowsTheSideWithLevel) {
    gpu_ws_configure(16, 9, 0, 0, 2);
    gpu_ws_set_view_anchor(kCam, kMin, kMax, kActive);
    ASSERT_EQ(ws_view_enabled(), 1);
    EXPECT_EQ(psx_ws_x_margin(), 106);  // anchoring can put all the reveal on one side
    struct Case {
        int16_t cam, lo, hi;
        uint8_t active;
        int32_t view[5];  // left, right, shift, padding left, padding right
    } cases[] = {
        {0, 0, 1000, 1, {0, 106, -53, 0, 0}},   // at the level's left end
        {500, 0, 1000, 1, {53, 53, 0, 0, 0}},   // room both ways: centred
        {990, 0, 1000, 1, {96, 10, 43, 0, 0}},  // ten columns to the right end
        {20, 0, 50, 1, {20, 30, -5, 28, 28}},   // a level narrower than the reveal
        {2000, 0, 1000, 1, {53, 53, 0, 0, 0}},  // the camera outside its bounds
        {0, 0, 1000, 0, {53, 53, 0, 0, 0}},     // anchoring switched off by the game
    };
    for (const Case& c : cases) {
        camera(c.cam, c.lo, c.hi, c.active);
        ws_view_sample();
        int32_t v[5];
        gpu_ws_view(v);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(v[i], c.view[i]) << c.cam << " " << c.lo << ".." << c.hi << " #" << i;
    }
    // Fixed bounds instead of the guest's.
    EXPECT_EQ(gpu_ws_set_view_bounds_override(1, 100, 50), 0);
    EXPECT_EQ(gpu_ws_set_view_bounds_override(1, 0, 2000), 1);
    camera(2000, 0, 1000, 1);
    ws_view_sample();
    int32_t v[5];
    gpu_ws_view(v);
    EXPECT_EQ(v[1], 0);
    // Wider than 384 columns: no anchoring, the view stays as it was.
    gpu_write_gp1(0x08000002u);  // 512 wide
    EXPECT_EQ(ws_view_enabled(), 0);
    camera(500, 0, 1000, 1);
    ws_view_sample();
    gpu_ws_view(v);
    EXPECT_EQ(v[1], 0);
}

TEST_F(WsViewUi, PresentedUiIsSqueezedAboutItsAnchor) {
    gpu_ws_configure(16, 9, 0, 0, 1);
    gpu_ws_set_auto_ui_squash(1);
    const uint32_t packet = 0x80100100u;
    uint32_t words[4] = {0x64808080u, 0x00200064u, 0, 0x00280028u};
    gpu_ws::Prepass& p = gpu_ws::prepass();
    p.count = 1;
    p.items[0] = {};
    p.items[0].key = packet & 0x1FFFFFFFu;
    p.items[0].anchor_x = 0;
    p.items[0].anchor_y = 0;
    ws_prepass_packet_guard(&p.items[0].word_count, &p.items[0].digest, words, 4);

    struct Case {
        const char* what;
        int32_t x[4], y[4];
        int n, rect, expect;
        int32_t out_x[4];
    } cases[] = {
        {"rectangle 100..140", {100, 140, 100, 140}, {10, 10, 50, 50}, 4, 1, 1, {75, 105, 75, 105}},
        {"whole screen", {0, 320, 0, 320}, {0, 0, 240, 240}, 4, 0, 0, {0, 320, 0, 320}},
        {"200 x 100 box", {0, 200, 0, 200}, {0, 0, 100, 100}, 4, 0, 0, {0, 200, 0, 200}},
        {"200 x 40 bar", {0, 200, 0, 200}, {0, 0, 40, 40}, 4, 0, 1, {0, 150, 0, 150}},
        {"triangle", {-10, 10, 0, 0}, {0, 0, 20, 0}, 3, 0, 1, {-8, 8, 0, 0}},
    };
    for (const Case& c : cases) {
        int32_t x[4], y[4];
        std::copy(c.x, c.x + 4, x);
        std::copy(c.y, c.y + 4, y);
        EXPECT_EQ(gpu_ws_copy_presented_ui(packet, words, 4, x, y, c.n, c.rect), c.expect) << c.what;
        for (int i = 0; i < c.n; ++i) EXPECT_EQ(x[i], c.out_x[i]) << c.what << " #" << i;
    }
    // The game changed the packet since the prepass saw it.
    words[1] ^= 1;
    int32_t x[4] = {100, 140, 100, 140}, y[4] = {10, 10, 50, 50};
    EXPECT_EQ(gpu_ws_copy_presented_ui(packet, words, 4, x, y, 4, 1), 0);
    EXPECT_EQ(x[0], 100);

    // The two draws of a shared element sit a quarter width either side.
    gpu_ws_set_shared_ui_copy(0);
    EXPECT_EQ(ws_shared_ui_delta(), -80);
    gpu_ws_set_shared_ui_copy(1);
    EXPECT_EQ(ws_shared_ui_delta(), 80);
    // Proportional sizing shrinks only what is squashed below 4:3 proportions.
    gpu_ws_set_auto_ui_proportional(1);
    EXPECT_DOUBLE_EQ(ws_auto_ui_size(), 1.0);
    gpu_ws_configure(64, 27, 0, 0, 1);  // squash 9/16
    EXPECT_NEAR(ws_auto_ui_size(), 0.866, 0.001);
    EXPECT_EQ(ws_ui_x(100, 0, 0.866), 49);  // 0.866 * 9 * 100 / 16 = 48.7
}

}  // namespace
