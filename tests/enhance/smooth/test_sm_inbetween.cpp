// The smooth-motion in-between frame on hand-made frame records: the rigid
// rotation fit against numpy's, the spin threshold, the scene cut and the
// output cap with a stand-in GPU, the frame-slot hand-over between capture
// and provider, and the small geometric pieces.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "enhance/smooth/sm_inbetween.h"
#include "enhance/smooth/sm_scene.h"
#include "enhance/smooth/sm_state.h"

using namespace sm;
namespace fs = std::filesystem;

namespace {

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

const SceneGpu k_fake = {FakeGpu::snapshot, FakeGpu::release, FakeGpu::render, FakeGpu::wide, nullptr,
                         [](PgpuProvider, void*) {}};

struct FrameDeleter {
    void operator()(SceneFrame* f) const { std::free(f); }
};
using Frame = std::unique_ptr<SceneFrame, FrameDeleter>;

uint64_t g_seq = 1000;

Frame make_frame() {
    Frame f(static_cast<SceneFrame*>(std::calloc(1, sizeof(SceneFrame))));
    f->seq.store(++g_seq);
    return f;
}

void insert_vertex(SceneFrame& f, uint64_t key, const float pos[3]) {
    uint32_t slot = fold16(key);
    while (f.vertex_key[slot] && f.vertex_key[slot] != key) slot = (slot + 1) & 0xFFFF;
    f.vertex_key[slot] = key;
    std::memcpy(f.vertex_pos[slot], pos, sizeof(float) * 3);
    f.vertex_state[slot] = kVtxConsistent;
    f.vertex_ofs_x[slot] = f.vertex_ofs_y[slot] = 0;
    f.vertex_drawn_x[slot] = pos[0] / pos[2], f.vertex_drawn_y[slot] = pos[1] / pos[2];
}

ScenePrim& add_prim(SceneFrame& f) {
    ScenePrim& p = f.prims[f.prim_count++];
    p = ScenePrim{};
    p.kind = kKindPoly, p.blend = -1;
    p.clip_x1 = 319, p.clip_y1 = 239;
    return p;
}

void pose(ScenePrim& p, int k, uint64_t key, float x, float y, float w) {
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

Cloud turned_cloud(double angle, unsigned seed, int n = 40) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1, 1);
    Cloud c;
    double len = 0;
    for (double& x : c.axis) x = u(rng), len += x * x;
    for (double& x : c.axis) x /= std::sqrt(len);
    const double h = angle / 2, q[4] = {std::cos(h), c.axis[0] * std::sin(h), c.axis[1] * std::sin(h),
                                        c.axis[2] * std::sin(h)};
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

void covariance(const Cloud& c, double s[9]) {
    const double n = double(c.a.size());
    double ma[3] = {}, mb[3] = {};
    for (size_t i = 0; i < c.a.size(); ++i)
        for (int j = 0; j < 3; ++j) ma[j] += c.a[i][j] / n, mb[j] += c.b[i][j] / n;
    for (int i = 0; i < 9; ++i) s[i] = 0;
    for (size_t k = 0; k < c.a.size(); ++k)
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) s[3 * i + j] += (c.a[k][i] - ma[i]) * (c.b[k][j] - mb[j]) / n;
}

TEST(SmRotation, AHalfRadianTurnIsRecoveredAndAgreesWithNumpysFit) {
    const Cloud c = turned_cloud(0.5, 7);
    double s[9], q[4], r[9];
    covariance(c, s);
    ASSERT_EQ(horn_rotation(s, q), 1);
    EXPECT_NEAR(2 * std::acos(std::fmin(q[0], 1.0)), 0.5, 1e-6);
    const double sh = std::sin(0.25);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(q[1 + i] / sh, c.axis[i], 1e-6);
    quat_to_matrix(q, r);

    // The same fit by numpy's singular value decomposition.
    const fs::path dir = fs::temp_directory_path() / ("psxv_sm_rot_" + std::to_string(getpid()));
    fs::create_directories(dir);
    {
        std::ofstream pts(dir / "points.txt");
        pts.precision(17);
        for (size_t i = 0; i < c.a.size(); ++i)
            pts << c.a[i][0] << ' ' << c.a[i][1] << ' ' << c.a[i][2] << ' ' << c.b[i][0] << ' ' << c.b[i][1] << ' '
                << c.b[i][2] << '\n';
        std::ofstream py(dir / "fit.py");
        py << "import numpy as np, sys\n"
              "m = np.loadtxt(sys.argv[1]); a = m[:, :3] - m[:, :3].mean(0); b = m[:, 3:] - m[:, 3:].mean(0)\n"
              "u, _, vt = np.linalg.svd(a.T @ b)\n"
              "d = np.sign(np.linalg.det(vt.T @ u.T))\n"
              "r = vt.T @ np.diag([1.0, 1.0, d]) @ u.T\n"
              "print(' '.join('%.17g' % x for x in r.ravel()))\n";
    }
    const std::string cmd = "/usr/bin/python3 " + (dir / "fit.py").string() + " " + (dir / "points.txt").string();
    std::FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char line[1024] = {};
    const bool got = std::fgets(line, sizeof line, p) != nullptr;
    const int rc = pclose(p);
    fs::remove_all(dir);
    ASSERT_TRUE(got && rc == 0) << "numpy is needed: " << cmd;
    std::istringstream in(line);
    for (int i = 0; i < 9; ++i) {
        double v = 0;
        in >> v;
        EXPECT_NEAR(r[i], v, 1e-9) << "element " << i;
    }
}

TEST(SmRotation, NoTurnAndAHalfTurnKeepTheirAngles) {
    struct Case {
        double angle;
    } cases[] = {{0.0}, {1e-4}, {3.0}};
    for (const Case& k : cases) {
        const Cloud c = turned_cloud(k.angle, 11);
        double s[9], q[4];
        covariance(c, s);
        ASSERT_EQ(horn_rotation(s, q), 1);
        EXPECT_NEAR(2 * std::acos(std::fmin(q[0], 1.0)), k.angle, 1e-5) << k.angle;
        EXPECT_GE(q[0], 0.0);
    }
}

