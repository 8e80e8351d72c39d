// Software rasteriser: state and setters, fills, VRAM copies, single pixels
// and rectangle transfers, and the SW_BACKEND table.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "gpu/gpu_backend.h"
#include "gpu/sw_raster_internal.h"

// Keeps the software rasteriser's one shared state and everything that changes it. Setters store
// GPU settings in g_sw, while fills, copies, single pixels and transfers change the 1024 x 512
// native VRAM and, when g_sw.hr exists, the matching blocks of its scaled copy. Coordinates wrap
// at the VRAM edges instead of being clipped, and changes are reported through the gpu_vram_dirty
// calls. Palette entries are cached under clut_key, so a partial upload does not refresh them by
// itself. The pixel operations do nothing until a VRAM pointer is set. SW_BACKEND gathers the
// entry points for callers.
SwState g_sw;

namespace {

int clampi(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Fills the s x s block of the high-resolution copy that backs native (x, y).
void hr_fill_block(int x, int y, uint16_t p) {
    // Native coordinates wrap before scaling, so a block never straddles an edge: at scale 2,
    // (1025, 3) becomes column 1 and covers columns 2-3 of rows 6-7.
    int s = g_sw.scale;
    for (int b = 0; b < s; b++) {
        uint16_t* row = g_sw.hr + size_t(((y & 511) * s + b) % g_sw.hr_h) * g_sw.hr_w;
        for (int a = 0; a < s; a++) row[((x & 1023) * s + a) % g_sw.hr_w] = p;
    }
}

// Fills w x h pixels of a width x height surface from (x, y), wrapping at
// its right and bottom edges; w and h are at most the surface's. The fill is
// a run or two of whole rows in vector stores (a full-screen clear each
// frame is store-bound); hosts with 32-byte stores take those.
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2"))) inline void fill_span_avx2(uint16_t* p, int n, uint16_t c) {
    // The last store below starts at p + n - 16, which would lie before p for a shorter run. The
    // empty second run of a row that does not wrap also leaves here.
    if (n < 16) return sw_fill_span(p, n, c);
    const __m256i v = _mm256_set1_epi16(int16_t(c));
    // Whole vectors stop short of the end and one last store, overlapping if need be, finishes the
    // run without a scalar tail: n = 40 stores at 0 and 16, then at 24.
    for (int k = 0; k < n - 16; k += 16) _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + k), v);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + n - 16), v);
}

// Needs x and y already inside the surface, since it splits a row at most once and steps rows
// without a modulo.
__attribute__((target("avx2"))) void fill_wrapped_avx2(uint16_t* surface, int width, int height, int x, int y, int w,
                                                       int h, uint16_t colour) {
    const int first = std::min(w, width - x);
    for (int i = 0, row = y; i < h; i++, row = row + 1 == height ? 0 : row + 1) {
        uint16_t* line = surface + size_t(row) * size_t(width);
        fill_span_avx2(line + x, first, colour);
        fill_span_avx2(line, w - first, colour);
    }
}

#endif

void fill_wrapped(uint16_t* surface, int width, int height, int x, int y, int w, int h, uint16_t colour) {
#if defined(__x86_64__) && defined(__GNUC__)
    // The AVX2 version is compiled for that instruction set whatever the build's baseline, so it
    // may be entered only after the processor has been asked.
    if (sw_host_has_avx2()) return fill_wrapped_avx2(surface, width, height, x, y, w, h, colour);
#endif
    // With width 1024, x = 1000 and w = 100, first is 24 and the other 76 pixels start again at
    // column 0 of the same row.
    const int first = std::min(w, width - x);  // columns before the row wraps
    for (int i = 0, row = y; i < h; i++, row = row + 1 == height ? 0 : row + 1) {
        uint16_t* line = surface + size_t(row) * size_t(width);
        sw_fill_span(line + x, first, colour);
        sw_fill_span(line, w - first, colour);
    }
}

