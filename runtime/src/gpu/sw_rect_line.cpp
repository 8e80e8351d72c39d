// Software rasteriser: rectangles, lines and display output.
#include <cstdlib>
#include <cstring>

#include "gpu/sw_raster_internal.h"

namespace {

void raster_flat_rect(const RasterTarget& T, int x, int y, int w, int h, uint16_t c) {
    if (w <= 0 || h <= 0) return;
    int top = std::max(y, sw_clip_top(T)), bottom = std::min(y + h - 1, sw_clip_bottom(T));
    int a = std::max(x, sw_clip_left(T)), b = std::min(x + w - 1, sw_clip_right(T));
    if (a > b) return;
    const SwWriteMode wm = sw_write_mode();
    const bool fast = !wm.semi && !wm.check;
    const uint16_t fc = uint16_t(c | wm.set);
    for (int i = top; i <= bottom; i++) {
        uint16_t* row = T.buffer + size_t(i) * T.width;
        if (fast) sw_fill_span(row + a, b - a + 1, fc);
        else sw_put_plain_span(row + a, b - a + 1, T.width - a, c, wm);
        sw_mark_row(T, i);
    }
}

#if defined(__SSE2__)
// Texels modulated by the flat colour in lanes: per channel min(31, c * m >> 7).
inline __m128i modulate_lanes(__m128i t, __m128i mr, __m128i mg, __m128i mb) {
    const __m128i m31 = _mm_set1_epi16(31);
    const auto channel = [&](int sh, __m128i m) {
        const __m128i c = _mm_and_si128(_mm_srl_epi16(t, _mm_cvtsi32_si128(sh)), m31);
        return _mm_min_epi16(_mm_srli_epi16(_mm_mullo_epi16(c, m), 7), m31);
    };
    return _mm_or_si128(channel(0, mr),
                        _mm_or_si128(_mm_slli_epi16(channel(5, mg), 5), _mm_slli_epi16(channel(10, mb), 10)));
}

// One sprite row at scale 1, eight pixels a step, the texels of pixels
// k .. k + 7 given by texels(k) in lanes.
template <class Texels>
void textured_rect_span8(uint16_t* row, int room, int n, Texels&& texels, int raw, const SwWriteMode& wm) {
    const __m128i mr = _mm_set1_epi16(int16_t(g_sw.mod_r)), mg = _mm_set1_epi16(int16_t(g_sw.mod_g)),
                  mb = _mm_set1_epi16(int16_t(g_sw.mod_b)), set = _mm_set1_epi16(int16_t(wm.set));
    const int sel = wm.semi ? wm.mode : -1;
    sw_span_steps(
        row, n, room, [&](int k, __m128i bg) __attribute__((always_inline)) {
            const __m128i t = texels(k);
            const __m128i c =
                raw ? _mm_andnot_si128(_mm_set1_epi16(int16_t(0x8000)), t) : modulate_lanes(t, mr, mg, mb);
            return sw_textured_lanes_any(sel, bg, t, c, wm.check, set);
        });
}

// The texels of pixels k .. k + 7 on texel row tv, their u given by
// ulanes(k, lo, hi) for pixels k .. k + 3 and k + 4 .. k + 7.
template <int Depth, class ULanes>
auto lane_texels(const TexSampler& s, int tv, ULanes&& ulanes) {
    return [&s, vv = _mm_set1_epi32(tv), ulanes ](int k) __attribute__((always_inline)) {
        alignas(16) int32_t addr[8], shift[8];
        __m128i lo, hi;
        ulanes(k, lo, hi);
        texel_addresses<Depth>(s, lo, vv, addr, shift);
        texel_addresses<Depth>(s, hi, vv, addr + 4, shift + 4);
        return texels8<Depth>(s, addr, shift);
    };
}

// Whether a sprite row's n texels from u (0..255) lie side by side in one
// VRAM row with room for a last step's eight: no texture window on u, no
// wrap of u or of the page's columns. Then their words are loaded whole.
inline bool sw_texels_side_by_side(const TexSampler& s, int u, int n) {
    const int words = ((u + n + 7) >> (2 - s.depth)) + 4;  // the last step's words, four beyond for a misaligned one
    return s.u_and == 255 && s.u_or == 0 && u + n <= 256 && s.page_x + words <= 1024;
}

// The texels of pixels k .. k + 7 when sw_texels_side_by_side holds: from
// texel u of the row at src (the page's first column).
template <int Depth>
[[gnu::always_inline]] inline __m128i side_by_side_texels(const TexSampler& s, const uint16_t* src, int u) {
    if constexpr (Depth == 2) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + u));
    } else {
        // The eight indices from the texel's word on, Bits a texel.
        constexpr int Bits = Depth == 1 ? 8 : 4, Mask = (1 << Bits) - 1;
        uint64_t w;
        std::memcpy(&w, reinterpret_cast<const uint8_t*>(src) + (u * Bits >> 3), 8);
        w >>= (u * Bits) & 7;
        const auto at = [&s, w](int l) { return s.clut[(s.clut_x + int((w >> (Bits * l)) & Mask)) & 1023]; };
        __m128i t = _mm_cvtsi32_si128(at(0));
        t = _mm_insert_epi16(t, at(1), 1);
        t = _mm_insert_epi16(t, at(2), 2);
        t = _mm_insert_epi16(t, at(3), 3);
        t = _mm_insert_epi16(t, at(4), 4);
        t = _mm_insert_epi16(t, at(5), 5);
        t = _mm_insert_epi16(t, at(6), 6);
        return _mm_insert_epi16(t, at(7), 7);
    }
}
#endif

