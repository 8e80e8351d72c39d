// Software rasteriser, private to runtime/src/gpu: its state record, the
// target records every drawing operation writes through, and the per-pixel
// rules shared by its files.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "gpu/gpu_backend.h"
#include "gpu/sw_raster.h"
#include "gpu/sw_stepping.h"
#include "psx_gpu.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

struct SwState {
    uint16_t* vram = nullptr;
    int32_t clip_x1 = 0, clip_y1 = 0, clip_x2 = 1023, clip_y2 = 511;
    int32_t offset_x = 0, offset_y = 0;
    int32_t semi_trans_enabled = 0, semi_trans_mode = 0;
    int32_t mask_set_bit = 0, mask_check_bit = 0;
    uint8_t tw_mask_x = 0, tw_mask_y = 0, tw_off_x = 0, tw_off_y = 0;
    uint8_t mod_r = 128, mod_g = 128, mod_b = 128;  // the command's 8-bit colour
    int32_t raw_texture = 0;
    int32_t texture_filter_req = 0, texture_filter = 0, faithful_authority = 0;
    int32_t precise_valid = 0, precise_x16[3] = {}, precise_y16[3] = {};
    int32_t perspective_valid = 0;
    float perspective_q[3] = {};
    uint32_t perspective_triangles = 0;
    int32_t uv_lim[4] = {0, 0, 255, 255};
    int32_t dither = 0;     // the draw mode's dither bit
    int32_t poly_rect = 0;  // set_polygon_rect's flag for the rectangle being drawn
    // The palette cache: the entries of the CLUT last loaded, kept until a
    // textured primitive names another CLUT position or needs more entries
    // than were loaded (a later change of those VRAM words is not seen until
    // then): 256 loaded for 8-bit texels serve 4-bit ones too.
    uint16_t clut_cache[256] = {};
    int32_t clut_key = -1;  // y * 1024 + x | depth << 20 of the loaded CLUT; -1 none
    int32_t scale = 1;
    uint16_t* hr = nullptr;
    int32_t hr_w = 1024, hr_h = 512;
};

extern SwState g_sw;

// A primitive's texel range on one axis: a range of a whole page or more
// takes the page, any other its low eight bits.
inline void sw_set_uv_lim(int axis, int32_t lo, int32_t hi) {
    if ((lo ^ hi) >= 256) {
        lo = 0;
        hi = 255;
    }
    g_sw.uv_lim[axis] = lo & 255;
    g_sw.uv_lim[axis + 2] = hi & 255;
}

// Native-wide surfaces, one per display buffer (keyed by its VRAM x), each
// w x 512 native pixels at the rasteriser's scale.
constexpr int kSwWideSurfaces = 4;
struct SwWide {
    int32_t w = 0, off = 0;
    uint16_t* surf[kSwWideSurfaces] = {};
    int32_t base[kSwWideSurfaces] = {-1, -1, -1, -1};
    uint16_t* cur = nullptr;
    int32_t cur_base = 0;
    int32_t view_enabled = 0, view_shift = 0, pad_left = 0, pad_right = 0;
};
extern SwWide g_sw_wide;

// One drawing destination: native VRAM or the high-resolution copy.
struct RasterTarget {
    uint16_t* buffer;
    int32_t width, height, scale;
    int32_t clip_x1, clip_y1, clip_x2, clip_y2;
};

// The current wide surface as a target, and the native x shift into it.
bool sw_wide_target(RasterTarget* t, int* dx);
void sw_wide_free_all(void);

inline RasterTarget sw_native_target() {
    return RasterTarget{g_sw.vram, 1024, 512, 1, g_sw.clip_x1, g_sw.clip_y1, g_sw.clip_x2, g_sw.clip_y2};
}

inline RasterTarget sw_hr_target() {
    int s = g_sw.scale;
    return RasterTarget{g_sw.hr,
                        g_sw.hr_w,
                        g_sw.hr_h,
                        s,
                        s * g_sw.clip_x1,
                        s * g_sw.clip_y1,
                        s * g_sw.clip_x2 + s - 1,
                        s * g_sw.clip_y2 + s - 1};
}

