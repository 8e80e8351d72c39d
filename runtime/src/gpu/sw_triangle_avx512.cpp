// Software rasteriser: the textured triangle spans on hosts with lane masks
// and 64-byte vectors.
#include "gpu/sw_triangle_steps.h"

#if defined(__x86_64__) && defined(__GNUC__)
namespace sw_tri {
namespace {

#define SW_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx2,bmi2")))
// GCC 12's 64-byte intrinsics start from an undefined vector it then warns of.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"

// The sixteen texels at texel coordinates pu, pv (the rules of
// texels8_wide, in 64-byte lanes) for a step of n pixels: only the first
// four when n is 4 or less, the first eight when 8 or less, the rest 0. The
// addresses go through memory, each taken out by one load.
template <int Depth, bool Wraps>
SW_AVX512 inline __m256i texels16(const TexSampler& s, __m512i pu, __m512i pv, int n) {
    const bool wide = n > 8;
    const __m512i m255 = _mm512_set1_epi32(255);
    __m512i u =
        _mm512_and_si512(_mm512_srai_epi32(pu, kSwPlaneFrac), _mm512_and_si512(m255, _mm512_set1_epi32(s.u_and)));
    if constexpr (Wraps || Depth != 2) u = _mm512_or_si512(u, _mm512_set1_epi32(s.u_or));
    __m512i addr;
    const uint16_t* base = s.vram;
    if constexpr (Wraps) {
        const __m512i v = _mm512_or_si512(
            _mm512_and_si512(_mm512_srai_epi32(pv, kSwPlaneFrac), _mm512_and_si512(m255, _mm512_set1_epi32(s.v_and))),
            _mm512_set1_epi32(s.v_or));
        const __m512i col = Depth == 2 ? u : _mm512_srli_epi32(u, Depth == 1 ? 1 : 2);
        const __m512i row = _mm512_slli_epi32(
            _mm512_and_si512(_mm512_add_epi32(v, _mm512_set1_epi32(s.page_y)), _mm512_set1_epi32(511)), 10);
        addr = _mm512_or_si512(
            row, _mm512_and_si512(_mm512_add_epi32(col, _mm512_set1_epi32(s.page_x)), _mm512_set1_epi32(1023)));
    } else {
        base += (s.page_y << 10) + s.page_x;
        const __m512i row =
            _mm512_and_si512(_mm512_srli_epi32(pv, kSwPlaneFrac - 10), _mm512_set1_epi32((s.v_and & 255) << 10));
        if constexpr (Depth == 2) {
            addr = _mm512_or_si512(_mm512_or_si512(row, u), _mm512_set1_epi32(s.v_or << 10 | s.u_or));
        } else {
            addr = _mm512_or_si512(_mm512_or_si512(row, _mm512_srli_epi32(u, Depth == 1 ? 1 : 2)),
                                   _mm512_set1_epi32(s.v_or << 10));
        }
    }
    if constexpr (Depth == 1)
        addr = _mm512_or_si512(addr, _mm512_slli_epi32(_mm512_and_si512(u, _mm512_set1_epi32(1)), 27));
    if constexpr (Depth == 0)
        addr = _mm512_or_si512(addr, _mm512_slli_epi32(_mm512_and_si512(u, _mm512_set1_epi32(3)), 26));
    alignas(64) uint32_t a[16];
    _mm512_store_si512(a, addr);
    // Read back from memory: taken out of the register one by one, the
    // addresses would queue on the moves out of vector registers.
    asm("" : "+m"(a));
    auto texel = [&](uint32_t x) SW_AVX512 -> int {
        if constexpr (Depth == 2) return base[x];
        constexpr int kMask = Depth == 1 ? 255 : 15;
        return s.clut[(s.clut_x + ((base[x & 0x7FFFF] >> (x >> 24)) & kMask)) & 1023];
    };
    if (n <= 4) {
        __m128i lo = _mm_cvtsi32_si128(texel(a[0]));
        lo = _mm_insert_epi16(lo, texel(a[1]), 1);
        lo = _mm_insert_epi16(lo, texel(a[2]), 2);
        lo = _mm_insert_epi16(lo, texel(a[3]), 3);
        return _mm256_castsi128_si256(lo);
    }
    // Two halves filled side by side: each insert waits for the one before it.
    __m128i lo = _mm_cvtsi32_si128(texel(a[0])), hi = _mm_cvtsi32_si128(texel(a[4]));
    lo = _mm_insert_epi16(lo, texel(a[1]), 1);
    hi = _mm_insert_epi16(hi, texel(a[5]), 1);
    lo = _mm_insert_epi16(lo, texel(a[2]), 2);
    hi = _mm_insert_epi16(hi, texel(a[6]), 2);
    lo = _mm_insert_epi16(lo, texel(a[3]), 3);
    hi = _mm_insert_epi16(hi, texel(a[7]), 3);
    __m256i t = _mm256_castsi128_si256(_mm_unpacklo_epi64(lo, hi));
    if (!wide) return t;
    lo = _mm_cvtsi32_si128(texel(a[8]));
    hi = _mm_cvtsi32_si128(texel(a[12]));
    lo = _mm_insert_epi16(lo, texel(a[9]), 1);
    hi = _mm_insert_epi16(hi, texel(a[13]), 1);
    lo = _mm_insert_epi16(lo, texel(a[10]), 2);
    hi = _mm_insert_epi16(hi, texel(a[14]), 2);
    lo = _mm_insert_epi16(lo, texel(a[11]), 3);
    hi = _mm_insert_epi16(hi, texel(a[15]), 3);
    return _mm256_inserti128_si256(t, _mm_unpacklo_epi64(lo, hi), 1);
}

// blend_pixels in semi mode Mode for sixteen pixels: colours c over bg.
template <int Mode>
SW_AVX512 inline __m256i sw_blend16(__m256i bg, __m256i c) {
    const __m256i m31 = _mm256_set1_epi16(31);
    __m256i out = _mm256_setzero_si256();
    for (int sh = 0; sh <= 10; sh += 5) {
        const __m256i b = _mm256_and_si256(_mm256_srli_epi16(bg, sh), m31);
        const __m256i f = _mm256_and_si256(_mm256_srli_epi16(c, sh), m31);
        __m256i r;
        if constexpr (Mode == 0) r = _mm256_srli_epi16(_mm256_add_epi16(b, f), 1);
        else if constexpr (Mode == 1) r = _mm256_min_epi16(_mm256_add_epi16(b, f), m31);
        else if constexpr (Mode == 2) r = _mm256_subs_epu16(b, f);
        else r = _mm256_min_epi16(_mm256_add_epi16(b, _mm256_srli_epi16(f, 2)), m31);
        out = _mm256_or_si256(out, _mm256_slli_epi16(r, sh));
    }
    return out;
}

// Sixteen 8-bit colour channel values, doubled, from their plane values.
SW_AVX512 inline __m256i sw_plane_channel16x2(__m512i v) {
    const __m512i c = _mm512_min_epi32(_mm512_max_epi32(_mm512_srai_epi32(v, kPlaneFrac), _mm512_setzero_si512()),
                                       _mm512_set1_epi32(255));
    return _mm256_slli_epi16(_mm512_cvtepi32_epi16(c), 1);
}

// The textured triangle at scale 1 on hosts with lane masks: a row is steps
// of sixteen, the last one's texels fetched for its first eight lanes alone
// when no more remain, and a step writes only the lanes inside the span
// whose texel is not 0 (and, with the mask test, whose old pixel is not
// masked), so that no row pays for a masked tail. Plain: no blending and no
// mask test, so the old pixels are not read back. Own: a span may read
// texels from its own row (may_read_own_rows), known before so that the
// triangles that cannot keep no state for it.
template <int Depth, bool Shaded, bool Plain, bool Wraps, bool Own>
SW_AVX512 __attribute__((flatten)) void raster_textured_avx512(const RasterTarget& T, const int* X, const int* Y,
                                                               const Planes& PL, const TexParams& P) {
    const TexturedSteps<Shaded> st(P, sw_write_mode());
    const TexSampler sampler = P.s;
    const __m512i lanes = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    // Per attribute: the origin, row and column steps, and sixteen pixels' step.
    constexpr int kFirst = Shaded ? int(kR) : int(kU);
    uint32_t o[kPlaneAttrs], dy[kPlaneAttrs];
    __m512i lane_step[kPlaneAttrs], step16[kPlaneAttrs];
    for (int k = kFirst; k <= kV; k++) {
        o[k] = PL.origin[k];
        dy[k] = PL.dy[k];
        lane_step[k] = _mm512_mullo_epi32(lanes, _mm512_set1_epi32(int32_t(PL.step(k))));
        step16[k] = _mm512_set1_epi32(int32_t(PL.step(k) * 16));
    }
    const __m256i fr = _mm256_broadcastsi128_si256(st.flat_r), fg = _mm256_broadcastsi128_si256(st.flat_g),
                  fb = _mm256_broadcastsi128_si256(st.flat_b), top5 = _mm256_broadcastsi128_si256(st.top5),
                  bit15 = _mm256_set1_epi16(int16_t(0x8000)), set16 = _mm256_set1_epi16(int16_t(st.wm.set));
    const bool raw = st.raw != 0, check = st.wm.check;
    const int sel = st.sel;
    // The colour of sixteen texels t with dither offsets d and colour lanes
    // cl (the flat colour unless shaded), bit 15 the texel's.
    auto colours = [=](__m256i t, __m256i d, const __m512i* cl) SW_AVX512 {
        __m256i c = _mm256_andnot_si256(bit15, t);
        if (!raw) {
            const __m256i cr = Shaded ? sw_plane_channel16x2(cl[kR]) : fr;
            const __m256i cgr = Shaded ? sw_plane_channel16x2(cl[kG]) : fg;
            const __m256i cbl = Shaded ? sw_plane_channel16x2(cl[kB]) : fb;
            const __m256i tg = _mm256_and_si256(_mm256_slli_epi16(t, 6), top5);
            const __m256i tb = _mm256_and_si256(_mm256_slli_epi16(t, 1), top5);
            c = _mm256_or_si256(modulate8_lanes16(_mm256_slli_epi16(t, 11), cr, d),
                                _mm256_or_si256(_mm256_slli_epi16(modulate8_lanes16(tg, cgr, d), 5),
                                                _mm256_slli_epi16(modulate8_lanes16(tb, cbl, d), 10)));
        }
        return c;
    };
    // The pixels of colours c over the old ones bg: semi-transparent texels blended.
    auto blended = [=](__m256i bg, __m256i t, __m256i c) SW_AVX512 {
        const __mmask16 semi = _mm256_movepi16_mask(t);
        switch (sel) {
        case 0: return _mm256_mask_mov_epi16(c, semi, sw_blend16<0>(bg, c));
        case 1: return _mm256_mask_mov_epi16(c, semi, sw_blend16<1>(bg, c));
        case 2: return _mm256_mask_mov_epi16(c, semi, sw_blend16<2>(bg, c));
        case 3: return _mm256_mask_mov_epi16(c, semi, sw_blend16<3>(bg, c));
        default: return c;
        }
    };
    const bool own = Own && (Plain || may_read_own_rows(T, X, Y, sampler));
    const int page_w = 256 >> (2 - sampler.depth);
    const auto dl = dither_lanes(P.dither);
    // Flat and plain, in a triangle that reads no texel of its own rows: a
    // step's pixels wait for the next step's, and the two take their colours
    // in one 64-byte vector.
    constexpr bool kPaired = Plain && !Shaded;
    const __m512i fr2 = _mm512_broadcast_i64x4(fr), fg2 = _mm512_broadcast_i64x4(fg), fb2 = _mm512_broadcast_i64x4(fb),
                  top5x2 = _mm512_broadcast_i64x4(top5), bit15x2 = _mm512_broadcast_i64x4(bit15),
                  setx2 = _mm512_broadcast_i64x4(set16), c255x2 = _mm512_set1_epi16(255);
    uint16_t* held_p = nullptr;
    __mmask16 held_keep = 0;
    __m256i held_t = _mm256_setzero_si256(), held_d = _mm256_setzero_si256();
    // The pixels of two steps' texels t0, t1 with dither offsets d0, d1. The
    // constants are copied in: reached through the walk's references, each
    // would be loaded through a pointer.
    auto paired_pixels = [=](__m256i t0, __m256i d0, __m256i t1, __m256i d1) SW_AVX512 {
        auto modulate32 = [c255x2](__m512i t5, __m512i c2, __m512i d) SW_AVX512 {
            const __m512i m = _mm512_add_epi16(_mm512_mulhi_epu16(t5, c2), d);
            return _mm512_srli_epi16(_mm512_min_epi16(_mm512_max_epi16(m, _mm512_setzero_si512()), c255x2), 3);
        };
        const __m512i tt = _mm512_inserti64x4(_mm512_castsi256_si512(t0), t1, 1);
        const __m512i dd = _mm512_inserti64x4(_mm512_castsi256_si512(d0), d1, 1);
        __m512i c = _mm512_andnot_si512(bit15x2, tt);
        if (!raw) {
            const __m512i tg = _mm512_and_si512(_mm512_slli_epi16(tt, 6), top5x2);
            const __m512i tb = _mm512_and_si512(_mm512_slli_epi16(tt, 1), top5x2);
            c = _mm512_or_si512(modulate32(_mm512_slli_epi16(tt, 11), fr2, dd),
                                _mm512_or_si512(_mm512_slli_epi16(modulate32(tg, fg2, dd), 5),
                                                _mm512_slli_epi16(modulate32(tb, fb2, dd), 10)));
        }
        return _mm512_or_si512(_mm512_or_si512(c, setx2), _mm512_and_si512(tt, bit15x2));
    };
    auto paired = [&](uint16_t* q, __mmask16 keep, __m256i t, __m256i d) SW_AVX512 {
        if (!held_p) {
            held_p = q, held_keep = keep, held_t = t, held_d = d;
            return;
        }
        const __m512i c = paired_pixels(held_t, held_d, t, d);
        _mm256_mask_storeu_epi16(held_p, held_keep, _mm512_castsi512_si256(c));
        _mm256_mask_storeu_epi16(q, keep, _mm512_extracti64x4_epi64(c, 1));
        held_p = nullptr;
    };
    walk_triangle<false>(
        T, X, Y, nullptr, [&](uint16_t* row, int i, int, int, int a, int b, const Attr&, const Attr&) SW_AVX512 {
            if (own && sw_reads_own_row(i, a, b, sampler, page_w))
                return textured_span_in_order<Depth, Shaded>(row, i, a, b, PL, P, st.raw, st.wm, 1);
            // Lane k holds the plane values at pixel a + k, wrapping like the scalar sums.
            __m512i v[kPlaneAttrs];
            for (int k = kFirst; k <= kV; k++)
                v[k] = _mm512_add_epi32(
                    _mm512_set1_epi32(int32_t(o[k] + uint32_t(i) * dy[k] + uint32_t(a) * PL.step(k))), lane_step[k]);
            // The dither repeats every four columns: one vector serves every step.
            const __m256i d = _mm256_broadcastsi128_si256(dither_at_lanes(dl, i, a));
            uint16_t* p = row + a;
            for (int n = b - a + 1;; n -= 16, p += 16) {
                const __m256i t = texels16<Depth, Wraps>(sampler, v[kU], v[kV], n);
                const __mmask16 in = n >= 16 ? __mmask16(0xFFFF) : __mmask16(_bzhi_u32(0xFFFFu, unsigned(n)));
                __mmask16 keep = _mm256_mask_test_epi16_mask(in, t, t);
                if constexpr (kPaired && !Own) {
                    paired(p, keep, t, d);
                    if (n <= 16) return;
                    for (int k = kFirst; k <= kV; k++) v[k] = _mm512_add_epi32(v[k], step16[k]);
                    continue;
                }
                __m256i c = colours(t, d, v);
                if constexpr (!Plain) {
                    const __m256i bg = _mm256_maskz_loadu_epi16(keep, p);
                    if (check) keep = _mm256_mask_testn_epi16_mask(keep, bg, bit15);
                    c = blended(bg, t, c);
                }
                _mm256_mask_storeu_epi16(p, keep,
                                         _mm256_or_si256(_mm256_or_si256(c, set16), _mm256_and_si256(t, bit15)));
                if (n <= 16) return;
                for (int k = kFirst; k <= kV; k++) v[k] = _mm512_add_epi32(v[k], step16[k]);
            }
        });
    // The last step held goes out beside a step of no texels.
    if (held_p)
        _mm256_mask_storeu_epi16(held_p, held_keep,
                                 _mm512_castsi512_si256(paired_pixels(held_t, held_d, _mm256_setzero_si256(), held_d)));
}

// raster_textured_avx512 for the write mode (plain or not) and the sampler's page.
template <int Depth, bool Shaded>
void raster_textured_avx512_any(const RasterTarget& T, const int* X, const int* Y, const Planes& PL, const TexParams& P,
                                bool plain) {
    // Plain triangles are told whether a span may read its own row; the
    // others ask for themselves.
    const bool wraps = sw_sampler_wraps(P.s), own = plain && may_read_own_rows(T, X, Y, P.s);
    if (plain && wraps) {
        if (own) raster_textured_avx512<Depth, Shaded, true, true, true>(T, X, Y, PL, P);
        else raster_textured_avx512<Depth, Shaded, true, true, false>(T, X, Y, PL, P);
    } else if (plain) {
        if (own) raster_textured_avx512<Depth, Shaded, true, false, true>(T, X, Y, PL, P);
        else raster_textured_avx512<Depth, Shaded, true, false, false>(T, X, Y, PL, P);
    } else if (wraps) {
        raster_textured_avx512<Depth, Shaded, false, true, true>(T, X, Y, PL, P);
    } else {
        raster_textured_avx512<Depth, Shaded, false, false, true>(T, X, Y, PL, P);
    }
}

}  // namespace

void raster_textured_avx512_road(const RasterTarget& T, const int* X, const int* Y, const Planes& PL,
                                 const TexParams& P, bool plain) {
    switch (P.s.depth + (P.shaded ? 3 : 0)) {
    case 0: return raster_textured_avx512_any<0, false>(T, X, Y, PL, P, plain);
    case 1: return raster_textured_avx512_any<1, false>(T, X, Y, PL, P, plain);
    case 2: return raster_textured_avx512_any<2, false>(T, X, Y, PL, P, plain);
    case 3: return raster_textured_avx512_any<0, true>(T, X, Y, PL, P, plain);
    case 4: return raster_textured_avx512_any<1, true>(T, X, Y, PL, P, plain);
    default: return raster_textured_avx512_any<2, true>(T, X, Y, PL, P, plain);
    }
}

}  // namespace sw_tri
#pragma GCC diagnostic pop
#endif
