// MDEC: command words, quantisation and scale tables, the run-length block
// decoder, the inverse DCT (a vector path checked against the definition at
// start-up), colour conversion and 4/8/15/24-bit packing, the DMA hand-off
// and the movie activity record. A command runs completely in the call that
// delivers its last parameter halfword; a decode fed by the CPU also gives
// each macroblock as soon as its data is in, a colour one block by block
// through the decoder's stages (mdec_pipe.cpp).
#include <emmintrin.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/log.h"
#include "devices/mdec_internal.h"
#include "psx_clock.h"

namespace mdec {

MdecState s_mdec;
uint32_t g_decode_count = 0;
// Holds the cycle of the last finished colour decode. NO_COLOR_DECODE stands for none since
// mdec_init, and mdec_color_age_cycles answers -1 for it.
int64_t g_last_color_decode_cycle = NO_COLOR_DECODE;
// Address ranges that lately received 15-bit output by DMA. A slot with end <= start is empty; the
// range is half open, so end itself is not part of it.
Out15Slot s_out15[OUT15_SLOTS];

namespace {

// This code both ends a block and pads the data between blocks; decode_rle_block skips it in front
// of a DC code.
constexpr uint16_t RLE_END = 0xFE00;
constexpr uint64_t ACTIVE_UNIT = 338688;  // one unit of the activity window
// In cycles: eight ACTIVE_UNITs plus one. The tests use a strict <, so an age of exactly 8 x
// 338688 = 2709504 still counts as recent.
constexpr uint64_t OUT15_RECENT = 2709505;
// The values are those of bits 27 and 28 of the command word, which write_data stores unchanged in
// s_mdec.depth.
constexpr uint8_t DEPTH_4 = 0, DEPTH_8 = 1, DEPTH_24 = 2, DEPTH_15 = 3;

// The scan is stored transposed: code 1 goes to place 8 and code 2 to place 1. The index within a
// row is therefore the vertical frequency, which the first IDCT pass sums over.
const uint8_t ZIGZAG_TO_LINEAR[64] = {
    0,  8,  1,  2,  9,  16, 24, 17, 10, 3,  4,  11, 18, 25, 32, 40, 33, 26, 19, 12, 5,  6,
    13, 20, 27, 34, 41, 48, 56, 49, 42, 35, 28, 21, 14, 7,  15, 22, 29, 36, 43, 50, 57, 58,
    51, 44, 37, 30, 23, 31, 38, 45, 52, 59, 60, 53, 46, 39, 47, 54, 61, 62, 55, 63,
};

// Moves bit 9 to the sign position and back: 0x3FF gives -1 and 0x200 gives -512.
inline int32_t sext10(uint16_t h) { return int32_t(uint32_t(h) << 22) >> 22; }
inline int32_t clamp_coef(int32_t v) { return std::clamp(v, -16384, 16383); }
// Keeps the low 9 bits as a signed number, so a value out of range wraps instead of saturating:
// 300 becomes -212.
inline int32_t wrap9(int32_t v) { return int32_t(uint32_t(v) << 23) >> 23; }
inline int32_t clamp8(int32_t v) { return std::clamp(v, -128, 127); }

// Capacity is counted in units, not bytes, and doubles from first, which must not be zero or the
// loop would not end. With first 256, a need of 1000 gives 1024. On failure the old buffer, its
// contents and its capacity stay as they were.
bool grow(void** buf, uint32_t* cap, uint64_t need, uint32_t first, size_t unit) {
    if (need <= *cap) return true;
    uint64_t c = *cap ? *cap : first;
    while (c < need) c *= 2;
    if (c > 0x7FFFFFFFu) return false;
    // The block may move, so pointers into the buffer taken before a call must be taken again
    // after it.
    void* p = std::realloc(*buf, size_t(c) * unit);
    if (!p) return false;
    *buf = p;
    *cap = uint32_t(c);
    return true;
}

// The 8 sums of a row times each row of the table, as two vectors of 4.
inline void dots(const __m128i t[8], __m128i row, __m128i* lo, __m128i* hi) {
    __m128i m[8];
    // Each multiply-add leaves four 32-bit sums of two products; sum4 then folds four such vectors
    // into one total per table row. The additions wrap at 32 bits, as the uint32_t sums of the
    // definition do.
    for (int j = 0; j < 8; ++j) m[j] = _mm_madd_epi16(t[j], row);
    auto sum4 = [](__m128i a, __m128i b, __m128i c, __m128i d) {
        // Gives a0+a2, b0+b2, a1+a3, b1+b3; the last step adds the two halves, so the lanes come
        // out in the order a, b, c, d.
        const __m128i s01 = _mm_add_epi32(_mm_unpacklo_epi32(a, b), _mm_unpackhi_epi32(a, b));
        const __m128i s23 = _mm_add_epi32(_mm_unpacklo_epi32(c, d), _mm_unpackhi_epi32(c, d));
        return _mm_add_epi32(_mm_unpacklo_epi64(s01, s23), _mm_unpackhi_epi64(s01, s23));
    };
    *lo = sum4(m[0], m[1], m[2], m[3]);
    *hi = sum4(m[4], m[5], m[6], m[7]);
}

// Low 16 bits of each 32-bit lane, sign-extended, packed without saturation.
inline __m128i pack_trunc(__m128i lo, __m128i hi) {
    // The pack instruction saturates, but the definition cuts to 16 bits. After this sign
    // extension every lane already fits, so 40000 becomes -25536 and not 32767.
    lo = _mm_srai_epi32(_mm_slli_epi32(lo, 16), 16);
    hi = _mm_srai_epi32(_mm_slli_epi32(hi, 16), 16);
    return _mm_packs_epi32(lo, hi);
}

// Transposes in place by interleaving 16-, then 32-, then 64-bit groups; after the second step b0
// holds column 0 and column 1 of the first four rows.
inline void transpose8(__m128i r[8]) {
    const __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
    const __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
    const __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
    const __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
    const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
    const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
    const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
    const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
    r[0] = _mm_unpacklo_epi64(b0, b4);
    r[1] = _mm_unpackhi_epi64(b0, b4);
    r[2] = _mm_unpacklo_epi64(b1, b5);
    r[3] = _mm_unpackhi_epi64(b1, b5);
    r[4] = _mm_unpacklo_epi64(b2, b6);
    r[5] = _mm_unpackhi_epi64(b2, b6);
    r[6] = _mm_unpacklo_epi64(b3, b7);
    r[7] = _mm_unpackhi_epi64(b3, b7);
}

// Works in place on blk and must match mdec_idct_reference bit for bit, which self_check tests.
// The first pass yields, for each coefficient row r, a vector over j, so a transpose is needed
// before the second pass can use the same row-by-table product.
void idct_block_sse2(const int16_t* scale, int16_t* blk) {
    __m128i t[8], w[8];
    for (int j = 0; j < 8; ++j) t[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(scale + 8 * j));
    const __m128i round1 = _mm_set1_epi32(0x4000), round2 = _mm_set1_epi32(0x400000);
    for (int r = 0; r < 8; ++r) {
        const __m128i row = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blk + 8 * r));
        // The shortcut is exact: a sum of 0 plus the rounding 0x4000, shifted right by 15, is 0.
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(row, _mm_setzero_si128())) == 0xFFFF) {
            w[r] = _mm_setzero_si128();  // an all-zero row gives zeros
            continue;
        }
        __m128i lo, hi;
        dots(t, row, &lo, &hi);
        w[r] = pack_trunc(_mm_srai_epi32(_mm_add_epi32(lo, round1), 15), _mm_srai_epi32(_mm_add_epi32(hi, round1), 15));
    }
    transpose8(w);  // w[j] is now row j of the first pass
    const __m128i lo8 = _mm_set1_epi16(-128), hi8 = _mm_set1_epi16(127);
    for (int j = 0; j < 8; ++j) {
        __m128i lo, hi;
        dots(t, w[j], &lo, &hi);
        // Shifting left by 8 drops the top bits, so the shift by 23 leaves a rounded 9-bit signed
        // result that has wrapped. A sum of 300 x 32768 gives -212, which the clamp turns into
        // -128, not 127.
        lo = _mm_srai_epi32(_mm_add_epi32(_mm_slli_epi32(lo, 8), round2), 23);
        hi = _mm_srai_epi32(_mm_add_epi32(_mm_slli_epi32(hi, 8), round2), 23);
        // The lanes lie within -256..255 here, so the pack cannot saturate and only the min and
        // max limit the pixel.
        const __m128i p = _mm_min_epi16(_mm_max_epi16(_mm_packs_epi32(lo, hi), lo8), hi8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(blk + 8 * j), p);
    }
}