// Inclusive clip of a target, intersected with its buffer.
inline int32_t sw_clip_left(const RasterTarget& t) { return std::max(t.clip_x1, 0); }
inline int32_t sw_clip_right(const RasterTarget& t) { return std::min(t.clip_x2, t.width - 1); }
inline int32_t sw_clip_top(const RasterTarget& t) { return std::max(t.clip_y1, 0); }
inline int32_t sw_clip_bottom(const RasterTarget& t) { return std::min(t.clip_y2, t.height - 1); }

// The quarters of a VRAM row a draw into t can reach: it writes nothing
// outside the clip, which lies within the row (gpu_vram_quarters in line).
inline unsigned sw_clip_quarters(const RasterTarget& t) {
    const int l = sw_clip_left(t), r = sw_clip_right(t);
    return r < l ? 0u : (2u << (unsigned(r) >> 8)) - (1u << (unsigned(l) >> 8));
}

inline void sw_mark_row(const RasterTarget& t, int row) {
    if (g_psx_vram_dirty_tracking && t.buffer == g_sw.vram)
        gpu_vram_dirty_mark_row_in(unsigned(row), sw_clip_quarters(t));
}

// Semi-transparency: B/2+F/2, B+F, B-F, B+F/4 per 5-bit channel; bit 15 clear.
inline uint16_t blend_pixels(uint16_t bg, uint16_t fg, int mode) {
    int br = bg & 31, bgc = (bg >> 5) & 31, bb = (bg >> 10) & 31;
    int fr = fg & 31, fgc = (fg >> 5) & 31, fb = (fg >> 10) & 31;
    int r, g, b;
    switch (mode) {
    case 0:
        r = (br + fr) >> 1;
        g = (bgc + fgc) >> 1;
        b = (bb + fb) >> 1;
        break;
    case 1:
        r = std::min(br + fr, 31);
        g = std::min(bgc + fgc, 31);
        b = std::min(bb + fb, 31);
        break;
    case 2:
        r = std::max(br - fr, 0);
        g = std::max(bgc - fgc, 0);
        b = std::max(bb - fb, 0);
        break;
    case 3:
        r = std::min(br + (fr >> 2), 31);
        g = std::min(bgc + (fgc >> 2), 31);
        b = std::min(bb + (fb >> 2), 31);
        break;
    default: return fg & 0x7FFF;
    }
    return static_cast<uint16_t>(r | (g << 5) | (b << 10));
}

// n pixels of one colour from p. Sixteen bytes a store; the last store
// overlaps the one before it instead of a pixel-by-pixel tail.
inline void sw_fill_span(uint16_t* p, int n, uint16_t c) {
#if defined(__SSE2__)
    if (n >= 8) {
        const __m128i v = _mm_set1_epi16(int16_t(c));
        for (int k = 0; k < n - 8; k += 8) _mm_storeu_si128(reinterpret_cast<__m128i*>(p + k), v);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + n - 8), v);
        return;
    }
#endif
    for (int k = 0; k < n; k++) p[k] = c;
}

// Untextured pixel write at a position already known to be inside the clip.
inline void sw_put_plain(uint16_t* p, uint16_t colour) {
    uint16_t d = *p;
    if (g_sw.mask_check_bit && (d & 0x8000)) return;
    if (g_sw.semi_trans_enabled) colour = blend_pixels(d, colour, g_sw.semi_trans_mode);
    *p = g_sw.mask_set_bit ? uint16_t(colour | 0x8000) : colour;
}

// A 5-bit texel channel t modulated by an 8-bit colour channel c (128
// neutral) and a dither offset d: (t * 8 * c) >> 7 in 8 bits, then cut.
inline int sw_modulate8(int t, int c, int d) { return sw_reduce8((t * c) >> 4, d); }

// min(31, c * m >> 7) for an 8-bit colour channel m and a 5-bit texel
// channel c, indexed [m][c].
struct SwModulationTable {
    uint8_t v[256][32];
    constexpr SwModulationTable() : v() {
        for (int m = 0; m < 256; m++)
            for (int c = 0; c < 32; c++) v[m][c] = uint8_t(std::min(31, (c * m) >> 7));
    }
};
inline constexpr SwModulationTable kSwModulation{};

// A modulation of 128 in every channel leaves texels as they are, like raw.
inline int sw_effective_raw(int raw, int mr, int mg, int mb) { return raw || (mr == 128 && mg == 128 && mb == 128); }

