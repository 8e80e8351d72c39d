// Software rasteriser, private to its triangle files: the edge walker,
// the attribute planes and the textured spans' shared steps.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "gpu/sw_raster_internal.h"

namespace sw_tri {

// Per-vertex texture coordinates and their perspective-weighted forms, for
// the perspective-correct path.
struct Attr {
    float u, v, uq, vq, q;
};

inline constexpr int kCoordLimit = 1 << 20;

struct Edge {
    int64_t start, step;
    int ya, ye;
    int ia, ie;  // vertex indices
};

inline Edge make_edge(const int* X, const int* Y, int a, int e) {
    Edge ed;
    ed.ia = a;
    ed.ie = e;
    ed.ya = Y[a];
    ed.ye = Y[e];
    int64_t dx = int64_t(X[e]) - X[a];
    int64_t dy = int64_t(Y[e]) - Y[a];
    ed.start = (int64_t(X[a]) * (int64_t(1) << 32)) + 0xFFFFF800LL;
    if (dy > 0) {
        int64_t num = dx * (int64_t(1) << 32);
        ed.step = num / dy;
        if (num % dy) ed.step += dx >= 0 ? 1 : -1;
    } else {
        ed.step = 0;
    }
    return ed;
}

// Attributes of an edge on a row: start + (end - start) * f, f = rows since
// the start over the edge height (a flat edge counts as height 1).
inline Attr edge_attr(const Edge& e, const Attr* A, int row) {
    int h = e.ye - e.ya;
    float f = float(row - e.ya) / float(h > 0 ? h : 1);
    const Attr& s = A[e.ia];
    const Attr& d = A[e.ie];
    return Attr{s.u + (d.u - s.u) * f, s.v + (d.v - s.v) * f, s.uq + (d.uq - s.uq) * f, s.vq + (d.vq - s.vq) * f,
                s.q + (d.q - s.q) * f};
}

// Walks the rows of a triangle in a target and calls span(row pointer, row,
// xl, xr, first column, last column, left attributes, right attributes).
template <bool NeedAttr, class Span>
void walk_triangle(const RasterTarget& T, const int* X, const int* Y, const Attr* A, Span&& span) {
    int o[3] = {0, 1, 2};
    if (Y[o[1]] < Y[o[0]]) std::swap(o[0], o[1]);
    if (Y[o[2]] < Y[o[1]]) std::swap(o[1], o[2]);
    if (Y[o[1]] < Y[o[0]]) std::swap(o[0], o[1]);
    int yt = Y[o[0]], ym = Y[o[1]], yb = Y[o[2]];
    if (yt >= yb) return;
    // Far beyond any target: the 32.32 edge arithmetic would overflow.
    for (int k = 0; k < 3; k++)
        if (X[k] < -kCoordLimit || X[k] > kCoordLimit || Y[k] < -kCoordLimit || Y[k] > kCoordLimit) return;
    Edge lng = make_edge(X, Y, o[0], o[2]);
    Edge s1 = make_edge(X, Y, o[0], o[1]);
    Edge s2 = make_edge(X, Y, o[1], o[2]);
    int top = std::max(yt, sw_clip_top(T));
    int bottom = std::min(yb - 1, sw_clip_bottom(T));
    int cl = sw_clip_left(T), cr = sw_clip_right(T);
    Attr al{}, ar{};
    // Whether drawn rows are noted for the dirty tracking, asked once.
    const bool mark = g_psx_vram_dirty_tracking && T.buffer == g_sw.vram;
    // The edges' 32.32 positions, stepped a row at a time from the first row;
    // the upper half of the rows against the first short edge, the lower
    // against the second, so that no row asks which.
    // The drawn rows are noted a run at a time: a row left empty ends a run.
    int run_first = -1, run_last = -1;
    auto note_run = [&] {
        if (run_first >= 0)
            gpu_vram_dirty_mark_rows_in(unsigned(run_first), unsigned(run_last - run_first + 1), sw_clip_quarters(T));
        run_first = -1;
    };
    int64_t pos_long = lng.start + lng.step * int64_t(top - lng.ya);
    const std::ptrdiff_t width = T.width;
    uint16_t* rp = top <= bottom ? T.buffer + top * width : T.buffer;
    for (int h = 0; h < 2; h++) {
        const Edge& sh = h ? s2 : s1;
        const int first = h ? std::max(top, ym) : top, last = h ? bottom : std::min(ym - 1, bottom);
        int64_t pos_short = sh.start + sh.step * int64_t(first - sh.ya);
        for (int i = first; i <= last; i++, pos_long += lng.step, pos_short += sh.step, rp += width) {
            int xlong = int(pos_long >> 32), xshort = int(pos_short >> 32);
            bool long_left = xlong <= xshort;
            int xl = long_left ? xlong : xshort;
            int xr = long_left ? xshort : xlong;
            int a = std::max(xl, cl), b = std::min(xr - 1, cr);
            if (a > b) {
                if (mark) note_run();
                continue;
            }
            if (NeedAttr) {
                Attr la = edge_attr(lng, A, i);
                Attr sa = edge_attr(sh, A, i);
                al = long_left ? la : sa;
                ar = long_left ? sa : la;
            }
            // The next row's pixels are read back to be written: asked for
            // early, they are in the cache by then.
            if (i < bottom) __builtin_prefetch(rp + width + a, 1);
            span(rp, i, xl, xr, a, b, al, ar);
            if (run_first < 0) run_first = i;
            run_last = i;
        }
    }
    if (mark) note_run();
}

inline constexpr int kPlaneFrac = kSwPlaneFrac;
enum PlaneAttr { kR, kG, kB, kU, kV, kPlaneAttrs };

// Attribute planes of one triangle in one target (sw_attr_plane).
struct Planes {
    // Each plane as origin + dx * j + dy * i modulo 2^32: a value is kept to
    // 32 bits, so the wrapped sums give it exactly, a row's start with two
    // narrow products instead of wide ones.
    uint32_t origin[kPlaneAttrs] = {}, dx[kPlaneAttrs] = {}, dy[kPlaneAttrs] = {};
    // Inside the triangle a value lies within its vertices' range (plus the
    // gradients' truncation), so it fits in 32 bits however steep the plane.
    int32_t at(int k, int j, int i) const { return int32_t(origin[k] + dx[k] * uint32_t(j) + dy[k] * uint32_t(i)); }
    // The step from one pixel to the next along a row, modulo 2^32.
    uint32_t step(int k) const { return dx[k]; }
};

// Planes of the attributes First..Last (values per vertex in V[k][0..2]) of
// the triangle X, Y.
template <int First, int Last>
inline Planes make_planes(const SwPlaneFrame& f, const int* X, const int* Y, const int (*V)[3]) {
    Planes p;
    for (int k = First; k <= Last; k++) {
        const SwPlane q = sw_attr_plane(f, V[k]);
        p.dx[k] = uint32_t(uint64_t(q.dx));
        p.dy[k] = uint32_t(uint64_t(q.dy));
        p.origin[k] = uint32_t(q.base) - p.dx[k] * uint32_t(X[0]) - p.dy[k] * uint32_t(Y[0]);
    }
    return p;
}
template <int First, int Last>
inline Planes make_planes(const int* X, const int* Y, const int (*V)[3]) {
    return make_planes<First, Last>(SwPlaneFrame(X, Y), X, Y, V);
}

// The attribute's whole value from a plane value in 1/4096 units.
inline int plane_int(uint32_t v) { return int32_t(v) >> kPlaneFrac; }

// The dither row of native row i in a target of scale s, or null without dithering.
inline const int8_t* dither_row(bool dither, int i, int s) { return dither ? kSwDither[(i / s) & 3] : nullptr; }
inline int dither_at(const int8_t* row, int j, int s) { return row ? row[(j / s) & 3] : 0; }

#if defined(__SSE2__)
// The lanes of one attribute at pixels j .. j + 3 and j + 4 .. j + 7, from
// its value v at j and its step; sums wrap like the scalar ones.
struct GouraudLanes {
    __m128i lo, hi, step8;
    GouraudLanes(uint32_t v, uint32_t s) {
        lo = _mm_add_epi32(_mm_set1_epi32(int32_t(v)), _mm_set_epi32(int32_t(s * 3), int32_t(s * 2), int32_t(s), 0));
        hi = _mm_add_epi32(lo, _mm_set1_epi32(int32_t(s * 4)));
        step8 = _mm_set1_epi32(int32_t(s * 8));
    }
    void advance() {
        lo = _mm_add_epi32(lo, step8);
        hi = _mm_add_epi32(hi, step8);
    }
};
#endif

struct TexParams {
    TexSampler s;
    bool shaded;  // per-pixel colour from the vertices, else g_mod_*
    int raw;
    bool dither;  // modulated texels are dithered (never raw ones)
    bool perspective;
    bool filter;
    float bias;
};

// The colour channels of one textured pixel: 8-bit values, shaded from the
// planes or the flat modulation (5 bits, as 8-bit multiples of 8).
struct PixelColour {
    int c[3];
};

// Writes texel tex with the pixel's colour, modulated and dithered.
inline void put_modulated(uint16_t* p, uint16_t tex, const PixelColour& pc, int d, int raw, const SwWriteMode& wm) {
    if (raw) {
        sw_put_textured_m(p, tex, 16, 16, 16, 1, wm);
        return;
    }
    const uint16_t c = uint16_t(sw_modulate8(tex & 31, pc.c[0], d) | (sw_modulate8((tex >> 5) & 31, pc.c[1], d) << 5) |
                                (sw_modulate8((tex >> 10) & 31, pc.c[2], d) << 10));
    sw_put_premodulated(p, tex, c, wm);
}

// Writes texel tex (0 leaves the pixel) with the flat colour, or shaded
// from the plane values pr, pg, pb.
template <bool Shaded>
inline void put_texel(uint16_t* p, uint16_t tex, const PixelColour& flat, uint32_t pr, uint32_t pg, uint32_t pb, int d,
                      int raw, const SwWriteMode& wm) {
    if (tex == 0) return;
    PixelColour pc = flat;
    if (Shaded) {
        pc.c[0] = std::clamp(plane_int(pr), 0, 255);
        pc.c[1] = std::clamp(plane_int(pg), 0, 255);
        pc.c[2] = std::clamp(plane_int(pb), 0, 255);
    }
    put_modulated(p, tex, pc, d, raw, wm);
}

#if defined(__SSE2__)
// Eight 8-bit channel values from their plane values (two vectors of four
// lanes), clamped to 0..255; the saturating pack keeps the clamp exact.
inline __m128i plane_channel8(__m128i lo, __m128i hi) {
    const __m128i p = _mm_packs_epi32(_mm_srai_epi32(lo, kPlaneFrac), _mm_srai_epi32(hi, kPlaneFrac));
    return _mm_min_epi16(_mm_max_epi16(p, _mm_setzero_si128()), lanes8(g_sw_lanes.c255));
}

// sw_modulate8 in 16-bit lanes: 5-bit texel channels t in the top five
// bits, 8-bit colours doubled c2, dither offsets d. The high half of the
// product, t * 2048 * c * 2 / 65536, is t * c / 16.
inline __m128i modulate8_lanes(__m128i t, __m128i c2, __m128i d) {
    const __m128i v = _mm_add_epi16(_mm_mulhi_epu16(t, c2), d);
    return _mm_srli_epi16(_mm_min_epi16(_mm_max_epi16(v, _mm_setzero_si128()), lanes8(g_sw_lanes.c255)), 3);
}

// The dither offsets of native row y & 3 at columns x .. x + 7, indexed [y & 3][x & 3].
struct SwDitherLanes {
    alignas(16) int16_t v[4][4][8];
    constexpr SwDitherLanes() : v() {
        for (int y = 0; y < 4; y++)
            for (int x = 0; x < 4; x++)
                for (int l = 0; l < 8; l++) v[y][x][l] = kSwDither[y][(x + l) & 3];
    }
};
inline constexpr SwDitherLanes kDitherLanes{};
// The offsets of a span without dithering, chosen once a primitive instead of a test a row.
alignas(16) inline constexpr int16_t kNoDitherLanes[4][4][8] = {};

// The dither lanes of a primitive, indexed [y & 3][x & 3].
inline const int16_t (*dither_lanes(bool dither))[4][8] { return dither ? kDitherLanes.v : kNoDitherLanes; }
inline __m128i dither_at_lanes(const int16_t (*lanes)[4][8], int i, int a) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(lanes[i & 3][a & 3]));
}

