// Rigid rotation groups: objects that turned quickly between the two frames
// are fitted with one rotation each (closed-form absolute orientation: the
// best rotation is the unit quaternion that is the leading eigenvector of a
// symmetric 4 x 4 matrix built from the points' cross-covariance), and their
// vertices are later moved along that screw motion instead of a straight line.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "mods/builtin/smooth/sm_inbetween.h"

using namespace sm;

namespace {

// Keeps a hash table of objects and decides for each whether one screw motion carries its older
// vertices onto the newer ones. spin_build fills the table in passes: it creates the groups, sums
// vertex pairs, solves, measures residuals, and optionally flags unsuitable groups. A group's
// state goes from 0 to 2 when solved, then to 1 if every residual is small enough or back to 0.
// Afterwards lerp_p asks spin_of for an accepted group and moves vertices with spin_turn or
// spin_point, falling back to a straight line. The table is static and unlocked, so building and
// reading must not overlap.
SpinGroup s_spin[kSpin];
uint32_t s_nspin = 0;
uint64_t s_spin_old = 0, s_spin_nw = 0;

// The mask works as a modulo only while kSpin is a power of two.
uint32_t spin_slot(int32_t id) { return (uint32_t(id) * 433u) & (kSpin - 1); }

// Linear probing that ends at the first empty slot, which is sound because single entries are
// never removed. Id 0 marks an empty slot, so callers must filter it out: a lookup of 0 would
// match such a slot. Creation also fails once kSpinGroups groups exist.
SpinGroup* find_or_make(int32_t id, bool make) {
    uint32_t slot = spin_slot(id);
    for (uint32_t n = 0; n < kSpin; ++n, slot = (slot + 1) & (kSpin - 1)) {
        SpinGroup& g = s_spin[slot];
        if (g.id == id) return &g;
        if (g.id == 0) {
            if (!make || s_nspin >= kSpinGroups) return nullptr;
            std::memset(&g, 0, sizeof g);
            g.id = id;
            ++s_nspin;
            return &g;
        }
    }
    return nullptr;
}

bool member(const SceneFrame& f, const ScenePrim& p) {
    return p.object && p.posed_mask == 7 && !p.degenerate && !p.any_hold && p.area_x == f.area_x &&
        p.area_y == f.area_y;
}

// Cyclic Jacobi rotations on a symmetric 4 x 4 matrix; v gets the eigenvectors as columns.
void jacobi4(double a[4][4], double v[4][4]) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) v[i][j] = i == j;
    for (int sweep = 0; sweep < 32; ++sweep) {
        double off = 0;
        for (int p = 0; p < 4; ++p)
            for (int q = p + 1; q < 4; ++q) off += a[p][q] * a[p][q];
        if (off < 1e-30) break;
        for (int p = 0; p < 4; ++p)
            for (int q = p + 1; q < 4; ++q) {
                // Skipping a vanishing element avoids the division by it in theta.
                if (std::fabs(a[p][q]) < 1e-300) continue;
                const double theta = (a[q][q] - a[p][p]) / (2 * a[p][q]);
                // The smaller root of t² + 2·theta·t - 1 = 0 keeps the rotation within 45 degrees,
                // which makes the sweeps converge. Equal diagonal elements give theta 0, t 1 and
                // exactly 45 degrees.
                const double t = (theta >= 0 ? 1 : -1) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
                const double c = 1 / std::sqrt(t * t + 1), s = t * c;
                for (int k = 0; k < 4; ++k) {
                    const double akp = a[k][p], akq = a[k][q];
                    a[k][p] = c * akp - s * akq;
                    a[k][q] = s * akp + c * akq;
                }
                for (int k = 0; k < 4; ++k) {
                    const double apk = a[p][k], aqk = a[q][k];
                    a[p][k] = c * apk - s * aqk;
                    a[q][k] = s * apk + c * aqk;
                }
                for (int k = 0; k < 4; ++k) {
                    const double vkp = v[k][p], vkq = v[k][q];
                    v[k][p] = c * vkp - s * vkq;
                    v[k][q] = s * vkp + c * vkq;
                }
            }
    }
}

// Removes the separate x and y scales so that a turning object keeps its shape and a pure rotation
// can describe it. spin_turn multiplies the scales back in. Neither scale may be zero.
void to_metric(const float pos[3], double sx, double sy, double out[3]) {
    out[0] = pos[0] / sx, out[1] = pos[1] / sy, out[2] = pos[2];
}