// Texel modulation by the full 8-bit colour: per channel min(31, c * m >> 7).
inline uint16_t sw_modulate(uint16_t t, int mr, int mg, int mb) {
    return static_cast<uint16_t>(kSwModulation.v[mr & 255][t & 31] | (kSwModulation.v[mg & 255][(t >> 5) & 31] << 5) |
                                 (kSwModulation.v[mb & 255][(t >> 10) & 31] << 10));
}

// The pixel-write flags, read once per primitive instead of once per pixel.
struct SwWriteMode {
    bool check, semi;
    int mode;
    uint16_t set;
};

inline SwWriteMode sw_write_mode() {
    return SwWriteMode{g_sw.mask_check_bit != 0, g_sw.semi_trans_enabled != 0, g_sw.semi_trans_mode,
                       uint16_t(g_sw.mask_set_bit ? 0x8000 : 0)};
}

// sw_put_plain with the flags taken from m.
inline void sw_put_plain_m(uint16_t* p, uint16_t colour, const SwWriteMode& m) {
    uint16_t d = *p;
    if (m.check && (d & 0x8000)) return;
    if (m.semi) colour = blend_pixels(d, colour, m.mode);
    *p = uint16_t(colour | m.set);
}

#if defined(__SSE2__)
// One channel (at bit Sh) of blend_pixels for eight pixels in 16-bit lanes.
template <int Mode, int Sh>
inline __m128i sw_blend_channel8(__m128i bg, __m128i fg) {
    const __m128i m31 = _mm_set1_epi16(31);
    const __m128i b = _mm_and_si128(_mm_srli_epi16(bg, Sh), m31), f = _mm_and_si128(_mm_srli_epi16(fg, Sh), m31);
    __m128i r;
    if constexpr (Mode == 0) r = _mm_srli_epi16(_mm_add_epi16(b, f), 1);
    else if constexpr (Mode == 1) r = _mm_min_epi16(_mm_add_epi16(b, f), m31);
    else if constexpr (Mode == 2) r = _mm_subs_epu16(b, f);
    else r = _mm_min_epi16(_mm_add_epi16(b, _mm_srli_epi16(f, 2)), m31);
    return _mm_slli_epi16(r, Sh);
}

// Eight pixels of colours fg over bg through the write mode: blended in
// semi mode Mode (-1 none), the set bit added, and with the mask test the
// pixels whose bit 15 is set kept as they were.
template <int Mode>
inline __m128i sw_write_lanes(__m128i bg, __m128i fg, bool check, __m128i set) {
    __m128i c = fg;
    if constexpr (Mode >= 0)
        c = _mm_or_si128(_mm_or_si128(sw_blend_channel8<Mode, 0>(bg, fg), sw_blend_channel8<Mode, 5>(bg, fg)),
                         sw_blend_channel8<Mode, 10>(bg, fg));
    c = _mm_or_si128(c, set);
    if (!check) return c;
    const __m128i keep = _mm_srai_epi16(bg, 15);
    return _mm_or_si128(_mm_and_si128(keep, bg), _mm_andnot_si128(keep, c));
}

// Lane constants the span steps read as operands, defined in another file so
// that they stay loads: a constant built from an immediate is three
// instructions, and with the registers full the compiler builds it again
// on every row.
struct alignas(32) SwLaneConstants {
    int16_t top5[16], bit15[16], c255[16];
};
extern const SwLaneConstants g_sw_lanes;
inline __m128i lanes8(const int16_t* c) { return _mm_load_si128(reinterpret_cast<const __m128i*>(c)); }

// Lanes 0 .. r - 1 set, for r = 8 - offset: loaded from kSwTailMask + offset.
inline constexpr int16_t kSwTailMask[16] = {-1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0};

