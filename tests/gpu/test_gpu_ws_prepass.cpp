// The linked-list UI prepass: an ordering table in guest RAM is walked
// before it executes; its front-most small 2D items are anchored, the decoder
// squeezes them about their anchors, and a list changed since the walk
// takes nothing from it.
#include <gtest/gtest.h>

#include <vector>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "enhance/widescreen/ws_tags.h"
#include "gl/gl_pass.h"
#include "gpu/gpu_backend.h"
#include "gpu/gpu_state.h"
#include "gpu/gpu_ws.h"
#include "gpu/gpu_ws_prepass.h"
#include "psx_cpu_context.h"
#include "psx_devices.h"
#include "psx_dma.h"
#include "psx_gpu.h"
#include "psx_irq_lines.h"
#include "psx_machine.h"
#include "psx_memory.h"
#include "psx_ram.h"
#include "psx_state.h"
#include "psx_widescreen.h"

namespace {

constexpr uint32_t kList = 0x00120000u;

struct Drawn {
    int x, w;
};
std::vector<Drawn> g_drawn;
void rec_flat(int x, int, int w, int, uint16_t) { g_drawn.push_back({x, w}); }

// An 8 x 8 flat sprite at (x, y), a full-width flat band.
std::vector<uint32_t> tile(int x, int y) { return {0x70FFFFFFu, uint32_t(y) << 16 | uint32_t(x)}; }
std::vector<uint32_t> band() { return {0x60000000u, 0x00000000u, 0x00100140u}; }

struct GpuWsPrepass : ::testing::Test {
    GpuRendererBackend fake = SW_BACKEND;
    std::vector<uint32_t> nodes;  // node addresses in list order
    void SetUp() override {
        memory_init();
        gpu_init();
        configure();
    }
    // The host's settings: the recording renderer, a 320 x 240 display, squeeze widescreen.
    void configure() {
        fake.draw_flat_rect = rec_flat;
        gr_backend_table_replace(&fake);
        gpu_write_gp1(0x03000000u);
        gpu_write_gp1(0x08000001u);
        gpu_write_gp0(0xE4000000u | (239u << 10) | 319u);
        gpu_ws_reset_for_tests();
        gpu_ws_configure(16, 9, 0, 0, 1);
        gpu_ws_set_auto_ui_squash(1);
        g_drawn.clear();
    }
    void TearDown() override {
        gpu_ws_set_auto_ui_squash(0);
        gr_backend_table_replace(&SW_BACKEND);
        gpu_ws_reset_for_tests();
    }
    // Lays the nodes out 0x100 apart, each linked to the next, the last ending the list.
    void lay(const std::vector<std::vector<uint32_t>>& list, bool end = true) {
        nodes.clear();
        for (size_t i = 0; i < list.size(); ++i) {
            const uint32_t at = kList + 0x100u * uint32_t(i);
            const uint32_t next = i + 1 < list.size() ? at + 0x100u : (end ? 0xFFFFFFu : kList);
            psx_host_write_word(0x80000000u | at, uint32_t(list[i].size()) << 24 | next);
            for (size_t k = 0; k < list[i].size(); ++k)
                psx_host_write_word(0x80000000u | (at + 4 + 4 * uint32_t(k)), list[i][k]);
            nodes.push_back(at);
        }
    }
    // The controller starts the laid list; the prepass walks it here.
    void start_list() {
        dma_write(PSX_DMA_DPCR, dma_get_dpcr() | 1u << (4 * PSX_DMA_GPU + 3));
        dma_write(PSX_DMA_BASE + 16 * PSX_DMA_GPU, kList);
        dma_write(PSX_DMA_BASE + 16 * PSX_DMA_GPU + 4, 0);
        dma_write(PSX_DMA_BASE + 16 * PSX_DMA_GPU + 8, 0x01000401);
    }
    // The controller walks on, a cycle at a time, until the list ends or
    // `drawn` primitives are drawn.
    void walk(size_t drawn = SIZE_MAX) {
        for (int i = 0; i < 100000 && dma_gpu_linked_list_active() && g_drawn.size() < drawn; ++i) {
            psx_cycle_count += 1;
            psx_devices_service_to_now();
        }
    }
    // The DMA engine executes the list node by node, checking each first.
    void execute() {
        g_drawn.clear();
        for (uint32_t at : nodes) {
            const uint32_t header = psx_read_word(0x80000000u | at), n = header >> 24;
            gpu_ws_validate_linked_list_header(at, header);
            gpu_ws_validate_linked_list_node(at, n);
            std::vector<uint32_t> w(n);
            for (uint32_t k = 0; k < n; ++k) w[k] = psx_read_word(0x80000000u | (at + 4 + 4 * k));
            gpu_submit_gp0_node(at, n, w.data());
        }
    }
};

// Slot nodes are the empty ones: each raises the rank of what follows.
std::vector<std::vector<uint32_t>> table() {
    std::vector<uint32_t> front = tile(10, 10);
    const std::vector<uint32_t> b = band();
    front.insert(front.end(), b.begin(), b.end());
    return {tile(100, 100), {}, tile(156, 116), {}, front};
}

TEST_F(GpuWsPrepass, FrontRankItemsAreAnchoredAndSqueezed) {
    lay(table());
    gpu_ws_prepass_linked_list(kList);
    const gpu_ws::Prepass& p = gpu_ws::prepass();
    ASSERT_EQ(p.count, 1);  // the front tile; the band is too wide
    EXPECT_EQ(p.items[0].rank, 1);
    EXPECT_EQ(p.reject[gpu_ws::R_TOO_BIG], 1u);
    EXPECT_EQ(p.reject[gpu_ws::R_RANK], 1u);  // the centre tile of rank 0
    EXPECT_EQ(p.items[0].anchor_x, 0);        // left of the screen: pinned to the left edge
    EXPECT_EQ(p.node_count, 5);
    execute();
    // The tile before the first slot never was an item and is drawn as it is.
    ASSERT_EQ(g_drawn.size(), 4u);
    EXPECT_EQ(g_drawn[0].x, 100);
    EXPECT_EQ(g_drawn[2].x, 8);  // 0 + S(10)
    EXPECT_EQ(g_drawn[2].w, 6);
    EXPECT_EQ(g_drawn[3].w, 320);
    EXPECT_EQ(gpu_ws::prepass().count, 1);  // nothing changed: the prepass stays
}

TEST_F(GpuWsPrepass, AChangedOrUnknownListDiscardsThePrepass) {
    const struct {
        int why;
        void (*change)(const std::vector<uint32_t>&);
    } rows[] = {
        {5, [](const std::vector<uint32_t>& n) { psx_host_write_word(0x80000000u | (n[4] + 8), 0x000C000Cu); }},
        {3, [](const std::vector<uint32_t>& n) { psx_host_write_word(0x80000000u | n[3], 0x00FFFFFFu); }},
    };
    for (const auto& r : rows) {
        lay(table());
        gpu_ws_prepass_linked_list(kList);
        ASSERT_EQ(gpu_ws::prepass().count, 1);
        const uint32_t before = gpu_ws::prepass().stale_why[r.why];
        r.change(nodes);
        execute();
        EXPECT_EQ(gpu_ws::prepass().count, 0) << r.why;
        EXPECT_EQ(gpu_ws::prepass().stale_why[r.why], before + 1) << r.why;
    }
    // A node that was never walked.
    lay(table());
    gpu_ws_prepass_linked_list(kList);
    gpu_ws_validate_linked_list_node(0x00130000u, 0);
    EXPECT_EQ(gpu_ws::prepass().count, 0);
    EXPECT_EQ(gpu_ws::prepass().stale_why[2], 1u);
}

// The controller's own walk, which takes runs of empty nodes in one go while
// nothing checks them, checks every node while a prepass stands: a slot
// re-pointed after the prepass but before the walk reaches it is caught
// where it lies, before the front tile is drawn.
TEST_F(GpuWsPrepass, TheControllersWalkChecksEverySlotWhileAPrepassStands) {
    const std::vector<uint32_t> front = table().back();
    const std::vector<std::vector<uint32_t>> list = {tile(100, 100), {}, {}, {}, {}, tile(156, 116), {}, {}, front};
    const struct {
        const char* what;
        int stale;  // the reason counted, -1 none
        int front_x, front_w;
    } rows[] = {{"the list as walked", -1, 8, 6}, {"a slot skips the next", 3, 10, 8}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        lay(list);
        g_drawn.clear();
        dma_init();
        dma_write(PSX_DMA_DPCR, dma_get_dpcr() | 1u << (4 * PSX_DMA_GPU + 3));
        dma_write(PSX_DMA_BASE + 16 * PSX_DMA_GPU, kList);
        dma_write(PSX_DMA_BASE + 16 * PSX_DMA_GPU + 4, 0);
        dma_write(PSX_DMA_BASE + 16 * PSX_DMA_GPU + 8, 0x01000401);  // the prepass walks the list here
        ASSERT_EQ(gpu_ws::prepass().count, 1);
        uint32_t before[6];
        std::memcpy(before, gpu_ws::prepass().stale_why, sizeof before);
        if (r.stale >= 0) psx_host_write_word(0x80000000u | nodes[3], nodes[5]);  // before the walk comes to it
        for (int i = 0; i < 1000 && dma_gpu_linked_list_active(); ++i) {
            psx_cycle_count += 100;
            psx_devices_service_to_now();
        }
        ASSERT_FALSE(dma_gpu_linked_list_active());
        EXPECT_EQ(gpu_ws::prepass().count, r.stale < 0 ? 1 : 0);
        for (int why = 0; why < 6; ++why)
            EXPECT_EQ(gpu_ws::prepass().stale_why[why], before[why] + (why == r.stale)) << why;
        if (r.stale >= 0) EXPECT_EQ(gpu_ws::prepass().stale_addr, nodes[3] & 0x1FFFFFFCu) << "caught at the slot";
        ASSERT_EQ(g_drawn.size(), 4u);
        EXPECT_EQ(g_drawn[2].x, r.front_x);
        EXPECT_EQ(g_drawn[2].w, r.front_w);
    }
}

// The table with slow fills of the VRAM past the display before its front
// node: they fill the command FIFO and hold the controller's walk up there.
std::vector<std::vector<uint32_t>> held_table() {
    std::vector<uint32_t> fill;
    for (int i = 0; i < 8; ++i) fill.insert(fill.end(), {0x02000000u, 0x01000000u, 0x01000400u});
    return {tile(100, 100), {}, {}, {}, {}, tile(156, 116), fill, {}, {}, table().back()};
}

// A whole machine, powered on with the host's settings and the held table laid.
struct GpuWsPrepassMachine : GpuWsPrepass {
    static constexpr uint32_t kBios = 0x1234ABCDu, kEntry = 0x80010000u;
    CPUState cpu{};
    void power_on() {
        psx_machine_power_on();
        psx_cpu_reset(&cpu);
        psx_cpu_publish(&cpu);
        configure();
        lay(held_table());
    }
    // Started and walked until the second tile is drawn, the front node not yet.
    void walk_part_way() {
        power_on();
        start_list();
        walk(2);
        ASSERT_TRUE(dma_gpu_linked_list_active());
        ASSERT_EQ(g_drawn.size(), 2u);
        ASSERT_EQ(gpu_ws::prepass().count, 1);
    }
    void TearDown() override {
        memory_set_sr_ptr(nullptr);
        psx_irq_set_cause_ptr(nullptr);
        GpuWsPrepass::TearDown();
    }
};

// A machine state saved while the controller is part way down a list loads
// into a fresh machine and draws the rest of the list as the run that went
// on drew it: the HUD tile at the front still squeezed about its anchor.
TEST_F(GpuWsPrepassMachine, AListLoadedPartWayDrawsItsRestAsTheRunThatWentOn) {
    power_on();
    start_list();
    walk();
    ASSERT_FALSE(dma_gpu_linked_list_active());
    const std::vector<Drawn> whole = g_drawn;
    ASSERT_EQ(whole.size(), 4u);
    ASSERT_EQ(whole[2].x, 8);  // squeezed: 0 + S(10)
    walk_part_way();
    uint8_t* image = nullptr;
    size_t bytes = 0;
    ASSERT_TRUE(boot_state_save_buffer_raw(&cpu, kBios, kEntry, &image, &bytes));
    const std::vector<uint8_t> saved(image, image + bytes);
    std::free(image);
    // A fresh machine with the same settings loads it and walks on.
    power_on();
    ASSERT_EQ(gpu_ws::prepass().count, 0);
    ASSERT_TRUE(boot_state_load_buffer(saved.data(), saved.size(), kBios, kEntry, &cpu));
    ASSERT_TRUE(dma_gpu_linked_list_active());
    EXPECT_EQ(gpu_ws::prepass().count, 1);
    g_drawn.clear();
    walk();
    ASSERT_FALSE(dma_gpu_linked_list_active());
    ASSERT_EQ(g_drawn.size(), 2u);
    for (size_t i = 0; i < g_drawn.size(); ++i) {
        EXPECT_EQ(g_drawn[i].x, whole[2 + i].x) << i;
        EXPECT_EQ(g_drawn[i].w, whole[2 + i].w) << i;
    }
}

TEST_F(GpuWsPrepass, ListsWithoutItemsOrEndFinaliseNothing) {
    lay({{}, {}, {}});
    gpu_ws_prepass_linked_list(kList);
    EXPECT_EQ(gpu_ws::prepass().count, 0);
    EXPECT_EQ(gpu_ws::prepass().node_count, 3);
    lay(table(), false);  // the last node links back to the first
    gpu_ws_prepass_linked_list(kList);
    EXPECT_EQ(gpu_ws::prepass().count, 0);
    EXPECT_EQ(gpu_ws::prepass().node_count, 0);
    EXPECT_GT(gpu_ws::prepass().reject[gpu_ws::R_CAP], 0u);  // items, then nodes ran out
    // Native 4:3 or no squash: no walk at all.
    gpu_ws_configure(16, 9, 0, 0, 2);
    lay(table());
    gpu_ws_prepass_linked_list(kList);
    EXPECT_EQ(gpu_ws::prepass().node_count, 0);
}

TEST_F(GpuWsPrepass, SmallItemsAreKeptAndLargeOnesRejected) {
    const struct {
        std::vector<uint32_t> words;
        int kept;
    } rows[] = {
        {tile(156, 116), 1},
        {band(), 0},
        {{0x60000000u, 0x00000000u, 0x00000010u}, 0},  // zero height
        {{0x60000000u, 0x00100010u, 0x004000A8u}, 0},  // wider than half, taller than a quarter
        {{0x60000000u, 0x00100010u, 0x00780050u}, 0},  // a quarter wide, half tall
        {{0x02000000u, 0x00000000u, 0x00100010u}, 0},  // a fill is no item
    };
    for (const auto& r : rows) {
        lay({{}, r.words});
        gpu_ws_prepass_linked_list(kList);
        EXPECT_EQ(gpu_ws::prepass().count, r.kept) << std::hex << r.words[0];
    }
}

TEST_F(GpuWsPrepass, HostBackgroundTilesAreMeasuredWithSixteenBitX) {
    // A 16 x 16 tile at x 1040: 11 bits would read it as -1008.
    const std::vector<uint32_t> sprite = {0x7C808080u, 0x00100000u | 1040u, 0x7FC00000u};
    const struct {
        uint32_t tag;
        int32_t x;
    } rows[] = {{0x58364247u, 1040}, {0xD8364248u, 1040}, {0x12345678u, -1008}};
    gpu_ws_bg2d_set_host_arena(kList, 0x1000);
    for (const auto& r : rows) {
        lay({{}, sprite});
        psx_host_write_word(0x80000000u | (nodes[1] + 28), r.tag);
        gpu_ws_prepass_linked_list(kList);
        ASSERT_EQ(gpu_ws::prepass().count, 1) << std::hex << r.tag;
        EXPECT_EQ(gpu_ws::prepass().items[0].x, r.x) << std::hex << r.tag;
    }
    gpu_ws_bg2d_set_host_arena(0, 0);
    lay({{}, sprite});
    psx_host_write_word(0x80000000u | (nodes[1] + 28), rows[0].tag);
    gpu_ws_prepass_linked_list(kList);
    ASSERT_EQ(gpu_ws::prepass().count, 1);
    EXPECT_EQ(gpu_ws::prepass().items[0].x, -1008);  // no host block: an ordinary packet
}

TEST_F(GpuWsPrepass, SharedSplitScreenItemsAreDrawnOncePerHalf) {
    const std::vector<uint32_t> bar = {0x60FFFFFFu, 0x00640000u | 140u, 0x00080028u};  // 40 x 8 at (140, 100)
    gpu_ws_set_netplay_local_viewport(1, 0);
    gpu_ws_note_split_ages(0, 0);
    lay({{}, bar});
    gpu_ws_prepass_linked_list(kList);
    ASSERT_EQ(gpu_ws::prepass().count, 1);
    EXPECT_EQ(gpu_ws::prepass().items[0].shared, 1);  // it straddles the divide
    EXPECT_EQ(gpu_ws::prepass().items[0].anchor_x, 160);
    execute();
    ASSERT_EQ(g_drawn.size(), 2u);
    EXPECT_EQ(g_drawn[0].x, 65);  // centred in the left half: 160 - 80 + S(-20)
    EXPECT_EQ(g_drawn[1].x, 225);
    EXPECT_EQ(g_drawn[1].w, 30);
    gpu_ws_note_split_ages(20, 20);  // the split screen is gone: one draw
    lay({{}, bar});
    gpu_ws_prepass_linked_list(kList);
    EXPECT_EQ(gpu_ws::prepass().items[0].shared, 0);
    execute();
    ASSERT_EQ(g_drawn.size(), 1u);
    EXPECT_EQ(g_drawn[0].w, 30);
}

// What a render pass may change of the layer's bookkeeping, as bytes.
struct Bookkeeping {
    std::vector<uint8_t> tags, items, evidence, grid;
    int32_t count, nodes, rank;
    int draw_left;
    static std::vector<uint8_t> bytes(const void* p, size_t n) {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        return std::vector<uint8_t>(b, b + n);
    }
    static Bookkeeping now() {
        Bookkeeping k;
        const gpu_ws::Prepass& p = gpu_ws::prepass();
        k.tags = bytes(&ws::tags(), offsetof(ws::Tags, sxy));
        k.items = bytes(p.items, sizeof(p.items[0]) * size_t(p.count));
        size_t n = 0;
        const void* ev = ws::evidence_bytes(&n);
        k.evidence = bytes(ev, n);
        const void* grid = ws_bdx_state(&n);
        k.grid = bytes(grid, n);
        k.count = p.count, k.nodes = p.node_count, k.rank = p.rank;
        k.draw_left = g_gpu.draw_area_left;
        return k;
    }
    bool operator==(const Bookkeeping& o) const {
        return tags == o.tags && items == o.items && evidence == o.evidence && grid == o.grid && count == o.count &&
            nodes == o.nodes && rank == o.rank && draw_left == o.draw_left;
    }
};

// A render pass that rolls back leaves the tag tables, the prepass, the scene
// evidence and the backdrop grid as they were before it, once.
TEST_F(GpuWsPrepass, RolledBackRenderPassRestoresTheLayersBookkeeping) {
    auto touch = [](int i) {
        const uint32_t at = 0x80100000u + 0x40u * uint32_t(i);
        const std::vector<uint32_t> t = tile(4 * i, 8);
        psx_host_write_word(at, 0x02FFFFFFu);
        for (size_t k = 0; k < t.size(); ++k) psx_host_write_word(at + 4 + 4 * uint32_t(k), t[k]);
        gpu_ws_tag_hud_prim(at, i % 2 ? 1 : -1);
        psx_ws_note_overhang_prim();
        psx_ws_note_gte_project(uint32_t(3 + i));
        ws_bdx_begin_frame();
        ws_bdx_rect(8 * i, 0, 8 * i + 64, 32);
    };
    lay(table());
    gpu_ws_prepass_linked_list(kList);
    touch(1);
    const Bookkeeping before = Bookkeeping::now();
    ASSERT_EQ(before.count, 1);
    ASSERT_EQ(gpu_pass_checkpoint_save(), 1);
    // The pass: the prepass discarded, more tags and evidence, another drawing area.
    ws_ui_prepass_discard();
    touch(2);
    gpu_write_gp0(0xE3000000u | 320u);
    ASSERT_FALSE(Bookkeeping::now() == before);
    gpu_pass_checkpoint_restore();
    EXPECT_TRUE(Bookkeeping::now() == before);
    // A checkpoint is consumed by its rollback.
    touch(3);
    const Bookkeeping later = Bookkeeping::now();
    gpu_pass_checkpoint_restore();
    EXPECT_TRUE(Bookkeeping::now() == later);
    // A state load forgets what the frames before it tagged.
    std::vector<uint8_t> image(gpu_snapshot_bytes());
    gpu_snapshot_write(image.data());
    ASSERT_EQ(gpu_snapshot_read(image.data(), uint32_t(image.size())), 1);
    const Bookkeeping loaded = Bookkeeping::now();
    EXPECT_NE(loaded.tags, later.tags);
    EXPECT_EQ(loaded.tags, std::vector<uint8_t>(loaded.tags.size(), 0));
}

// A render pass rolled back part way down a list keeps the prepass its
// checkpoint held, though the pass rewrote the list: RAM comes back only after
// the controller's state, so nothing walks the list in between.
TEST_F(GpuWsPrepassMachine, APassRolledBackPartWayKeepsThePrepassItsCheckpointHeld) {
    walk_part_way();
    const Bookkeeping before = Bookkeeping::now();
    ASSERT_EQ(render_pass_checkpoint_save(&cpu, 0), 1);
    lay({tile(100, 100), {}, tile(40, 40)});  // the pass built another list where this one lies
    render_pass_checkpoint_restore(&cpu);
    EXPECT_TRUE(Bookkeeping::now() == before);
    walk();
    ASSERT_EQ(g_drawn.size(), 4u);
    EXPECT_EQ(g_drawn[2].x, 8);
    EXPECT_EQ(g_drawn[2].w, 6);
}

}  // namespace