// The per-primitive constants of the textured spans and the colour half of
// their steps: eight texels modulated by the flat colour or the shaded lanes,
// dithered, blended and written over the old pixels.
// Plain: no blending and no mask test, known when the span road is chosen.
template <bool Shaded>
struct TexturedSteps {
    const SwWriteMode wm;
    const int raw, sel;
    const __m128i flat_r, flat_g, flat_b, top5, set;
    TexturedSteps(const TexParams& P, const SwWriteMode& m)
        : wm(m),
          raw(Shaded || P.dither ? P.raw : sw_effective_raw(P.raw, g_sw.mod_r, g_sw.mod_g, g_sw.mod_b)),
          sel(m.semi ? m.mode : -1),
          flat_r(_mm_set1_epi16(int16_t(g_sw.mod_r * 2))),
          flat_g(_mm_set1_epi16(int16_t(g_sw.mod_g * 2))),
          flat_b(_mm_set1_epi16(int16_t(g_sw.mod_b * 2))),
          top5(lanes8(g_sw_lanes.top5)),
          set(_mm_set1_epi16(int16_t(m.set))) {}

    // The colours of eight texels t, without bit 15; the shaded lanes stepped on.
    [[gnu::always_inline]] __m128i colours(__m128i t, __m128i d, GouraudLanes& R, GouraudLanes& G,
                                           GouraudLanes& B) const {
        __m128i c;
        if (raw) {
            c = _mm_andnot_si128(lanes8(g_sw_lanes.bit15), t);
        } else {
            const __m128i cr = Shaded ? _mm_slli_epi16(plane_channel8(R.lo, R.hi), 1) : flat_r;
            const __m128i cg = Shaded ? _mm_slli_epi16(plane_channel8(G.lo, G.hi), 1) : flat_g;
            const __m128i cb = Shaded ? _mm_slli_epi16(plane_channel8(B.lo, B.hi), 1) : flat_b;
            const __m128i tg = _mm_and_si128(_mm_slli_epi16(t, 6), top5);
            const __m128i tb = _mm_and_si128(_mm_slli_epi16(t, 1), top5);
            c = _mm_or_si128(modulate8_lanes(_mm_slli_epi16(t, 11), cr, d),
                             _mm_or_si128(_mm_slli_epi16(modulate8_lanes(tg, cg, d), 5),
                                          _mm_slli_epi16(modulate8_lanes(tb, cb, d), 10)));
        }
        if (Shaded) {
            R.advance();
            G.advance();
            B.advance();
        }
        return c;
    }

