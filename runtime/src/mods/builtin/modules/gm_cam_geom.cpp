// Camera collision geometry: the camera module has no collision model of the
// levels, so it learns the walls from what the title draws. The hooks turn
// drawn faces back into world positions through the captured view matrix and
// keep those near the camera boom in a small hash cache with ageing; the
// camera update gathers them and asks how far the eye may go along the boom.
#include <cmath>
#include <cstring>

#include "cpu_state.h"
#include "mods/builtin/modules/gm_camera.h"

extern "C" {
uint32_t psx_mod_read_word(uint32_t address);
uint16_t psx_mod_read_half(uint32_t address);
}

namespace gm {

// One function-local instance holds the state that the hooks and the camera update share, so a
// change to its fields reaches both sides at once.
CameraModule& cam() {
    static CameraModule m;
    return m;
}

namespace {

constexpr uint32_t kMatrixAt = 0x80130CD8u;
constexpr double kGatherWindow = 1000.0;
// Padding of the boom's box in clear_limit. It matches the widest clearance, the square root of
// kMaxClear, which is 40; if that grew alone, triangles able to block would be left off the near
// list.
constexpr double kNearGrow = 40.0;
constexpr double kBackOff = 8.0;
constexpr double kMaxClear = 1600.0;
// Squared, so this is a radius of 160 units around the followed pivot.
constexpr double kPivotSkip2 = 25600.0;
enum Reg { V1 = 3, T0 = 8, T1 = 9, T2 = 10, S1 = 17, S2 = 18, S4 = 20, T8 = 24, T9 = 25 };

void sub(const double a[3], const double b[3], double o[3]) {
    o[0] = a[0] - b[0], o[1] = a[1] - b[1], o[2] = a[2] - b[2];
}
double dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
void cross(const double a[3], const double b[3], double o[3]) {
    o[0] = a[1] * b[2] - a[2] * b[1];
    o[1] = a[2] * b[0] - a[0] * b[2];
    o[2] = a[0] * b[1] - a[1] * b[0];
}

// Ages are counted in camera updates, not in seconds. Kind 1 is what object_face stores and it
// expires after 10; render_face stores kind 0, which lasts 60.
uint32_t max_age(uint32_t kind) { return kind == 1 ? 10u : 60u; }

// Needs n of at least 1, because the first point seeds both corners.
void bounds(const double* const* v, uint32_t n, double lo[3], double hi[3]) {
    for (int k = 0; k < 3; ++k) lo[k] = hi[k] = v[0][k];
    for (uint32_t i = 1; i < n; ++i)
        for (int k = 0; k < 3; ++k) lo[k] = std::fmin(lo[k], v[i][k]), hi[k] = std::fmax(hi[k], v[i][k]);
}

void face_bounds(const Face& f, double lo[3], double hi[3]) {
    const double* v[4] = {f.v[0], f.v[1], f.v[2], f.v[3]};
    bounds(v, f.count < 2 ? 1 : (f.count > 4 ? 4 : f.count), lo, hi);
}

// Boxes that merely touch count as overlapping, since only a strict gap on some axis separates
// them.
bool overlaps(const double lo[3], const double hi[3], const double blo[3], const double bhi[3]) {
    for (int k = 0; k < 3; ++k)
        if (hi[k] < blo[k] || lo[k] > bhi[k]) return false;
    return true;
}

// Squared distance from p to the segment a..b (a zero-length edge is its first end).
double edge_dist2(const double p[3], const double a[3], const double b[3]) {
    double ab[3], ap[3];
    sub(b, a, ab);
    sub(p, a, ap);
    const double l2 = dot(ab, ab);
    double t = l2 > 0 ? dot(ap, ab) / l2 : 0.0;
    // Clamping keeps the nearest point on the segment; without it the distance would be to the
    // endless line through a and b.
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    const double q[3] = {a[0] + t * ab[0] - p[0], a[1] + t * ab[1] - p[1], a[2] + t * ab[2] - p[2]};
    return dot(q, q);
}

// Squared distance from p to the box lo..hi (0 inside it).
double box_dist2(const double p[3], const double lo[3], const double hi[3]) {
    double s = 0;
    for (int k = 0; k < 3; ++k) {
        const double e = p[k] < lo[k] ? lo[k] - p[k] : (p[k] > hi[k] ? p[k] - hi[k] : 0.0);
        s += e * e;
    }
    return s;
}

int32_t round_away(double v) { return int32_t(std::round(v)); }

// Accepts word-aligned addresses with the top bit set, below the bound. Callers choose the bound
// so that the furthest field still fits: with 0x801FFFE5 the highest pointer is 0x801FFFE4, and
// its word at +24 lies at 0x801FFFFC.
bool guest_ptr(uint32_t v, uint32_t bound) { return (v & 0x80000000u) && (v & 3u) == 0 && v < bound; }

bool attached(uint32_t v) { return guest_ptr(v, 0x801FFFE5u) && psx_mod_read_word(v + 24) != 0; }

// The int16_t cast restores the sign, so 0xFFFF gives -1 and not 65535.
int32_t lo16(uint32_t v) { return int16_t(v & 0xFFFFu); }
int32_t hi16(uint32_t v) { return int16_t(v >> 16); }

// The coprocessor's rotation and translation at the hook, taken to world space
// through the inverse of the captured view matrix.
void to_world(const CPUState* cpu, const double v[3], double out[3]) {
    // Nine signed 16-bit elements sit two to a word in row order, with 4096 standing for 1.0. The
    // translation follows as whole words 5 to 7.
    const uint32_t* c = cpu->gte_ctrl;
    const double r[9] = {double(lo16(c[0])), double(hi16(c[0])), double(lo16(c[1])),
                         double(hi16(c[1])), double(lo16(c[2])), double(hi16(c[2])),
                         double(lo16(c[3])), double(hi16(c[3])), double(lo16(c[4]))};
    const Geometry& g = cam().g;
    double view[3];
    // The camera translation comes off here because cam_inv undoes only the rotation. What remains
    // is the vertex relative to the camera's world origin, still in view axes.
    for (int i = 0; i < 3; ++i)
        view[i] = (r[i * 3] * v[0] + r[i * 3 + 1] * v[1] + r[i * 3 + 2] * v[2]) / 4096.0 + double(int32_t(c[5 + i])) -
            g.cam_t[i];
    for (int i = 0; i < 3; ++i)
        out[i] = g.cam_inv[i * 3] * view[0] + g.cam_inv[i * 3 + 1] * view[1] + g.cam_inv[i * 3 + 2] * view[2];
}

// Only the first three corners make the key, so a quad and a triangle that share them take the
// same cache slot and the later one replaces the earlier.
void keys_of(const Face& f, uint32_t k[3]) {
    for (int i = 0; i < 3; ++i) k[i] = vertex_key(f.v[i]);
}

// Capture needs a box from apply_camera and a matrix from world_matrix. Until both have run, drawn
// faces are dropped because they could be neither placed nor filtered.
bool capturing() {
    const CameraModule& m = cam();
    return m.c.enabled != 0 && m.c.box_valid && m.g.cam_valid;
}

}  // namespace

uint32_t vertex_key(const double v[3]) {
    // Rounding and then dropping two bits puts coordinates in cells 4 units wide, so small errors
    // from the matrix round trip mostly keep the same key. For instance 100.2 and 102.9 both land
    // in cell 25, while 103.6 rounds to 104 and lands in cell 26.
    const int32_t x = round_away(v[0]), y = round_away(v[1]), z = round_away(v[2]);
    return uint32_t(x >> 2) * 73856093u ^ uint32_t(y >> 2) * 19349663u ^ uint32_t(z >> 2) * 83492791u;
}

void read_pos(double out[3], uint32_t address) {
    for (uint32_t i = 0; i < 3; ++i) out[i] = double(int32_t(psx_mod_read_word(address + 4 * i)));
}

// Moller-Trumbore ray and triangle test. The result is a fraction of d, not a distance, and a miss
// returns best unchanged, so calls can be chained over many faces. The sign of det is not tested,
// so both sides of a face block.
double crossing(const double p[3], const double d[3], const double a[3], const double b[3], const double c[3],
                double best) {
    double e1[3], e2[3], h[3], s[3], q[3];
    sub(b, a, e1);
    sub(c, a, e2);
    cross(d, e2, h);
    const double det = dot(e1, h);
    if (std::fabs(det) < 1e-9) return best;
    const double inv = 1.0 / det;
    sub(p, a, s);
    const double u = inv * dot(s, h);
    // Written as a negated range so that a NaN is rejected as well.
    if (!(u >= 0.0 && u <= 1.0)) return best;
    cross(s, e1, q);
    const double v = inv * dot(d, q);
    if (!(v >= 0.0) || u + v > 1.0) return best;
    const double t = inv * dot(e2, q);
    return t >= 0.0 ? std::fmin(t, best) : best;
}

// Needs n to be the unnormalised cross product of a-b and a-c, or the three side tests change
// sign. Over the face, h is the distance times the length of n: for corners (0,0,0), (10,0,0),
// (0,10,0) and p at (2,2,5), n is (0,0,100), h is 500, and 250000 / 10000 gives 25.
double face_dist2(const double p[3], const double a[3], const double b[3], const double c[3], const double n[3]) {
    double ab[3], bc[3], ca[3], pa[3], pb[3], pc[3], x[3];
    sub(b, a, ab), sub(c, b, bc), sub(a, c, ca);
    sub(p, a, pa), sub(p, b, pb), sub(p, c, pc);
    cross(ab, pa, x);
    const double s0 = dot(x, n);
    cross(bc, pb, x);
    const double s1 = dot(x, n);
    cross(ca, pc, x);
    const double s2 = dot(x, n);
    // A degenerate triangle (no normal) has only its edges.
    if (s0 >= 0 && s1 >= 0 && s2 >= 0 && dot(n, n) > 0) {
        const double h = dot(n, pa);
        return h * h / dot(n, n);
    }
    return std::fmin(edge_dist2(p, a, b), std::fmin(edge_dist2(p, b, c), edge_dist2(p, c, a)));
}

double clear_limit(const double p[3], const double d[3]) {
    // Works on the faces left by the last gather_faces and overwrites the shared near list on each
    // call. A first pass finds where the boom hits a face; a second walks back from there until
    // the eye also keeps its distance from nearby walls. The result is a fraction of d from 0 to
    // 1.
    Geometry& g = cam().g;
    double best = 1.0;
    for (uint32_t i = 0; i < g.face_count; ++i) {
        const Face& f = g.faces[i];
        best = crossing(p, d, f.v[0], f.v[1], f.v[2], best);
        if (f.count == 4) best = crossing(p, d, f.v[0], f.v[2], f.v[3], best);
    }
    const double len = std::sqrt(dot(d, d));
    // Eight units expressed as a fraction of the boom. On a boom of 800 that is 0.01, so a hit at
    // 0.5 starts the walk at 0.49.
    const double step = kBackOff / len;
    if (g.face_count == 0) return std::fmax(best < 1.0 ? best - step : 1.0, 0.0);

    const double end[3] = {p[0] + d[0], p[1] + d[1], p[2] + d[2]};
    double slo[3], shi[3];
    for (int k = 0; k < 3; ++k)
        slo[k] = std::fmin(p[k], end[k]) - kNearGrow, shi[k] = std::fmax(p[k], end[k]) + kNearGrow;
    uint32_t listed = 0;
    for (uint32_t i = 0; i < g.face_count && listed < kMaxNear; ++i) {
        const Face& f = g.faces[i];
        const uint32_t count = f.count > 4 ? 4 : f.count;
        // Splits a quad into the same two triangles as the crossing pass, fanned from corner 0.
        // When the list is full the remaining faces lose only their clearance, as the crossing
        // pass has already tested them.
        for (uint32_t k = 2; k < count && listed < kMaxNear; ++k) {
            NearTri& t = g.near[listed];
            std::memcpy(t.a, f.v[0], sizeof t.a);
            std::memcpy(t.b, f.v[k - 1], sizeof t.b);
            std::memcpy(t.c, f.v[k], sizeof t.c);
            double ab[3], ac[3];
            sub(t.b, t.a, ab);
            sub(t.c, t.a, ac);
            cross(ab, ac, t.n);
            const double n2 = dot(t.n, t.n);
            // Slivers are skipped because their normal means little. The 0.8 drops faces whose
            // normal is within about 27 degrees of vertical; the crossing pass still stops the
            // boom at them.
            if (n2 < 1.0 || t.n[1] * t.n[1] > 0.8 * n2) continue;  // floors and ceilings keep no clearance
            const double* v[3] = {t.a, t.b, t.c};
            bounds(v, 3, t.lo, t.hi);
            if (!overlaps(t.lo, t.hi, slo, shi)) continue;
            // Since 0.81 is 0.9 squared, the wanted clearance is 90% of the pivot's own distance,
            // capped at 40 units. A character 20 units from a wall asks for 18, so the wall never
            // blocks at the pivot itself and the walk back always has somewhere to end.
            t.clear = std::fmin(0.81 * face_dist2(p, t.a, t.b, t.c, t.n), kMaxClear);
            ++listed;
        }
    }
    double f = best < 1.0 ? best - step : 1.0;
    const auto blocks = [&](const NearTri& t, const double q[3]) {
        // Most listed triangles are far from the point: their box already keeps clear.
        return box_dist2(q, t.lo, t.hi) < t.clear && face_dist2(q, t.a, t.b, t.c, t.n) < t.clear;
    };
    uint32_t blocker = 0;  // the one that blocked the last step usually blocks the next
    // Moves the eye back 8 units at a time until no listed triangle is too close. The last step
    // can pass below zero, hence the clamp on return.
    while (f > 0 && listed > 0) {
        const double q[3] = {p[0] + f * d[0], p[1] + f * d[1], p[2] + f * d[2]};
        bool clear = !blocks(g.near[blocker], q);
        for (uint32_t i = 0; i < listed && clear; ++i)
            if (i != blocker && blocks(g.near[i], q)) clear = false, blocker = i;
        if (clear) break;
        f -= step;
    }
    return std::fmax(f, 0.0);
}

// A zero stamp marks an empty slot. Real stamps start at 1, because apply_camera raises the update
// count before it opens capture.
void cache_clear() { std::memset(cam().g.cache, 0, sizeof cam().g.cache); }

bool cache_add(const Face& f, uint32_t k0, uint32_t k1, uint32_t k2, uint32_t kind) {
    CameraModule& m = cam();
    double lo[3], hi[3];
    face_bounds(f, lo, hi);
    if (!overlaps(lo, hi, m.c.box_lo, m.c.box_hi)) return false;
    // Linear probing from a hash of the three keys. A face is refused when it lies outside the
    // capture box or when each probed slot holds a different face that is still live.
    const uint32_t start = k0 * 2481u ^ k1 * 2679u ^ k2 * 3645u;
    for (uint32_t i = 0; i < kProbes; ++i) {
        CacheSlot& s = m.g.cache[(start + i) % kCacheSlots];
        const bool same = s.key[0] == k0 && s.key[1] == k1 && s.key[2] == k2;
        // A slot is taken when empty, already holding this face, or expired. Writing over the same
        // face renews its stamp, which is how geometry still being drawn stays alive.
        if (s.stamp != 0 && !same && m.c.updates - s.stamp <= max_age(s.kind)) continue;
        s.key[0] = k0, s.key[1] = k1, s.key[2] = k2;
        s.stamp = m.c.updates;
        s.kind = kind;
        s.face = f;
        return true;
    }
    return false;
}

void gather_faces() {
    CameraModule& m = cam();
    const double* pv = m.c.follow_pivot;
    const double wlo[3] = {pv[0] - kGatherWindow, pv[1] - kGatherWindow, pv[2] - kGatherWindow};
    const double whi[3] = {pv[0] + kGatherWindow, pv[1] + kGatherWindow, pv[2] + kGatherWindow};
    // The list is rebuilt from nothing in slot order, so at the limit it is the later slots that
    // are lost, not the farthest faces. follow_pivot must be set before the call, as it centres
    // the window.
    m.g.face_count = 0;
    for (uint32_t i = 0; i < kCacheSlots && m.g.face_count < kMaxFaces; ++i) {
        const CacheSlot& s = m.g.cache[i];
        if (s.stamp == 0 || m.c.updates - s.stamp > max_age(s.kind)) continue;
        double lo[3], hi[3];
        face_bounds(s.face, lo, hi);
        if (overlaps(lo, hi, wlo, whi)) m.g.faces[m.g.face_count++] = s.face;
    }
}

void world_matrix(CPUState*, uint32_t) {
    Geometry& g = cam().g;
    if (!cam().c.enabled) return;
    for (uint32_t i = 0; i < 8; ++i) g.drawn_words[i] = psx_mod_read_word(kMatrixAt + 4 * i);
    const uint32_t* w = g.drawn_words;
    const double m[9] = {double(lo16(w[0])), double(hi16(w[0])), double(lo16(w[1])),
                         double(hi16(w[1])), double(lo16(w[2])), double(hi16(w[2])),
                         double(lo16(w[3])), double(hi16(w[3])), double(lo16(w[4]))};
    const double det =
        m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) + m[2] * (m[3] * m[7] - m[4] * m[6]);
    // A nearly singular matrix is ignored and the previous inverse stays in use. For scale, an
    // unscaled rotation has a determinant near 4096 cubed.
    if (std::fabs(det) < 1000.0) return;
    const double adj[9] = {m[4] * m[8] - m[5] * m[7], m[2] * m[7] - m[1] * m[8], m[1] * m[5] - m[2] * m[4],
                           m[5] * m[6] - m[3] * m[8], m[0] * m[8] - m[2] * m[6], m[2] * m[3] - m[0] * m[5],
                           m[3] * m[7] - m[4] * m[6], m[1] * m[6] - m[0] * m[7], m[0] * m[4] - m[1] * m[3]};
    // The stored elements are 4096 times the real ones, so the inverse needs that factor once. For
    // 4096 on the diagonal, adj is 4096 squared and det 4096 cubed, which gives 1.
    for (int i = 0; i < 9; ++i) g.cam_inv[i] = adj[i] * 4096.0 / det;
    for (int i = 0; i < 3; ++i) g.cam_t[i] = double(int32_t(w[5 + i]));
    // The eye is the world point that the view transform sends to zero, hence minus the inverse
    // applied to the translation.
    for (int i = 0; i < 3; ++i)
        g.drawn_eye[i] =
            -(g.cam_inv[i * 3] * g.cam_t[0] + g.cam_inv[i * 3 + 1] * g.cam_t[1] + g.cam_inv[i * 3 + 2] * g.cam_t[2]);
    ++g.drawn_count;
    g.cam_valid = 1;
    std::memcpy(g.cam_m, m, sizeof m);
    std::memcpy(g.snap_words, g.drawn_words, sizeof g.snap_words);
}

