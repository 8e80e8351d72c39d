// Software rasteriser: triangle edge walking and attribute stepping. Edges
// step in 32.32 fixed point. Colours (8 bits a channel) and texture
// coordinates follow the console: each is a plane over the triangle, its
// gradients taken from the three vertices over the doubled area in 1/4096
// units (truncated), its value at a pixel stepped from vertex 0 and
// truncated again; colours are cut to 5 bits after the dither. Only the
// perspective-correct enhancement interpolates in floats.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "gpu/sw_triangle_steps.h"

using namespace sw_tri;

namespace {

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

// The primitive's page and CLUT for the bilinear path of the span loop.
struct FilterContext {
    uint16_t page, clut_x, clut_y;
};
FilterContext s_filter_ctx;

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
                    else tex = texel_fetch<Depth>(P.s, int(std::floor(u)) & 255, int(std::floor(v)) & 255);
                } else {
                    tex = texel_fetch<Depth>(P.s, plane_int(pu) & 255, plane_int(pv) & 255);
                }
                put_texel<Shaded>(row + j, tex, flat, pr, pg, pb, dither_at(drow, j, s), raw, wm);
            }
        });
}

#if defined(__SSE2__)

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
            const int n = b - a + 1 - k;
            sw_span_steps(
                row + a + k, n, T.width - a - k, [&](int j, __m128i bg) __attribute__((target("avx2"))) {
                    const __m128i t = texels8_wide<Depth, Wraps>(sampler, uu, vv, n - j);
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

#endif

#endif

// Which span road textured triangles take: the fastest the host has, or the
// one a test asked for; and that road as the host can take it, worked out
// at the first triangle after each choice rather than at every one.
SwSpanRoad s_span_road = SwSpanRoad::best;
bool s_road_known = false;
SwSpanRoad s_host_road = SwSpanRoad::best;

SwSpanRoad host_road() {
    if (s_road_known) return s_host_road;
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
    s_host_road = road;
    s_road_known = true;
    return road;
}

// The triangles that draw faster on the 32-byte road than on the one with
// lane masks, as measured over widths of 8 to 640 pixels: raw 15-bit flat
// texels and shaded 4- and 8-bit ones from 24 pixels wide, flat 4- and 8-bit
// ones from 128, where the masks no longer pay for the longer steps.
[[maybe_unused]] bool avx2_draws_faster(const int* X, const TexParams& P) {
    const int w = std::max({X[0], X[1], X[2]}) - std::min({X[0], X[1], X[2]});
    if (P.s.depth < 2) return w >= (P.shaded ? 24 : 128);
    return !P.shaded && !P.dither && sw_effective_raw(P.raw, g_sw.mod_r, g_sw.mod_g, g_sw.mod_b) && w >= 24;
}

template <bool Shaded>
void raster_textured_triangle(const RasterTarget& T, const int* X, const int* Y, const Attr* A, const Planes& PL,
                              TexParams P) {
    SwSpanRoad road = host_road();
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
    if (road == SwSpanRoad::avx512 && T.scale == 1 && !(s_span_road == SwSpanRoad::best && avx2_draws_faster(X, P)))
        return raster_textured_avx512_road(T, X, Y, PL, P, plain);
    if (road == SwSpanRoad::avx512) road = SwSpanRoad::avx2;
    if (road == SwSpanRoad::avx2 && T.scale == 1) {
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
    // Without a wide surface, as most frames draw, asked without a call.
    if (!g_sw_wide.cur || !sw_wide_target(t, &dx)) return false;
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

// Attribute values of a triangle, [attribute][vertex]: 8-bit colour
// channels, then texel coordinates.
struct VertexAttrs {
    int v[kPlaneAttrs][3] = {};
};

template <bool Shaded>
void draw_textured(const int* X, const int* Y, const int* U, const int* V, const uint32_t* C, uint16_t clut_x,
                   uint16_t clut_y, uint16_t texpage, int raw) {
    // The native vertices' frame: a collinear triangle (no area) draws
    // nothing, and the native planes are set up from it.
    const SwPlaneFrame frame(X, Y);
    if (!g_sw.vram || frame.area == 0) {
        end_triangle();
        return;
    }
    if (g_sw.texture_filter) sw_tri_uv_limits(X, Y, U, V);
    // The float attributes serve only the perspective-correct and filtered spans.
    Attr A[3] = {};
    const bool persp = g_sw.perspective_valid != 0;
    if (persp || g_sw.texture_filter)
        for (int k = 0; k < 3; k++) {
            const float q = persp ? g_sw.perspective_q[k] : 1.0f;
            A[k] = Attr{float(U[k]), float(V[k]), float(U[k]) * q, float(V[k]) * q, q};
        }
    // Only the rows of the attributes drawn are read.
    constexpr int kFirst = Shaded ? int(kR) : int(kU);
    int VA[kPlaneAttrs][3];
    for (int k = 0; k < 3; k++) {
        VA[kU][k] = U[k];
        VA[kV][k] = V[k];
        if (Shaded)
            for (int c = 0; c < 3; c++) VA[kR + c][k] = int((C[k] >> (8 * c)) & 0xFF);
    }
    TexParams P;
    P.s = sw_make_sampler(texpage, clut_x, clut_y);
    P.shaded = Shaded;
    P.raw = Shaded ? raw : g_sw.raw_texture;
    P.dither = g_sw.dither != 0 && !P.raw;
    P.perspective = persp;
    P.filter = g_sw.texture_filter != 0;
    s_filter_ctx = FilterContext{texpage, clut_x, clut_y};
    P.bias = 0.484375f;
    auto draw = [&](const RasterTarget& t, const int* x, const int* y) {
        raster_textured_triangle<Shaded>(t, x, y, A, make_planes<kFirst, kV>(x, y, VA), P);
    };
    raster_textured_triangle<Shaded>(sw_native_target(), X, Y, A, make_planes<kFirst, kV>(frame, X, Y, VA), P);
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

void sw_set_span_road(SwSpanRoad road) {
    s_span_road = road;
    s_road_known = false;
}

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
        raster_gouraud_triangle(t, x, y, make_planes<kR, kB>(x, y, VA.v), dither);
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
    draw_textured<false>(X, Y, U, V, nullptr, clut_x, clut_y, texpage, 0);
}

void sw_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1, int v1,
                                      uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2, uint16_t clut_x,
                                      uint16_t clut_y, uint16_t texpage, int raw) {
    int X[3] = {x0, x1, x2}, Y[3] = {y0, y1, y2}, U[3] = {u0, u1, u2}, V[3] = {v0, v1, v2};
    uint32_t C[3] = {c0, c1, c2};
    draw_textured<true>(X, Y, U, V, C, clut_x, clut_y, texpage, raw);
}

}  // extern "C"