// Sprite rows top..bottom, columns a..b inside the clip, where a column's
// texel u, u_at(k) for column a + k, is the same on every row and row i
// reads texel row v_at(i): the columns' u are worked out once (for rows of
// up to kTableColumns), the pixels written in order, each texel read
// before its pixel.
constexpr int kTableColumns = 1024;
template <int Depth, class UAt, class VAt>
void table_rect_rows(const RasterTarget& T, int top, int bottom, int a, int b, const TexSampler& s, UAt&& u_at,
                     VAt&& v_at) {
    const int n = b - a + 1;
    // Eight past the row: a short last step reads them.
    uint8_t tu[kTableColumns + 8] = {};
    const bool table = n <= kTableColumns;
    for (int k = 0; table && k < n; k++) tu[k] = uint8_t(u_at(k));
    const int mr = g_sw.mod_r, mg = g_sw.mod_g, mb = g_sw.mod_b;
    const int raw = sw_effective_raw(g_sw.raw_texture, mr, mg, mb);
    const SwWriteMode wm = sw_write_mode();
    const int page_w = 256 >> (2 - s.depth);
    for (int i = top; i <= bottom; i++) {
        uint16_t* row = T.buffer + size_t(i) * T.width + a;
        const int tv = v_at(i);
#if defined(__SSE2__)
        // A row inside the page it reads takes each texel after the pixels before it are written.
        if (table && !(T.buffer == s.vram && sw_reads_own_row(i, a, b, s, page_w))) {
            const auto ulanes = [&](int k, __m128i& lo, __m128i& hi) {
                const __m128i b8 =
                    _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(tu + k)), _mm_setzero_si128());
                lo = _mm_unpacklo_epi16(b8, _mm_setzero_si128());
                hi = _mm_unpackhi_epi16(b8, _mm_setzero_si128());
            };
            textured_rect_span8(row, T.width - a, n, lane_texels<Depth>(s, tv, ulanes), raw, wm);
            sw_mark_row(T, i);
            continue;
        }
#endif
        for (int k = 0; k < n; k++)
            sw_put_textured_m(row + k, texel_fetch<Depth>(s, table ? tu[k] : uint8_t(u_at(k)), tv), mr, mg, mb, raw,
                              wm);
        sw_mark_row(T, i);
    }
}

