// The camera reprojection fit: one affine map of homogeneous screen
// positions, current to previous, fitted by weighted least squares over the
// vertices seen in both frames, refitted once without the outliers.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "mods/builtin/smooth/sm_inbetween.h"

using namespace sm;

namespace {

// Fits the map and caches it in s_rep for one pair of frames. rep_fit fills the shared arrays,
// s_rep_a from the newer frame and s_rep_b from the older, and rep_solve and rep_errors then read
// their first n entries. The order solve, errors, solve, errors matters, because the mask for the
// second solve comes from the errors of the first. The arrays are static and unlocked, so calls
// must not overlap, and n must not exceed kPairs.
constexpr uint32_t kPairs = 8192;
float s_rep_a[kPairs][3], s_rep_b[kPairs][3];
uint8_t s_use[kPairs];
float s_rep_e[kPairs], s_sorted[kPairs];

}  // namespace

namespace sm {

Rep s_rep{};

float (*rep_pairs_a())[3] { return s_rep_a; }
float (*rep_pairs_b())[3] { return s_rep_b; }
uint8_t* rep_use() { return s_use; }

int cmp_float(const void* a, const void* b) {
    const float x = *static_cast<const float*>(a), y = *static_cast<const float*>(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

// Sums the normal equations over the pairs marked in s_use and reduces them by Gauss-Jordan
// elimination. Returns 0 and leaves out untouched when fewer than 32 pairs are in use or a pivot
// vanishes.
int rep_solve(uint32_t n, double out[12]) {
    if (n == 0) return 0;
    // Four columns for the symmetric left side and three right-hand sides, one per output
    // coordinate, so one elimination solves all three.
    double m[4][7] = {};
    uint32_t used = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (!s_use[i]) continue;
        ++used;
        const double x[4] = {s_rep_a[i][0] / 1024.0, s_rep_a[i][1] / 1024.0, s_rep_a[i][2] / 1024.0, 1.0};
        const double b[3] = {s_rep_b[i][0] / 1024.0, s_rep_b[i][1] / 1024.0, s_rep_b[i][2] / 1024.0};
        const double w = double(s_rep_a[i][2]);
        // An error in homogeneous x or y moves the screen position by that error divided by w,
        // hence the weight 1/w². Depth 1024 weighs 1 and depth 2048 weighs 0.25; w must not be
        // zero, which rep_fit ensures by demanding at least 16.
        const double c = 1.0 / (w * w * (1.0 / 1048576.0));
        for (int r = 0; r < 4; ++r) {
            for (int q = 0; q < 4; ++q) m[r][q] += c * x[r] * x[q];
            for (int q = 0; q < 3; ++q) m[r][4 + q] += c * x[r] * b[q];
        }
    }
    if (used < 32) return 0;
    for (int k = 0; k < 4; ++k) {
        int piv = k;
        for (int r = k + 1; r < 4; ++r)
            if (std::fabs(m[r][k]) > std::fabs(m[piv][k])) piv = r;
        // The negated comparison also refuses a NaN pivot.
        if (!(std::fabs(m[piv][k]) >= 1e-12)) return 0;
        if (piv != k)
            for (int q = 0; q < 7; ++q) std::swap(m[k][q], m[piv][q]);
        const double d = m[k][k];
        for (int q = 0; q < 7; ++q) m[k][q] /= d;
        for (int r = 0; r < 4; ++r) {
            if (r == k) continue;
            const double f = m[r][k];
            if (f == 0) continue;
            for (int q = 0; q < 7; ++q) m[r][q] -= f * m[k][q];
        }
    }
    // Each solved column becomes a row of out, three coefficients and then the offset in units of
    // 1024, as rep_errors and rep_map expect.
    for (int col = 0; col < 3; ++col)
        for (int r = 0; r < 4; ++r) out[col * 4 + r] = m[r][4 + col];
    return 1;
}

// Measures all n pairs, including those the mask left out, and returns the upper median: with n =
// 4 that is the third smallest.
float rep_errors(const double m[12], uint32_t n) {
    if (n == 0) return 1e9f;
    for (uint32_t i = 0; i < n; ++i) {
        const double u = s_rep_a[i][0] / 1024.0, v = s_rep_a[i][1] / 1024.0, w = s_rep_a[i][2] / 1024.0;
        const double wp = 1024.0 * (m[8] * u + m[9] * v + m[10] * w + m[11]);
        float e = 1e9f;
        // Without a usable projected depth the pair keeps the huge error 1e9 and so counts as an
        // outlier.
        if (wp > 1.0000000596046448) {
            const float xp = float(1024.0 * (m[0] * u + m[1] * v + m[2] * w + m[3]));
            const float yp = float(1024.0 * (m[4] * u + m[5] * v + m[6] * w + m[7]));
            const float wf = float(wp);
            const float dx = std::fabs(xp / wf - s_rep_b[i][0] / s_rep_b[i][2]);
            const float dy = std::fabs(yp / wf - s_rep_b[i][1] / s_rep_b[i][2]);
            e = std::isnan(dx) ? dy : (dx > dy ? dx : dy);
        }
        s_rep_e[i] = e;
        // Sorting works on a copy, since s_rep_e must stay in pair order for rep_fit to build the
        // mask.
        s_sorted[i] = e;
    }
    std::qsort(s_sorted, n, sizeof(float), cmp_float);
    return s_sorted[n / 2];
}

void rep_map(const double m[12], const float in[3], float out[3]) {
    const double u = in[0] / 1024.0, v = in[1] / 1024.0, w = in[2] / 1024.0;
    out[0] = float(1024.0 * (m[0] * u + m[1] * v + m[2] * w + m[3]));
    out[1] = float(1024.0 * (m[4] * u + m[5] * v + m[6] * w + m[7]));
    out[2] = float(1024.0 * (m[8] * u + m[9] * v + m[10] * w + m[11]));
}

void rep_fit(const SceneFrame& older, const SceneFrame& newer) {
    SceneModule& s = sc();
    const uint64_t os = older.seq.load(std::memory_order_acquire), ns = newer.seq.load(std::memory_order_acquire);
    if (s_rep.old_seq == os && s_rep.new_seq == ns) return;
    // Stored before fitting, so a pair of frames whose fit fails is not tried again.
    s_rep.old_seq = os, s_rep.new_seq = ns;
    s.reps[0].add();
    s_rep.valid = s_rep.inverse_valid = 0;
    uint32_t n = 0;
    for (uint32_t i = 0; i < newer.prim_count && n < kPairs; ++i) {
        const ScenePrim& p = newer.prims[i];
        if (!p.hold_mask || p.area_x != newer.area_x || p.area_y != newer.area_y) continue;
        for (int k = 0; k < 3 && n < kPairs; ++k) {
            if (!(p.hold_mask & (1u << k)) || !p.vertex_key[k] || p.pos[k][2] < 16) continue;
            const int32_t e = vertex_find(older, p.vertex_key[k]);
            if (e < 0 || older.vertex_state[e] == kVtxConflicting || older.vertex_pos[e][2] < 16) continue;
            std::memcpy(s_rep_a[n], p.pos[k], sizeof(float) * 3);
            std::memcpy(s_rep_b[n], older.vertex_pos[e], sizeof(float) * 3);
            s_use[n++] = 1;
        }
    }
    double m[12];
    if (!rep_solve(n, m)) return;
    const float first = rep_errors(m, n);
    // Keeps pairs within three medians but never cuts below 1: a median of 0.2 gives limit 1, and
    // 0.5 gives 1.5.
    const float limit = std::fmax(3 * first, 1.0f);
    for (uint32_t i = 0; i < n; ++i) s_use[i] = s_rep_e[i] <= limit ? 1 : 0;
    if (!rep_solve(n, m)) return;
    s_rep.median = rep_errors(m, n);
    s_rep.count = n;
    s.rep_count.store(n, std::memory_order_relaxed);
    s.rep_median.store(s_rep.median, std::memory_order_relaxed);
    // The median is published before this test, so a rejected fit still shows its figure.
    if (!(s_rep.median <= 1.0f)) return;
    std::memcpy(s_rep.fwd, m, sizeof m);
    s.reps[1].add();
    s_rep.valid = 1;
    const double a[9] = {m[0], m[1], m[2], m[4], m[5], m[6], m[8], m[9], m[10]};
    const double det =
        a[0] * (a[4] * a[8] - a[5] * a[7]) - a[1] * (a[3] * a[8] - a[5] * a[6]) + a[2] * (a[3] * a[7] - a[4] * a[6]);
    // A nearly singular linear part leaves the forward map valid and only inverse_valid at 0.
    if (std::fabs(det) < 1e-9) return;
    const double inv[9] = {
        (a[4] * a[8] - a[5] * a[7]) / det, (a[2] * a[7] - a[1] * a[8]) / det, (a[1] * a[5] - a[2] * a[4]) / det,
        (a[5] * a[6] - a[3] * a[8]) / det, (a[0] * a[8] - a[2] * a[6]) / det, (a[2] * a[3] - a[0] * a[5]) / det,
        (a[3] * a[7] - a[4] * a[6]) / det, (a[1] * a[6] - a[0] * a[7]) / det, (a[0] * a[4] - a[1] * a[3]) / det};
    const double t[3] = {m[3], m[7], m[11]};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) s_rep.inv[r * 4 + c] = inv[r * 3 + c];
        // From q = A p + t follows p = A⁻¹ q - A⁻¹ t, so this is the inverse's offset, in the same
        // layout as fwd.
        s_rep.inv[r * 4 + 3] = -(inv[r * 3] * t[0] + inv[r * 3 + 1] * t[1] + inv[r * 3 + 2] * t[2]);
    }
    s_rep.inverse_valid = 1;
}

}  // namespace sm
