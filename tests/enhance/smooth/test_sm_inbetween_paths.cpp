// The smooth-motion in-between frame, continued: placement paths, fades,
// clipping, welding and the debug records.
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
        if (!k.box) { EXPECT_NEAR(s.out_tri[0].v[1].x, 400, 1e-3); }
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
        {1, 0, 100, 50, 300, 0, 1, 0, 77},  // unwelded under filter 2: plain sampling
        {1, 1, 100, 50, 300, 0, 1, 2, 77},   {0, 0, 100, 50, 300, 0, 1, 3, 5},  // the caller's material as it is
        {0, 0, 100, 50, 321, 0, 1, 3, 5},                                       // on the widened edge: inside
        {0, 0, 100, 50, 330, 0, 2, 3, 5},                                       // past it: cut into two
        {0, 0, 40, 50, 300, 0, 0, 3, 5},                                        // behind the near plane
        {0, 0, 100, 50, 300, 0x20, 1, 3, 5},                                    // precise depth rides along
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
        {3, 0, 320, -1, 3},                       // a fill from the left edge
        {3, 8, 320, -1, 0},  {4, -4, 330, 0, 3},  // a semi-transparent rectangle over the whole width
        {4, -4, 330, -1, 0},                      // an opaque one stays
        {1, 10, 330, -1, 2},                      // past the right edge only
        {0, 0, 320, -1, 3},                       // any shape that spans the width, as the listing shows it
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
