// Camera collision: the geometry's answer to "how far may the eye go" on
// hand-made faces, the face cache's probing and ageing, the captures from
// guest state, the camera update's easing on guest records, and the debug
// command's replies through the debug server.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>

#include "cpu_state.h"
#include "debug/server/debug_internal.h"
#include "mods/builtin/modules/gm_camera.h"
#include "mods/builtin/modules/gm_modules.h"
#include "mods/runtime/mod_launch_timing.h"
#include "psx_memory.h"

extern "C" void psx_machine_power_on(void);

using nlohmann::json;
using namespace gm;

namespace {

Face quad(const double v[4][3], uint32_t count = 4) {
    Face f{};
    std::memcpy(f.v, v, sizeof f.v);
    f.count = count;
    return f;
}

// A wall across the x axis at x = 44, 200 units square.
const double kWall[4][3] = {{44, -100, -100}, {44, 100, -100}, {44, 100, 100}, {44, -100, 100}};

struct CameraGeometry : ::testing::Test {
    void SetUp() override {
        CameraModule& m = cam();
        m.g.face_count = 0;
        cache_clear();
        m.c = Camera{};
        m.g.cam_valid = 0;
        // Counters start afresh, whatever ran before in this process.
        m.g.drawn_count = m.g.world_faces = m.g.bad_records = m.g.objects_seen = 0;
        m.g.holder_s1 = m.g.holder_s4 = m.g.object_faces = 0;
        m.g.attached_object = 0, m.g.holder_reg = 17;
        for (int i = 0; i < 3; ++i) m.c.box_lo[i] = -5000, m.c.box_hi[i] = 5000;
        m.c.box_valid = 1;
    }
    static void gathered(std::initializer_list<Face> faces) {
        Geometry& g = cam().g;
        g.face_count = 0;
        for (const Face& f : faces) g.faces[g.face_count++] = f;
    }
};

TEST_F(CameraGeometry, AWallAcrossTheBoomGivesTheHitBackedOffUntilClearOfIt) {
    const double p[3] = {0, 50, -50}, d[3] = {200, 0, 0};
    EXPECT_NEAR(crossing(p, d, kWall[0], kWall[1], kWall[2], 1.0), 0.22, 1e-12);
    gathered({quad(kWall)});
    // 0.22 less the 8-unit step, then steps of 0.04 until 40 units from the
    // wall: 40² = 1600 is not below 0.81 × 44² = 1568.16.
    EXPECT_NEAR(clear_limit(p, d), 0.02, 1e-9);
}

TEST_F(CameraGeometry, BothTrianglesOfAQuadBlock) {
    struct Case {
        double y, z;
        uint32_t count;
        double want;
    } cases[] = {
        {50, -50, 4, 0.02},  // through the first triangle (vertices 0, 1, 2)
        {-50, 50, 4, 0.02},  // through the second (0, 2, 3)
        {50, -50, 3, 0.02},  // the triangle alone still blocks its half
        {-50, 50, 3, 1.0},   // ... and not the other: nothing near enough to back off from
    };
    for (const Case& c : cases) {
        const double p[3] = {0, c.y, c.z}, d[3] = {200, 0, 0};
        gathered({quad(kWall, c.count)});
        EXPECT_NEAR(clear_limit(p, d), c.want, 1e-9) << c.y << "," << c.z << " count " << c.count;
    }
}

TEST_F(CameraGeometry, FloorsShortenOnlyByCrossingAndNothingGatheredLeavesTheBoomWhole) {
    const double floor[4][3] = {{-500, 0, -500}, {500, 0, -500}, {500, 0, 500}, {-500, 0, 500}};
    gathered({quad(floor)});
    const double down[3] = {0, 50, 0}, dd[3] = {0, -200, 0};
    EXPECT_NEAR(clear_limit(down, dd), 0.25 - 0.04, 1e-9);  // the hit less 8/len; no clearance pass
    const double above[3] = {0, 5, 0}, along[3] = {200, 0, 0};
    EXPECT_EQ(clear_limit(above, along), 1.0);  // 5 units over a floor is not a wall
    gathered({});
    EXPECT_EQ(clear_limit(above, along), 1.0);
    // A wall hit right at the start never goes below 0.
    gathered({quad(kWall)});
    const double at[3] = {44, 0, 0};
    EXPECT_EQ(clear_limit(at, along), 0.0);
}

TEST_F(CameraGeometry, PointTriangleDistanceInsideAtEdgesAndOnADegenerateEdge) {
    const double a[3] = {0, 0, 0}, b[3] = {10, 0, 0}, c[3] = {0, 10, 0}, n[3] = {0, 0, 100};
    struct Case {
        double p[3];
        double want;
    } cases[] = {
        {{2, 2, 5}, 25},    // above the inside: the plane distance
        {{5, -3, 0}, 9},    // beside edge a-b
        {{-3, -4, 0}, 25},  // beyond vertex a
        {{10, 10, 0}, 50},  // beyond the hypotenuse
        {{20, 0, 0}, 100},  // past b along a-b
    };
    for (const Case& k : cases) EXPECT_NEAR(face_dist2(k.p, a, b, c, n), k.want, 1e-9) << k.p[0] << "," << k.p[1];
    const double same[3] = {0, 0, 0}, p[3] = {3, 4, 0}, zn[3] = {0, 0, 0};
    EXPECT_NEAR(face_dist2(p, a, same, same, zn), 25, 1e-9);  // all edges zero-length: the first end
}

TEST_F(CameraGeometry, CacheProbesThirtyTwoSlotsAndAgesLevelAndObjectFacesApart) {
    Camera& c = cam().c;
    c.updates = 100;
    const Face f = quad(kWall);
    // Fill the 32 slots this face probes with fresh faces of other keys.
    const uint32_t start = 1u * 2481u ^ 2u * 2679u ^ 3u * 3645u;
    for (uint32_t i = 0; i < kProbes; ++i) {
        CacheSlot& s = cam().g.cache[(start + i) % kCacheSlots];
        s.key[0] = 1000 + i, s.stamp = 100, s.kind = 0, s.face = f;
    }
    EXPECT_FALSE(cache_add(f, 1, 2, 3, 0));
    // One of them gone stale: a level slot after 60 updates, an object slot after 10.
    CacheSlot& last = cam().g.cache[(start + kProbes - 1) % kCacheSlots];
    last.stamp = 40;
    EXPECT_FALSE(cache_add(f, 1, 2, 3, 0));
    last.stamp = 39;
    EXPECT_TRUE(cache_add(f, 1, 2, 3, 0));
    EXPECT_EQ(last.key[0], 1u);
    // The same keys replace their own slot.
    c.updates = 101;
    EXPECT_TRUE(cache_add(f, 1, 2, 3, 1));
    EXPECT_EQ(last.stamp, 101u);
    EXPECT_EQ(last.kind, 1u);
    // Outside the camera box nothing is stored.
    for (int i = 0; i < 3; ++i) c.box_lo[i] = 1000, c.box_hi[i] = 2000;
    EXPECT_FALSE(cache_add(f, 7, 8, 9, 0));

    cache_clear();
    for (int i = 0; i < 3; ++i) c.box_lo[i] = -5000, c.box_hi[i] = 5000;
    const double far[4][3] = {{1500, 0, 0}, {1600, 0, 0}, {1600, 10, 0}, {1500, 10, 0}};
    ASSERT_TRUE(cache_add(quad(kWall), 1, 1, 1, 0));
    ASSERT_TRUE(cache_add(quad(kWall), 2, 2, 2, 1));
    ASSERT_TRUE(cache_add(quad(far), 3, 3, 3, 0));  // beyond the pivot's window
    struct Age {
        uint32_t later;
        uint32_t want;
    } ages[] = {{0, 2}, {10, 2}, {11, 1}, {60, 1}, {61, 0}};
    for (const Age& a : ages) {
        c.updates = 101 + a.later;
        gather_faces();
        EXPECT_EQ(cam().g.face_count, a.want) << a.later << " updates later";
    }
}

// Guest state for the capture hooks: a view matrix in guest memory and the
// coprocessor's registers in a CPUState.
struct CameraCapture : CameraGeometry {
    CPUState cpu{};
    void SetUp() override {
        psx_machine_power_on();
        CameraGeometry::SetUp();
        cam().c.enabled = 1;
    }
    static void matrix(int16_t diag, int32_t tx, int32_t ty, int32_t tz) {
        const uint32_t w[8] = {uint32_t(uint16_t(diag)),
                               0,
                               uint32_t(uint16_t(diag)),
                               0,
                               uint32_t(uint16_t(diag)),
                               uint32_t(tx),
                               uint32_t(ty),
                               uint32_t(tz)};
        for (uint32_t i = 0; i < 8; ++i) psx_write_word(0x80130CD8u + 4 * i, w[i]);
    }
    // The coprocessor holds the same view: identity rotation, translation t.
    void gte_view(int32_t tx, int32_t ty, int32_t tz) {
        cpu.gte_ctrl[0] = 0x1000, cpu.gte_ctrl[1] = 0, cpu.gte_ctrl[2] = 0x1000, cpu.gte_ctrl[3] = 0;
        cpu.gte_ctrl[4] = 0x1000;
        cpu.gte_ctrl[5] = uint32_t(tx), cpu.gte_ctrl[6] = uint32_t(ty), cpu.gte_ctrl[7] = uint32_t(tz);
    }
};

TEST_F(CameraCapture, ASingularMatrixIsIgnoredAndAGoodOneGivesTheEye) {
    matrix(0x1000, -100, 20, 300);
    world_matrix(&cpu, 0);
    ASSERT_EQ(cam().g.cam_valid, 1);
    EXPECT_NEAR(cam().g.drawn_eye[0], 100, 1e-9);
    EXPECT_NEAR(cam().g.drawn_eye[1], -20, 1e-9);
    EXPECT_NEAR(cam().g.drawn_eye[2], -300, 1e-9);
    EXPECT_EQ(cam().g.drawn_count, 1u);
    matrix(0, 5, 5, 5);
    world_matrix(&cpu, 0);
    EXPECT_EQ(cam().g.drawn_count, 1u);
    EXPECT_NEAR(cam().g.drawn_eye[0], 100, 1e-9);
    EXPECT_NEAR(cam().g.cam_inv[0], 1.0, 1e-12);
    cam().c.enabled = 0;  // off: not even read
    matrix(0x800, 1, 1, 1);
    world_matrix(&cpu, 0);
    EXPECT_EQ(cam().g.drawn_count, 1u);
}

TEST_F(CameraCapture, LevelFacesComeBackToWorldPositionsAndBadPointersAreCounted) {
    matrix(0x1000, -100, 0, 0);
    world_matrix(&cpu, 0);
    gte_view(-100, 0, 0);
    // Source vertices at 0x80140000 (8 bytes each), the projected array at 0x80150000 (12 each).
    const int16_t src[4][3] = {{144, -100, -100}, {144, 100, -100}, {144, 100, 100}, {144, -100, 100}};
    for (uint32_t i = 0; i < 4; ++i)
        for (uint32_t k = 0; k < 3; ++k) psx_write_half(0x80140000u + 8 * i + 2 * k, uint16_t(src[i][k]));
    cpu.gpr[3] = 0x80150000u, cpu.gpr[18] = 0x80140000u;
    cpu.gpr[8] = 0x80150000u, cpu.gpr[9] = 0x8015000Cu, cpu.gpr[10] = 0x80150018u, cpu.gpr[25] = 0x80150024u;
    cpu.gpr[24] = 0x80000000u;  // a quad
    render_face(&cpu, 0);
    EXPECT_EQ(cam().g.world_faces, 1u);
    cam().c.follow_pivot[0] = cam().c.follow_pivot[1] = cam().c.follow_pivot[2] = 0;
    gather_faces();
    ASSERT_EQ(cam().g.face_count, 1u);
    const Face& f = cam().g.faces[0];
    EXPECT_EQ(f.count, 4u);
    EXPECT_NEAR(f.v[3][0], 144, 1e-9);  // the view translation cancels against the capture's
    EXPECT_NEAR(f.v[3][2], 100, 1e-9);
    // The fourth vertex's triangle blocks too: the face came in as a quad.
    const double p[3] = {0, -50, 50}, d[3] = {200, 0, 0};
    EXPECT_LT(clear_limit(p, d), 1.0);

    for (uint32_t bad : {0x8014FFF4u, 0x80150010u}) {  // below the base; not a multiple of 12
        const uint32_t before = cam().g.bad_records, worlds = cam().g.world_faces;
        cpu.gpr[9] = bad;
        render_face(&cpu, 0);
        EXPECT_EQ(cam().g.bad_records, before + 1);
        EXPECT_EQ(cam().g.world_faces, worlds);
    }
}

TEST_F(CameraCapture, ObjectFacesNearThePivotOrOnAnAttachedObjectAreSkipped) {
    matrix(0x1000, 0, 0, 0);
    world_matrix(&cpu, 0);
    gte_view(0, 0, 0);
    const auto tri = [this](int16_t x) {
        cpu.gte_data[0] = uint32_t(uint16_t(x)), cpu.gte_data[1] = 0;
        cpu.gte_data[2] = uint32_t(uint16_t(x)) | 0x00640000u, cpu.gte_data[3] = 0;
        cpu.gte_data[4] = uint32_t(uint16_t(x)), cpu.gte_data[5] = 100;
        object_face(&cpu, 0);
    };
    tri(100);  // within 160 of the pivot at the origin: the followed character
    EXPECT_EQ(cam().g.object_faces, 0u);
    tri(400);
    EXPECT_EQ(cam().g.object_faces, 1u);
    // An attached object: register 17 names a record whose word at +24 is set.
    psx_write_word(0x80160000u + 24, 1);
    cpu.gpr[17] = 0x80160000u, cpu.gpr[20] = 0x80160002u;
    object_begin(&cpu, 0);
    EXPECT_EQ(cam().g.holder_s1, 1u);
    EXPECT_EQ(cam().g.holder_s4, 0u);
    tri(400);
    EXPECT_EQ(cam().g.object_faces, 1u);
    cpu.gpr[17] = 0;
    object_begin(&cpu, 0);
    tri(400);
    EXPECT_EQ(cam().g.object_faces, 2u);
}

}  // namespace