// A block whose only coefficient is the DC: the same values from column 0 of T.
void idct_block_dc_only(const int16_t* scale, int16_t* blk) {
    // The DC must be read before the loops below overwrite blk[0]. With 2896 throughout column 0
    // of the table, a DC of 1024 gives 91 after the first pass and 8 for each pixel.
    const int32_t dc = blk[0];
    int16_t w0[8];
    for (int j = 0; j < 8; ++j) {
        const uint32_t sum = uint32_t(int32_t(scale[8 * j]) * dc);
        w0[j] = int16_t(uint16_t(int32_t(sum + 0x4000u) >> 15));
    }
    for (int j = 0; j < 8; ++j) {
        for (int k = 0; k < 8; ++k) {
            const uint32_t sum = uint32_t(int32_t(scale[8 * k])) * uint32_t(int32_t(w0[j]));
            blk[8 * j + k] = int16_t(clamp8(int32_t((sum << 8) + 0x400000u) >> 23));
        }
    }
}

// Selects the definition instead of the vector code, for the IDCT and for the 24-bit colour rows
// alike. It lies outside s_mdec, so neither a reset nor mdec_init changes it.
bool s_reference_idct = false;

void idct(int16_t* blk) {
    if (s_reference_idct) {
        int16_t in[64];
        std::memcpy(in, blk, sizeof in);
        mdec_idct_reference(s_mdec.scale, in, blk);
        return;
    }
    // The DC is left out of the scan, so one non-zero coefficient elsewhere is enough to need the
    // full transform, while an empty block takes the short path.
    for (int i = 1; i < 64; ++i) {
        if (blk[i]) {
            idct_block_sse2(s_mdec.scale, blk);
            return;
        }
    }
    idct_block_dc_only(s_mdec.scale, blk);
}

// Set by decode_rle_block when the data ran out before the block's end code.
bool s_block_cut = false;

