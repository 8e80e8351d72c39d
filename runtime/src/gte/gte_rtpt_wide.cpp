// RTPT's three vectors side by side, one to each 64-bit lane, on hosts with
// AVX2: the lean road's arithmetic, saturations and flags lane for lane,
// with its conditions (no projection listener, every translation within
// 2^30) checked by the caller.
#include <immintrin.h>

#include <algorithm>

#include "cpu_state.h"
#include "gte/gte_internal.h"

namespace PSXVantro::GTE {

// Fixed values come from memory, a load or an operand each, not built in a
// register: the tables are not const and can be seen from elsewhere, so the
// compiler cannot fold them back.
template <int32_t V>
struct [[gnu::visibility("hidden")]] Splat {
    alignas(32) static inline int32_t w[8] = {V, V, V, V, V, V, V, V};
};
template <int64_t V>
struct [[gnu::visibility("hidden")]] Splat64 {
    alignas(32) static inline int64_t w[4] = {V, V, V, V};
};
namespace {

// The divider's table with its 0x101 added, a word an entry, for gathers.
struct WideTable {
    alignas(64) int32_t u[257];
    WideTable() {
        const uint8_t* t = gte_divide_table();
        for (int i = 0; i < 257; ++i) u[i] = int32_t(t[i]) + 0x101;
    }
};
const WideTable s_table;

bool host_has_avx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

#define WIDE [[gnu::target("avx2"), gnu::always_inline]] inline
template <int32_t V>
WIDE __m256i w32() {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(Splat<V>::w));
}
template <int64_t V>
WIDE __m256i k64() {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(Splat64<V>::w));
}
WIDE __m256i clamp(__m256i v, __m256i lo, __m256i hi) { return _mm256_min_epi32(_mm256_max_epi32(v, lo), hi); }
// The flag bit where a clamp moved the value.
template <uint32_t Bit>
WIDE __m256i moved(__m256i was, __m256i now) {
    return _mm256_andnot_si256(_mm256_cmpeq_epi32(was, now), w32<int32_t(Bit)>());
}
// A control word's low or high half in every lane's low word, sign-extended.
WIDE __m256i low_half(const uint32_t* w) {
    const __m256i v = _mm256_set1_epi32(int32_t(*w));
    return _mm256_srai_epi32(_mm256_slli_epi32(v, 16), 16);
}
WIDE __m256i high_half(const uint32_t* w) { return _mm256_srai_epi32(_mm256_set1_epi32(int32_t(*w)), 16); }
// A row of the rotation over the three vectors, with its translation (t x 0x1000).
WIDE __m256i row(__m256i vx, __m256i vy, __m256i vz, const uint32_t* t, __m256i a, __m256i b, __m256i e) {
    const __m256i tr = _mm256_mul_epi32(_mm256_set1_epi32(int32_t(*t)), w32<0x1000>());
    const __m256i ax = _mm256_mul_epi32(vx, a), by = _mm256_mul_epi32(vy, b), ez = _mm256_mul_epi32(vz, e);
    return _mm256_add_epi64(_mm256_add_epi64(tr, ax), _mm256_add_epi64(by, ez));
}
WIDE void put(uint32_t* to, __m256i a) { _mm256_store_si256(reinterpret_cast<__m256i*>(to), a); }
#undef WIDE

}  // namespace

// Set after the table above is filled: a command before that takes the plain road.
bool g_gte_rtpt_wide = host_has_avx2();

void gte_set_wide_rtpt(int on) { g_gte_rtpt_wide = on && host_has_avx2(); }

