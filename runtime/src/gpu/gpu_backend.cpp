// Renderer selection and the gr_* forwarders. The OpenGL renderer registers
// its table once its context is ready; no Vulkan renderer is linked, so that
// kind falls back to the software rasteriser. The HD texture session, once
// configured, registers hooks that see every change of VRAM.
#include "gpu/gpu_backend.h"

#include <algorithm>
#include <cstdio>

#include "common/log.h"

namespace {

// Sends each gr_* call to the renderer table in force, and tells the HD texture hooks which part
// of VRAM a call changed. gr_set_backend picks the table, and gr_refresh_backend swaps the render
// thread's recording table in or out without changing the kind. Both paths share s_gr, which also
// keeps copies of the drawing state the hooks are given. The hooks and the VRAM pointer can arrive
// in either order, as gr_init and gr_register_hd_texture_hooks each bind what the other left.
struct BackendState {
    const GpuRendererBackend* b = &SW_BACKEND;
    // The kind in force, 0 software or 1 OpenGL. It stays the same while b points at the recording
    // table.
    int effective = 0;
    void (*record_stop)(void) = nullptr;
    uint32_t hd_texture_window = 0;
    int hd_semi = 0;
    int hd_perspective = 0;
    const GrHdTextureHooks* hd = nullptr;
    uint16_t* vram = nullptr;
};

BackendState s_gr;

// One step per slot: the current table's operation, skipped where an
// optional slot is empty (a result is then 0).
namespace call {
// A required slot is called without a test, so every table must fill it.
#define GR_CALL_REQ(name, R, args) s_gr.b->name args
#define GR_CALL_OPT(name, R, args) (s_gr.b->name ? s_gr.b->name args : R())
// The need column is pasted onto GR_CALL_ and so picks the required or the optional form; gr, rt,
// ring, grr and kind play no part in this expansion.
#define GR_STEP(name, R, need, gr, rt, ring, grr, kind, params, args) \
    inline R name params { return GR_CALL_##need(name, R, args); }
GR_BACKEND_OPS(GR_STEP)
#undef GR_STEP
#undef GR_CALL_OPT
#undef GR_CALL_REQ
}  // namespace call

bool hd_on() { return s_gr.hd && s_gr.hd->active(); }

// A hook runs where the backend runs: recorded for the render thread, or now.
void hd_note(int kind, int x, int y, int w, int h, int sx = 0, int sy = 0) {
    // The table in force decides: one with an hd_texture_note slot takes the note itself,
    // otherwise the hook runs before this returns.
    if (s_gr.b->hd_texture_note) call::hd_texture_note(kind, x, y, w, h, sx, sy);
    else gr_hd_texture_run_note(kind, x, y, w, h, sx, sy);
}

// What a primitive drew over: its bounds, which the decoder has already moved
// by the drawing offset, clipped to the drawing area the renderer in force holds.
void hd_drawn(const int* xs, const int* ys, int n) {
    if (!hd_on()) return;
    int x0 = xs[0], x1 = xs[0], y0 = ys[0], y1 = ys[0];
    for (int i = 1; i < n; i++) {
        x0 = std::min(x0, xs[i]), x1 = std::max(x1, xs[i]);
        y0 = std::min(y0, ys[i]), y1 = std::max(y1, ys[i]);
    }
    int left, top, right, bottom;
    gr_get_draw_area(&left, &top, &right, &bottom);
    x0 = std::max(x0, left), y0 = std::max(y0, top);
    x1 = std::min(x1, right), y1 = std::min(y1, bottom);
    // The edges are inclusive, hence the + 1: a shape from x 10 to 50 in an area ending at 31
    // notes x 10, width 22. A shape wholly outside the area notes nothing.
    if (x0 <= x1 && y0 <= y1) hd_note(0, x0, y0, x1 - x0 + 1, y1 - y0 + 1);
}

void hd_rect_drawn(int x, int y, int w, int h) {
    // An empty rectangle has to stop here: a width of 0 would give the corners x and x - 1, which
    // hd_drawn would sort into two columns.
    if (w <= 0 || h <= 0) return;
    const int xs[2] = {x, x + w - 1}, ys[2] = {y, y + h - 1};
    hd_drawn(xs, ys, 2);
}

// Backends other than the OpenGL one take no replacements; their textured
// draws are still offered to the dumper.
void hd_observe(const int* us, const int* vs, int n, uint16_t clut_x, uint16_t clut_y, uint16_t page) {
    // Asks dump_enabled rather than active, so dumping does not depend on the hooks being active.
    if (s_gr.effective == 1 || !s_gr.hd || !s_gr.hd->dump_enabled()) return;
    // Lowest u, lowest v, highest u, highest v, started inside out so that the first vertex sets
    // all four. Coordinates are clamped to the page: u from 250 to 265 gives 250 to 255.
    int32_t b[4] = {255, 255, 0, 0};
    for (int i = 0; i < n; i++) {
        const int u = std::clamp(us[i], 0, 255), v = std::clamp(vs[i], 0, 255);
        b[0] = std::min(b[0], u), b[2] = std::max(b[2], u);
        b[1] = std::min(b[1], v), b[3] = std::max(b[3], v);
    }
    s_gr.hd->observe_draw(page, clut_x, clut_y, b, s_gr.hd_texture_window, s_gr.hd_semi);
}

}  // namespace

extern "C" {

static const GpuRendererBackend* s_gl_table = nullptr;

// Registering does not switch renderers; that takes gr_set_backend, or gr_refresh_backend when
// OpenGL is already in force.
void gr_register_gl_backend(const GpuRendererBackend* table) { s_gl_table = table; }

int gr_hd_texture_hooks_registered(void) { return s_gr.hd ? 1 : 0; }

void gr_register_hd_texture_hooks(const GrHdTextureHooks* hooks) {
    // Null removes the hooks, after which hd_on is false and notes are dropped.
    s_gr.hd = hooks;
    if (hooks && s_gr.vram) hooks->bind_vram(s_gr.vram);
}

void gr_hd_texture_run_note(int kind, int x, int y, int w, int h, int sx, int sy) {
    const GrHdTextureHooks* hd = s_gr.hd;
    if (!hd) return;
    // The kinds are the numbers passed to hd_note in this file, so both ends must change together.
    // In a copy, x and y are the destination and sx, sy the source.
    switch (kind) {
    case 0: hd->invalidate(x, y, w, h); break;
    case 1: hd->track_upload(x, y, w, h); break;
    case 2: hd->begin_upload(x, y, w, h); break;
    case 3: hd->begin_copy(sx, sy, x, y, w, h); break;
    case 4: hd->end_copy(); break;
    default: break;
    }
}

void gr_set_backend(int kind) {
    // Runs first, while the old table is still in force.
    if (s_gr.record_stop) s_gr.record_stop();
    // The software rasteriser's thread ends before any table replaces the one it records through.
    if (gr_render_thread_software()) gr_render_thread_stop();
    if (kind == 1 || kind == 2) {
        const GpuRendererBackend* t = kind == 1 ? s_gl_table : nullptr;
        // While the render thread runs, OpenGL is reached through the recording table, not called
        // directly.
        if (t && gr_render_thread_running()) t = gr_render_thread_table();
        if (t) {
            s_gr.b = t;
            s_gr.effective = kind;
            PSX_I(MAIN, "renderer = opengl (%s)\n", t->name);
            return;
        }
        PSX_W(MAIN,
              kind == 1 ? "renderer = opengl requested but unavailable — falling back to software\n"
                        : "renderer = vulkan requested but unavailable — falling back to software\n");
    }
    s_gr.b = &SW_BACKEND;
    s_gr.effective = 0;
}

int gr_backend(void) { return s_gr.effective; }
int gr_backend_is_software(void) { return s_gr.effective == 0 ? 1 : 0; }
void gr_refresh_backend(void) {
    if (s_gr.effective == 0) {
        // The software rasteriser on the render thread is reached through the recording table.
        const GpuRendererBackend* rt = gr_render_thread_table();
        // On the way back, the table is reset just when it is the recording one, so a table set by
        // gr_backend_table_replace stays.
        if (gr_render_thread_running()) s_gr.b = rt;
        else if (s_gr.b == rt) s_gr.b = &SW_BACKEND;
        return;
    }
    if (s_gr.effective != 1 || !s_gl_table) return;
    s_gr.b = gr_render_thread_running() ? gr_render_thread_table() : s_gl_table;
}
const GpuRendererBackend* gr_backend_table(void) { return s_gr.b; }
void gr_backend_table_replace(const GpuRendererBackend* table) {
    // Changes the table but not the kind, so gr_backend keeps its answer.
    if (table) s_gr.b = table;
}
void gr_record_set_stop_hook(void (*fn)(void)) { s_gr.record_stop = fn; }

void gr_init(uint16_t* vram) {
    s_gr.vram = vram;
    if (s_gr.hd) s_gr.hd->bind_vram(vram);
    call::init(vram);
    // The copies start again at 0, so that a texture window from before gr_init does not reach the
    // next observe_draw.
    s_gr.hd_texture_window = 0;
    s_gr.hd_semi = 0;
    s_gr.hd_perspective = 0;
}

// The forwarders with no work of their own.
#define GR_PLAIN_PLAIN(name, R, params, args) \
    R gr_##name params { return call::name args; }
// An OWN row expands to nothing because its forwarder is written out below; generating it here as
// well would define it twice.
#define GR_PLAIN_OWN(name, R, params, args)
#define GR_PLAIN_NONE(name, R, params, args)
#define GR_PLAIN(name, R, need, gr, rt, ring, grr, kind, params, args) GR_PLAIN_##gr(name, R, params, args)
GR_BACKEND_OPS(GR_PLAIN)
#undef GR_PLAIN
#undef GR_PLAIN_NONE
#undef GR_PLAIN_OWN
#undef GR_PLAIN_PLAIN

void gr_set_semi_transparency(int enabled, int mode) {
    call::set_semi_transparency(enabled, mode);
    s_gr.hd_semi = enabled;
}
void gr_set_texture_window(uint32_t window) {
    call::set_texture_window(window);
    s_gr.hd_texture_window = window;
}
void gr_set_perspective_triangle(int en, float q0, float q1, float q2) {
    s_gr.hd_perspective = (en && q0 > 0 && q1 > 0 && q2 > 0) ? 1 : 0;
    call::set_perspective_triangle(en, q0, q1, q2);
}
void gr_fill_rect(int x, int y, int w, int h, uint16_t c) {
    call::fill_rect(x, y, w, h, c);
    // The rectangle is noted as passed, without the clipping to the drawing area that hd_drawn
    // does.
    if (hd_on()) hd_note(0, x, y, w, h);
}
void gr_copy_rect(int sx, int sy, int dx, int dy, int w, int h) {
    // Asked once and kept, so that a begun copy gets its end note even if the hooks' state changes
    // during the copy.
    const bool hd = hd_on();
    if (hd) hd_note(3, dx, dy, w, h, sx, sy);
    call::copy_rect(sx, sy, dx, dy, w, h);
    if (hd) hd_note(4, 0, 0, 0, 0);
}

void gr_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t c) {
    call::draw_flat_triangle(x0, y0, x1, y1, x2, y2, c);
    s_gr.hd_perspective = 0;
    const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
    hd_drawn(xs, ys, 3);
}
void gr_draw_gouraud_triangle(int x0, int y0, uint32_t c0, int x1, int y1, uint32_t c1, int x2, int y2, uint32_t c2) {
    call::draw_gouraud_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2);
    s_gr.hd_perspective = 0;
    const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
    hd_drawn(xs, ys, 3);
}
void gr_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2, int u2,
                               int v2, uint16_t clut_x, uint16_t clut_y, uint16_t texpage) {
    call::draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y, texpage);
    s_gr.hd_perspective = 0;
    const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2}, us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
    // The draw is offered to the dumper before the note that its target area changed.
    hd_observe(us, vs, 3, clut_x, clut_y, texpage);
    hd_drawn(xs, ys, 3);
}
void gr_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1, int v1,
                                      uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2, uint16_t clut_x,
                                      uint16_t clut_y, uint16_t texpage, int raw) {
    call::draw_shaded_textured_triangle(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2, clut_x, clut_y,
                                        texpage, raw);
    s_gr.hd_perspective = 0;
    const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2}, us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
    hd_observe(us, vs, 3, clut_x, clut_y, texpage);
    hd_drawn(xs, ys, 3);
}
void gr_draw_flat_rect(int x, int y, int w, int h, uint16_t c) {
    call::draw_flat_rect(x, y, w, h, c);
    hd_rect_drawn(x, y, w, h);
}
void gr_draw_textured_rect(int x, int y, int w, int h, int u, int v, uint16_t clut_x, uint16_t clut_y,
                           uint16_t texpage) {
    call::draw_textured_rect(x, y, w, h, u, v, clut_x, clut_y, texpage);
    // The last texel is inclusive: u 32 with width 16 covers 32 to 47.
    const int us[2] = {u, u + w - 1}, vs[2] = {v, v + h - 1};
    if (w > 0 && h > 0) hd_observe(us, vs, 2, clut_x, clut_y, texpage);
    hd_rect_drawn(x, y, w, h);
}
void gr_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, uint16_t clut_x,
                                  uint16_t clut_y, uint16_t texpage) {
    call::draw_textured_rect_scaled(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, texpage);
    // The far coordinate is one past the end when it runs forward, so 0 to 64 covers 0 to 63. A
    // mirrored span keeps its end as given.
    const int us[2] = {u0, u1 > u0 ? u1 - 1 : u1}, vs[2] = {v0, v1 > v0 ? v1 - 1 : v1};
    if (w > 0 && h > 0) hd_observe(us, vs, 2, clut_x, clut_y, texpage);
    hd_rect_drawn(x, y, w, h);
}
void gr_draw_line(int x0, int y0, int x1, int y1, uint16_t c) {
    call::draw_line(x0, y0, x1, y1, c);
    const int xs[2] = {x0, x1}, ys[2] = {y0, y1};
    // Notes the line's whole bounding box: a diagonal from 0,0 to 9,9 marks 10 by 10 pixels.
    hd_drawn(xs, ys, 2);
}
void gr_draw_shaded_line(int x0, int y0, uint32_t c0, int x1, int y1, uint32_t c1) {
    call::draw_shaded_line(x0, y0, c0, x1, y1, c1);
    const int xs[2] = {x0, x1}, ys[2] = {y0, y1};
    hd_drawn(xs, ys, 2);
}
void gr_vram_write(int x, int y, uint16_t pixel) {
    call::vram_write(x, y, pixel);
    if (hd_on()) hd_note(0, x, y, 1, 1);
}
// Read from the table in force, so the answer can change with the backend.
int gr_wide_supported(void) { return s_gr.b->render_wide_display ? 1 : 0; }

void gr_vram_upload_begin(int x, int y, int w, int h) {
    call::vram_upload_begin(x, y, w, h);
    // The upload stays open until gr_vram_upload_commit or gr_vram_upload_set_open(0) closes it.
    call::vram_upload_open(1);
    if (hd_on()) hd_note(2, x, y, w, h);
}
void gr_vram_upload_commit(int x, int y, int w, int h, const uint16_t* pixels) {
    call::vram_transfer_in(x, y, w, h, pixels);
    call::vram_upload_open(0);
    // Noted after the pixels have been handed to the backend, with the same kind of rectangle that
    // the begin note gave.
    if (hd_on()) hd_note(1, x, y, w, h);
}
void gr_vram_upload_set_open(int flag) { call::vram_upload_open(flag != 0); }

}  // extern "C"
