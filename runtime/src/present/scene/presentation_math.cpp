// Presentation timing, poses and head-mounted-display views. Every input
// double is checked finite before use: these run on values a mod or a
// headset runtime hands us.
#include <cmath>
#include <cstring>
#include <utility>

#include "present/scene/presentation.h"
#include "present/scene/presentation_internal.h"

namespace pres {

// Places extra frames in time, builds and blends poses, derives eye views from headset poses, and
// runs matrix, culling and ray tests, keeping no state between calls. The C entry points work in
// locals and write their outputs only once every check has passed, so a failed call leaves the
// caller's data as it was. Pose functions go through pose_copy, which sets the rules for a usable
// pose, and both headset functions go through relative for the change of frame and axes. Zero
// means refused, except in the box test, where it means out of view and 255 means undecided.
bool fin(double v) { return std::isfinite(v); }

// Writing through a local copy lets in and out be the same pose, and a rejected pose leaves out
// alone.
bool pose_copy(const PresentationPose* in, PresentationPose* out) {
    if (!in) return false;
    // The pose is read as ten doubles in a row from tx: translation at 0 to 2, quaternion at 3 to
    // 6, scale at 7 to 9. pose_mix relies on the same layout, so reordering the struct's fields
    // breaks both.
    const double* d = &in->tx;
    for (int i = 0; i < 10; i++)
        if (!fin(d[i])) return false;
    const double n2 = in->qw * in->qw + in->qx * in->qx + in->qy * in->qy + in->qz * in->qz;
    // Finite components can still overflow when squared, so the sum is checked again. The lower
    // bound refuses quaternions shorter than 1e-12, whose direction means little.
    if (!fin(n2) || n2 < 1e-24) return false;
    // A zero scale can't be undone, and psx_presentation_pose_point divides by it in the inverse
    // direction. Negative scales are allowed, as psx_presentation_pose_from_matrix uses one to
    // carry a mirror.
    if (in->sx == 0 || in->sy == 0 || in->sz == 0) return false;
    PresentationPose p = *in;
    const double n = std::sqrt(n2);
    p.qw /= n, p.qx /= n, p.qy /= n, p.qz /= n;
    *out = p;
    return true;
}

// Rotation of v by the unit quaternion (w, x, y, z).
void quat_rotate(double w, double x, double y, double z, const double v[3], double out[3]) {
    // v + 2w(q × v) + 2 q × (q × v)
    const double cx = y * v[2] - z * v[1], cy = z * v[0] - x * v[2], cz = x * v[1] - y * v[0];
    const double dx = y * cz - z * cy, dy = z * cx - x * cz, dz = x * cy - y * cx;
    out[0] = v[0] + 2 * (w * cx + dx);
    out[1] = v[1] + 2 * (w * cy + dy);
    out[2] = v[2] + 2 * (w * cz + dz);
}

// Expects unit quaternions, as pose_copy leaves them, and doesn't clamp t. The ends return exact
// copies, with no rounding from the blend.
PresentationPose pose_mix(const PresentationPose& a, const PresentationPose& b, double t) {
    if (t == 0) return a;
    if (t == 1) return b;
    PresentationPose r;
    const double* pa = &a.tx;
    const double* pb = &b.tx;
    double* pr = &r.tx;
    // Translation and scale blend linearly: scales 1 and 3 at t = 0.25 give 1.5.
    for (int i : {0, 1, 2, 7, 8, 9}) pr[i] = pa[i] + (pb[i] - pa[i]) * t;
    const double dot = a.qw * b.qw + a.qx * b.qx + a.qy * b.qy + a.qz * b.qz;
    double d = std::fabs(dot);
    // Rounding can push the dot product of two unit quaternions just past 1, where acos would give
    // NaN.
    if (d > 1) d = 1;
    double wa, wb;
    // For nearly equal rotations sin(th) nears zero and the division below loses precision, so
    // plain linear weights are used and the result is normalised at the end.
    if (d > 0.9995) {
        wa = 1 - t, wb = t;
    } else {
        const double th = std::acos(d), s = std::sin(th);
        wa = std::sin((1 - t) * th) / s, wb = std::sin(t * th) / s;
    }
    // q and -q are the same rotation, so a negative dot means the blend would go the long way
    // round; flipping one weight takes the short arc.
    if (dot < 0) wb = -wb;
    for (int i = 3; i < 7; i++) pr[i] = wa * pa[i] + wb * pb[i];
    const double n = std::sqrt(r.qw * r.qw + r.qx * r.qx + r.qy * r.qy + r.qz * r.qz);
    if (n > 0)
        for (int i = 3; i < 7; i++) pr[i] /= n;
    return r;
}

bool view_linear_valid(const double m[9]) {
    for (int i = 0; i < 9; i++)
        if (!fin(m[i])) return false;
    const double det =
        m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) + m[2] * (m[3] * m[7] - m[4] * m[6]);
    // The sign matters: a mirrored matrix has a negative determinant and fails, as does a flat one
    // with determinant zero.
    return fin(det) && det > 1e-12;
}