// The n pixels from p, eight a step: step(k, old) gives the new pixels
// k .. k + 7 from the old ones. room (at least n) is how many pixels the
// row holds from p: a short last step that fits writes the old pixels back
// past n, one that does not goes through a copy, so nothing past the row is
// read or written.
template <class Step>
inline void sw_span_steps(uint16_t* p, int n, int room, Step&& step) {
    int k = 0;
    for (; k + 8 <= n; k += 8) {
        __m128i* q = reinterpret_cast<__m128i*>(p + k);
        _mm_storeu_si128(q, step(k, _mm_loadu_si128(q)));
    }
    if (k == n) return;
    if (k + 8 <= room) {
        __m128i* q = reinterpret_cast<__m128i*>(p + k);
        const __m128i old = _mm_loadu_si128(q);
        const __m128i keep = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kSwTailMask + 8 - (n - k)));
        const __m128i c = step(k, old);
        _mm_storeu_si128(q, _mm_or_si128(_mm_and_si128(keep, c), _mm_andnot_si128(keep, old)));
        return;
    }
    alignas(16) uint16_t t[8] = {};
    for (int i = 0; i < n - k; i++) t[i] = p[k + i];
    __m128i* q = reinterpret_cast<__m128i*>(t);
    _mm_store_si128(q, step(k, _mm_load_si128(q)));
    for (int i = 0; i < n - k; i++) p[k + i] = t[i];
}

// sw_put_plain_m of n pixels from p, the colour of pixel k + i in lane i of
// the vector colour(k), asked once a step and in order.
template <int Mode, class Colour>
[[gnu::flatten]] inline void sw_write_span_mode(uint16_t* p, int n, int room, const SwWriteMode& m, Colour&& colour) {
    // The steps inlined here and the flags taken by value keep them in
    // registers: through references every step would load them again after
    // its pixel store, which may alias anything.
    const __m128i set = _mm_set1_epi16(int16_t(m.set));
    sw_span_steps(p, n, room, [&colour, set, check = m.check](int k, __m128i bg) {
        return sw_write_lanes<Mode>(bg, colour(k), check, set);
    });
}

// sw_put_premodulated for eight texels t, their colours c without bit 15:
// texel 0 and, with the mask test, masked pixels keep bg; semi-transparent
// texels blend in mode Mode (-1 none).
template <int Mode>
inline __m128i sw_textured_lanes(__m128i bg, __m128i t, __m128i c, bool check, __m128i set) {
    __m128i out = c;
    if constexpr (Mode >= 0) {
        const __m128i semi = _mm_srai_epi16(t, 15);
        const __m128i mixed =
            _mm_or_si128(_mm_or_si128(sw_blend_channel8<Mode, 0>(bg, c), sw_blend_channel8<Mode, 5>(bg, c)),
                         sw_blend_channel8<Mode, 10>(bg, c));
        out = _mm_or_si128(_mm_and_si128(semi, mixed), _mm_andnot_si128(semi, c));
    }
    out = _mm_or_si128(_mm_or_si128(out, set), _mm_and_si128(t, _mm_set1_epi16(int16_t(0x8000))));
    __m128i keep = _mm_cmpeq_epi16(t, _mm_setzero_si128());
    if (check) keep = _mm_or_si128(keep, _mm_srai_epi16(bg, 15));
    return _mm_or_si128(_mm_and_si128(keep, bg), _mm_andnot_si128(keep, out));
}

// sw_textured_lanes with the semi mode sel (-1 none) chosen at run time.
[[gnu::always_inline]] inline __m128i sw_textured_lanes_any(int sel, __m128i bg, __m128i t, __m128i c, bool check,
                                                            __m128i set) {
    switch (sel) {
    case 0: return sw_textured_lanes<0>(bg, t, c, check, set);
    case 1: return sw_textured_lanes<1>(bg, t, c, check, set);
    case 2: return sw_textured_lanes<2>(bg, t, c, check, set);
    case 3: return sw_textured_lanes<3>(bg, t, c, check, set);
    default: return sw_textured_lanes<-1>(bg, t, c, check, set);
    }
}

template <class Colour>
inline void sw_write_span(uint16_t* p, int n, int room, const SwWriteMode& m, Colour&& colour) {
    switch (m.semi ? m.mode : -1) {
    case 0: return sw_write_span_mode<0>(p, n, room, m, colour);
    case 1: return sw_write_span_mode<1>(p, n, room, m, colour);
    case 2: return sw_write_span_mode<2>(p, n, room, m, colour);
    case 3: return sw_write_span_mode<3>(p, n, room, m, colour);
    default: return sw_write_span_mode<-1>(p, n, room, m, colour);
    }
}
#endif