// One block of one component; false when the data ends before its DC code.
bool decode_rle_block(const uint8_t* table, uint32_t& pos, uint32_t end, int16_t* blk) {
    // The codes give only some coefficients; the others must be zero, and the buffer still holds
    // the pixels of an earlier block.
    std::memset(blk, 0, 64 * sizeof(int16_t));
    const int16_t* in = s_mdec.in;
    while (pos < end && uint16_t(in[pos]) == RLE_END) ++pos;
    // Only padding, or nothing, was left. The data counts as used up and no block is counted as
    // started.
    if (pos >= end) {
        pos = end;
        return false;
    }
    // The first halfword holds the block's quantiser scale in its top six bits and the signed DC
    // in the low ten.
    const uint16_t dch = uint16_t(in[pos++]);
    ++s_mdec.blocks_started;
    const int32_t qscale = dch >> 10;
    int32_t c = sext10(dch);
    // Scale 0 bypasses the tables: every coefficient, the DC included, is
    // c x 32, stored in row order rather than through the zig-zag.
    int32_t q = qscale ? table[0] : 0;
    // The DC is multiplied by its table entry but not by the block's scale. The 8 moves the result
    // towards zero: c = 10 with q = 2 gives 320 - 8 = 312. A zero table entry takes the c x 32
    // branch too.
    int32_t v = q ? c * q * 16 + (c < 0 ? 8 : c > 0 ? -8 : 0) : c * 32;
    blk[0] = int16_t(clamp_coef(v));
    int k = 0;
    // The block counts as cut until an end code or position 63 proves it complete; the partial
    // passes rely on this to know when to wait for more data.
    s_block_cut = true;
    // A block that reaches position 63 needs no end code. If one follows, the next call skips it
    // as padding.
    while (pos < end && k != 63) {
        const uint16_t h = uint16_t(in[pos++]);
        if (h == RLE_END) {
            s_block_cut = false;
            break;
        }
        // The top six bits count the zero coefficients to jump over: 0x0801 at k = 0 skips two and
        // puts level 1 at k = 3.
        k += (h >> 10) + 1;
        // A run past the last position ends the block and its level is dropped, so nothing is
        // written beyond the 64 entries. Such a block counts as complete.
        if (k > 63) break;
        c = sext10(h);
        q = table[k] * qscale;
        // The mask rounds the product down to a multiple of 8, also for negative values, before
        // the step towards zero: c = -3 with q = 10 gives -30, then -32, then -64 + 8 = -56.
        v = q ? ((c * q) & ~7) * 2 + (c < 0 ? 8 : c > 0 ? -8 : 0) : c * 32;
        // The bypass order is transposed like the zig-zag table, so k = 1 goes to place 8 and k =
        // 8 to place 1.
        blk[qscale ? ZIGZAG_TO_LINEAR[k] : 8 * (k & 7) + (k >> 3)] = int16_t(clamp_coef(v));
    }
    if (k >= 63) s_block_cut = false;
    // The transform runs for a cut block too: in a final pass the block appears with the
    // coefficients it has, in a partial pass the caller throws it away.
    idct(blk);
    return true;
}

inline uint16_t pack15(int32_t r, int32_t g, int32_t b) {
    // Maps -128..127 to 0..31 with rounding: 0 gives 132 >> 3 = 16, while 127 gives 256 >> 3 = 32,
    // which the limit brings back to 31.
    auto five = [](int32_t v) { return std::min(31, (((v + 128) & ~3) + 4) >> 3); };
    uint16_t p = uint16_t(five(r) | (five(g) << 5) | (five(b) << 10));
    // Flips the top bit of each five-bit channel, which turns the offset form into two's
    // complement: 16, the middle, becomes 0.
    if (s_mdec.is_signed) p ^= 0x4210;
    if (s_mdec.bit15) p |= 0x8000;
    return p;
}

// The factors are in 1/256 steps. The sum wraps to 9 bits before it is clamped, so y = 127 with cr
// = 127 gives 127 + 178 = 305, then -207, and ends as -128. The blue part of green loses its low
// five bits before the red part is added; the vector version must keep that.
inline void convert_pixel(int32_t y, int32_t cr, int32_t cb, int32_t* r, int32_t* g, int32_t* b) {
    *r = clamp8(wrap9(y + ((359 * cr + 128) >> 8)));
    *g = clamp8(wrap9(y + ((((-88 * cb) & ~31) + (-183 * cr) + 128) >> 8)));
    *b = clamp8(wrap9(y + ((454 * cb + 128) >> 8)));
}

// Eight 24-bit pixels of one half row (four chroma pairs), as the definition.
void row24_scalar(const int16_t* y, const int16_t* cr, const int16_t* cb, uint8_t x, uint8_t* out) {
    for (int p = 0; p < 8; ++p) {
        int32_t r, g, b;
        convert_pixel(y[p], cr[p >> 1], cb[p >> 1], &r, &g, &b);
        // x is 0x80 for unsigned output, which turns -128..127 into 0..255, and 0 to keep signed
        // bytes.
        out[3 * p] = uint8_t(r) ^ x;
        out[3 * p + 1] = uint8_t(g) ^ x;
        out[3 * p + 2] = uint8_t(b) ^ x;
    }
}

// The same eight pixels with 16-bit lanes; products that need 32 bits go
// through multiply-add pairs.
void mdec_encode_row24_sse2(const int16_t* y, const int16_t* cr, const int16_t* cb, uint8_t x, uint8_t* out) {
    // Loads just the four chroma values of this half row; a full 16-byte load would reach past the
    // four-entry arrays self_check passes.
    const __m128i vcr = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr));
    const __m128i vcb = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb));
    const __m128i one = _mm_set1_epi16(1);
    // (c, 1) pairs against (k, 128): k * c + 128 in 32 bits.
    const __m128i cr1 = _mm_unpacklo_epi16(vcr, one), cb1 = _mm_unpacklo_epi16(vcb, one);
    // The low half of the constant multiplies the chroma and the high half the 1 beside it. 359 x
    // 128 = 45952 does not fit a signed 16-bit lane, hence the 32-bit pairs.
    const __m128i rt = _mm_srai_epi32(_mm_madd_epi16(cr1, _mm_set1_epi32(0x00800167)), 8);  // 359, 128
    const __m128i bt = _mm_srai_epi32(_mm_madd_epi16(cb1, _mm_set1_epi32(0x008001C6)), 8);  // 454, 128
    // This product fits 16 bits, since 88 x 128 is 11264, so it can be masked in place. Its sum
    // with the red part can reach 34688, which is why the next step is done in 32 bits.
    const __m128i cbm = _mm_and_si128(_mm_mullo_epi16(vcb, _mm_set1_epi16(-88)), _mm_set1_epi16(~31));
    const __m128i gt32 = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(cbm, vcr), _mm_set1_epi32(0xFF490001)),
                                       _mm_set1_epi32(128));  // 1, -183
    const __m128i gt = _mm_srai_epi32(gt32, 8);
    auto widen = [](__m128i t32) {  // four terms, each for two pixels
        const __m128i t16 = _mm_packs_epi32(t32, t32);
        // Doubles each term to t0 t0 t1 t1 and so on, the counterpart of the p >> 1 index in the
        // scalar version.
        return _mm_unpacklo_epi16(t16, t16);
    };
    const __m128i vy = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y));
    const __m128i lo = _mm_set1_epi16(-128), hi = _mm_set1_epi16(127);
    auto channel = [&](__m128i term) {
        __m128i v = _mm_add_epi16(vy, widen(term));
        v = _mm_srai_epi16(_mm_slli_epi16(v, 7), 7);  // the low 9 bits, signed
        return _mm_min_epi16(_mm_max_epi16(v, lo), hi);
    };
    alignas(16) int16_t r[8], g[8], b[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(r), channel(rt));
    _mm_store_si128(reinterpret_cast<__m128i*>(g), channel(gt));
    _mm_store_si128(reinterpret_cast<__m128i*>(b), channel(bt));
    for (int p = 0; p < 8; ++p) {
        out[3 * p] = uint8_t(r[p]) ^ x;
        out[3 * p + 1] = uint8_t(g[p]) ^ x;
        out[3 * p + 2] = uint8_t(b[p]) ^ x;
    }
}