// Object 0x51 of 8 triangles, the cloud's older points in the older frame and its turned ones in the newer.
void turned_object(SceneFrame& od, SceneFrame& nw, const Cloud& c) {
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

// An object of 8 triangles turned between two frames: spun only from 0.35 rad on.
TEST_F(InBetween, AnObjectSpinsOnlyWhenItTurnedFarEnough) {
    struct Case {
        double angle;
        int state;
    } cases[] = {{0.34, 0}, {0.36, 1}, {0.8, 1}};
    for (const Case& k : cases) {
        const Cloud c = turned_cloud(k.angle, 3, 24);
        Frame od = make_frame(), nw = make_frame();
        turned_object(*od, *nw, c);
        otri_build(*od);
        spin_build(*od, *nw);
        const SpinGroup* g = spin_of(0x51);
        EXPECT_EQ(g != nullptr, k.state == 1) << k.angle;
        if (g) {
            EXPECT_NEAR(g->theta, k.angle, 1e-4);
        }
    }
}

// A newer frame of keyed triangles, of which the first tracked vertices are found in the older frame.
void keyed_pair(SceneFrame& od, SceneFrame& nw, int vertices, int tracked) {
    int made = 0;
    while (made < vertices) {
        ScenePrim& p = add_prim(nw);
        for (int k = 0; k < 3 && made < vertices; ++k, ++made) {
            const uint64_t key = 0x9000 + uint64_t(made) * 2 + 1;
            const float x = float(10 + made % 200), y = float(10 + (made / 200) * 40 + k * 5);
            pose(p, k, key, x + (k == 1 ? 10 : 0), y, 100);
            if (made < tracked) {
                const float old[3] = {(x - 2) * 100, y * 100, 100};
                insert_vertex(od, key, old);
            }
        }
    }
}

TEST_F(InBetween, AFrameWhoseVerticesMostlyLostTheirHistoryIsACut) {
    struct Case {
        int vertices, tracked;
        bool cut;
    } cases[] = {{301, 75, true}, {301, 76, false}, {300, 0, false}};
    for (const Case& k : cases) {
        Frame od = make_frame(), nw = make_frame();
        keyed_pair(*od, *nw, k.vertices, k.tracked);
        FakeGpu::reset();
        const uint64_t cuts = sc().pv[PV_CUT].get();
        const int32_t r = render_pair(*od, *nw, 0.5, 0, 0, 320, 240, 0, 0);
        EXPECT_EQ(r, k.cut ? 0 : 1) << k.vertices << "/" << k.tracked;
        EXPECT_EQ(FakeGpu::calls, k.cut ? 0u : 1u);
        EXPECT_EQ(sc().pv[PV_CUT].get() - cuts, k.cut ? 1u : 0u);
    }
}

TEST_F(InBetween, AFullOutputKeepsItsFirstTrianglesAndLeavesTheMarkerOut) {
    Frame od = make_frame(), nw = make_frame();
    for (uint32_t i = 0; i < kMaxPrims; ++i) {
        ScenePrim& p = add_prim(*nw);
        for (int k = 0; k < 3; ++k) p.x[k] = int16_t(k == 1 ? 10 : 0), p.y[k] = int16_t(k == 2 ? 10 : 0);
    }
    sc().sw.mark = 1;
    ASSERT_EQ(render_pair(*od, *nw, 0.5, 0, 0, 320, 240, 0, 0), 1);
    EXPECT_EQ(FakeGpu::last_n, kMaxPrims);
    EXPECT_EQ(FakeGpu::sources.front(), 0u);
    EXPECT_EQ(FakeGpu::sources.back(), kMaxPrims - 1);  // the marker (kind 2) found no room
    nw->prim_count = 100;
    ASSERT_EQ(render_pair(*od, *nw, 0.5, 0, 0, 320, 240, 0, 0), 1);
    EXPECT_EQ(FakeGpu::last_n, 102u);
    EXPECT_EQ(FakeGpu::sources[100] >> 32, 2u);
}

// The capture never reopens a slot the presenting side still reads: the frame is skipped and counted.
TEST_F(InBetween, ASlotStillBeingReadIsNotReopened) {
    SceneModule& s = sc();
    SceneFrame& next = s.rec[s.seq % kSlots];
    next.busy.store(kReading);
    const uint64_t skips = s.pv[PV_SLOT_SKIPS].get();
    EXPECT_EQ(open_slot(), nullptr);
    EXPECT_EQ(s.pv[PV_SLOT_SKIPS].get() - skips, 1u);
    next.busy.store(kFree);
    SceneFrame* f = open_slot();
    ASSERT_EQ(f, &next);
    EXPECT_EQ(f->busy.load(), uint32_t(kFilling));
    s.fill = nullptr;
    f->busy.store(kFree);
}

TEST(SmClip, NearPlaneAndBoxKeepWhatIsInFront) {
    const auto v = [](float w, uint8_t tag) {
        ClipVertex c{};
        c.x = 10 * w, c.y = 10 * w, c.w = w, c.tag = tag;
        return c;
    };
    struct Case {
        float w[3];
        int n;
    } cases[] = {{{5, 5, 5}, 3}, {{0.5f, 5, 5}, 4}, {{0.5f, 0.5f, 5}, 3}, {{0.5f, 0.5f, 0.5f}, 0}};
    for (const Case& k : cases) {
        const ClipVertex tri[3] = {v(k.w[0], 'L'), v(k.w[1], 'L'), v(k.w[2], 'T')};
        ClipVertex out[4];
        EXPECT_EQ(clip_near(tri, 1.0f, out), k.n);
        for (int i = 0; i < k.n; ++i) EXPECT_GE(out[i].w, 1.0f);
    }
    // New vertices on an edge: tracked only between two tracked ends.
    const ClipVertex lt[3] = {v(0.5f, 'L'), v(5, 'T'), v(5, 'R')};
    ClipVertex out[4];
    ASSERT_EQ(clip_near(lt, 1.0f, out), 4);
    EXPECT_EQ(out[0].tag, 'T');  // the crossing on L..T
    EXPECT_EQ(out[3].tag, 'L');  // the crossing on R..L
    ClipVertex box[12] = {v(1, 'L'), v(1, 'L'), v(1, 'L')};
    box[0].x = 0, box[1].x = 20, box[2].x = 20, box[2].y = 20;
    EXPECT_EQ(clip_box(box, 3, 0, 0, 0, 20, 0, 20), 3);  // touching the edges keeps every vertex
}

TEST(SmClip, TexelLimitsFollowTheConsolesSampling) {
    ScenePrim p{};
    p.x[0] = 0, p.y[0] = 0, p.x[1] = 10, p.y[1] = 0, p.x[2] = 0, p.y[2] = 10;
    const uint8_t grow_right[3] = {0, 9, 0}, grow_left[3] = {9, 0, 9}, flat[3] = {4, 4, 4};
    struct Case {
        const uint8_t* u;
        int umin, umax;
        float u0;
    } cases[] = {{grow_right, 0, 8, 0}, {grow_left, 1, 9, 10}, {flat, 4, 4, 4}};
    for (const Case& k : cases) {
        std::memcpy(p.u, k.u, 3);
        PgpuState m{};
        float uv[6];
        tri_limits(p, 0, &m, uv);
        EXPECT_EQ(m.u_min, k.umin);
        EXPECT_EQ(m.u_max, k.umax);
        EXPECT_EQ(uv[0], k.u0);
        tri_limits(p, 1, &m, uv);  // with texture correction the coordinates stand
        EXPECT_EQ(uv[0], k.u[0]);
    }
    ScenePrim fill{};
    fill.kind = kKindFill, fill.blend = 0;
    EXPECT_EQ(presentation_mark(fill), 0u);
    ScenePrim deep{};
    deep.kind = kKindPoly, deep.blend = -1, deep.depth[0] = deep.depth[1] = deep.depth[2] = 5;
    EXPECT_EQ(presentation_mark(deep), 64u);
    int32_t lo = 0, hi = 0;
    wide_clip_x(0, 99, 0, 0, 200, &lo, &hi);  // even span: unchanged
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 200);
}