namespace {

// A quaternion (x, y, z, w) as a rotation matrix, row-major.
bool matrix(const double q[4], double m[9]) {
    // The order here is x, y, z, w, while quat_rotate takes w first.
    for (int i = 0; i < 4; i++)
        if (!fin(q[i])) return false;
    const double n2 = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
    // A squared length between 0.5 and 1.5 is taken as a slightly drifted unit quaternion and
    // normalised; an all-zero one is refused here, before the division.
    if (!(n2 >= 0.5 && n2 <= 1.5)) return false;
    const double n = std::sqrt(n2);
    const double x = q[0] / n, y = q[1] / n, z = q[2] / n, w = q[3] / n;
    m[0] = 1 - 2 * (y * y + z * z), m[1] = 2 * (x * y - z * w), m[2] = 2 * (x * z + y * w);
    m[3] = 2 * (x * y + z * w), m[4] = 1 - 2 * (x * x + z * z), m[5] = 2 * (y * z - x * w);
    m[6] = 2 * (x * z - y * w), m[7] = 2 * (y * z + x * w), m[8] = 1 - 2 * (x * x + y * y);
    return true;
}

// Aᵀ B
void mul_tn(const double a[9], const double b[9], double out[9]) {
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) out[r * 3 + c] = a[r] * b[c] + a[3 + r] * b[3 + c] + a[6 + r] * b[6 + c];
}

// Aᵀ v
void mul_tv(const double a[9], const double v[3], double out[3]) {
    for (int r = 0; r < 3; r++) out[r] = a[r] * v[0] + a[3 + r] * v[1] + a[6 + r] * v[2];
}

// S · M · S with S = diag(1, -1, -1): y-up, z-backward into the
// coprocessor's y-down, z-forward space.
void flip_yz(double m[9]) {
    // Only entries 1, 2, 3 and 6 change sign, where exactly one of row and column is the x axis.
    const double s[3] = {1, -1, -1};
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) m[r * 3 + c] *= s[r] * s[c];
}

// The limit must fit in int32_t, since it is what keeps the cast in range.
bool round_fixed(double v, double limit, int32_t* out) {
    if (!fin(v) || std::fabs(v) > limit) return false;
    *out = int32_t(std::round(v));  // halves away from zero
    return true;
}

// With b_in_a set, the result is b's pose in a's frame, Raᵀ Rb and Raᵀ (pb - pa); otherwise it is
// a's pose in b's frame. m and t are written before the last range check, so callers pass locals
// and copy them on success.
bool relative(const double qa[4], const double pa[3], const double qb[4], const double pb[3], double scale, bool b_in_a,
              double m[9], double t[3]) {
    if (!fin(scale) || scale < 1 || scale > 65536) return false;
    for (int i = 0; i < 3; i++)
        if (!fin(pa[i]) || !fin(pb[i])) return false;
    double ra[9], rb[9];
    if (!matrix(qa, ra) || !matrix(qb, rb)) return false;
    double d[3];
    for (int i = 0; i < 3; i++) d[i] = b_in_a ? pb[i] - pa[i] : pa[i] - pb[i];
    if (b_in_a) {
        mul_tn(ra, rb, m);
        mul_tv(ra, d, t);
    } else {
        mul_tn(rb, ra, m);
        mul_tv(rb, d, t);
    }
    // Axes flip after the rotation, then the scale is applied to the translation alone. With no
    // rotation, a at the origin, b at (0, 1, -2) and scale 100, b_in_a gives t = (0, -100, 200).
    flip_yz(m);
    t[1] = -t[1], t[2] = -t[2];
    for (int i = 0; i < 3; i++) {
        t[i] *= scale;
        if (!fin(t[i]) || std::fabs(t[i]) > 65536) return false;
    }
    return true;
}

}  // namespace

}  // namespace pres

