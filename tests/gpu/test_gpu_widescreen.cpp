// The decoder's widescreen roads: GP0 packets from guest RAM, tagged as the
// game's modules tag them, reach the renderer squeezed, shifted or widened.
#include <gtest/gtest.h>

#include <vector>

#include "cpu_state.h"
#include "gpu/gpu_backend.h"
#include "gpu/gpu_state.h"
#include "gpu/gpu_ws.h"
#include "psx_gpu.h"
#include "psx_memory.h"
#include "psx_widescreen.h"

namespace {

constexpr uint32_t kPacket = 0x80100000u;  // node header; the command follows
constexpr uint32_t kAnchor = 0x1F800010u;  // the title's HUD anchor halfword

struct Call {
    char kind;  // 'f' flat rect, 't' textured rect, 's' scaled textured rect, 'T' flat triangle
    int x, y, w, h, u0, v0, u1, v1;
};
std::vector<Call> g_calls;

void rec_flat(int x, int y, int w, int h, uint16_t) { g_calls.push_back({'f', x, y, w, h, 0, 0, 0, 0}); }
void rec_tex(int x, int y, int w, int h, int u, int v, uint16_t, uint16_t, uint16_t) {
    g_calls.push_back({'t', x, y, w, h, u, v, u + w, v + h});
}
void rec_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, uint16_t, uint16_t, uint16_t) {
    g_calls.push_back({'s', x, y, w, h, u0, v0, u1, v1});
}
void rec_tri(int x0, int y0, int x1, int, int, int, uint16_t) { g_calls.push_back({'T', x0, y0, x1, 0, 0, 0, 0, 0}); }
bool g_wide_off = false;  // the wide target is switched off
// A line keeps in u0 whether it was drawn with the wide target off.
void rec_line(int x0, int y0, int x1, int y1, uint16_t) {
    g_calls.push_back({'l', x0, y0, x1, y1, g_wide_off ? 1 : 0, 0, 0, 0});
}
void rec_disable(void) { g_wide_off = true; }
void rec_set_target(int) { g_wide_off = false; }
int g_view[4];  // the last wide view: enabled, shift, pad left, pad right
void rec_view(int e, int s, int l, int r) { g_view[0] = e, g_view[1] = s, g_view[2] = l, g_view[3] = r; }
struct MarginClear {
    int surface, y, h, flags;
};
std::vector<MarginClear> g_clears;
void rec_clear_margins(int surface, int y, int h, uint16_t, int flags) { g_clears.push_back({surface, y, h, flags}); }

struct GpuWidescreen : ::testing::Test {
    GpuRendererBackend fake = SW_BACKEND;
    void SetUp() override {
        memory_init();
        gpu_init();
        fake.draw_flat_rect = rec_flat;
        fake.draw_textured_rect = rec_tex;
        fake.draw_textured_rect_scaled = rec_scaled;
        fake.draw_flat_triangle = rec_tri;
        fake.draw_line = rec_line;
        fake.wide_disable_target = rec_disable;
        fake.wide_set_target = rec_set_target;
        fake.wide_set_view = rec_view;
        fake.wide_clear_margins = rec_clear_margins;
        gr_backend_table_replace(&fake);
        gpu_write_gp1(0x03000000u);  // display on
        gpu_write_gp1(0x08000001u);  // 320 x 240, 15-bit
        gpu_write_gp0(0xE3000000u);  // drawing area 0,0 .. 1023,511
        gpu_write_gp0(0xE4000000u | (511u << 10) | 1023u);
        gpu_ws_reset_for_tests();
        g_calls.clear();
        g_clears.clear();
    }
    void TearDown() override {
        gpu_ws_set_netplay_local_viewport(0, 0);
        gpu_ws_bg2d_set_host_arena(0, 0);
        gpu_ws_set_nw_hud_corners(0);
        gpu_ws_set_nw_backdrop(0);
        gpu_ws_bg2d_reset_for_tests();
        gr_backend_table_replace(&SW_BACKEND);
        gpu_ws_reset_for_tests();
    }
    static void put(const std::vector<uint32_t>& words) {
        psx_host_write_word(kPacket, (uint32_t(words.size()) << 24) | 0xFFFFFFu);
        for (size_t i = 0; i < words.size(); ++i) psx_host_write_word(kPacket + 4 + 4 * uint32_t(i), words[i]);
    }
    // The DMA engine hands the packet's node to the GPU.
    static void submit(const std::vector<uint32_t>& words, uint32_t node = kPacket) {
        g_calls.clear();
        gpu_submit_gp0_node(node & 0x1FFFFFFFu, uint32_t(words.size()), words.data());
    }
    static void tag_sprite(int16_t anchor) {
        psx_host_write_half(kAnchor, uint16_t(anchor));
        CPUState cpu{};
        cpu.read_half = psx_read_half;
        cpu.gpr[4] = kPacket;
        psx_ws_sprite_tag(&cpu);
    }
};

