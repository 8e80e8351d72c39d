// Software rasteriser: triangle edge walking, Gouraud shading and the texel
// pipeline. Edges step in 32.32 fixed point; colours and texture coordinates
// are interpolated in single-precision floats, evaluated per pixel so the
// output does not depend on where a span was clipped.
#include <cmath>
#include <cstdlib>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "gpu/sw_raster.h"

namespace {

// Per-vertex attributes: colour channels (5-bit), texture coordinates and
// their perspective-weighted forms.
struct Attr {
    float r, g, b, u, v, uq, vq, q;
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

inline int edge_x(const Edge& e, int row) { return int((e.start + e.step * int64_t(row - e.ya)) >> 32); }

// Attributes of an edge on a row: start + (end - start) * f, f = rows since
// the start over the edge height (a flat edge counts as height 1).
template <bool TruncColour>
inline Attr edge_attr(const Edge& e, const Attr* A, int row) {
    int h = e.ye - e.ya;
    float f = float(row - e.ya) / float(h > 0 ? h : 1);
    const Attr& s = A[e.ia];
    const Attr& d = A[e.ie];
    Attr o;
    if (TruncColour) {
        o.r = s.r + float(int((d.r - s.r) * f));
        o.g = s.g + float(int((d.g - s.g) * f));
        o.b = s.b + float(int((d.b - s.b) * f));
    } else {
        o.r = s.r + (d.r - s.r) * f;
        o.g = s.g + (d.g - s.g) * f;
        o.b = s.b + (d.b - s.b) * f;
    }
    o.u = s.u + (d.u - s.u) * f;
    o.v = s.v + (d.v - s.v) * f;
    o.uq = s.uq + (d.uq - s.uq) * f;
    o.vq = s.vq + (d.vq - s.vq) * f;
    o.q = s.q + (d.q - s.q) * f;
    return o;
}

// Walks the rows of a triangle in a target and calls span(row pointer, row,
// xl, xr, first column, last column, left attributes, right attributes).
template <bool NeedAttr, bool TruncColour, class Span>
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
    for (int i = top; i <= bottom; i++) {
        const Edge& sh = i < ym ? s1 : s2;
        int xlong = edge_x(lng, i), xshort = edge_x(sh, i);
        bool long_left = xlong <= xshort;
        int xl = long_left ? xlong : xshort;
        int xr = long_left ? xshort : xlong;
        int a = std::max(xl, cl), b = std::min(xr - 1, cr);
        if (a > b) continue;
        if (NeedAttr) {
            Attr la = edge_attr<TruncColour>(lng, A, i);
            Attr sa = edge_attr<TruncColour>(sh, A, i);
            al = long_left ? la : sa;
            ar = long_left ? sa : la;
        }
        span(T.buffer + size_t(i) * T.width, xl, xr, a, b, al, ar);
        sw_mark_row(T, i);
    }
}

inline uint16_t pack5(int r, int g, int b) {
    r = r < 0 ? 0 : (r > 31 ? 31 : r);
    g = g < 0 ? 0 : (g > 31 ? 31 : g);
    b = b < 0 ? 0 : (b > 31 ? 31 : b);
    return uint16_t(r | (g << 5) | (b << 10));
}

void raster_flat_triangle(const RasterTarget& T, const int* X, const int* Y, uint16_t c) {
    const bool fast = !g_sw.semi_trans_enabled && !g_sw.mask_check_bit;
    const uint16_t fc = g_sw.mask_set_bit ? uint16_t(c | 0x8000) : c;
    walk_triangle<false, false>(T, X, Y, nullptr,
                                [&](uint16_t* row, int, int, int a, int b, const Attr&, const Attr&) {
                                    if (fast) {
                                        std::fill(row + a, row + b + 1, fc);
                                    } else {
                                        for (int j = a; j <= b; j++) sw_put_plain(row + j, c);
                                    }
                                });
}

#if defined(__SSE2__)
// Four 15-bit colours from channels trunc(base + t * d) (Trunc: base + trunc(t * d)),
// each clamped to 0..31.
template <bool TruncFirst>
inline __m128i channel4(__m128 t, float base, float d) {
    __m128 prod = _mm_mul_ps(t, _mm_set1_ps(d));
    __m128i v = TruncFirst ? _mm_add_epi32(_mm_set1_epi32(int(base)), _mm_cvttps_epi32(prod))
                           : _mm_cvttps_epi32(_mm_add_ps(_mm_set1_ps(base), prod));
    __m128i v16 = _mm_packs_epi32(v, v);
    return _mm_min_epi16(_mm_max_epi16(v16, _mm_setzero_si128()), _mm_set1_epi16(31));
}

// Modulates four texels by four 5-bit colours: per channel min(31, c * m >> 4).
inline void modulate4(const uint16_t* texels, const uint16_t* mods, uint16_t* out) {
    const __m128i t = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(texels));
    const __m128i m = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(mods));
    const __m128i five = _mm_set1_epi16(31), top = _mm_set1_epi16(31);
    __m128i c = _mm_setzero_si128();
    for (int sh = 0; sh <= 10; sh += 5) {
        __m128i tc = _mm_and_si128(_mm_srli_epi16(t, sh), five);
        __m128i mc = _mm_and_si128(_mm_srli_epi16(m, sh), five);
        __m128i v = _mm_min_epi16(_mm_srli_epi16(_mm_mullo_epi16(tc, mc), 4), top);
        c = _mm_or_si128(c, _mm_slli_epi16(v, sh));
    }
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), c);
}