// n pixels of colour c from p (room pixels left in its row) through the write mode m.
inline void sw_put_plain_span(uint16_t* p, int n, int room, uint16_t c, const SwWriteMode& m) {
#if defined(__SSE2__)
    const __m128i v = _mm_set1_epi16(int16_t(c));
    sw_write_span(p, n, room, m, [v](int) { return v; });
#else
    (void)room;
    for (int k = 0; k < n; k++) sw_put_plain_m(p + k, c, m);
#endif
}

// sw_put_textured with the flags taken from m.
inline void sw_put_textured_m(uint16_t* p, uint16_t t, int mr, int mg, int mb, int raw, const SwWriteMode& m) {
    if (t == 0) return;
    uint16_t d = *p;
    if (m.check && (d & 0x8000)) return;
    uint16_t c = raw ? uint16_t(t & 0x7FFF) : sw_modulate(t, mr, mg, mb);
    if ((t & 0x8000) && m.semi) c = blend_pixels(d, c, m.mode);
    *p = static_cast<uint16_t>(c | m.set | (t & 0x8000));
}

// Textured pixel write of texel t whose colour c is already modulated.
inline void sw_put_premodulated(uint16_t* p, uint16_t t, uint16_t c, const SwWriteMode& m) {
    if (t == 0) return;
    uint16_t d = *p;
    if (m.check && (d & 0x8000)) return;
    if ((t & 0x8000) && m.semi) c = blend_pixels(d, c, m.mode);
    *p = static_cast<uint16_t>(c | m.set | (t & 0x8000));
}

// Textured pixel write (texel t, modulation m, raw flag), inside the clip.
inline void sw_put_textured(uint16_t* p, uint16_t t, int mr, int mg, int mb, int raw) {
    sw_put_textured_m(p, t, mr, mg, mb, raw, sw_write_mode());
}

// Texel fetch through page, CLUT and texture window (always from native VRAM).
struct TexSampler {
    const uint16_t* vram;
    int u_and, u_or, v_and, v_or;
    int page_x, page_y;
    const uint16_t* clut;  // the palette cache (clut_x 0), or a CLUT row start; index added with & 1023 wrap
    int clut_x;
    int depth;  // 0 4-bit, 1 8-bit, 2 15-bit
};

// The roads of the textured triangle spans, which draw the same pixels: the
// plain one, 16-byte vectors, 32-byte vectors, 32-byte vectors with lane
// masks (each when the host has them), or the best the host has.
enum class SwSpanRoad { best, scalar, sse2, avx2, avx512 };
void sw_set_span_road(SwSpanRoad road);
bool sw_host_has_avx2();
bool sw_host_has_avx512();

void sw_load_clut(uint16_t clut_x, uint16_t clut_y, int depth);

// Whether the palette cache already holds the CLUT at clut_x, clut_y for
// that depth (256 entries loaded serve a 4-bit page too).
inline bool sw_clut_loaded(uint16_t clut_x, uint16_t clut_y, int depth) {
    const int32_t at = (clut_y & 511) << 10 | (clut_x & 1023);
    return g_sw.clut_key == (at | depth << 20) || (depth == 0 && g_sw.clut_key == (at | 1 << 20));
}

inline void sw_ensure_clut(uint16_t clut_x, uint16_t clut_y, int depth) {
    if (!sw_clut_loaded(clut_x, clut_y, depth)) [[unlikely]]
        sw_load_clut(clut_x, clut_y, depth);
}

// A sampler's page and texture window, its palette not yet loaded.
inline TexSampler sw_page_sampler(uint16_t page) {
    TexSampler s;
    s.vram = g_sw.vram;
    s.u_and = ~(g_sw.tw_mask_x * 8) & 0xFF;
    s.u_or = (g_sw.tw_off_x & g_sw.tw_mask_x) * 8;
    s.v_and = ~(g_sw.tw_mask_y * 8) & 0xFF;
    s.v_or = (g_sw.tw_off_y & g_sw.tw_mask_y) * 8;
    s.page_x = (page & 15) * 64;
    s.page_y = (page & 16) ? 256 : 0;
    const int d = (page >> 7) & 3;
    s.depth = d >= 2 ? 2 : d;
    s.clut = g_sw.clut_cache;
    s.clut_x = 0;
    return s;
}

