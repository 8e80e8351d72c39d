// The VR layer without a headset runtime: enabling is refused with a clear
// line and no session, and what mods use without a headset (injected input
// and hands, the head-pose adjustment, surfaces, the mirror setting) keeps
// its rules.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "present/frame/plat_openxr.h"

namespace {

// Builds a record that the override accepts, so a case that changes one field shows the effect of
// that field alone. Both controllers are active, but the trigger and squeeze are marked active
// only for controller 0; the masking check further down relies on that.
OpenXrInput good_input() {
    OpenXrInput in{};
    in.size = sizeof in;
    in.focused = 1;
    in.active[0] = in.active[1] = 1;
    in.trigger_active[0] = in.squeeze_active[0] = 1;
    return in;
}

// The refusal is said once in the process: a mod that asks every frame does
// not flood the log.
TEST(OpenXr, EnablingIsRefusedWithoutARuntimeAndNoSessionStarts) {
    // Static, so that a repeated run of the test in the same process still expects the line only
    // from the very first ask.
    static bool refused_before = false;
    for (int ask = 0; ask < 2; ask++) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(psx_mod_openxr_enable(1), 0);
        const std::string said = testing::internal::GetCapturedStderr();
        const bool told = said.find("VR refused: this build has no OpenXR runtime") != std::string::npos;
        // Across the two asks told must be true, then false, while the return value stays 0 both
        // times: only the message is limited, not the refusal.
        EXPECT_EQ(told, !refused_before) << said;
        refused_before = true;
    }
    EXPECT_EQ(psx_mod_openxr_enable(0), 1);
    OpenXrStats st;
    // The 0xAB fill makes a field that the call leaves unwritten show up as nonzero instead of
    // passing for a zero.
    std::memset(&st, 0xAB, sizeof st);
    psx_openxr_stats(&st);
    ASSERT_NE(st.stage, nullptr);
    EXPECT_STREQ(st.stage, "not_compiled");
    EXPECT_EQ(st.compiled + st.enabled + st.initialized + st.running + st.frame_open, 0u);
    EXPECT_EQ(st.submitted + st.failures + st.surface_uploads, 0u);
    EXPECT_EQ(psx_openxr_session_active(), 0);
    // What would reach a runtime answers 0 and writes nothing.
    EXPECT_EQ(psx_mod_openxr_native_surface(2, 1, 100), 0);
    EXPECT_EQ(psx_mod_openxr_native_surface(0, 0, 0), 0);
    EXPECT_EQ(psx_mod_openxr_begin(1024, 512, 1000), 0);
    // 1024 and 1025 get the same answer, so this pair shows the refusal without a session and says
    // nothing about a size limit.
    EXPECT_EQ(psx_mod_openxr_begin(1025, 512, 1000), 0);
    EXPECT_EQ(psx_mod_openxr_quad(1, 1, 1), 0);
    // The marker in the first byte would be lost even if the call only zeroed the buffer.
    uint8_t view[64] = {7};
    EXPECT_EQ(psx_mod_openxr_view(0, view), 0);
    EXPECT_EQ(view[0], 7);
    EXPECT_EQ(psx_mod_openxr_end(1), 0);
    psx_openxr_stats(nullptr);  // no crash
    EXPECT_EQ(psx_openxr_interp_gate(1, 1, 1, 1), 1);
    EXPECT_EQ(psx_openxr_interp_gate(1, 0, 1, 1), 0);
}