extern "C" int psx_mod_register_command(const char* name, psx::ModCommandFn callback);

namespace {

// Guest records of one camera update: the followed character, the camera
// record and the title's pointer chain to the active camera.
struct CameraUpdate : CameraCapture {
    char out_[4096];
    static constexpr uint32_t kT = 0x80170000u, kK = 0x80171000u, kGp = 0x80172000u;
    static constexpr uint32_t kP1 = 0x80173000u, kP2 = 0x80173100u;
    void SetUp() override {
        CameraCapture::SetUp();
        cpu.gpr[16] = kT, cpu.gpr[17] = kK, cpu.gpr[28] = kGp;
        psx_write_word(kGp + 284, kP1);
        psx_write_word(kP1, kP2);
        psx_write_word(kP2, kK);
        psx_write_word(kK + 32, 0);
        psx_write_word(0x8011BC98u, 0);
        for (uint32_t i = 0; i < 3; ++i) psx_write_word(kT + 156 + 4 * i, 0);
    }
    // The title sets its eye each update; the module may shorten it.
    int32_t update(int32_t eye_x) {
        psx_write_word(kK + 20, uint32_t(eye_x));
        psx_write_word(kK + 24, 0);
        psx_write_word(kK + 28, 0);
        apply_camera(&cpu, 0);
        return int32_t(psx_read_word(kK + 20));
    }
    static void wall_at(double x) {
        const double w[4][3] = {{x, -100, -100}, {x, 100, -100}, {x, 100, 100}, {x, -100, 100}};
        cache_add(quad(w), 11, 12, 13, 0);
    }
};

TEST_F(CameraUpdate, AWallCutsTheBoomAtOnceAndItEasesBackOutAfterFourUpdates) {
    wall_at(150);
    // 0.75 less the step, then back to 40 units from the wall: 110 of 200.
    EXPECT_EQ(update(200), 110);
    EXPECT_EQ(cam().c.hits, 1u);
    cache_clear();
    const int32_t want[] = {110, 110, 110, 110, 134, 158, 182, 200};
    for (int32_t w : want) EXPECT_EQ(update(200), w);
    EXPECT_EQ(cam().c.fraction, 1.0);

    // With or without smoothing a wall in the way drops the boom at once.
    cam().c.smoothing = 0;
    wall_at(150);
    EXPECT_EQ(update(200), 110);
}

TEST_F(CameraUpdate, AWallOnlyOnThePredictedBoomIsApproachedAStepAtATime) {
    struct Case {
        int32_t smoothing;
        int32_t second;
    } cases[] = {{1, 160}, {0, 170}};
    for (const Case& k : cases) {
        SetUp();
        cam().c.smoothing = k.smoothing;
        cam().c.pace_rate = 0;  // the prediction alone, no plans
        // A wall beside the boom: the character walks toward it along z.
        const double w[4][3] = {{150, -100, 30}, {150, 100, 30}, {150, 100, 130}, {150, -100, 130}};
        cache_add(quad(w), 21, 22, 23, 0);
        const auto at_z = [this](int32_t z) {
            psx_write_word(kT + 164, uint32_t(z));
            psx_write_word(kK + 20, 200);
            psx_write_word(kK + 24, 0);
            psx_write_word(kK + 28, uint32_t(z));
            apply_camera(&cpu, 0);
            return int32_t(psx_read_word(kK + 20));
        };
        EXPECT_EQ(at_z(0), 200);
        EXPECT_EQ(at_z(20), k.second) << "smoothing " << k.smoothing;  // 40 or 30 toward the predicted 110
        EXPECT_EQ(at_z(40), 110);                                      // in the way now: at once
        EXPECT_EQ(cam().c.hits, 1u);
    }
}

TEST_F(CameraUpdate, TheEyeIsLeftAloneWhenChecksFailOrOnlyWatching) {
    struct Case {
        const char* what;
        int32_t eye;
        void (*spoil)();
        bool runs;
    } cases[] = {
        {"boom of exactly 32", 32, [] {}, true},
        {"boom under 32", 31, [] {}, false},
        {"another camera is active", 200, [] { psx_write_word(kP2, kK + 64); }, false},
        {"the camera record is busy", 200, [] { psx_write_word(kK + 32, 1); }, false},
        {"the excluded game state", 200, [] { psx_write_word(0x8011BC98u, 0x04000400u); }, false},
    };
    for (const Case& c : cases) {
        SetUp();
        wall_at(20);
        c.spoil();
        const uint32_t runs = cam().c.runs;
        EXPECT_EQ(update(c.eye), c.eye) << c.what;
        EXPECT_EQ(cam().c.runs - runs, c.runs ? 1u : 0u) << c.what;
        if (!c.runs) { EXPECT_EQ(cam().c.shown, -1.0) << c.what; }
    }
    SetUp();
    wall_at(150);
    cam().c.enabled = 2;
    EXPECT_EQ(update(200), 200);
    EXPECT_EQ(cam().c.runs, 1u);
    EXPECT_NEAR(cam().c.fraction, 110.0 / 200.0, 1e-12);
}

TEST_F(CameraUpdate, AForcedFractionWritesTheEyeAtThatShareOfTheBoom) {
    char out[256];
    kw1_camera_command("z50", out, sizeof out);
    EXPECT_EQ(json::parse(out)["force"], 0.5);
    EXPECT_EQ(update(200), 100);
    EXPECT_EQ(update(300), 150);
}

TEST_F(CameraUpdate, SteadyHoldsTheBoomWhenTheTitleShortensItAndFollowsItAsItGrows) {
    char out[256];
    kw1_camera_command("t1", out, sizeof out);
    ASSERT_EQ(json::parse(out)["steady"], 1);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(update(300), 300);
    // The title pulls its eye in by 100: the shown boom falls 15 an update, past the title's own.
    const int32_t want[] = {285, 270, 255, 240, 225, 210, 200, 200};
    for (int32_t w : want) {
        EXPECT_EQ(update(200), w);
        if (w > 200) {
            EXPECT_GT(json::parse((kw1_camera_command("", out, sizeof out), out))["frac"].get<int>(), 4096) << w;
        }
    }
    // The title lets it out again: the shown boom follows 8 an update.
    EXPECT_EQ(update(300), 208);
    EXPECT_EQ(update(300), 216);
    // A wall on the held boom still cuts it: about 40 units short of the wall at 250
    // (within one 8-unit back-off step), still longer than the title's boom.
    SetUp();
    kw1_camera_command("t1", out, sizeof out);
    for (int i = 0; i < 3; ++i) update(300);
    wall_at(250);
    EXPECT_NEAR(update(200), 206, 4);
    // Without steady the title's shorter boom is taken at once.
    SetUp();
    for (int i = 0; i < 3; ++i) update(300);
    EXPECT_EQ(update(200), 200);
}

TEST_F(CameraUpdate, EveryReplyIsJsonThroughTheDebugServer) {
    ASSERT_EQ(psx_mod_register_command("kw1_camera", kw1_camera_command), 1);
    matrix(0x1000, 0, 0, 0);
    world_matrix(&cpu, 0);
    wall_at(150);
    for (int i = 0; i < 14; ++i) update(200 + i);
    kw1_camera_command("s", out_, sizeof out_);
    update(200);
    const auto server = [](const std::string& args) {
        const std::string line = json({{"cmd", "kw1_camera"}, {"args", args}}).dump();
        return json::parse(debug_server_run_line(line.c_str()));
    };
    for (const char* a : {"",  "?",   "n", "o", "t1", "t0", "tx",    "k40", "k", "p30", "p", "z0",
                          "r", "r20", "e", "s", "f0", "f1", "f9999", "l",   "v", "m",   "x", "1"}) {
        json r;
        ASSERT_NO_THROW(r = server(a)) << a;
        EXPECT_EQ(r["ok"], true) << a;
        const bool text = a[0] == 's' || a[0] == 'x';
        EXPECT_EQ(r["reply"].is_string(), text) << a << ": " << r.dump();
    }
    const json status = server("")["reply"];
    EXPECT_EQ(status["runs"], 15);
    EXPECT_EQ(status["faces"], 1);
    EXPECT_EQ(server("r20")["reply"]["reg"], 20);
    EXPECT_EQ(server("k40")["reply"]["min"], 40);
    EXPECT_EQ(server("l")["reply"].size(), 12u);
    EXPECT_EQ(server("v")["reply"][11][0], 14);
    const json f = server("f0")["reply"];
    EXPECT_EQ(f["count"], 1);
    EXPECT_EQ(f["f"][0].size(), 12u);  // the wall's four vertices
    EXPECT_EQ(server("x")["reply"].get<std::string>().find('|') != std::string::npos, true);

    // Cut at any size, a listing still parses (or is empty when nothing fits).
    for (const char* a : {"", "l", "v", "f0", "e", "m"})
        for (int32_t size : {1, 8, 40, 100, 200, 400, 1024}) {
            std::string buf(size_t(size), '\x7f');
            const int32_t n = kw1_camera_command(a, buf.data(), size);
            const std::string t(buf.c_str());
            ASSERT_EQ(size_t(n), t.size()) << a << " at " << size;
            if (!t.empty()) { EXPECT_TRUE(json::accept(t)) << a << " at " << size << ": " << t; }
        }
}

}  // namespace