TEST(SmClip, TriangleKeysIgnoreVertexOrder) {
    ScenePrim a{}, b{};
    a.vertex_key[0] = 3, a.vertex_key[1] = 5, a.vertex_key[2] = 9;
    b.vertex_key[0] = 9, b.vertex_key[1] = 3, b.vertex_key[2] = 5;
    EXPECT_EQ(tri_key(a), tri_key(b));
    b.vertex_key[2] = 7;
    EXPECT_NE(tri_key(a), tri_key(b));
}

TEST(SmRepFit, AnExactMapNeedsThirtyTwoPairsAndGivesZeroErrors) {
    float (*a)[3] = rep_pairs_a();
    float (*b)[3] = rep_pairs_b();
    uint8_t* use = rep_use();
    for (uint32_t i = 0; i < 64; ++i) {
        const float w = 100 + float(i % 7) * 30;
        a[i][0] = float(i % 8) * 40 * w, a[i][1] = float(i / 8) * 30 * w, a[i][2] = w;
        b[i][0] = a[i][0] + 3 * w, b[i][1] = a[i][1] - 2 * w, b[i][2] = a[i][2] * 1.1f;  // moved and nearer
        use[i] = 1;
    }
    double m[12];
    EXPECT_EQ(rep_solve(31, m), 0);
    ASSERT_EQ(rep_solve(32, m), 1);
    EXPECT_LT(rep_errors(m, 32), 1e-3f);
    const float e[4] = {4, 1, 3, 2};
    float sorted[4];
    std::memcpy(sorted, e, sizeof e);
    std::qsort(sorted, 4, sizeof(float), cmp_float);
    EXPECT_EQ(sorted[4 / 2], 3.0f);  // the upper median
    const float nan = NAN, one = 1;
    EXPECT_EQ(cmp_float(&nan, &one), 0);
}

// Counts the output triangles of one source kind in the last submitted picture.
int of_kind(uint32_t kind) {
    int n = 0;
    for (uint64_t src : FakeGpu::sources) n += (src >> 32) == kind;
    return n;
}

// The records of one source kind drawn (a record clipped to the screen box may give a fan of several).
int records_of_kind(uint32_t kind) {
    std::vector<uint64_t> seen;
    for (uint64_t src : FakeGpu::sources)
        if ((src >> 32) == kind && std::find(seen.begin(), seen.end(), src) == seen.end()) seen.push_back(src);
    return int(seen.size());
}

// The older frame holds triangle (a, b, c) of an object; the newer frame draws
// the same vertices as other triangles (a, b, d) and (b, c, d).
void retessellated(SceneFrame& od, SceneFrame& nw, float turn) {
    const uint64_t a = 0x101, b = 0x103, c = 0x105, d = 0x107;
    const auto tri = [](SceneFrame& f, const uint64_t k[3], const float xy[3][2]) {
        ScenePrim& p = add_prim(f);
        for (int i = 0; i < 3; ++i) pose(p, i, k[i], xy[i][0], xy[i][1], 100);
        p.object = 0x77;
    };
    const uint64_t ko[3] = {a, b, c};
    const float xo[3][2] = {{10, 10}, {60, 10}, {10, 60}};
    tri(od, ko, xo);
    const uint64_t k1[3] = {a, b, d}, k2[3] = {b, c, d};
    const float x1[3][2] = {{12, 10}, {62, 10}, {40, 40}};
    const float x2[3][2] = {{62, 10}, {12, 60 - turn}, {40, 40}};
    tri(nw, k1, x1);
    tri(nw, k2, x2);
    for (uint64_t k : {a, b, c, d}) {
        for (uint32_t i = 0; i < nw.prim_count; ++i)
            for (int v = 0; v < 3; ++v)
                if (nw.prims[i].vertex_key[v] == k) insert_vertex(nw, k, nw.prims[i].pos[v]);
        for (int v = 0; v < 3; ++v)
            if (od.prims[0].vertex_key[v] == k) insert_vertex(od, k, od.prims[0].pos[v]);
    }
}

TEST_F(InBetween, AVanishedObjectTriangleMovesWithItsVerticesUnlessItTurns) {
    struct Case {
        float turn;
        int gone;
    } cases[] = {{0, 1}, {160, 0}};  // c moved far up: half way the old triangle is flipped
    for (const Case& k : cases) {
        Frame od = make_frame(), nw = make_frame();
        retessellated(*od, *nw, k.turn);
        ASSERT_EQ(render_pair(*od, *nw, 0.5, 0, 0, 320, 240, 0, 0), 1);
        EXPECT_EQ(of_kind(3), k.gone) << k.turn;
        EXPECT_EQ(records_of_kind(0), 2);
    }
    // With every vertex gone from the newer frame there is nothing to anchor it to.
    Frame od = make_frame(), nw = make_frame();
    retessellated(*od, *nw, 0);
    for (uint32_t i = 0; i < nw->prim_count; ++i)
        for (uint64_t& key : nw->prims[i].vertex_key) key += 0x1000;
    const uint64_t before = sc().gn[4].get();
    ASSERT_EQ(render_pair(*od, *nw, 0.5, 0, 0, 320, 240, 0, 0), 1);
    EXPECT_EQ(of_kind(3), 0);
    EXPECT_EQ(sc().gn[4].get() - before, 1u);
}

