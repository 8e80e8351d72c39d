// Smooth motion end to end: a guest program drawing one keyed triangle at 30
// or 20 frames per second through the module's hooked sites, presented at
// every vertical blank through the OpenGL presentation GPU; every present is
// captured and each in-between picture must show the triangle at its
// fraction of the way between the frame on screen and the next one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "mods/builtin/smooth/sm_scene.h"
#include "mods/builtin/smooth/sm_state.h"
#include "gl/gl_renderer.h"
#include "gpu/gpu_backend.h"
#include "mods/runtime/mod_plugins.h"
#include "mods/runtime/mod_runtime.h"
#include "present/scene/presentation.h"
#include "psx_gpu.h"
#include "psx_pgxp.h"
#include "tests/gte/pgxp_guest_util.h"
#include "tests/mods/mods_runtime_util.h"

using namespace PSXVantroV4;
using namespace mods_test;

namespace {

struct Present {
    bool repeat = false, shown = false;
    uint64_t newer = 0;
    int k = 0, hold = 0;
    double pixel_x = 0, pixel_y = 0, vertex_x = 0;
    int pixels = 0;
};

struct Capture {
    uint32_t hold = 2;
    uint32_t blanks = 0;
    int32_t last_y = -1;
    std::vector<Present> presents;
};
Capture g_cap;

void on_blank() {
    Capture& c = g_cap;
    if (c.blanks == 0) {
        // The triangle's texture page, one colour (the machine came up with an empty VRAM).
        std::vector<uint16_t> white(32 * 32, 0x7FFF);
        gr_vram_upload_begin(512, 0, 32, 32);
        gr_vram_upload_commit(512, 0, 32, 32, white.data());
        psx_host_write_word(0x80100008u, c.hold);
    }
    psx_host_write_word(0x80100004u, ++c.blanks);
    const int32_t y = psx_read_word(0x80100000u) ? 240 : 0;
    Present p;
    p.repeat = c.last_y == y;
    c.last_y = y;
    int32_t rect[4] = {};
    uint32_t fbo = 0, tex = 0;
    int scale = 0;
    p.shown = presentation_gpu_source(0, y, 320, 240, 0, 0, p.repeat, rect, &fbo, &tex, &scale) != 0;
    sm::SceneModule& s = sm::sc();
    p.newer = s.rt_latest.load();
    p.k = s.k, p.hold = s.hold;
    if (p.shown) {
        std::vector<uint8_t> px(320 * 240 * 4);
        EXPECT_EQ(psx_presentation_gpu_read_rgba(px.data(), px.size(), rect[0], rect[1], 320, 240), 1);
        double sx = 0, sy = 0;
        for (int yy = 0; yy < 240; ++yy)
            for (int xx = 0; xx < 320; ++xx)
                if (px[size_t(yy * 320 + xx) * 4] > 128) sx += xx, sy += yy, ++p.pixels;
        if (p.pixels) p.pixel_x = sx / p.pixels, p.pixel_y = sy / p.pixels;
        const PgpuTriangle& t = s.out_tri[0];
        p.vertex_x = (t.v[0].x + t.v[1].x + t.v[2].x) / 3;
    }
    c.presents.push_back(p);
}

std::string manifest() {
    return "format_version = 14\nid = \"kw1\"\nversion = \"1.0.0\"\nname = \"K\"\n[[target]]\ngame_id = \"*\"\n"
           "[[feature]]\nid = \"main\"\nname = \"Main\"\ndefault_enabled = true\n"
           "[[plugin]]\nfeature = \"main\"\nid = \"kw1.scene\"\n";
}

class SmoothMotion : public RuntimeDir {
  protected:
    static void SetUpTestSuite() {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        gl_ok_ = gl_renderer_open_offscreen(1);
    }
    static void TearDownTestSuite() {
        if (gl_ok_) gl_renderer_shutdown();
    }
    void SetUp() override {
        RuntimeDir::SetUp();
        if (!gl_ok_) GTEST_SKIP() << "no OpenGL context";
        kw1_register_scene();
        setenv("KW1_60FPS", "1", 1);
        ASSERT_TRUE(mod_plugin_registered("kw1.scene"));
        package("kw1", manifest());
        const fs::path iso = make_iso("x.iso", {{"SYSTEM.CNF", "BOOT = cdrom:\\MAIN.EXE;1\r\n"}});
        std::string error;
        ASSERT_TRUE(mod_runtime_initialize(mods.string(), "SLUS_000.01", 0, "", &error)) << error;
        ASSERT_TRUE(mod_runtime_commit(iso.string(), &error, true)) << error;
        mod_runtime_activate_plugins();
        ASSERT_EQ(sm::sc().sw.on, 1);
        pgxp_set_enabled(1);
    }
    void TearDown() override {
        unsetenv("KW1_60FPS");
        pgxp_set_enabled(0);
        RuntimeDir::TearDown();
    }
    // Runs the game at the given blanks per frame and checks every in-between present.
    void run_at(uint32_t hold) {
        g_cap = Capture{};
        g_cap.hold = hold;
        gpu_init();
        gr_set_backend(1);
        gr_init(gpu_get_vram_ptr());
        const uint64_t first = sm::sc().seq;  // the sequence number this run's first frame gets
        const GuestRunResult g = run_guest_in_process("sm_motion", 400'000'000, on_blank);
        ASSERT_TRUE(g.loaded);
        ASSERT_EQ(g.cpu.gpr[2], 0x600Du);
        int checked = 0;
        for (size_t i = 0; i < g_cap.presents.size(); ++i) {
            const Present& p = g_cap.presents[i];
            // Steady cadence: from the fifth frame on every repeated present shows an in-between picture.
            if (!p.repeat || p.newer < first + 4) continue;
            const double frame = double(p.newer - first);  // the newer frame; the older one is on screen
            ASSERT_TRUE(p.shown) << "present " << i << " newer " << p.newer;
            EXPECT_EQ(p.hold, int(hold));
            const double alpha = double(p.k) / hold;
            // Frame n has its centroid at 100 + 8n + 40/3.
            const double expect = 100 + 8.0 * (frame - 1) + 40.0 / 3 + 8 * alpha;
            EXPECT_NEAR(p.vertex_x, expect, 0.01) << "present " << i << " k " << p.k;
            EXPECT_NEAR(p.pixel_x, expect, 0.5) << "present " << i << " k " << p.k;
            EXPECT_NEAR(p.pixel_y, 100 + 40.0 / 3, 0.5);
            EXPECT_GT(p.pixels, 700);
            ++checked;
        }
        EXPECT_GE(checked, int(7 * (hold - 1)));
    }
    static int gl_ok_;
};
int SmoothMotion::gl_ok_ = 0;

TEST_F(SmoothMotion, ThirtyFramesASecondShowTheTriangleHalfWay) { run_at(2); }

// A subdivided quad: the child's corner keeps the parent's vertex, its edge
// midpoints and centre become derived vertices with the weights their
// texture coordinates give.
TEST_F(SmoothMotion, SubdividedChildrenGetDerivedVertices) {
    sm::SceneModule& s = sm::sc();
    const uint64_t first = s.seq, calls = s.subs[0].get(), bound = s.subs[3].get();
    const GuestRunResult g = run_guest_in_process("sm_subdiv", 20'000'000);
    ASSERT_TRUE(g.loaded);
    ASSERT_EQ(g.cpu.gpr[2], 0x600Du);
    EXPECT_EQ(s.subs[0].get() - calls, 1u);
    EXPECT_EQ(s.subs[3].get() - bound, 4u);
    const sm::SceneFrame& f = s.rec[first % sm::kSlots];
    ASSERT_EQ(f.seq.load(), first);
    ASSERT_EQ(f.prim_count, 2u);
    const sm::ScenePrim& a = f.prims[0];
    const sm::ScenePrim& b = f.prims[1];
    EXPECT_EQ(a.posed_mask, 7);
    EXPECT_NE(a.sub_source, 0);
    EXPECT_EQ(f.sub_source_count, 1);
    EXPECT_EQ(sm::derived_find(f, a.vertex_key[0]), -1);  // the corner is the parent's own vertex
    struct Want {
        uint64_t key;
        float w[4];
    } want[] = {{a.vertex_key[1], {0.5f, 0.5f, 0, 0}},
                {a.vertex_key[2], {0.5f, 0, 0.5f, 0}},
                {b.vertex_key[2], {0.25f, 0.25f, 0.25f, 0.25f}}};
    for (const Want& w : want) {
        const int32_t d = sm::derived_find(f, w.key);
        ASSERT_GE(d, 0);
        for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(f.derived[d].weight[i], w.w[i]) << i;
        EXPECT_EQ(f.derived[d].parent[0], a.vertex_key[0]);
    }
    // Every vertex sits where it was drawn: 20 pixels between corner and midpoints.
    EXPECT_NEAR(a.pos[1][0] / a.pos[1][2] - a.pos[0][0] / a.pos[0][2], 20.0f, 1e-3f);
    EXPECT_NEAR(a.pos[2][1] / a.pos[2][2] - a.pos[0][1] / a.pos[0][2], 20.0f, 1e-3f);
}

TEST_F(SmoothMotion, TwentyFramesASecondShowItAtOneAndTwoThirds) { run_at(3); }

}  // namespace