    [[gnu::always_inline]] __m128i pixels(__m128i bg, __m128i t, __m128i d, GouraudLanes& R, GouraudLanes& G,
                                          GouraudLanes& B) const {
        return sw_textured_lanes_any(sel, bg, t, colours(t, d, R, G, B), wm.check, set);
    }
};

// A span that reads texels from its own row: each texel is read after the
// pixels before it are written, one at a time.
template <int Depth, bool Shaded>
void textured_span_in_order(uint16_t* row, int i, int a, int b, const Planes& PL, const TexParams& P, int raw,
                            const SwWriteMode& wm, int s) {
    const PixelColour flat{{g_sw.mod_r, g_sw.mod_g, g_sw.mod_b}};
    const uint32_t su = PL.step(kU), sv = PL.step(kV), sr = PL.step(kR), sg = PL.step(kG), sb = PL.step(kB);
    uint32_t pu = uint32_t(PL.at(kU, a, i)), pv = uint32_t(PL.at(kV, a, i)), pr = 0, pg = 0, pb = 0;
    if (Shaded) pr = uint32_t(PL.at(kR, a, i)), pg = uint32_t(PL.at(kG, a, i)), pb = uint32_t(PL.at(kB, a, i));
    const int8_t* drow = dither_row(P.dither, i, s);
    for (int j = a; j <= b; j++, pu += su, pv += sv, pr += sr, pg += sg, pb += sb)
        put_texel<Shaded>(row + j, texel_fetch<Depth>(P.s, plane_int(pu) & 255, plane_int(pv) & 255), flat, pr, pg, pb,
                          dither_at(drow, j, s), raw, wm);
}