// The sampler of a primitive; for a CLUT page it loads the palette cache
// first when the primitive names another CLUT than the one loaded. Inline,
// so that the caller builds it in registers: returned through memory in
// narrow stores, it was read back in wide loads that waited on them.
inline TexSampler sw_make_sampler(uint16_t page, uint16_t clut_x, uint16_t clut_y) {
    const TexSampler s = sw_page_sampler(page);
    if (s.depth < 2) sw_load_clut(clut_x, clut_y, s.depth);
    return s;
}

// texel_fetch with the primitive's page and CLUT in its sampler, made once
// for all its pixels: the spans' texel at u, v (0..255) of a known depth.
template <int Depth>
inline uint16_t texel_fetch(const TexSampler& s, int u, int v) {
    u = (u & s.u_and) | s.u_or;
    v = (v & s.v_and) | s.v_or;
    const uint16_t* row = s.vram + (((s.page_y + v) & 511) << 10);
    if constexpr (Depth == 2) {
        return row[(s.page_x + u) & 1023];
    } else if constexpr (Depth == 1) {
        uint16_t w = row[(s.page_x + (u >> 1)) & 1023];
        return s.clut[(s.clut_x + ((w >> ((u & 1) * 8)) & 255)) & 1023];
    } else {
        uint16_t w = row[(s.page_x + (u >> 2)) & 1023];
        return s.clut[(s.clut_x + ((w >> ((u & 3) * 4)) & 15)) & 1023];
    }
}

#if defined(__SSE2__)
// Texel addresses of four pixels (the rules of texel_fetch, in vector lanes):
// the VRAM index of the word holding each texel and, for CLUT pages, the bit
// position of its index within that word.
template <int Depth>
inline void texel_addresses(const TexSampler& s, __m128i u, __m128i v, int32_t* addr, int32_t* shift) {
    const __m128i m255 = _mm_set1_epi32(255);
    u = _mm_or_si128(_mm_and_si128(_mm_and_si128(u, m255), _mm_set1_epi32(s.u_and)), _mm_set1_epi32(s.u_or));
    v = _mm_or_si128(_mm_and_si128(_mm_and_si128(v, m255), _mm_set1_epi32(s.v_and)), _mm_set1_epi32(s.v_or));
    __m128i row = _mm_slli_epi32(_mm_and_si128(_mm_add_epi32(v, _mm_set1_epi32(s.page_y)), _mm_set1_epi32(511)), 10);
    __m128i col;
    if (Depth == 2) {
        col = u;
    } else if (Depth == 1) {
        col = _mm_srli_epi32(u, 1);
        _mm_store_si128(reinterpret_cast<__m128i*>(shift), _mm_slli_epi32(_mm_and_si128(u, _mm_set1_epi32(1)), 3));
    } else {
        col = _mm_srli_epi32(u, 2);
        _mm_store_si128(reinterpret_cast<__m128i*>(shift), _mm_slli_epi32(_mm_and_si128(u, _mm_set1_epi32(3)), 2));
    }
    col = _mm_and_si128(_mm_add_epi32(col, _mm_set1_epi32(s.page_x)), _mm_set1_epi32(1023));
    _mm_store_si128(reinterpret_cast<__m128i*>(addr), _mm_or_si128(row, col));
}

template <int Depth>
inline uint16_t texel_at(const TexSampler& s, int32_t addr, int32_t shift) {
    uint16_t w = s.vram[addr];
    if (Depth == 2) return w;
    constexpr int kMask = Depth == 1 ? 255 : 15;
    return s.clut[(s.clut_x + ((w >> shift) & kMask)) & 1023];
}

// The eight texels at the addresses texel_addresses gave, in vector lanes.
template <int Depth>
[[gnu::always_inline]] inline __m128i texels8(const TexSampler& s, const int32_t* addr, const int32_t* shift) {
    __m128i t = _mm_cvtsi32_si128(texel_at<Depth>(s, addr[0], shift[0]));
    t = _mm_insert_epi16(t, texel_at<Depth>(s, addr[1], shift[1]), 1);
    t = _mm_insert_epi16(t, texel_at<Depth>(s, addr[2], shift[2]), 2);
    t = _mm_insert_epi16(t, texel_at<Depth>(s, addr[3], shift[3]), 3);
    t = _mm_insert_epi16(t, texel_at<Depth>(s, addr[4], shift[4]), 4);
    t = _mm_insert_epi16(t, texel_at<Depth>(s, addr[5], shift[5]), 5);
    t = _mm_insert_epi16(t, texel_at<Depth>(s, addr[6], shift[6]), 6);
    return _mm_insert_epi16(t, texel_at<Depth>(s, addr[7], shift[7]), 7);
}

