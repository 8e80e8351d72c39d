// Software rasteriser: native-wide surfaces. Every primitive is drawn once
// more into the surface of the display buffer being drawn, a buffer as tall
// as VRAM and wider than the picture by a margin each side, so what the game
// draws past the screen edges survives to be shown.
#include <cstdlib>
#include <cstring>

#include "gpu/sw_raster_internal.h"

// Keeps a few heap-allocated pixel surfaces, each found by an integer key, and turns the selected
// one into a raster target. A positive width must be configured before a surface can be made;
// selecting a key then sets the current surface that drawing and the feedback copy write to.
// Clears, display and dump look surfaces up by key and leave that selection alone. Sizes and row
// strides come from the shared width and g_sw.scale, so surfaces must be freed before the scale
// changes.
SwWide g_sw_wide;

namespace {

void free_surfaces() {
    for (int i = 0; i < kSwWideSurfaces; ++i) {
        std::free(g_sw_wide.surf[i]);
        g_sw_wide.surf[i] = nullptr;
        g_sw_wide.base[i] = -1;
    }
    // The current pointer aliases one of the freed slots, so a target must be selected again
    // before drawing resumes.
    g_sw_wide.cur = nullptr;
}

// Scale counts twice, for columns and rows: width 400 at scale 2 gives 800 * 1024 = 819200 pixels.
size_t surface_pixels() { return size_t(g_sw_wide.w) * g_sw.scale * 512 * g_sw.scale; }

// The surface for key, made when missing and make is set; null without one.
uint16_t* surface_for(int key, bool make) {
    SwWide& W = g_sw_wide;
    if (W.w <= 0) return nullptr;
    for (int i = 0; i < kSwWideSurfaces; ++i)
        if (W.surf[i] && W.base[i] == key) return W.surf[i];
    if (!make) return nullptr;
    for (int i = 0; i < kSwWideSurfaces; ++i) {
        if (W.surf[i]) continue;
        W.surf[i] = static_cast<uint16_t*>(std::calloc(surface_pixels(), sizeof(uint16_t)));
        if (!W.surf[i]) return nullptr;
        W.base[i] = key;
        return W.surf[i];
    }
    return nullptr;  // four surfaces live: no eviction
}

// Takes y and h in native rows but col0 and col1 in scaled columns, col1 exclusive. Only rows are
// clamped, so callers must keep columns within the width. At scale 2, y = -4 and h = 10 fill rows
// 0 to 11.
void fill_rows(uint16_t* s, int y, int h, int col0, int col1, uint16_t colour) {
    const int sc = g_sw.scale, width = g_sw_wide.w * sc;
    const int r0 = std::max(0, y * sc), r1 = std::min(512 * sc, (y + h) * sc);
    for (int r = r0; r < r1; ++r)
        for (int c = col0; c < col1; ++c) s[size_t(r) * width + c] = colour;
}

}  // namespace

bool sw_wide_target(RasterTarget* t, int* dx) {
    const SwWide& W = g_sw_wide;
    if (!W.cur || W.w <= 0) return false;
    const int s = g_sw.scale;
    const int pad_l = W.view_enabled ? W.pad_left : 0, pad_r = W.view_enabled ? W.pad_right : 0;
    *t = RasterTarget{
        W.cur, W.w * s, 512 * s, s, pad_l * s, s * g_sw.clip_y1, (W.w - pad_r) * s - 1, s * g_sw.clip_y2 + s - 1};
    *dx = W.view_shift + W.off - W.cur_base;
    return true;
}

void sw_wide_free_all(void) { free_surfaces(); }