// Whether a span of the triangle in T may read texels from its own row
// (rows and columns widened by one past the vertices, so no span is missed).
inline bool may_read_own_rows(const RasterTarget& T, const int* X, const int* Y, const TexSampler& s) {
    if (T.buffer != s.vram) return false;
    const int top = std::max(std::min({Y[0], Y[1], Y[2]}), sw_clip_top(T));
    const int bottom = std::min(std::max({Y[0], Y[1], Y[2]}), sw_clip_bottom(T));
    const int left = std::max(std::min({X[0], X[1], X[2]}) - 1, sw_clip_left(T));
    const int right = std::min(std::max({X[0], X[1], X[2]}) + 1, sw_clip_right(T));
    return top <= bottom && left <= right && sw_reads_own_box(top, bottom, left, right, s, 256 >> (2 - s.depth));
}

// The shaded lanes of a span starting at column a of row i.
template <bool Shaded>
[[gnu::always_inline]] inline void colour_lanes(const Planes& PL, int a, int i, GouraudLanes& R, GouraudLanes& G,
                                                GouraudLanes& B) {
    if (!Shaded) return;
    R = GouraudLanes(uint32_t(PL.at(kR, a, i)), PL.step(kR));
    G = GouraudLanes(uint32_t(PL.at(kG, a, i)), PL.step(kG));
    B = GouraudLanes(uint32_t(PL.at(kB, a, i)), PL.step(kB));
}

#if defined(__x86_64__) && defined(__GNUC__)
// modulate8_lanes for sixteen pixels.
inline __attribute__((target("avx2"))) __m256i modulate8_lanes16(__m256i t, __m256i c2, __m256i d) {
    const __m256i v = _mm256_add_epi16(_mm256_mulhi_epu16(t, c2), d);
    const __m256i c255 = _mm256_load_si256(reinterpret_cast<const __m256i*>(g_sw_lanes.c255));
    return _mm256_srli_epi16(_mm256_min_epi16(_mm256_max_epi16(v, _mm256_setzero_si256()), c255), 3);
}

// The textured triangle at scale 1 on hosts with lane masks (sw_host_has_avx512).
void raster_textured_avx512_road(const RasterTarget& T, const int* X, const int* Y, const Planes& PL,
                                 const TexParams& P, bool plain);
#endif
#endif

}  // namespace sw_tri