// Eight pixels of one block row with their colour: 24 bytes, or eight 15-bit words.
uint8_t* colour_half_row(const int16_t* y, const int16_t* cr, const int16_t* cb, bool d24, uint8_t x, uint8_t* o) {
    // Returns the position after the bytes written, so that the callers can chain half rows. Only
    // the 24-bit form has a vector path; the 15-bit form goes pixel by pixel.
    if (d24) {
        if (s_reference_idct) row24_scalar(y, cr, cb, x, o);
        else mdec_encode_row24_sse2(y, cr, cb, x, o);
        return o + 24;
    }
    for (int p = 0; p < 8; ++p) {
        int32_t r, g, bl;
        convert_pixel(y[p], cr[p >> 1], cb[p >> 1], &r, &g, &bl);
        const uint16_t px = pack15(r, g, bl);
        *o++ = uint8_t(px);
        *o++ = uint8_t(px >> 8);
    }
    return o;
}

// Decodes from the halfwords consumed so far up to end. A partial pass (the
// parameters still arriving) keeps only macroblocks whose last block saw its
// end code, and leaves the rest for when more data comes.
void decode_color(uint32_t end, bool partial) {
    const bool d24 = s_mdec.depth == DEPTH_24;
    // 256 pixels of three or two bytes.
    const uint32_t mb_bytes = d24 ? 768 : 512;
    uint32_t pos = s_mdec.consumed;
    // In stream order: Cr, Cb, then the four luma blocks top left, top right, bottom left, bottom
    // right.
    int16_t blocks[6][64];
    bool failed = false;
    while (pos < end) {
        // Both values are kept so that a partial pass can go back to the start of an unfinished
        // macroblock.
        const uint32_t mb_start = pos, started = s_mdec.blocks_started;
        for (int b = 0; b < 6; ++b) {
            if (!decode_rle_block(b < 2 ? s_mdec.qc : s_mdec.qy, pos, end, blocks[b])) {
                // Tells which block found no data: 2 for the first up to 7 for the sixth. Trailing
                // padding after the last macroblock also ends here, with 2.
                s_mdec.result = uint32_t(2 + b);
                failed = true;
                break;
            }
        }
        // Looking at the last block is enough: an earlier cut block has used up the data, so the
        // one after it fails. Restoring blocks_started keeps the next try from counting the same
        // blocks twice.
        if (partial && (failed || s_block_cut)) {
            pos = mb_start;
            s_mdec.blocks_started = started;
            s_mdec.result = 0;
            break;
        }
        if (failed) break;
        // Without room this macroblock gives no output; pos is already past its data, so the loop
        // still comes to an end.
        if (!ensure_output_capacity(s_mdec.out_len + mb_bytes)) continue;
        // Taken after the capacity check, because growing the buffer can move it.
        uint8_t* o = s_mdec.out + s_mdec.out_len;
        const uint8_t x = s_mdec.is_signed ? 0 : 0x80;
        for (int i = 0; i < 16; ++i) {
            for (int half = 0; half < 2; ++half) {
                // Row i = 9 with half = 1 reads row 1 of block 5, and its chroma comes from row 4,
                // columns 4 to 7, as each chroma value covers 2 x 2 pixels.
                const int16_t* y = blocks[2 + (i >> 3) * 2 + half] + (i & 7) * 8;
                const int16_t* cr = blocks[0] + (i >> 1) * 8 + half * 4;
                const int16_t* cb = blocks[1] + (i >> 1) * 8 + half * 4;
                o = colour_half_row(y, cr, cb, d24, x, o);
            }
        }
        s_mdec.out_len += mb_bytes;
        ++s_mdec.macroblocks;
    }
    // The next pass starts here; the final pass of a command continues after the macroblocks that
    // partial passes have already given.
    s_mdec.consumed = pos;
    if (partial) return;
    if (!failed) s_mdec.result = 1;
    // Stamped once per command by the final pass, even when the data ran out in the middle of a
    // macroblock.
    g_last_color_decode_cycle = int64_t(psx_cycle_count);
}