// A textured 16 x 16 variable rectangle at x.
std::vector<uint32_t> sprite(int x) {
    return {0x64808080u, 0x00200000u | uint32_t(x & 0x7FF), 0x7FC00000u, 0x00100010u};
}

TEST_F(GpuWidescreen, SqueezeRoundsHalvesAwayFromZero) {
    gpu_ws_configure(16, 9, 0, 0, 1);
    const struct {
        int32_t v, squeezed;
    } rows[] = {{2, 2}, {-2, -2}, {4, 3}, {-4, -3}, {1, 1}, {-1, -1}, {0, 0}, {320, 240}};
    for (const auto& r : rows) EXPECT_EQ(ws_squeeze(r.v), r.squeezed) << r.v;
    EXPECT_EQ(ws_squeezed_width(1), 1);  // never 0 wide
    EXPECT_EQ(ws_squeezed_width(16), 12);
    gpu_ws_configure(16, 9, 0, 0, 2);
    EXPECT_EQ(ws_squeeze(7), 7);
    EXPECT_EQ(ws_command_digest(nullptr, 0), 0x44bd2bd473ccf799ull);
}

TEST_F(GpuWidescreen, SqueezedSpritesFollowTheirAnchors) {
    const struct {
        int mode, hud_sprt, x;
        bool tagged;
        int16_t anchor;
        Call want;
    } rows[] = {
        {1, 0, 16, true, 0, {'s', 12, 32, 12, 16, 0, 0, 16, 16}},      // left anchor
        {1, 0, 300, true, 320, {'s', 305, 32, 12, 16, 0, 0, 16, 16}},  // right anchor
        {1, 1, 152, false, 0, {'s', 154, 32, 12, 16, 0, 0, 16, 16}},   // by thirds: the centre
        {1, 1, 4, false, 0, {'s', 3, 32, 12, 16, 0, 0, 16, 16}},       // by thirds: the left
        {1, 0, 152, false, 0, {'t', 152, 32, 16, 16, 0, 0, 16, 16}},   // untagged: as drawn
        {0, 1, 16, true, 0, {'t', 16, 32, 16, 16, 0, 0, 16, 16}},      // widescreen off
        {2, 1, 16, true, 0, {'t', 16, 32, 16, 16, 0, 0, 16, 16}},      // native wide squeezes nothing
    };
    for (const auto& r : rows) {
        gpu_ws_tags_reset();
        gpu_ws_configure(16, 9, kAnchor, r.hud_sprt, r.mode);
        put(sprite(r.x));
        if (r.tagged) tag_sprite(r.anchor);
        submit(sprite(r.x));
        ASSERT_EQ(g_calls.size(), 1u) << r.x;
        const Call& c = g_calls[0];
        EXPECT_EQ(c.kind, r.want.kind) << r.x;
        EXPECT_EQ(c.x, r.want.x) << r.x;
        EXPECT_EQ(c.w, r.want.w) << r.x;
        EXPECT_EQ(c.u1 - c.u0, r.want.u1 - r.want.u0) << r.x;  // the whole texture stays
    }
}

TEST_F(GpuWidescreen, ScreenTaggedRectangleIsSqueezedWhileItsWordsHold) {
    gpu_ws_configure(16, 9, 0, 0, 1);
    const std::vector<uint32_t> box = {0x60102030u, 0x00100064u, 0x00080028u};  // x 100, w 40
    put(box);
    gpu_ws_tag_screen_prim(kPacket, 160);
    submit(box);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].x, 115);  // 160 + S(-60)
    EXPECT_EQ(g_calls[0].w, 30);
    std::vector<uint32_t> moved = box;
    moved[1] += 1;  // the game moved it after tagging: the tag no longer fits
    submit(moved);
    EXPECT_EQ(g_calls[0].x, 101);
    EXPECT_EQ(g_calls[0].w, 40);
}

