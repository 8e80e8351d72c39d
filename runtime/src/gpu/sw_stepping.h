// How every renderer steps a primitive, so that they draw the same pixels:
// shaded colours, attribute planes, the ordered dither, line points and
// line shading.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "gpu/gpu_backend.h"

// A shaded colour argument: a 15-bit pixel, or with kGrColour24 set a
// 24-bit colour (red in bits 0-7). Channel k (0 red, 1 green, 2 blue) in 8 bits.
inline int sw_channel8(uint32_t c, int k) {
    if (c & kGrColour24) return int((c >> (8 * k)) & 0xFF);
    return int((c >> (5 * k)) & 31) << 3;
}

// One attribute over a triangle as the console steps it: a plane in 1/4096
// units, value(x, y) = base + dx * (x - X[0]) + dy * (y - Y[0]), its gradients
// from the three vertices' values a over the doubled area, truncated toward
// zero; the attribute at a pixel is that value >> 12 (truncated down). The
// base sits half a unit up, so a value stepped down to a whole one keeps it.
constexpr int kSwPlaneFrac = 12;
struct SwPlane {
    int64_t base = 0, dx = 0, dy = 0;
};
// The vertices' offsets from vertex 0 and the doubled area, shared by every
// attribute of the triangle.
struct SwPlaneFrame {
    int64_t x1, y1, x2, y2, area;
    SwPlaneFrame(const int* X, const int* Y)
        : x1(int64_t(X[1]) - X[0]),
          y1(int64_t(Y[1]) - Y[0]),
          x2(int64_t(X[2]) - X[0]),
          y2(int64_t(Y[2]) - Y[0]),
          area(x1 * y2 - x2 * y1) {}
};
inline SwPlane sw_attr_plane(const SwPlaneFrame& f, const int* a) {
    const int64_t d1 = int64_t(a[1]) - a[0], d2 = int64_t(a[2]) - a[0];
    SwPlane p;
    p.base = int64_t(a[0]) * (int64_t(1) << kSwPlaneFrac) + (int64_t(1) << (kSwPlaneFrac - 1));
    if (f.area == 0) return p;
    p.dx = ((d1 * f.y2 - d2 * f.y1) * (int64_t(1) << kSwPlaneFrac)) / f.area;
    p.dy = ((d2 * f.x1 - d1 * f.x2) * (int64_t(1) << kSwPlaneFrac)) / f.area;
    return p;
}
inline SwPlane sw_attr_plane(const int* X, const int* Y, const int* a) { return sw_attr_plane(SwPlaneFrame(X, Y), a); }

// The console's ordered dither, added to 8-bit channels before they are cut
// to five bits, indexed [y & 3][x & 3] of the native pixel.
inline constexpr int8_t kSwDither[4][4] = {{-4, 0, -3, 1}, {2, -2, 3, -1}, {-3, 1, -4, 0}, {3, -1, 2, -2}};

// An 8-bit channel plus a dither offset, cut to five bits.
inline int sw_reduce8(int c8, int d) {
    c8 += d;
    return (c8 < 0 ? 0 : (c8 > 255 ? 255 : c8)) >> 3;
}

// The points of a line from (x0, y0) to (x1, y1), both ends included, in
// order: point(x, y, index). Shared by every renderer so lines match.
template <class Point>
inline void sw_walk_line(int x0, int y0, int x1, int y1, Point&& point) {
    int dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
    int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int err = dx - dy;
    int x = x0, y = y0;
    // Half-way between two columns a steep line keeps to the first.
    const int tie_x = dy > dx ? 1 : 0;
    // The decoder drops lines longer than 1023 x 511; this bound keeps a direct
    // caller from walking forever on absurd input.
    for (int k = 0; k <= 4096; k++) {
        point(x, y, k);
        if (x == x1 && y == y1) break;
        int e2 = 2 * err;
        int ny = e2 <= dx, nx = e2 >= -dy + tie_x;
        if (ny) y += sy;
        if (nx) x += sx;
        err += (ny ? dx : 0) - (nx ? dy : 0);
    }
}

// The colour of point i of a shaded line: each 8-bit channel stepped evenly
// over the longer axis in 1/4096 units, the step (c1 - c0) / n truncated
// toward zero, from c0 plus half a unit, as a triangle's planes.
struct SwLineShade {
    int32_t base[3], step[3];
    SwLineShade(int x0, int y0, uint32_t a, int x1, int y1, uint32_t b) {
        int n = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
        if (n == 0) n = 1;
        for (int k = 0; k < 3; k++) {
            const int c0 = sw_channel8(a, k);
            base[k] = c0 * (1 << kSwPlaneFrac) + (1 << (kSwPlaneFrac - 1));
            step[k] = (sw_channel8(b, k) - c0) * (1 << kSwPlaneFrac) / n;
        }
    }
    int channel(int k, int i) const { return (base[k] + i * step[k]) >> kSwPlaneFrac; }
    // The 15-bit colour of point i at native (x, y), dithered when asked.
    uint16_t at(int i, int x, int y, bool dither) const {
        const int d = dither ? kSwDither[y & 3][x & 3] : 0;
        return uint16_t(sw_reduce8(channel(0, i), d) | (sw_reduce8(channel(1, i), d) << 5) |
                        (sw_reduce8(channel(2, i), d) << 10));
    }
};