void render_face(CPUState* cpu, uint32_t) {
    if (!capturing()) return;
    Geometry& g = cam().g;
    const uint32_t ptrs[4] = {cpu->gpr[T0], cpu->gpr[T1], cpu->gpr[T2], cpu->gpr[T9]};
    // The top bit of T8 selects a quad, and only then is the fourth pointer read.
    const uint32_t n = (cpu->gpr[T8] & 0x80000000u) ? 4 : 3;
    const uint32_t base = cpu->gpr[V1], table = cpu->gpr[S2];
    Face f{};
    f.count = n;
    for (uint32_t i = 0; i < n; ++i) {
        // Each pointer must fall on a 12-byte record boundary at or above the base. One that does
        // not discards the whole face, as its index would name some other vertex.
        if (ptrs[i] < base || (ptrs[i] - base) % 12 != 0) {
            ++g.bad_records;
            return;
        }
        // The record index selects an 8-byte source vertex: a pointer at base + 36 is record 3, so
        // the vertex is read from table + 24.
        const uint32_t src = table + (ptrs[i] - base) / 12 * 8;
        const double v[3] = {double(int16_t(psx_mod_read_half(src))), double(int16_t(psx_mod_read_half(src + 2))),
                             double(int16_t(psx_mod_read_half(src + 4)))};
        to_world(cpu, v, f.v[i]);
    }
    ++g.world_faces;
    uint32_t k[3];
    keys_of(f, k);
    cache_add(f, k[0], k[1], k[2], 0);
}