template <int Depth>
void textured_rect_rows(const RasterTarget& T, int x, int y, int top, int bottom, int a, int b, int u, int v,
                        const TexSampler& s) {
    const int mr = g_sw.mod_r, mg = g_sw.mod_g, mb = g_sw.mod_b;
    const int raw = sw_effective_raw(g_sw.raw_texture, mr, mg, mb);
    const SwWriteMode wm = sw_write_mode();
    const int sc = T.scale;
    const bool native = T.buffer == s.vram;
    const int page_w = 256 >> (2 - s.depth);
    if (sc > 1) {
        // Each texel covers sc x sc pixels of the scaled target.
        return table_rect_rows<Depth>(
            T, top, bottom, a, b, s, [&](int k) { return u + (a + k - x) / sc; },
            [&](int i) { return (v + (i - y) / sc) & 255; });
    }
    for (int i = top; i <= bottom; i++) {
        uint16_t* row = T.buffer + size_t(i) * T.width;
        const int tv = (v + i - y) & 255;
#if defined(__SSE2__)
        // A row inside the page it reads takes each texel after the pixels before it are written.
        if (!(native && sw_reads_own_row(i, a, b, s, page_w))) {
            const int u_a = u + (a - x), n = b - a + 1;
            if (sw_texels_side_by_side(s, u_a & 255, n)) {
                const uint16_t* src = s.vram + ((((tv & s.v_and) | s.v_or) + s.page_y) & 511) * 1024 + s.page_x;
                const int u0 = u_a & 255;
                textured_rect_span8(
                    row + a, T.width - a,
                    n, [&](int k) __attribute__((always_inline)) { return side_by_side_texels<Depth>(s, src, u0 + k); },
                    raw, wm);
            } else {
                const __m128i lanes = _mm_set_epi32(3, 2, 1, 0), four = _mm_set1_epi32(4);
                const auto ulanes = [u_a, lanes, four](int k, __m128i& lo, __m128i& hi) {
                    lo = _mm_add_epi32(_mm_set1_epi32(u_a + k), lanes);
                    hi = _mm_add_epi32(lo, four);
                };
                textured_rect_span8(row + a, T.width - a, n, lane_texels<Depth>(s, tv, ulanes), raw, wm);
            }
            sw_mark_row(T, i);
            continue;
        }
#endif
        for (int j = a, tu = u + (a - x); j <= b; j++, tu++)
            sw_put_textured_m(row + j, texel_fetch<Depth>(s, tu & 255, tv), mr, mg, mb, raw, wm);
        sw_mark_row(T, i);
    }
}

float filter_bias(const RasterTarget& T) { return T.scale <= 1 ? 0.484375f : 0.5f / float(T.scale) - 0.015625f; }

void raster_textured_rect(const RasterTarget& T, int x, int y, int w, int h, int u, int v, uint16_t clut_x,
                          uint16_t clut_y, uint16_t page) {
    if (w <= 0 || h <= 0) return;
    int top = std::max(y, sw_clip_top(T)), bottom = std::min(y + h - 1, sw_clip_bottom(T));
    int a = std::max(x, sw_clip_left(T)), b = std::min(x + w - 1, sw_clip_right(T));
    if (a > b || top > bottom) return;
    TexSampler s = sw_make_sampler(page, clut_x, clut_y);
    if (g_sw.texture_filter) {
        float bias = filter_bias(T);
        for (int i = top; i <= bottom; i++) {
            uint16_t* row = T.buffer + size_t(i) * T.width;
            for (int j = a; j <= b; j++) {
                uint16_t tex = texel_fetch_bilinear(float(u + (j - x) / T.scale) + bias,
                                                    float(v + (i - y) / T.scale) + bias, page, clut_x, clut_y);
                sw_put_textured(row + j, tex, g_sw.mod_r, g_sw.mod_g, g_sw.mod_b, g_sw.raw_texture);
            }
            sw_mark_row(T, i);
        }
        return;
    }
    switch (s.depth) {
    case 0: textured_rect_rows<0>(T, x, y, top, bottom, a, b, u, v, s); break;
    case 1: textured_rect_rows<1>(T, x, y, top, bottom, a, b, u, v, s); break;
    default: textured_rect_rows<2>(T, x, y, top, bottom, a, b, u, v, s); break;
    }
}