void mat_vec(const double m[9], const double v[3], double out[3]) {
    for (int i = 0; i < 3; ++i) out[i] = m[3 * i] * v[0] + m[3 * i + 1] * v[1] + m[3 * i + 2] * v[2];
}

// Finds the rotation and offset that take older points to newer ones, b = R a + t, and then
// rewrites them as a screw: an axis, a point on it and a slide along it. Needs n above zero. State
// becomes 2 only when the screw is complete.
void solve(SpinGroup& g) {
    const double n = g.n;
    double ma[3], mb[3];
    for (int i = 0; i < 3; ++i) ma[i] = g.sa[i] / n, mb[i] = g.sb[i] / n;
    // Root mean square distance of the older points from their centroid; the floor guards the
    // square root against a slightly negative difference from rounding.
    g.spread = std::sqrt(std::fmax(g.saa / n - (ma[0] * ma[0] + ma[1] * ma[1] + ma[2] * ma[2]), 1e-9));
    double s[9];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) s[3 * i + j] = g.sab[3 * i + j] / n - ma[i] * mb[j];
    double q[4];
    if (!horn_rotation(s, q)) return;
    // Rounding can push q[0] just above 1, where acos would return NaN.
    g.theta = 2 * std::acos(std::fmin(q[0], 1.0));
    quat_to_matrix(q, g.rot);
    double ra[3];
    mat_vec(g.rot, ma, ra);
    for (int i = 0; i < 3; ++i) g.t[i] = mb[i] - ra[i];
    // Turns below 0.35 radians, about 20 degrees, keep state 0 and so move in a straight line. It
    // also keeps the divisions by sh below well away from zero. Theta, rot and t stay set for the
    // watch dump.
    if (g.theta < 0.35) return;
    const double sh = std::sin(g.theta / 2);
    for (int i = 0; i < 3; ++i) g.axis[i] = q[1 + i] / sh;
    g.slide = g.t[0] * g.axis[0] + g.t[1] * g.axis[1] + g.t[2] * g.axis[2];
    double tp[3];
    for (int i = 0; i < 3; ++i) tp[i] = g.t[i] - g.slide * g.axis[i];
    const double cr[3] = {g.axis[1] * tp[2] - g.axis[2] * tp[1], g.axis[2] * tp[0] - g.axis[0] * tp[2],
                          g.axis[0] * tp[1] - g.axis[1] * tp[0]};
    const double cot = std::cos(g.theta / 2) / sh;
    // Solves (I - R) c = tp for a point the rotation leaves in place. With a quarter turn about z
    // and tp = (2, 0, 0), cot is 1 and cr is (0, 2, 0), giving the point (1, 1, 0); a half turn
    // gives simply tp / 2.
    for (int i = 0; i < 3; ++i) g.point[i] = (tp[i] + cot * cr[i]) / 2;
    g.state = 2;
}

template <typename Fn>
void each_vertex(const SceneFrame& older, const SceneFrame& newer, Fn fn) {
    for (uint32_t i = 0; i < newer.prim_count; ++i) {
        const ScenePrim& p = newer.prims[i];
        if (!member(newer, p)) continue;
        SpinGroup* g = find_or_make(int32_t(p.object), false);
        if (!g) continue;
        for (int k = 0; k < 3; ++k) {
            // Derived vertices are blends of others and would add no independent evidence.
            if (p.vertex_key[k] && derived_find(newer, p.vertex_key[k]) >= 0) continue;
            double a[3], b[3];
            const int ok = spin_pair(older, p, k, a, b);
            fn(*g, p, ok, a, b);
        }
    }
}