// Pixels d[0..w) take line's with set over them, but for those whose bit 15 is set.
void copy_unmasked(uint16_t* d, const uint16_t* line, int w, uint16_t set) {
    int j = 0;
#if defined(__SSE2__)
    const __m128i s = _mm_set1_epi16(int16_t(set));
    for (; j + 8 <= w; j += 8) {
        __m128i* q = reinterpret_cast<__m128i*>(d + j);
        // The arithmetic shift copies bit 15 over its whole lane: 0x8001 gives a keep mask of
        // 0xFFFF and stays, 0x1234 gives 0 and is replaced.
        const __m128i old = _mm_loadu_si128(q), keep = _mm_srai_epi16(old, 15);
        const __m128i c = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(line + j)), s);
        _mm_storeu_si128(q, _mm_or_si128(_mm_and_si128(keep, old), _mm_andnot_si128(keep, c)));
    }
#endif
    // Finishes the last w % 8 pixels, or the whole row on hosts without SSE2, by the same rule.
    for (; j < w; j++) d[j] = (d[j] & 0x8000) ? d[j] : uint16_t(line[j] | set);
}

}  // namespace

bool sw_host_has_avx2() {
#if defined(__x86_64__) && defined(__GNUC__)
    // Asked once and then remembered, so callers can test it for each operation at little cost.
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
#else
    return false;
#endif
}

bool sw_host_has_avx512() {
#if defined(__x86_64__) && defined(__GNUC__)
    // All four features must be present; one missing is enough to refuse, and BMI2 is tested apart
    // because it is not part of AVX-512.
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("bmi2");
    return has;
#else
    return false;
#endif
}