TEST_F(GpuWidescreen, NativeWideShiftsHudByThirdsAndWidensFullScreenRects) {
    gpu_ws_configure(16, 9, 0, 0, 2);
    ASSERT_EQ(ws_nw_configured_offset(), 53);
    gpu_ws_set_nw_hud_corners(1);
    const struct { int x, w, want_x; } rows[] = {{4, 8, -49}, {156, 8, 156}, {300, 16, 353}, {0, 320, 0}};
    for (const auto& r : rows) {
        // A flat variable rectangle 8 rows tall.
        const std::vector<uint32_t> box = {0x60FFFFFFu, 0x00100000u | uint32_t(r.x), 0x00080000u | uint32_t(r.w)};
        put(box);
        submit(box);
        ASSERT_EQ(g_calls.size(), 1u) << r.x;  // drawn, not culled, even left of the area
        EXPECT_EQ(g_calls[0].x, r.want_x) << r.x;
    }
    gpu_ws_set_nw_hud_corners(0);
    const std::vector<uint32_t> full = {0x60000000u, 0x00000000u, 0x00F00140u};  // 320 x 240 at 0,0
    submit(full);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].x, -53);
    EXPECT_EQ(g_calls[0].w, 426);
    gpu_ws_configure(16, 9, 0, 0, 1);
    submit(full);
    EXPECT_EQ(g_calls[0].x, 0);
    EXPECT_EQ(g_calls[0].w, 320);
}

// A flat quad over (x0, y0) .. (x1, y1).
std::vector<uint32_t> flat_quad(int x0, int y0, int x1, int y1) {
    auto v = [](int x, int y) { return uint32_t(y & 0x7FF) << 16 | uint32_t(x & 0x7FF); };
    return {0x28FFFFFFu, v(x0, y0), v(x1, y0), v(x0, y1), v(x1, y1)};
}

TEST_F(GpuWidescreen, FlatQuadsMeetTheFullScreenRulesBeforeStretchAndShift) {
    gpu_ws_configure(16, 9, 0, 0, 2);
    // Stretched or shifted first, a screen-wide quad would be widened twice.
    const struct {
        bool backdrop, hud, band;
        int x0, x1, y1, want_x, want_w;
    } rows[] = {
        {true, false, false, 0, 320, 240, -53, 426},  // the whole screen
        {true, false, true, 0, 320, 100, -53, 426},   // a band across
        {false, true, true, -10, 100, 20, -63, 163},  // a band off the left edge
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.backdrop << r.hud << r.band << " " << r.x0 << ".." << r.x1);
        gpu_ws_set_nw_backdrop(r.backdrop);
        gpu_ws_set_nw_hud_corners(r.hud);
        gpu_ws_set_band_extension(r.band);
        const std::vector<uint32_t> q = flat_quad(r.x0, 0, r.x1, r.y1);
        put(q);
        submit(q);
        ASSERT_EQ(g_calls.size(), 1u);
        EXPECT_EQ(g_calls[0].kind, 'f');
        EXPECT_EQ(g_calls[0].x, r.want_x);
        EXPECT_EQ(g_calls[0].w, r.want_w);
    }
    gpu_ws_set_band_extension(0);
    // A quad the rules leave alone is still stretched over the margins.
    gpu_ws_set_nw_backdrop(1);
    gpu_ws_set_nw_hud_corners(0);
    const std::vector<uint32_t> q = flat_quad(10, 0, 310, 200);
    put(q);
    submit(q);
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[0].kind, 'T');
    EXPECT_EQ(g_calls[0].x, 160 + (int64_t(10 - 160) * 426 - 160) / 320);
}

// A textured quad as four vertices (x, y) with matching texture corners.
std::vector<uint32_t> textured_quad(int x0, int y0, int x1, int y1) {
    auto v = [](int x, int y) { return uint32_t(y & 0x7FF) << 16 | uint32_t(x & 0x7FF); };
    return {0x2C808080u, v(x0, y0),   0x7FC00000u, v(x1, y0),  0x00000040u,
            v(x0, y1),   0x00004000u, v(x1, y1),   0x00004040u};
}