void decode_mono(uint32_t end, bool partial) {
    const bool d8 = s_mdec.depth == DEPTH_8;
    // One block of 64 pixels, at one byte or half a byte each; here macroblocks counts single
    // blocks.
    const uint32_t bytes = d8 ? 64 : 32;
    uint32_t pos = s_mdec.consumed;
    int16_t blk[64];
    while (pos < end) {
        const uint32_t blk_start = pos, started = s_mdec.blocks_started;
        const bool ok = decode_rle_block(s_mdec.qy, pos, end, blk);
        if (partial && (!ok || s_block_cut)) {
            pos = blk_start;
            s_mdec.blocks_started = started;
            break;
        }
        if (!ok) break;
        if (!ensure_output_capacity(s_mdec.out_len + bytes)) continue;
        uint8_t* o = s_mdec.out + s_mdec.out_len;
        if (d8) {
            for (int i = 0; i < 64; ++i) o[i] = uint8_t(s_mdec.is_signed ? blk[i] : blk[i] + 128);
        } else {
            for (int i = 0; i < 64; i += 2) {
                // Rounds to four bits: 0 gives 136 >> 4 = 8, and 127 gives 16, limited to 15. The
                // first pixel of a pair goes into the low half of the byte.
                const int lo = std::min(15, (blk[i] + 136) >> 4), hi = std::min(15, (blk[i + 1] + 136) >> 4);
                o[i / 2] = uint8_t((lo | (hi << 4)) ^ (s_mdec.is_signed ? 0x88 : 0));
            }
        }
        s_mdec.out_len += bytes;
        ++s_mdec.macroblocks;
    }
    s_mdec.consumed = pos;
    // Unlike the colour path, a final pass reports 1 even if the data ended in padding, and it
    // leaves the colour decode stamp alone.
    if (!partial) s_mdec.result = 1;
}

inline bool is_color() { return s_mdec.depth == DEPTH_24 || s_mdec.depth == DEPTH_15; }

// The common start of a decode command, run by its command word.
void start_decode() {
    ++g_decode_count;
    // Output of an earlier decode that was not yet read is dropped here.
    s_mdec.out_len = s_mdec.out_pos = 0;
    s_mdec.macroblocks = s_mdec.blocks_started = s_mdec.result = s_mdec.consumed = 0;
    s_mdec.given = 0;
    s_mdec.out_words_read = s_mdec.empty_reads = 0;
}

void execute_command() {
    const uint32_t op = s_mdec.command >> 29;
    if (op == 1) {
        s_mdec.given = s_mdec.received;
        if (is_color()) decode_color(s_mdec.given, false);
        else decode_mono(s_mdec.given, false);
    } else if (op == 2) {
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(s_mdec.in);  // halfwords as little-endian pairs
        std::memcpy(s_mdec.qy, bytes, 64);
        // With bit 0 clear the command carries just 64 bytes, and both tables get the same values.
        std::memcpy(s_mdec.qc, (s_mdec.command & 1) ? bytes + 64 : bytes, 64);
    } else if (op == 3) {
        // The matrix arrives with the frequency as its row and is stored transposed, so that scale
        // + 8 * j is the row for sample j, as the IDCT needs. The shift drops three bits: 23170
        // becomes 2896.
        for (int n = 0; n < 64; ++n) s_mdec.scale[8 * (n % 8) + n / 8] = int16_t(s_mdec.in[n] >> 3);
    }
}

void complete() {
    // With both counts at zero the next word written is taken as a command.
    s_mdec.expected = s_mdec.received = 0;
    s_mdec.busy = 0;
}

// Has no bounds check of its own: callers must have received < expected, and expected is set only
// after the buffer was grown to hold that many.
void take_halfword(uint16_t h) { s_mdec.in[s_mdec.received++] = int16_t(h); }

// A CPU feeding a decode word by word sees each macroblock's output as soon
// as its data is in, not only after the command's last word; a colour
// decode it feeds goes through the decoder's stages (mdec_pipe.cpp).
void write_data(uint32_t w, bool cpu) {
    if (s_mdec.busy && s_mdec.received < s_mdec.expected) {
        // The choice is made on the first parameter word alone; a decode whose first word comes by
        // DMA stays on the whole-buffer path.
        if (cpu && s_mdec.received == 0 && (s_mdec.command >> 29) == 1 && is_color()) {
            s_mdec.pipe.on = 1;
            pipe_forget_cursor();
        }
        take_halfword(uint16_t(w));
        if (s_mdec.received < s_mdec.expected) take_halfword(uint16_t(w >> 16));
        if (s_mdec.pipe.on) {
            pipe_step();
            return;
        }
        if (s_mdec.received == s_mdec.expected) {
            // Must come before complete(), which clears the count of received halfwords that
            // execute_command takes as the end of the data.
            execute_command();
            complete();
        } else if (cpu && (s_mdec.command >> 29) == 1 && (uint16_t(w) == RLE_END || uint16_t(w >> 16) == RLE_END)) {
            // An end code may have completed a macroblock, so a pass is worth trying. A colour
            // decode gets here when its first word came by DMA and the CPU supplied this one.
            if (is_color()) decode_color(s_mdec.received, true);
            else decode_mono(s_mdec.received, true);
        }
        return;
    }
    s_mdec.pipe = MdecPipe{};
    s_mdec.command = w;
    // These fields are taken from every command word, table loads included, and show up in the
    // status word.
    s_mdec.bit15 = (w >> 25) & 1;
    s_mdec.is_signed = (w >> 26) & 1;
    s_mdec.depth = (w >> 27) & 3;
    s_mdec.block = 4;
    s_mdec.received = 0;
    s_mdec.busy = 1;
    const uint32_t op = w >> 29;
    uint32_t need = 0;
    // Counted in halfwords: a decode length of 32 words needs 64, and one quantiser table of 64
    // bytes needs 32.
    if (op == 1) need = 2 * (w & 0xFFFF);
    else if (op == 2) need = (w & 1) ? 64 : 32;
    else if (op == 3) need = 64;
    // A command without parameters, or one whose input buffer cannot grow, ends at once. No decode
    // is started, so output still waiting stays readable.
    if (need == 0 || !ensure_input_capacity(need)) {
        complete();
        return;
    }
    if (op == 1) start_decode();
    s_mdec.expected = need;
}

inline bool output_pending() { return s_mdec.pipe.on ? pipe_output_pending() : s_mdec.out_pos < s_mdec.out_len; }