extern "C" {

// Resets drawing state to a full-VRAM clip and no offset, mask or texture window. It keeps the
// pointer without taking ownership, and does not itself touch the scale, the high-resolution copy
// or the dither flag.
void sw_renderer_init(uint16_t* vram) {
    g_sw.vram = vram;
    // sw_load_clut builds its keys from non-negative parts, so -1 stands for no palette loaded.
    g_sw.clut_key = -1;
    g_sw.clip_x1 = g_sw.clip_y1 = 0;
    g_sw.clip_x2 = 1023;
    g_sw.clip_y2 = 511;
    g_sw.offset_x = g_sw.offset_y = 0;
    g_sw.semi_trans_enabled = g_sw.semi_trans_mode = 0;
    g_sw.mask_set_bit = g_sw.mask_check_bit = 0;
    g_sw.tw_mask_x = g_sw.tw_mask_y = g_sw.tw_off_x = g_sw.tw_off_y = 0;
    g_sw.mod_r = g_sw.mod_g = g_sw.mod_b = 128;
    g_sw.raw_texture = 0;
    // The texture filter is the player's choice, not GPU state: a GPU reset keeps it.
    g_sw.texture_filter = g_sw.faithful_authority ? 0 : g_sw.texture_filter_req;
    sw_wide_configure(0, 0);  // the widescreen layer configures the surfaces again
    sw_wide_set_view(0, 0, 0, 0);
}

// Swaps the pointer alone; the cached palette and the high-resolution copy stay as they were.
void sw_renderer_rebind_vram(uint16_t* vram) { g_sw.vram = vram; }

// Replaces the high-resolution copy. The new one starts zeroed and is not filled from VRAM here,
// so later writes or a whole-VRAM transfer bring in its pixels.
void sw_renderer_set_scale(int scale) {
    sw_wide_free_all();
    std::free(g_sw.hr);
    g_sw.hr = nullptr;
    // Requests are held to 1-4: 0 or 1 gives 1 and no copy, 9 gives 4.
    int s = scale < 2 ? 1 : std::min(scale, 4);
    g_sw.scale = s;
    if (scale >= 2) {
        g_sw.hr_w = 1024 * s;
        g_sw.hr_h = 512 * s;
        g_sw.hr = static_cast<uint16_t*>(std::calloc(size_t(g_sw.hr_w) * g_sw.hr_h, sizeof(uint16_t)));
        if (g_sw.hr) return;
        // The allocation failed, so the state falls back to native size with hr null. Callers can
        // see this by reading the scale back.
        g_sw.scale = 1;
    }
    g_sw.hr_w = 1024;
    g_sw.hr_h = 512;
}

int sw_renderer_scale(void) { return g_sw.scale; }

// While this is on, filtering, precise vertices and perspective are all held off. The requested
// filter is kept apart in texture_filter_req, so turning the flag off brings it back; the return
// value is the filter now in effect.
int sw_set_faithful_authority(int flag) {
    g_sw.faithful_authority = flag != 0;
    g_sw.texture_filter = g_sw.faithful_authority ? 0 : g_sw.texture_filter_req;
    if (g_sw.faithful_authority) {
        g_sw.precise_valid = 0;
        g_sw.perspective_valid = 0;
    }
    return g_sw.texture_filter;
}

int sw_faithful_authority(void) { return g_sw.faithful_authority; }

void sw_set_precise_triangle(int valid, int x0, int y0, int x1, int y1, int x2, int y2) {
    // The coordinates are stored either way; this flag alone says whether they count, and faithful
    // authority forces it to 0.
    g_sw.precise_valid = (valid != 0 && !g_sw.faithful_authority) ? 1 : 0;
    g_sw.precise_x16[0] = x0;
    g_sw.precise_x16[1] = x1;
    g_sw.precise_x16[2] = x2;
    g_sw.precise_y16[0] = y0;
    g_sw.precise_y16[1] = y1;
    g_sw.precise_y16[2] = y2;
}

void sw_set_perspective_triangle(int valid, float q0, float q1, float q2) {
    // Each q must be above zero; a NaN fails the comparison too, so it also makes the triangle
    // invalid.
    bool positive = q0 > 0 && q1 > 0 && q2 > 0;
    g_sw.perspective_valid = (valid != 0 && positive && !g_sw.faithful_authority) ? 1 : 0;
    g_sw.perspective_q[0] = q0;
    g_sw.perspective_q[1] = q1;
    g_sw.perspective_q[2] = q2;
    // Counts usable triangles as submitted, including those that faithful authority keeps from
    // being drawn with perspective.
    if (valid != 0 && positive) g_sw.perspective_triangles++;
}

uint32_t sw_perspective_triangle_count(void) { return g_sw.perspective_triangles; }

int sw_set_texture_filter(int flag) {
    g_sw.texture_filter_req = flag != 0;
    g_sw.texture_filter = (flag != 0 && !g_sw.faithful_authority) ? 1 : 0;
    // Returns the request, not the effect: under faithful authority this gives 1 for a set flag
    // while sw_texture_filter still gives 0.
    return flag != 0;
}

int sw_texture_filter(void) { return g_sw.texture_filter; }

void sw_set_dither(int enabled) { g_sw.dither = enabled != 0; }

void sw_set_polygon_rect(int flag) { g_sw.poly_rect = flag; }

// Forces the next sw_load_clut to read VRAM again, even for the same palette position and depth.
void sw_clut_cache_flush(void) { g_sw.clut_key = -1; }

void sw_set_semi_transparency(int enabled, int mode) {
    g_sw.semi_trans_enabled = enabled;
    g_sw.semi_trans_mode = mode & 3;
}

void sw_set_mask_bits(int set, int check) {
    g_sw.mask_set_bit = set;
    g_sw.mask_check_bit = check;
}

void sw_set_texture_window(uint32_t window) {
    // Four 5-bit fields are packed from bit 0 upwards and higher bits are ignored: 0x8421 sets
    // both masks and both offsets to 1.
    g_sw.tw_mask_x = window & 31;
    g_sw.tw_mask_y = (window >> 5) & 31;
    g_sw.tw_off_x = (window >> 10) & 31;
    g_sw.tw_off_y = (window >> 15) & 31;
}

void sw_set_color_modulation(int r, int g, int b, int raw) {
    g_sw.mod_r = uint8_t(r & 255);
    g_sw.mod_g = uint8_t(g & 255);
    g_sw.mod_b = uint8_t(b & 255);
    g_sw.raw_texture = raw;
}

void sw_set_draw_area(int x1, int y1, int x2, int y2) {
    // Both corners are inclusive and each is clamped by itself; a reversed pair is stored as
    // given, not swapped.
    g_sw.clip_x1 = clampi(x1, 0, 1023);
    g_sw.clip_y1 = clampi(y1, 0, 511);
    g_sw.clip_x2 = clampi(x2, 0, 1023);
    g_sw.clip_y2 = clampi(y2, 0, 511);
}

void sw_get_draw_area(int* x1, int* y1, int* x2, int* y2) {
    // Any pointer may be null when the caller does not want that value.
    if (x1) *x1 = g_sw.clip_x1;
    if (y1) *y1 = g_sw.clip_y1;
    if (x2) *x2 = g_sw.clip_x2;
    if (y2) *y2 = g_sw.clip_y2;
}

void sw_set_draw_offset(int x, int y) {
    g_sw.offset_x = x;
    g_sw.offset_y = y;
}

// Ignores the draw area, the draw offset and the mask bits: every pixel of the wrapped rectangle
// takes the colour as given.
void sw_fill_rect(int x, int y, int w, int h, uint16_t colour) {
    if (w <= 0 || h <= 0 || !g_sw.vram) return;
    int x0 = x & 1023, y0 = y & 511;
    // fill_wrapped wraps once at most, so sizes are cut to the surface; anything larger would only
    // cover the same pixels again.
    w = std::min(w, 1024);
    h = std::min(h, 512);
    fill_wrapped(g_sw.vram, 1024, 512, x0, y0, w, h, colour);
    gpu_vram_dirty_mark_rect(x0, y0, w, h);
    gpu_vram_dirty_mark_solid(x0, y0, w, h, colour);
    if (g_sw.hr) {
        int s = g_sw.scale;
        // Scaling start and size alike keeps the wrap in step: at scale 2, x = 1020 and w = 8
        // become 2040 and 16, which wraps at 2048 just as the native fill wraps at 1024.
        fill_wrapped(g_sw.hr, g_sw.hr_w, g_sw.hr_h, x0 * s, y0 * s, w * s, h * s, colour);
    }
}

// Copies row by row from the top, wrapping both source and destination. Rows already written can
// be read again: with sy = 0, dy = 1 and h = 3, row 0 ends up in rows 1, 2 and 3.
void sw_copy_rect(int sx, int sy, int dx, int dy, int w, int h) {
    if (w <= 0 || h <= 0 || !g_sw.vram) return;
    w = std::min(w, 1024);
    h = std::min(h, 512);
    int s = g_sw.scale;
    uint16_t* scratch = nullptr;
    // Holds one native row at high resolution: s rows of w * s pixels.
    if (g_sw.hr) scratch = static_cast<uint16_t*>(std::malloc(sizeof(uint16_t) * size_t(s) * s * w));
    uint16_t line[1024];
    const uint16_t set = g_sw.mask_set_bit ? 0x8000 : 0;
    for (int e = 0; e < h; e++) {
        int srow = (sy + e) & 511, drow = (dy + e) & 511;
        const uint16_t* src = g_sw.vram + (srow << 10);
        // The row is read in full before any of it is written, so source and destination may
        // overlap sideways without pixels being picked up twice.
        if ((sx & 1023) + w <= 1024) std::memcpy(line, src + (sx & 1023), size_t(w) * 2);
        else
            for (int j = 0; j < w; j++) line[j] = src[(sx + j) & 1023];
        if (scratch) {
            for (int k = 0; k < s; k++) {
                const uint16_t* hrow = g_sw.hr + size_t((srow * s + k) % g_sw.hr_h) * g_sw.hr_w;
                // Column c splits into native column c / s, which wraps, and sub-column c % s: at
                // scale 2, c = 5 is the second half of native column sx + 2.
                for (int c = 0; c < w * s; c++)
                    scratch[k * w * s + c] = hrow[(((sx + c / s) & 1023) * s + c % s) % g_sw.hr_w];
            }
        }
        uint16_t* dst = g_sw.vram + (drow << 10);
        if (!scratch && (dx & 1023) + w <= 1024) {
            // Without the high-resolution copy a row that does not wrap is one run.
            uint16_t* d = dst + (dx & 1023);
            if (g_sw.mask_check_bit) copy_unmasked(d, line, w, set);
            else if (set)
                for (int j = 0; j < w; j++) d[j] = uint16_t(line[j] | set);
            else std::memcpy(d, line, size_t(w) * 2);
            if (g_psx_vram_dirty_tracking) gpu_vram_dirty_mark_row_impl(unsigned(drow));
            continue;
        }
        for (int j = 0; j < w; j++) {
            int dcol = (dx + j) & 1023;
            // The native pixel's bit 15 decides for its whole high-resolution block, so a
            // protected pixel keeps both versions.
            if (g_sw.mask_check_bit && (dst[dcol] & 0x8000)) continue;
            dst[dcol] = line[j] | set;
            if (scratch) {
                for (int k = 0; k < s; k++) {
                    uint16_t* hrow = g_sw.hr + size_t((drow * s + k) % g_sw.hr_h) * g_sw.hr_w;
                    // Takes sub-row k and sub-column l of block j from scratch, so detail finer
                    // than a native pixel survives the copy.
                    for (int l = 0; l < s; l++) hrow[(dcol * s + l) % g_sw.hr_w] = scratch[k * w * s + j * s + l] | set;
                }
            }
        }
        if (g_psx_vram_dirty_tracking) gpu_vram_dirty_mark_row_impl(unsigned(drow));
    }
    std::free(scratch);
}

// Writes the pixel as given, without the mask bits. The high-resolution block becomes one flat
// colour, since a single native pixel carries no finer detail.
void sw_vram_write(int x, int y, uint16_t pixel) {
    if (!g_sw.vram) return;
    g_sw.vram[((y & 511) << 10) | (x & 1023)] = pixel;
    if (g_psx_vram_dirty_tracking) gpu_vram_dirty_mark_row_impl(unsigned(y & 511));
    if (g_sw.hr && g_sw.scale > 0) hr_fill_block(x, y, pixel);
}

// Masking wraps negative coordinates as well: x = -1 reads column 1023.
uint16_t sw_vram_read(int x, int y) { return g_sw.vram ? g_sw.vram[((y & 511) << 10) | (x & 1023)] : 0; }

// Expects src packed at w pixels a row with no padding. The mask bits are not applied.
void sw_vram_transfer_in(int x, int y, int w, int h, const uint16_t* src) {
    if (w <= 0 || h <= 0 || !src || !g_sw.vram) return;
    if (x == 0 && y == 0 && w == 1024 && h == 512) {
        std::memcpy(g_sw.vram, src, 1024 * 512 * 2);
        gpu_vram_dirty_mark_all();
        // A whole new VRAM is a loaded state, not a palette the GPU has seen.
        g_sw.clut_key = -1;
        // The block fill goes pixel by pixel because each native pixel has to be spread over s x s
        // high-resolution ones.
        if (g_sw.hr && g_sw.scale >= 2) {
            for (int yy = 0; yy < 512; yy++)
                for (int xx = 0; xx < 1024; xx++) hr_fill_block(xx, yy, src[yy * 1024 + xx]);
        }
        return;
    }
    // Rows can be copied whole only when nothing wraps and there is no high-resolution copy to
    // keep in step. The palette cache is left alone here and in the loop below.
    if (!g_sw.hr && (y & 511) + h <= 512 && (x & 1023) + w <= 1024) {
        for (int j = 0; j < h; j++)
            std::memcpy(g_sw.vram + (((y & 511) + j) << 10) + (x & 1023), src + size_t(j) * w, size_t(w) * 2);
        gpu_vram_dirty_mark_rect(x & 1023, y & 511, w, h);
        return;
    }
    for (int j = 0; j < h; j++) {
        int row = (y + j) & 511;
        for (int k = 0; k < w; k++) {
            uint16_t p = src[size_t(j) * w + k];
            g_sw.vram[(row << 10) | ((x + k) & 1023)] = p;
            if (g_sw.hr) hr_fill_block(x + k, row, p);
        }
        if (g_psx_vram_dirty_tracking) gpu_vram_dirty_mark_row_impl(unsigned(row));
    }
}

// Reads native VRAM alone, never the high-resolution copy, and packs dst at w pixels a row. Rows
// and columns wrap as they do on the way in.
void sw_vram_transfer_out(int x, int y, int w, int h, uint16_t* dst) {
    if (w <= 0 || h <= 0 || !dst || !g_sw.vram) return;
    if (x == 0 && y == 0 && w == 1024 && h == 512) {
        std::memcpy(dst, g_sw.vram, 1024 * 512 * 2);
        return;
    }
    for (int j = 0; j < h; j++) {
        int row = (y + j) & 511;
        if ((x & 1023) + w <= 1024) {
            std::memcpy(dst + size_t(j) * w, g_sw.vram + (row << 10) + (x & 1023), size_t(w) * 2);
        } else {
            for (int k = 0; k < w; k++) dst[size_t(j) * w + k] = g_sw.vram[(row << 10) | ((x + k) & 1023)];
        }
    }
}

}  // extern "C"

