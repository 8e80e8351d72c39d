// Device servicing: psx_devices_service_to_now per 64-cycle step with every
// device idle, with a GPU linked list walking, and with all root counters
// counting towards interrupts; and the reads of a frame-wait loop (GPUSTAT
// in 480-line interlaced mode, root counter 1 counting lines) with the quiet
// devices' registers worked out (1) or stepped (0), and a line-counter poll
// with the bound of its answer, and that counter brought up to date once a
// frame. Also a whole ordering
// table of small primitives walked by GPU DMA, in nodes per second, a list
// of large ones polled while it waits for the GPU, and a small VRAM upload
// by GPU slice DMA, which holds the CPU; and a frame's ordering table of
// game-shaped primitives walked while the CPU runs in short blocks.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "psx_clock.h"
#include "psx_dma.h"
#include "psx_event_interest.h"
#include "psx_gpu.h"
#include "psx_irq.h"
#include "psx_memory.h"
#include "psx_timers.h"

namespace {

constexpr uint32_t STEP = 64;
constexpr uint32_t LIST = 0x10000;

void machine() {
    memory_init();
    psx_cycles_reset_for_boot();
    interrupts_init();
    dma_init();
    timers_init();
    gpu_init();
    i_mask = 0;
}

void start_list() {
    dma_write(PSX_DMA_BASE + 0x20, LIST);
    dma_write(PSX_DMA_BASE + 0x28, 0x01000401);
}

void BM_ServiceIdle(benchmark::State& st) {
    machine();
    for (auto _ : st) {
        psx_cycle_count += STEP;
        psx_devices_service_to_now();
    }
}
BENCHMARK(BM_ServiceIdle);

void BM_ServiceDmaList(benchmark::State& st) {
    machine();
    // Nodes of one GP0 no-op word, each linking to itself: the walk runs
    // until the guard cuts it, then starts again.
    const uint32_t node = (1u << 24) | LIST;
    std::memcpy(memory_get_ram_ptr() + LIST, &node, 4);
    std::memset(memory_get_ram_ptr() + LIST + 4, 0, 4);
    dma_write(PSX_DMA_DPCR, dma_get_dpcr() | (1u << 11));
    start_list();
    for (auto _ : st) {
        psx_cycle_count += STEP;
        psx_devices_service_to_now();
        if (!dma_gpu_linked_list_active()) start_list();
    }
}
BENCHMARK(BM_ServiceDmaList);

// A list of 4,096 nodes of small flat triangles walked by GPU DMA, in nodes
// per second: (0) the triangle alone, (1) after a texture-page word. The GPU
// draws them slower than the list comes, so its FIFO fills.
void BM_DmaListNodes(benchmark::State& st) {
    machine();
    constexpr uint32_t NODES = 4096, NODE_BYTES = 24;
    const uint32_t first = st.range(0) ? 1 : 0, words = 4 + first;
    uint8_t* ram = memory_get_ram_ptr();
    for (uint32_t n = 0; n < NODES; ++n) {
        const uint32_t at = LIST + n * NODE_BYTES;
        const uint32_t next = n + 1 < NODES ? at + NODE_BYTES : PSX_DMA_LIST_END;
        const uint32_t x = n & 255, y = (n >> 8) & 255;
        const uint32_t node[6] = {
            (words << 24) | next, 0xE1000000u | (n & 0x1F), 0x20000000u | (n * 0x010101u & 0xFFFFFF),
            (y << 16) | x,        (y << 16) | (x + 2),      ((y + 2) << 16) | x};
        std::memcpy(ram + at, node, 4);
        std::memcpy(ram + at + 4, node + 2 - first, 4 * words);
    }
    gpu_write_gp0(0xE3000000u);
    gpu_write_gp0(0xE4000000u | (511u << 10) | 1023u);
    dma_write(PSX_DMA_DPCR, dma_get_dpcr() | (1u << 11));
    DmaOtStats before{};
    dma_debug_get_gpu_ot_stats(&before);
    for (auto _ : st) {
        start_list();
        while (dma_gpu_linked_list_active()) {
            psx_cycle_count += 4096;
            psx_devices_service_to_now();
        }
    }
    DmaOtStats after{};
    dma_debug_get_gpu_ot_stats(&after);
    const double nodes = double(NODES) * double(st.iterations());
    st.counters["nodes/s"] = benchmark::Counter(nodes, benchmark::Counter::kIsRate);
    st.counters["whole"] = double(after.whole_nodes - before.whole_nodes) / nodes;
}
BENCHMARK(BM_DmaListNodes)->Arg(0)->Arg(1);

// A list of 256 large flat triangles, which the GPU draws far slower than
// they come, with the CPU reading the channel's CHCR every 12 cycles until
// the walk ends, in reads per second: most reads fall while the walk waits
// for room in the GPU's FIFO.
void BM_ListWaitPolls(benchmark::State& st) {
    machine();
    constexpr uint32_t NODES = 256, NODE_BYTES = 20;
    uint8_t* ram = memory_get_ram_ptr();
    for (uint32_t n = 0; n < NODES; ++n) {
        const uint32_t at = LIST + n * NODE_BYTES;
        const uint32_t next = n + 1 < NODES ? at + NODE_BYTES : PSX_DMA_LIST_END;
        const uint32_t x = n & 63;
        const uint32_t node[5] = {(4u << 24) | next, 0x20000000u | (n * 0x010305u & 0xFFFFFF), x, x + 100,
                                  (100u << 16) | x};
        std::memcpy(ram + at, node, sizeof node);
    }
    gpu_write_gp0(0xE3000000u);
    gpu_write_gp0(0xE4000000u | (511u << 10) | 1023u);
    dma_write(PSX_DMA_DPCR, dma_get_dpcr() | (1u << 11));
    uint64_t reads = 0;
    uint32_t sink = 0;
    for (auto _ : st) {
        start_list();
        while (dma_gpu_linked_list_active()) {
            psx_cycle_count += 12;
            sink += psx_read_word(PSX_DMA_BASE + 0x28);
            ++reads;
        }
    }
    benchmark::DoNotOptimize(sink);
    st.counters["reads/s"] = benchmark::Counter(double(reads), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ListWaitPolls);

// An 8 x 2 upload by GPU slice DMA (4 blocks of 2 words), started at the
// CHCR store as the CPU would: the words go to GP0 and the CPU waits out the bus.
void BM_DmaGpuUpload(benchmark::State& st) {
    machine();
    constexpr uint32_t BUF = 0x20000;
    std::memset(memory_get_ram_ptr() + BUF, 0x5A, 32);
    dma_write(PSX_DMA_DPCR, dma_get_dpcr() | (1u << 11));
    gpu_write_gp1(0x04000002);
    for (auto _ : st) {
        gpu_write_gp0(0xA0000000u);
        gpu_write_gp0(0);
        gpu_write_gp0((2u << 16) | 8u);
        dma_write(PSX_DMA_BASE + 0x20, BUF);
        dma_write(PSX_DMA_BASE + 0x24, (4u << 16) | 2u);
        dma_write(PSX_DMA_BASE + 0x28, 0x01000201);
        psx_cycle_count += STEP;
        psx_devices_service_to_now();
    }
}
BENCHMARK(BM_DmaGpuUpload);

void BM_ServiceTimers(benchmark::State& st) {
    machine();
    i_mask = 0x70;
    for (uint32_t n = 0; n < 3; ++n) {
        timers_write(PSX_TIMERS_BASE + 16 * n + 8, 0x800);
        timers_write(PSX_TIMERS_BASE + 16 * n + 4, 0x0058);
    }
    for (auto _ : st) {
        psx_cycle_count += STEP;
        psx_devices_service_to_now();
        i_stat = 0;
    }
}
BENCHMARK(BM_ServiceTimers);

// A service every 64 cycles while a GPU list of 1,024 nodes walks, in
// services per second: each node a triangle of one point, which draws nothing
// but takes the GPU its time, so the walk waits for room in its FIFO and
// moves again at most services.
void BM_ServiceListWalk(benchmark::State& st) {
    machine();
    constexpr uint32_t NODES = 1024, NODE_BYTES = 20;
    uint8_t* ram = memory_get_ram_ptr();
    for (uint32_t n = 0; n < NODES; ++n) {
        const uint32_t at = LIST + n * NODE_BYTES;
        const uint32_t next = n + 1 < NODES ? at + NODE_BYTES : PSX_DMA_LIST_END;
        const uint32_t xy = ((n & 255) << 16) | (n & 511);
        const uint32_t node[5] = {(4u << 24) | next, 0x20000000u | (n * 0x010305u & 0xFFFFFF), xy, xy, xy};
        std::memcpy(ram + at, node, sizeof node);
    }
    gpu_write_gp0(0xE3000000u);
    gpu_write_gp0(0xE4000000u | (511u << 10) | 1023u);
    dma_write(PSX_DMA_DPCR, dma_get_dpcr() | (1u << 11));
    uint64_t services = 0;
    for (auto _ : st) {
        start_list();
        while (dma_gpu_linked_list_active()) {
            psx_cycle_count += STEP;
            psx_devices_service_to_now();
            ++services;
        }
    }
    st.counters["services/s"] = benchmark::Counter(double(services), benchmark::Counter::kIsRate);
    st.counters["per walk"] = double(services) / double(st.iterations());
}
BENCHMARK(BM_ServiceListWalk);

void BM_WaitLoopReads(benchmark::State& st) {
    machine();
    psx_sched_set_peeks(int(st.range(0)));
    gpu_write_gp1(0x08000037);  // 640x480, interlaced
    timers_write(PSX_TIMERS_BASE + 16 + 4, 0x0100);
    uint32_t sink = 0;
    for (auto _ : st) {
        psx_cycle_count += 40;
        sink += psx_read_word(0x1F801814u);
        sink += psx_read_half(0x1F801110u);
    }
    benchmark::DoNotOptimize(sink);
    psx_sched_set_peeks(1);
}
BENCHMARK(BM_WaitLoopReads)->Arg(0)->Arg(1);

// A loop polling root counter 1 counting lines, as a poll-turn watch sees
// it: the worked-out count and how long that answer holds.
void BM_LineCounterPoll(benchmark::State& st) {
    machine();
    timers_write(PSX_TIMERS_BASE + 16 + 4, 0x0100);
    uint64_t sink = 0;
    for (auto _ : st) {
        psx_cycle_count += 40;
        sink += psx_read_half(0x1F801110u);
        sink += timers_value_stable_before(0x1F801110u);
    }
    benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_LineCounterPoll);

// Root counter 1 counting lines, its count brought up to date once a frame
// (the counters are stepped only when something reads or writes them).
// With the event notes wanted (a listening debug server), the same
// (Arg 1): a frame in which no counter raises its interrupt has none to note.
void BM_LineCounterFrame(benchmark::State& st) {
    machine();
    timers_write(PSX_TIMERS_BASE + 16 + 4, 0x0100);
    const int32_t interest = g_psx_event_interest;
    if (st.range(0)) g_psx_event_interest |= PSX_EVENT_RING;
    uint64_t sink = 0;
    for (auto _ : st) {
        psx_cycle_count += g_psx_vblank_cycles;
        psx_sched_sync(PSX_SCHED_TIMERS);
        sink += timers_read(0x1F801114u);
    }
    g_psx_event_interest = interest;
    benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_LineCounterFrame)->Arg(0)->Arg(1)->ArgName("noted");

// A frame's ordering table walked by GPU DMA while the CPU runs on in short
// blocks, each followed by a device service, as a game's frame sees it: one
// row per primitive shape, in nodes per second. The GPU draws slower than the
// list comes, so the walk keeps waiting for FIFO room and the CPU keeps
// paying for the words the list moved.
constexpr uint32_t TABLE = 0x10000;    // the ordering table's entries, one word each
constexpr uint32_t PACKETS = 0x40000;  // the primitives, linked in behind the entries
constexpr uint32_t ENTRIES = 1024;
constexpr uint32_t BLOCK = 24;  // CPU cycles between two services

enum Shape { TEXTURED, SHADED_QUADS, SPRITES, MIXED };

// The words of primitive n of a shape.
std::vector<uint32_t> primitive(Shape shape, uint32_t n) {
    const uint32_t x = (n * 37) & 255, y = (n * 23) & 127;
    // Small primitives: the GPU's time for them, not the drawing, holds the list up.
    const uint32_t v0 = (y << 16) | x, v1 = (y << 16) | (x + 8), v2 = ((y + 8) << 16) | x,
                   v3 = ((y + 8) << 16) | (x + 8);
    switch (shape) {
    case TEXTURED:  // a texture page, then a textured triangle
        return {0xE1000000u | (n & 0x1F), 0x24808080u, v0, 0x7FC00000u, v1, 0x00050008u, v2, 0x0800u};
    case SHADED_QUADS:
        return {0x3C808080u, v0, 0x7FC00000u, 0x00606060u, v1, 0x00050008u,
                0x00404040u, v2, 0x0800u,     0x00202020u, v3, 0x0808u};
    case SPRITES: return {0x64808080u, v0, 0x7FC00000u, (8u << 16) | 8u};
    case MIXED:
        if (n % 3 == 0) return primitive(TEXTURED, n);
        if (n % 3 == 1) return primitive(SPRITES, n);
        return {0x20000000u | (n * 0x010305u & 0xFFFFFF), v0, v1, v2};
    }
    return {};
}

// A table of ENTRIES empty nodes, every `every`-th holding one primitive;
// returns the nodes the walk visits.
uint32_t build_table(Shape shape, uint32_t every) {
    uint8_t* ram = memory_get_ram_ptr();
    uint32_t packet = PACKETS, nodes = 0;
    for (uint32_t e = 0; e < ENTRIES; ++e) {
        const uint32_t at = TABLE + 4 * e;
        const uint32_t next = e + 1 < ENTRIES ? at + 4 : PSX_DMA_LIST_END;
        uint32_t link = next;
        nodes++;
        if (e % every == 0) {
            const std::vector<uint32_t> words = primitive(shape, e);
            const uint32_t header = uint32_t(words.size()) << 24 | next;
            std::memcpy(ram + packet, &header, 4);
            std::memcpy(ram + packet + 4, words.data(), 4 * words.size());
            link = packet;
            packet += 4 + 4 * uint32_t(words.size());
            nodes++;
        }
        std::memcpy(ram + at, &link, 4);
    }
    return nodes;
}

void BM_DmaListFrame(benchmark::State& st) {
    machine();
    const uint32_t nodes = build_table(Shape(st.range(0)), uint32_t(st.range(1)));
    gpu_write_gp0(0xE3000000u);
    gpu_write_gp0(0xE4000000u | (511u << 10) | 1023u);
    dma_write(PSX_DMA_DPCR, dma_get_dpcr() | (1u << 11));
    uint64_t services = 0;
    for (auto _ : st) {
        dma_write(PSX_DMA_BASE + 0x20, TABLE);
        dma_write(PSX_DMA_BASE + 0x28, 0x01000401);
        while (dma_gpu_linked_list_active()) {
            psx_cycle_count += BLOCK;
            psx_devices_service_to_now();
            ++services;
        }
    }
    const double walked = double(nodes) * double(st.iterations());
    st.counters["nodes/s"] = benchmark::Counter(walked, benchmark::Counter::kIsRate);
    st.counters["services/node"] = double(services) / walked;
}
BENCHMARK(BM_DmaListFrame)
    ->ArgsProduct({{TEXTURED, SHADED_QUADS, SPRITES, MIXED}, {1, 4}})
    ->ArgNames({"shape", "every"});

}  // namespace