// The override is shared state that stays in force between calls, so the steps build on each
// other: bad records are refused, an accepted one is masked on reading, and a null override at the
// end brings back the plain snapshot.
TEST(OpenXr, InjectedInputFollowsItsRules) {
    psx_openxr_enable(0);
    // Each setter breaks at most one rule. The stick range includes 1.0 but not 1.0001, a trigger
    // may not go below 0, and the button mask has four bits, so 15 passes and 16 does not. NaN
    // must be refused explicitly, because it compares false with both ends of a range.
    const struct {
        const char* what;
        void (*set)(OpenXrInput&);
        int want;
    } cases[] = {
        {"stick 1.0", [](OpenXrInput& i) { i.stick[0][0] = 1.0f; }, 1},
        {"stick 1.0001", [](OpenXrInput& i) { i.stick[1][1] = 1.0001f; }, 0},
        {"trigger -0.0001", [](OpenXrInput& i) { i.trigger[0] = -0.0001f; }, 0},
        {"buttons 16", [](OpenXrInput& i) { i.buttons[0] = 16; }, 0},
        {"size 95", [](OpenXrInput& i) { i.size = 95; }, 0},
        {"NaN squeeze", [](OpenXrInput& i) { i.squeeze[1] = NAN; }, 0},
        {"focused 2", [](OpenXrInput& i) { i.focused = 2; }, 0},
    };
    for (const auto& c : cases) {
        // A fresh record for each case keeps one case's bad value from failing the next.
        OpenXrInput in = good_input();
        c.set(in);
        EXPECT_EQ(psx_openxr_input_override(&in), c.want) << c.what;
    }
    OpenXrInput in = good_input();
    in.buttons[0] = 15, in.buttons_active[0] = 5;
    in.stick[0][0] = 0.5f;
    in.trigger[0] = 0.7f, in.trigger[1] = 0.9f;  // controller 1's trigger is not active
    ASSERT_EQ(psx_openxr_input_override(&in), 1);
    OpenXrInput out{};
    out.size = sizeof out;
    ASSERT_EQ(psx_mod_openxr_input(&out), 1);
    // Pressed buttons are masked by the active ones: 15 & 5 = 5.
    EXPECT_EQ(out.buttons[0], 5u);
    EXPECT_EQ(out.synthetic, 1u);
    EXPECT_FLOAT_EQ(out.stick[0][0], 0.5f);
    EXPECT_FLOAT_EQ(out.trigger[0], 0.7f);
    EXPECT_FLOAT_EQ(out.trigger[1], 0.0f);
    const uint64_t seq = out.sequence;
    // Unfocused: the values go, the controllers stay.
    in.focused = 0;
    ASSERT_EQ(psx_openxr_input_override(&in), 1);
    ASSERT_EQ(psx_openxr_input(&out), 1);
    EXPECT_EQ(out.sequence, seq + 1);
    EXPECT_EQ(out.buttons[0], 0u);
    EXPECT_FLOAT_EQ(out.stick[0][0], 0.0f);
    EXPECT_FLOAT_EQ(out.trigger[0], 0.0f);
    EXPECT_EQ(out.active[0], 1u);
    // Without an override every snapshot resets the hands.
    ASSERT_EQ(psx_openxr_input_override(nullptr), 1);
    OpenXrHands h{};
    h.size = sizeof h;
    ASSERT_EQ(psx_openxr_hands(&h), 1);
    const uint64_t hseq = h.sequence;
    ASSERT_EQ(psx_openxr_input(&out), 1);
    ASSERT_EQ(psx_openxr_input(&out), 1);
    EXPECT_EQ(out.synthetic, 0u);
    ASSERT_EQ(psx_openxr_hands(&h), 1);
    // Exactly two input snapshots lie between the two hand reads, so the sequence moves by two;
    // reading the hands does not move it.
    EXPECT_EQ(h.sequence, hseq + 2);
    // A reset leaves -1, which no real age can be, so a caller has to test for it before using the
    // age as a time.
    EXPECT_EQ(h.age_ms, -1);
    out.size = 90;
    EXPECT_EQ(psx_openxr_input(&out), 0);
}

TEST(OpenXr, InjectedHandsAreCheckedAndInactivePosesCleared) {
    psx_openxr_enable(0);
    OpenXrHands h{};
    h.size = sizeof h;
    h.focused = 1, h.origin_valid = 1;
    // The squared length is 1.6, too far from a unit quaternion. The same number is accepted below
    // once origin_valid is 0, so the flag decides whether the origin is checked at all.
    h.origin_orientation_xyzw[3] = std::sqrt(1.6);
    EXPECT_EQ(psx_openxr_hands_override(&h), 0);
    h.origin_valid = 0;
    EXPECT_EQ(psx_openxr_hands_override(&h), 1);
    // Flags 4 alone: the pose numbers are not checked.
    h.origin_valid = 1, h.origin_orientation_xyzw[3] = 1;
    h.pose[0][0] = {1, 4, {0, 0, 0}, {0, 0, 0, 0}};
    // The first number is the active mark and the second the flags: this pose has flags 1 but is
    // not active, so it is accepted and reads back with flags 0.
    h.pose[1][1] = {0, 1, {0.5f, 1, 0}, {0, 0, 0, 1}};
    EXPECT_EQ(psx_openxr_hands_override(&h), 1);
    OpenXrHands out{};
    out.size = sizeof out;
    ASSERT_EQ(psx_mod_openxr_hands(&out), 1);
    EXPECT_EQ(out.synthetic, 1u);
    EXPECT_EQ(out.pose[0][0].flags, 4u);
    EXPECT_EQ(out.pose[1][1].flags, 0u);  // not active: cleared
    // A pose with bit 0 must carry a real orientation.
    h.pose[0][1] = {1, 1, {0, 0, 0}, {0, 0, 0, 0}};
    EXPECT_EQ(psx_openxr_hands_override(&h), 0);
    // The orientation is valid this time, so the refusal comes from the position value 101 alone.
    h.pose[0][1] = {1, 1, {0, 0, 101}, {0, 0, 0, 1}};
    EXPECT_EQ(psx_openxr_hands_override(&h), 0);
    // The recenter takes a number above that of the last hands read, so a reader can tell poses
    // from before and after it.
    const uint64_t seq = psx_mod_openxr_recenter();
    EXPECT_GT(seq, out.sequence);
    ASSERT_EQ(psx_openxr_hands_override(nullptr), 1);
    ASSERT_EQ(psx_openxr_hands(&out), 1);
    EXPECT_EQ(out.synthetic, 0u);
}

