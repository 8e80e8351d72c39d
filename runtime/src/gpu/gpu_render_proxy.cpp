// The recording table the forwarders call while the render thread runs:
// each drawing and state call is written into the render ring for the render
// thread to replay; calls that read VRAM or the display take the render
// thread (the hold) and run here; the scale, the drawing area and the
// native-wide targets are answered from mirrors kept as the records are
// written, so that asking never waits for the render thread.
#include <algorithm>
#include <bit>
#include <cstring>

#include "gpu/gpu_render_thread.h"
#include "gpu/gpu_state.h"
#include "gpu/render_ring.h"
#include "psx_gpu.h"
#include "psx_widescreen.h"

namespace rth {

const GpuRendererBackend* T() { return s_rt.hooks.table; }

namespace {

uint64_t block_bits(int x0, int x1) {
    const int b0 = x0 >> 4, b1 = x1 >> 4;
    return (b1 - b0 >= 63) ? ~0ull : (((2ull << (b1 - b0)) - 1) << b0);
}

bool maybe_drawn(int x, int y, int w, int h) {
    x &= 1023, y &= 511;
    if (x + w > 1024 || y + h > 512) return true;
    const uint64_t bits = block_bits(x, x + w - 1);
    for (int b = y >> 4; b <= ((y + h - 1) >> 4); b++)
        if (s_rt.maybe_drawn[b] & bits) return true;
    return false;
}

void mark_tri(int x0, int y0, int x1, int y1, int x2, int y2) {
    mark(std::min({x0, x1, x2}), std::min({y0, y1, y2}), std::max({x0, x1, x2}), std::max({y0, y1, y2}));
}

void count_hold(const char* label) {
    if (!label) label = "?";
    for (Hold& h : s_rt.holds) {
        if (!h.label) h.label = label;
        if (h.label == label || !std::strcmp(h.label, label)) {
            h.count++;
            return;
        }
    }
    s_rt.holds[std::size(s_rt.holds) - 1].count++;  // the last reason counts the rest too
}

template <typename... A>
bool rec_flags(uint16_t op, uint16_t flags, A... a) {
    const int32_t w[] = {int32_t(a)...};
    void* p = rt_cmd_begin(op, flags, sizeof w);
    if (!p) return false;
    std::memcpy(p, w, sizeof w);
    rt_cmd_commit();
    return true;
}

template <typename... A>
bool rec(uint16_t op, A... a) {
    return rec_flags(op, 0, a...);
}

// The widescreen layer's context goes ahead of the records that need it,
// whenever it changed while a native-wide width is configured.
void send_ws_context() {
    if (s_rt.m.wide.width <= 0) return;
    const int flat = gpu_ws_nw_flat_backdrop_enabled() ? 1 : 0;
    const int full = gpu_ws_background_requires_full_composite() ? 1 : 0;
    if (flat == s_rt.ws_sent[0] && full == s_rt.ws_sent[1]) return;
    if (rec(kWideContext, flat, full)) s_rt.ws_sent[0] = flat, s_rt.ws_sent[1] = full;
}

// Whether the renderer has, or will make, a target for this frame buffer
// column: its own rule for a new one (a free slot, within the GPU's size
// limit; clears make none while the widescreen ablation is on).
bool wide_register(int base, bool clearing) {
    GrWideState& w = s_rt.m.wide;
    if (w.width <= 0 || (clearing && w.ablate == 1)) return false;
    for (int b : w.base)
        if (b == base) return true;
    if (w.max_dim > 0 && (w.width * w.scale > w.max_dim || 512 * w.scale > w.max_dim)) return false;
    for (int& b : w.base)
        if (b < 0) {
            b = base;
            return true;
        }
    return false;
}

void wide_forget_targets() {
    for (int& b : s_rt.m.wide.base) b = -1;
    s_rt.m.wide.current = 0;
}

}  // namespace

void mark(int x0, int y0, int x1, int y1) {
    x0 = x0 < 0 ? 0 : x0, y0 = y0 < 0 ? 0 : y0, x1 = x1 > 1023 ? 1023 : x1, y1 = y1 > 511 ? 511 : y1;
    if (x0 > x1 || y0 > y1) return;
    const uint64_t bits = block_bits(x0, x1);
    for (int b = y0 >> 4; b <= (y1 >> 4); b++) s_rt.maybe_drawn[b] |= bits;
}

// The renderer brought the CPU copy up to date over this rectangle (whole
// blocks, as it reads them back).
void caught_up(int x, int y, int w, int h) {
    x &= 1023, y &= 511;
    if (w <= 0 || h <= 0) return;
    if (x + w > 1024 || y + h > 512) {
        if (w >= 1024 && h >= 512) std::memset(s_rt.maybe_drawn, 0, sizeof s_rt.maybe_drawn);
        return;
    }
    const uint64_t bits = block_bits(x, x + w - 1);
    for (int b = y >> 4; b <= ((y + h - 1) >> 4); b++) s_rt.maybe_drawn[b] &= ~bits;
}

void take(const char* label) {
    if (!rt_running() || rt_held() || rt_on_render_thread()) return;
    count_hold(label);
    rt_acquire(label);
    if (s_rt.hooks.rebind_vram) s_rt.hooks.rebind_vram(s_rt.pub);
}

bool threaded() { return rt_running() && !rt_held() && !rt_on_render_thread(); }

// A displayed 24-bit frame is scanned out of the CPU copy, so while it shows
// the emulation thread renders itself.
bool recording() {
    if (!threaded()) return false;
    if (gpu_display_is_depth24()) {
        s_rt.d24_seen = true;
        take("depth24");
        return false;
    }
    send_ws_context();
    return true;
}

void mirror_from_renderer() {
    Mirror& m = s_rt.m;
    m.scale = T()->scale();
    T()->get_draw_area(&m.area[0], &m.area[1], &m.area[2], &m.area[3]);
    m.wide = GrWideState{};
    for (int& b : m.wide.base) b = -1;
    if (s_rt.hooks.wide_state) s_rt.hooks.wide_state(&m.wide);
}

// The verdicts exist only while the emulation thread decodes the command,
// so they travel with the record; untextured primitives need none.
uint16_t prim_tags(bool textured) {
    if (s_rt.m.wide.width <= 0 || !g_ws_bd_stretch_on) return 0;
    uint16_t f = 1;
    if (!textured) return f;
    if (g_ws_bd_phase_mode) f |= uint16_t((psx_ws_prim_in_backdrop() & 3) << 2);
    else if (psx_ws_prim_is_tagged()) f |= 2;
    return f;
}

}  // namespace rth