TEST_F(GpuWidescreen, BackdropQuadsStretchOverTheMargins) {
    gpu_ws_configure(16, 9, 0, 0, 2);
    gpu_ws_set_nw_backdrop(1);
    const struct {
        int x0, y0, x1, y1;
        bool stretched;
    } rows[] = {
        {0, 0, 320, 240, true},
        {20, 0, 300, 64, true},    // near both edges, 64 tall
        {0, 0, 320, 63, false},    // too short
        {25, 0, 320, 240, false},  // starts too far in
    };
    for (const auto& r : rows) {
        const std::vector<uint32_t> q = textured_quad(r.x0, r.y0, r.x1, r.y1);
        put(q);
        submit(q);
        ASSERT_EQ(g_calls.size(), 1u) << r.x0 << "," << r.y1;
        const int c = 160, wl = r.stretched ? c + (int64_t(r.x0 - c) * 426 - 160) / 320 : r.x0;
        EXPECT_EQ(g_calls[0].x, wl) << r.x0 << "," << r.y1;
        EXPECT_EQ(g_calls[0].kind, 's');
    }
    gpu_ws_set_nw_backdrop(0);
    const std::vector<uint32_t> q = textured_quad(0, 0, 320, 240);
    submit(q);
    EXPECT_EQ(g_calls[0].x, 0);
}

TEST_F(GpuWidescreen, PolygonsPastTheEdgesAreOverhangEvidence) {
    gpu_ws_configure(16, 9, 0, 0, 2);
    auto tri = [](int x0, int x1) {
        return std::vector<uint32_t>{0x20FFFFFFu, uint32_t(x0 & 0x7FF), uint32_t(x1 & 0x7FF) | (20u << 16),
                                     uint32_t(x0 & 0x7FF) | (20u << 16)};
    };
    gpu_ws_on_vblank();
    for (int i = 0; i < 5; ++i) submit(tri(-30, 10));  // 30 pixels left of the picture
    submit(tri(-24, 10));                              // within the tolerance
    submit(tri(300, 345));                             // 25 past the right edge
    gpu_ws_on_vblank();
    submit(tri(-30, 10));
    uint32_t ovh = 0;
    gpu_ws_fallback_debug(nullptr, nullptr, nullptr, &ovh, nullptr);
    EXPECT_EQ(ovh, 6u);
}

TEST_F(GpuWidescreen, ClassifiersAndFeedbackSpans) {
    const struct {
        int32_t xs[4], ys[4];
        int aligned;
    } quads[] = {
        {{0, 10, 0, 10}, {0, 0, 5, 5}, 1}, {{10, 0, 10, 0}, {5, 5, 0, 0}, 1},  // any vertex order
        {{0, 10, 1, 10}, {0, 0, 5, 5}, 0}, {{0, 0, 0, 0}, {0, 0, 5, 5}, 0},    // no width
        {{0, 10, 0, 0}, {0, 0, 5, 5}, 0},                                      // a corner missing
    };
    for (const auto& q : quads) EXPECT_EQ(ws_axis_aligned_quad(q.xs, q.ys), q.aligned);
    WsFeedbackSpan s[2];
    ASSERT_EQ(ws_feedback_rect_spans(0, 400, 1000, 40, 320, 53, s), 2);  // the window inside the source
    EXPECT_EQ(s[0].src_x, -13);
    EXPECT_EQ(s[0].dst_x, 987);
    EXPECT_EQ(s[1].src_x, 360);
    EXPECT_EQ(s[1].dst_x, 1360);
    EXPECT_EQ(s[1].w, 53);
    ASSERT_EQ(ws_feedback_rect_spans(50, 400, 0, 40, 320, 53, s), 1);  // starts left of it: the right only
    EXPECT_EQ(s[0].src_x, 360);
    EXPECT_EQ(ws_feedback_rect_spans(0, 0, 0, 0, 320, 53, s), 0);
}

// A flat quad from four corners.
std::vector<uint32_t> flat_quad(uint32_t colour, int x0, int y0, int x1, int y1) {
    auto v = [](int x, int y) { return uint32_t(y & 0x7FF) << 16 | uint32_t(x & 0x7FF); };
    return {0x28000000u | colour, v(x0, y0), v(x1, y0), v(x0, y1), v(x1, y1)};
}

