// Software rasteriser: triangle edge walking and attribute stepping. Edges
// step in 32.32 fixed point. Colours (8 bits a channel) and texture
// coordinates follow the console: each is a plane over the triangle, its
// gradients taken from the three vertices over the doubled area in 1/4096
// units (truncated), its value at a pixel stepped from vertex 0 and
// truncated again; colours are cut to 5 bits after the dither. Only the
// perspective-correct enhancement interpolates in floats.
#include <cmath>
#include <cstddef>
#include <cstdlib>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "gpu/sw_raster_internal.h"

namespace {

// Per-vertex texture coordinates and their perspective-weighted forms, for
// the perspective-correct path.
struct Attr {
    float u, v, uq, vq, q;
};

constexpr int kCoordLimit = 1 << 20;

struct Edge {
    int64_t start, step;
    int ya, ye;
    int ia, ie;  // vertex indices
};

Edge make_edge(const int* X, const int* Y, int a, int e) {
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
        if (run_first >= 0) gpu_vram_dirty_mark_rows(unsigned(run_first), unsigned(run_last - run_first + 1));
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

constexpr int kPlaneFrac = kSwPlaneFrac;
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

// Planes of the attributes first..last (values per vertex in V[k][0..2]) of
// the triangle X, Y.
Planes make_planes(const int* X, const int* Y, const int (*V)[3], int first, int last) {
    Planes p;
    for (int k = first; k <= last; k++) {
        const SwPlane q = sw_attr_plane(X, Y, V[k]);
        p.dx[k] = uint32_t(uint64_t(q.dx));
        p.dy[k] = uint32_t(uint64_t(q.dy));
        p.origin[k] = uint32_t(q.base) - p.dx[k] * uint32_t(X[0]) - p.dy[k] * uint32_t(Y[0]);
    }
    return p;
}

// The attribute's whole value from a plane value in 1/4096 units.
inline int plane_int(uint32_t v) { return int32_t(v) >> kPlaneFrac; }

// The dither row of native row i in a target of scale s, or null without dithering.
inline const int8_t* dither_row(bool dither, int i, int s) { return dither ? kSwDither[(i / s) & 3] : nullptr; }
inline int dither_at(const int8_t* row, int j, int s) { return row ? row[(j / s) & 3] : 0; }

void raster_flat_triangle(const RasterTarget& T, const int* X, const int* Y, uint16_t c) {
    const SwWriteMode wm = sw_write_mode();
    const bool fast = !wm.semi && !wm.check;
    const uint16_t fc = uint16_t(c | wm.set);
    walk_triangle<false>(T, X, Y, nullptr, [&](uint16_t* row, int, int, int, int a, int b, const Attr&, const Attr&) {
        if (fast) sw_fill_span(row + a, b - a + 1, fc);
        else sw_put_plain_span(row + a, b - a + 1, T.width - a, c, wm);
    });
}

#if defined(__SSE2__)
// One 5-bit channel of eight pixels from their plane values (two vectors of
// four lanes): whole part plus dither, clamped to 0..255, cut to five bits.
// The whole parts fit in 20 bits, so the saturating pack keeps the clamp exact.
inline __m128i gouraud_channel(__m128i lo, __m128i hi, __m128i d) {
    const __m128i p = _mm_packs_epi32(_mm_add_epi32(_mm_srai_epi32(lo, kPlaneFrac), d),
                                      _mm_add_epi32(_mm_srai_epi32(hi, kPlaneFrac), d));
    return _mm_srli_epi16(_mm_min_epi16(_mm_max_epi16(p, _mm_setzero_si128()), lanes8(g_sw_lanes.c255)), 3);
}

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

// A Gouraud span at scale 1, eight pixels a step.
void gouraud_span8(uint16_t* row, int width, int a, int b, uint32_t r, uint32_t g, uint32_t bl, uint32_t sr,
                   uint32_t sg, uint32_t sb, const int8_t* drow, const SwWriteMode& wm) {
    GouraudLanes R(r, sr), G(g, sg), B(bl, sb);
    // The dither repeats every four columns, so one vector serves both halves.
    const __m128i d = drow ? _mm_set_epi32(drow[(a + 3) & 3], drow[(a + 2) & 3], drow[(a + 1) & 3], drow[a & 3])
                           : _mm_setzero_si128();
    // Asked once a step, in order.
    sw_write_span(row + a, b - a + 1, width - a, wm, [&](int) {
        const __m128i c = _mm_or_si128(gouraud_channel(R.lo, R.hi, d),
                                       _mm_or_si128(_mm_slli_epi16(gouraud_channel(G.lo, G.hi, d), 5),
                                                    _mm_slli_epi16(gouraud_channel(B.lo, B.hi, d), 10)));
        R.advance();
        G.advance();
        B.advance();
        return c;
    });
}
#endif

void raster_gouraud_triangle(const RasterTarget& T, const int* X, const int* Y, const Planes& P, bool dither) {
    const uint32_t sr = P.step(kR), sg = P.step(kG), sb = P.step(kB);
    const int s = T.scale;
#if defined(__SSE2__)
    if (s == 1) {
        const SwWriteMode wm = sw_write_mode();
        walk_triangle<false>(T, X, Y, nullptr,
                             [&](uint16_t* row, int i, int, int, int a, int b, const Attr&, const Attr&) {
                                 gouraud_span8(row, T.width, a, b, uint32_t(P.at(kR, a, i)), uint32_t(P.at(kG, a, i)),
                                               uint32_t(P.at(kB, a, i)), sr, sg, sb, dither_row(dither, i, 1), wm);
                             });
        return;
    }
#endif
    walk_triangle<false>(T, X, Y, nullptr, [&](uint16_t* row, int i, int, int, int a, int b, const Attr&, const Attr&) {
        uint32_t r = uint32_t(P.at(kR, a, i)), g = uint32_t(P.at(kG, a, i)), bl = uint32_t(P.at(kB, a, i));
        const int8_t* drow = dither_row(dither, i, s);
        for (int j = a; j <= b; j++, r += sr, g += sg, bl += sb) {
            const int d = dither_at(drow, j, s);
            sw_put_plain(row + j,
                         uint16_t(sw_reduce8(plane_int(r), d) | (sw_reduce8(plane_int(g), d) << 5) |
                                  (sw_reduce8(plane_int(bl), d) << 10)));
        }
    });
}

struct TexParams {
    TexSampler s;
    bool shaded;  // per-pixel colour from the vertices, else g_mod_*
    int raw;
    bool dither;  // modulated texels are dithered (never raw ones)
    bool perspective;
    bool filter;
    float bias;
};

// The primitive's page and CLUT for the bilinear path of the span loop.
struct FilterContext {
    uint16_t page, clut_x, clut_y;
};
FilterContext s_filter_ctx;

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

// The scalar span: every pixel's texel coordinates from the planes, or in
// floats for the perspective-correct and filtered enhancements.
template <int Depth, bool Shaded, bool Special>
void raster_textured_impl(const RasterTarget& T, const int* X, const int* Y, const Attr* A, const Planes& PL,
                          const TexParams& P) {
    const PixelColour flat{{g_sw.mod_r, g_sw.mod_g, g_sw.mod_b}};
    const SwWriteMode wm = sw_write_mode();
    const int raw = Shaded || P.dither ? P.raw : sw_effective_raw(P.raw, g_sw.mod_r, g_sw.mod_g, g_sw.mod_b);
    const uint32_t su = PL.step(kU), sv = PL.step(kV), sr = PL.step(kR), sg = PL.step(kG), sb = PL.step(kB);
    const int s = T.scale;
    walk_triangle<Special>(
        T, X, Y, A, [&](uint16_t* row, int i, int xl, int xr, int a, int b, const Attr& L, const Attr& R) {
            uint32_t pu = uint32_t(PL.at(kU, a, i)), pv = uint32_t(PL.at(kV, a, i));
            uint32_t pr = 0, pg = 0, pb = 0;
            if (Shaded) pr = uint32_t(PL.at(kR, a, i)), pg = uint32_t(PL.at(kG, a, i)), pb = uint32_t(PL.at(kB, a, i));
            const int8_t* drow = dither_row(P.dither, i, s);
            const float span = float(xr - xl);
            for (int j = a; j <= b; j++, pu += su, pv += sv, pr += sr, pg += sg, pb += sb) {
                uint16_t tex;
                if (Special) {
                    float u = float(int32_t(pu)) / 4096.0f, v = float(int32_t(pv)) / 4096.0f;
                    if (P.perspective) {
                        const float t = xr == xl ? float(j - xl) : float(j - xl) / span;
                        const float q = L.q + (R.q - L.q) * t;
                        if (q > 1e-12f) {
                            u = (L.uq + (R.uq - L.uq) * t) / q;
                            v = (L.vq + (R.vq - L.vq) * t) / q;
                        } else {
                            u = L.u + (R.u - L.u) * t;
                            v = L.v + (R.v - L.v) * t;
                        }
                    }
                    if (P.filter)
                        tex = texel_fetch_bilinear(u + P.bias, v + P.bias, s_filter_ctx.page, s_filter_ctx.clut_x,
                                                   s_filter_ctx.clut_y);
                    else tex = sw_fetch<Depth>(P.s, int(std::floor(u)) & 255, int(std::floor(v)) & 255);
                } else {
                    tex = sw_fetch<Depth>(P.s, plane_int(pu) & 255, plane_int(pv) & 255);
                }
                put_texel<Shaded>(row + j, tex, flat, pr, pg, pb, dither_at(drow, j, s), raw, wm);
            }
        });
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
constexpr SwDitherLanes kDitherLanes{};
// The offsets of a span without dithering, chosen once a primitive instead of a test a row.
alignas(16) constexpr int16_t kNoDitherLanes[4][4][8] = {};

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
        put_texel<Shaded>(row + j, sw_fetch<Depth>(P.s, plane_int(pu) & 255, plane_int(pv) & 255), flat, pr, pg, pb,
                          dither_at(drow, j, s), raw, wm);
}

// Whether a span of the triangle in T may read texels from its own row
// (rows and columns widened by one past the vertices, so no span is missed).
bool may_read_own_rows(const RasterTarget& T, const int* X, const int* Y, const TexSampler& s) {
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

// The textured span, eight pixels a step: texel coordinates stepped from the
// planes in vector lanes and fetched one by one, then modulated, dithered,
// blended and written in lanes. One: a target of scale 1, whose dither
// needs no division by the scale.
template <int Depth, bool Shaded, bool One>
void raster_textured_fast(const RasterTarget& T, const int* X, const int* Y, const Planes& PL, const TexParams& P) {
    const TexturedSteps<Shaded> st(P, sw_write_mode());
    const TexSampler sampler = P.s;
    const uint32_t su = PL.step(kU), sv = PL.step(kV);
    const __m128i su4 = _mm_set1_epi32(int32_t(su * 4)), sv4 = _mm_set1_epi32(int32_t(sv * 4));
    const __m128i su_lanes = _mm_set_epi32(int32_t(su * 3), int32_t(su * 2), int32_t(su), 0);
    const __m128i sv_lanes = _mm_set_epi32(int32_t(sv * 3), int32_t(sv * 2), int32_t(sv), 0);
    const int s = One ? 1 : T.scale;
    const bool own = may_read_own_rows(T, X, Y, sampler);
    const int page_w = 256 >> (2 - sampler.depth);
    GouraudLanes R(0, 0), G(0, 0), B(0, 0);
    walk_triangle<false>(T, X, Y, nullptr, [&](uint16_t* row, int i, int, int, int a, int b, const Attr&, const Attr&) {
        if (own && sw_reads_own_row(i, a, b, sampler, page_w))
            return textured_span_in_order<Depth, Shaded>(row, i, a, b, PL, P, st.raw, st.wm, s);
        // Lane k holds the value at pixel a + k; products wrap like the scalar sums.
        __m128i uu = _mm_add_epi32(_mm_set1_epi32(PL.at(kU, a, i)), su_lanes);
        __m128i vv = _mm_add_epi32(_mm_set1_epi32(PL.at(kV, a, i)), sv_lanes);
        colour_lanes<Shaded>(PL, a, i, R, G, B);
        const int8_t* drow = dither_row(P.dither, i, s);
        __m128i d = _mm_setzero_si128();
        alignas(16) int16_t dith[8];
        if (One) {
            // The pattern repeats every four columns, so one vector serves every step.
            if (drow) d = _mm_load_si128(reinterpret_cast<const __m128i*>(kDitherLanes.v[i & 3][a & 3]));
        } else {
            for (int k = 0; k < 8; k++) dith[k] = int16_t(dither_at(drow, a + k, s));
            d = _mm_load_si128(reinterpret_cast<const __m128i*>(dith));
        }
        sw_span_steps(
            row + a, b - a + 1, T.width - a, [&](int k, __m128i bg) __attribute__((always_inline)) {
                alignas(16) int32_t addr[8], shift[8];
                texel_addresses<Depth>(sampler, _mm_srai_epi32(uu, kPlaneFrac), _mm_srai_epi32(vv, kPlaneFrac), addr,
                                       shift);
                uu = _mm_add_epi32(uu, su4);
                vv = _mm_add_epi32(vv, sv4);
                texel_addresses<Depth>(sampler, _mm_srai_epi32(uu, kPlaneFrac), _mm_srai_epi32(vv, kPlaneFrac),
                                       addr + 4, shift + 4);
                uu = _mm_add_epi32(uu, su4);
                vv = _mm_add_epi32(vv, sv4);
                // Every address is inside VRAM, so lanes past the span's end are
                // fetched harmlessly. Inserted lane by lane: eight narrow stores read
                // back as one vector would stall the load.
                const __m128i t = texels8<Depth>(sampler, addr, shift);
                if (!One && drow && k > 0 && !st.raw) {
                    for (int l = 0; l < 8; l++) dith[l] = int16_t(dither_at(drow, a + k + l, s));
                    d = _mm_load_si128(reinterpret_cast<const __m128i*>(dith));
                }
                return st.pixels(bg, t, d, R, G, B);
            });
    });
}

#if defined(__x86_64__) && defined(__GNUC__)
// modulate8_lanes for sixteen pixels.
inline __attribute__((target("avx2"))) __m256i modulate8_lanes16(__m256i t, __m256i c2, __m256i d) {
    const __m256i v = _mm256_add_epi16(_mm256_mulhi_epu16(t, c2), d);
    const __m256i c255 = _mm256_load_si256(reinterpret_cast<const __m256i*>(g_sw_lanes.c255));
    return _mm256_srli_epi16(_mm256_min_epi16(_mm256_max_epi16(v, _mm256_setzero_si256()), c255), 3);
}

// raster_textured_fast at scale 1 on hosts with 32-byte vectors: the eight
// texel addresses of a step in one vector, the three-operand forms saving
// the copies. Plain: no blending and no mask test. Flattened: the steps,
// called from the shared span walker, are inlined only once that walker is
// inside this function. Wraps: sw_sampler_wraps of the sampler.
template <int Depth, bool Shaded, bool Plain, bool Wraps>
__attribute__((target("avx2"), flatten)) void raster_textured_avx2(const RasterTarget& T, const int* X, const int* Y,
                                                                   const Planes& PL, const TexParams& P) {
    const TexturedSteps<Shaded> st(P, sw_write_mode());
    const TexSampler sampler = P.s;
    const uint32_t su = PL.step(kU), sv = PL.step(kV);
    const __m256i su8 = _mm256_set1_epi32(int32_t(su * 8)), sv8 = _mm256_set1_epi32(int32_t(sv * 8));
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i su_lanes = _mm256_mullo_epi32(lanes, _mm256_set1_epi32(int32_t(su)));
    const __m256i sv_lanes = _mm256_mullo_epi32(lanes, _mm256_set1_epi32(int32_t(sv)));
    const __m128i top_bit = lanes8(g_sw_lanes.bit15);
    const __m256i fr = _mm256_broadcastsi128_si256(st.flat_r), fg = _mm256_broadcastsi128_si256(st.flat_g),
                  fb = _mm256_broadcastsi128_si256(st.flat_b),
                  top5 = _mm256_load_si256(reinterpret_cast<const __m256i*>(g_sw_lanes.top5)),
                  bit15 = _mm256_load_si256(reinterpret_cast<const __m256i*>(g_sw_lanes.bit15)),
                  set16 = _mm256_set1_epi16(int16_t(st.wm.set)), zero = _mm256_setzero_si256();
    // Flat and plain: sixteen pixels a step while sixteen remain, the colour
    // work in 32-byte lanes; the rest of the span goes on eight a step. Gives
    // how many pixels it drew, the texel lanes moved on past them.
    auto flat_steps16 = [&](uint16_t * p, int n, __m256i& uu, __m256i& vv, __m128i d8) __attribute__((target("avx2"))) {
        const __m256i d = _mm256_broadcastsi128_si256(d8);
        int k = 0;
        for (; k + 16 <= n; k += 16) {
            const __m128i t0 = texels8_wide<Depth, Wraps>(sampler, uu, vv);
            uu = _mm256_add_epi32(uu, su8);
            vv = _mm256_add_epi32(vv, sv8);
            const __m128i t1 = texels8_wide<Depth, Wraps>(sampler, uu, vv);
            uu = _mm256_add_epi32(uu, su8);
            vv = _mm256_add_epi32(vv, sv8);
            const __m256i t = _mm256_set_m128i(t1, t0);
            __m256i c = _mm256_andnot_si256(bit15, t);
            if (!st.raw) {
                const __m256i cg = _mm256_and_si256(_mm256_slli_epi16(t, 6), top5);
                const __m256i cb = _mm256_and_si256(_mm256_slli_epi16(t, 1), top5);
                c = _mm256_or_si256(modulate8_lanes16(_mm256_slli_epi16(t, 11), fr, d),
                                    _mm256_or_si256(_mm256_slli_epi16(modulate8_lanes16(cg, fg, d), 5),
                                                    _mm256_slli_epi16(modulate8_lanes16(cb, fb, d), 10)));
            }
            // The set bit and the texel's own bit 15 over the colour; texel 0 keeps the old pixel.
            const __m256i out = _mm256_or_si256(_mm256_or_si256(c, set16), _mm256_and_si256(t, bit15));
            __m256i* q = reinterpret_cast<__m256i*>(p + k);
            _mm256_storeu_si256(q, _mm256_blendv_epi8(out, _mm256_loadu_si256(q), _mm256_cmpeq_epi16(t, zero)));
        }
        return k;
    };
    const bool own = may_read_own_rows(T, X, Y, sampler);
    const int page_w = 256 >> (2 - sampler.depth);
    const auto dl = dither_lanes(P.dither);
    GouraudLanes R(0, 0), G(0, 0), B(0, 0);
    walk_triangle<false>(
        T, X, Y, nullptr,
        [&](uint16_t * row, int i, int, int, int a, int b, const Attr&, const Attr&) __attribute__((target("avx2"))) {
            if (own && sw_reads_own_row(i, a, b, sampler, page_w))
                return textured_span_in_order<Depth, Shaded>(row, i, a, b, PL, P, st.raw, st.wm, 1);
            __m256i uu = _mm256_add_epi32(_mm256_set1_epi32(PL.at(kU, a, i)), su_lanes);
            __m256i vv = _mm256_add_epi32(_mm256_set1_epi32(PL.at(kV, a, i)), sv_lanes);
            colour_lanes<Shaded>(PL, a, i, R, G, B);
            const __m128i d = dither_at_lanes(dl, i, a);
            int k = 0;
            if constexpr (Plain && !Shaded) k = flat_steps16(row + a, b - a + 1, uu, vv, d);
            if (k > b - a) return;
            sw_span_steps(
                row + a + k, b - a + 1 - k, T.width - a - k, [&](int, __m128i bg) __attribute__((target("avx2"))) {
                    const __m128i t = texels8_wide<Depth, Wraps>(sampler, uu, vv);
                    uu = _mm256_add_epi32(uu, su8);
                    vv = _mm256_add_epi32(vv, sv8);
                    if constexpr (!Plain) return st.pixels(bg, t, d, R, G, B);
                    // Texel 0 keeps the old pixel: one blend instead of three logic steps.
                    const __m128i c = st.colours(t, d, R, G, B);
                    const __m128i out = _mm_or_si128(_mm_or_si128(c, st.set), _mm_and_si128(t, top_bit));
                    return _mm_blendv_epi8(out, bg, _mm_cmpeq_epi16(t, _mm_setzero_si128()));
                });
        });
}

// raster_textured_avx2 for the write mode (plain or not) and the sampler's page.
template <int Depth, bool Shaded>
void raster_textured_avx2_any(const RasterTarget& T, const int* X, const int* Y, const Planes& PL, const TexParams& P,
                              bool plain) {
    const bool wraps = sw_sampler_wraps(P.s);
    if (plain && wraps) raster_textured_avx2<Depth, Shaded, true, true>(T, X, Y, PL, P);
    else if (plain) raster_textured_avx2<Depth, Shaded, true, false>(T, X, Y, PL, P);
    else if (wraps) raster_textured_avx2<Depth, Shaded, false, true>(T, X, Y, PL, P);
    else raster_textured_avx2<Depth, Shaded, false, false>(T, X, Y, PL, P);
}

#define SW_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx2,bmi2")))
// GCC 12's 64-byte intrinsics start from an undefined vector it then warns of.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// The flat-coloured, plain textured triangle at scale 1 on hosts with lane
// masks: a row is steps of sixteen, the last one's texels fetched for its
// first eight lanes alone when no more remain, and a step writes only the
// lanes inside the span whose texel is not 0, so that no row pays for a
// masked tail or reads its old pixels back.
template <int Depth, bool Wraps>
SW_AVX512 __attribute__((flatten)) void raster_textured_avx512(const RasterTarget& T, const int* X, const int* Y,
                                                               const Planes& PL, const TexParams& P) {
    const TexturedSteps<false> st(P, sw_write_mode());
    const TexSampler sampler = P.s;
    const uint32_t su = PL.step(kU), sv = PL.step(kV);
    const __m512i su16 = _mm512_set1_epi32(int32_t(su * 16)), sv16 = _mm512_set1_epi32(int32_t(sv * 16));
    const __m512i lanes = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m512i su_lanes = _mm512_mullo_epi32(lanes, _mm512_set1_epi32(int32_t(su)));
    const __m512i sv_lanes = _mm512_mullo_epi32(lanes, _mm512_set1_epi32(int32_t(sv)));
    const __m256i fr = _mm256_broadcastsi128_si256(st.flat_r), fg = _mm256_broadcastsi128_si256(st.flat_g),
                  fb = _mm256_broadcastsi128_si256(st.flat_b), top5 = _mm256_broadcastsi128_si256(st.top5),
                  bit15 = _mm256_set1_epi16(int16_t(0x8000)), set16 = _mm256_set1_epi16(int16_t(st.wm.set));
    const bool raw = st.raw != 0;
    // The colour of sixteen texels t with dither offsets d, bit 15 the texel's.
    auto colours = [&](__m256i t, __m256i d) SW_AVX512 {
        __m256i c = _mm256_andnot_si256(bit15, t);
        if (!raw) {
            const __m256i cg = _mm256_and_si256(_mm256_slli_epi16(t, 6), top5);
            const __m256i cb = _mm256_and_si256(_mm256_slli_epi16(t, 1), top5);
            c = _mm256_or_si256(modulate8_lanes16(_mm256_slli_epi16(t, 11), fr, d),
                                _mm256_or_si256(_mm256_slli_epi16(modulate8_lanes16(cg, fg, d), 5),
                                                _mm256_slli_epi16(modulate8_lanes16(cb, fb, d), 10)));
        }
        return _mm256_or_si256(_mm256_or_si256(c, set16), _mm256_and_si256(t, bit15));
    };
    const bool own = may_read_own_rows(T, X, Y, sampler);
    const int page_w = 256 >> (2 - sampler.depth);
    const auto dl = dither_lanes(P.dither);
    walk_triangle<false>(
        T, X, Y, nullptr, [&](uint16_t* row, int i, int, int, int a, int b, const Attr&, const Attr&) SW_AVX512 {
            if (own && sw_reads_own_row(i, a, b, sampler, page_w))
                return textured_span_in_order<Depth, false>(row, i, a, b, PL, P, st.raw, st.wm, 1);
            __m512i uu = _mm512_add_epi32(_mm512_set1_epi32(PL.at(kU, a, i)), su_lanes);
            __m512i vv = _mm512_add_epi32(_mm512_set1_epi32(PL.at(kV, a, i)), sv_lanes);
            // The dither repeats every four columns: one vector serves every step.
            const __m256i d = _mm256_broadcastsi128_si256(dither_at_lanes(dl, i, a));
            uint16_t* p = row + a;
            for (int n = b - a + 1;; n -= 16, p += 16) {
                __m256i t = _mm256_castsi128_si256(
                    texels8_wide<Depth, Wraps>(sampler, _mm512_castsi512_si256(uu), _mm512_castsi512_si256(vv)));
                if (n > 8)
                    t = _mm256_inserti128_si256(t,
                                                texels8_wide<Depth, Wraps>(sampler, _mm512_extracti64x4_epi64(uu, 1),
                                                                           _mm512_extracti64x4_epi64(vv, 1)),
                                                1);
                const __mmask16 in = n >= 16 ? __mmask16(0xFFFF) : __mmask16(_bzhi_u32(0xFFFFu, unsigned(n)));
                _mm256_mask_storeu_epi16(p, _mm256_mask_test_epi16_mask(in, t, t), colours(t, d));
                if (n <= 16) return;
                uu = _mm512_add_epi32(uu, su16);
                vv = _mm512_add_epi32(vv, sv16);
            }
        });
}
#pragma GCC diagnostic pop
#endif

#endif

// Which span road textured triangles take: the fastest the host has, or the
// one a test asked for.
SwSpanRoad s_span_road = SwSpanRoad::best;

template <bool Shaded>
void raster_textured_triangle(const RasterTarget& T, const int* X, const int* Y, const Attr* A, const Planes& PL,
                              TexParams P) {
    SwSpanRoad road = s_span_road;
#if defined(__x86_64__) && defined(__GNUC__)
    if (road == SwSpanRoad::best) road = sw_host_has_avx512() ? SwSpanRoad::avx512 : SwSpanRoad::avx2;
    if (road == SwSpanRoad::avx512 && !sw_host_has_avx512()) road = SwSpanRoad::avx2;
    if (road == SwSpanRoad::avx2 && !sw_host_has_avx2()) road = SwSpanRoad::sse2;
#elif defined(__SSE2__)
    if (road != SwSpanRoad::scalar) road = SwSpanRoad::sse2;
#else
    road = SwSpanRoad::scalar;
#endif
    if (P.perspective || P.filter) {
        switch (P.s.depth) {
        case 0: raster_textured_impl<0, Shaded, true>(T, X, Y, A, PL, P); break;
        case 1: raster_textured_impl<1, Shaded, true>(T, X, Y, A, PL, P); break;
        default: raster_textured_impl<2, Shaded, true>(T, X, Y, A, PL, P); break;
        }
        return;
    }
#if defined(__x86_64__) && defined(__GNUC__)
    const bool plain = !g_sw.semi_trans_enabled && !g_sw.mask_check_bit;
    if (road == SwSpanRoad::avx512 && T.scale == 1 && plain && !Shaded) {
        const bool wraps = sw_sampler_wraps(P.s);
        switch (P.s.depth * 2 + wraps) {
        case 0: raster_textured_avx512<0, false>(T, X, Y, PL, P); break;
        case 1: raster_textured_avx512<0, true>(T, X, Y, PL, P); break;
        case 2: raster_textured_avx512<1, false>(T, X, Y, PL, P); break;
        case 3: raster_textured_avx512<1, true>(T, X, Y, PL, P); break;
        case 4: raster_textured_avx512<2, false>(T, X, Y, PL, P); break;
        default: raster_textured_avx512<2, true>(T, X, Y, PL, P); break;
        }
        return;
    }
    if ((road == SwSpanRoad::avx2 || road == SwSpanRoad::avx512) && T.scale == 1) {
        switch (P.s.depth) {
        case 0: raster_textured_avx2_any<0, Shaded>(T, X, Y, PL, P, plain); break;
        case 1: raster_textured_avx2_any<1, Shaded>(T, X, Y, PL, P, plain); break;
        default: raster_textured_avx2_any<2, Shaded>(T, X, Y, PL, P, plain); break;
        }
        return;
    }
#endif
#if defined(__SSE2__)
    if (road != SwSpanRoad::scalar) {
        if (T.scale == 1) {
            switch (P.s.depth) {
            case 0: raster_textured_fast<0, Shaded, true>(T, X, Y, PL, P); break;
            case 1: raster_textured_fast<1, Shaded, true>(T, X, Y, PL, P); break;
            default: raster_textured_fast<2, Shaded, true>(T, X, Y, PL, P); break;
            }
            return;
        }
        switch (P.s.depth) {
        case 0: raster_textured_fast<0, Shaded, false>(T, X, Y, PL, P); break;
        case 1: raster_textured_fast<1, Shaded, false>(T, X, Y, PL, P); break;
        default: raster_textured_fast<2, Shaded, false>(T, X, Y, PL, P); break;
        }
        return;
    }
#endif
    switch (P.s.depth) {
    case 0: raster_textured_impl<0, Shaded, false>(T, X, Y, A, PL, P); break;
    case 1: raster_textured_impl<1, Shaded, false>(T, X, Y, A, PL, P); break;
    default: raster_textured_impl<2, Shaded, false>(T, X, Y, A, PL, P); break;
    }
}

// s * c16 / 65536 with halves away from zero, in 64 bits.
int precise_scale(int s, int c16) {
    int64_t p = int64_t(s) * c16;
    return p >= 0 ? int((p + 0x8000) >> 16) : -int((0x8000 - p) >> 16);
}

// Coordinates of a triangle in the high-resolution target.
void hr_coords(const int* X, const int* Y, int* HX, int* HY) {
    int s = g_sw.scale;
    for (int k = 0; k < 3; k++) {
        if (g_sw.precise_valid) {
            HX[k] = precise_scale(s, g_sw.precise_x16[k]);
            HY[k] = precise_scale(s, g_sw.precise_y16[k]);
        } else {
            HX[k] = X[k] * s;
            HY[k] = Y[k] * s;
        }
    }
}

// The triangle's vertices in the current wide surface (at its scale, shifted into it).
bool wide_coords(const int* X, const int* Y, RasterTarget* t, int* WX, int* WY) {
    int dx;
    if (!sw_wide_target(t, &dx)) return false;
    const int s = t->scale;
    if (s > 1) hr_coords(X, Y, WX, WY);
    for (int k = 0; k < 3; k++) {
        if (s <= 1) WX[k] = X[k], WY[k] = Y[k];
        WX[k] += dx * s;
    }
    return true;
}

void end_triangle() {
    g_sw.precise_valid = 0;
    g_sw.perspective_valid = 0;
}

bool collinear(const int* X, const int* Y) {
    return int64_t(X[1] - X[0]) * (Y[2] - Y[0]) == int64_t(X[2] - X[0]) * (Y[1] - Y[0]);
}

// Attribute values of a triangle, [attribute][vertex]: 8-bit colour
// channels, then texel coordinates.
struct VertexAttrs {
    int v[kPlaneAttrs][3] = {};
};

void draw_textured(const int* X, const int* Y, const int* U, const int* V, const uint32_t* C, bool shaded,
                   uint16_t clut_x, uint16_t clut_y, uint16_t texpage, int raw) {
    if (!g_sw.vram || collinear(X, Y)) {
        end_triangle();
        return;
    }
    if (g_sw.texture_filter) sw_tri_uv_limits(X, Y, U, V);
    // The float attributes serve only the perspective-correct and filtered spans.
    Attr A[3] = {};
    VertexAttrs VA;
    bool persp = g_sw.perspective_valid != 0;
    const bool float_attrs = persp || g_sw.texture_filter;
    for (int k = 0; k < 3; k++) {
        float q = persp ? g_sw.perspective_q[k] : 1.0f;
        if (float_attrs) A[k] = Attr{float(U[k]), float(V[k]), float(U[k]) * q, float(V[k]) * q, q};
        VA.v[kU][k] = U[k];
        VA.v[kV][k] = V[k];
        for (int c = 0; c < 3 && shaded; c++) VA.v[kR + c][k] = int((C[k] >> (8 * c)) & 0xFF);
    }
    const int first = shaded ? int(kR) : int(kU);
    TexParams P;
    P.s = sw_make_sampler(texpage, clut_x, clut_y);
    P.shaded = shaded;
    P.raw = shaded ? raw : g_sw.raw_texture;
    P.dither = g_sw.dither != 0 && !P.raw;
    P.perspective = persp;
    P.filter = g_sw.texture_filter != 0;
    s_filter_ctx = FilterContext{texpage, clut_x, clut_y};
    P.bias = 0.484375f;
    auto draw = [&](const RasterTarget& t, const int* x, const int* y) {
        const Planes PL = make_planes(x, y, VA.v, first, kV);
        if (shaded) raster_textured_triangle<true>(t, x, y, A, PL, P);
        else raster_textured_triangle<false>(t, x, y, A, PL, P);
    };
    draw(sw_native_target(), X, Y);
    if (g_sw.hr) {
        int HX[3], HY[3];
        hr_coords(X, Y, HX, HY);
        P.bias = 0.5f / float(g_sw.scale) - 0.015625f;
        draw(sw_hr_target(), HX, HY);
    }
    RasterTarget wt;
    int WX[3], WY[3];
    if (wide_coords(X, Y, &wt, WX, WY)) {
        if (wt.scale > 1) P.bias = 0.5f / float(wt.scale) - 0.015625f;
        draw(wt, WX, WY);
    }
    end_triangle();
}

}  // namespace

void sw_set_span_road(SwSpanRoad road) { s_span_road = road; }

extern "C" {

void sw_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t c) {
    int X[3] = {x0, x1, x2}, Y[3] = {y0, y1, y2};
    if (g_sw.vram) {
        raster_flat_triangle(sw_native_target(), X, Y, c);
        if (g_sw.hr) {
            int HX[3], HY[3];
            hr_coords(X, Y, HX, HY);
            raster_flat_triangle(sw_hr_target(), HX, HY, c);
        }
        RasterTarget wt;
        int WX[3], WY[3];
        if (wide_coords(X, Y, &wt, WX, WY)) raster_flat_triangle(wt, WX, WY, c);
    }
    end_triangle();
}

void sw_draw_gouraud_triangle(int x0, int y0, uint32_t c0, int x1, int y1, uint32_t c1, int x2, int y2, uint32_t c2) {
    int X[3] = {x0, x1, x2}, Y[3] = {y0, y1, y2};
    const uint32_t C[3] = {c0, c1, c2};
    VertexAttrs VA;
    for (int k = 0; k < 3; k++)
        for (int c = 0; c < 3; c++) VA.v[kR + c][k] = sw_channel8(C[k], c);
    const bool dither = g_sw.dither != 0;
    auto draw = [&](const RasterTarget& t, const int* x, const int* y) {
        raster_gouraud_triangle(t, x, y, make_planes(x, y, VA.v, kR, kB), dither);
    };
    if (g_sw.vram) {
        draw(sw_native_target(), X, Y);
        if (g_sw.hr) {
            int HX[3], HY[3];
            hr_coords(X, Y, HX, HY);
            draw(sw_hr_target(), HX, HY);
        }
        RasterTarget wt;
        int WX[3], WY[3];
        if (wide_coords(X, Y, &wt, WX, WY)) draw(wt, WX, WY);
    }
    end_triangle();
}

void sw_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2, int u2,
                               int v2, uint16_t clut_x, uint16_t clut_y, uint16_t texpage) {
    int X[3] = {x0, x1, x2}, Y[3] = {y0, y1, y2}, U[3] = {u0, u1, u2}, V[3] = {v0, v1, v2};
    draw_textured(X, Y, U, V, nullptr, false, clut_x, clut_y, texpage, 0);
}

void sw_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1, int v1,
                                      uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2, uint16_t clut_x,
                                      uint16_t clut_y, uint16_t texpage, int raw) {
    int X[3] = {x0, x1, x2}, Y[3] = {y0, y1, y2}, U[3] = {u0, u1, u2}, V[3] = {v0, v1, v2};
    uint32_t C[3] = {c0, c1, c2};
    draw_textured(X, Y, U, V, C, true, clut_x, clut_y, texpage, raw);
}

}  // extern "C"