using namespace rth;

namespace {

// Records the call (after `pre`, which keeps the mirrors), or runs it here
// when the render thread is held or the record does not fit.
#define RT_RECORD(op, flags, pre, fn, ...)                 \
    do {                                                   \
        if (recording()) {                                 \
            pre;                                           \
            if (rec_flags(op, flags, __VA_ARGS__)) return; \
            take("oversize");                              \
        }                                                  \
        T()->fn(__VA_ARGS__);                              \
    } while (0)
#define RT_CALL(op, fn, ...) RT_RECORD(op, 0, (void)0, fn, __VA_ARGS__)
#define RT_DRAW(op, textured, fn, ...) RT_RECORD(op, prim_tags(textured), (void)0, fn, __VA_ARGS__)

// Runs the call here after taking the render thread.
#define RT_DIRECT(label, fn, ...)    \
    do {                             \
        take(label);                 \
        return T()->fn(__VA_ARGS__); \
    } while (0)

// Float arguments travel as their bit patterns.
int32_t fbits(float f) { return std::bit_cast<int32_t>(f); }

void rtb_init(uint16_t* vram) { RT_DIRECT("init", init, vram); }
void rtb_set_scale(int s) { RT_DIRECT("set_scale", set_scale, s); }
int rtb_scale(void) { return threaded() ? s_rt.m.scale : T()->scale(); }
int rtb_set_texture_filter(int en) { RT_DIRECT("set_texture_filter", set_texture_filter, en); }
int rtb_texture_filter(void) { return T()->texture_filter(); }
void rtb_set_semi(int en, int mode) { RT_CALL(kSetSemi, set_semi_transparency, en, mode); }
void rtb_set_mask(int set, int check) { RT_CALL(kSetMask, set_mask_bits, set, check); }
void rtb_set_window(uint32_t w) { RT_CALL(kSetWindow, set_texture_window, w); }
void rtb_set_modulation(int r, int g, int b, int raw) { RT_CALL(kSetModulation, set_color_modulation, r, g, b, raw); }
void rtb_set_precise(int en, int x0, int y0, int x1, int y1, int x2, int y2) {
    if (T()->set_precise_triangle) RT_CALL(kSetPrecise, set_precise_triangle, en, x0, y0, x1, y1, x2, y2);
}
void rtb_set_perspective(int en, float q0, float q1, float q2) {
    if (!T()->set_perspective_triangle) return;
    if (recording() && rec(kSetPerspective, en, fbits(q0), fbits(q1), fbits(q2))) return;
    take("oversize");
    T()->set_perspective_triangle(en, q0, q1, q2);
}
void rtb_set_depth(int mode, float z0, float z1, float z2) {
    if (!T()->set_depth_triangle) return;
    if (recording() && rec(kSetDepth, mode, fbits(z0), fbits(z1), fbits(z2))) return;
    take("oversize");
    T()->set_depth_triangle(mode, z0, z1, z2);
}
void rtb_set_dither(int en) {
    if (T()->set_dither) RT_CALL(kSetDither, set_dither, en != 0 ? 1 : 0);
}
void rtb_set_polygon_rect(int flag) {
    if (T()->set_polygon_rect) RT_CALL(kSetPolygonRect, set_polygon_rect, flag);
}
void rtb_fill(int x, int y, int w, int h, uint16_t c) {
    mark(x & 1023, y & 511, (x & 1023) + w - 1, (y & 511) + h - 1);
    if (((x & 1023) + w > 1024) || ((y & 511) + h > 512)) mark(0, 0, 1023, 511);
    RT_CALL(kFill, fill_rect, x, y, w, h, c);
}
void rtb_copy(int sx, int sy, int dx, int dy, int w, int h) {
    mark(dx & 1023, dy & 511, (dx & 1023) + w - 1, (dy & 511) + h - 1);
    if (((dx & 1023) + w > 1024) || ((dy & 511) + h > 512)) mark(0, 0, 1023, 511);
    RT_CALL(kCopy, copy_rect, sx, sy, dx, dy, w, h);
}
void rtb_flat_tri(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t c) {
    mark_tri(x0, y0, x1, y1, x2, y2);
    RT_DRAW(kFlatTri, false, draw_flat_triangle, x0, y0, x1, y1, x2, y2, c);
}
void rtb_gouraud_tri(int x0, int y0, uint32_t c0, int x1, int y1, uint32_t c1, int x2, int y2, uint32_t c2) {
    mark_tri(x0, y0, x1, y1, x2, y2);
    RT_DRAW(kGouraudTri, false, draw_gouraud_triangle, x0, y0, c0, x1, y1, c1, x2, y2, c2);
}
void rtb_tex_tri(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2, int u2, int v2,
                 uint16_t cx, uint16_t cy, uint16_t page) {
    mark_tri(x0, y0, x1, y1, x2, y2);
    RT_DRAW(kTexTri, true, draw_textured_triangle, x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, cx, cy, page);
}
void rtb_shaded_tex_tri(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1, int v1, uint32_t c1,
                        int x2, int y2, int u2, int v2, uint32_t c2, uint16_t cx, uint16_t cy, uint16_t page, int raw) {
    mark_tri(x0, y0, x1, y1, x2, y2);
    RT_DRAW(kShadedTexTri, true, draw_shaded_textured_triangle, x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2,
            c2, cx, cy, page, raw);
}
void rtb_flat_rect(int x, int y, int w, int h, uint16_t c) {
    mark(x, y, x + w - 1, y + h - 1);
    RT_DRAW(kFlatRect, false, draw_flat_rect, x, y, w, h, c);
}
void rtb_tex_rect(int x, int y, int w, int h, int u, int v, uint16_t cx, uint16_t cy, uint16_t page) {
    mark(x, y, x + w - 1, y + h - 1);
    RT_DRAW(kTexRect, true, draw_textured_rect, x, y, w, h, u, v, cx, cy, page);
}
void rtb_tex_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, uint16_t cx, uint16_t cy,
                         uint16_t page) {
    mark(x, y, x + w - 1, y + h - 1);
    RT_DRAW(kTexRectScaled, true, draw_textured_rect_scaled, x, y, w, h, u0, v0, u1, v1, cx, cy, page);
}
void rtb_line(int x0, int y0, int x1, int y1, uint16_t c) {
    mark(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1));
    RT_DRAW(kLine, false, draw_line, x0, y0, x1, y1, c);
}
void rtb_shaded_line(int x0, int y0, uint32_t c0, int x1, int y1, uint32_t c1) {
    mark(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1));
    RT_DRAW(kShadedLine, false, draw_shaded_line, x0, y0, c0, x1, y1, c1);
}
int rtb_render_display(uint32_t* dst, int pitch, int x, int y, int w, int h) {
    RT_DIRECT("render_display", render_display, dst, pitch, x, y, w, h);
}
int rtb_render_display_hires(uint32_t* dst, int pitch, int x, int y, int w, int h) {
    RT_DIRECT("render_display_hires", render_display_hires, dst, pitch, x, y, w, h);
}
void rtb_vram_write(int x, int y, uint16_t p) {
    mark(x & 1023, y & 511, x & 1023, y & 511);
    RT_CALL(kVramWrite, vram_write, x, y, p);
}
uint16_t rtb_vram_read(int x, int y) { RT_DIRECT("vram_read", vram_read, x, y); }
void rtb_transfer_in(int x, int y, int w, int h, const uint16_t* src) {
    if (recording() && w > 0 && h > 0 && src) {
        const uint32_t bytes = 16 + uint32_t(w) * uint32_t(h) * 2;
        if (int32_t* p = static_cast<int32_t*>(rt_cmd_begin(kTransferIn, 0, bytes))) {
            p[0] = x, p[1] = y, p[2] = w, p[3] = h;
            std::memcpy(p + 4, src, size_t(w) * size_t(h) * 2);
            rt_cmd_commit();
            return;
        }
    }
    take("transfer_in");
    T()->vram_transfer_in(x, y, w, h, src);
}
void rtb_transfer_out(int x, int y, int w, int h, uint16_t* dst) {
    take("transfer_out");
    T()->vram_transfer_out(x, y, w, h, dst);
    caught_up(x, y, w, h);
}
void rtb_set_draw_area(int l, int t, int r, int b) {
    RT_RECORD(kSetDrawArea, 0, (s_rt.m.area[0] = l, s_rt.m.area[1] = t, s_rt.m.area[2] = r, s_rt.m.area[3] = b),
              set_draw_area, l, t, r, b);
}
void rtb_get_draw_area(int* l, int* t, int* r, int* b) {
    if (!threaded()) return T()->get_draw_area(l, t, r, b);
    if (l) *l = s_rt.m.area[0];
    if (t) *t = s_rt.m.area[1];
    if (r) *r = s_rt.m.area[2];
    if (b) *b = s_rt.m.area[3];
}
void rtb_set_draw_offset(int x, int y) { RT_CALL(kSetDrawOffset, set_draw_offset, x, y); }