TEST_F(GpuWidescreen, TaggedScreenMaskBandsReachIntoBothMargins) {
    gpu_ws_configure(16, 9, 0, 0, 2);
    const std::vector<uint32_t> band = flat_quad(0x000000u, 0, 0, 320, 20);  // a top letterbox band
    put(band);
    gpu_ws_tag_screen_mask_quad(kPacket);
    submit(band);
    ASSERT_EQ(g_calls.size(), 4u);
    const Call want[2] = {{'f', -53, 0, 53, 20}, {'f', 320, 0, 53, 20}};
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(g_calls[i].kind, want[i].kind) << i;
        EXPECT_EQ(g_calls[i].x, want[i].x) << i;
        EXPECT_EQ(g_calls[i].y, want[i].y) << i;
        EXPECT_EQ(g_calls[i].w, want[i].w) << i;
        EXPECT_EQ(g_calls[i].h, want[i].h) << i;
    }
    EXPECT_EQ(g_calls[2].kind, 'T');  // then the band itself, as the game drew it
    gpu_ws_configure(16, 9, 0, 0, 1);
    submit(band);
    EXPECT_EQ(g_calls.size(), 2u);  // squash mode: no margins to fill
}

TEST_F(GpuWidescreen, SplitScreenDividerIsDrawnWithoutTheWideTarget) {
    gpu_ws_configure(16, 9, 0, 0, 2);
    gpu_ws_set_netplay_local_viewport(1, 0);
    gpu_ws_note_split_ages(0, 0);
    ASSERT_TRUE(ws_local_viewport_layout(nullptr, nullptr, nullptr, nullptr));
    const struct {
        int x;
        bool divider;
    } rows[] = {{159, true}, {160, true}, {161, false}};
    for (const auto& r : rows) {
        const std::vector<uint32_t> line = {0x40000000u, uint32_t(r.x), uint32_t(r.x) | (239u << 16)};
        g_wide_off = false;
        submit(line);
        ASSERT_EQ(g_calls.size(), 1u) << r.x;
        EXPECT_EQ(g_calls[0].kind, 'l');
        // The divider is drawn with the target off, and the layer puts it back after.
        EXPECT_EQ(g_calls[0].u0, r.divider ? 1 : 0) << r.x;
        EXPECT_FALSE(g_wide_off) << r.x;
        EXPECT_EQ(g_calls[0].x, r.x);
        EXPECT_EQ(g_calls[0].h, 239);
    }
}

TEST_F(GpuWidescreen, HostBackgroundTilesKeepTheirPlaceAndMirror) {
    constexpr uint32_t kBlock = 0x80110000u;
    gpu_ws_configure(16, 9, 0, 0, 2);
    gpu_ws_set_nw_hud_corners(1);  // would push a sprite at x 4 outward
    gpu_ws_bg2d_set_host_arena(kBlock, 64);
    for (uint32_t tag : {0x58364247u, 0xD8364247u}) {
        const uint32_t slot = kBlock + 32;
        const std::vector<uint32_t> sprite16 = {0x7C808080u, 0x00100004u, 0x7FC00020u};  // u 32
        psx_host_write_word(slot, 0x03FFFFFFu);
        for (size_t i = 0; i < sprite16.size(); ++i) psx_host_write_word(slot + 4 + 4 * uint32_t(i), sprite16[i]);
        psx_host_write_word(slot + 28, tag);
        g_calls.clear();
        gpu_submit_gp0_node(slot & 0x1FFFFFFFu, 3, sprite16.data());
        ASSERT_EQ(g_calls.size(), 1u);
        EXPECT_EQ(g_calls[0].x, 4);  // no HUD shift
        if (tag & 0x80000000u) {
            EXPECT_EQ(g_calls[0].kind, 's');
            EXPECT_EQ(g_calls[0].u0, 47);
            EXPECT_EQ(g_calls[0].u1, 31);
        } else {
            EXPECT_EQ(g_calls[0].kind, 't');
        }
    }
}

// Vertex words of the wide-X packets below (Y in the high half).
uint32_t vertex(int x, int y) { return uint32_t(y) << 16 | uint16_t(x); }

