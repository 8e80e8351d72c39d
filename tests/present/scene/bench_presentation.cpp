// The presentation GPU's validation of its largest frame (262,144
// triangles over 65,536 states) and the scene library's blend-and-clip of a
// two-frame scene into triangle records.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "present/scene/presentation.h"

namespace {

// States and triangles are built once, before the timing loop, so an iteration measures validation
// alone; the rate reported counts triangles, not calls.
void BM_PresentationGpuValidateLargest(benchmark::State& st) {
    std::vector<PgpuState> states(65536);
    for (auto& s : states) {
        s = PgpuState{};
        s.semi = -1;
        // Vertices below reach at most x 1001 and y 501, inside this area.
        s.area_x1 = 1023, s.area_y1 = 511;
    }
    std::vector<PgpuTriangle> tris(262144);
    for (size_t i = 0; i < tris.size(); i++) {
        PgpuTriangle& t = tris[i];
        t = PgpuTriangle{};
        // The modulo keeps the index in range and changes state at every triangle; each state
        // serves 262,144 / 65,536 = 4 of them.
        t.state = uint32_t(i % states.size());
        for (int k = 0; k < 3; k++) {
            t.v[k].x = double(i % 1000) + k, t.v[k].y = double(i % 500) + k;
            t.v[k].q = 1, t.v[k].r = t.v[k].g = t.v[k].b = 0.5f;
        }
    }
    for (auto _ : st)
        benchmark::DoNotOptimize(
            presentation_gpu_validate(tris.data(), uint32_t(tris.size()), states.data(), uint32_t(states.size())));
    st.SetItemsProcessed(int64_t(st.iterations()) * int64_t(tris.size()));
}
BENCHMARK(BM_PresentationGpuValidateLargest)->Unit(benchmark::kMillisecond);

// 1,000 items of 30 triangles, blended half-way and clipped into a viewport.
void BM_PresentationDrawBuild(benchmark::State& st) {
    constexpr uint32_t kItems = 1000, kVerts = 90;
    PresentationScene* a = psx_presentation_scene_create(kItems, kItems * kVerts, 1, 16);
    PresentationScene* b = psx_presentation_scene_create(kItems, kItems * kVerts, 1, 16);
    // Made once and reused by every iteration, so its creation is not timed.
    PresentationDraw* d = psx_presentation_draw_create(kItems * kVerts, kItems * kVerts);
    PresentationView view{};
    view.camera.qw = 1, view.camera.sx = view.camera.sy = view.camera.sz = 1;
    // The centre is the middle of the 320x240 viewport passed to the build.
    view.fx = view.fy = 300, view.cx = 160, view.cy = 120, view.near_z = 1;
    std::vector<PresentationVertex> verts(kVerts);
    for (uint32_t i = 0; i < kVerts; i++)
        verts[i] = {std::sin(i * 0.7) * 50, std::cos(i * 1.3) * 40, 5.0 + (i % 7), float(i % 16), 0, 0xFF808080u, 0};
    const uint8_t blob = 0;
    uint32_t idx;
    for (int f = 0; f < 2; f++) {
        PresentationScene* s = f ? b : a;
        psx_presentation_scene_begin(s, 1, uint64_t(f + 1), &view);
        psx_presentation_scene_resource(s, &blob, 1, &idx);
        for (uint32_t k = 0; k < kItems; k++) {
            PresentationItem it{};
            // Both frames give an item the same key, counted from 1.
            it.key = k + 1, it.pose.qw = 1, it.pose.sx = it.pose.sy = it.pose.sz = 1;
            // An item lies one unit deeper in the second frame: item 0 goes from 100 to 101,
            // half-way 100.5. Across, items repeat every 40 from -200 to 190; at depth 100, -200
            // projects to 160 - 200 * 300 / 100 = -440, left of the viewport, which gives the
            // clipping work.
            it.pose.tz = 100 + k * 0.1 + f, it.pose.tx = (k % 40) * 10.0 - 200;
            it.vertices = verts.data(), it.vertex_count = kVerts;
            psx_presentation_scene_append(s, &it);
        }
        psx_presentation_scene_seal(s);
    }
    const double vp[4] = {0, 0, 320, 240};
    for (auto _ : st) benchmark::DoNotOptimize(psx_presentation_draw_build(d, a, b, 0.5, vp));
    // Read after the loop, this is the last build's output count, while the item rate uses the
    // 30,000 input triangles.
    uint32_t n = 0;
    psx_presentation_draw_triangles(d, &n);
    st.counters["triangles"] = n;
    st.SetItemsProcessed(int64_t(st.iterations()) * kItems * kVerts / 3);
    psx_presentation_draw_destroy(d);
    psx_presentation_scene_destroy(a);
    psx_presentation_scene_destroy(b);
}
BENCHMARK(BM_PresentationDrawBuild)->Unit(benchmark::kMillisecond);

}  // namespace