// A stretched sprite's rows: u0..u1 over its w columns, v0..v1 over its h rows.
template <int Depth>
void scaled_rect_rows(const RasterTarget& T, int x, int y, int w, int h, int top, int bottom, int a, int b, int u0,
                      int v0, int u1, int v1, const TexSampler& s) {
    table_rect_rows<Depth>(
        T, top, bottom, a, b, s, [&](int k) { return u0 + ((a + k - x) * (u1 - u0)) / w; },
        [&](int i) { return (v0 + ((v1 - v0) * (i - y)) / h) & 255; });
}

void raster_textured_rect_scaled(const RasterTarget& T, int x, int y, int w, int h, int u0, int v0, int u1, int v1,
                                 uint16_t clut_x, uint16_t clut_y, uint16_t page) {
    if (w <= 0 || h <= 0) return;
    int top = std::max(y, sw_clip_top(T)), bottom = std::min(y + h - 1, sw_clip_bottom(T));
    int a = std::max(x, sw_clip_left(T)), b = std::min(x + w - 1, sw_clip_right(T));
    if (a > b || top > bottom) return;
    TexSampler s = sw_make_sampler(page, clut_x, clut_y);
    const bool filter = g_sw.texture_filter != 0;
    if (!filter) {
        switch (s.depth) {
        case 0: return scaled_rect_rows<0>(T, x, y, w, h, top, bottom, a, b, u0, v0, u1, v1, s);
        case 1: return scaled_rect_rows<1>(T, x, y, w, h, top, bottom, a, b, u0, v0, u1, v1, s);
        default: return scaled_rect_rows<2>(T, x, y, w, h, top, bottom, a, b, u0, v0, u1, v1, s);
        }
    }
    const float bias = filter_bias(T);
    for (int i = top; i <= bottom; i++) {
        int m = i - y;
        uint16_t* row = T.buffer + size_t(i) * T.width;
        int tv = (v0 + ((v1 - v0) * m) / h) & 255;
        for (int j = a; j <= b; j++) {
            int c = j - x;
            uint16_t tex;
            if (filter) {
                float fu = float(u0) + float(c) * float(u1 - u0) / float(w) + bias;
                float fv = float(v0) + float(v1 - v0) * float(m) / float(h) + bias;
                tex = texel_fetch_bilinear(fu, fv, page, clut_x, clut_y);
            } else {
                tex = texel_fetch(s, (u0 + (c * (u1 - u0)) / w) & 255, tv);
            }
            sw_put_textured(row + j, tex, g_sw.mod_r, g_sw.mod_g, g_sw.mod_b, g_sw.raw_texture);
        }
        sw_mark_row(T, i);
    }
}

void set_rect_uv_limits(int s0, int s1, int axis) {
    int lo, hi;
    if (s1 > s0) {
        lo = s0;
        hi = s1 - 1;
    } else if (s1 < s0) {
        lo = s1 + 1;
        hi = s0;
    } else {
        lo = hi = s0;
    }
    sw_set_uv_lim(axis, lo, hi);
}

// The scale x scale block of native point (x, y) in target T.
void plot_block(const RasterTarget& T, int x, int y, uint16_t c) {
    const int s = T.scale;
    for (int bb = 0; bb < s; bb++) {
        const int py = y * s + bb;
        if (py < sw_clip_top(T) || py > sw_clip_bottom(T)) continue;
        for (int aa = 0; aa < s; aa++) {
            const int px = x * s + aa;
            if (px < sw_clip_left(T) || px > sw_clip_right(T)) continue;
            sw_put_plain(T.buffer + size_t(py) * T.width + px, c);
        }
    }
}

// One line point in native VRAM, its block in the high-resolution copy and in the wide surface.
void plot_line_point(int x, int y, uint16_t c) {
    if (x >= 0 && x <= 1023 && y >= 0 && y <= 511 && x >= g_sw.clip_x1 && x <= g_sw.clip_x2 && y >= g_sw.clip_y1 &&
        y <= g_sw.clip_y2) {
        sw_put_plain(g_sw.vram + (y << 10) + x, c);
        if (g_psx_vram_dirty_tracking) gpu_vram_dirty_mark_row_in(unsigned(y), 1u << (x >> 8));
    }
    if (g_sw.hr) plot_block(sw_hr_target(), x, y, c);
    RasterTarget wt;
    int dx;
    if (sw_wide_target(&wt, &dx)) plot_block(wt, x + dx, y, c);
}