// The byte a CPU read of the data register gets at output position p: a
// colour macroblock leaves the decoder as its four 8x8 blocks (top left, top
// right, bottom left, bottom right), each row by row; only channel 1 sees
// the 16-pixel rows the buffer holds.
uint32_t pio_offset(uint32_t p) {
    // For 15-bit output a block row has 16 bytes and a block 128. Position 144 is thus row 1 of
    // the top right block and maps to 1 x 32 + 16 = 48 in the buffer.
    if (s_mdec.depth != DEPTH_24 && s_mdec.depth != DEPTH_15) return p;
    const uint32_t row = s_mdec.depth == DEPTH_24 ? 24 : 16;  // bytes in one block row
    const uint32_t mb = row * 32, blk = row * 8;
    const uint32_t base = p - p % mb, b = p % mb / blk, r = p % blk / row;
    return base + ((b >> 1) * 8 + r) * 2 * row + (b & 1) * row + p % row;
}

uint32_t read_output_word(bool pio) {
    ++s_mdec.out_words_read;
    if (!output_pending()) {
        // A read with nothing pending returns 0 and is counted, without moving the output
        // position.
        ++s_mdec.empty_reads;
        return 0;
    }
    if (s_mdec.pipe.on) return pipe_read_word();
    uint32_t w = 0;
    for (int i = 0; i < 4 && s_mdec.out_pos < s_mdec.out_len; ++i) {
        const uint32_t at = pio ? pio_offset(s_mdec.out_pos) : s_mdec.out_pos;
        // A mapped offset beyond the data falls back to the plain position, which the loop
        // condition has already checked.
        w |= uint32_t(s_mdec.out[at < s_mdec.out_len ? at : s_mdec.out_pos]) << (8 * i);
        ++s_mdec.out_pos;
    }
    // Going back to 0 once all is read lets later macroblocks start at the buffer's beginning,
    // which keeps the block arithmetic of pio_offset aligned.
    if (s_mdec.out_pos >= s_mdec.out_len) s_mdec.out_len = s_mdec.out_pos = 0;
    return w;
}

uint32_t status_word() {
    if (s_mdec.pipe.on) return pipe_status();
    const bool pending = output_pending();
    // Unread output blocks the input as well, so a decode has to be drained before more is
    // requested.
    const bool input_full = pending || (s_mdec.busy && s_mdec.received >= s_mdec.expected);
    uint32_t s = 0;
    if (!pending) s |= 1u << 31;
    if (input_full) s |= 1u << 30;
    if (s_mdec.busy || s_mdec.out_len - s_mdec.out_pos > 128) s |= 1u << 29;
    // The console asks for input only while a command waits for its parameters:
    // an idle decoder takes its next command word without a request.
    if (s_mdec.in_req && !input_full && s_mdec.busy && s_mdec.received < s_mdec.expected) s |= 1u << 28;
    if (s_mdec.out_req && pending) s |= 1u << 27;
    s |= uint32_t(s_mdec.depth & 3) << 25;
    s |= uint32_t(s_mdec.is_signed & 1) << 24;
    s |= uint32_t(s_mdec.bit15 & 1) << 23;
    s |= uint32_t(s_mdec.block & 7) << 16;
    // The number of words still missing, less one: 64 halfwords to go give 31. With no parameters
    // outstanding the field reads 0xFFFF.
    s |= (s_mdec.busy && s_mdec.received < s_mdec.expected) ? ((s_mdec.expected - s_mdec.received + 1) / 2 - 1) & 0xFFFF
                                                            : 0xFFFFu;
    return s;
}

void reset_record() {
    // The buffers, their capacities and the three tables outlive a reset; a game need not load its
    // tables again. All else in the record goes back to its defaults, including a decode in
    // progress.
    int16_t* in = s_mdec.in;
    uint8_t* out = s_mdec.out;
    const uint32_t in_cap = s_mdec.in_cap, out_cap = s_mdec.out_cap;
    uint8_t qy[64], qc[64];
    int16_t scale[64];
    std::memcpy(qy, s_mdec.qy, 64);
    std::memcpy(qc, s_mdec.qc, 64);
    std::memcpy(scale, s_mdec.scale, sizeof scale);
    s_mdec = MdecState{};
    s_mdec.in = in;
    s_mdec.out = out;
    s_mdec.in_cap = in_cap;
    s_mdec.out_cap = out_cap;
    std::memcpy(s_mdec.qy, qy, 64);
    std::memcpy(s_mdec.qc, qc, 64);
    std::memcpy(s_mdec.scale, scale, sizeof scale);
    s_mdec.depth = DEPTH_15;
    s_mdec.block = 4;
}

// Any difference between the vector path and the definition aborts: a wrong
// IDCT would silently corrupt every movie.
void self_check() {
    // A fixed seed makes each start-up test the same blocks and rows, so a failure repeats.
    uint32_t seed = 0x12345678u;
    auto rnd = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    int16_t scale[64];
    // Spans -4096..4095, the same range that a loaded table has after its shift by 3.
    for (int i = 0; i < 64; ++i) scale[i] = int16_t(int32_t(rnd() & 0x1FFF) - 0x1000);
    for (int b = 0; b < 512; ++b) {
        int16_t coef[64] = {};
        // The first eight blocks have only a DC, from 0 to 700, to exercise the short path; the
        // others are mostly zeros with values over the full range of clamp_coef.
        if (b < 8) {
            coef[0] = int16_t(b * 100);
        } else {
            for (int i = 0; i < 64; ++i) coef[i] = (rnd() & 3) ? 0 : int16_t(int32_t(rnd() & 0x7FFF) - 0x4000);
        }
        int16_t want[64], got[64];
        mdec_idct_reference(scale, coef, want);
        mdec_idct_vector(scale, coef, got);
        if (std::memcmp(want, got, sizeof want) != 0) {
            PSX_E(MAIN, "MDEC self-check failed: vector IDCT differs on block %d\n", b);
            std::abort();
        }
    }
    for (int row = 0; row < 256 + 64; ++row) {
        int16_t y[8], cr[4], cb[4];
        for (int16_t& v : y) v = int16_t(int32_t(rnd() & 0xFF) - 128);
        for (int i = 0; i < 4; ++i) {
            cr[i] = int16_t(int32_t(rnd() & 0xFF) - 128);
            cb[i] = int16_t(int32_t(rnd() & 0xFF) - 128);
        }
        const uint8_t x = row < 256 ? 0x80 : 0x00;  // unsigned rows, then signed ones
        uint8_t want[24], got[24];
        row24_scalar(y, cr, cb, x, want);
        mdec_encode_row24_sse2(y, cr, cb, x, got);
        if (std::memcmp(want, got, sizeof want) != 0) {
            PSX_E(MAIN, "MDEC self-check failed: vector colour row %d differs\n", row);
            std::abort();
        }
    }
}

}  // namespace