TEST_F(InBetween, HeldWorldTrianglesThatVanishedAreDrawnUnderneath) {
    for (int on : {1, 0}) {
        sc().sw.under_on = on;
        Frame od = make_frame(), nw = make_frame();
        retessellated(*od, *nw, 0);
        od->prims[0].hold_mask = 7;
        sc().sw.gone_on = 0;  // the late list would take it instead of the full pass
        ASSERT_EQ(render_pair(*od, *nw, 0.5, 0, 0, 320, 240, 0, 0), 1);
        EXPECT_EQ(of_kind(1), on) << on;
        sc().sw.gone_on = 1;
    }
    sc().sw.under_on = 1;
    // A triangle still drawn in the newer frame is never drawn underneath.
    Frame od = make_frame(), nw = make_frame();
    retessellated(*od, *nw, 0);
    od->prims[0].hold_mask = 7;
    ScenePrim& same = add_prim(*nw);
    same = od->prims[0];
    ASSERT_EQ(render_pair(*od, *nw, 0.5, 0, 0, 320, 240, 0, 0), 1);
    EXPECT_EQ(of_kind(1), 0);
}

TEST_F(InBetween, AFadeOverlayOnlyTheOlderFrameDrewIsHeld) {
    const auto overlay = [](SceneFrame& f) {
        ScenePrim& p = add_prim(f);
        p.blend = 1, p.kind = kKindSprite;
        p.x[1] = 320, p.y[2] = 240;
        for (uint32_t& c : p.colour) c = 0x202020;
    };
    Frame od = make_frame(), nw = make_frame();
    overlay(*od);
    ASSERT_EQ(render_pair(*od, *nw, 0.5, 0, 0, 320, 240, 0, 0), 1);
    EXPECT_EQ(of_kind(5), 1);
    overlay(*nw);
    ASSERT_EQ(render_pair(*od, *nw, 0.5, 0, 0, 320, 240, 0, 0), 1);
    EXPECT_EQ(of_kind(5), 0);
}

TEST(SmLate, SamplesCoverageAndOrder) {
    const float flat[3][3] = {{0, 0, 10}, {100, 0, 10}, {0, 100, 10}};
    float s[16];
    ASSERT_EQ(late_points(flat, s), 1);
    int32_t n;
    std::memcpy(&n, &s[15], 4);
    EXPECT_EQ(n, 4);
    const float cut[3][3] = {{0, 0, 0.5f}, {100, 0, 10}, {0, 100, 10}};  // clipped to four vertices
    ASSERT_EQ(late_points(cut, s), 1);
    std::memcpy(&n, &s[15], 4);
    EXPECT_EQ(n, 5);
    const float behind[3][3] = {{0, 0, 0.5f}, {1, 0, 0.5f}, {0, 1, 0.5f}};
    EXPECT_EQ(late_points(behind, s), 0);
    // A sample at the covering triangle's own depth is covered; one much nearer is not.
    ASSERT_EQ(late_points(flat, s), 1);
    const float big[3][3] = {{-1000, -1000, 10}, {3000, -1000, 10}, {-1000, 3000, 10}};
    EXPECT_EQ(late_covers(big, s), 1);
    for (int i = 0; i < 4; ++i) s[10 + i] = 8;
    EXPECT_EQ(late_covers(big, s), 0);
    Anchored e[3] = {{5, 2}, {3, 2}, {9, 1}};
    std::sort(e, e + 3, gone_cmp);
    EXPECT_EQ(e[0].old_index, 9u);
    EXPECT_EQ(e[1].old_index, 3u);
    EXPECT_EQ(e[2].old_index, 5u);
}

TEST_F(InBetween, AHudDrawnAfterTheSealJoinsTheSealedFrameAndIsCarriedIntoTheNext) {
    SceneModule& s = sc();
    SceneFrame& sealed = s.rec[1];
    SceneFrame& next = s.rec[2];
    sealed.prim_count = 5, sealed.area_x = sealed.area_y = 0;
    hud_carry_in(sealed);  // the seal: the HUD goes after these five
    s.post = &sealed, s.post_list = 3, s.fill = &next;
    const auto hud_walk = [&](int prims, bool posed) {
        next.prim_count = 0;
        for (int i = 0; i < prims; ++i) {
            ScenePrim& p = add_prim(next);
            if (posed) pose(p, 0, 0x33, 5, 5, 10);
        }
        return hud_after_walk(0);
    };
    // While the presenting side reads the sealed slot nothing is appended.
    sealed.busy.store(kReading);
    const uint64_t missed = s.postc[2].get();
    EXPECT_TRUE(hud_walk(2, false));
    EXPECT_EQ(sealed.prim_count, 5u);
    EXPECT_EQ(s.postc[2].get() - missed, 1u);
    sealed.busy.store(kFree);
    EXPECT_TRUE(hud_walk(1, false));
    EXPECT_EQ(next.prim_count, 0u);    // taken out of the frame being drawn
    EXPECT_EQ(sealed.prim_count, 8u);  // all three HUD primitives, after the frame's own
    EXPECT_EQ(sealed.prims[5].list, 3);
    EXPECT_EQ(sealed.prims[7].list, 4);  // the second HUD pass
    // A posed primitive starts the next frame: the HUD is carried into it at its seal.
    EXPECT_FALSE(hud_walk(1, true));
    EXPECT_EQ(s.post, nullptr);
    hud_carry_in(next);
    EXPECT_EQ(next.prim_count, 4u);
    s.fill = nullptr;
    next.prim_count = sealed.prim_count = 0;
}

TEST_F(InBetween, LineRunsPairWhenTheyMovedAtMost48Pixels) {
    struct Case {
        int shift;
        bool flip;
        bool paired;
    } cases[] = {{48, false, true}, {49, false, false}, {10, true, false}};
    for (const Case& k : cases) {
        Frame od = make_frame(), nw = make_frame();
        for (int i = 0; i < 2; ++i) {
            ScenePrim& o = add_prim(*od);
            ScenePrim& n = add_prim(*nw);
            o.kind = n.kind = kKindLine;
            for (int v = 0; v < 3; ++v) {
                o.x[v] = int16_t(20 + i * 30 + (v == 1 ? 10 : 0)), o.y[v] = int16_t(20 + (v == 2 ? 1 : 0));
                n.x[v] = int16_t(o.x[v] + k.shift), n.y[v] = o.y[v];
            }
            if (k.flip && i == 1) std::swap(n.x[0], n.x[1]);  // one member drawn the other way
        }
        ASSERT_EQ(render_pair(*od, *nw, 0.5, 0, 0, 320, 240, 0, 0), 1);
        const PgpuTriangle& t = sc().out_tri[0];
        const double moved = t.v[0].x - 20;  // half way when paired, the whole shift when not
        EXPECT_DOUBLE_EQ(moved, k.paired ? k.shift / 2.0 : double(k.shift)) << k.shift;
    }
}

}  // namespace

// ---- Placement paths, fades, clipping and the debug records ----