// A line's points, colour(x, y, index) each. Drawn into native VRAM alone
// (no high-resolution copy, no wide surface), the clip, the write mode and
// the VRAM's place are read once for the line instead of once a point.
template <class Colour>
void draw_line(int x0, int y0, int x1, int y1, Colour&& colour) {
    RasterTarget wt;
    int dx;
    if (g_sw.hr || sw_wide_target(&wt, &dx)) {
        sw_walk_line(x0, y0, x1, y1, [&](int x, int y, int k) { plot_line_point(x, y, colour(x, y, k)); });
        return;
    }
    const RasterTarget T = sw_native_target();
    const int left = sw_clip_left(T), right = sw_clip_right(T), top = sw_clip_top(T), bottom = sw_clip_bottom(T);
    const SwWriteMode wm = sw_write_mode();
    const bool track = g_psx_vram_dirty_tracking != 0;
    uint16_t* const vram = T.buffer;
    sw_walk_line(x0, y0, x1, y1, [&](int x, int y, int k) {
        if (x < left || x > right || y < top || y > bottom) return;
        sw_put_plain_m(vram + (y << 10) + x, colour(x, y, k), wm);
        if (track) gpu_vram_dirty_mark_row_in(unsigned(y), 1u << (x >> 8));
    });
}

// The upright quad x, y, w, h with u0/u1 at its left/right and v0/v1 at
// its top/bottom, in the vertex order set_polygon_rect gave: triangles
// (0, 1, 2) and (2, 1, 3), vertex 1 beside vertex 0, vertex 2 above or below it.
void quad_as_triangles(int x, int y, int w, int h, int u0, int v0, int u1, int v1, uint16_t clut_x, uint16_t clut_y,
                       uint16_t page) {
    const bool right = g_sw.poly_rect & kGrPolyRectV0Right, bottom = g_sw.poly_rect & kGrPolyRectV0Bottom;
    int X[4], Y[4], U[4], V[4];
    for (int k = 0; k < 4; k++) {
        const bool r = right != bool(k & 1), b = bottom != bool(k & 2);
        X[k] = r ? x + w : x;
        U[k] = r ? u1 : u0;
        Y[k] = b ? y + h : y;
        V[k] = b ? v1 : v0;
    }
    sw_draw_textured_triangle(X[0], Y[0], U[0], V[0], X[1], Y[1], U[1], V[1], X[2], Y[2], U[2], V[2], clut_x, clut_y,
                              page);
    sw_draw_textured_triangle(X[2], Y[2], U[2], V[2], X[1], Y[1], U[1], V[1], X[3], Y[3], U[3], V[3], clut_x, clut_y,
                              page);
}

}  // namespace