// Native-wide targets: recorded, with the mirrors following the renderer's
// own rules (a new width forgets every target).
void rtb_wide_configure(int w, int off) {
    RT_RECORD(kWideConfigure, 0,
              (w <= 0 || w != s_rt.m.wide.width ? wide_forget_targets() : void(), s_rt.m.wide.width = std::max(w, 0),
               s_rt.m.wide.offset = w > 0 ? std::max(off, 0) : 0),
              wide_configure, w, off);
}
void rtb_wide_set_view(int en, int shift, int pad_l, int pad_r) {
    RT_CALL(kWideSetView, wide_set_view, en, shift, pad_l, pad_r);
}
void rtb_wide_set_target(int base) {
    RT_RECORD(kWideSetTarget, 0, (s_rt.m.wide.current = wide_register(base, false) ? 1 : 0), wide_set_target, base);
}
void rtb_wide_disable_target(void) {
    if (recording()) {
        s_rt.m.wide.current = 0;
        if (rec(kWideDisableTarget, 0)) return;
        take("oversize");
    }
    T()->wide_disable_target();
}
void rtb_wide_clear(int base, int y, int h, uint16_t c) {
    RT_RECORD(kWideClear, 0, wide_register(base, true), wide_clear, base, y, h, c);
}
void rtb_wide_clear_margins(int base, int y, int h, uint16_t c, int sides) {
    RT_RECORD(kWideClearMargins, 0, (void)(s_rt.m.wide.offset > 0 && wide_register(base, true)), wide_clear_margins,
              base, y, h, c, sides);
}
int rtb_render_wide_display(uint32_t* dst, int pitch, int base, int y, int h) {
    RT_DIRECT("render_wide_display", render_wide_display, dst, pitch, base, y, h);
}
int rtb_wide_dump_full(uint32_t* dst, int capacity, int* w, int* h, int base) {
    RT_DIRECT("wide_dump_full", wide_dump_full, dst, capacity, w, h, base);
}
void rtb_wide_feedback_rect(int src, int sx, int sy, int dx, int dy, int w, int h, int r, int g, int b, int raw,
                            int blend) {
    RT_CALL(kWideFeedback, wide_feedback_rect, src, sx, sy, dx, dy, w, h, r, g, b, raw, blend);
}