// Vertex 0 is behind the near plane's margin (its W below 0.5): the record
// moves in screen space, vertex 0 from where the older frame drew it, vertex
// 2 by its history, vertex 1 (no history) staying where the newer frame drew
// it. The ordinary path would have dropped the whole triangle back to 2D.
TEST_F(InBetween, ARecordNearTheCameraMovesInScreenSpace) {
    Frame od = make_frame(), nw = make_frame();
    ScenePrim& p = add_prim(*nw);
    pose(p, 0, 0x11, 100, 100, 0.4f);
    pose(p, 1, 0x13, 140, 100, 50);
    pose(p, 2, 0x15, 100, 140, 50);
    p.near_mask = 1;
    const float a[3] = {80 * 2.0f, 100 * 2.0f, 2}, c[3] = {90 * 50.0f, 140 * 50.0f, 50};
    insert_vertex(*od, 0x11, a);
    insert_vertex(*od, 0x15, c);
    const uint64_t near = sc().scr_near.get();
    ASSERT_EQ(render_pair(*od, *nw, 0.5, 0, 0, 320, 240, 0, 0), 1);
    EXPECT_EQ(sc().scr_near.get() - near, 1u);
    const PgpuTriangle& t = sc().out_tri[0];
    EXPECT_NEAR(t.v[0].x, 90, 1e-3);
    EXPECT_NEAR(t.v[0].q, 1 / 1.2, 1e-3);  // W half way from 2 to 0.4
    EXPECT_NEAR(t.v[1].x, 140, 1e-3);
    EXPECT_NEAR(t.v[2].x, 95, 1e-3);
    EXPECT_EQ(sc().out_fix[0], 2);  // only vertex 1 is left for the motion field
}

// A full-screen fade: coloured from the older frame's fade of the same rank
// while smooth fades are on, drawn in its own colour otherwise.
TEST_F(InBetween, ScreenFadesBlendFromTheOlderFadeAtTheSamePlace) {
    SceneModule& s = sc();
    struct Case {
        int32_t fades;
        bool older;
        float red;
        uint64_t blended, unpaired;
    } cases[] = {
        {1, true, 0.5f * 128 / 255, 1, 0},
        {0, true, 128.0f / 255, 0, 0},
        {1, false, 128.0f / 255, 0, 1},
    };
    for (const Case& k : cases) {
        s.sw.fade_dbg = k.fades;
        Frame od = make_frame(), nw = make_frame();
        const auto fade = [](SceneFrame& f, uint32_t rgb) {
            ScenePrim& p = add_prim(f);
            p.blend = 0;
            const int16_t xs[3] = {0, 320, 0}, ys[3] = {0, 0, 240};
            for (int i = 0; i < 3; ++i) p.x[i] = xs[i], p.y[i] = ys[i], p.colour[i] = rgb;
        };
        if (k.older) fade(*od, 0x000000);
        fade(*nw, 0x808080);
        const uint64_t blended = s.fade[1].get(), unpaired = s.fade[2].get();
        ASSERT_EQ(render_pair(*od, *nw, 0.5, 0, 0, 320, 240, 0, 0), 1);
        EXPECT_NEAR(s.out_tri[0].v[0].r, k.red, 1e-4) << k.fades << k.older;
        EXPECT_EQ(s.fade[1].get() - blended, k.blended);
        EXPECT_EQ(s.fade[2].get() - unpaired, k.unpaired);
    }
    s.sw.fade_dbg = -1;
}

// A flagged sprite fades from its older counterpart's colours; without a
// counterpart a sprite marked as fading is scaled by alpha.
TEST_F(InBetween, FlaggedSpritesTakeTheirColourFromTheOlderCounterpart) {
    for (bool counterpart : {true, false}) {
        Frame od = make_frame(), nw = make_frame();
        ScenePrim& p = add_prim(*nw);
        ScenePrim& o = add_prim(*od);
        for (int k = 0; k < 3; ++k) {
            const float x = 50.0f + 20 * float(k == 1), y = 50.0f + 20 * float(k == 2);
            pose(p, k, 0x41 + 2 * uint64_t(k), x, y, 100);
            pose(o, k, 0x41 + 2 * uint64_t(k), x, y, 100);
            insert_vertex(*od, p.vertex_key[k], p.pos[k]);
            p.colour[k] = 0xF8F8F8, o.colour[k] = 0x000000;
        }
        p.flag_mask = 7, p.flags_or = 2;
        if (!counterpart) od->prim_count = 0;
        otri_build(*od);
        ASSERT_EQ(render_pair(*od, *nw, 0.25, 0, 0, 320, 240, 0, 0), 1);
        EXPECT_NEAR(sc().out_tri[0].v[0].r, 0.25f * 248 / 255, 1e-4) << counterpart;
    }
}

// An in-between triangle that leaves its drawing area is clipped to the area's
// box (one pixel of margin left and top, two right and bottom); one wholly
// outside is not drawn. With the box off it goes to the renderer as it is.
TEST_F(InBetween, TrianglesLeavingTheirAreaAreClippedToItsBox) {
    SceneModule& s = sc();
    struct Case {
        int32_t box;
        float right;
        int min_tris;
        bool outside;
    } cases[] = {{1, 400, 2, false}, {0, 400, 1, false}, {1, 2000, 0, true}};
    for (const Case& k : cases) {
        s.sw.clip_box = k.box;
        Frame od = make_frame(), nw = make_frame();
        ScenePrim& p = add_prim(*nw);
        pose(p, 0, 0x61, k.outside ? 1500 : 300, 100, 100);
        pose(p, 1, 0x63, k.right, 100, 100);
        pose(p, 2, 0x65, k.outside ? 1500 : 300, 200, 100);
        for (int v = 0; v < 3; ++v) insert_vertex(*od, p.vertex_key[v], p.pos[v]);
        const uint64_t out = s.clip[1].get();
        ASSERT_EQ(render_pair(*od, *nw, 0.5, 0, 0, 320, 240, 0, 0), 1);
        EXPECT_GE(int(FakeGpu::last_n), k.min_tris) << k.box << " " << k.right;
        EXPECT_EQ(s.clip[1].get() - out, k.outside ? 1u : 0u);
        for (uint32_t i = 0; k.box && i < FakeGpu::last_n; ++i)
            for (const PgpuVertex& v : s.out_tri[i].v) EXPECT_LE(v.x, 321.0 + 1e-3);
        if (!k.box) {
            EXPECT_NEAR(s.out_tri[0].v[1].x, 400, 1e-3);
        }
    }
    s.sw.clip_box = 1;
}