extern "C" {

void sw_draw_flat_rect(int x, int y, int w, int h, uint16_t c) {
    if (!g_sw.vram) return;
    raster_flat_rect(sw_native_target(), x, y, w, h, c);
    if (g_sw.hr) {
        int s = g_sw.scale;
        raster_flat_rect(sw_hr_target(), x * s, y * s, w * s, h * s, c);
    }
    RasterTarget wt;
    int dx;
    if (sw_wide_target(&wt, &dx))
        raster_flat_rect(wt, (x + dx) * wt.scale, y * wt.scale, w * wt.scale, h * wt.scale, c);
}

void sw_draw_textured_rect(int x, int y, int w, int h, int u, int v, uint16_t clut_x, uint16_t clut_y,
                           uint16_t texpage) {
    if (!g_sw.vram) return;
    if ((g_sw.poly_rect & kGrPolyRectCorners) && w > 0 && h > 0) {
        // A quad is a polygon however it lies: dithered as one.
        quad_as_triangles(x, y, w, h, u, v, u + w, v + h, clut_x, clut_y, texpage);
        return;
    }
    if (g_sw.texture_filter) {
        set_rect_uv_limits(u, u + w, 0);
        set_rect_uv_limits(v, v + h, 1);
    }
    raster_textured_rect(sw_native_target(), x, y, w, h, u, v, clut_x, clut_y, texpage);
    if (g_sw.hr) {
        int s = g_sw.scale;
        raster_textured_rect(sw_hr_target(), x * s, y * s, w * s, h * s, u, v, clut_x, clut_y, texpage);
    }
    RasterTarget wt;
    int dx;
    if (sw_wide_target(&wt, &dx)) {
        const int s = wt.scale;
        raster_textured_rect(wt, (x + dx) * s, y * s, w * s, h * s, u, v, clut_x, clut_y, texpage);
    }
}

void sw_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, uint16_t clut_x,
                                  uint16_t clut_y, uint16_t texpage) {
    if (!g_sw.vram || w <= 0 || h <= 0) return;
    if (g_sw.poly_rect & kGrPolyRectCorners) {
        // An upright quad stretched or mirrored: its texels step as the
        // quad's own two triangles step them, not as a sprite's.
        quad_as_triangles(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, texpage);
        return;
    }
    if (g_sw.texture_filter) {
        set_rect_uv_limits(u0, u1, 0);
        set_rect_uv_limits(v0, v1, 1);
    }
    raster_textured_rect_scaled(sw_native_target(), x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, texpage);
    if (g_sw.hr) {
        int s = g_sw.scale;
        raster_textured_rect_scaled(sw_hr_target(), x * s, y * s, w * s, h * s, u0, v0, u1, v1, clut_x, clut_y,
                                    texpage);
    }
    RasterTarget wt;
    int dx;
    if (sw_wide_target(&wt, &dx)) {
        const int s = wt.scale;
        raster_textured_rect_scaled(wt, (x + dx) * s, y * s, w * s, h * s, u0, v0, u1, v1, clut_x, clut_y, texpage);
    }
}

void sw_draw_line(int x0, int y0, int x1, int y1, uint16_t c) {
    if (!g_sw.vram) return;
    draw_line(x0, y0, x1, y1, [c](int, int, int) { return c; });
}

void sw_draw_shaded_line(int x0, int y0, uint32_t c0, int x1, int y1, uint32_t c1) {
    if (!g_sw.vram) return;
    const SwLineShade shade(x0, y0, c0, x1, y1, c1);
    const bool dither = g_sw.dither != 0;
    draw_line(x0, y0, x1, y1, [&](int x, int y, int k) { return shade.at(k, x, y, dither); });
}

int sw_render_display(uint32_t* dst, int pitch, int x, int y, int w, int h) {
    if (w <= 0 || h <= 0 || !dst || !g_sw.vram) return 0;
    for (int i = 0; i < h; i++) {
        uint32_t* out = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(dst) + size_t(i) * pitch);
        const uint16_t* row = g_sw.vram + (((y + i) & 511) << 10);
        int x0 = x & 1023;
        if (x0 + w <= 1024) {
            for (int j = 0; j < w; j++) out[j] = sw_host_pixel(row[x0 + j]);
        } else {
            for (int j = 0; j < w; j++) out[j] = sw_host_pixel(row[(x0 + j) & 1023]);
        }
    }
    return w * h;
}

int sw_render_display_hires(uint32_t* dst, int pitch, int x, int y, int w, int h) {
    int s = g_sw.scale;
    if (!g_sw.hr || s <= 1) return sw_render_display(dst, pitch, x, y, w, h);
    if (w * s <= 0 || h * s <= 0 || !dst) return 0;
    for (int i = 0; i < h * s; i++) {
        uint32_t* out = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(dst) + size_t(i) * pitch);
        const uint16_t* row = g_sw.hr + size_t((y * s + i) % g_sw.hr_h) * g_sw.hr_w;
        for (int j = 0; j < w * s; j++) out[j] = sw_host_pixel(row[(x * s + j) % g_sw.hr_w]);
    }
    return h * s * s * w;
}

}  // extern "C"