template <bool TruncFirst>
inline void colours4(__m128 t, const float* base, const float* d, uint16_t* out) {
    __m128i r = channel4<TruncFirst>(t, base[0], d[0]);
    __m128i g = channel4<TruncFirst>(t, base[1], d[1]);
    __m128i b = channel4<TruncFirst>(t, base[2], d[2]);
    __m128i c = _mm_or_si128(r, _mm_or_si128(_mm_slli_epi16(g, 5), _mm_slli_epi16(b, 10)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), c);
}
#endif

void raster_gouraud_triangle(const RasterTarget& T, const int* X, const int* Y, const Attr* A) {
    walk_triangle<true, true>(T, X, Y, A,
                              [&](uint16_t* row, int xl, int xr, int a, int b, const Attr& L, const Attr& R) {
                                  float span = float(xr - xl);
                                  float dr = R.r - L.r, dg = R.g - L.g, db = R.b - L.b;
#if defined(__SSE2__)
                                  const float base[3] = {L.r, L.g, L.b}, d[3] = {dr, dg, db};
                                  const __m128 vspan = _mm_set1_ps(span);
                                  const __m128i step = _mm_set_epi32(3, 2, 1, 0);
                                  alignas(16) uint16_t c[8];
                                  for (int j = a; j <= b; j += 4) {
                                      __m128i jj = _mm_add_epi32(_mm_set1_epi32(j - xl), step);
                                      colours4<true>(_mm_div_ps(_mm_cvtepi32_ps(jj), vspan), base, d, c);
                                      if (b - j >= 3) {
                                          sw_put_plain(row + j, c[0]);
                                          sw_put_plain(row + j + 1, c[1]);
                                          sw_put_plain(row + j + 2, c[2]);
                                          sw_put_plain(row + j + 3, c[3]);
                                      } else {
                                          for (int k = 0; k <= b - j; k++) sw_put_plain(row + j + k, c[k]);
                                      }
                                  }
#else
                                  int lr = int(L.r), lg = int(L.g), lb = int(L.b);
                                  for (int j = a; j <= b; j++) {
                                      float t = float(j - xl) / span;
                                      sw_put_plain(row + j, pack5(lr + int(t * dr), lg + int(t * dg), lb + int(t * db)));
                                  }
#endif
                              });
}

struct TexParams {
    TexSampler s;
    bool shaded;      // per-pixel colour from the vertices, else g_mod_*
    int raw;
    bool perspective;
    bool filter;
    float bias;
};

// The primitive's page and CLUT for the bilinear path of the span loop.
struct FilterContext {
    uint16_t page, clut_x, clut_y;
};
FilterContext s_filter_ctx;