// Each lane's low word holds its vector's value; the high words and the
// fourth lane carry values nothing reads.
[[gnu::target("avx2"), gnu::optimize("no-tree-slp-vectorize")]] void gte_rtpt_wide(CPUState* cpu, uint32_t cmd) {
    const uint32_t* c = cpu->gte_ctrl;
    uint32_t* d = cpu->gte_data;
    // XY0 Z0 XY1 Z1 XY2 Z2 in three lanes, a word a load: the moves that
    // just wrote them stored words, and one wide load over several of those
    // would wait for them to reach the cache.
    __m128i lo01 = _mm_cvtsi32_si128(int32_t(d[0]));
    lo01 = _mm_insert_epi32(_mm_insert_epi32(_mm_insert_epi32(lo01, int32_t(d[1]), 1), int32_t(d[2]), 2), int32_t(d[3]),
                            3);
    const __m128i hi2 = _mm_insert_epi32(_mm_cvtsi32_si128(int32_t(d[4])), int32_t(d[5]), 1);
    const __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(lo01), hi2, 1);
    const __m256i vx = _mm256_srai_epi32(_mm256_slli_epi32(v, 16), 16);
    const __m256i vy = _mm256_srai_epi32(v, 16);
    const __m256i vz = _mm256_srai_epi32(_mm256_slli_epi32(_mm256_srli_epi64(v, 32), 16), 16);
    const __m256i s0 = row(vx, vy, vz, &c[5], low_half(&c[0]), high_half(&c[0]), low_half(&c[1]));
    const __m256i s1 = row(vx, vy, vz, &c[6], high_half(&c[1]), low_half(&c[2]), high_half(&c[2]));
    const __m256i s2 = row(vx, vy, vz, &c[7], low_half(&c[3]), high_half(&c[3]), low_half(&c[4]));

    // A sum's bits from the shift up hold MAC: a logical shift leaves them as
    // the arithmetic one does. Every sum is within 2^43, so its depth above
    // bit 12 fits a word.
    const __m128i sh = _mm_cvtsi32_si128(gte_shift(cmd));
    const __m256i mac1 = _mm256_srl_epi64(s0, sh), mac2 = _mm256_srl_epi64(s1, sh), mac3 = _mm256_srl_epi64(s2, sh);
    const __m256i lo = gte_lm(cmd) ? _mm256_setzero_si256() : w32<-0x8000>(), hi = w32<0x7FFF>();
    const __m256i ir1 = clamp(mac1, lo, hi), ir2 = clamp(mac2, lo, hi), ir3 = clamp(mac3, lo, hi);
    const __m256i z12 = _mm256_srli_epi64(s2, 12);
    const __m256i sz = clamp(z12, _mm256_setzero_si256(), w32<0xFFFF>());
    __m256i f = _mm256_or_si256(moved<GTE_FLAG_IR1>(mac1, ir1), moved<GTE_FLAG_IR2>(mac2, ir2));
    f = _mm256_or_si256(f, moved<GTE_FLAG_IR3>(z12, clamp(z12, w32<-0x8000>(), hi)));
    f = _mm256_or_si256(f, moved<GTE_FLAG_SZ3_OTZ>(z12, sz));

    // The divide: the depth's leading zeros from its float's exponent (a
    // 16-bit value is exact there; the 1 keeps a zero depth off the table's
    // edge, whose lane overflows anyway).
    const __m256i h = _mm256_set1_epi32(int32_t(uint16_t(c[26])));
    const __m256i fits = _mm256_cmpgt_epi32(_mm256_add_epi32(sz, sz), h);
    const __m256i e = _mm256_srli_epi32(_mm256_castps_si256(_mm256_cvtepi32_ps(_mm256_or_si256(sz, w32<1>()))), 23);
    const __m256i z = _mm256_sub_epi32(w32<142>(), e);
    const __m256i n = _mm256_sllv_epi32(h, z), dn = _mm256_sllv_epi32(sz, z);
    const __m256i at = _mm256_srli_epi32(_mm256_add_epi32(_mm256_and_si256(dn, w32<0x7FC0>()), w32<0x40>()), 7);
    // Three loads, not a gather: its wait would hold up the whole chain.
    const __m128i at01 = _mm256_castsi256_si128(at);
    const __m128i u01 = _mm_insert_epi32(_mm_cvtsi32_si128(s_table.u[_mm_cvtsi128_si32(at01)]),
                                         s_table.u[_mm_extract_epi32(at01, 2)], 2);
    const __m256i u = _mm256_inserti128_si256(_mm256_castsi128_si256(u01),
                                              _mm_cvtsi32_si128(s_table.u[_mm256_extract_epi32(at, 4)]), 1);
    // The products fit a word (the depth under 2^16, the step under 2^17, the
    // table's values under 2^10): the even-word multiply gives them sooner.
    __m256i r = _mm256_srai_epi32(_mm256_sub_epi32(w32<0x2000080>(), _mm256_mul_epu32(dn, u)), 8);
    r = _mm256_srai_epi32(_mm256_add_epi32(w32<0x80>(), _mm256_mul_epu32(r, u)), 8);
    const __m256i qw = _mm256_srli_epi64(_mm256_add_epi64(_mm256_mul_epu32(n, r), k64<0x8000>()), 16);
    const __m256i ok =
        _mm256_andnot_si256(_mm256_cmpgt_epi64(qw, k64<GTE_DIV_OVERFLOW>()), _mm256_shuffle_epi32(fits, 0xA0));
    const __m256i q = _mm256_blendv_epi8(k64<GTE_DIV_OVERFLOW>(), qw, ok);
    f = _mm256_or_si256(f, _mm256_andnot_si256(fits, w32<int32_t(GTE_FLAG_DIVIDE)>()));

    // The screen position, its MAC0 overflow and saturation.
    const __m256i x = _mm256_add_epi64(_mm256_mul_epi32(ir1, q), _mm256_set1_epi64x(int32_t(c[24])));
    const __m256i y = _mm256_add_epi64(_mm256_mul_epi32(ir2, q), _mm256_set1_epi64x(int32_t(c[25])));
    const __m256i top = k64<INT32_MAX>(), bottom = k64<INT32_MIN>();
    const __m256i over = _mm256_or_si256(_mm256_cmpgt_epi64(x, top), _mm256_cmpgt_epi64(y, top));
    const __m256i under = _mm256_or_si256(_mm256_cmpgt_epi64(bottom, x), _mm256_cmpgt_epi64(bottom, y));
    f = _mm256_or_si256(f, _mm256_and_si256(over, w32<int32_t(GTE_FLAG_MAC0_POS)>()));
    f = _mm256_or_si256(f, _mm256_and_si256(under, w32<int32_t(GTE_FLAG_MAC0_NEG)>()));
    const __m256i sx = _mm256_srli_epi64(x, 16), sy = _mm256_srli_epi64(y, 16);
    const __m256i cx = clamp(sx, w32<GTE_SXY_MIN>(), w32<GTE_SXY_MAX>()),
                  cy = clamp(sy, w32<GTE_SXY_MIN>(), w32<GTE_SXY_MAX>());
    f = _mm256_or_si256(f, _mm256_or_si256(moved<GTE_FLAG_SX2>(sx, cx), moved<GTE_FLAG_SY2>(sy, cy)));
    const __m256i word = _mm256_or_si256(_mm256_and_si256(cx, w32<0xFFFF>()), _mm256_slli_epi32(cy, 16));

    alignas(32) uint32_t fl[8], wd[8], zs[8], qs[8], m1[8], m2[8], m3[8], i1[8], i2[8], i3[8];
    put(fl, f);
    put(wd, word);
    put(zs, sz);
    put(qs, q);
    put(m1, mac1);
    put(m2, mac2);
    put(m3, mac3);
    put(i1, ir1);
    put(i2, ir2);
    put(i3, ir3);

    // The depth cue from the third vector's quotient, as the lean road takes it.
    uint32_t flags = fl[0] | fl[2] | fl[4];
    const int64_t m0 = int64_t(qs[4]) * int16_t(c[27]) + int32_t(c[28]);
    gte_check_mac0(flags, m0);
    const int64_t i0 = m0 >> 12;
    int32_t ir0 = int32_t(i0);
    if (i0 < 0 || i0 > 0x1000) {
        flags |= GTE_FLAG_IR0;
        ir0 = i0 < 0 ? 0 : 0x1000;
    }
    d[16] = uint16_t(d[19]);
    d[8] = uint32_t(ir0);
    d[9] = i1[4];
    d[10] = i2[4];
    d[11] = i3[4];
    d[12] = wd[0];
    d[13] = wd[2];
    d[14] = d[15] = wd[4];
    d[17] = zs[0];
    d[18] = zs[2];
    d[19] = zs[4];
    d[24] = uint32_t(int32_t(m0));
    d[25] = m1[4];
    d[26] = m2[4];
    d[27] = m3[4];
    // IR over 0 shifted down by 7 and capped at 31; a shift leaves what is at most 0 there.
    const auto c5 = [](uint32_t ir) { return uint32_t(std::min(std::max(int32_t(ir) >> 7, 0), 31)); };
    d[28] = d[29] = c5(i1[4]) | (c5(i2[4]) << 5) | (c5(i3[4]) << 10);
    flags &= GTE_FLAG_WRITABLE;
    if (flags & GTE_FLAG_ERROR_MASK) flags |= GTE_FLAG_SUMMARY;
    cpu->gte_ctrl[31] = flags;
}

}  // namespace PSXVantro::GTE