// Two vertices whose depths trade places between the frames: each moves at a
// different pace, so half way the triangle is twice as long as in either frame.
TEST_F(InBetween, StretchStatisticsCatchATriangleGrowingBetweenFrames) {
    SceneModule& s = sc();
    s.sw.str_on = 1;
    kw1_scene_command("str", nullptr, 0);
    struct Case {
        float wa_old, wa_new;
        uint64_t stretched;
    } cases[] = {{1000, 1, 1}, {100, 100, 0}};
    for (const Case& k : cases) {
        Frame od = make_frame(), nw = make_frame();
        ScenePrim& p = add_prim(*nw);
        pose(p, 0, 0x71, 20, 0, k.wa_new);
        pose(p, 1, 0x73, 40, 0, k.wa_old);
        pose(p, 2, 0x75, 20, 10, 100);
        const float a[3] = {0, 0, k.wa_old}, b[3] = {20 * k.wa_new, 0, k.wa_new}, c[3] = {0, 10 * 100, 100};
        insert_vertex(*od, 0x71, a);
        insert_vertex(*od, 0x73, b);
        insert_vertex(*od, 0x75, c);
        const uint64_t before = s.str.stretched.get();
        ASSERT_EQ(render_pair(*od, *nw, 0.5, 0, 0, 320, 240, 0, 0), 1);
        EXPECT_EQ(s.str.stretched.get() - before, k.stretched) << k.wa_old;
    }
    char out[1024];
    kw1_scene_command("str", out, sizeof out);
    EXPECT_NE(std::strstr(out, "\"stretched\":1"), nullptr) << out;
    EXPECT_NE(std::strstr(out, "\"e\":[\"LLL l0"), nullptr) << out;
    s.sw.str_on = 0;
}

// The probe point collects the triangles drawn over it; a large black
// triangle is listed as dark. Both show through the debug command.
TEST_F(InBetween, TheProbeAndTheDarkListReportWhatWasDrawn) {
    char out[1024];
    kw1_scene_command("probe 20 20", out, sizeof out);
    Frame od = make_frame(), nw = make_frame();
    ScenePrim& p = add_prim(*nw);
    const int16_t xs[3] = {10, 60, 10}, ys[3] = {10, 10, 60};
    for (int k = 0; k < 3; ++k) p.x[k] = xs[k], p.y[k] = ys[k];
    ScenePrim& q = add_prim(*nw);
    const int16_t qx[3] = {200, 210, 200}, qy[3] = {200, 200, 210};
    for (int k = 0; k < 3; ++k) q.x[k] = qx[k], q.y[k] = qy[k], q.colour[k] = 0xFFFFFF;
    ASSERT_EQ(render_pair(*od, *nw, 0.5, 0, 0, 320, 240, 0, 0), 1);
    kw1_scene_command("probe 20 20", out, sizeof out);
    EXPECT_NE(std::strstr(out, "\"total\":1,\"hits\":[\"SSS"), nullptr) << out;
    kw1_scene_command("dark", out, sizeof out);
    EXPECT_STREQ(out, "{\"dark\":[[10,10,60,60,\"band0 proj0 tex0 semi-1 fill0 rgb000000\"]]}");
    kw1_scene_command("probe", out, sizeof out);  // off again
}

// How the newer frame's primitives find partners, by class: a world vertex
// whose key is in the older table, an actor vertex the older frame had in
// conflict, a vertex without a key, and a 2D sprite of the main list.
TEST_F(InBetween, PairStatisticsCountPartnersByClass) {
    SceneModule& s = sc();
    for (auto& row : s.ps)
        for (Ctr& c : row) c.clear();
    Frame od = make_frame(), nw = make_frame();
    ScenePrim& p = add_prim(*nw);
    pose(p, 0, 0x81, 10, 10, 100);
    pose(p, 1, 0x83, 30, 10, 100);
    pose(p, 2, 0, 10, 30, 100);
    p.vertex_class[0] = 1, p.vertex_class[1] = 2;
    insert_vertex(*od, 0x81, p.pos[0]);
    insert_vertex(*od, 0x83, p.pos[1]);
    od->vertex_state[fold16(0x83)] = kVtxConflicting;
    for (SceneFrame* f : {od.get(), nw.get()}) {
        ScenePrim& q = add_prim(*f);
        q.kind = kKindSprite;
        const int16_t xs[3] = {100, 116, 100}, ys[3] = {50, 50, 66};
        for (int k = 0; k < 3; ++k) q.x[k] = xs[k], q.y[k] = ys[k];
    }
    pair_stats(*od, *nw);
    struct Row {
        int bucket;
        uint64_t total, paired, conflicting;
    } rows[] = {{0, 1, 1, 0}, {1, 1, 0, 1}, {5, 1, 0, 0}, {6, 1, 1, 0}, {7, 0, 0, 0}};
    for (const Row& r : rows) {
        EXPECT_EQ(s.ps[r.bucket][0].get(), r.total) << r.bucket;
        EXPECT_EQ(s.ps[r.bucket][1].get(), r.paired) << r.bucket;
        EXPECT_EQ(s.ps[r.bucket][2].get(), r.conflicting) << r.bucket;
    }
}

// Precise vertices drawn at one pixel of a frame share the first one's
// sub-pixel position, unless they are a pixel apart or at different depths.
TEST(SmWeld, VerticesOnOnePixelShareTheirPrecisePosition) {
    SceneModule& s = sc();
    s.seq += 7;  // a frame no earlier weld belongs to
    ScenePrim p{};
    float x = 10.25f, y = 20.5f;
    weld(p, 10, 20, 300, &x, &y);
    struct Case {
        float x, y;
        uint16_t depth;
        float want_x;
    } cases[] = {
        {10.75f, 20.25f, 300, 10.25f},  // taken
        {10.75f, 20.25f, 0, 10.25f},    // an unknown depth does not stop it
        {10.75f, 20.25f, 302, 10.75f},  // another surface
        {11.25f, 20.5f, 300, 11.25f},   // a pixel apart
    };
    for (const Case& c : cases) {
        float cx = c.x, cy = c.y;
        weld(p, 10, 20, c.depth, &cx, &cy);
        EXPECT_EQ(cx, c.want_x) << c.x << " " << c.depth;
    }
    s.seq += 1;
    float nx = 10.75f, ny = 20.25f;
    weld(p, 10, 20, 300, &nx, &ny);
    EXPECT_EQ(nx, 10.75f) << "a new frame starts with no welds";
}

