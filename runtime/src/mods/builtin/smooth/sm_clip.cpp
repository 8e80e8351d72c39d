// In-between clipping and limits: the near plane, the screen box of a
// drawing area, texture coordinates as the console's rasteriser samples
// them, the presentation marks and the half-area clip of wide layouts.
#include <algorithm>
#include <cmath>

#include "mods/builtin/smooth/sm_inbetween.h"

using namespace sm;

namespace {

// Clips triangles for the in-between frame and derives their texture limits and marks. Vertices
// stay undivided, with screen x equal to ox + x / w, so cuts interpolate linearly. clip_near has
// to come before clip_box, whose edge tests hold only for positive w. The remaining functions work
// on captured primitives or clip spans and share no state.
bool tracked(uint8_t t) { return t == 'D' || t == 'L' || t == 'R'; }
// A cut point counts as tracked only if both ends of its edge are.
uint8_t edge_tag(const ClipVertex& a, const ClipVertex& b) { return tracked(a.tag) && tracked(b.tag) ? 'L' : 'T'; }

ClipVertex lerp(const ClipVertex& a, const ClipVertex& b, float t) {
    ClipVertex o;
    o.x = a.x + (b.x - a.x) * t, o.y = a.y + (b.y - a.y) * t, o.w = a.w + (b.w - a.w) * t;
    o.u = a.u + (b.u - a.u) * t, o.v = a.v + (b.v - a.v) * t;
    o.r = a.r + (b.r - a.r) * t, o.g = a.g + (b.g - a.g) * t, o.b = a.b + (b.b - a.b) * t;
    o.dz = a.dz + (b.dz - a.dz) * t;
    o.tag = edge_tag(a, b);
    return o;
}

}  // namespace