template <int Depth, bool Shaded, bool Special>
void raster_textured_impl(const RasterTarget& T, const int* X, const int* Y, const Attr* A, const TexParams& P) {
    const int mr = g_sw.mod_r, mg = g_sw.mod_g, mb = g_sw.mod_b;
    walk_triangle<true, false>(
        T, X, Y, A, [&](uint16_t* row, int xl, int xr, int a, int b, const Attr& L, const Attr& R) {
            float span = float(xr - xl);
            float du = R.u - L.u, dv = R.v - L.v;
            float dr = R.r - L.r, dg = R.g - L.g, db = R.b - L.b;
            for (int j = a; j <= b; j++) {
                float t = xr == xl ? float(j - xl) : float(j - xl) / span;
                float u = L.u + du * t, v = L.v + dv * t;
                if (Special && P.perspective) {
                    float q = L.q + (R.q - L.q) * t;
                    if (q > 1e-12f) {
                        u = (L.uq + (R.uq - L.uq) * t) / q;
                        v = (L.vq + (R.vq - L.vq) * t) / q;
                    }
                }
                uint16_t tex;
                if (Special && P.filter) {
                    tex = texel_fetch_bilinear(u + P.bias, v + P.bias, s_filter_ctx.page, s_filter_ctx.clut_x, s_filter_ctx.clut_y);
                } else {
                    tex = sw_fetch<Depth>(P.s, int(u) & 255, int(v) & 255);
                }
                if (tex == 0) continue;
                if (Shaded) {
                    int pr = int(L.r + t * dr), pg = int(L.g + t * dg), pb = int(L.b + t * db);
                    pr = std::clamp(pr, 0, 31);
                    pg = std::clamp(pg, 0, 31);
                    pb = std::clamp(pb, 0, 31);
                    sw_put_textured(row + j, tex, pr, pg, pb, P.raw);
                } else {
                    sw_put_textured(row + j, tex, mr, mg, mb, P.raw);
                }
            }
        });
}

#if defined(__SSE2__)
// The plain textured span, four pixels at a time: the same single-precision
// operations as the scalar loop (t = (j - xl) / (xr - xl), u = L.u + du * t),
// evaluated in vector lanes, then fetched and written one by one.
// Plain: raw texels, no mask test and no blending, so a texel is stored as it is.
template <int Depth, bool Shaded, bool Plain>
void raster_textured_fast(const RasterTarget& T, const int* X, const int* Y, const Attr* A, const TexParams& P) {
    const int mr = g_sw.mod_r, mg = g_sw.mod_g, mb = g_sw.mod_b;
    const SwWriteMode wm = sw_write_mode();
    const TexSampler sampler = P.s;
    const int raw = Shaded ? P.raw : sw_effective_raw(P.raw, mr, mg, mb);
    walk_triangle<true, false>(
        T, X, Y, A, [&](uint16_t* row, int xl, int xr, int a, int b, const Attr& L, const Attr& R) {
            const __m128 span = _mm_set1_ps(float(xr - xl));
            const __m128 lu = _mm_set1_ps(L.u), du = _mm_set1_ps(R.u - L.u);
            const __m128 lv = _mm_set1_ps(L.v), dv = _mm_set1_ps(R.v - L.v);
            const __m128i step = _mm_set_epi32(3, 2, 1, 0);
            alignas(16) int32_t addr[4], shift[4];
            alignas(16) uint16_t mc[8];
            const float cbase[3] = {L.r, L.g, L.b}, cd[3] = {R.r - L.r, R.g - L.g, R.b - L.b};
            for (int j = a; j <= b; j += 4) {
                __m128i jj = _mm_add_epi32(_mm_set1_epi32(j - xl), step);
                __m128 t = _mm_div_ps(_mm_cvtepi32_ps(jj), span);
                __m128i iu = _mm_cvttps_epi32(_mm_add_ps(lu, _mm_mul_ps(du, t)));
                __m128i iv = _mm_cvttps_epi32(_mm_add_ps(lv, _mm_mul_ps(dv, t)));
                texel_addresses<Depth>(sampler, iu, iv, addr, shift);
                const int n = std::min(4, b - j + 1);
                if (Plain) {
                    for (int k = 0; k < n; k++) {
                        uint16_t tx = texel_at<Depth>(sampler, addr[k], shift[k]);
                        if (tx) row[j + k] = uint16_t(tx | wm.set);
                    }
                    continue;
                }
                alignas(16) uint16_t tex[8] = {};
                for (int k = 0; k < n; k++) tex[k] = texel_at<Depth>(sampler, addr[k], shift[k]);
                if (Shaded && !raw) {
                    colours4<false>(t, cbase, cd, mc);
                    modulate4(tex, mc, mc);
                }
                auto emit = [&](int k) {
                    if (Shaded && !raw) sw_put_premodulated(row + j + k, tex[k], mc[k], wm);
                    else sw_put_textured_m(row + j + k, tex[k], mr, mg, mb, raw, wm);
                };
                if (b - j >= 3) {
                    emit(0);
                    emit(1);
                    emit(2);
                    emit(3);
                } else {
                    for (int k = 0; k <= b - j; k++) emit(k);
                }
            }
        });
}
#endif