// World geometry the layer tags in native wide carries 16-bit X: a triangle and
// a line reaching 1100 pixels left of the centre are drawn where they are, a
// polyline after the line follows its packet, and bits 11-15 count. Every other
// packet keeps the 11-bit X: there the far ones wrap and are too wide to draw,
// and the ones with high bits set are drawn on the screen.
TEST_F(GpuWidescreen, TaggedWorldPrimitivesInNativeWideHaveSixteenBitX) {
    constexpr uint32_t kBlock = 0x80140000u;  // the host block, away from the packets
    constexpr int kHigh = 0xF800;             // bits 11-15 of an X half
    const std::vector<std::vector<uint32_t>> packets = {
        {0x20FFFFFFu, vertex(-1100, 0), vertex(-100, 100), vertex(-150, 200)},
        {0x40FFFFFFu, vertex(-1100, 10), vertex(-100, 10), 0x48FFFFFFu, vertex(-1100, 20), vertex(-100, 20),
         vertex(-100, 60), 0x55555555u},
        {0x20FFFFFFu, vertex(kHigh | 100, 0), vertex(kHigh | 120, 100), vertex(kHigh | 110, 200)},
        {0x40FFFFFFu, vertex(kHigh | 100, 30), vertex(kHigh | 120, 30)},
    };
    struct Drawn {
        char kind;
        int x0, y0, x1;
    };
    // Drawing offset 160: 16-bit X -1100 is drawn at -940, 11-bit 100 at 260.
    const std::vector<Drawn> wide = {{'T', -940, 0, 60}, {'l', -940, 10, 60}, {'l', -940, 20, 60}, {'l', 60, 20, 60}};
    const std::vector<Drawn> narrow = {{'l', 60, 20, 60}, {'T', 260, 0, 280}, {'l', 260, 30, 280}};
    const struct {
        const char* what;
        int mode;
        bool block, tagged, native43;
        bool wide;
    } rows[] = {
        {"tagged world, native wide", 2, true, true, false, true},
        {"untagged", 2, true, false, false, false},
        {"no host block", 2, false, true, false, false},
        {"native wide off (squeeze)", 1, true, true, false, false},
        {"widescreen off", 0, true, true, false, false},
        {"a native 4:3 scene", 2, true, true, true, false},
    };
    gpu_write_gp0(0xE5000000u | 160u);
    for (const auto& r : rows) {
        gpu_ws_reset_for_tests();
        gpu_ws_configure(16, 9, 0, 0, r.mode);
        gpu_ws_bg2d_set_host_arena(r.block ? kBlock : 0, r.block ? 0x1000 : 0);
        gpu_ws_set_native_scene_predicate(r.native43 ? +[] { return 1; } : nullptr);
        std::vector<Call> calls;
        for (size_t i = 0; i < packets.size(); ++i) {
            const uint32_t node = kPacket + 0x100 * uint32_t(i);
            if (r.tagged) gpu_ws_tag_world_primitive(node, 1);
            submit(packets[i], node);
            calls.insert(calls.end(), g_calls.begin(), g_calls.end());
        }
        const std::vector<Drawn>& want = r.wide ? wide : narrow;
        ASSERT_EQ(calls.size(), want.size()) << r.what;
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(calls[i].kind, want[i].kind) << r.what << " #" << i;
            EXPECT_EQ(calls[i].x, want[i].x0) << r.what << " #" << i;
            EXPECT_EQ(calls[i].y, want[i].y0) << r.what << " #" << i;
            EXPECT_EQ(calls[i].w, want[i].x1) << r.what << " #" << i;  // the second vertex's X
        }
    }
    gpu_ws_set_native_scene_predicate(nullptr);
}

TEST_F(GpuWidescreen, TiledStripsRepeatSqueezedUnlessTooManyTiles) {
    gpu_ws_configure(16, 9, 0, 0, 1);
    const std::vector<uint32_t> strip = sprite(160);
    put(strip);
    gpu_ws_tag_tiled_strip(kPacket, 160, 16, 16);
    submit(strip);
    ASSERT_GT(g_calls.size(), 20u);  // tiles over the whole widened view
    for (const Call& c : g_calls) EXPECT_EQ(c.w, 12);
    EXPECT_LT(g_calls.front().x, 12);  // the widened view squeezed back into the picture
    EXPECT_GT(g_calls.back().x, 300);
    gpu_ws_tag_tiled_strip(kPacket, 160, 1, 1);  // one pixel apart: too many tiles
    submit(strip);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].x, 160);
    EXPECT_EQ(g_calls[0].w, 12);
}