void object_begin(CPUState* cpu, uint32_t) {
    Geometry& g = cam().g;
    ++g.objects_seen;
    if (attached(cpu->gpr[S1])) ++g.holder_s1;
    if (attached(cpu->gpr[S4])) ++g.holder_s4;
    // The flag holds for each object_face call until the next object begins. Masking with 31 keeps
    // the configured register number inside the register file.
    g.attached_object = attached(cpu->gpr[g.holder_reg & 31]) ? 1 : 0;
}

void object_face(CPUState* cpu, uint32_t) {
    Geometry& g = cam().g;
    if (!capturing() || g.attached_object) return;
    Face f{};
    f.count = 3;
    const double* pv = cam().c.follow_pivot;
    for (int i = 0; i < 3; ++i) {
        const uint32_t xy = cpu->gte_data[i * 2], z = cpu->gte_data[i * 2 + 1];
        const double v[3] = {double(lo16(xy)), double(hi16(xy)), double(lo16(z))};
        to_world(cpu, v, f.v[i]);
        double dv[3];
        sub(f.v[i], pv, dv);
        // One corner inside the radius drops the whole triangle, whichever object it belongs to.
        if (dot(dv, dv) < kPivotSkip2) return;  // the followed character's own faces
    }
    ++g.object_faces;
    uint32_t k[3];
    keys_of(f, k);
    cache_add(f, k[0], k[1], k[2], 1);
}

}  // namespace gm