template <bool Shaded>
void raster_textured_triangle(const RasterTarget& T, const int* X, const int* Y, const Attr* A, TexParams P) {
    if (P.perspective || P.filter) {
        switch (P.s.depth) {
            case 0: raster_textured_impl<0, Shaded, true>(T, X, Y, A, P); break;
            case 1: raster_textured_impl<1, Shaded, true>(T, X, Y, A, P); break;
            default: raster_textured_impl<2, Shaded, true>(T, X, Y, A, P); break;
        }
        return;
    }
#if defined(__SSE2__)
    const bool plain = !g_sw.mask_check_bit && !g_sw.semi_trans_enabled &&
                       (Shaded ? P.raw : sw_effective_raw(P.raw, g_sw.mod_r, g_sw.mod_g, g_sw.mod_b));
    if (plain) {
        switch (P.s.depth) {
            case 0: raster_textured_fast<0, Shaded, true>(T, X, Y, A, P); break;
            case 1: raster_textured_fast<1, Shaded, true>(T, X, Y, A, P); break;
            default: raster_textured_fast<2, Shaded, true>(T, X, Y, A, P); break;
        }
        return;
    }
    switch (P.s.depth) {
        case 0: raster_textured_fast<0, Shaded, false>(T, X, Y, A, P); break;
        case 1: raster_textured_fast<1, Shaded, false>(T, X, Y, A, P); break;
        default: raster_textured_fast<2, Shaded, false>(T, X, Y, A, P); break;
    }
#else
    switch (P.s.depth) {
        case 0: raster_textured_impl<0, Shaded, false>(T, X, Y, A, P); break;
        case 1: raster_textured_impl<1, Shaded, false>(T, X, Y, A, P); break;
        default: raster_textured_impl<2, Shaded, false>(T, X, Y, A, P); break;
    }
#endif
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

Attr colour_attr(uint16_t c) { return Attr{float(c & 31), float((c >> 5) & 31), float((c >> 10) & 31), 0, 0, 0, 0, 0}; }

void draw_textured(const int* X, const int* Y, const int* U, const int* V, const uint32_t* C, bool shaded,
                   uint16_t clut_x, uint16_t clut_y, uint16_t texpage, int raw) {
    if (!g_sw.vram || collinear(X, Y)) {
        end_triangle();
        return;
    }
    if (g_sw.texture_filter) sw_tri_uv_limits(X, Y, U, V);
    Attr A[3];
    bool persp = g_sw.perspective_valid != 0;
    for (int k = 0; k < 3; k++) {
        float q = persp ? g_sw.perspective_q[k] : 1.0f;
        A[k].u = float(U[k]);
        A[k].v = float(V[k]);
        A[k].q = q;
        A[k].uq = float(U[k]) * q;
        A[k].vq = float(V[k]) * q;
        if (shaded) {
            A[k].r = float((C[k] & 0xFF) >> 3);
            A[k].g = float(((C[k] >> 8) & 0xFF) >> 3);
            A[k].b = float(((C[k] >> 16) & 0xFF) >> 3);
        } else {
            A[k].r = A[k].g = A[k].b = 0;
        }
    }
    TexParams P;
    P.s = sw_make_sampler(texpage, clut_x, clut_y);
    P.shaded = shaded;
    P.raw = shaded ? raw : g_sw.raw_texture;
    P.perspective = persp;
    P.filter = g_sw.texture_filter != 0;
    s_filter_ctx = FilterContext{texpage, clut_x, clut_y};
    P.bias = 0.484375f;
    RasterTarget nt = sw_native_target();
    if (shaded) raster_textured_triangle<true>(nt, X, Y, A, P);
    else raster_textured_triangle<false>(nt, X, Y, A, P);
    if (g_sw.hr) {
        int HX[3], HY[3];
        hr_coords(X, Y, HX, HY);
        P.bias = 0.5f / float(g_sw.scale) - 0.015625f;
        RasterTarget ht = sw_hr_target();
        if (shaded) raster_textured_triangle<true>(ht, HX, HY, A, P);
        else raster_textured_triangle<false>(ht, HX, HY, A, P);
    }
    RasterTarget wt;
    int WX[3], WY[3];
    if (wide_coords(X, Y, &wt, WX, WY)) {
        if (wt.scale > 1) P.bias = 0.5f / float(wt.scale) - 0.015625f;
        if (shaded) raster_textured_triangle<true>(wt, WX, WY, A, P);
        else raster_textured_triangle<false>(wt, WX, WY, A, P);
    }
    end_triangle();
}

}  // namespace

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