#if defined(__x86_64__) && defined(__GNUC__)
// Whether texel addresses of the sampler's page can wrap past VRAM's right
// edge or bottom: a page starts at row 0 or 256, so only one whose columns
// run past 1023 does.
inline bool sw_sampler_wraps(const TexSampler& s) {
    return (s.page_y != 0 && s.page_y != 256) || s.page_x + (255 >> (2 - s.depth)) > 1023;
}

// The eight texels at texel coordinates pu, pv (plane values in 1/4096
// units, one a lane): the addresses in one 32-byte vector, taken out two at
// a time. For CLUT pages a lane carries the index's bit position above the
// 19-bit word address. Wraps: as sw_sampler_wraps says; a page that does not
// wrap is addressed from its corner without the wrapping masks, its row
// taken straight from the plane value's bits. With n of 4 or fewer only the
// first four are fetched, the rest 0.
template <int Depth, bool Wraps>
[[gnu::always_inline]] inline __attribute__((target("avx2"))) __m128i texels8_wide(const TexSampler& s, __m256i pu,
                                                                                   __m256i pv, int n = 8) {
    const __m256i m255 = _mm256_set1_epi32(255);
    __m256i u =
        _mm256_and_si256(_mm256_srai_epi32(pu, kSwPlaneFrac), _mm256_and_si256(m255, _mm256_set1_epi32(s.u_and)));
    // A 15-bit page without wrapping adds the window's offset bits with the row's.
    if constexpr (Wraps || Depth != 2) u = _mm256_or_si256(u, _mm256_set1_epi32(s.u_or));
    __m256i addr;
    const uint16_t* base = s.vram;
    if constexpr (Wraps) {
        const __m256i v = _mm256_or_si256(
            _mm256_and_si256(_mm256_srai_epi32(pv, kSwPlaneFrac), _mm256_and_si256(m255, _mm256_set1_epi32(s.v_and))),
            _mm256_set1_epi32(s.v_or));
        const __m256i col = Depth == 2 ? u : _mm256_srli_epi32(u, Depth == 1 ? 1 : 2);
        const __m256i row = _mm256_slli_epi32(
            _mm256_and_si256(_mm256_add_epi32(v, _mm256_set1_epi32(s.page_y)), _mm256_set1_epi32(511)), 10);
        addr = _mm256_or_si256(
            row, _mm256_and_si256(_mm256_add_epi32(col, _mm256_set1_epi32(s.page_x)), _mm256_set1_epi32(1023)));
    } else {
        base += (s.page_y << 10) + s.page_x;
        // The whole part's low eight bits, windowed, land in bits 10-17.
        const __m256i row =
            _mm256_and_si256(_mm256_srli_epi32(pv, kSwPlaneFrac - 10), _mm256_set1_epi32((s.v_and & 255) << 10));
        if constexpr (Depth == 2) {
            addr = _mm256_or_si256(_mm256_or_si256(row, u), _mm256_set1_epi32(s.v_or << 10 | s.u_or));
        } else {
            addr = _mm256_or_si256(_mm256_or_si256(row, _mm256_srli_epi32(u, Depth == 1 ? 1 : 2)),
                                   _mm256_set1_epi32(s.v_or << 10));
        }
    }
    if constexpr (Depth == 1)
        addr = _mm256_or_si256(addr, _mm256_slli_epi32(_mm256_and_si256(u, _mm256_set1_epi32(1)), 27));
    if constexpr (Depth == 0)
        addr = _mm256_or_si256(addr, _mm256_slli_epi32(_mm256_and_si256(u, _mm256_set1_epi32(3)), 26));
    auto texel = [&](uint32_t a) __attribute__((target("avx2")))->int {
        if constexpr (Depth == 2) return base[a];
        constexpr int kMask = Depth == 1 ? 255 : 15;
        return s.clut[(s.clut_x + ((base[a & 0x7FFFF] >> (a >> 24)) & kMask)) & 1023];
    };
    const __m128i lo = _mm256_castsi256_si128(addr), hi = _mm256_extracti128_si256(addr, 1);
    const uint64_t q0 = uint64_t(_mm_cvtsi128_si64(lo)), q1 = uint64_t(_mm_extract_epi64(lo, 1));
    if (n <= 4) {
        __m128i t = _mm_cvtsi32_si128(texel(uint32_t(q0)));
        t = _mm_insert_epi16(t, texel(uint32_t(q0 >> 32)), 1);
        t = _mm_insert_epi16(t, texel(uint32_t(q1)), 2);
        return _mm_insert_epi16(t, texel(uint32_t(q1 >> 32)), 3);
    }
    const uint64_t q2 = uint64_t(_mm_cvtsi128_si64(hi)), q3 = uint64_t(_mm_extract_epi64(hi, 1));
    // Two halves filled side by side: each insert waits for the one before it.
    __m128i tl = _mm_cvtsi32_si128(texel(uint32_t(q0)));
    __m128i th = _mm_cvtsi32_si128(texel(uint32_t(q2)));
    tl = _mm_insert_epi16(tl, texel(uint32_t(q0 >> 32)), 1);
    th = _mm_insert_epi16(th, texel(uint32_t(q2 >> 32)), 1);
    tl = _mm_insert_epi16(tl, texel(uint32_t(q1)), 2);
    th = _mm_insert_epi16(th, texel(uint32_t(q3)), 2);
    tl = _mm_insert_epi16(tl, texel(uint32_t(q1 >> 32)), 3);
    th = _mm_insert_epi16(th, texel(uint32_t(q3 >> 32)), 3);
    return _mm_unpacklo_epi64(tl, th);
}
#endif

