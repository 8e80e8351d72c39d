// What one camera update's clearance questions cost at the module's limits:
// 1536 gathered faces (every one crossing-tested as a quad), 1024 listed
// wall triangles near the longest boom of 1800 units, and a shallow wall
// that makes the back-off walk about two hundred 8-unit steps, each step
// asking the listed triangles until one blocks (a triangle whose box keeps
// clear is not measured further). The camera update asks up to ten times.
#include <benchmark/benchmark.h>

#include <cstring>

#include "mods/builtin/modules/gm_camera.h"

namespace {

using namespace gm;

void set_face(Face& f, const double v[4][3]) {
    std::memcpy(f.v, v, sizeof f.v);
    f.count = 4;
}

void worst_case_faces() {
    Geometry& g = cam().g;
    g.face_count = 0;
    // 511 walls beside the boom (1022 listed triangles that always keep clear) ...
    for (int i = 0; i < 511; ++i) {
        const double x0 = i * 3.5, x1 = x0 + 3.5;
        const double w[4][3] = {{x0, -100, 30}, {x1, -100, 30}, {x1, 100, 30}, {x0, 100, 30}};
        set_face(g.faces[g.face_count++], w);
    }
    // ... a shallow wall across it at 1700: the last two listed triangles ...
    const double s[4][3] = {{0, -100, 85}, {1800, -100, -5}, {1800, 100, -5}, {0, 100, 85}};
    set_face(g.faces[g.face_count++], s);
    // ... and floors below that are only crossing-tested.
    while (g.face_count < kMaxFaces) {
        const double x0 = (g.face_count % 512) * 3.5, x1 = x0 + 3.5;
        const double f[4][3] = {{x0, -30, -100}, {x1, -30, -100}, {x1, -30, 100}, {x0, -30, 100}};
        set_face(g.faces[g.face_count++], f);
    }
}

void BM_ClearLimitWorstCasePerUpdate(benchmark::State& state) {
    worst_case_faces();
    const double p[3] = {0, 0, 0}, d[3] = {1800, 0, 0};
    double sum = 0;
    for (auto _ : state) {
        for (int i = 0; i < 10; ++i) sum += clear_limit(p, d);
        benchmark::DoNotOptimize(sum);
    }
    state.counters["fraction"] = clear_limit(p, d);
}
BENCHMARK(BM_ClearLimitWorstCasePerUpdate)->Unit(benchmark::kMicrosecond);

void BM_GatherFullCache(benchmark::State& state) {
    CameraModule& m = cam();
    m.c.updates = 100;
    for (uint32_t i = 0; i < kCacheSlots; ++i) {
        CacheSlot& s = m.g.cache[i];
        const double x = double(i % 64) * 20, z = double(i / 64) * 20;
        const double w[4][3] = {{x, 0, z}, {x + 20, 0, z}, {x + 20, 40, z}, {x, 40, z}};
        set_face(s.face, w);
        s.stamp = 100, s.kind = i & 1, s.key[0] = i;
    }
    for (auto _ : state) {
        gather_faces();
        benchmark::DoNotOptimize(m.g.face_count);
    }
}
BENCHMARK(BM_GatherFullCache)->Unit(benchmark::kMicrosecond);

}  // namespace