extern "C" {

void sw_wide_configure(int width, int margin) {
    SwWide& W = g_sw_wide;
    if (width <= 0) {
        free_surfaces();
        W.w = W.off = 0;
        return;
    }
    // The width fixes both allocation size and stride; a change of margin alone keeps the surfaces
    // and their pixels.
    if (width != W.w) free_surfaces();
    W.w = width;
    W.off = margin;
}

void sw_wide_set_view(int enabled, int shift, int pad_left, int pad_right) {
    SwWide& W = g_sw_wide;
    W.view_enabled = enabled != 0;
    // Zeroed when disabled because the feedback copy adds the shift without testing view_enabled.
    W.view_shift = enabled ? shift : 0;
    W.pad_left = enabled ? pad_left : 0;
    W.pad_right = enabled ? pad_right : 0;
}

void sw_wide_set_target(int key) {
    // Null when no slot or memory is left; sw_wide_target then returns false.
    g_sw_wide.cur = surface_for(key, true);
    g_sw_wide.cur_base = key;
}

void sw_wide_disable_target(void) { g_sw_wide.cur = nullptr; }

int sw_wide_width(void) { return g_sw_wide.w; }

void sw_wide_clear(int key, int y, int h, uint16_t colour) {
    if (uint16_t* s = surface_for(key, true)) fill_rows(s, y, h, 0, g_sw_wide.w * g_sw.scale, colour);
}

void sw_wide_clear_margins(int key, int y, int h, uint16_t colour, int flags) {
    const int m = g_sw_wide.off * g_sw.scale, w = g_sw_wide.w * g_sw.scale;
    // Margins that would meet or overlap leave no picture between them, so nothing is cleared.
    if (m <= 0 || 2 * m >= w) return;
    uint16_t* s = surface_for(key, true);
    if (!s) return;
    if (flags & 1) fill_rows(s, y, h, 0, m, colour);
    if (flags & 2) fill_rows(s, y, h, w - m, w, colour);
}

void sw_wide_feedback_rect(int src_key, int sx, int sy, int dx, int dy, int w, int h, int r, int g, int b, int raw,
                           int blend) {
    const SwWide& W = g_sw_wide;
    uint16_t* src = surface_for(src_key, false);
    if (W.w <= 0 || !src || !W.cur || W.cur == src || w <= 0 || h <= 0) return;
    const int s = g_sw.scale, width = W.w * s;
    // The blend state is global, so it is borrowed for the copy and must be restored on every path
    // out below.
    const int saved_on = g_sw.semi_trans_enabled, saved_mode = g_sw.semi_trans_mode;
    g_sw.semi_trans_enabled = blend >= 0;
    if (blend >= 0) g_sw.semi_trans_mode = blend;
    const int src_col = s * (sx + W.off + W.view_shift - src_key),
              dst_col = s * (dx + W.view_shift + W.off - W.cur_base);
    for (int row = 0; row < h * s; ++row) {
        const int srow = sy * s + row, drow = dy * s + row;
        if (srow < 0 || srow >= 512 * s || drow < 0 || drow >= 512 * s) continue;
        for (int k = 0; k < w * s; ++k) {
            const int sc = src_col + k, dc = dst_col + k;
            if (sc < 0 || sc >= width || dc < 0 || dc >= width) continue;
            const uint16_t p = src[size_t(srow) * width + sc];
            // Zero texels, including untouched parts of a fresh surface, leave the destination as
            // it is.
            if (p == 0) continue;
            sw_put_textured(W.cur + size_t(drow) * width + dc, uint16_t(p | 0x8000), r >> 3, g >> 3, b >> 3, raw);
        }
    }
    g_sw.semi_trans_enabled = saved_on;
    g_sw.semi_trans_mode = saved_mode;
}

int sw_render_wide_display(uint32_t* dst, int pitch, int key, int y, int h) {
    const uint16_t* s = surface_for(key, false);
    const int sc = g_sw.scale, width = g_sw_wide.w * sc;
    if (!s || !dst || width <= 0 || h <= 0) return 0;
    for (int i = 0; i < h * sc; ++i) {
        // Rows past the surface repeat its edge row: at scale 1, y = 500 and h = 20 show row 511
        // for the last eight. Pitch is in bytes.
        const int row = std::clamp(y * sc + i, 0, 512 * sc - 1);
        uint32_t* out = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(dst) + size_t(i) * pitch);
        for (int c = 0; c < width; ++c) out[c] = sw_host_pixel(s[size_t(row) * width + c]);
    }
    return width * h * sc;
}

int sw_wide_dump_full(uint32_t* dst, int capacity, int* w, int* h, int key) {
    const uint16_t* s = surface_for(key, false);
    if (!s || !dst || g_sw_wide.w <= 0 || size_t(capacity) < surface_pixels()) return 0;
    const size_t n = surface_pixels();
    for (size_t i = 0; i < n; ++i) dst[i] = sw_host_pixel(s[i]);
    if (w) *w = g_sw_wide.w * g_sw.scale;
    if (h) *h = 512 * g_sw.scale;
    return int(n);
}

}  // extern "C"