#if defined(__SSE2__)
// Each constant is repeated over 16 lanes so that vector code can load it straight from memory;
// top5 keeps bits 11-15 of a 16-bit lane.
const SwLaneConstants g_sw_lanes = [] {
    SwLaneConstants c{};
    for (int i = 0; i < 16; i++) {
        c.top5[i] = int16_t(0xF800);
        c.bit15[i] = int16_t(0x8000);
        c.c255[i] = 255;
    }
    return c;
}();
#endif

void sw_load_clut(uint16_t clut_x, uint16_t clut_y, int depth) {
    const int x = clut_x & 1023, y = clut_y & 511;
    if (!g_sw.vram || sw_clut_loaded(clut_x, clut_y, depth)) return;
    // Row, column and depth occupy separate bits, so different palettes cannot share a key: x =
    // 16, y = 2, depth 1 gives 2064 + 1048576 = 1050640.
    g_sw.clut_key = (y << 10 | x) | depth << 20;
    const uint16_t* row = g_sw.vram + (y << 10);
    const int n = depth == 0 ? 16 : 256;
    // A palette that runs past column 1023 goes on at column 0 of the same row, not on the next
    // row.
    for (int i = 0; i < n; i++) g_sw.clut_cache[i] = row[(x + i) & 1023];
}