namespace sm {

// Yields 0, 3 or 4 vertices, so out needs room for four.
int clip_near(const ClipVertex tri[3], float near_w, ClipVertex* out) {
    int n = 0;
    for (int i = 0; i < 3; ++i) {
        const ClipVertex& a = tri[i];
        const ClipVertex& b = tri[(i + 1) % 3];
        const bool ai = a.w >= near_w, bi = b.w >= near_w;
        if (ai) out[n++] = a;
        if (ai != bi) {
            // The ends lie on opposite sides, so the divisor is not zero. With near_w 10 and
            // depths 4 and 20, t is 6/16 = 0.375.
            ClipVertex c = lerp(a, b, (near_w - a.w) / (b.w - a.w));
            // Set exactly, as rounding in the interpolation could leave it just short of the
            // plane.
            c.w = near_w;
            out[n++] = c;
        }
    }
    return n;
}

int clip_box(ClipVertex* poly, int n, double ox, double oy, double x_lo, double x_hi, double y_lo, double y_hi) {
    ClipVertex tmp[12];
    for (int plane = 0; plane < 4 && n > 0; ++plane) {
        // Each edge test is multiplied through by w to avoid dividing. With ox 160, x_lo 0 and w
        // 100, x = -20000 gives -4000, matching screen x -40, outside the box.
        const auto value = [&](const ClipVertex& v) {
            switch (plane) {
            case 0: return double(v.x) + double(v.w) * (ox - x_lo);
            case 1: return double(v.w) * (x_hi - ox) - double(v.x);
            case 2: return double(v.y) + double(v.w) * (oy - y_lo);
            default: return double(v.w) * (y_hi - oy) - double(v.y);
            }
        };
        int m = 0;
        for (int i = 0; i < n && m < 11; ++i) {
            const ClipVertex& prev = poly[(i + n - 1) % n];
            const ClipVertex& cur = poly[i];
            const double p = value(prev), c = value(cur);
            if ((p >= 0) != (c >= 0)) {
                tmp[m++] = lerp(prev, cur, float(p / (p - c)));
                if (m >= 11) break;
            }
            if (c >= 0) tmp[m++] = cur;
        }
        // The result replaces poly, so the caller's array must hold the added vertices, up to one
        // per plane for a convex shape.
        std::copy(tmp, tmp + m, poly);
        n = m;
    }
    return n;
}

int tri_limits(const ScenePrim& p, int exact, PgpuState* mat, float uv[6]) {
    int32_t umin = std::min({p.u[0], p.u[1], p.u[2]}), umax = std::max({p.u[0], p.u[1], p.u[2]});
    int32_t vmin = std::min({p.v[0], p.v[1], p.v[2]}), vmax = std::max({p.v[0], p.v[1], p.v[2]});
    for (int k = 0; k < 3; ++k) uv[2 * k] = p.u[k], uv[2 * k + 1] = p.v[k];
    if (!exact) {
        const int32_t x0 = p.x[0], x1 = p.x[1], x2 = p.x[2], y0 = p.y[0], y1 = p.y[1], y2 = p.y[2];
        const int32_t d = (y2 - y0) * (x1 - x0) + (x0 - x2) * (y1 - y0);
        // Gives the sign of the coordinate's change along a screen axis, or 0 if it changes along
        // both or neither. Dividing by d's sign removes the effect of winding.
        const auto g = [&](const uint8_t* t) {
            if (d == 0) return 0;
            const int32_t a = (x2 - x1) * t[0] + (x1 - x0) * t[2] + (x0 - x2) * t[1];
            const int32_t b = (y1 - y0) * t[2] + (y0 - y2) * t[1] + (y2 - y1) * t[0];
            int32_t r = b == 0 ? a : (a != 0 ? 0 : -b);
            return d < 0 ? -r : r;
        };
        const int32_t gu = g(p.u), gv = g(p.v);
        for (int k = 0; k < 3; ++k) {
            // Mirrored axes sample one texel higher. Across 16 pixels, u from 0 to 16 is limited
            // to 0..15, while u from 16 to 0 becomes 17 to 1 with limits 1..16.
            if (gu < 0) uv[2 * k] += 1;
            if (gv < 0) uv[2 * k + 1] += 1;
        }
        if (gu > 0 && umax > umin) --umax;
        if (gu < 0 && umax > umin) ++umin;
        if (gv > 0 && vmax > vmin) --vmax;
        if (gv < 0 && vmax > vmin) ++vmin;
    }
    mat->u_min = uint16_t(umin), mat->v_min = uint16_t(vmin), mat->u_max = uint16_t(umax), mat->v_max = uint16_t(vmax);
    return umax;
}

uint32_t presentation_mark(const ScenePrim& p) {
    // Tested before blending, so a polygon with depth at all corners gets 64 even when it is
    // semi-transparent.
    if (p.kind == kKindPoly && p.depth[0] > 0 && p.depth[1] > 0 && p.depth[2] > 0) return 64;
    if (p.blend < 0 || p.kind == kKindFill) return 0;
    if (p.kind == kKindPoly && p.tex_kind) return 128;
    int32_t x0 = std::min({p.x[0], p.x[1], p.x[2]}) + p.ofs_x, x1 = std::max({p.x[0], p.x[1], p.x[2]}) + p.ofs_x;
    int32_t y0 = std::min({p.y[0], p.y[1], p.y[2]}) + p.ofs_y, y1 = std::max({p.y[0], p.y[1], p.y[2]}) + p.ofs_y;
    x0 = std::max<int32_t>(x0, p.clip_x0), x1 = std::min<int32_t>(x1, p.clip_x1 + 1);
    y0 = std::max<int32_t>(y0, p.clip_y0), y1 = std::min<int32_t>(y1, p.clip_y1 + 1);
    if (x1 - x0 <= 0 || y1 - y0 <= 0) return 0;
    const int64_t a = int64_t(p.clip_x1 + 1 - p.clip_x0) * (p.clip_y1 + 1 - p.clip_y0);
    if (a <= 0) return 0;
    // The bounding box must cover at least 1/32 of the clip area. In 320x240 that is 2400 pixels:
    // a 320x8 strip passes, a 320x7 one does not.
    return 32 * int64_t(x1 - x0) * (y1 - y0) >= a ? 128 : 0;
}

void wide_clip_x(int16_t clip_x0, int16_t clip_x1, int32_t base, int32_t lo, int32_t hi, int32_t* out_lo,
                 int32_t* out_hi) {
    *out_lo = lo, *out_hi = hi;
    // h is half the unwidened width. With base 0, lo -53 and hi 372, s is 425 - 106 + 1 = 320 and
    // h is 160.
    const int32_t span = hi - lo, off = lo - base, s = span + 2 * off + 1;
    if (s < 2 || span % 2 == 0) return;
    const int32_t h = s / 2;
    // Only the inner edge moves: a clip of 0..159 ends at 159 but keeps the widened left side.
    if (clip_x0 == 0 && clip_x1 == h - 1) *out_hi = base + h - 1;
    else if (clip_x0 == h && clip_x1 == span + 2 * off) *out_lo = base + h;
}

}  // namespace sm
