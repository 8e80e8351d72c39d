// DMA controller: registers, transfers, the GPU list walk and its guard,
// host CD-ROM writes and the state section.
#include <cstring>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "gpu/gpu_state.h"
#include "gpu/gpu_timing.h"
#include "psx_cdrom.h"
#include "psx_devices.h"
#include "psx_dma.h"
#include "psx_gpu.h"
#include "psx_gpu_ll_walk.h"
#include "psx_mdec.h"
#include "psx_spu.h"

namespace {

constexpr uint32_t CHCR_START = 1u << 24;
constexpr uint32_t DICR_MASTER = 1u << 23;

uint32_t chan_reg(int ch, uint32_t reg) { return PSX_DMA_BASE + 16u * ch + reg; }
uint32_t dpcr_enable(int ch) { return 1u << (4 * ch + 3); }
uint32_t dicr_enable(int ch) { return 1u << (16 + ch); }
uint32_t dicr_flag(int ch) { return 1u << (24 + ch); }

class DmaTest : public CoreTest {
  protected:
    void SetUp() override {
        CoreTest::SetUp();
        dma_init();
        gpu_init();
        spu_init();
        i_stat = 0;
        i_mask = 0;
    }
    uint8_t* ram() { return memory_get_ram_ptr(); }
    uint32_t ram_word(uint32_t off) {
        uint32_t v;
        std::memcpy(&v, ram() + off, 4);
        return v;
    }
    void set_ram_word(uint32_t off, uint32_t v) { std::memcpy(ram() + off, &v, 4); }
    // Guest time passes and the devices are brought to now.
    void run(uint32_t cycles) {
        psx_cycle_count += cycles;
        psx_devices_service_to_now();
    }
    void start_list(uint32_t list) {
        dma_write(PSX_DMA_DPCR, dma_get_dpcr() | dpcr_enable(PSX_DMA_GPU));
        dma_write(chan_reg(PSX_DMA_GPU, 0), list);
        dma_write(chan_reg(PSX_DMA_GPU, 4), 0);
        dma_write(chan_reg(PSX_DMA_GPU, 8), 0x01000401);
    }
    bool busy(int ch) { return dma_read(chan_reg(ch, 8)) & CHCR_START; }
    // An endless list of one node, a fill of all VRAM pointing back to
    // itself: the walk soon waits for the GPU's room and the CPU runs.
    void set_slow_loop(uint32_t addr) {
        set_ram_word(addr, (3u << 24) | addr);
        set_ram_word(addr + 4, 0x02000000);
        set_ram_word(addr + 8, 0);
        set_ram_word(addr + 12, (511u << 16) | 1023u);
    }
};

TEST_F(DmaTest, RegisterWritesReadBackThroughTheirLayouts) {
    struct Case {
        uint32_t addr, write, expect;
    } cases[] = {
        {chan_reg(0, 0), 0xFFFFFFFF, 0x00FFFFFF},  // MADR is 24 bits
        {chan_reg(1, 4), 0x12345678, 0x12345678},  // BCR keeps both halves
        {chan_reg(2, 8), 0x8E8EF8FC, 0x00060000},  // CHCR keeps only its defined bits
        {chan_reg(6, 8), 0x00000001, 0x00000002},  // OTC always steps backwards
        {chan_reg(6, 8), 0x40000700, 0x40000002},
        {PSX_DMA_DPCR, 0x00000000, 0x00000000},
        {PSX_DMA_DICR, 0xFFFFFFFF, 0x00FF803F | (1u << 31)},  // force bit sets the master flag
        {PSX_DMA_DICR, 0x00000015, 0x00000015},
    };
    EXPECT_EQ(dma_read(PSX_DMA_DPCR), PSX_DMA_DPCR_RESET);
    for (const Case& c : cases) {
        dma_write(c.addr, c.write);
        EXPECT_EQ(dma_read(c.addr), c.expect) << std::hex << "register 0x" << c.addr;
    }
}

TEST_F(DmaTest, OrderingTableClearWritesABackwardListAndRaisesItsInterrupt) {
    const uint32_t base = 0x1000, n = 64;
    i_mask = 1u << PSX_IRQ_DMA;
    dma_write(PSX_DMA_DICR, DICR_MASTER | dicr_enable(PSX_DMA_OTC));
    dma_write(PSX_DMA_DPCR, dma_get_dpcr() | dpcr_enable(PSX_DMA_OTC));
    dma_write(chan_reg(PSX_DMA_OTC, 0), 0x80000000 | (base + 4 * (n - 1)));
    dma_write(chan_reg(PSX_DMA_OTC, 4), n);
    const uint64_t t0 = psx_cycle_count;
    dma_write(chan_reg(PSX_DMA_OTC, 8), 0x11000002);
    EXPECT_EQ(ram_word(base), PSX_DMA_LIST_END);
    for (uint32_t i = 1; i < n; ++i) ASSERT_EQ(ram_word(base + 4 * i), base + 4 * (i - 1)) << i;
    // The CPU was held for one cycle per word, then the channel finished.
    EXPECT_GE(psx_cycle_count - t0, n);
    EXPECT_FALSE(busy(PSX_DMA_OTC));
    EXPECT_TRUE(dma_get_dicr() & dicr_flag(PSX_DMA_OTC));
    EXPECT_TRUE(dma_get_dicr() & (1u << 31));
    EXPECT_TRUE(i_stat & (1u << PSX_IRQ_DMA));
    // Writing the flag back clears it and drops the master flag.
    dma_write(PSX_DMA_DICR, DICR_MASTER | dicr_enable(PSX_DMA_OTC) | dicr_flag(PSX_DMA_OTC));
    EXPECT_FALSE(dma_get_dicr() & ((1u << 31) | dicr_flag(PSX_DMA_OTC)));
}

TEST_F(DmaTest, ADisabledChannelWaitsForDpcr) {
    dma_write(PSX_DMA_DPCR, 0);
    dma_write(chan_reg(PSX_DMA_OTC, 0), 0x2000);
    dma_write(chan_reg(PSX_DMA_OTC, 4), 1);
    dma_write(chan_reg(PSX_DMA_OTC, 8), 0x11000002);
    run(1000);
    EXPECT_TRUE(busy(PSX_DMA_OTC));
    EXPECT_EQ(ram_word(0x2000), 0u);
    dma_write(PSX_DMA_DPCR, dpcr_enable(PSX_DMA_OTC));
    EXPECT_EQ(ram_word(0x2000), PSX_DMA_LIST_END);
    EXPECT_FALSE(busy(PSX_DMA_OTC));
}

TEST_F(DmaTest, DpcrPrioritiesOrderChannelsFinishingTogether) {
    struct Case {
        uint32_t dpcr;
        int first;
    } cases[] = {
        {0x08000000 | 0x000B0000, PSX_DMA_OTC},  // OTC priority 0, SPU priority 3
        {0x0B000000 | 0x00080000, PSX_DMA_SPU},  // the other way round
        {0x09000000 | 0x00090000, PSX_DMA_OTC},  // a tie: the higher channel first
    };
    for (const Case& c : cases) {
        dma_init();
        dma_write(PSX_DMA_DPCR, c.dpcr);
        psx_in_device_service = 1;  // as inside a service: nothing holds the CPU
        dma_write(chan_reg(PSX_DMA_OTC, 0), 0x2000);
        dma_write(chan_reg(PSX_DMA_OTC, 4), 8);
        dma_write(chan_reg(PSX_DMA_OTC, 8), 0x11000002);
        dma_write(chan_reg(PSX_DMA_SPU, 4), 8);
        dma_write(chan_reg(PSX_DMA_SPU, 8), 0x01000001);
        psx_in_device_service = 0;
        dma_debug_clear_trace();
        dma_advance(1000);  // both end within this one step
        const DmaTraceRecord* ring = nullptr;
        ASSERT_EQ(dma_debug_get_trace(&ring), 2u);
        EXPECT_EQ(char(ring[0].kind), 'C');
        EXPECT_EQ(int(ring[0].channel), c.first) << std::hex << c.dpcr;
    }
}

TEST_F(DmaTest, SpuSliceTransferFeedsEveryWordAndAdvancesMadr) {
    for (uint32_t i = 0; i < 64; i++) set_ram_word(0x3000 + 4 * i, 0xA5000000u | i);
    spu_write(0x1F801DA6, 0x0100);  // SPU transfer address 0x800
    dma_write(PSX_DMA_DPCR, dpcr_enable(PSX_DMA_SPU));
    dma_write(chan_reg(PSX_DMA_SPU, 0), 0x3000);
    dma_write(chan_reg(PSX_DMA_SPU, 4), (4u << 16) | 16u);  // 4 blocks of 16 words
    dma_write(chan_reg(PSX_DMA_SPU, 8), 0x01000201);
    uint32_t last = 0;
    ASSERT_EQ(spu_ram_peek(0x800 + 63 * 4, &last, 4), 4u);
    EXPECT_EQ(last, 0xA500003Fu) << "every word reached sound RAM";
    EXPECT_EQ(dma_read(chan_reg(PSX_DMA_SPU, 0)), 0x3000u + 64 * 4);
    EXPECT_EQ(dma_read(chan_reg(PSX_DMA_SPU, 4)), 16u);
    EXPECT_FALSE(busy(PSX_DMA_SPU));
}

TEST_F(DmaTest, GpuListIsWalkedAtItsPaceAndEndsAtTheMarker) {
    // Three nodes of GP0 no-ops: 2, 0 and 3 words.
    set_ram_word(0x4000, (2u << 24) | 0x4100);
    set_ram_word(0x4100, (0u << 24) | 0x4200);
    set_ram_word(0x4200, (3u << 24) | PSX_DMA_LIST_END);
    i_mask = 1u << PSX_IRQ_DMA;
    dma_write(PSX_DMA_DICR, DICR_MASTER | dicr_enable(PSX_DMA_GPU));
    start_list(0x4000);
    EXPECT_TRUE(dma_gpu_linked_list_active());
    EXPECT_NE(dma_cycles_to_irq(), PSX_NO_EVENT);
    // The walk holds the bus for its 3 headers and 5 words: the CPU, 3 cycles
    // on, waits until the list has ended.
    const uint64_t t0 = psx_cycle_count;
    run(3);
    EXPECT_FALSE(busy(PSX_DMA_GPU));
    EXPECT_GE(psx_cycle_count - t0, 8u);
    EXPECT_LE(psx_cycle_count - t0, 12u);
    run(1000);
    EXPECT_FALSE(dma_gpu_linked_list_active());
    EXPECT_EQ(dma_read(chan_reg(PSX_DMA_GPU, 0)), PSX_DMA_LIST_END);
    EXPECT_TRUE(i_stat & (1u << PSX_IRQ_DMA));
    EXPECT_EQ(dma_cycles_to_irq(), PSX_NO_EVENT);
}

// The word walk of a GPU list, one word per step with its waits for FIFO
// room: the timing that whole-node intake must keep.
struct WordWalk {
    uint64_t base;
    static uint32_t read(void*, uint32_t a) {
        uint32_t v;
        std::memcpy(&v, memory_get_ram_ptr() + (a & 0x1FFFFC), 4);
        return v;
    }
    static int begin(void*, uint32_t a, uint32_t n) {
        gpu_set_gp0_linked_list_node(a, n != 0);
        return 1;
    }
    static void emit(void*, uint32_t a, uint32_t w) {
        gpu_set_gp0_source(a);
        gpu_write_gp0(w);
    }
    static void done(void*, int) {}
    static uint32_t room(void* ctx, uint32_t used) {
        const uint64_t t = static_cast<WordWalk*>(ctx)->base + used;
        gpu_set_gp0_word_cycle(t);
        const int64_t w = gpu_dma_cycles_until_room(t);
        return w <= 0 ? 0u : uint32_t(w);
    }
};

TEST_F(DmaTest, WholeNodesKeepTheWordWalksTiming) {
    using Nodes = std::vector<std::vector<uint32_t>>;
    const uint32_t tri[4] = {0x20204060, 0x00100010, 0x00100060, 0x00600010};  // 50 x 50, slower than the list
    const uint32_t dot[3] = {0x68FFFFFF, 0x00200020, 0};
    Nodes triangles, paged, split, mixed;
    for (int i = 0; i < 40; ++i) {
        triangles.push_back({tri[0], tri[1], tri[2], tri[3]});
        paged.push_back({0xE1000000u | uint32_t(i & 0x1F), tri[0], tri[1], tri[2], tri[3]});
        mixed.push_back({dot[0], dot[1]});
        mixed.push_back({});
        mixed.push_back({0xE1000000u, 0xE2000000u | uint32_t(i), 0x00000000u});
    }
    for (int i = 0; i < 40; ++i) split.push_back({tri[(3 * i) % 4], tri[(3 * i + 1) % 4], tri[(3 * i + 2) % 4]});
    split.push_back({tri[0], tri[1], tri[2], tri[3]});  // after 30 triangles split over 40 nodes, one whole
    const struct {
        const char* what;
        Nodes nodes;
        bool some_whole, fills;  // some nodes go whole; the walk waits for FIFO room
    } lists[] = {
        {"one triangle a node, the FIFO full most of the way", triangles, true, true},
        {"a texture page before each triangle", paged, true, true},
        {"triangles split across nodes", split, true, true},
        {"dots, empty nodes and environment words", mixed, true, true},
        // Segments drawn as their vertices come, at an idle GPU: word by word.
        {"a shaded polyline",
         {{0x58FF0000, 0x00100010, 0x0000FF00, 0x00800040, 0x000000FF, 0x00200090, 0x55555555}},
         false,
         false},
    };
    for (const auto& l : lists) {
        SCOPED_TRACE(l.what);
        uint32_t at = 0x8000;
        for (size_t n = 0; n < l.nodes.size(); ++n) {
            const uint32_t next = n + 1 < l.nodes.size() ? at + 4 + 4 * uint32_t(l.nodes[n].size()) : PSX_DMA_LIST_END;
            set_ram_word(at, uint32_t(l.nodes[n].size()) << 24 | next);
            for (size_t k = 0; k < l.nodes[n].size(); ++k) set_ram_word(at + 4 + 4 * uint32_t(k), l.nodes[n][k]);
            at = next;
        }
        auto fresh_gpu = [] {
            gpu_init();
            gpu_write_gp0(0xE3000000u);
            gpu_write_gp0(0xE4000000u | (511u << 10) | 1023u);
        };
        const uint64_t start = psx_cycle_count;
        fresh_gpu();
        GpuLinkedListState st{};
        WordWalk walk{start};
        const GpuLinkedListOps word_ops = {nullptr,        WordWalk::read, nullptr, WordWalk::begin, WordWalk::emit,
                                           WordWalk::done, WordWalk::room, nullptr, nullptr};
        dma_gpu_ll_start(&st, 0x8000, PSX_DMA_LIST_NODE_LIMIT);
        for (int i = 0; i < 1000 && st.active; ++i, walk.base += 1000) dma_gpu_ll_advance(&st, 1000, &word_ops, &walk);
        ASSERT_FALSE(st.active);
        gpu_clear_gp0_word_cycle();
        GpuTiming want{};
        gpu_debug_get_timing(&want);
        EXPECT_EQ(want.room_wait_cycles > 0, l.fills);
        const std::vector<uint16_t> want_vram(gpu_get_vram_ptr(), gpu_get_vram_ptr() + 1024 * 512);

        psx_cycle_count = start;
        fresh_gpu();
        DmaOtStats before{};
        dma_debug_get_gpu_ot_stats(&before);
        start_list(0x8000);
        for (int i = 0; i < 1000 && busy(PSX_DMA_GPU); ++i) run(1000);
        ASSERT_FALSE(busy(PSX_DMA_GPU));
        DmaOtStats after{};
        dma_debug_get_gpu_ot_stats(&after);
        if (l.some_whole) EXPECT_GT(after.whole_nodes, before.whole_nodes);
        GpuTiming got{};
        gpu_debug_get_timing(&got);
        EXPECT_EQ(got.busy_until - start, want.busy_until - start) << "the last command's end";
        EXPECT_EQ(got.commands, want.commands);
        EXPECT_EQ(got.gpu_cycles, want.gpu_cycles);
        EXPECT_EQ(got.room_waits, want.room_waits);
        EXPECT_EQ(got.room_wait_cycles, want.room_wait_cycles) << "the walk waited as long for room";
        EXPECT_EQ(got.remainder, want.remainder);
        ASSERT_EQ(got.count, want.count);
        for (uint32_t i = 0; i < got.count; ++i) {
            EXPECT_EQ(got.entry_time[(got.head + i) % 32] - start, want.entry_time[(want.head + i) % 32] - start) << i;
            EXPECT_EQ(got.entry_words[(got.head + i) % 32], want.entry_words[(want.head + i) % 32]) << i;
        }
        EXPECT_TRUE(std::equal(want_vram.begin(), want_vram.end(), gpu_get_vram_ptr())) << "the same picture";
        psx_cycle_count = start + 2000000;
    }
}

// Each step of a walk holds the CPU: the service runs the walk on for the
// cycles the steps before held the bus, until it waits for the GPU's room or
// ends, and meets the other devices' events on the way. The lazy scheduler
// takes those rounds back to back; the reference stepping, every device
// stepped together, must see the same stalls, the same blanks and the same
// GPU timing.
TEST_F(DmaTest, AListsStallsMatchTheReferenceStepping) {
    const uint32_t dot[3] = {0x68FFFFFF, 0x00200020, 0};
    const uint32_t tri[4] = {0x20204060, 0x00100010, 0x00100060, 0x00600010};
    const uint32_t nop[1] = {0};
    struct Case {
        const char* what;
        const uint32_t* words;
        uint32_t count, nodes;
        uint32_t blank_in;     // cycles from the start to the vertical blank, 0: none near
        bool irq;              // the channel's completion interrupt enabled
        bool interlaced;       // 480 lines: the drawn field flips at the blank
        bool endless = false;  // the one node points back at itself: the node guard cuts it
        uint32_t empties = 0;  // empty nodes, ordering-table slots, before each node
    } cases[] = {
        {"dots: the walk never waits", dot, 2, 300, 0, true, false},
        {"dots, the blank inside the burst", dot, 2, 300, 150, true, true},
        {"dots, no completion interrupt", dot, 2, 300, 151, false, true},
        {"triangles: the FIFO fills", tri, 4, 40, 0, true, false},
        {"triangles, the blank among the waits", tri, 4, 40, 700, true, true},
        {"one-word nodes", tri, 1, 2000, 1500, false, false},
        // More rounds than one service takes: the rest of the walk comes at the next.
        {"an endless list of no-ops", nop, 1, 1, 0, true, false, true},
        // Empty nodes pass a step each, in runs the service may cut anywhere.
        {"an ordering table: slots around triangles", tri, 4, 30, 0, true, false, false, 40},
        {"slots and triangles, the blank among the slots", tri, 4, 20, 900, true, true, false, 97},
        {"a table of slots alone", nop, 0, 3000, 1700, true, true},
        {"slots and triangles, no completion interrupt", tri, 4, 25, 0, false, false, false, 15},
    };
    struct Seen {
        uint64_t cycle, blanks;
        uint32_t i_stat;
        int rank;  // the ordering slot the GPU is told it draws in
        bool operator==(const Seen&) const = default;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Seen> seen[2];
        GpuTiming timing[2]{};
        std::vector<uint16_t> vram[2];
        for (int reference = 0; reference < 2; ++reference) {
            CoreTest::SetUp();
            dma_init();
            gpu_init();
            psx_sched_set_reference(reference);
            gpu_write_gp0(0xE3000000u);
            gpu_write_gp0(0xE4000000u | (511u << 10) | 1023u);
            if (c.interlaced) gpu_write_gp1(0x08000024u);
            uint32_t at = 0x8000;
            for (uint32_t n = 0; n < c.nodes; ++n) {
                for (uint32_t e = 0; e < c.empties; ++e, at += 4) set_ram_word(at, at + 4);
                const uint32_t next = c.endless ? at : n + 1 < c.nodes ? at + 4 + 4 * c.count : PSX_DMA_LIST_END;
                set_ram_word(at, c.count << 24 | next);
                for (uint32_t k = 0; k < c.count; ++k) set_ram_word(at + 4 + 4 * k, c.words[k]);
                at = next;
            }
            const uint32_t to_blank = g_psx_vblank_cycles - interrupts_get_cycles_since_vblank();
            run(c.blank_in ? to_blank - c.blank_in : to_blank / 2);
            i_stat = 0;
            i_mask = 1u << PSX_IRQ_DMA | 1u << PSX_IRQ_VBLANK;
            dma_write(PSX_DMA_DICR, c.irq ? DICR_MASTER | dicr_enable(PSX_DMA_GPU) : 0);
            const uint64_t start = psx_cycle_count, blanks = g_vblank_raise_count;
            start_list(0x8000);
            // The CPU runs a cycle at a time and is served when a deadline
            // comes; each stall and each line raised is noted.
            for (int i = 0; i < 200000 && dma_gpu_linked_list_active(); ++i) {
                const uint64_t was = psx_cycle_count;
                const uint32_t lines = i_stat;
                ++psx_cycle_count;
                psx_service_if_due();
                if (psx_cycle_count != was + 1 || i_stat != lines)
                    seen[reference].push_back(
                        {psx_cycle_count - start, g_vblank_raise_count - blanks, i_stat, g_gpu.gp0_ot_rank});
            }
            run(1);
            EXPECT_FALSE(busy(PSX_DMA_GPU));
            gpu_debug_get_timing(&timing[reference]);
            timing[reference].busy_until -= start;
            vram[reference].assign(gpu_get_vram_ptr(), gpu_get_vram_ptr() + 1024 * 512);
            psx_sched_set_reference(0);
        }
        ASSERT_EQ(seen[0].size(), seen[1].size());
        for (size_t i = 0; i < seen[0].size(); ++i) ASSERT_TRUE(seen[0][i] == seen[1][i]) << "service " << i;
        EXPECT_GT(seen[0].size(), c.count ? 1u : 0u);  // a list of slots alone holds the CPU throughout
        EXPECT_EQ(timing[0].busy_until, timing[1].busy_until);
        EXPECT_EQ(timing[0].commands, timing[1].commands);
        EXPECT_EQ(timing[0].room_wait_cycles, timing[1].room_wait_cycles);
        EXPECT_TRUE(vram[0] == vram[1]) << "each primitive drawn into the field of its time";
        if (c.blank_in) EXPECT_EQ(seen[0].back().blanks, 1u) << "the blank fell inside the walk";
    }
}

TEST_F(DmaTest, ClearingStartStopsAList) {
    set_slow_loop(0x5000);  // an endless list: stopped by the guest
    start_list(0x5000);
    run(50);
    EXPECT_TRUE(busy(PSX_DMA_GPU));
    dma_write(chan_reg(PSX_DMA_GPU, 8), 0x00000401);
    EXPECT_FALSE(dma_gpu_linked_list_active());
    run(50);
    EXPECT_FALSE(busy(PSX_DMA_GPU));
}

TEST_F(DmaTest, GuardCutsEndlessAndStrayLists) {
    struct Case {
        uint32_t header;       // of the node at 0x6000
        uint32_t expect_madr;  // where the walk was cut
        uint32_t reason;
        uint32_t run_cycles;
    } cases[] = {
        {(1u << 24) | 0x6000, 0x6000, 1, 3 * PSX_DMA_LIST_NODE_LIMIT},  // points at itself
        {(1u << 24) | 0x7FFFF0, 0x7FFFF0, 2, 100},                      // beyond 2 MiB of RAM
        {0x6000, 0x6000, 1, 3 * PSX_DMA_LIST_NODE_LIMIT},               // an empty node at itself
        {0x7FFFF0, 0x7FFFF0, 2, 100},                                   // an empty node pointing out
    };
    // A list that starts outside RAM is cut before its first node.
    start_list(0x600000);
    run(100);
    EXPECT_FALSE(busy(PSX_DMA_GPU));
    EXPECT_EQ(dma_read(chan_reg(PSX_DMA_GPU, 0)), 0x600000u);
    uint64_t trips = 1;
    for (const Case& c : cases) {
        set_ram_word(0x6000, c.header);
        start_list(0x6000);
        run(c.run_cycles);
        EXPECT_FALSE(busy(PSX_DMA_GPU));
        EXPECT_EQ(dma_read(chan_reg(PSX_DMA_GPU, 0)), c.expect_madr);
        DmaListGuardStats g{};
        dma_debug_get_list_guard(&g);
        EXPECT_EQ(g.trips, ++trips);
        EXPECT_EQ(g.last_reason, c.reason);
        DmaOtStats ot{};
        dma_debug_get_gpu_ot_stats(&ot);
        EXPECT_EQ(ot.nodes_last, c.reason == 1 ? PSX_DMA_LIST_NODE_LIMIT : 1u) << "nodes walked before the cut";
    }
}

TEST_F(DmaTest, HostCdromWriteChecksItsRangeAndLogsSectors) {
    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    struct Case {
        uint32_t addr;
        const uint8_t* data;
        uint32_t count;
        int expect;
    } cases[] = {
        {0x80010000, bytes, 8, 1},   {0xA0010004, bytes, 8, 1},  // KSEG1 mirror
        {0x80010002, bytes, 8, 0},                               // misaligned address
        {0x80010000, bytes, 6, 0},                               // count not a multiple of 4
        {0x80010000, nullptr, 8, 0}, {0x801FFFFC, bytes, 8, 0},  // runs past the end of RAM
        {0x1F800000, bytes, 4, 0},                               // not main RAM
    };
    for (const Case& c : cases)
        EXPECT_EQ(dma_host_cdrom_write(c.addr, c.data, c.count, 20), c.expect) << std::hex << c.addr;
    EXPECT_EQ(ram_word(0x10000), 0x04030201u);
    EXPECT_EQ(ram_word(0x10008), 0x08070605u);
    EXPECT_EQ(cd_dma_log_get_total(), 2u);
    int32_t lba = 0;
    uint32_t dest = 0, size = 0;
    cd_dma_log_get_entry(1, &lba, &dest, &size);
    EXPECT_EQ(lba, 20);
    EXPECT_EQ(dest, 0x10004u);
    EXPECT_EQ(size, 8u);
    cd_dma_log_get_entry(5, &lba, &dest, &size);
    EXPECT_EQ(lba, -1);
}

TEST_F(DmaTest, StateSectionRoundTripsAndRefusesBadSections) {
    set_ram_word(0x8000, (200u << 24) | PSX_DMA_LIST_END);
    dma_write(PSX_DMA_DICR, DICR_MASTER | dicr_enable(PSX_DMA_GPU));
    start_list(0x8000);
    run(20);  // part-way through the node
    ASSERT_EQ(dma_snapshot_bytes(), 253u);
    std::vector<uint8_t> a(dma_snapshot_bytes()), b(a.size());
    dma_snapshot_write(a.data());
    dma_init();
    ASSERT_EQ(dma_snapshot_read(a.data(), uint32_t(a.size())), 1);
    dma_snapshot_write(b.data());
    EXPECT_EQ(a, b);
    EXPECT_TRUE(dma_gpu_linked_list_active());
    run(1000);
    EXPECT_FALSE(busy(PSX_DMA_GPU));  // the restored walk goes on to its end

    struct Bad {
        size_t offset;
        uint8_t value;
    } bad[] = {
        {0, 9},                     // version
        {14 + 24, 17},              // channel 0 state out of range
        {14 + 2 * 25 + 24, 0},      // GPU channel idle while its list walks
        {14 + 7 * 25 + 8 + 1, 7},   // list phase
        {14 + 7 * 25 + 8 + 18, 1},  // list word count above 255 (byte 1 of the field)
        {252, 1},                   // reserved tail
    };
    for (const Bad& c : bad) {
        std::vector<uint8_t> s = a;
        s[c.offset] = c.value;
        dma_init();
        EXPECT_EQ(dma_snapshot_read(s.data(), uint32_t(s.size())), 0) << c.offset;
        EXPECT_EQ(dma_get_dpcr(), PSX_DMA_DPCR_RESET) << "nothing applied at " << c.offset;
    }
    EXPECT_EQ(dma_snapshot_read(a.data(), uint32_t(a.size() - 1)), 0);
}

// A state taken while a list walks gives the GPU back the ordering-slot rank
// the walk had reached: one for each empty node passed since the start.
TEST_F(DmaTest, StateLoadedMidListPutsBackTheGpusOrderingRank) {
    for (uint32_t a = 0x8000; a < 0x8030; a += 0x10) set_ram_word(a, a + 0x10);  // three empty nodes
    set_ram_word(0x8030, (200u << 24) | PSX_DMA_LIST_END);
    start_list(0x8000);
    run(20);  // past the empty nodes, part-way through the last
    ASSERT_TRUE(dma_gpu_linked_list_active());
    ASSERT_EQ(g_gpu.gp0_ot_rank, 2);
    std::vector<uint8_t> a(dma_snapshot_bytes());
    dma_snapshot_write(a.data());
    dma_init();
    gpu_ws_begin_linked_list();
    ASSERT_EQ(dma_snapshot_read(a.data(), uint32_t(a.size())), 1);
    EXPECT_EQ(g_gpu.gp0_ot_rank, 2);
    run(1000);
    EXPECT_EQ(g_gpu.gp0_ot_rank, -1) << "the walk's end";
}

TEST_F(DmaTest, DiagnosticsFollowTransfers) {
    dma_debug_clear_trace();
    dma_write(PSX_DMA_DPCR, dpcr_enable(PSX_DMA_OTC) | dpcr_enable(PSX_DMA_CDROM) | dpcr_enable(PSX_DMA_GPU));
    dma_write(chan_reg(PSX_DMA_OTC, 0), 0x2100);
    dma_write(chan_reg(PSX_DMA_OTC, 4), 4);
    dma_write(chan_reg(PSX_DMA_OTC, 8), 0x11000002);
    const DmaTraceRecord* ring = nullptr;
    const uint64_t n = dma_debug_get_trace(&ring);
    ASSERT_GE(n, 6u);  // four writes, a start and a completion
    std::string kinds;
    for (uint64_t i = 0; i < n; ++i) kinds += char(ring[i].kind);
    EXPECT_EQ(kinds.substr(kinds.size() - 3), "SCW");
    EXPECT_EQ(ring[n - 2].words, 4u);
    EXPECT_EQ(ring[n - 1].spare[0], 0x11000002u);

    // A list that ends, one the guest stops, and a start dropped while it walks.
    set_ram_word(0x4000, PSX_DMA_LIST_END);
    start_list(0x4000);
    run(100);
    set_slow_loop(0x5000);
    start_list(0x5000);
    run(10);
    dma_read(chan_reg(PSX_DMA_GPU, 8));
    dma_write(chan_reg(PSX_DMA_GPU, 8), 0x01000401);
    dma_write(chan_reg(PSX_DMA_GPU, 8), 0x00000401);
    DmaOtStats ot{};
    dma_debug_get_gpu_ot_stats(&ot);
    EXPECT_EQ(ot.starts, 2u);
    EXPECT_EQ(ot.completes, 1u);
    EXPECT_EQ(ot.cancels, 1u);
    EXPECT_EQ(ot.starts_dropped, 1u);
    EXPECT_EQ(ot.nodes_last, 1u);
    EXPECT_EQ(ot.chcr_reads_walk, 1u);
    EXPECT_EQ(ot.last_cancels[0].polls, 1u);
    EXPECT_EQ(ot.active, 0u);

    // A CD-ROM transfer of 8 words leaves one history record. The drive gets
    // one zero-filled sector in its data FIFO through its state section.
    cdrom_init();
    std::vector<uint8_t> st(cdrom_snapshot_bytes());
    cdrom_snapshot_write(st.data());
    st[2] = 0x80;  // request register: BFRD
    const uint32_t fifo_size = 2048;
    std::memcpy(&st[2413], &fifo_size, 4);
    ASSERT_EQ(cdrom_snapshot_read(st.data(), uint32_t(st.size())), 1);
    set_ram_word(0x7000, 0xDEADBEEF);
    dma_write(chan_reg(PSX_DMA_CDROM, 0), 0x7000);
    dma_write(chan_reg(PSX_DMA_CDROM, 4), 8);
    dma_write(chan_reg(PSX_DMA_CDROM, 8), 0x11000000);
    const DmaCdHistoryRecord* cd = nullptr;
    ASSERT_EQ(dma_debug_get_cdrom_history(&cd), 1u);
    EXPECT_EQ(cd[0].start_addr, 0x7000u);
    EXPECT_EQ(cd[0].moved_words, 8u);
    EXPECT_EQ(cd[0].completed, 1);
    EXPECT_EQ(cd[0].first_count, 8);
    EXPECT_EQ(cd[0].first[0], 0u);  // the sector's data
    EXPECT_EQ(cd_dma_log_get_total(), 1u);
}

}  // namespace