// The HD texture hooks run where the backend runs, in the recorded order.
void rtb_hd_note(int kind, int x, int y, int w, int h, int sx, int sy) {
    if (recording() && rec(kHdTextureNote, kind, x, y, w, h, sx, sy)) return;
    take("oversize");
    gr_hd_texture_run_note(kind, x, y, w, h, sx, sy);
}
// The renderer's 24-bit display mode is entered and left on the emulation
// thread: only a change to or from a 24-bit display takes the thread.
void rtb_display_mode_changed(void) {
    if (!T()->display_mode_changed) return;
    const bool d24 = gpu_display_is_depth24() != 0;
    if (threaded()) {
        if (!d24 && !s_rt.d24_seen) return;
        take(d24 ? "depth24" : "display_mode_changed");
    }
    s_rt.d24_seen = d24;
    T()->display_mode_changed();
}
// The kind of the next transfer, kept in order with the transfers.
void rtb_upload_source(int kind) {
    if (T()->vram_upload_source) RT_CALL(kUploadSource, vram_upload_source, kind);
}
void rtb_upload_begin(int x, int y, int w, int h) {
    if (!maybe_drawn(x, y, w, h)) return;
    take("upload_begin");
    if (T()->vram_upload_begin) T()->vram_upload_begin(x, y, w, h);
    caught_up(x, y, w, h);
}