// A packet of the turning object whose vertex 2 lost its 3D position: that
// vertex is solved on the group's plane and the triangle turned with the rest.
TEST_F(InBetween, ATurningTriangleWithoutAVertexPositionIsSolvedOnTheGroupsPlane) {
    SceneModule& s = sc();
    s.sw.spin_drop = 0;  // the packet itself would drop the group
    for (int32_t word : {1, 0}) {
        s.sw.spin_word = word;
        const Cloud c = turned_cloud(0.8, 3, 24);
        Frame od = make_frame(), nw = make_frame();
        turned_object(*od, *nw, c);
        ScenePrim& p = add_prim(*nw);
        p = nw->prims[0];
        p.posed_mask = 3, p.vertex_key[2] = 0, p.max_m = 1;
        p.drawn_mask = 7;
        const uint64_t words = s.spins_ctr[6].get();
        ASSERT_EQ(render_pair(*od, *nw, 0.5, 0, 0, 320, 240, 0, 0), 1);
        EXPECT_EQ(s.spins_ctr[6].get() - words, word ? 1u : 0u);
        ASSERT_NE(spin_of(0x51), nullptr);
        // Turned, every vertex is placed; otherwise the packet, whose key set the older frame never drew,
        // keeps all three vertices where they were drawn, for the motion field.
        const auto at = std::find(FakeGpu::sources.begin(), FakeGpu::sources.end(), uint64_t(8));
        ASSERT_NE(at, FakeGpu::sources.end());
        EXPECT_EQ(s.out_fix[at - FakeGpu::sources.begin()], word ? 0 : 7) << word;
    }
    s.sw.spin_drop = 1, s.sw.spin_word = 1;
}

// A subdivided source of a turning object whose group was dropped is drawn
// once, whole, in place of its pieces; a source that cannot be rebuilt is
// drawn piece by piece and counted once per packet.
TEST_F(InBetween, ADroppedGroupsSubdividedSourceIsRebuiltWhole) {
    SceneModule& s = sc();
    struct Case {
        uint8_t count;
        uint64_t rebuilt, fallback;
        int pieces_drawn;
    } cases[] = {{4, 1, 0, 0}, {0, 0, 1, 2}};
    for (const Case& k : cases) {
        const Cloud c = turned_cloud(0.8, 3, 24);
        Frame od = make_frame(), nw = make_frame();
        turned_object(*od, *nw, c);
        nw->prims[7].projected = 1;  // a bad member: the group must not spin
        SceneSubSource& src = nw->sub_sources[0];
        src = SceneSubSource{};
        src.count = k.count, src.object = 0x51;
        for (int v = 0; v < 4; ++v) {
            const auto& b = c.b[size_t(v)];
            src.pos[v][0] = float(b[0]), src.pos[v][1] = float(b[1]), src.pos[v][2] = float(b[2]);
        }
        nw->sub_source_count = 1;
        const uint32_t first = nw->prim_count;
        for (int piece = 0; piece < 2; ++piece) {
            ScenePrim& p = add_prim(*nw);
            p = nw->prims[piece];
            p.sub_source = 1, p.packet_addr = 0x80100000u;
        }
        const uint64_t rebuilt = s.spins_ctr[9].get(), fallback = s.spins_ctr[10].get();
        ASSERT_EQ(render_pair(*od, *nw, 0.5, 0, 0, 320, 240, 0, 0), 1);
        ASSERT_NE(spin_of(0x51), nullptr);
        EXPECT_TRUE(spin_of(0x51)->dropped);
        EXPECT_EQ(s.spins_ctr[9].get() - rebuilt, k.rebuilt) << int(k.count);
        EXPECT_EQ(s.spins_ctr[10].get() - fallback, k.fallback) << int(k.count);
        int whole = 0, second = 0;
        for (uint64_t srcw : FakeGpu::sources) whole += srcw == first, second += srcw == first + 1;
        if (k.rebuilt) {
            EXPECT_GE(whole, 2) << "both halves of the quad";
            EXPECT_EQ(second, 0) << "the other piece is left out";
        } else {
            EXPECT_EQ(whole + second, k.pieces_drawn);
        }
    }
}

// A turning prim drawn along its group: a textured one samples the given
// snapshot with the renderer's filter (plain for an unwelded prim under
// filter 2), an untextured one keeps the caller's material and its colours
// lose their low bits; the material's box is widened by one pixel before and
// two after; a prim wholly behind its near plane emits nothing.
TEST_F(InBetween, ATurningPrimIsDrawnAlongItsGroupAsTheMaterialSays) {
    SceneModule& s = sc();
    SpinGroup g{};
    g.id = 0x51, g.state = 1, g.theta = 1.0, g.scale_x = g.scale_y = 1;
    g.rot[0] = g.rot[4] = g.rot[8] = 1, g.axis[2] = 1;  // at alpha 0 the older pose: the positions as given
    struct Case {
        uint8_t tex, welded;
        float w, max_m, right;
        uint8_t depth_mode;
        uint32_t tris;
        uint8_t filter;
        uint64_t snapshot;
    } cases[] = {
        {1, 0, 100, 50, 300, 0, 1, 0, 77},   // unwelded under filter 2: plain sampling
        {1, 1, 100, 50, 300, 0, 1, 2, 77},
        {0, 0, 100, 50, 300, 0, 1, 3, 5},    // the caller's material as it is
        {0, 0, 100, 50, 321, 0, 1, 3, 5},    // on the widened edge: inside
        {0, 0, 100, 50, 330, 0, 2, 3, 5},    // past it: cut into two
        {0, 0, 40, 50, 300, 0, 0, 3, 5},     // behind the near plane
        {0, 0, 100, 50, 300, 0x20, 1, 3, 5}, // precise depth rides along
    };
    const int32_t filter = s.filter, persp = s.persp;
    s.filter = 2, s.persp = 1;
    for (const Case& k : cases) {
        ScenePrim p{};
        p.kind = kKindPoly, p.blend = -1, p.tex_kind = k.tex, p.welded = k.welded;
        p.max_m = k.max_m, p.depth_mode = k.depth_mode;
        const float xs[3] = {10, k.right, 10}, ys[3] = {10, 10, 30};
        for (int v = 0; v < 3; ++v) {
            pose(p, v, 0x2001 + 2 * uint64_t(v), xs[v], ys[v], k.w);
            p.colour[v] = 0xFFFFFF, p.depth[v] = k.w + 0.5f;
            p.u[v] = uint8_t(4 * v), p.v[v] = uint8_t(8 * v);
        }
        PgpuState m{};
        m.snapshot = 5, m.filter = 3, m.area_x1 = 319, m.area_y1 = 239;
        const uint32_t first = 40;
        const uint32_t n = spin_emit(g, p, m, 77, 0.0, 0, 0, 0x500000007ull, first);
        ASSERT_EQ(n - first, k.tris) << k.right << " w " << k.w;
        if (!k.tris) continue;
        const PgpuTriangle& t = s.out_tri[first];
        EXPECT_EQ(t.reserved, 7u);
        EXPECT_EQ(t.state, first);
        EXPECT_EQ(t.flags, 64u | k.depth_mode) << "a polygon with depths, perspective-correct";
        EXPECT_EQ(s.out_fix[first], 0);
        EXPECT_EQ(s.out_mat[first].filter, k.filter) << int(k.tex) << int(k.welded);
        EXPECT_EQ(s.out_mat[first].snapshot, k.snapshot);
        EXPECT_EQ(s.out_mat[first].area_x1, 319) << "the material is copied, not widened";
        EXPECT_NEAR(t.v[0].x, 10, 1e-4);
        EXPECT_NEAR(t.v[0].q, 1.0 / k.w, 1e-7);
        EXPECT_NEAR(t.v[2].r, k.tex ? 1.0f : 248.0f / 255, 1e-6);
        EXPECT_EQ(t.v[2].u, k.tex ? 8.0f : 0.0f);
        EXPECT_EQ(t.v[2].v, k.tex ? 16.0f : 0.0f);
        EXPECT_NEAR(t.v[1].z, k.depth_mode ? k.w + 0.5f : k.w, 1e-4);
    }
    s.filter = filter, s.persp = persp;
}