namespace {

// A block DMA into the decoder that holds a decode command and the next
// command: the decoder stops taking words while the decoded pixels wait, and
// the words it did not take are delivered once DMA1 has drained them.
TEST_F(DmaTest, MdecBlockTransferKeepsTheWordsTheDecoderDidNotTake) {
    mdec_init();
    // Decode one 15-bit macroblock of six blocks, each only a DC term and
    // the end code, then a 32-word scale table command.
    std::vector<uint32_t> words = {0x38000006u};
    for (int i = 0; i < 6; ++i) words.push_back(0xFE000200u);
    words.push_back(0x60000000u);
    for (int i = 0; i < 32; ++i) words.push_back(0x01010101u);
    ASSERT_EQ(words.size(), 40u);
    for (size_t i = 0; i < words.size(); ++i) set_ram_word(0x4000 + 4 * uint32_t(i), words[i]);
    mdec_write(0x1F801824, 0x60000000u);  // enable both DMA requests
    dma_write(PSX_DMA_DPCR, dpcr_enable(PSX_DMA_MDEC_IN) | dpcr_enable(PSX_DMA_MDEC_OUT));
    dma_write(chan_reg(PSX_DMA_MDEC_IN, 0), 0x4000);
    dma_write(chan_reg(PSX_DMA_MDEC_IN, 4), (5u << 16) | 8u);  // 5 blocks of 8 words
    dma_write(chan_reg(PSX_DMA_MDEC_IN, 8), 0x01000201);
    run(2000);
    EXPECT_TRUE(busy(PSX_DMA_MDEC_IN)) << "the decoder holds the rest while its pixels wait";
    // The 16x16 15-bit macroblock is 128 words.
    dma_write(chan_reg(PSX_DMA_MDEC_OUT, 0), 0x8000);
    dma_write(chan_reg(PSX_DMA_MDEC_OUT, 4), (4u << 16) | 32u);
    dma_write(chan_reg(PSX_DMA_MDEC_OUT, 8), 0x01000200);
    for (int i = 0; i < 200 && (busy(PSX_DMA_MDEC_IN) || busy(PSX_DMA_MDEC_OUT)); ++i) run(1000);
    EXPECT_FALSE(busy(PSX_DMA_MDEC_OUT));
    EXPECT_FALSE(busy(PSX_DMA_MDEC_IN));
    EXPECT_EQ(dma_read(chan_reg(PSX_DMA_MDEC_IN, 0)), 0x4000u + 40 * 4);
    EXPECT_EQ(mdec_read(0x1F801824) & 0x2000FFFFu, 0x0000FFFFu) << "every parameter arrived: the engine is idle";
}

}  // namespace