// In order with the draws: the renderer's CPU-side copy keeps a palette cache.
void rtb_clut_cache_flush(void) {
    if (!T()->clut_cache_flush) return;
    if (recording()) {
        if (rec_flags(kClutCacheFlush, 0, 0)) return;
        take("oversize");
    }
    T()->clut_cache_flush();
}

const GpuRendererBackend GL_RT_BACKEND = {
    "opengl-render-thread",
    rtb_init,
    rtb_set_scale,
    rtb_scale,
    rtb_set_texture_filter,
    rtb_texture_filter,
    rtb_set_semi,
    rtb_set_mask,
    rtb_set_window,
    rtb_set_modulation,
    rtb_set_precise,
    rtb_set_perspective,
    rtb_set_dither,
    rtb_fill,
    rtb_copy,
    rtb_flat_tri,
    rtb_gouraud_tri,
    rtb_tex_tri,
    rtb_shaded_tex_tri,
    rtb_flat_rect,
    rtb_tex_rect,
    rtb_tex_rect_scaled,
    rtb_line,
    rtb_shaded_line,
    rtb_render_display,
    rtb_render_display_hires,
    rtb_vram_write,
    rtb_vram_read,
    rtb_transfer_in,
    rtb_transfer_out,
    rtb_set_draw_area,
    rtb_get_draw_area,
    rtb_set_draw_offset,
    rtb_wide_configure,
    rtb_wide_set_view,
    rtb_wide_set_target,
    rtb_wide_disable_target,
    rtb_wide_clear,
    rtb_wide_clear_margins,
    rtb_render_wide_display,
    rtb_wide_dump_full,
    // 43 stays empty: the GL renderer has none.
    rtb_set_depth,
    rtb_hd_note,
    nullptr,
    rtb_wide_feedback_rect,
    rtb_display_mode_changed,
    rtb_set_polygon_rect,
    rtb_upload_source,
    rtb_upload_begin,
    rtb_clut_cache_flush,
};

}  // namespace