bool ensure_input_capacity(uint32_t halfwords) {
    void* p = s_mdec.in;
    const bool ok = grow(&p, &s_mdec.in_cap, halfwords, 256, sizeof(int16_t));
    // Stored back on failure too, which changes nothing then, since grow leaves the pointer alone.
    s_mdec.in = static_cast<int16_t*>(p);
    return ok;
}

bool ensure_output_capacity(uint32_t bytes) {
    void* p = s_mdec.out;
    const bool ok = grow(&p, &s_mdec.out_cap, bytes, 4096, 1);
    s_mdec.out = static_cast<uint8_t*>(p);
    return ok;
}

// Adds the output of luma block k, from 2 to 5, of the macroblock whose data starts at halfword
// mb_hw. The rows are appended block by block, not in the 16-pixel rows decode_color writes.
void emit_color_block(uint32_t mb_hw, int k) {
    int16_t blocks[6][64];
    uint32_t pos = mb_hw;
    const uint32_t started = s_mdec.blocks_started;
    // The data is decoded again from the macroblock's start, because pos for block k and both
    // chroma blocks are not kept between calls. The count of started blocks is then put back.
    for (int b = 0; b <= k; ++b) decode_rle_block(b < 2 ? s_mdec.qc : s_mdec.qy, pos, s_mdec.received, blocks[b]);
    s_mdec.blocks_started = started;
    const bool d24 = s_mdec.depth == DEPTH_24;
    const uint32_t row_bytes = d24 ? 24 : 16;
    if (!ensure_output_capacity(s_mdec.out_len + 8 * row_bytes)) return;
    uint8_t* o = s_mdec.out + s_mdec.out_len;
    const uint8_t x = s_mdec.is_signed ? 0 : 0x80;
    // For k = 5 the quadrant is 3: the rows are 8 to 15 of the macroblock and the chroma comes
    // from the right half.
    const int quadrant = k - 2, half = quadrant & 1;
    for (int r = 0; r < 8; ++r) {
        const int i = (quadrant >> 1) * 8 + r;  // row of the macroblock
        const int16_t* y = blocks[k] + r * 8;
        const int16_t* cr = blocks[0] + (i >> 1) * 8 + half * 4;
        const int16_t* cb = blocks[1] + (i >> 1) * 8 + half * 4;
        o = colour_half_row(y, cr, cb, d24, x, o);
    }
    s_mdec.out_len += 8 * row_bytes;
    if (k == 5) ++s_mdec.macroblocks;
}

void finish_staged_decode() {
    s_mdec.pipe = MdecPipe{};
    // Must run before received is cleared below, or the record would show no data given.
    s_mdec.given = s_mdec.consumed = s_mdec.received;
    s_mdec.result = 1;
    // Anything left in the output buffer is discarded with the end of the staged decode.
    s_mdec.out_len = s_mdec.out_pos = 0;
    s_mdec.block = 4;
    s_mdec.expected = s_mdec.received = 0;
    s_mdec.busy = 0;
    g_last_color_decode_cycle = int64_t(psx_cycle_count);
}

}  // namespace mdec

using namespace mdec;

