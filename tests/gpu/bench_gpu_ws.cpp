// The decoder's cost per primitive with the widescreen roads: small sprites
// and triangles from a linked-list node, widescreen off, squashed and native
// wide, with and without tags.
#include <benchmark/benchmark.h>

#include <vector>

#include "gpu/sw_raster.h"
#include "psx_gpu.h"
#include "psx_memory.h"
#include "psx_widescreen.h"

namespace {

constexpr uint32_t kNode = 0x00100000u;

// 64 sprites of 8 x 8 and 64 small flat triangles in one node.
std::vector<uint32_t> node_words() {
    std::vector<uint32_t> w;
    for (int i = 0; i < 64; ++i) {
        const uint32_t x = uint32_t(i * 5), y = uint32_t(i * 3);
        for (uint32_t v : {0x74808080u, y << 16 | x, 0x7FC00000u}) w.push_back(v);
        for (uint32_t v : {0x20FFFFFFu, y << 16 | x, y << 16 | (x + 6), (y + 6) << 16 | x}) w.push_back(v);
    }
    return w;
}

// Display on, 320x240, drawing area the whole screen, widescreen state clear.
void gpu_at_320x240() {
    memory_init();
    gpu_init();
    gpu_write_gp1(0x03000000u);
    gpu_write_gp1(0x08000001u);
    gpu_write_gp0(0xE3000000u);
    gpu_write_gp0(0xE4000000u | (239u << 10) | 319u);
    gpu_ws_reset_for_tests();
}

void BM_DecodeNode(benchmark::State& st) {
    gpu_at_320x240();
    const int mode = int(st.range(0));
    gpu_ws_configure(16, 9, 0x1F800010u, 1, mode);
    gpu_ws_set_nw_hud_corners(mode == 2);
    const std::vector<uint32_t> w = node_words();
    for (size_t i = 0; i < w.size(); ++i) psx_host_write_word(0x80000000u | (kNode + 4 + 4 * uint32_t(i)), w[i]);
    for (auto _ : st) gpu_submit_gp0_node(kNode, uint32_t(w.size()), w.data());
    st.counters["prims/s"] = benchmark::Counter(128.0 * double(st.iterations()), benchmark::Counter::kIsRate);
    gpu_ws_set_nw_hud_corners(0);
    gpu_ws_reset_for_tests();
    sw_wide_configure(0, 0);
}

BENCHMARK(BM_DecodeNode)->Arg(0)->Arg(1)->Arg(2)->ArgName("ws_mode");

// Native wide with each primitive in its own node, as a game's ordering table
// hands them over: 64 small triangles and 64 lines, with no host block (0), a
// host block elsewhere (1), and a host block with every node tagged world (2).
void BM_DecodeWorldNodes(benchmark::State& st) {
    gpu_at_320x240();
    gpu_ws_configure(16, 9, 0, 0, 2);
    const int road = int(st.range(0));
    if (road >= 1) gpu_ws_bg2d_set_host_arena(0x80180000u, 0x1000);
    std::vector<std::vector<uint32_t>> nodes;
    for (int i = 0; i < 64; ++i) {
        const uint32_t x = uint32_t(i * 5), y = uint32_t(i * 3);
        nodes.push_back({0x20FFFFFFu, y << 16 | x, y << 16 | (x + 6), (y + 6) << 16 | x});
        nodes.push_back({0x40FFFFFFu, y << 16 | x, (y + 4) << 16 | (x + 9)});
    }
    for (size_t n = 0; n < nodes.size(); ++n) {
        const uint32_t addr = kNode + 32 * uint32_t(n);
        for (size_t i = 0; i < nodes[n].size(); ++i)
            psx_host_write_word(0x80000000u | (addr + 4 + 4 * uint32_t(i)), nodes[n][i]);
        if (road == 2) gpu_ws_tag_world_primitive(0x80000000u | addr, 1);
    }
    for (auto _ : st)
        for (size_t n = 0; n < nodes.size(); ++n)
            gpu_submit_gp0_node(kNode + 32 * uint32_t(n), uint32_t(nodes[n].size()), nodes[n].data());
    st.counters["prims/s"] = benchmark::Counter(128.0 * double(st.iterations()), benchmark::Counter::kIsRate);
    gpu_ws_bg2d_set_host_arena(0, 0);
    gpu_ws_reset_for_tests();
    sw_wide_configure(0, 0);
}

BENCHMARK(BM_DecodeWorldNodes)->Arg(0)->Arg(1)->Arg(2)->ArgName("road");

}  // namespace
