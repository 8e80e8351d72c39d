// Primitive tags on GPU packets in guest RAM, and the questions the GPU asks
// about the command it is drawing.
#include <gtest/gtest.h>

#include <vector>

#include "cpu_state.h"
#include "gpu/gpu_state.h"
#include "psx_gpu.h"
#include "psx_memory.h"
#include "psx_widescreen.h"

namespace {

constexpr uint32_t kPacket = 0x80100000u;  // node header; the command follows

struct WsTags : ::testing::Test {
    void SetUp() override {
        memory_init();
        gpu_init();
        gpu_write_gp1(0x08000001u);
        gpu_ws_reset_for_tests();
        gpu_ws_configure(16, 9, 0, 0, 2);
    }
    void TearDown() override {
        g_gpu.gp0_cmd_source_addr = 0xFFFFFFFFu;
        gpu_ws_reset_for_tests();
    }
    // A packet at addr: header, then the command words.
    static void put(uint32_t addr, const std::vector<uint32_t>& words) {
        psx_host_write_word(addr, 0x04FFFFFFu);
        for (size_t i = 0; i < words.size(); ++i) psx_host_write_word(addr + 4 + 4 * uint32_t(i), words[i]);
    }
    // The GPU draws the command of the packet at addr.
    static void drawing(uint32_t addr) {
        const int n = gpu_gp0_command_word_count(psx_read_word(addr + 4) >> 24);
        for (int i = 0; i < n; ++i) g_gpu.gp0_cmd_buf[i] = psx_read_word(addr + 4 + 4 * uint32_t(i));
        g_gpu.gp0_words_needed = g_gpu.gp0_words_collected = n;
        g_gpu.gp0_cmd_source_addr = addr + 4;
    }
    static int lookup(int table, uint32_t addr, int32_t* side = nullptr) {
        drawing(addr);
        return ws_hud_anchor_lookup(table, (addr + 4) & 0x1FFFFFFFu, g_gpu.gp0_cmd_buf,
                                    uint32_t(g_gpu.gp0_words_needed), side);
    }
    static const std::vector<uint32_t>& rect() {
        static const std::vector<uint32_t> r = {0x64808080u, 0x00100010u, 0x7FC00000u, 0x00100010u};
        return r;
    }
};

TEST_F(WsTags, HudTagsHoldTwoFramesAndOnlyForTheWordsTagged) {
    put(kPacket, rect());
    gpu_ws_tag_hud_prim(kPacket, -5);
    int32_t side = 0;
    EXPECT_EQ(lookup(0, kPacket, &side), 1);
    EXPECT_EQ(side, -1);
    psx_host_write_word(kPacket + 8, 0x00200010u);  // the game moved the sprite
    EXPECT_EQ(lookup(0, kPacket), -2);
    put(kPacket, rect());
    gpu_ws_on_vblank();
    gpu_ws_on_vblank();
    EXPECT_EQ(lookup(0, kPacket), 1);
    gpu_ws_on_vblank();
    EXPECT_EQ(lookup(0, kPacket), -1);

    gpu_ws_tag_hud_prim(kPacket + 2, 1);  // misaligned
    gpu_ws_configure(4, 3, 0, 0, 0);
    gpu_ws_tag_hud_prim(kPacket, 1);  // widescreen off
    WsTagStats hud{}, bg{};
    gpu_ws_get_tag_stats(&hud, &bg);
    EXPECT_EQ(hud.tag_calls, 3u);
    EXPECT_EQ(hud.tag_rejected, 2u);

    // Background tags take opaque polygons and variable rectangles only.
    gpu_ws_configure(16, 9, 0, 0, 2);
    put(kPacket + 0x100, {0x22000000u | 0x404040u, 0, 0x00100000u, 0x00000010u});  // semi-transparent triangle
    gpu_ws_tag_background_prim(kPacket + 0x100);
    gpu_ws_tag_background_prim(kPacket);
    gpu_ws_get_tag_stats(&hud, &bg);
    EXPECT_EQ(bg.tag_calls, 2u);
    EXPECT_EQ(bg.tag_rejected, 1u);
    EXPECT_EQ(lookup(1, kPacket), 1);
}

TEST_F(WsTags, NinePacketsOnOneSlotReplaceTheOldest) {
    // Packets 16 KiB apart share a slot index.
    const auto at = [](int i) { return kPacket + 0x4000u * uint32_t(i) - 4; };
    for (int i = 0; i < 9; ++i) put(at(i), rect());
    for (int i = 0; i < 8; ++i) gpu_ws_tag_hud_prim(at(i), 1);
    gpu_ws_tag_hud_prim(at(8), 1);  // all fresh: the first probed goes
    EXPECT_EQ(lookup(0, at(0)), 0);
    for (int i = 1; i < 9; ++i) EXPECT_EQ(lookup(0, at(i)), 1) << i;

    for (int f = 0; f < 3; ++f) gpu_ws_on_vblank();
    for (int i = 5; i < 9; ++i) gpu_ws_tag_hud_prim(at(i), 1);  // fresh again
    gpu_ws_tag_hud_prim(at(0), 1);                              // the last old one in probe order goes: packet 4
    EXPECT_EQ(lookup(0, at(4)), 0);
    EXPECT_EQ(lookup(0, at(0)), 1);
    EXPECT_EQ(lookup(0, at(3)), -1);  // still there, stale
}

TEST_F(WsTags, TagRequestsOutsideTheirShapesDoNothing) {
    put(kPacket, rect());
    EXPECT_EQ(gpu_ws_tag_repeat_rect(kPacket, 0), 0);
    EXPECT_EQ(gpu_ws_tag_repeat_rect(kPacket, 4097), 0);
    EXPECT_EQ(gpu_ws_tag_repeat_rect(kPacket, 4), 1);
    const uint32_t quad = 0x28000000u;
    put(kPacket + 0x40, {quad, 0, 0x00000100u, 0x00F00000u, 0x00F00100u});
    gpu_ws_tag_reveal_edge_quad(kPacket + 0x40, 0);
    EXPECT_EQ(lookup(4, kPacket + 0x40), 0);
    int32_t side = 9;
    gpu_ws_tag_reveal_edge_quad(kPacket + 0x40, 3);
    EXPECT_EQ(lookup(4, kPacket + 0x40, &side), 1);
    EXPECT_EQ(side, 0);
    for (float scale : {0.5f, 65.0f}) gpu_ws_tag_radial_screen_mask_quad(kPacket + 0x40, scale);
    EXPECT_EQ(lookup(5, kPacket + 0x40), 0);
    gpu_ws_tag_radial_screen_mask_quad(kPacket + 0x40, 2.0f);
    EXPECT_EQ(lookup(5, kPacket + 0x40), 1);
    gpu_ws_tag_screen_mask_quad(kPacket);  // a rectangle is no quad
    EXPECT_EQ(lookup(3, kPacket), 0);

    // Screen positions the GTE projected stay recent for eight frames after.
    gpu_ws_configure(16, 9, 0, 0, 1);
    gpu_ws_set_gte_sxy_tracking(1);
    gpu_ws_note_gte_sxy(-40, 100);
    for (int f = 0; f <= 8; ++f) {
        EXPECT_EQ(gpu_ws_gte_sxy_recent(-40, 100), 1) << f;
        gpu_ws_on_vblank();
    }
    EXPECT_EQ(gpu_ws_gte_sxy_recent(-40, 100), 0);
}

TEST_F(WsTags, TheDrawnCommandIsTaggedBackdropOrWorld) {
    put(kPacket, rect());
    drawing(kPacket);
    // A sprite tag counts in every mode for two frames after it was made.
    gpu_ws_configure(16, 9, 0x1F800010u, 0, 1);
    CPUState cpu{};
    cpu.read_half = psx_read_half;
    cpu.gpr[4] = kPacket;
    psx_ws_sprite_tag(&cpu);
    for (int mode : {1, 2}) {
        gpu_ws_configure(16, 9, 0x1F800010u, 0, mode);
        EXPECT_EQ(psx_ws_prim_is_tagged(), 1) << mode;
    }
    gpu_ws_on_vblank();
    gpu_ws_on_vblank();
    EXPECT_EQ(psx_ws_prim_is_tagged(), 1);
    gpu_ws_on_vblank();
    EXPECT_EQ(psx_ws_prim_is_tagged(), 0);
    gpu_ws_configure(4, 3, 0x1F800010u, 0, 0);
    psx_ws_sprite_tag(&cpu);
    EXPECT_EQ(psx_ws_prim_is_tagged(), 0);  // widescreen off: nothing is tagged

    // A guarded screen packet counts in squash mode only, and only while its words hold.
    gpu_ws_configure(16, 9, 0, 0, 2);
    gpu_ws_tag_screen_prim(kPacket, 7);
    EXPECT_EQ(psx_ws_prim_is_tagged(), 0);
    gpu_ws_configure(16, 9, 0, 0, 1);
    EXPECT_EQ(psx_ws_prim_is_tagged(), 1);
    g_gpu.gp0_cmd_buf[1] ^= 1;
    EXPECT_EQ(psx_ws_prim_is_tagged(), 0);

    // Phase backdrop: everything before the frame's first shaded polygon.
    gpu_ws_configure(16, 9, 0, 0, 2);
    gpu_ws_on_vblank();
    drawing(kPacket);
    gpu_ws_set_nw_phase_backdrop(1);
    EXPECT_EQ(psx_ws_prim_in_backdrop(), 1);
    EXPECT_EQ(psx_ws_prim_in_backdrop(), 1);
    ws_bg_phase_note(0x38);
    EXPECT_EQ(psx_ws_prim_in_backdrop(), 0);
    EXPECT_EQ(gpu_ws_background_requires_full_composite(), 1);
    gpu_ws_set_nw_phase_backdrop(0);

    // A background tag is backdrop while it is fresh; the world role never is.
    gpu_ws_tag_background_prim(kPacket);
    EXPECT_EQ(gpu_ws_background_stretch_active(), 1);
    EXPECT_EQ(psx_ws_prim_in_backdrop(), 1);
    WsTagStats hud{}, bg{};
    gpu_ws_get_tag_stats(&hud, &bg);
    EXPECT_EQ(bg.hit, 1u);
    gpu_ws_tags_reset();
    gpu_ws_tag_world_primitive(kPacket, 1);
    EXPECT_EQ(ws_tagged_world_primitive(), 1);
    gpu_ws_tag_hud_primitive(kPacket, -3);  // both roles in one frame
    EXPECT_EQ(ws_tagged_world_primitive(), 1);
    EXPECT_EQ(psx_ws_prim_in_backdrop(), 0);

    // The debug filter counts what it matched for the frame just presented.
    g_dbg_mode = 6;  // textured
    EXPECT_EQ(psx_ws_prim_in_backdrop(), 1);
    psx_ws_dbg_gate_frame_snapshot();
    EXPECT_EQ(g_dbg_match_n, 1u);
    g_dbg_mode = 0;
    psx_ws_dbg_gate_frame_snapshot();
}

// With 8 MiB of RAM a background packet above 2 MiB is found like any other.
TEST_F(WsTags, BackgroundTagsReachAllOfTheGuestsRam) {
    psx_mod_set_main_ram_8mb(1);
    memory_init();
    const uint32_t high = 0x80600000u;
    put(high, rect());
    gpu_ws_tag_background_prim(high);
    drawing(high);
    EXPECT_EQ(psx_ws_prim_in_backdrop(), 1);
    psx_ram_reset_size_request();
    memory_init();
}

}  // namespace
