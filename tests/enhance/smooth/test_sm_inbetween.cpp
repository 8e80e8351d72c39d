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

#include "mods/builtin/smooth/sm_inbetween.h"
#include "mods/builtin/smooth/sm_scene.h"
#include "mods/builtin/smooth/sm_state.h"

using namespace sm;
namespace fs = std::filesystem;

#include "sm_inbetween_util.h"

namespace {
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
        if (g) { EXPECT_NEAR(g->theta, k.angle, 1e-4); }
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
    float(*a)[3] = rep_pairs_a();
    float(*b)[3] = rep_pairs_b();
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