// A frame of a tiled 2D screen: 16 x 16 sprites from x0 to x1 over the whole
// height, then a few polygons reaching past the left edge.
void tiled_frame(int x0, int x1) {
    gpu_ws_on_vblank();
    psx_ws_note_hud_tag();
    for (int y = 0; y < 240; y += 16)
        for (int x = x0; x < x1; x += 16)
            for (uint32_t w : {0x7C808080u, uint32_t(y) << 16 | uint32_t(x & 0x7FF), 0x7FC00000u}) gpu_write_gp0(w);
    for (int i = 0; i < 4; ++i)
        for (uint32_t w : {0x20FFFFFFu, uint32_t(-30 & 0x7FF), 10u | (20u << 16), uint32_t(-30 & 0x7FF) | (20u << 16)})
            gpu_write_gp0(w);
}

TEST_F(GpuWidescreen, BackdropsThatLeaveTheMarginsEmptyFallBackTo43) {
    const struct {
        int x0, x1;
        int native43;
    } rows[] = {{0, 320, 1}, {-64, 400, 0}};
    for (const auto& r : rows) {
        gpu_ws_reset_for_tests();
        gpu_ws_bdx_reset();
        gpu_ws_configure(16, 9, 0, 0, 2);
        gpu_ws_set_full_2d(0);  // a title that reports its scenes
        for (int f = 0; f < 3; ++f) tiled_frame(r.x0, r.x1);
        WsBdxResult b;
        gpu_ws_bdx_get(&b);
        EXPECT_EQ(b.full, 1) << r.x0;  // the picture itself is covered either way
        EXPECT_EQ(b.short_, r.native43) << r.x0;
        EXPECT_EQ(b.veto, r.native43) << r.x0;
        EXPECT_EQ(gpu_ws_present_native_43(), r.native43) << r.x0;
        if (r.native43) {
            EXPECT_LT(b.left_fill, 100);
        } else {
            EXPECT_EQ(b.left_fill, 100);
            EXPECT_EQ(b.right_fill, 100);
        }
    }
}

TEST_F(GpuWidescreen, EmptyRectanglesLeaveTheCoverageGridAlone) {
    gpu_ws_configure(16, 9, 0, 0, 2);
    gpu_ws_on_vblank();
    ws_bdx_begin_frame();
    ws_bdx_rect(0, 0, 0, 16);
    ws_bdx_rect(0, 16, 16, 16);
    ws_bdx_evaluate();
    WsBdxResult b;
    gpu_ws_bdx_get(&b);
    EXPECT_EQ(b.evaluations, 0u);  // nothing entered: nothing to judge
}

TEST_F(GpuWidescreen, EachPacketGetsTheViewAndHudPacketsNone) {
    gpu_ws_configure(16, 9, 0, 0, 2);
    gpu_ws_set_manual_view_anchor(1, 20);  // the picture shifted 20 columns into the right margin
    const std::vector<uint32_t> box = {0x60FFFFFFu, 0x00100064u, 0x00080028u};
    put(box);
    submit(box);
    EXPECT_EQ(g_view[0], 1);
    EXPECT_EQ(g_view[1], 20);
    gpu_ws_tag_hud_prim(kPacket, -1);  // a HUD packet keeps to the screen
    submit(box);
    EXPECT_EQ(g_view[0], 1);
    EXPECT_EQ(g_view[1], 0);
    gpu_ws_set_manual_view_anchor(0, 0);
}

