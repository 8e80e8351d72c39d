// The native 4:3 fallback: the title's choices, the scene evidence of each
// frame (GTE projections, primitives past the 4:3 edges, HUD tags, movies)
// and the decision held across a retained scene.
#include <gtest/gtest.h>

#include "host/startup/session_reset.h"
#include "host/startup/title_handout.h"
#include "psx_gpu.h"
#include "psx_gpu_precision.h"
#include "psx_widescreen.h"

namespace {

struct WsFallback : ::testing::Test {
    void SetUp() override {
        gpu_init();
        gpu_write_gp1(0x08000001u);  // 320 x 240, 15-bit
        gpu_write_gp1(0x03000000u);
        gpu_ws_reset_for_tests();
    }
    void TearDown() override { gpu_ws_reset_for_tests(); }
    static void next_frame() { gpu_ws_on_vblank(); }
    static void overhang(int prims) {
        for (int i = 0; i < prims; ++i) psx_ws_note_overhang_prim();
    }
};

TEST_F(WsFallback, TitleChoicesDecideBeforeAnyEvidence) {
    // Widescreen off answers "widened" (nothing to fall back from), even in a movie.
    gpu_write_gp1(0x08000011u);
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
    gpu_write_gp1(0x08000001u);

    // A title that configures nothing is widened in every frame but 24-bit ones.
    gpu_ws_configure(16, 9, 0, 0, 1);
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
    EXPECT_EQ(psx_ws_x_margin(), 53);
    next_frame();
    gpu_write_gp1(0x08000011u);
    EXPECT_EQ(gpu_ws_present_native_43(), 1);
    EXPECT_EQ(psx_ws_x_margin(), 0);
    gpu_write_gp1(0x08000001u);
    next_frame();

    // GTE game mode: widened while the GTE projected more than 2 vertices
    // within the last 45 frames.
    gpu_ws_set_gte_game_mode(1);
    EXPECT_EQ(gpu_ws_present_native_43(), 1);
    psx_ws_note_gte_project(3);
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
    for (int i = 0; i < 45; ++i) next_frame();
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
    next_frame();
    EXPECT_EQ(gpu_ws_present_native_43(), 1);

    // A gameplay gate whose word holds none of its values is final: native.
    psx_ws_note_gte_project(3);
    const uint32_t values[] = {7, 9};
    gpu_ws_set_gameplay_state_gate(0x1F800000u, values, 2);
    EXPECT_EQ(ws_game_mode(), 0);
    EXPECT_EQ(gpu_ws_present_native_43(), 1);

    // A native-scene predicate forces 4:3 whatever else holds.
    gpu_ws_reset_for_tests();
    gpu_ws_configure(16, 9, 0, 0, 1);
    gpu_ws_set_full_2d(1);
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
    gpu_ws_set_native_scene_predicate([] { return 1; });
    EXPECT_EQ(gpu_ws_present_native_43(), 1);
}

// Evidence only (the title chose GTE game mode off): HUD tags say gameplay,
// overhang in two frames running switches the latch on, and it holds for six
// frames after the last confirming one.
TEST_F(WsFallback, OverhangLatchHoldsSixFramesAfterTheLastConfirmation) {
    gpu_ws_configure(16, 9, 0, 0, 1);
    gpu_ws_set_gte_game_mode(0);
    overhang(10);
    EXPECT_EQ(ws_game_mode(), 0);  // no HUD tag: a menu, whatever the overhang
    EXPECT_EQ(gpu_ws_present_native_43(), 1);
    next_frame();
    psx_ws_note_hud_tag();
    overhang(4);  // the first frame of overhang after another: sustained
    EXPECT_EQ(ws_game_mode(), 1);
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
    int widened = 0;
    for (int i = 0; i < 20; ++i) {
        next_frame();
        psx_ws_note_hud_tag();
        overhang(3);  // three primitives are not overhang evidence
        if (gpu_ws_present_native_43()) break;
        ++widened;
    }
    // Confirmed for 6 frames by the overhang, then held 6 more: native on the 13th.
    EXPECT_EQ(widened, 12);

    // A single frame of overhang does not switch it on again; a world-3D
    // frame does not either while the latch is off.
    next_frame();
    psx_ws_note_hud_tag();
    overhang(4);
    psx_ws_note_gte_project(48);
    EXPECT_EQ(gpu_ws_present_native_43(), 1);
}

// A retained scene that opened native stays native while the predicate
// answers 2 at the same display origin, whatever the evidence says.
TEST_F(WsFallback, ARetainedSceneKeepsItsDecision) {
    static int answer = 0;
    gpu_ws_configure(16, 9, 0, 0, 2);
    gpu_ws_set_gte_game_mode(0);
    psx_mod_set_retained_scene_predicate([] { return answer; });
    answer = 1;
    EXPECT_EQ(gpu_ws_present_native_43(), 1);  // opened in a menu
    answer = 2;
    for (int i = 0; i < 4; ++i) {
        next_frame();
        psx_ws_note_hud_tag();
        overhang(4);
        EXPECT_EQ(gpu_ws_present_native_43(), 1) << i;
    }
    EXPECT_EQ(ws_nw_extra(), 0);
    // The scene ends: its evidence is forgotten, so widening needs two fresh frames.
    answer = 0;
    for (int expect : {1, 1, 0}) {
        next_frame();
        psx_ws_note_hud_tag();
        overhang(4);
        EXPECT_EQ(gpu_ws_present_native_43(), expect);
    }
    EXPECT_EQ(ws_nw_extra(), 106);
    // A scene opened widened stays widened at its display origin, even in a
    // menu; another origin is a new decision.
    answer = 1;
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
    answer = 2;
    for (int i = 0; i < 3; ++i) next_frame();
    EXPECT_EQ(ws_game_mode(), 0);
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
    gpu_write_gp1(0x05000000u | (240u << 10));  // display start y 240
    EXPECT_EQ(gpu_ws_present_native_43(), 1);
}

// The session reset takes back what a module of the last session installed
// (its predicates, the projection correction) and leaves the title's own
// widescreen: a title that configures nothing stays widened in each session.
TEST_F(WsFallback, ASessionResetDropsTheModulesScenePredicatesAndKeepsTheTitlesWidescreen) {
    gpu_ws_configure(16, 9, 0, 0, 2);
    for (int session = 0; session < 3; ++session) {
        ASSERT_TRUE(reset_session_state(false, TitleValues{})) << session;
        EXPECT_EQ(gpu_ws_present_native_43(), 0) << session;
        EXPECT_EQ(gpu_ws_native_wide_projection_correction(nullptr), 0) << session;
        EXPECT_EQ(ws_nw_extra(), 106) << session;
        // This session's module: a world scene it never reports, a menu it always does.
        psx_mod_set_world_scene_predicate([] { return 0; });
        psx_mod_set_retained_scene_predicate([] { return 0; });
        psx_mod_set_native_wide_projection_correction(1);
        next_frame();
        EXPECT_EQ(gpu_ws_present_native_43(), 1) << session;
        gpu_ws_set_native_scene_predicate([] { return 1; });
        EXPECT_EQ(gpu_ws_present_native_43(), 1) << session;
        next_frame();
    }
}

}  // namespace