// Whether native row i, columns a..b, lies in the texture page the sampler
// reads (columns modulo 1024, page_w wide).
inline bool sw_reads_own_row(int i, int a, int b, const TexSampler& s, int page_w) {
    if (((i - s.page_y) & 511) >= 256) return false;
    return ((s.page_x - a) & 1023) <= b - a || ((a - s.page_x) & 1023) < page_w;
}

// Whether any of rows top..bottom, columns left..right (native, inclusive)
// lies in the texture page the sampler reads.
inline bool sw_reads_own_box(int top, int bottom, int left, int right, const TexSampler& s, int page_w) {
    const bool rows = ((s.page_y - top) & 511) <= bottom - top || ((top - s.page_y) & 511) < 256;
    return rows && (((s.page_x - left) & 1023) <= right - left || ((left - s.page_x) & 1023) < page_w);
}

#endif

// The same of the sampler's depth.
inline uint16_t texel_fetch(const TexSampler& s, int u, int v) {
    switch (s.depth) {
    case 0: return texel_fetch<0>(s, u, v);
    case 1: return texel_fetch<1>(s, u, v);
    default: return texel_fetch<2>(s, u, v);
    }
}

// The texel at u, v (each & 255) of a texture page and CLUT. In line: the
// filter fetches up to four texels a pixel through it, and their page and
// CLUT set-up folds into one.
extern "C" [[gnu::always_inline]] inline uint16_t texel_fetch(int u, int v, uint16_t page, uint16_t clut_x,
                                                              uint16_t clut_y) {
    const TexSampler s = sw_page_sampler(page);
    switch (s.depth) {
    case 0: sw_ensure_clut(clut_x, clut_y, 0); return texel_fetch<0>(s, u & 255, v & 255);
    case 1: sw_ensure_clut(clut_x, clut_y, 1); return texel_fetch<1>(s, u & 255, v & 255);
    default: return texel_fetch<2>(s, u & 255, v & 255);
    }
}

// Host pixel 0xFFRRGGBB of a 15-bit VRAM pixel.
inline uint32_t sw_host_pixel(uint16_t p) {
    uint32_t r = p & 31, g = (p >> 5) & 31, b = (p >> 10) & 31;
    r = (r << 3) | (r >> 2);
    g = (g << 3) | (g >> 2);
    b = (b << 3) | (b >> 2);
    return 0xFF000000u | (r << 16) | (g << 8) | b;
}
