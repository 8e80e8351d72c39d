// Pure geometry of the widescreen layer, below it so the GPU's UI prepass
// groups its HUD elements itself: which screen anchor a HUD element belongs
// to, grouping of one frame's HUD elements, the widened view angle and the
// widened view pyramid. No state; callable from any thread.
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "psx_ws_gpu.h"

namespace {

// d is six times the element's horizontal centre: thirds compare without division.
int32_t anchor_of_six_centre(int32_t d, int32_t width) {
    // With a width of 320, an element at x 20 that is 40 wide gives d = 240, which is below 640,
    // so it goes to the left edge. A centre exactly on a third stays in the middle, because both
    // tests are strict.
    if (d < 2 * width) return 0;
    if (d > 4 * width) return width;
    return width / 2;
}

// Distance between the closed spans [a0, a1] and [b0, b1]; 0 when they meet.
int32_t span_gap(int32_t a0, int32_t a1, int32_t b0, int32_t b1) {
    if (a1 < b0) return b0 - a1;
    if (b1 < a0) return a0 - b1;
    return 0;
}

// A root is its own parent, which ends the walk. Each step also points a node at its grandparent,
// so later lookups get shorter.
size_t find_root(std::vector<size_t>& parent, size_t i) {
    while (parent[i] != i) {
        parent[i] = parent[parent[i]];
        i = parent[i];
    }
    return i;
}

bool should_merge(const WsUiBounds& a, const WsUiBounds& b, bool neighbours) {
    const int32_t vgap = span_gap(a.y, a.y + a.h, b.y, b.y + b.h);
    const int32_t hgap = span_gap(a.x, a.x + a.w, b.x, b.x + b.w);
    // Elements that merely touch side by side share no column, so they fall through to the two
    // rules below.
    if (a.x < b.x + b.w && b.x < a.x + a.w && vgap <= 4) return true;
    // A shared key joins elements at any vertical distance, provided the horizontal gap is small.
    if (a.key == b.key && hgap <= 24) return true;
    return neighbours && hgap <= 24 && vgap <= 4;
}

// The cast truncates towards zero, so the half is added in the direction of the sign: -2.5 becomes
// -3.
int64_t round_half_away(double v) { return int64_t(v < 0 ? v - 0.5 : v + 0.5); }

}  // namespace

extern "C" {

int32_t ws_ui_anchor_for_bounds(int32_t x, int32_t w, int32_t width) {
    return anchor_of_six_centre(3 * (2 * x + w), width);
}

void ws_ui_group_assign(WsUiBounds* e, size_t count, int32_t width, int32_t dense, int32_t in_place) {
    if (width <= 0 || count == 0 || !e) return;
    if (dense) {
        for (size_t i = 0; i < count; ++i) {
            e[i].anchor = width >> 1;
            e[i].group = uint32_t(i);
        }
        return;
    }
    std::vector<size_t> parent;
    try {
        parent.resize(count);
    } catch (const std::bad_alloc&) {
        // Without memory for the forest, every element becomes its own group, and the exception
        // does not cross the C interface.
        for (size_t i = 0; i < count; ++i) {
            e[i].group = uint32_t(i);
            e[i].anchor = in_place ? e[i].x + e[i].w / 2 : ws_ui_anchor_for_bounds(e[i].x, e[i].w, width);
        }
        return;
    }
    for (size_t i = 0; i < count; ++i) parent[i] = i;
    for (size_t i = 0; i < count; ++i)
        for (size_t j = i + 1; j < count; ++j)
            if (should_merge(e[i], e[j], j == i + 1)) {
                const size_t ri = find_root(parent, i), rj = find_root(parent, j);
                // Merging is transitive, and the surviving root need not be the lowest index:
                // joining 0 with 2 and then 1 with 2 leaves 1 as the root.
                if (ri != rj) parent[rj] = ri;
            }
    for (size_t k = 0; k < count; ++k) {
        const size_t r = find_root(parent, k);
        int32_t left = e[k].x, right = e[k].x + e[k].w;
        for (size_t m = 0; m < count; ++m)
            if (find_root(parent, m) == r) {
                if (e[m].x < left) left = e[m].x;
                if (e[m].x + e[m].w > right) right = e[m].x + e[m].w;
            }
        // The bounds span the whole group, so its members all get the same anchor. left + right is
        // twice the centre, hence the factor 3.
        e[k].anchor = in_place ? left + (right - left) / 2 : anchor_of_six_centre(3 * (left + right), width);
        e[k].group = uint32_t(r);
    }
}

int32_t psx_ws_widen_angle_q12(int32_t angle, int32_t margin) {
    if (margin <= 0) return angle;
    if (angle == 0) return 0;
    // The unsigned cast catches negative angles too. 1024 would be a quarter turn, where the
    // tangent diverges.
    if (uint32_t(angle) > 1023u) return 1023;
    const double theta = angle * 2.0 * M_PI / 4096.0;
    // The tangent is scaled, not the angle: with margin 160 it doubles, so 512 (45 degrees)
    // becomes 722.
    const double widened = std::atan(std::tan(theta) * (margin + 160) / 160.0) * 4096.0 / (2.0 * M_PI);
    int64_t r = round_half_away(widened);
    if (r < 2) r = 1;
    if (r > 1023) r = 1023;
    return int32_t(r);
}

int32_t psx_ws_aspect_cone_contains(int32_t px, int32_t py, int32_t pz, int32_t dx, int32_t dy, int32_t dz,
                                    int32_t cone_cos, uint32_t margin) {
    if (cone_cos < 1 || cone_cos > 1023 || int32_t(margin) < 0) return 0;
    const double o = std::hypot(double(dx), double(dy));
    // A vertical direction has no sideways axis, and o is a divisor below.
    if (o < 1) return 0;
    const double horiz = double(px) * dx + double(py) * dy;
    const double depth = (horiz + double(pz) * dz) / 4096.0;
    if (depth <= 0) return 0;
    const double s = cone_cos / 1024.0;
    // Tangent of the cone's half angle from its cosine, where 1024 is 1.0: 724 gives about 1, or
    // 45 degrees.
    const double t = std::sqrt((1 - s * s) / (s * s));
    const double vertical = std::fabs(dz * horiz - o * o * pz) / (4096.0 * o);
    if (vertical > depth * t) return 0;
    const double lateral = std::fabs(double(px) * dy - double(py) * dx) / o;
    // Only the sideways limit grows with the margin; the vertical one above keeps the plain cone.
    return lateral <= (double(margin) + 160) / 160.0 * depth * t ? 1 : 0;
}

}  // extern "C"