void sw_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2,
                              int y2, uint16_t c2) {
    int X[3] = {x0, x1, x2}, Y[3] = {y0, y1, y2};
    Attr A[3] = {colour_attr(c0), colour_attr(c1), colour_attr(c2)};
    if (g_sw.vram) {
        raster_gouraud_triangle(sw_native_target(), X, Y, A);
        if (g_sw.hr) {
            int HX[3], HY[3];
            hr_coords(X, Y, HX, HY);
            raster_gouraud_triangle(sw_hr_target(), HX, HY, A);
        }
        RasterTarget wt;
        int WX[3], WY[3];
        if (wide_coords(X, Y, &wt, WX, WY)) raster_gouraud_triangle(wt, WX, WY, A);
    }
    end_triangle();
}

void sw_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1,
                               int x2, int y2, int u2, int v2, uint16_t clut_x, uint16_t clut_y,
                               uint16_t texpage) {
    int X[3] = {x0, x1, x2}, Y[3] = {y0, y1, y2}, U[3] = {u0, u1, u2}, V[3] = {v0, v1, v2};
    draw_textured(X, Y, U, V, nullptr, false, clut_x, clut_y, texpage, 0);
}

void sw_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1,
                                      int u1, int v1, uint32_t c1, int x2, int y2, int u2, int v2,
                                      uint32_t c2, uint16_t clut_x, uint16_t clut_y,
                                      uint16_t texpage, int raw) {
    int X[3] = {x0, x1, x2}, Y[3] = {y0, y1, y2}, U[3] = {u0, u1, u2}, V[3] = {v0, v1, v2};
    uint32_t C[3] = {c0, c1, c2};
    draw_textured(X, Y, U, V, C, true, clut_x, clut_y, texpage, raw);
}

int psx_uv_max_sampled(const int* xs, const int* ys, const int* ts, int tmax) {
    float A = float(ys[2] - ys[0]) * float(xs[1] - xs[0]) - float(xs[2] - xs[0]) * float(ys[1] - ys[0]);
    if (A == 0.0f) return 1;
    static const int edges[3][2] = {{0, 1}, {1, 2}, {2, 0}};
    for (const auto& e : edges) {
        if (ts[e[0]] != tmax || ts[e[1]] != tmax) continue;
        int dx = xs[e[1]] - xs[e[0]], dy = ys[e[1]] - ys[e[0]];
        bool counts = A > 0 ? ((dx == 0 && dy < 0) || (dx > 0 && dy == 0))
                            : ((dx == 0 && dy > 0) || (dx < 0 && dy == 0));
        if (counts) return 1;
    }
    return 0;
}

void sw_tri_uv_limits(const int* xs, const int* ys, const int* us, const int* vs) {
    const int* axes[2] = {us, vs};
    for (int ax = 0; ax < 2; ax++) {
        const int* T = axes[ax];
        int tmin = std::min({T[0], T[1], T[2]}), tmax = std::max({T[0], T[1], T[2]});
        if (g_sw.perspective_valid) {
            if (tmin < tmax) tmax = tmax + psx_uv_max_sampled(xs, ys, T, tmax) - 1;
        } else {
            int32_t A = (xs[1] - xs[0]) * (ys[2] - ys[0]) - (xs[2] - xs[0]) * (ys[1] - ys[0]);
            int32_t Gx = (ys[2] - ys[1]) * T[0] + (ys[0] - ys[2]) * T[1] + (ys[1] - ys[0]) * T[2];
            int32_t Gy = (xs[1] - xs[0]) * T[2] + (xs[2] - xs[1]) * T[0] + (xs[0] - xs[2]) * T[1];
            int32_t D = 0;
            if (A != 0) {
                if (Gx == 0) D = Gy;
                else if (Gy == 0) D = -Gx;
                if (A < 0) D = -D;
            }
            if (tmin < tmax) {
                if (D == 0) tmax = tmax + psx_uv_max_sampled(xs, ys, T, tmax) - 1;
                else if (D > 0) tmax = tmax - 1;
                else tmin = tmin + 1;
            }
        }
        if ((tmin ^ tmax) >= 256) {
            tmin = 0;
            tmax = 255;
        } else {
            tmin &= 255;
            tmax &= 255;
        }
        g_sw.uv_lim[ax] = tmin;
        g_sw.uv_lim[ax + 2] = tmax;
    }
}

}  // extern "C"