// One bad primitive flags its whole group. This looks at primitives that member would skip, since
// those belong to the moving object too. State stays 1, so spin_of still returns a flagged group,
// and dropped has to be tested separately.
bool drop_bad(const SceneFrame& f, bool screw) {
    for (uint32_t i = 0; i < f.prim_count; ++i) {
        const ScenePrim& p = f.prims[i];
        if (!p.object || p.degenerate || p.area_x != f.area_x || p.area_y != f.area_y) continue;
        SpinGroup* g = find_or_make(int32_t(p.object), false);
        if (!g || g->state != 1 || g->dropped) continue;
        bool bad = p.projected || p.near_mask || p.any_hold || p.posed_mask != 7;
        if (!bad && screw) {
            // The turned vertex must keep a depth of at least twice max_m, and never below 32:
            // max_m 10 gives 32, max_m 40 gives 80.
            const float limit = 2 * std::fmax(p.max_m, 16.0f);
            for (int k = 0; k < 3 && !bad; ++k)
                for (double alpha : {1.0 / 3.0, 2.0 / 3.0}) {
                    float o[3];
                    if (spin_turn(*g, p.pos[k], alpha, o) < limit) bad = true;
                }
        }
        if (bad) {
            g->dropped = 1;
            sc().spins_ctr[7].add();
        }
    }
    return true;
}

}  // namespace