using namespace pres;

extern "C" {

// Refuses times before start or earliest, and holds at 1 from end onwards. The order of the checks
// keeps the unsigned subtraction from wrapping and the divisor above zero.
int psx_presentation_phase(uint64_t start, uint64_t end, uint64_t earliest, uint64_t now, double* phase) {
    if (!phase || now < start || now < earliest || start >= end) return 0;
    *phase = now >= end ? 1.0 : double(now - start) / double(end - start);
    return 1;
}

int psx_presentation_extra_slot(uint64_t start, uint64_t end, uint64_t period, uint32_t index, PresentationSlot* out) {
    if (!out || start >= end || index == 0 || period == 0) return 0;
    const uint64_t len = end - start;
    // Dividing first proves that index * period is at most len, so the product below can't
    // overflow.
    if (len / period < index) return 0;
    const uint64_t at = uint64_t(index) * period;
    // A remainder of exactly half a period is refused too. With length 100 and period 30, index 1
    // gives time start + 30, deadline start + 37 and phase 0.65; index 3 leaves 10 against a half
    // of 15 and is refused.
    if (period / 2 >= len - at) return 0;  // less than half a period would remain
    out->time = start + at;
    out->deadline = out->time + period / 4;
    out->phase = 0.5 + 0.5 * double(at) / double(len);
    return 1;
}

int psx_presentation_pose_from_matrix(PresentationPose* out, const double m[9], const double t[3], int unit) {
    if (!out || !m || !t) return 0;
    for (int i = 0; i < 9; i++)
        if (!fin(m[i])) return 0;
    double n[9], scale[3];
    for (int c = 0; c < 3; c++) {
        // Each column's length is that axis's scale. With unit set, lengths may stray by 1/256 and
        // the scale is stored as exactly 1.
        const double len = std::sqrt(m[c] * m[c] + m[3 + c] * m[3 + c] + m[6 + c] * m[6 + c]);
        if (!fin(len) || len < 1e-12) return 0;
        if (unit && std::fabs(len - 1) > 1.0 / 256) return 0;
        scale[c] = unit ? 1.0 : len;
        for (int r = 0; r < 3; r++) n[r * 3 + c] = m[r * 3 + c] / len;
    }
    for (int a = 0; a < 3; a++)
        for (int b = a + 1; b < 3; b++) {
            // Columns must be close to perpendicular, since a sheared matrix can't be expressed as
            // rotation and scale.
            const double dot = n[a] * n[b] + n[3 + a] * n[3 + b] + n[6 + a] * n[6 + b];
            if (std::fabs(dot) > 0.002) return 0;
        }
    const double det =
        n[0] * (n[4] * n[8] - n[5] * n[7]) - n[1] * (n[3] * n[8] - n[5] * n[6]) + n[2] * (n[3] * n[7] - n[4] * n[6]);
    if (!fin(det) || std::fabs(det) < 0.99) return 0;
    if (unit && det < 0) return 0;
    // A quaternion can't hold a mirror, so it moves into a negative x scale, and the first column
    // is negated to leave a proper rotation.
    if (det < 0) {
        scale[0] = -scale[0];
        n[0] = -n[0], n[3] = -n[3], n[6] = -n[6];
    }
    PresentationPose p{};
    // Each branch takes the square root for a quaternion component that is safely away from zero,
    // because the other three are divided by it. A half turn, for instance, has trace -1 and would
    // divide by zero in the first branch.
    const double tr = n[0] + n[4] + n[8];
    if (tr > 0) {
        const double s = 2 * std::sqrt(tr + 1);
        p.qw = s / 4, p.qx = (n[7] - n[5]) / s, p.qy = (n[2] - n[6]) / s, p.qz = (n[3] - n[1]) / s;
    } else if (n[0] > n[4] && n[0] > n[8]) {
        const double s = 2 * std::sqrt(1 + n[0] - n[4] - n[8]);
        p.qx = s / 4, p.qw = (n[7] - n[5]) / s, p.qy = (n[1] + n[3]) / s, p.qz = (n[2] + n[6]) / s;
    } else if (n[4] > n[8]) {
        const double s = 2 * std::sqrt(1 + n[4] - n[0] - n[8]);
        p.qy = s / 4, p.qw = (n[2] - n[6]) / s, p.qx = (n[1] + n[3]) / s, p.qz = (n[5] + n[7]) / s;
    } else {
        const double s = 2 * std::sqrt(1 + n[8] - n[0] - n[4]);
        p.qz = s / 4, p.qw = (n[3] - n[1]) / s, p.qx = (n[2] + n[6]) / s, p.qy = (n[5] + n[7]) / s;
    }
    p.tx = t[0], p.ty = t[1], p.tz = t[2];
    p.sx = scale[0], p.sy = scale[1], p.sz = scale[2];
    // pose_copy also does the finite check on the translation, which hasn't been tested until now.
    return pose_copy(&p, out) ? 1 : 0;
}

int psx_presentation_pose_point(const PresentationPose* pose, const double pt[3], int inverse, double out[3]) {
    PresentationPose p;
    if (!pt || !out || !pose_copy(pose, &p)) return 0;
    for (int i = 0; i < 3; i++)
        if (!fin(pt[i])) return 0;
    double r[3];
    // Forward is scale, rotate, translate; the inverse undoes these in reverse order, with the
    // conjugate quaternion as the opposite rotation.
    if (!inverse) {
        const double s[3] = {pt[0] * p.sx, pt[1] * p.sy, pt[2] * p.sz};
        quat_rotate(p.qw, p.qx, p.qy, p.qz, s, r);
        r[0] += p.tx, r[1] += p.ty, r[2] += p.tz;
    } else {
        const double d[3] = {pt[0] - p.tx, pt[1] - p.ty, pt[2] - p.tz};
        quat_rotate(p.qw, -p.qx, -p.qy, -p.qz, d, r);
        r[0] /= p.sx, r[1] /= p.sy, r[2] /= p.sz;
    }
    for (int i = 0; i < 3; i++)
        if (!fin(r[i])) return 0;
    std::memcpy(out, r, sizeof r);
    return 1;
}

int vr_pose_to_view(const double ref_q[4], const double ref_p[3], const double eye_q[4], const double eye_p[3],
                    const double fov[4], double scale, int width, int height, VrGteView* out) {
    if (!ref_q || !ref_p || !eye_q || !eye_p || !fov || !out) return 0;
    if (width <= 0 || width > 1024 || height <= 0 || height > 512) return 0;
    // Angles are in radians, in the order left, right, up, down, and stay just short of a quarter
    // turn, where the tangent blows up.
    for (int i = 0; i < 4; i++)
        if (!fin(fov[i]) || std::fabs(fov[i]) >= 1.56) return 0;
    const double tl = std::tan(fov[0]), tr = std::tan(fov[1]), tu = std::tan(fov[2]), td = std::tan(fov[3]);
    if (!(tr - tl > 0.05) || !(tu - td > 0.05)) return 0;
    double m[9], t[3];
    if (!relative(ref_q, ref_p, eye_q, eye_p, scale, true, m, t)) return 0;
    VrGteView v{};
    v.size = sizeof(VrGteView);
    // Rotation entries are stored with 4096 standing for 1.0; the unrounded values go into rot_d
    // and tr_d further down.
    for (int i = 0; i < 9; i++)
        if (!round_fixed(m[i] * 4096, 1e9, &v.rot[i])) return 0;
    for (int i = 0; i < 3; i++)
        if (!round_fixed(t[i], 65536, &v.tr[i])) return 0;
    v.one = 1, v.zero = 0, v.one_b = 1;
    const double fx = width / (tr - tl), fy = height / (tu - td);
    // Offsets are measured from the image centre, so a symmetric field gives zero: tangents -1 and
    // 1 over width 320 give fx = 160 and ox = 160 - 160 = 0.
    const double ox = -tl * fx - width / 2.0, oy = tu * fy - height / 2.0;
    const double f[4] = {fx, fy, ox, oy};
    int32_t* dst[4] = {&v.focal_x, &v.focal_y, &v.offset_x, &v.offset_y};
    for (int i = 0; i < 4; i++) {
        // Staying within 32767 keeps the 16.16 value inside int32_t.
        if (!fin(f[i]) || std::fabs(f[i]) > 32767) return 0;
        if (!round_fixed(f[i] * 65536, 32767.0 * 65536, dst[i])) return 0;
    }
    std::memcpy(v.rot_d, m, sizeof m);
    std::memcpy(v.tr_d, t, sizeof t);
    *out = v;
    return 1;
}

int vr_pose_to_transform(const double qa[4], const double pa[3], const double qb[4], const double pb[3], double scale,
                         double m[9], double t[3]) {
    if (!qa || !pa || !qb || !pb || !m || !t) return 0;
    // Locals let m and t overlap the inputs and keep a failed call from changing them.
    double mm[9], tt[3];
    if (!relative(qa, pa, qb, pb, scale, false, mm, tt)) return 0;
    std::memcpy(m, mm, sizeof mm);
    std::memcpy(t, tt, sizeof tt);
    return 1;
}

int finite9(const double m[9]) {
    if (!m) return 0;
    for (int i = 0; i < 9; i++)
        if (!fin(m[i])) return 0;
    return 1;
}

int psx_vr_inverse3x3(const double m[9], const double limits[3], double out[9]) {
    if (!m || !limits || !out || !finite9(m)) return 0;
    const double min_det = limits[0], max_det = limits[1], max_el = limits[2];
    // The upper limits may be infinite, which turns them off, but NaN is refused because
    // comparisons with it would let everything through.
    if (!fin(min_det) || min_det < 0 || std::isnan(max_det) || !(max_det > 0) || std::isnan(max_el) || !(max_el > 0))
        return 0;
    const double c00 = m[4] * m[8] - m[5] * m[7], c01 = m[5] * m[6] - m[3] * m[8], c02 = m[3] * m[7] - m[4] * m[6];
    const double det = m[0] * c00 + m[1] * c01 + m[2] * c02;
    if (!fin(det) || std::fabs(det) < min_det || std::fabs(det) > max_det || det == 0) return 0;
    // These are the cofactors already transposed, so dividing by the determinant gives the inverse
    // directly.
    const double adj[9] = {c00, m[2] * m[7] - m[1] * m[8], m[1] * m[5] - m[2] * m[4],
                           c01, m[0] * m[8] - m[2] * m[6], m[2] * m[3] - m[0] * m[5],
                           c02, m[1] * m[6] - m[0] * m[7], m[0] * m[4] - m[1] * m[3]};
    double r[9];
    for (int i = 0; i < 9; i++) {
        r[i] = adj[i] / det;
        if (!fin(r[i]) || std::fabs(r[i]) > max_el) return 0;
    }
    std::memcpy(out, r, sizeof r);
    return 1;
}

// Corners go through r1, t1 and then r2, t2. A result of 0 means all eight lie outside one same
// plane; 1 only means that no single plane rules the box out, so some boxes out of view still get
// 1.
int psx_vr_box_visible(const int16_t box[6], const double r1[9], const double t1[3], const double r2[9],
                       const double t2[3], double fx, double fy, double ox, double oy, double width, double height) {
    constexpr int kUndecided = 255;
    if (!box || !r1 || !t1 || !r2 || !t2) return kUndecided;
    if (!(width > 0) || !(height > 0) || !fin(width) || !fin(height)) return kUndecided;
    if (!finite9(r1) || !finite9(r2)) return kUndecided;
    for (int i = 0; i < 3; i++)
        if (!fin(t1[i]) || !fin(t2[i])) return kUndecided;
    if (!fin(fx) || !fin(fy) || !(fx > 0) || !(fy > 0) || !fin(ox) || !fin(oy)) return kUndecided;
    for (int i = 0; i < 3; i++)
        if (box[i] > box[3 + i]) return kUndecided;
    int inside[5] = {};
    for (int c = 0; c < 8; c++) {
        // The bits of c pick the minimum or maximum on each axis: c = 5 takes maximum x, minimum y
        // and maximum z.
        const double p[3] = {double(box[(c & 1) ? 3 : 0]), double(box[(c & 2) ? 4 : 1]), double(box[(c & 4) ? 5 : 2])};
        double a[3], b[3];
        for (int r = 0; r < 3; r++) a[r] = r1[r * 3] * p[0] + r1[r * 3 + 1] * p[1] + r1[r * 3 + 2] * p[2] + t1[r];
        for (int r = 0; r < 3; r++) b[r] = r2[r * 3] * a[0] + r2[r * 3 + 1] * a[1] + r2[r * 3 + 2] * a[2] + t2[r];
        const double X = b[0], Y = b[1], Z = b[2];
        // Written as negated comparisons so that NaN also ends up undecided. One corner out of
        // range is enough to give up on the whole box.
        if (!(std::fabs(X) < 32760) || !(std::fabs(Y) < 32760) || !(std::fabs(Z) < 65530)) return kUndecided;
        if (Z >= -1) inside[0]++;
        // This is X * fx / Z + ox >= -2 multiplied through by Z, which avoids dividing near or
        // behind the eye. Here ox and oy count from the left and top edges, not from the centre as
        // in vr_pose_to_view. With fx = ox = 160 and Z = 100, X = -101 passes and X = -102
        // doesn't.
        if (X * fx + (ox + 2) * Z >= -2) inside[1]++;
        if ((width - ox + 2) * Z - X * fx >= -2) inside[2]++;
        if ((oy + 2) * Z + Y * fy >= -2) inside[3]++;
        if ((height - oy + 2) * Z - Y * fy >= -2) inside[4]++;
    }
    for (int i = 0; i < 5; i++)
        if (!inside[i]) return 0;
    return 1;
}

// Narrows the range from near_d to far_d by each axis's pair of faces, and misses once it is
// empty. Distances are in multiples of dir's length, and a ray starting inside the box at near_d
// reports near_d.
int psx_vr_ray_box(const double origin[3], const double dir[3], const int16_t box[6], double near_d, double far_d,
                   double* distance) {
    if (!origin || !dir || !box || !distance) return 0;
    if (!fin(near_d) || !fin(far_d) || near_d > far_d) return 0;
    for (int i = 0; i < 3; i++)
        if (!fin(origin[i]) || !fin(dir[i])) return 0;
    double lo = near_d, hi = far_d;
    for (int a = 0; a < 3; a++) {
        const double bmin = box[a], bmax = box[3 + a];
        if (bmin > bmax) return 0;
        // A ray parallel to these faces never crosses them, so it either lies between them
        // throughout or misses.
        if (std::fabs(dir[a]) < 1e-9) {
            if (origin[a] < bmin || origin[a] > bmax) return 0;
            continue;
        }
        double t0 = (bmin - origin[a]) / dir[a], t1 = (bmax - origin[a]) / dir[a];
        // A negative direction meets the maximum face first. With origin 0, direction 2 and faces
        // at 10 and 20, the ray enters at 5 and leaves at 10.
        if (t0 > t1) std::swap(t0, t1);
        if (t0 > lo) lo = t0;
        if (t1 < hi) hi = t1;
        if (lo > hi) return 0;
    }
    *distance = lo;
    return 1;
}

}  // extern "C"
