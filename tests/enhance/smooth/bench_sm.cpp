// Smooth motion's per-present work: one in-between picture between two
// frames of keyed triangles (history lookups, interpolation, output records),
// with a stand-in GPU so only the module's own time is measured.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "mods/builtin/smooth/sm_inbetween.h"
#include "mods/builtin/smooth/sm_scene.h"
#include "mods/builtin/smooth/sm_state.h"

using namespace sm;

namespace {

// Reports 1 at once without reading the triangles, so the time spent submitting a picture stays
// out of the measurement.
int bench_render(const PgpuTriangle*, uint32_t, const PgpuState*, uint32_t) { return 1; }
int bench_wide(int* w, int* o) {
    *w = *o = 0;
    return 0;
}
// Positional: snapshot, release, render, wide layout, PNG writer, provider. Just the render and
// layout entries are filled.
const SceneGpu k_gpu = {nullptr, nullptr, bench_render, bench_wide, nullptr, nullptr};

// Writes keys into the table without clearing it first, so the frame must arrive with its vertex
// table zeroed.
void fill(SceneFrame& f, uint32_t tris, float shift, bool table) {
    f.prim_count = 0;
    for (uint32_t t = 0; t < tris; ++t) {
        ScenePrim& p = f.prims[f.prim_count++];
        std::memset(&p, 0, sizeof p);
        p.kind = kKindPoly, p.blend = -1, p.clip_x1 = 319, p.clip_y1 = 239, p.posed_mask = 7;
        for (int k = 0; k < 3; ++k) {
            // Positions are stored multiplied by depth: triangle 60 has w = 210 and x = 60, so
            // corner 0 stores 12600, or 13440 with a shift of 4.
            const float w = 200 + float(t % 50), x = float(t % 300) + shift + (k == 1) * 8,
                        y = float(t % 200) + (k == 2) * 8;
            p.pos[k][0] = x * w, p.pos[k][1] = y * w, p.pos[k][2] = w;
            p.x[k] = int16_t(x), p.y[k] = int16_t(y);
            // The trailing + 1 keeps keys odd and so never 0, which marks an empty slot. Triangle
            // 1, corner 2 gets 11 in both frames, which pairs the corners.
            p.vertex_key[k] = (uint64_t(t) * 3 + uint64_t(k)) * 2 + 1;
            if (!table) continue;
            // Linear probing that wraps at 65536 slots. It ends only while a slot is free; 4000
            // triangles fill 12000.
            uint32_t slot = fold16(p.vertex_key[k]);
            while (f.vertex_key[slot]) slot = (slot + 1) & 0xFFFF;
            f.vertex_key[slot] = p.vertex_key[k];
            std::memcpy(f.vertex_pos[slot], p.pos[k], sizeof(float) * 3);
        }
    }
}

void BM_InBetweenPicture(benchmark::State& state) {
    allocate_buffers();
    kw1_scene_use_gpu(&k_gpu);
    auto* od = static_cast<SceneFrame*>(std::calloc(1, sizeof(SceneFrame)));
    auto* nw = static_cast<SceneFrame*>(std::calloc(1, sizeof(SceneFrame)));
    od->seq.store(1), nw->seq.store(2);
    const uint32_t tris = uint32_t(state.range(0));
    fill(*od, tris, 0, true);
    fill(*nw, tris, 4, true);
    // Halfway between frames drawn 4 pixels apart.
    for (auto _ : state) benchmark::DoNotOptimize(render_pair(*od, *nw, 0.5, 0, 0, 320, 240, 0, 0));
    state.SetItemsProcessed(int64_t(state.iterations()) * tris);
    std::free(od), std::free(nw);
    kw1_scene_use_gpu(nullptr);
}
BENCHMARK(BM_InBetweenPicture)->Arg(500)->Arg(4000)->Unit(benchmark::kMicrosecond);

}  // namespace