namespace sm {

// Takes the covariance with older coordinates in rows and newer ones in columns; transposing it
// would yield the opposite rotation. An identity input gives the diagonal 3, -1, -1, -1, so column
// 0 wins and the result is no rotation.
int horn_rotation(const double s[9], double q[4]) {
    const double xx = s[0], xy = s[1], xz = s[2], yx = s[3], yy = s[4], yz = s[5], zx = s[6], zy = s[7], zz = s[8];
    double n[4][4] = {{xx + yy + zz, yz - zy, zx - xz, xy - yx},
                      {yz - zy, xx - yy - zz, xy + yx, zx + xz},
                      {zx - xz, xy + yx, -xx + yy - zz, yz + zy},
                      {xy - yx, zx + xz, yz + zy, -xx - yy + zz}};
    double v[4][4];
    jacobi4(n, v);
    int best = 0;
    for (int i = 1; i < 4; ++i)
        if (n[i][i] > n[best][best]) best = i;
    double len = 0;
    for (int i = 0; i < 4; ++i) len += v[i][best] * v[i][best];
    len = std::sqrt(len);
    if (len < 1e-12) return 0;
    // q and -q are the same rotation; choosing q[0] >= 0 limits the angle to 180 degrees.
    const double sgn = v[0][best] < 0 ? -1 : 1;
    for (int i = 0; i < 4; ++i) q[i] = sgn * v[i][best] / len;
    return 1;
}

// Expects a unit quaternion and writes rows first, as mat_vec reads them. A quarter turn about z,
// (0.707, 0, 0, 0.707), gives r[3] = 1 and so takes x to y.
void quat_to_matrix(const double q[4], double r[9]) {
    const double w = q[0], x = q[1], y = q[2], z = q[3];
    r[0] = 1 - 2 * (y * y + z * z), r[1] = 2 * (x * y - w * z), r[2] = 2 * (x * z + w * y);
    r[3] = 2 * (x * y + w * z), r[4] = 1 - 2 * (x * x + z * z), r[5] = 2 * (y * z - w * x);
    r[6] = 2 * (x * z - w * y), r[7] = 2 * (y * z + w * x), r[8] = 1 - 2 * (x * x + y * y);
}

// Finds where corner k was in the earlier frame, first in the matching primitive and otherwise in
// that frame's vertex table. Returns 0 with both outputs untouched if there is no usable pair.
int spin_pair(const SceneFrame& prev, const ScenePrim& p, int k, double prev_out[3], double cur_out[3]) {
    const uint64_t key = p.vertex_key[k];
    if (!key || std::fabs(p.pos[k][2]) < 1.0f) return 0;
    float old[3];
    const ScenePrim* c = otri_find(prev, p);
    int d = -1;
    for (int j = 0; c && j < 3; ++j)
        if (c->vertex_key[j] == key) d = j;
    if (d >= 0) {
        // Positions under scales more than 1% apart are not comparable, so the pair is given up
        // without trying the vertex table.
        if (std::fabs(c->scale_x - p.scale_x) > 0.01f * p.scale_x ||
            std::fabs(c->scale_y - p.scale_y) > 0.01f * p.scale_y)
            return 0;
        std::memcpy(old, c->pos[d], sizeof old);
        // Moves the old position to the current screen offset. The shift is multiplied by depth
        // because x and y are homogeneous: at depth 100, offsets 330 and 320 add 1000 to x, which
        // is 10 on screen.
        old[0] += old[2] * float(c->ofs_x - p.ofs_x), old[1] += old[2] * float(c->ofs_y - p.ofs_y);
    } else {
        const int32_t e = vertex_find(prev, key);
        if (e < 0 || prev.vertex_state[e] == kVtxConflicting) return 0;
        std::memcpy(old, prev.vertex_pos[e], sizeof old);
        if (prev.vertex_ofs_x[e] != kNoOffset)
            old[0] += old[2] * float(prev.vertex_ofs_x[e] - p.ofs_x),
                old[1] += old[2] * float(prev.vertex_ofs_y[e] - p.ofs_y);
    }
    if (std::fabs(old[2]) < 1.0f || p.scale_x == 0 || p.scale_y == 0) return 0;
    to_metric(old, p.scale_x, p.scale_y, prev_out);
    to_metric(p.pos[k], p.scale_x, p.scale_y, cur_out);
    return 1;
}

// Every newer primitive of a watched group, with its vertices' pairs and residuals.
static void watch_lines(std::FILE* f, const SpinGroup& g, const SceneFrame& older, const SceneFrame& newer) {
    for (uint32_t i = 0; i < newer.prim_count; ++i) {
        const ScenePrim& p = newer.prims[i];
        if (int32_t(p.object) != g.id) continue;
        const int dom = p.area_x == newer.area_x && p.area_y == newer.area_y;
        std::fprintf(f, "tri %u proj %u zero %u aff %u far %u gpuclip %u sat %u nz %.1f ax %d\n", i, p.posed_mask,
                     p.degenerate, p.any_hold, p.near_mask, p.wide, p.projected, double(p.max_m), dom);
        for (int k = 0; k < 3; ++k) {
            double a[3] = {}, b[3] = {};
            const int derived = p.vertex_key[k] && derived_find(newer, p.vertex_key[k]) >= 0;
            const int paired = spin_pair(older, p, k, a, b);
            // The dump shows -1 where no residual could be computed; otherwise the measure is the
            // same as in spin_build.
            double e = -1;
            if (paired && g.theta != 0) {
                double ra[3], d2 = 0;
                mat_vec(g.rot, a, ra);
                for (int j = 0; j < 3; ++j) d2 += (ra[j] + g.t[j] - b[j]) * (ra[j] + g.t[j] - b[j]);
                e = std::sqrt(d2) / (std::fabs(b[2]) / g.scale_x + 0.01 * g.spread);
            }
            std::fprintf(f, "  v %016llX d%d pr%d o %.2f %.2f %.2f n %.2f %.2f %.2f raw %.1f %.1f %.1f e %.2f\n",
                         (unsigned long long)p.vertex_key[k], derived, paired, a[0], a[1], a[2], b[0], b[1], b[2],
                         double(p.pos[k][0]), double(p.pos[k][1]), double(p.pos[k][2]), e);
        }
    }
}

void spin_build(const SceneFrame& older, const SceneFrame& newer) {
    const uint64_t os = older.seq.load(std::memory_order_acquire), ns = newer.seq.load(std::memory_order_acquire);
    if (s_spin_old == os && s_spin_nw == ns) return;
    s_spin_old = os, s_spin_nw = ns;
    std::memset(s_spin, 0, sizeof s_spin);
    s_nspin = 0;
    sc().spins_ctr[0].add();
    // Tells a group's first primitive from later ones; scale_x cannot do so, because 0 there
    // already means conflicting scales.
    static uint8_t taken[kSpin];
    std::memset(taken, 0, sizeof taken);
    for (uint32_t i = 0; i < newer.prim_count; ++i) {
        const ScenePrim& p = newer.prims[i];
        if (!member(newer, p)) continue;
        SpinGroup* g = find_or_make(int32_t(p.object), true);
        if (!g) continue;
        uint8_t& t = taken[g - s_spin];
        if (!t) {
            t = 1;
            g->scale_x = p.scale_x, g->scale_y = p.scale_y;
        } else if (g->scale_x != p.scale_x || g->scale_y != p.scale_y) {
            // Primitives with different scales share no common metric space, so the zero bars the
            // group from solve.
            g->scale_x = 0;
        }
    }
    each_vertex(older, newer, [](SpinGroup& g, const ScenePrim&, int ok, const double* a, const double* b) {
        ++g.tried;
        if (!ok) return;
        ++g.n;
        for (int i = 0; i < 3; ++i) {
            g.sa[i] += a[i], g.sb[i] += b[i];
            for (int j = 0; j < 3; ++j) g.sab[3 * i + j] += a[i] * b[j];
        }
        g.saa += a[0] * a[0] + a[1] * a[1] + a[2] * a[2];
    });
    for (SpinGroup& g : s_spin)
        if (g.id && g.scale_x != 0 && g.n > 5 && 3 * g.tried <= 4 * g.n) solve(g);
    for (SpinGroup& g : s_spin) g.err = g.emax = 0;
    each_vertex(older, newer, [](SpinGroup& g, const ScenePrim&, int ok, const double* a, const double* b) {
        if (g.state != 2 || !ok) return;
        double ra[3];
        mat_vec(g.rot, a, ra);
        double d2 = 0;
        for (int i = 0; i < 3; ++i) d2 += (ra[i] + g.t[i] - b[i]) * (ra[i] + g.t[i] - b[i]);
        // The tolerance is one screen unit at the vertex's depth plus 1% of the spread. Depth 500,
        // scale 250 and spread 100 allow 2 + 1 = 3, so a miss of 3 gives e = 1, the largest value
        // accepted.
        const double e = std::sqrt(d2) / (std::fabs(b[2]) / g.scale_x + 0.01 * g.spread);
        g.err += e;
        if (e > g.emax) g.emax = e;
    });
    for (SpinGroup& g : s_spin) {
        if (g.state != 2) continue;
        g.err /= g.n;
        // The worst vertex decides, not the mean, so a single part moving on its own rejects the
        // group.
        g.state = g.emax <= 1.0 ? 1 : 0;
        if (g.state == 1) sc().spins_ctr[1].add();
    }
    if (sc().sw.spin_drop) {
        drop_bad(newer, true);
        // Older positions are no input for spin_turn, which starts from newer ones, so only the
        // flags are checked here.
        drop_bad(older, false);
    }
    sc().nspin_pub.store(s_nspin, std::memory_order_relaxed);
    double sum = 0, top = 0;
    uint32_t accepted = 0;
    for (const SpinGroup& g : s_spin)
        if (g.id && g.state == 1) sum += g.theta, top = std::max(top, g.theta), ++accepted;
    sc().turn_deg[0].store(accepted ? sum / accepted * 57.29578 : 0.0);
    sc().turn_deg[1].store(top * 57.29578);
    const int32_t watch = sc().watch_grp.load();
    if (watch) {
        SpinGroup* g = find_or_make(watch, false);
        // Only a group with enough pairs that was still not accepted is dumped.
        if (g && g->state == 0 && g->n > 5) {
            // Cleared before the file is opened, so a request is used up even if opening fails, as
            // it does with "wx" when the file exists.
            sc().watch_grp.store(0);
            char path[512];
            {
                std::lock_guard<std::mutex> l(sc().paths);
                std::memcpy(path, sc().watch_path, sizeof path);
            }
            if (std::FILE* f = std::fopen(path, "wx")) {
                std::fprintf(f, "seq %llu/%llu n %u nv %u th %.2f err %.3f emax %.3f spread %.1f f %.1f %.1f\n",
                             (unsigned long long)os, (unsigned long long)ns, g->n, g->tried, g->theta * 57.29578,
                             g->err, g->emax, g->spread, g->scale_x, g->scale_y);
                watch_lines(f, *g, older, newer);
                std::fclose(f);
            }
        }
    }
}

SpinGroup* spin_of(uint32_t id) {
    if (!id || !sc().sw.spin_on) return nullptr;
    SpinGroup* g = find_or_make(int32_t(id), false);
    return g && g->state == 1 ? g : nullptr;
}

// Takes a newer position back through the inverse rotation, then forward along the fraction alpha
// of the screw. Alpha 1 returns pos up to rounding, and alpha 0 gives the fitted older position,
// which may differ slightly from the recorded one. Needs a group whose screw was solved. Returns
// the new depth.
float spin_turn(const SpinGroup& g, const float pos[3], double alpha, float out[3]) {
    const double a = g.theta * alpha;
    const double b[3] = {pos[0] / g.scale_x - g.t[0], pos[1] / g.scale_y - g.t[1], pos[2] - g.t[2]};
    double o[3];
    // Indexing rot by columns applies its transpose, which is the inverse of a rotation.
    for (int j = 0; j < 3; ++j) o[j] = g.rot[j] * b[0] + g.rot[3 + j] * b[1] + g.rot[6 + j] * b[2];
    const double v[3] = {o[0] - g.point[0], o[1] - g.point[1], o[2] - g.point[2]};
    const double* k = g.axis;
    const double kv = k[0] * v[0] + k[1] * v[1] + k[2] * v[2];
    const double kx[3] = {k[1] * v[2] - k[2] * v[1], k[2] * v[0] - k[0] * v[2], k[0] * v[1] - k[1] * v[0]};
    const double c = std::cos(a), s = std::sin(a);
    double r[3];
    for (int i = 0; i < 3; ++i) r[i] = c * v[i] + s * kx[i] + (1 - c) * kv * k[i] + g.point[i] + g.slide * alpha * k[i];
    out[0] = float(r[0] * g.scale_x), out[1] = float(r[1] * g.scale_y), out[2] = float(r[2]);
    return out[2];
}

// Rebuilds a derived vertex from its moved parents, so it stays in line with them instead of
// following its own arc. Beyond depth 7 the key is looked up as an ordinary vertex, which bounds
// the recursion. One missing or conflicting parent fails the whole point, and out is then left
// unwritten.
int spin_point(const SpinGroup& g, const SceneFrame& cur, uint64_t key, int depth, double alpha, float out[3]) {
    const int32_t d = depth <= 7 ? derived_find(cur, key) : -1;
    if (d >= 0) {
        const SceneDerived& r = cur.derived[d];
        float par[4][3] = {};
        bool homogeneous = r.coarse != 0;
        for (int i = 0; i < 4; ++i) {
            if (!(r.weight[i] > 0)) continue;
            if (!spin_point(g, cur, r.parent[i], depth + 1, alpha, par[i])) return 0;
            // A parent this near or behind cannot be divided by its depth, so the whole blend
            // switches to homogeneous coordinates.
            if (par[i][2] < 1.0f) homogeneous = true;
        }
        double x = 0, y = 0, w = 0;
        for (int i = 0; i < 4; ++i) {
            if (!(r.weight[i] > 0)) continue;
            w += r.weight[i] * par[i][2];
            // Otherwise screen positions are blended and multiplied by the blended depth. Halves
            // of screen x 0 at depth 100 and 10 at depth 300 give 5 at depth 200, so x is 1000; a
            // homogeneous blend would give 1500, or 7.5 on screen.
            x += r.weight[i] * (homogeneous ? par[i][0] : par[i][0] / par[i][2]);
            y += r.weight[i] * (homogeneous ? par[i][1] : par[i][1] / par[i][2]);
        }
        out[0] = float(homogeneous ? x : x * w), out[1] = float(homogeneous ? y : y * w), out[2] = float(w);
        return 1;
    }
    const int32_t e = vertex_find(cur, key);
    if (e < 0 || cur.vertex_state[e] == kVtxConflicting) return 0;
    spin_turn(g, cur.vertex_pos[e], alpha, out);
    return 1;
}

void lerp_p(const SceneFrame& cur, const ScenePrim& p, int k, const float prev[3], const float curp[3], double alpha,
            float out[3]) {
    if (SpinGroup* g = spin_of(p.object)) {
        sc().spins_ctr[2].add();
        const uint64_t key = p.vertex_key[k];
        if (key && derived_find(cur, key) >= 0 && spin_point(*g, cur, key, 0, alpha, out)) return;
        // Also the fallback when a derived vertex could not be rebuilt; prev is not used for a
        // group.
        spin_turn(*g, curp, alpha, out);
        return;
    }
    for (int i = 0; i < 3; ++i) out[i] = float(double(prev[i]) + double(curp[i] - prev[i]) * alpha);
}

// Hands out the whole table, empty slots with id 0 included; the next spin_build or spin_reset
// overwrites its contents.
uint32_t spin_groups(const SpinGroup** out) {
    *out = s_spin;
    return kSpin;
}

void spin_reset() {
    // Forgetting the sequence numbers lets spin_build run again for a pair of frames it has
    // already handled.
    s_spin_old = s_spin_nw = 0;
    std::memset(s_spin, 0, sizeof s_spin);
    s_nspin = 0;
}

}  // namespace sm
