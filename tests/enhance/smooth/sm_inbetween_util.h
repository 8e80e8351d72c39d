// Hand-made frame records for the in-between frame tests: a stand-in GPU,
// frames, vertices and primitives, the fixture, and the point clouds of the
// rotation fit.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>

#include "mods/builtin/smooth/sm_inbetween.h"
#include "mods/builtin/smooth/sm_scene.h"
#include "mods/builtin/smooth/sm_state.h"

// A named namespace: the fixture is one class for both test files.
namespace sm_inbetween_test {

using namespace sm;

struct FakeGpu {
    static inline uint32_t calls = 0, last_n = 0, snapshots = 0, releases = 0;
    static inline std::vector<uint64_t> sources;
    static int render(const PgpuTriangle* t, uint32_t n, const PgpuState*, uint32_t) {
        ++calls, last_n = n;
        sources.assign(n, 0);
        for (uint32_t i = 0; i < n; ++i) sources[i] = t[i].reserved;
        return 1;
    }
    static int snapshot(PgpuSnapshotFn cb, void* user) {
        cb(user, ++snapshots + 100);
        return 1;
    }
    static void release(uint64_t) { ++releases; }
    static int wide(int* w, int* o) {
        *w = *o = 0;
        return 0;
    }
    static void reset() { calls = last_n = 0; }
};

inline const SceneGpu k_fake = {FakeGpu::snapshot, FakeGpu::release, FakeGpu::render,
                                FakeGpu::wide,     nullptr,          [](PgpuProvider, void*) {}};

struct FrameDeleter {
    void operator()(SceneFrame* f) const { std::free(f); }
};
using Frame = std::unique_ptr<SceneFrame, FrameDeleter>;

inline uint64_t g_seq = 1000;

inline Frame make_frame() {
    Frame f(static_cast<SceneFrame*>(std::calloc(1, sizeof(SceneFrame))));
    f->seq.store(++g_seq);
    return f;
}

inline void insert_vertex(SceneFrame& f, uint64_t key, const float pos[3]) {
    uint32_t slot = fold16(key);
    while (f.vertex_key[slot] && f.vertex_key[slot] != key) slot = (slot + 1) & 0xFFFF;
    f.vertex_key[slot] = key;
    std::memcpy(f.vertex_pos[slot], pos, sizeof(float) * 3);
    f.vertex_state[slot] = kVtxConsistent;
    f.vertex_ofs_x[slot] = f.vertex_ofs_y[slot] = 0;
    f.vertex_drawn_x[slot] = pos[0] / pos[2], f.vertex_drawn_y[slot] = pos[1] / pos[2];
}

inline ScenePrim& add_prim(SceneFrame& f) {
    ScenePrim& p = f.prims[f.prim_count++];
    p = ScenePrim{};
    p.kind = kKindPoly, p.blend = -1;
    p.clip_x1 = 319, p.clip_y1 = 239;
    return p;
}

inline void pose(ScenePrim& p, int k, uint64_t key, float x, float y, float w) {
    p.vertex_key[k] = key;
    p.pos[k][0] = x * w, p.pos[k][1] = y * w, p.pos[k][2] = w;
    p.x[k] = int16_t(x), p.y[k] = int16_t(y);
    p.drawn_x[k] = x, p.drawn_y[k] = y;
    p.posed_mask |= uint8_t(1u << k);
}

struct InBetween : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(allocate_buffers());
        kw1_scene_use_gpu(&k_fake);
        FakeGpu::reset();
        SceneModule& s = sc();
        s.sw.spin_on = 1, s.sw.mark = 0, s.sw.pair_on = 1, s.sw.field_on = 1;
        s.pv[PV_CUT].clear();
    }
    void TearDown() override { kw1_scene_use_gpu(nullptr); }
};

// A rigid cloud of points, seeded, and the same cloud turned by angle about a random axis and moved.
struct Cloud {
    std::vector<std::array<double, 3>> a, b;
    double axis[3];
};

inline Cloud turned_cloud(double angle, unsigned seed, int n = 40) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1, 1);
    Cloud c;
    double len = 0;
    for (double& x : c.axis) x = u(rng), len += x * x;
    for (double& x : c.axis) x /= std::sqrt(len);
    const double h = angle / 2,
                 q[4] = {std::cos(h), c.axis[0] * std::sin(h), c.axis[1] * std::sin(h), c.axis[2] * std::sin(h)};
    double r[9];
    quat_to_matrix(q, r);
    const double t[3] = {13, -7, 21};
    for (int i = 0; i < n; ++i) {
        std::array<double, 3> p = {u(rng) * 100, u(rng) * 100, 1000 + u(rng) * 100};
        std::array<double, 3> m{};
        for (int j = 0; j < 3; ++j) m[j] = r[3 * j] * p[0] + r[3 * j + 1] * p[1] + r[3 * j + 2] * p[2] + t[j];
        c.a.push_back(p), c.b.push_back(m);
    }
    return c;
}

inline void covariance(const Cloud& c, double s[9]) {
    const double n = double(c.a.size());
    double ma[3] = {}, mb[3] = {};
    for (size_t i = 0; i < c.a.size(); ++i)
        for (int j = 0; j < 3; ++j) ma[j] += c.a[i][j] / n, mb[j] += c.b[i][j] / n;
    for (int i = 0; i < 9; ++i) s[i] = 0;
    for (size_t k = 0; k < c.a.size(); ++k)
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) s[3 * i + j] += (c.a[k][i] - ma[i]) * (c.b[k][j] - mb[j]) / n;
}

// Object 0x51 of 8 triangles, the cloud's older points in the older frame and its turned ones in the newer.
inline void turned_object(SceneFrame& od, SceneFrame& nw, const Cloud& c) {
    for (int t = 0; t < 8; ++t) {
        ScenePrim& po = add_prim(od);
        ScenePrim& pn = add_prim(nw);
        for (int v = 0; v < 3; ++v) {
            const auto& a = c.a[size_t(3 * t + v)];
            const auto& b = c.b[size_t(3 * t + v)];
            const uint64_t key = 0x1000 + uint64_t(3 * t + v) * 2 + 1;
            pose(po, v, key, float(a[0] / a[2]), float(a[1] / a[2]), float(a[2]));
            pose(pn, v, key, float(b[0] / b[2]), float(b[1] / b[2]), float(b[2]));
            po.pos[v][0] = float(a[0]), po.pos[v][1] = float(a[1]);
            pn.pos[v][0] = float(b[0]), pn.pos[v][1] = float(b[1]);
        }
        for (ScenePrim* p : {&po, &pn}) p->object = 0x51, p->scale_x = p->scale_y = 1;
    }
}

// Counts the output triangles of one source kind in the last submitted picture.
inline int of_kind(uint32_t kind) {
    int n = 0;
    for (uint64_t src : FakeGpu::sources) n += (src >> 32) == kind;
    return n;
}

// The records of one source kind drawn (a record clipped to the screen box may give a fan of several).
inline int records_of_kind(uint32_t kind) {
    std::vector<uint64_t> seen;
    for (uint64_t src : FakeGpu::sources)
        if ((src >> 32) == kind && std::find(seen.begin(), seen.end(), src) == seen.end()) seen.push_back(src);
    return int(seen.size());
}

}  // namespace sm_inbetween_test

using namespace sm_inbetween_test;