// A background layer's packets get the layer's own view while it is fresh;
// every other packet keeps the whole-screen view.
TEST_F(GpuWidescreen, LayerPacketsGetTheirLayersView) {
    constexpr uint32_t kLayerRec = 0x80110000u;
    gpu_ws_bg2d_configure(kLayerRec, 0x80120000u, 0x80130000u, 0x80130004u, 64, 1, 84, 1000);
    psx_host_write_half(kLayerRec + 10, 10);  // scrolled 10 columns into pages 0 .. 1
    psx_host_write_half(kLayerRec + 76, 0x0000);
    psx_host_write_half(kLayerRec + 78, 1);
    psx_host_write_half(kLayerRec + 82, 0x80);
    gpu_ws_configure(16, 9, 0, 0, 2);
    gpu_ws_set_manual_view_anchor(1, 20);
    // Clamped to its pages the layer can show only 10 columns on the left: shift 10 - 53.
    gpu_ws_bg2d_begin_view_layer(0, kPacket, 1);
    gpu_ws_bg2d_end_view_layer(0, kPacket + 0x100);
    const std::vector<uint32_t> box = {0x60FFFFFFu, 0x00100064u, 0x00080028u};
    constexpr uint32_t kOther = 0x80100200u;
    for (uint32_t node : {kPacket, kOther}) {
        psx_host_write_word(node, 0x03FFFFFFu);
        for (size_t i = 0; i < box.size(); ++i) psx_host_write_word(node + 4 + 4 * uint32_t(i), box[i]);
    }
    struct Case {
        const char* what;
        uint32_t node;
        int vblanks, shift;
    } cases[] = {
        {"layer packet", kPacket, 0, -43},
        {"packet past the layer", kOther, 0, 20},
        {"layer set last frame", kPacket, 1, -43},
        {"layer two frames old", kPacket, 1, 20},
    };
    for (const Case& c : cases) {
        for (int i = 0; i < c.vblanks; ++i) gpu_ws_on_vblank();
        gpu_ws_set_manual_view_anchor(1, 20);  // the whole-screen view stays fresh
        g_view[1] = 999;
        submit(box, c.node);
        EXPECT_EQ(g_view[1], c.shift) << c.what;
    }
    gpu_ws_set_manual_view_anchor(0, 0);
}

// The margins of a displayed frame buffer are cleared before its first draw:
// once a frame per drawing-area top with a padded view, once an arena
// generation with host backgrounds, never without either.
TEST_F(GpuWidescreen, MarginsAreClearedOnceAFramePerDrawingArea) {
    constexpr uint32_t kCamera = 0x80118000u, kMin = kCamera + 2, kMax = kCamera + 4, kActive = kCamera + 6;
    gpu_write_gp1(0x05000000u);  // the picture starts at column 0
    gpu_ws_configure(16, 9, 0, 0, 2);
    const std::vector<uint32_t> box = {0x60FFFFFFu, 0x00100064u, 0x00080028u};
    put(box);
    auto area = [](uint32_t left, uint32_t top) {
        gpu_write_gp0(0xE3000000u | top << 10 | left);
        gpu_write_gp0(0xE4000000u | (top + 239) << 10 | (left + 319));
    };
    auto clears = [&] {
        g_clears.clear();
        submit(box);
        submit(box);  // a second draw of the same frame clears nothing
        return g_clears;
    };
    // A level only 40 columns wide: the view pads 33 columns each side.
    psx_host_write_half(kCamera, 20);
    psx_host_write_half(kMin, 0);
    psx_host_write_half(kMax, 40);
    psx_host_write_byte(kActive, 1);
    gpu_ws_set_view_anchor(kCamera, kMin, kMax, kActive);
    ws_view_sample();
    area(0, 0);
    std::vector<MarginClear> c = clears();
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].surface, 0);
    EXPECT_EQ(c[0].y, 0);
    EXPECT_EQ(c[0].h, 240);
    EXPECT_EQ(c[0].flags, 3);
    area(0, 256);  // the other buffer's rows
    c = clears();
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].y, 256);
    area(512, 0);  // not a displayed frame buffer
    EXPECT_TRUE(clears().empty());
    area(0, 0);
    EXPECT_TRUE(clears().empty());
    gpu_ws_on_vblank();
    ws_view_sample();
    EXPECT_EQ(clears().size(), 1u);
    // An unpadded view clears nothing.
    gpu_ws_on_vblank();
    gpu_ws_set_manual_view_anchor(1, 0);
    EXPECT_TRUE(clears().empty());
    // Host backgrounds: once per arena generation, not per frame.
    gpu_ws_reset_for_tests();
    gpu_ws_configure(16, 9, 0, 0, 2);
    gpu_ws_bg2d_set_host_arena(0x80140000u, 0x1000);
    EXPECT_EQ(clears().size(), 1u);
    gpu_ws_on_vblank();
    EXPECT_TRUE(clears().empty());
    gpu_ws_bg2d_begin_view_layer(0, 0x80150000u, 0);  // the game starts its layers again
    EXPECT_EQ(clears().size(), 1u);
}

}  // namespace