extern "C" {

// Blends the texel under (u, v) with its nearest neighbours in u, in v and on the diagonal. Texel
// centres lie at .5, and the result is a 15-bit colour with bit 15 chosen by weight.
uint16_t texel_fetch_bilinear(float u, float v, uint16_t page, uint16_t clut_x, uint16_t clut_y) {
    bool window = g_sw.tw_mask_x || g_sw.tw_mask_y;
    int iu0 = int(std::floor(u)), iv0 = int(std::floor(v));
    // Limits apply inside the 256-texel block holding the coordinate: with u limits 10-40, u = 300
    // lies in block 256 and is held to 296. They keep neighbours from outside the triangle's own
    // texels out of the blend.
    auto clamp_u = [&](int val, int blk) { return clampi(val, blk + g_sw.uv_lim[0], blk + g_sw.uv_lim[2]); };
    auto clamp_v = [&](int val, int blk) { return clampi(val, blk + g_sw.uv_lim[1], blk + g_sw.uv_lim[3]); };
    int iu = window ? iu0 : clamp_u(iu0, iu0 & ~255);
    int iv = window ? iv0 : clamp_v(iv0, iv0 & ~255);
    uint16_t t00 = texel_fetch(iu, iv, page, clut_x, clut_y);
    // The nearest texel alone decides transparency, so filtering does not change the outline of a
    // cut-out shape.
    if (t00 == 0) return 0;
    int fu = int((u - std::floor(u)) * 256.0f), fv = int((v - std::floor(v)) * 256.0f);
    // The neighbour is on the side of the texel the sample falls in: u = 10.25 gives fu = 64, so
    // texel 9 joins in with wu = 64 against 192 for texel 10.
    int nu = fu < 128 ? iu0 - 1 : iu0 + 1;
    int nv = fv < 128 ? iv0 - 1 : iv0 + 1;
    int wu = std::abs(fu - 128), wv = std::abs(fv - 128);
    if (!window) {
        nu = clamp_u(nu, iu0 & ~255);
        nv = clamp_v(nv, iv0 & ~255);
    }
    uint16_t t[4] = {t00, texel_fetch(nu, iv, page, clut_x, clut_y), texel_fetch(iu, nv, page, clut_x, clut_y),
                     texel_fetch(nu, nv, page, clut_x, clut_y)};
    int wt[4] = {(256 - wu) * (256 - wv), wu * (256 - wv), (256 - wu) * wv, wu * wv};
    // Transparent texels lose their weight, and dividing by what is left keeps them from darkening
    // the edge. t00 keeps at least 128 * 128, as wu and wv are at most 128.
    for (int k = 1; k < 4; k++)
        if (t[k] == 0) wt[k] = 0;
    int sum = wt[0] + wt[1] + wt[2] + wt[3];
    int r = 0, g = 0, b = 0, m = 0;
    for (int k = 0; k < 4; k++) {
        r += (t[k] & 31) * wt[k];
        g += ((t[k] >> 5) & 31) * wt[k];
        b += ((t[k] >> 10) & 31) * wt[k];
        if (t[k] & 0x8000) m += wt[k];
    }
    if (sum <= 0) return t00;
    uint16_t out = uint16_t((r / sum) | ((g / sum) << 5) | ((b / sum) << 10));
    // Bit 15 cannot be averaged, so it goes by weight: set when texels carrying it make up at
    // least half.
    if (2 * m >= sum) out |= 0x8000;
    return out;
}

}  // extern "C"

