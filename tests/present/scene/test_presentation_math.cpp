// Presentation timing, the scene library's frame rules, blending and
// clipping, and the head-mounted-display view maths.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "present/scene/presentation.h"

namespace {

// Calculations are checked against values worked out by hand, without opening a window or an
// OpenGL context. Scenes go through a fixed sequence of begin, resource, append and seal; sealed
// scenes are then sampled between two frames or turned into projected triangles. Small builders
// supply a neutral pose, a simple view and a single triangle, so a case changes only the numbers
// it is about. Many checks cover refusals, including what a later call returns after a failed one.
constexpr double kPi = 3.14159265358979323846;

// A zeroed pose is not neutral: its quaternion has no length and its scales are 0, which append
// refuses. The real part and the three scales must therefore be set to 1.
PresentationPose identity_pose() {
    PresentationPose p{};
    p.qw = 1, p.sx = p.sy = p.sz = 1;
    return p;
}

// With focal length 100 and centre 0 a point lands at 100 * x / z. The near distance must be above
// 0, or beginning a scene fails.
PresentationView plain_view() {
    PresentationView v{};
    v.camera = identity_pose();
    v.fx = v.fy = 100, v.cx = v.cy = 0, v.near_z = 1;
    return v;
}

TEST(PresentationTiming, PhaseAndExtraSlot) {
    double ph = -1;
    EXPECT_EQ(psx_presentation_phase(100, 200, 0, 150, &ph), 1);
    // (150 - 100) / (200 - 100) = 0.5; the end of the interval is included and gives exactly 1.
    EXPECT_DOUBLE_EQ(ph, 0.5);
    EXPECT_EQ(psx_presentation_phase(100, 200, 0, 200, &ph), 1);
    EXPECT_EQ(ph, 1.0);
    EXPECT_EQ(psx_presentation_phase(100, 200, 0, 99, &ph), 0);     // before start
    EXPECT_EQ(psx_presentation_phase(100, 200, 160, 150, &ph), 0);  // before earliest
    // Start and end are equal, so there is no length to divide by, and the call refuses even
    // though the time matches both.
    EXPECT_EQ(psx_presentation_phase(200, 200, 0, 200, &ph), 0);
    EXPECT_EQ(psx_presentation_phase(100, 200, 0, 150, nullptr), 0);

    PresentationSlot s{};
    // The slot lies one period after the first time. That leaves 16.7 - 8.3 = 8.4 million units
    // before the end, more than half a period, so it is granted.
    ASSERT_EQ(psx_presentation_extra_slot(1000, 1000 + 16'700'000, 8'300'000, 1, &s), 1);
    EXPECT_EQ(s.time, 1000u + 8'300'000);
    // The deadline allows a quarter of a period after the slot: 8,300,000 / 4 = 2,075,000.
    EXPECT_EQ(s.deadline, s.time + 8'300'000 / 4);
    EXPECT_NEAR(s.phase, 0.75, 0.01);
    // Here 16.7 - 12 = 4.7 million units remain, less than half the period, which is 6 million.
    EXPECT_EQ(psx_presentation_extra_slot(1000, 1000 + 16'700'000, 12'000'000, 1, &s), 0);  // < half a period left
    EXPECT_EQ(psx_presentation_extra_slot(1000, 1000 + 16'700'000, 8'300'000, 0, &s), 0);
    EXPECT_EQ(psx_presentation_extra_slot(1000, 1000 + 16'700'000, 8'300'000, 3, &s), 0);
}

TEST(PresentationPose, FromMatrixAndPointsRoundTrip) {
    // 90 degrees about z with scales 2, 3, 4 in the columns.
    const double m[9] = {0, -3, 0, 2, 0, 0, 0, 0, 4};
    const double t[3] = {5, 6, 7};
    PresentationPose p{};
    // The matrix is stored by rows, so the scales are the column lengths: (0, 2, 0) gives 2, (-3,
    // 0, 0) gives 3 and (0, 0, 4) gives 4.
    ASSERT_EQ(psx_presentation_pose_from_matrix(&p, m, t, 0), 1);
    // A quaternion holds half the angle: for 90 degrees both parts are the cosine and sine of 45
    // degrees, the square root of 0.5.
    EXPECT_NEAR(p.qw, std::sqrt(0.5), 1e-12);
    EXPECT_NEAR(p.qz, std::sqrt(0.5), 1e-12);
    EXPECT_DOUBLE_EQ(p.sx, 2);
    EXPECT_DOUBLE_EQ(p.sy, 3);
    EXPECT_DOUBLE_EQ(p.sz, 4);
    EXPECT_EQ(psx_presentation_pose_from_matrix(&p, m, t, 1), 0);  // not unit columns
    const double pt[3] = {1, 1, 1};
    double w[3], back[3];
    // The third argument picks the direction, 0 for forward and 1 for the inverse. Point (1, 1, 1)
    // goes to (2, 8, 11), and the inverse call has to bring it back.
    ASSERT_EQ(psx_presentation_pose_point(&p, pt, 0, w), 1);
    // The matrix applied directly: m * pt + t.
    EXPECT_NEAR(w[0], 0 - 3 + 0 + 5, 1e-9);
    EXPECT_NEAR(w[1], 2 + 6, 1e-9);
    EXPECT_NEAR(w[2], 4 + 7, 1e-9);
    ASSERT_EQ(psx_presentation_pose_point(&p, w, 1, back), 1);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(back[i], pt[i], 1e-9);

    // A mirror: negative determinant negates the x scale; refused as a unit pose.
    const double mirror[9] = {-1, 0, 0, 0, 1, 0, 0, 0, 1};
    ASSERT_EQ(psx_presentation_pose_from_matrix(&p, mirror, t, 0), 1);
    EXPECT_DOUBLE_EQ(p.sx, -1);
    EXPECT_EQ(psx_presentation_pose_from_matrix(&p, mirror, t, 1), 0);
    // The first two columns have a dot product of 0.1, so they are not perpendicular, and no
    // rotation with three scales can express the matrix.
    const double skew[9] = {1, 0.1, 0, 0, 1, 0, 0, 0, 1};
    EXPECT_EQ(psx_presentation_pose_from_matrix(&p, skew, t, 0), 0);
    const double nan_pt[3] = {NAN, 0, 0};
    EXPECT_EQ(psx_presentation_pose_point(&p, nan_pt, 0, w), 0);
}

// A scene with one resource and a single triangle item at depth z.
struct SceneFixture {
    // The scene belongs to this object and is destroyed with it, also when an ASSERT leaves the
    // case early. A copy would destroy the same scene twice, so pass the inner pointer instead.
    PresentationScene* s = psx_presentation_scene_create(8, 64, 4, 64);
    ~SceneFixture() { psx_presentation_scene_destroy(s); }
};

// Colours keep red in the lowest byte, so the three corners are red, green and blue. Position and
// texture coordinates grow together, from 0 to 1 and from 0 to 16.
std::vector<PresentationVertex> triangle(double z, double off = 0) {
    std::vector<PresentationVertex> v(3);
    v[0] = {off + 0, 0, z, 0, 0, 0xFF0000FFu, 0};
    v[1] = {off + 1, 0, z, 16, 0, 0xFF00FF00u, 0};
    v[2] = {off + 0, 1, z, 0, 16, 0xFFFF0000u, 0};
    return v;
}

// The item stores a pointer into v and does not own the vertices, so the vector has to stay alive
// and unchanged until the item is appended. Its resource index stays 0, which requires one
// resource to be registered in the frame first.
PresentationItem item_of(uint64_t key, const std::vector<PresentationVertex>& v, PresentationPose pose) {
    PresentationItem it{};
    it.key = key, it.mesh_a = 1, it.mesh_b = 2, it.pose = pose;
    it.vertices = v.data(), it.vertex_count = uint32_t(v.size());
    return it;
}

TEST(PresentationScene, FrameRulesFailTheFrameAndBlockTheSeal) {
    SceneFixture f;
    ASSERT_NE(f.s, nullptr);
    const PresentationView view = plain_view();
    const auto tri = triangle(10);
    const uint8_t blob[4] = {1, 2, 3, 4};
    uint32_t idx = 99;
    // Outside a frame: refused without failing.
    EXPECT_EQ(psx_presentation_scene_resource(f.s, blob, 4, &idx), 0);

    // A row spoils one field of a valid item. One resource is registered, so index 1 is the first
    // value out of range.
    struct Case {
        const char* what;
        void (*mutate)(PresentationItem&);
    } cases[] = {
        {"resource index equals the count", [](PresentationItem& it) { it.resource = 1; }},
        {"vertex count not a multiple of 3", [](PresentationItem& it) { it.vertex_count = 2; }},
        {"key 0", [](PresentationItem& it) { it.key = 0; }},
        {"flags above 7", [](PresentationItem& it) { it.flags = 8; }},
        {"zero scale", [](PresentationItem& it) { it.pose.sy = 0; }},
    };
    for (const auto& c : cases) {
        // Beginning again clears the failed state left by the previous row, so the rows do not
        // depend on one another.
        ASSERT_EQ(psx_presentation_scene_begin(f.s, 1, 1, &view), 1);
        ASSERT_EQ(psx_presentation_scene_resource(f.s, blob, 4, &idx), 1);
        EXPECT_EQ(idx, 0u);
        PresentationItem it = item_of(7, tri, identity_pose());
        c.mutate(it);
        // A refused append spoils the whole frame: the seal fails as well and no vertices are
        // reported.
        EXPECT_EQ(psx_presentation_scene_append(f.s, &it), 0) << c.what;
        EXPECT_EQ(psx_presentation_scene_seal(f.s), 0) << c.what;
        EXPECT_EQ(psx_presentation_scene_vertices(f.s), 0u);
    }
    // A duplicate key.
    ASSERT_EQ(psx_presentation_scene_begin(f.s, 1, 1, &view), 1);
    ASSERT_EQ(psx_presentation_scene_resource(f.s, blob, 4, &idx), 1);
    PresentationItem it = item_of(7, tri, identity_pose());
    EXPECT_EQ(psx_presentation_scene_append(f.s, &it), 1);
    // The first append with key 7 succeeded; the second is refused because keys must be unique
    // within a frame, and the seal then fails although one good item was added.
    EXPECT_EQ(psx_presentation_scene_append(f.s, &it), 0);
    EXPECT_EQ(psx_presentation_scene_seal(f.s), 0);
    // A good frame; resource bytes come back only once sealed.
    ASSERT_EQ(psx_presentation_scene_begin(f.s, 1, 1, &view), 1);
    ASSERT_EQ(psx_presentation_scene_resource(f.s, blob, 4, &idx), 1);
    EXPECT_EQ(psx_presentation_scene_append(f.s, &it), 1);
    uint64_t size = 9;
    EXPECT_EQ(psx_presentation_scene_resource_data(f.s, 0, &size), nullptr);
    ASSERT_EQ(psx_presentation_scene_seal(f.s), 1);
    const auto* data = static_cast<const uint8_t*>(psx_presentation_scene_resource_data(f.s, 0, &size));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(data[3], 4);
    EXPECT_EQ(psx_presentation_scene_vertices(f.s), 3u);
    // A bad view fails the begin.
    PresentationView bad = view;
    bad.near_z = 0;
    // The scene was sealed a moment ago, yet after a refused begin the seal fails, so the earlier
    // success does not carry over.
    EXPECT_EQ(psx_presentation_scene_begin(f.s, 1, 2, &bad), 0);
    EXPECT_EQ(psx_presentation_scene_seal(f.s), 0);
}

TEST(PresentationScene, SamplingBlendsPosesBetweenFrames) {
    SceneFixture a, b;
    const PresentationView view = plain_view();
    const auto tri = triangle(0);
    const uint8_t blob[1] = {0};
    uint32_t idx;
    PresentationPose pa = identity_pose(), pb = identity_pose();
    // The frames differ in depth, sideways position and rotation, so each blended part can be
    // checked by itself.
    pa.tz = 10;
    pb.tz = 20, pb.tx = 4;
    // b is also turned 90 degrees about z.
    pb.qw = std::cos(kPi / 4), pb.qz = std::sin(kPi / 4);
    // Both frames use the same second argument to begin and the same item key, 42, so the sampler
    // can pair the items. The time is a parameter because blending needs the first scene to be
    // earlier. An ASSERT in here leaves only the lambda, not the test.
    auto fill = [&](PresentationScene* s, uint64_t time, PresentationPose pose, uint32_t flags) {
        ASSERT_EQ(psx_presentation_scene_begin(s, 5, time, &view), 1);
        ASSERT_EQ(psx_presentation_scene_resource(s, blob, 1, &idx), 1);
        PresentationItem it = item_of(42, tri, pose);
        it.flags = flags;
        ASSERT_EQ(psx_presentation_scene_append(s, &it), 1);
        ASSERT_EQ(psx_presentation_scene_seal(s), 1);
    };
    fill(a.s, 1, pa, 0);
    fill(b.s, 2, pb, 0);
    PresentationSample out[3];
    PresentationView v;
    ASSERT_EQ(psx_presentation_scene_sample(a.s, b.s, 0.0, &v, out, 3), 1);
    EXPECT_EQ(out[0].interpolated, 1);
    EXPECT_NEAR(out[1].x, 1, 1e-12);  // previous pose: vertex (1, 0) at z 10
    EXPECT_NEAR(out[1].z, 10, 1e-12);
    ASSERT_EQ(psx_presentation_scene_sample(a.s, b.s, 1.0, &v, out, 3), 1);
    // Vertex (1, 0, 0) turned by 90 degrees becomes (0, 1, 0); adding the offset (4, 0, 20) gives
    // (4, 1, 20).
    EXPECT_NEAR(out[1].x, 4, 1e-12);  // current: turned onto +y, moved by 4
    EXPECT_NEAR(out[1].y, 1, 1e-12);
    EXPECT_NEAR(out[1].z, 20, 1e-12);
    ASSERT_EQ(psx_presentation_scene_sample(a.s, b.s, 0.5, &v, out, 3), 1);
    EXPECT_NEAR(out[1].z, 15, 1e-12);
    // The offset is half of 4, and the rotation is blended as an angle, so x is 2 + 0.707.
    // Averaging the two rotated points instead would give 2.5 and cut the corner of the turn.
    EXPECT_NEAR(out[1].x, 2 + std::cos(kPi / 4), 1e-9);  // half-way turn of 45 degrees
    EXPECT_NEAR(out[1].y, std::sin(kPi / 4), 1e-9);
    EXPECT_EQ(psx_presentation_scene_sample(a.s, b.s, 1.5, &v, out, 3), 0);
    EXPECT_EQ(psx_presentation_scene_sample(a.s, b.s, 0.5, &v, out, 2), 0);  // capacity below the vertices
    // The same scene times (not earlier) or a no-interpolation flag: current only.
    fill(a.s, 2, pa, 0);
    // Both scenes now have time 2, so there is nothing to blend, and even phase 0 returns the
    // current depth 20 and not 10.
    ASSERT_EQ(psx_presentation_scene_sample(a.s, b.s, 0.0, &v, out, 3), 1);
    EXPECT_EQ(out[0].interpolated, 0);
    EXPECT_NEAR(out[1].z, 20, 1e-12);
    // The earlier time is restored first, so that the flag alone accounts for the missing blend.
    fill(a.s, 1, pa, 0);
    fill(b.s, 2, pb, kItemNoInterpFrom);
    ASSERT_EQ(psx_presentation_scene_sample(a.s, b.s, 0.0, &v, out, 3), 1);
    EXPECT_EQ(out[0].interpolated, 0);
}

// Samples share key 9 because the vertices of one triangle must agree on it. The colour byte 0x80
// is 128, which the clipping case expects as 128 / 255.
PresentationSample sample_at(double x, double y, double z) {
    PresentationSample s{};
    s.key = 9, s.x = x, s.y = y, s.z = z, s.colour = 0xFF808080u;
    return s;
}

TEST(PresentationDraw, NearPlaneClipping) {
    PresentationDraw* d = psx_presentation_draw_create(16, 16);
    ASSERT_NE(d, nullptr);
    const PresentationView view = plain_view();
    // Wide enough to hold all the projected points, so only the near plane affects these
    // triangles.
    const double vp[4] = {-1000, -1000, 1000, 1000};
    uint32_t n = 99;
    // Wholly behind the near plane: nothing, and no error.
    const PresentationSample behind[3] = {sample_at(0, 0, 0.5), sample_at(1, 0, 0.2), sample_at(0, 1, -3)};
    ASSERT_EQ(psx_presentation_draw_samples(d, behind, 3, &view, vp), 1);
    // An empty result is still a success: the pointer is not null and the count is written as 0. A
    // null pointer is what a failed call leaves, as checked further down.
    ASSERT_NE(psx_presentation_draw_triangles(d, &n), nullptr);
    EXPECT_EQ(n, 0u);
    // One vertex behind: a 4-vertex polygon, fanned into 2 triangles whose
    // new vertices sit on the near plane (q = 1).
    const PresentationSample crossing[3] = {sample_at(0, 0, 5), sample_at(1, 0, 5), sample_at(0, 1, 0)};
    ASSERT_EQ(psx_presentation_draw_samples(d, crossing, 3, &view, vp), 1);
    const PgpuTriangle* t = psx_presentation_draw_triangles(d, &n);
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(t[0].reserved, 9u);
    EXPECT_NEAR(t[0].v[0].x, 0, 1e-9);
    // q is 1 / z, so the untouched corner at z 5 has 0.2 and points on the near plane have 1.
    EXPECT_NEAR(t[0].v[0].q, 0.2, 1e-9);
    int on_near = 0;
    for (uint32_t i = 0; i < n; i++)
        for (const auto& v : t[i].v) on_near += std::fabs(v.q - 1.0) < 1e-9;
    // There are two new points, but triangles of a fan share corners, so a point can be counted
    // more than once.
    EXPECT_GE(on_near, 2);
    EXPECT_NEAR(t[0].v[0].r, 128.0 / 255, 1e-6);
    // Bad input: a differing key inside a triangle, a count not a multiple of 3.
    PresentationSample mixed[3] = {sample_at(0, 0, 5), sample_at(1, 0, 5), sample_at(0, 1, 5)};
    mixed[2].key = 10;
    EXPECT_EQ(psx_presentation_draw_samples(d, mixed, 3, &view, vp), 0);
    EXPECT_EQ(psx_presentation_draw_triangles(d, &n), nullptr);
    EXPECT_EQ(psx_presentation_draw_samples(d, crossing, 2, &view, vp), 0);
    // The first and third values are both 0, which leaves the viewport no width.
    const double flat_vp[4] = {0, 0, 0, 10};
    EXPECT_EQ(psx_presentation_draw_samples(d, crossing, 3, &view, flat_vp), 0);
    psx_presentation_draw_destroy(d);
}

TEST(PresentationDraw, BuildFromScenesProjectsIntoTheViewport) {
    SceneFixture s;
    PresentationView view = plain_view();
    view.cx = 160, view.cy = 120;
    const auto tri = triangle(2);
    const uint8_t blob[1] = {0};
    uint32_t idx;
    ASSERT_EQ(psx_presentation_scene_begin(s.s, 1, 1, &view), 1);
    ASSERT_EQ(psx_presentation_scene_resource(s.s, blob, 1, &idx), 1);
    PresentationItem it = item_of(3, tri, identity_pose());
    ASSERT_EQ(psx_presentation_scene_append(s.s, &it), 1);
    ASSERT_EQ(psx_presentation_scene_seal(s.s), 1);
    PresentationDraw* d = psx_presentation_draw_create(16, 16);
    const double vp[4] = {0, 0, 320, 240};
    // A null previous scene is allowed; the current scene is then drawn as it stands and the phase
    // has nothing to blend.
    ASSERT_EQ(psx_presentation_draw_build(d, nullptr, s.s, 0.5, vp), 1);
    uint32_t n = 0;
    const PgpuTriangle* t = psx_presentation_draw_triangles(d, &n);
    ASSERT_EQ(n, 1u);
    EXPECT_NEAR(t[0].v[1].x, 160 + 100.0 / 2, 1e-9);  // (fx x + cx z) / z
    // At depth 2 the corner with y = 1 lands at 120 + 100 * 1 / 2 = 170, and the corner with x = 1
    // at 210 in the same way.
    EXPECT_NEAR(t[0].v[2].y, 120 + 100.0 / 2, 1e-9);
    EXPECT_FLOAT_EQ(t[0].v[1].u, 16);
    EXPECT_FLOAT_EQ(t[0].v[0].r, 1.0f);  // red 0xFF in bits 0-7
    psx_presentation_draw_destroy(d);
}

TEST(VrMath, PoseToViewAndItsRefusals) {
    // Quaternions in this interface put the real part last, unlike the named fields of
    // PresentationPose.
    const double id[4] = {0, 0, 0, 1}, zero[3] = {0, 0, 0};
    const double eye_p[3] = {0.032, 0, 0};
    const double fov[4] = {-0.785, 0.785, 0.785, -0.785};
    VrGteView v{};
    ASSERT_EQ(vr_pose_to_view(id, zero, id, eye_p, fov, 1000, 512, 240, &v), 1);
    // Pins the structure's size, which the size field must also report, so adding a member shows
    // up here.
    EXPECT_EQ(sizeof(VrGteView), 176u);
    EXPECT_EQ(v.size, 176u);
    // Rotation entries are fixed point with 4096 for 1.0. The translation is 0.032 x 1000 = 32.
    EXPECT_EQ(v.rot[0], 4096);
    EXPECT_EQ(v.rot[4], 4096);  // S R S keeps the identity
    EXPECT_EQ(v.tr[0], 32);
    EXPECT_EQ(v.one, 1);
    const double fx = 512 / (2 * std::tan(0.785));
    // Focal lengths carry 16 fraction bits. For this field of view fx is about 256.2, and the
    // offset is close to 0 because left and right angles are equal.
    EXPECT_EQ(v.focal_x, int32_t(std::round(fx * 65536)));
    EXPECT_NEAR(v.offset_x / 65536.0, std::tan(0.785) * fx - 256, 1.0 / 65536);
    // Turning the eye 90 degrees about y.
    const double turn[4] = {0, std::sin(kPi / 4), 0, std::cos(kPi / 4)};
    ASSERT_EQ(vr_pose_to_view(id, zero, turn, zero, fov, 1, 512, 240, &v), 1);
    EXPECT_EQ(v.rot[2], -4096);  // S flips the z row and column: (0,2) keeps R's sign times -1
    EXPECT_EQ(v.rot[4], 4096);

    // The squared length is 1.6, too far from 1 for a rotation.
    const double long_q[4] = {0, 0, 0, std::sqrt(1.6)};
    EXPECT_EQ(vr_pose_to_view(id, zero, long_q, zero, fov, 1, 512, 240, &v), 0);
    // Left and right angles are equal, so the view has no width and the focal length would need a
    // division by 0.
    const double flat_fov[4] = {0.3, 0.3, 0.785, -0.785};
    EXPECT_EQ(vr_pose_to_view(id, zero, id, zero, flat_fov, 1, 512, 240, &v), 0);
    EXPECT_EQ(vr_pose_to_view(id, zero, id, zero, fov, 0.5, 512, 240, &v), 0);
    EXPECT_EQ(vr_pose_to_view(id, zero, id, zero, fov, 1, 1025, 240, &v), 0);
    // 100 x 1000 = 100,000, which exceeds the translation limit of 65536.
    const double far_p[3] = {100, 0, 0};
    EXPECT_EQ(vr_pose_to_view(id, zero, id, far_p, fov, 1000, 512, 240, &v), 0);  // translation beyond 65536

    double m[9], t[3];
    ASSERT_EQ(vr_pose_to_transform(id, eye_p, id, zero, 1000, m, t), 1);
    EXPECT_DOUBLE_EQ(t[0], 32);
    EXPECT_DOUBLE_EQ(m[8], 1);
}

TEST(VrMath, InverseBoxAndRay) {
    const double m[9] = {2, 0, 0, 0, 4, 0, 0, 0, 8};
    const double lim[3] = {1e-6, 1e6, 1e6};
    double inv[9];
    // The determinant is 2 x 4 x 8 = 64, far above the minimum of 0.000001, and a diagonal matrix
    // inverts to 1/2, 1/4 and 1/8.
    ASSERT_EQ(psx_vr_inverse3x3(m, lim, inv), 1);
    EXPECT_DOUBLE_EQ(inv[0], 0.5);
    EXPECT_DOUBLE_EQ(inv[8], 0.125);
    const double tight[3] = {100, 1e6, 1e6};  // determinant 64 below the minimum
    EXPECT_EQ(psx_vr_inverse3x3(m, tight, inv), 0);
    const double small_el[3] = {0, 1e6, 0.2};  // 0.5 above the element limit
    EXPECT_EQ(psx_vr_inverse3x3(m, small_el, inv), 0);
    const double nan_m[9] = {NAN, 0, 0, 0, 1, 0, 0, 0, 1};
    EXPECT_EQ(finite9(nan_m), 0);
    EXPECT_EQ(finite9(m), 1);

    const double I[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, t0[3] = {0, 0, 0}, tz[3] = {0, 0, 500};
    // The three minimum corners come first, then the three maximum ones.
    const int16_t box[6] = {-10, -10, -10, 10, 10, 10};
    // A box straight ahead, one behind the eye, one far to the left, one inverted.
    EXPECT_EQ(psx_vr_box_visible(box, I, tz, I, t0, 200, 200, 160, 120, 320, 240), 1);
    const double tb[3] = {0, 0, -500};
    EXPECT_EQ(psx_vr_box_visible(box, I, tb, I, t0, 200, 200, 160, 120, 320, 240), 0);
    // The box centre projects to 160 - 200 * 5000 / 500 = -1840, far outside the 320 columns.
    const double tl[3] = {-5000, 0, 500};
    EXPECT_EQ(psx_vr_box_visible(box, I, tl, I, t0, 200, 200, 160, 120, 320, 240), 0);
    const int16_t inverted[6] = {11, -10, -10, 10, 10, 10};
    // 255 means that the question could not be answered, here because the minimum x of 11 exceeds
    // the maximum of 10. It is not 0 either, so a caller testing for non-zero treats such a box as
    // visible.
    EXPECT_EQ(psx_vr_box_visible(inverted, I, tz, I, t0, 200, 200, 160, 120, 320, 240), 255);
    const double huge[3] = {0, 0, 70000};
    EXPECT_EQ(psx_vr_box_visible(box, I, huge, I, t0, 200, 200, 160, 120, 320, 240), 255);

    const double o[3] = {0, 0, -100}, d[3] = {0, 0, 1}, sideways[3] = {0, 1, 0};
    double dist = 0;
    // The ray starts at z -100 and meets the near face at z -10, so the distance is 90; a range
    // ending at 50 stops short of it.
    ASSERT_EQ(psx_vr_ray_box(o, d, box, 0, 1000, &dist), 1);
    EXPECT_DOUBLE_EQ(dist, 90);
    EXPECT_EQ(psx_vr_ray_box(o, d, box, 0, 50, &dist), 0);           // far plane before the box
    EXPECT_EQ(psx_vr_ray_box(o, sideways, box, 0, 1000, &dist), 0);  // parallel, outside the z slab
    // The range starts at 10 and ends at 5, so it is empty and no hit can be reported.
    EXPECT_EQ(psx_vr_ray_box(o, d, box, 10, 5, &dist), 0);
}

}  // namespace