extern "C" {

void mdec_idct_reference(const int16_t scale[64], const int16_t coef[64], int16_t pixels[64]) {
    int16_t w[8][8];
    for (int r = 0; r < 8; ++r)
        for (int j = 0; j < 8; ++j) {
            // Summed as unsigned so that an overflow wraps in a defined way, the same as in the
            // vector additions.
            uint32_t sum = 0;
            for (int c = 0; c < 8; ++c) sum += uint32_t(int32_t(scale[8 * j + c]) * int32_t(coef[8 * r + c]));
            // w is indexed by sample first and coefficient row second, which is the transpose the
            // vector path makes explicitly.
            w[j][r] = int16_t(uint16_t((int32_t(sum + 0x4000u)) >> 15));
        }
    for (int j = 0; j < 8; ++j)
        for (int k = 0; k < 8; ++k) {
            uint32_t sum = 0;
            for (int c = 0; c < 8; ++c) sum += uint32_t(int32_t(scale[8 * k + c]) * int32_t(w[j][c]));
            pixels[8 * j + k] = int16_t(clamp8(int32_t((sum << 8) + 0x400000u) >> 23));
        }
}

void mdec_idct_vector(const int16_t scale[64], const int16_t coef[64], int16_t pixels[64]) {
    std::memcpy(pixels, coef, 64 * sizeof(int16_t));
    for (int i = 1; i < 64; ++i)
        if (pixels[i]) {
            idct_block_sse2(scale, pixels);
            return;
        }
    idct_block_dc_only(scale, pixels);
}

void mdec_use_reference_idct(int on) { s_reference_idct = on != 0; }

void mdec_init(void) {
    // The buffers are released before the record is cleared, as the clearing drops their pointers
    // and capacities; they grow again on demand.
    std::free(s_mdec.in);
    std::free(s_mdec.out);
    s_mdec = MdecState{};
    g_last_color_decode_cycle = NO_COLOR_DECODE;
    std::memset(s_out15, 0, sizeof s_out15);
    // Until a game loads its own tables, every quantiser entry is 1.
    std::memset(s_mdec.qy, 1, 64);
    std::memset(s_mdec.qc, 1, 64);
    self_check();
    s_mdec.depth = DEPTH_15;
    s_mdec.block = 4;
}

uint32_t mdec_read(uint32_t paddr) {
    // An address on a multiple of eight is the data register and any other is the status. The CPU
    // gets the output in block order, unlike DMA.
    if ((paddr & 7) == 0) return read_output_word(true);
    s_mdec.last_status = status_word();
    return s_mdec.last_status;
}

void mdec_write(uint32_t paddr, uint32_t value) {
    if ((paddr & 7) == 0) {
        write_data(value, true);
        return;
    }
    // The reset comes first because it clears the two request bits; a value of 0xE0000000
    // therefore resets the decoder and leaves both requests on.
    if (value & (1u << 31)) reset_record();
    s_mdec.in_req = (value >> 30) & 1;
    s_mdec.out_req = (value >> 29) & 1;
}

int mdec_dma_write_ready(void) {
    if (s_mdec.pipe.on) return pipe_input_ready() ? 1 : 0;
    // A new transfer has to wait until the output is drained.
    if (output_pending()) return 0;
    return (!s_mdec.busy || s_mdec.received < s_mdec.expected) ? 1 : 0;
}

void mdec_dma_write_word(uint32_t word) { write_data(word, false); }

uint32_t mdec_dma_write_words(const uint32_t* words, uint32_t count) {
    uint32_t taken = 0;
    if (s_mdec.pipe.on) {
        while (words && taken < count && pipe_input_ready()) write_data(words[taken++], false);
        return taken;
    }
    // Stops as soon as a decode has produced output; the words not taken stay with the caller, who
    // learns from the result how many were used. After a table load the loop goes on to the next
    // command word.
    while (words && taken < count && !output_pending()) {
        if (!s_mdec.busy) {
            write_data(words[taken++], false);
            continue;
        }
        if (s_mdec.received >= s_mdec.expected) break;
        // Copying is limited to the current command, so a command word that follows in the same
        // transfer is not stored as a parameter.
        const uint32_t missing_words = (s_mdec.expected - s_mdec.received + 1) / 2;
        const uint32_t n = std::min(missing_words, count - taken);
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t w = words[taken++];
            take_halfword(uint16_t(w));
            if (s_mdec.received < s_mdec.expected) take_halfword(uint16_t(w >> 16));
        }
        if (s_mdec.received == s_mdec.expected) {
            execute_command();
            complete();
        }
    }
    return taken;
}

int mdec_dma_read_ready(void) { return output_pending() ? 1 : 0; }
uint32_t mdec_dma_read_word(void) { return read_output_word(false); }

uint32_t mdec_dma_read_words(uint32_t* out, uint32_t count) {
    uint32_t n = 0;
    while (out && n < count && output_pending()) out[n++] = read_output_word(false);
    return n;
}

void mdec_note_out_dma(uint32_t addr, uint32_t words) {
    // Only 15-bit output is tracked; transfers at other depths leave the ranges unchanged.
    if (words == 0 || s_mdec.depth != DEPTH_15) return;
    const uint64_t now = psx_cycle_count;
    const uint32_t start = addr, end = uint32_t(uint64_t(addr) + 4ull * words);
    for (Out15Slot& s : s_out15) {
        if (s.end <= s.start) continue;
        // Ranges that overlap or just touch are joined, so strips at 0x1000..0x1800 and
        // 0x1800..0x2000 become one. A slot that is too old, or stamped later than now, is not
        // extended.
        if (s.start <= end && start <= s.end && now >= s.stamp && now - s.stamp < OUT15_RECENT) {
            s.start = std::min(s.start, start);
            s.end = std::max(s.end, end);
            s.stamp = now;
            return;
        }
    }
    int pick = 0;
    // Takes the first empty slot, or else the one with the oldest stamp.
    for (int i = 0; i < OUT15_SLOTS; ++i) {
        if (s_out15[i].end <= s_out15[i].start) {
            pick = i;
            break;
        }
        if (s_out15[i].stamp < s_out15[pick].stamp) pick = i;
    }
    s_out15[pick] = Out15Slot{start, end, now};
}

int mdec_frame_out15_contains(uint32_t addr) {
    const uint64_t now = psx_cycle_count;
    for (const Out15Slot& s : s_out15)
        if (s.start <= addr && addr < s.end && now >= s.stamp && now - s.stamp < OUT15_RECENT) return 1;
    return 0;
}

int mdec_recently_active(uint32_t n) {
    const uint64_t now = psx_cycle_count;
    const uint64_t last = uint64_t(g_last_color_decode_cycle);
    if (now < last) return 0;
    // The extra half unit gives some slack: n = 2 accepts an age of up to 846720 cycles, and n = 0
    // one of up to 169344.
    return now - last <= uint64_t(n) * ACTIVE_UNIT + ACTIVE_UNIT / 2 ? 1 : 0;
}

int64_t mdec_color_age_cycles(void) {
    const int64_t now = int64_t(psx_cycle_count);
    // A clock that stands before the stamp is treated like no decode at all, so callers do not see
    // another negative age.
    if (g_last_color_decode_cycle == NO_COLOR_DECODE || now < g_last_color_decode_cycle) return -1;
    return now - g_last_color_decode_cycle;
}

uint32_t mdec_get_decode_count(void) { return g_decode_count; }

void mdec_debug_dma_in_start(uint32_t) {}
void mdec_debug_dma_out_start(uint32_t) {}
void mdec_debug_dma_in_end(uint32_t words) { s_mdec.in_dma_words += words; }
void mdec_debug_dma_out_end(void) {}

}  // extern "C"