// The software renderer's table.
constexpr GpuRendererBackend SW_BACKEND = {
    .name = "software",
    .init = sw_renderer_init,
    .set_scale = sw_renderer_set_scale,
    .scale = sw_renderer_scale,
    .set_texture_filter = sw_set_texture_filter,
    .texture_filter = sw_texture_filter,
    .set_semi_transparency = sw_set_semi_transparency,
    .set_mask_bits = sw_set_mask_bits,
    .set_texture_window = sw_set_texture_window,
    .set_color_modulation = sw_set_color_modulation,
    .set_precise_triangle = sw_set_precise_triangle,
    .set_perspective_triangle = sw_set_perspective_triangle,
    .set_dither = sw_set_dither,
    .fill_rect = sw_fill_rect,
    .copy_rect = sw_copy_rect,
    .draw_flat_triangle = sw_draw_flat_triangle,
    .draw_gouraud_triangle = sw_draw_gouraud_triangle,
    .draw_textured_triangle = sw_draw_textured_triangle,
    .draw_shaded_textured_triangle = sw_draw_shaded_textured_triangle,
    .draw_flat_rect = sw_draw_flat_rect,
    .draw_textured_rect = sw_draw_textured_rect,
    .draw_textured_rect_scaled = sw_draw_textured_rect_scaled,
    .draw_line = sw_draw_line,
    .draw_shaded_line = sw_draw_shaded_line,
    .render_display = sw_render_display,
    .render_display_hires = sw_render_display_hires,
    .vram_write = sw_vram_write,
    .vram_read = sw_vram_read,
    .vram_transfer_in = sw_vram_transfer_in,
    .vram_transfer_out = sw_vram_transfer_out,
    .set_draw_area = sw_set_draw_area,
    .get_draw_area = sw_get_draw_area,
    .set_draw_offset = sw_set_draw_offset,
    .wide_configure = sw_wide_configure,
    .wide_set_view = sw_wide_set_view,
    .wide_set_target = sw_wide_set_target,
    .wide_disable_target = sw_wide_disable_target,
    .wide_clear = sw_wide_clear,
    .wide_clear_margins = sw_wide_clear_margins,
    .render_wide_display = sw_render_wide_display,
    .wide_dump_full = sw_wide_dump_full,
    .set_depth_triangle = nullptr,
    .hd_texture_note = nullptr,
    .vram_upload_open = nullptr,
    .wide_feedback_rect = sw_wide_feedback_rect,
    .display_mode_changed = nullptr,
    .set_polygon_rect = sw_set_polygon_rect,
    .vram_upload_source = nullptr,
    .vram_upload_begin = nullptr,
    .clut_cache_flush = sw_clut_cache_flush,
};
// Checked while compiling, which the constexpr table allows; the null entries above pass.
static_assert(gr_backend_complete(SW_BACKEND));