extern "C" {

const GpuRendererBackend* gr_render_thread_table(void) { return &GL_RT_BACKEND; }

void gr_render_thread_take(const char* label) { take(label); }

int gr_gl_projective_supported(int any_target) {
    if (!s_rt.hooks.projective_supported) return 0;
    // Into a native-wide target only: whether one will be bound when the
    // render thread draws it.
    if (!any_target && threaded()) return s_rt.hooks.projective_supported(1) && s_rt.m.wide.current ? 1 : 0;
    return s_rt.hooks.projective_supported(any_target);
}

void gr_gl_note_wide_triangle_recovery(int n) {
    if (!s_rt.hooks.exec_other) return;
    const int32_t v = n;
    if (recording()) {
        if (void* p = rt_cmd_begin(kWideRecovery, 0, sizeof v)) {
            std::memcpy(p, &v, sizeof v);
            rt_cmd_commit();
            return;
        }
        take("wide_recovery");
    }
    s_rt.hooks.exec_other(kWideRecovery, &v);
}

void gr_gl_draw_projected_triangle(const double* vertices, uint16_t page, uint16_t clut_x, uint16_t clut_y, int raw,
                                   int semi, int perspective) {
    if (!s_rt.hooks.draw_projected || !vertices) return;
    if (recording()) {
        // The pieces are clipped to the drawing area; what a wide target
        // widens it by lies outside VRAM.
        mark(g_gpu.draw_area_left, g_gpu.draw_area_top, g_gpu.draw_area_right, g_gpu.draw_area_bottom);
        if (void* p = rt_cmd_begin(kProjectedTri, prim_tags(true), sizeof(ProjectedRecord))) {
            ProjectedRecord r{};
            std::memcpy(r.v, vertices, sizeof r.v);
            r.page = page, r.clut_x = clut_x, r.clut_y = clut_y;
            r.raw = raw, r.semi = semi, r.perspective = perspective;
            std::memcpy(p, &r, sizeof r);
            rt_cmd_commit();
            return;
        }
    }
    take("projected_oversize");
    s_rt.hooks.draw_projected(vertices, page, clut_x, clut_y, raw, semi, perspective);
}

int gr_render_thread_wide_width(void) {
    if (threaded()) return s_rt.m.wide.width;
    GrWideState w{};
    if (s_rt.hooks.wide_state) s_rt.hooks.wide_state(&w);
    return w.width;
}

int gr_render_thread_wide_has_base(int base) {
    GrWideState w{};
    const GrWideState* s = &s_rt.m.wide;
    if (!threaded()) {
        for (int& b : w.base) b = -1;
        if (s_rt.hooks.wide_state) s_rt.hooks.wide_state(&w);
        s = &w;
    }
    if (s->width <= 0) return 0;
    for (int b : s->base)
        if (b == base) return 1;
    return 0;
}

void gr_render_thread_note_scale_step(int scale) {
    // The renderer makes its targets again at the new scale.
    s_rt.m.scale = scale;
    s_rt.m.wide.scale = scale;
    wide_forget_targets();
}

int gr_render_thread_hold_reasons(const char** labels, uint64_t* counts, int max) {
    Hold sorted[std::size(s_rt.holds)];
    int n = 0;
    for (const Hold& h : s_rt.holds)
        if (h.label && h.count) sorted[n++] = h;
    // Insertion sort: the run report asks from a signal handler too.
    for (int i = 1; i < n; i++)
        for (int j = i; j > 0 && sorted[j].count > sorted[j - 1].count; j--) std::swap(sorted[j], sorted[j - 1]);
    n = std::min(n, std::max(max, 0));
    for (int i = 0; i < n; i++) {
        if (labels) labels[i] = sorted[i].label;
        if (counts) counts[i] = sorted[i].count;
    }
    return n;
}

}  // extern "C"