TEST(OpenXr, PoseAdjustment) {
    EXPECT_EQ(psx_openxr_pose_pitch_override(90.5), 0);
    EXPECT_EQ(psx_openxr_pose_pitch_override(INFINITY), 0);
    EXPECT_EQ(psx_openxr_pose_override(0, 11, 0), 0);
    // The limit itself is allowed: 90 passes where 90.5 was refused. The refused calls above must
    // not leave anything armed that would change the sums below.
    ASSERT_EQ(psx_openxr_pose_pitch_override(90), 1);
    ASSERT_EQ(psx_openxr_pose_override(0, 0.1, 0), 1);
    double q[2][4] = {{0, 0, 0, 1}, {0, 0, 0, 1}}, p[2][3] = {{0, 1.5, 0}, {0.06, 1.5, 0}};
    psx_openxr_pose_bob(q, p);
    // A turn of 90 degrees about x is the quaternion (sin 45, 0, 0, cos 45), and both of those are
    // sqrt(0.5).
    const double r = std::sqrt(0.5);
    EXPECT_NEAR(q[0][0], r, 1e-12);
    EXPECT_NEAR(q[0][3], r, 1e-12);
    EXPECT_NEAR(p[1][1], 1.6, 1e-12);
    psx_openxr_pose_clear();
    // The adjustment is applied in place to what it is given, so if it were still armed this
    // second call would raise the height from 1.6 to 1.7.
    psx_openxr_pose_bob(q, p);
    EXPECT_NEAR(p[1][1], 1.6, 1e-12);  // disarmed
}

TEST(OpenXr, SurfacesNeedAValidRecordAndAnOpenFrame) {
    psx_openxr_enable(0);
    std::vector<uint8_t> px(4 * 4 * 4, 200);
    OpenXrSurface sf{};
    sf.size = sizeof sf;
    sf.index = 1, sf.width = sf.height = 4;
    // The orientation needs only roughly unit length: 1.004 squared is about 1.008 and passes,
    // 1.006 squared is about 1.012 and does not.
    sf.orientation[3] = 1.004f;
    sf.width_m = sf.height_m = 0.5f;
    sf.pixels = px.data();
    EXPECT_EQ(psx_openxr_surface_valid(&sf), 1);
    sf.orientation[3] = 1.006f;
    EXPECT_EQ(psx_openxr_surface_valid(&sf), 0);
    sf.orientation[3] = 1;
    EXPECT_EQ(psx_mod_openxr_surface(&sf), 0);  // no frame open
    // Marks a frame as open by hand, since without a runtime no begin call can do it.
    openxr_set_frame_for_test(1, 1);
    ASSERT_EQ(psx_mod_openxr_surface(&sf), 1);
    px[0] = 1;  // the layer keeps its own copy
    OpenXrSurface got{};
    ASSERT_EQ(psx_openxr_surface_get(1, &got), 1);
    EXPECT_EQ(got.pixels[0], 200);
    EXPECT_EQ(psx_openxr_surface_get(0, &got), 0);
    OpenXrStats st{};
    psx_openxr_stats(&st);
    EXPECT_EQ(st.surface_uploads, 1u);
    // The buffer holds only 4 by 4 pixels, so this record has to be refused before any pixel is
    // read.
    sf.width = 1025;
    EXPECT_EQ(psx_openxr_surface(&sf), 0);
    openxr_set_frame_for_test(0, 0);
    EXPECT_EQ(psx_openxr_surface_get(1, &got), 0);
    psx_openxr_shutdown();
    // The frame is opened again so that the 0 below comes from the emptied slot and not from a
    // closed frame.
    openxr_set_frame_for_test(1, 1);
    EXPECT_EQ(psx_openxr_surface_get(1, &got), 0);  // shutdown dropped the slots
    openxr_set_frame_for_test(0, 0);
}

TEST(OpenXr, MirrorModeFromTheEnvironment) {
    // "0anything" shows that text after a leading 0 is ignored, while "2x" is not taken as "2" and
    // falls back to 1, the same mode as an empty or unset variable.
    const struct {
        const char* value;
        int mode;
    } cases[] = {{"2x", 1}, {"r", 3}, {"right", 3}, {"0anything", 0}, {"sbs", 2}, {"2", 2}, {"", 1}};
    for (const auto& c : cases) {
        setenv("PSX_VR_DESKTOP_MIRROR", c.value, 1);
        // The reread makes the value just set take effect; without it a mode from an earlier case
        // could still be in use.
        xr_mirror_reread_for_test();
        EXPECT_EQ(xr_mirror_mode(), c.mode) << c.value;
        EXPECT_EQ(xr_mirror_active(), 0);  // never running here
    }
    unsetenv("PSX_VR_DESKTOP_MIRROR");
    xr_mirror_reread_for_test();
    EXPECT_EQ(xr_mirror_mode(), 1);
}

}  // namespace