extern "C" {

// Tells whether a drawn pixel can reach tmax: 1 when an edge with tmax at both ends is a top or
// left one, whose pixels are drawn. For (0,0), (10,0), (0,10), values 20, 4, 20 put tmax on the
// left edge and give 1; values 0, 10, 0 give 0.
int psx_uv_max_sampled(const int* xs, const int* ys, const int* ts, int tmax) {
    float A = float(ys[2] - ys[0]) * float(xs[1] - xs[0]) - float(xs[2] - xs[0]) * float(ys[1] - ys[0]);
    if (A == 0.0f) return 1;
    static const int edges[3][2] = {{0, 1}, {1, 2}, {2, 0}};
    for (const auto& e : edges) {
        if (ts[e[0]] != tmax || ts[e[1]] != tmax) continue;
        int dx = xs[e[1]] - xs[e[0]], dy = ys[e[1]] - ys[e[0]];
        // The sign of A gives the winding, and with it the direction in which a top or left edge
        // runs.
        bool counts =
            A > 0 ? ((dx == 0 && dy < 0) || (dx > 0 && dy == 0)) : ((dx == 0 && dy > 0) || (dx < 0 && dy == 0));
        if (counts) return 1;
    }
    return 0;
}

// Sets the range of texels the triangle may sample on each axis. It reads perspective_valid, so
// sw_set_perspective_triangle must come first for the same triangle.
void sw_tri_uv_limits(const int* xs, const int* ys, const int* us, const int* vs) {
    const int* axes[2] = {us, vs};
    for (int ax = 0; ax < 2; ax++) {
        const int* T = axes[ax];
        int tmin = std::min({T[0], T[1], T[2]}), tmax = std::max({T[0], T[1], T[2]});
        if (g_sw.perspective_valid) {
            if (tmin < tmax) tmax = tmax + psx_uv_max_sampled(xs, ys, T, tmax) - 1;
        } else {
            int32_t A = (xs[1] - xs[0]) * (ys[2] - ys[0]) - (xs[2] - xs[0]) * (ys[1] - ys[0]);
            // Gx is the x gradient times A with its sign turned, Gy the y gradient times A. If
            // just one is non-zero the texture runs along a screen axis, and D takes that
            // gradient's sign once A's is removed.
            int32_t Gx = (ys[2] - ys[1]) * T[0] + (ys[0] - ys[2]) * T[1] + (ys[1] - ys[0]) * T[2];
            int32_t Gy = (xs[1] - xs[0]) * T[2] + (xs[2] - xs[1]) * T[0] + (xs[0] - xs[2]) * T[1];
            int32_t D = 0;
            if (A != 0) {
                if (Gx == 0) D = Gy;
                else if (Gy == 0) D = -Gx;
                if (A < 0) D = -D;
            }
            // The right or bottom end is not drawn, so its value is dropped. For x = 0, 16, 0 and
            // y = 0, 0, 16, u = 0, 16, 0 gives 0-15 and the mirrored 16, 0, 16 gives 1-16. A
            // constant axis is left alone, or its range would become empty.
            if (tmin < tmax) {
                if (D == 0) tmax = tmax + psx_uv_max_sampled(xs, ys, T, tmax) - 1;
                else if (D > 0) tmax = tmax - 1;
                else tmin = tmin + 1;
            }
        }
        sw_set_uv_lim(ax, tmin, tmax);
    }
}

}  // extern "C"