// A watched group that did not turn far enough is written out once, with
// every newer triangle of the object and its vertices' pairs.
TEST_F(InBetween, AWatchedGroupThatStaysStillIsWrittenOnce) {
    const fs::path dir = fs::temp_directory_path() / ("psxv_sm_watch_" + std::to_string(getpid()));
    fs::create_directories(dir);
    kw1_scene_set_diag_dir(dir.string().c_str());
    char out[256];
    kw1_scene_command("spinwatch 51 watch.txt", out, sizeof out);
    ASSERT_STREQ(out, "{\"armed\":\"00000051\"}");
    const Cloud c = turned_cloud(0.34, 3, 24);
    Frame od = make_frame(), nw = make_frame();
    turned_object(*od, *nw, c);
    otri_build(*od);
    spin_build(*od, *nw);
    std::ifstream in(dir / "watch.txt");
    std::string line;
    int tris = 0, verts = 0, paired = 0;
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_EQ(line.rfind("seq ", 0), 0u) << line;
    while (std::getline(in, line)) {
        tris += line.rfind("tri ", 0) == 0;
        verts += line.rfind("  v ", 0) == 0;
        paired += line.find(" pr1 ") != std::string::npos;
    }
    EXPECT_EQ(tris, 8);
    EXPECT_EQ(verts, 24);
    EXPECT_EQ(paired, 24);
    EXPECT_EQ(sc().watch_grp.load(), 0) << "written once";
    kw1_scene_set_diag_dir(".");
    fs::remove_all(dir);
}

// A flagged sprite the newer frame no longer draws fades out in place while
// sprite sorting is observed; one with a vertex behind W 1 is not drawn.
TEST_F(InBetween, ADyingSpriteFadesOutInPlace) {
    SceneModule& s = sc();
    struct Case {
        int32_t sprites;
        float w;
        int drawn;
    } cases[] = {{1, 100, 1}, {1, 0.9f, 0}, {0, 100, 0}};
    for (const Case& k : cases) {
        s.sw.sprite_on = k.sprites;
        Frame od = make_frame(), nw = make_frame();
        ScenePrim& o = add_prim(*od);
        pose(o, 0, 0x91, 50, 50, k.w);
        pose(o, 1, 0x93, 66, 50, 100);
        pose(o, 2, 0x95, 50, 66, 100);
        o.flag_mask = 7, o.flags_or = 4;
        for (uint32_t& c : o.colour) c = 0xF8F8F8;
        ScenePrim& p = add_prim(*nw);
        pose(p, 0, 0xA1, 10, 10, 100);
        pose(p, 1, 0xA3, 20, 10, 100);
        pose(p, 2, 0xA5, 10, 20, 100);
        ASSERT_EQ(render_pair(*od, *nw, 0.25, 0, 0, 320, 240, 0, 0), 1);
        EXPECT_EQ(of_kind(4), k.drawn) << k.sprites << " " << k.w;
        if (k.drawn) {
            const auto at = std::find_if(FakeGpu::sources.begin(), FakeGpu::sources.end(),
                                         [](uint64_t src) { return src >> 32 == 4; });
            EXPECT_NEAR(s.out_tri[at - FakeGpu::sources.begin()].v[0].r, 0.75f * 248 / 255, 1e-4);
        }
    }
    s.sw.sprite_on = 0;
}

// How far a record reaches past the guest width decides how a wide layout
// stretches it: a full-width backdrop out to both margins, other records
// only moved to the guest picture's place in the wide output.
TEST_F(InBetween, AWideLayoutMovesRecordsAndStretchesFullWidthOnes) {
    struct Case {
        uint8_t shape;
        int16_t x0, x1;
        int16_t blend;
        int want;
    } cases[] = {
        {3, 0, 320, -1, 3},   // a fill from the left edge
        {3, 8, 320, -1, 0},
        {4, -4, 330, 0, 3},   // a semi-transparent rectangle over the whole width
        {4, -4, 330, -1, 0},  // an opaque one stays
        {1, 10, 330, -1, 2},  // past the right edge only
        {0, 0, 320, -1, 3},   // any shape that spans the width, as the listing shows it
    };
    for (const Case& c : cases) {
        ScenePrim p{};
        p.shape = c.shape, p.blend = c.blend;
        p.x[0] = c.x0, p.x[1] = c.x1, p.x[2] = c.x0, p.y[2] = 240;
        EXPECT_EQ(widened(p, 320, 240), c.want) << int(c.shape) << " " << c.x0 << " " << c.x1;
    }
    Frame od = make_frame(), nw = make_frame();
    ScenePrim& sprite = add_prim(*nw);
    sprite.kind = kKindSprite;
    const int16_t sx[3] = {0, 16, 0}, sy[3] = {0, 0, 16};
    for (int k = 0; k < 3; ++k) sprite.x[k] = sx[k], sprite.y[k] = sy[k];
    ScenePrim& back = add_prim(*nw);
    back.shape = 1;
    const int16_t bx[3] = {0, 320, 0}, by[3] = {0, 0, 240};
    for (int k = 0; k < 3; ++k) back.x[k] = bx[k], back.y[k] = by[k];
    ASSERT_EQ(render_pair(*od, *nw, 0.5, 0, 0, 320, 240, 428, 54), 1);
    const SceneModule& s = sc();
    EXPECT_NEAR(s.out_tri[0].v[0].x, 54, 1e-9);
    EXPECT_EQ(s.out_mat[0].area_x0, 0);
    EXPECT_EQ(s.out_mat[0].area_x1, 427);
    EXPECT_NEAR(s.out_tri[1].v[0].x, 0, 1e-9);
    EXPECT_NEAR(s.out_tri[1].v[1].x, 428, 1e-9);
}
