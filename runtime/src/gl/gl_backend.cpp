// The GL backend's operations behind the GPU's renderer table: drawing state,
// primitives into the batch, fills, copies and transfers on the GPU surfaces,
// and the CPU-side reads that first bring the CPU copy up to date. The
// software rasteriser stays bound to the same CPU copy for the CPU-side work
// (transfers, display scan-out) so both paths read and write VRAM one way.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "gl/gl_banks.h"
#include "gl/gl_coherence.h"
#include "gl/gl_context.h"
#include "gl/gl_counters.h"
#include "gl/gl_depth.h"
#include "gl/gl_draw_state.h"
#include "gl/gl_module.h"
#include "gl/gl_programs.h"
#include "gl/gl_renderer.h"
#include "gl/gl_settings.h"
#include "gl/gl_surfaces.h"
#include "gpu/gpu_backend.h"
#include "gpu/sw_raster.h"
#include "gpu/sw_stepping.h"

namespace gl {

DrawState draw_state;

namespace {

// What only the backend's own entry points set and read.
struct Command {
    int mod_r = 128, mod_g = 128, mod_b = 128, raw = 0;  // the command's 8-bit colour
    bool dither_bit = false;                             // the draw mode's dither bit
    int poly_rect = 0;          // set_polygon_rect's flag: the rectangles drawn now are upright quads
    bool drawing_line = false;  // the quads pushed are a line's points
};
Command s_cmd;

// Shared fields of the vertices of one primitive.
struct PrimInfo {
    int flags = 0;
    uint16_t page = 0;
    int clut = 0;
    uint32_t twin = 0;
};

// While HD-native textures draw on the GPU side the CPU copy is the
// console's picture: the rasteriser draws it from integer vertices, unfiltered.
class Faithful {
  public:
    Faithful() : on_(settings().hd_native) {
        if (on_) prev_ = sw_faithful_authority(), sw_set_faithful_authority(1);
    }
    ~Faithful() {
        if (on_) sw_set_faithful_authority(prev_);
    }
    Faithful(const Faithful&) = delete;
    Faithful& operator=(const Faithful&) = delete;

  private:
    bool on_;
    int prev_ = 0;
};

PrimVertex vtx(const PrimInfo& p, float x, float y, float u, float v, float r, float gg, float b) {
    return PrimVertex{x, y, u, v, r, gg, b, float(p.flags), float(p.page), float(p.clut), float(p.twin)};
}

int base_flags(bool textured, bool semi) {
    int f = textured ? kFlagTextured : 0;
    if (semi) f |= kFlagSemi | (draw_state.semi_mode << kFlagModeShift);
    if (draw_state.mask_set) f |= kFlagMaskSet;
    return f;
}

// The draw mode's dither bit reaches shaded primitives and modulated
// textured polygons; flat ones, raw textures and sprites are never dithered.
int dither_flag(bool eligible) { return eligible && s_cmd.dither_bit ? kFlagDither : 0; }

PrimInfo textured_info(uint16_t clut_x, uint16_t clut_y, uint16_t page, bool raw, bool polygon) {
    PrimInfo p;
    p.flags = base_flags(true, draw_state.semi_on != 0) | (raw ? kFlagRaw : 0) | dither_flag(polygon && !raw);
    p.page = page;
    p.clut = int((clut_y & 511) * 1024 + (clut_x & 1023));
    p.twin = draw_state.twin;
    return p;
}

// The VRAM the primitive's texels and CLUT come from, as two inclusive
// rectangles, from the extent of its texel coordinates.
void texture_area(const int* us, const int* vs, int n, uint16_t page, uint16_t clut_x, uint16_t clut_y, int* area) {
    int umin = 255, umax = 0, vmin = 255, vmax = 0;
    bool wide = (draw_state.twin & 0x3FF) != 0;
    for (int i = 0; i < n; i++) {
        if (us[i] < 0 || us[i] > 255 || vs[i] < 0 || vs[i] > 255) wide = true;
        umin = std::min(umin, us[i]);
        umax = std::max(umax, us[i]);
        vmin = std::min(vmin, vs[i]);
        vmax = std::max(vmax, vs[i]);
    }
    if (wide) umin = vmin = 0, umax = vmax = 255;
    const int depth = std::min((page >> 7) & 3, 2);
    const int shift = depth == 0 ? 2 : depth == 1 ? 1 : 0;
    const int px = (page & 15) * 64, py = (page & 16) ? 256 : 0;
    int x0 = px + (umin >> shift), x1 = px + (umax >> shift);
    if (x1 > 1023) x0 = 0, x1 = 1023;
    area[0] = x0;
    area[1] = py + vmin;
    area[2] = x1;
    area[3] = std::min(py + vmax, 511);
    if (depth == 2) {
        area[4] = 1, area[6] = 0;  // no CLUT
        area[5] = area[7] = 0;
        return;
    }
    int cx0 = clut_x & 1023, cx1 = cx0 + (depth == 0 ? 15 : 255);
    if (cx1 > 1023) cx0 = 0, cx1 = 1023;
    area[4] = cx0;
    area[5] = area[7] = clut_y & 511;
    area[6] = cx1;
}

bool active(void) { return context().raster_ok; }

// The console's planes of a triangle's attributes (values at its three native
// vertices X, Y per slot) into its vertices, which the program then steps
// exactly as the console does.
void set_planes(PrimVertex* v, const int* X, const int* Y, const int (*values)[3]) {
    for (int k = 0; k < kPlaneSlots; k++) {
        const SwPlane p = sw_attr_plane(X, Y, values[k]);
        const int32_t w[3] = {int32_t(p.base), int32_t(uint32_t(uint64_t(p.dx))), int32_t(uint32_t(uint64_t(p.dy)))};
        for (int i = 0; i < 3; i++) std::copy(w, w + 3, v[i].plane[k]);
    }
    for (int i = 0; i < 3; i++) {
        v[i].org[0] = X[0];
        v[i].org[1] = Y[0];
        v[i].flags = float(int(v[i].flags) | kFlagPlanes);
    }
}

// A triangle with the decoder's precision inputs for it, which it consumes.
void push_triangle(PrimVertex* v, bool textured, bool semi, const int* tex_area) {
    BatchKey key;
    if (!batch_key_for(textured, semi, &key)) {
        tri_inputs_clear();
        return;
    }
    key.depth = depth_mode_for(!semi);
    key.gate = backdrop_gate(int(std::floor(std::min({v[0].x, v[1].x, v[2].x}))),
                             int(std::ceil(std::max({v[0].x, v[1].x, v[2].x}))), textured);
    // Perspective weights, precise texel coordinates and depth are the
    // enhancements' own interpolation: those triangles keep the float rule.
    const bool enhanced = key.depth != 0 || (textured && (tri_state.pq_valid || tri_state.puv_valid));
    apply_precision(v, textured, key.depth);
    if (enhanced)
        for (int i = 0; i < 3; i++) v[i].flags = float(int(v[i].flags) & ~kFlagPlanes);
    if (textured) tri_log('T', key.depth, semi ? 1 : 0, v);
    tri_inputs_clear();
    batch_prepare(key, textured, tex_area);
    const int x0 = int(std::floor(std::min({v[0].x, v[1].x, v[2].x})));
    const int x1 = int(std::ceil(std::max({v[0].x, v[1].x, v[2].x})));
    const int y0 = int(std::floor(std::min({v[0].y, v[1].y, v[2].y})));
    const int y1 = int(std::ceil(std::max({v[0].y, v[1].y, v[2].y})));
    batch_push(v, 3, x0, y0, x1, y1);
}

// Two triangles covering x..x+w, y..y+h with texel coordinates u0..u1, v0..v1.
void push_quad(const PrimInfo& p, int x, int y, int w, int h, float u0, float v0, float u1, float v1, float r, float gg,
               float b, bool textured, const int* tex_area) {
    if (w <= 0 || h <= 0) return;
    BatchKey key;
    if (!batch_key_for(textured, (p.flags & kFlagSemi) != 0, &key)) return;
    key.gate = s_cmd.drawing_line ? 0 : backdrop_gate(x, x + w, textured);
    batch_prepare(key, textured, tex_area);
    const float X0 = float(x), Y0 = float(y), X1 = float(x + w), Y1 = float(y + h);
    PrimVertex q[6] = {vtx(p, X0, Y0, u0, v0, r, gg, b), vtx(p, X1, Y0, u1, v0, r, gg, b),
                       vtx(p, X0, Y1, u0, v1, r, gg, b), vtx(p, X1, Y0, u1, v0, r, gg, b),
                       vtx(p, X1, Y1, u1, v1, r, gg, b), vtx(p, X0, Y1, u0, v1, r, gg, b)};
    batch_push(q, 6, x, y, x + w - 1, y + h - 1);
}

float ch(uint16_t c, int shift) { return float((c >> shift) & 31); }
// Channel k of a shaded colour word in 8 bits, over 8 (the programs' 5-bit unit).
float ch8(uint32_t c, int k) { return float(sw_channel8(c, k)) / 8.0f; }

}  // namespace

}  // namespace gl

using namespace gl;

namespace {

void glb_init(uint16_t* vram) {
    coh_state.vram = vram;
    sw_renderer_init(vram);
    draw_state.clip_x1 = draw_state.clip_y1 = 0;
    draw_state.clip_x2 = 1023;
    draw_state.clip_y2 = 511;
    draw_state.semi_on = draw_state.semi_mode = draw_state.mask_set = draw_state.mask_check = 0;
    draw_state.twin = 0;
    s_cmd.mod_r = s_cmd.mod_g = s_cmd.mod_b = 128;
    s_cmd.raw = 0;
    s_cmd.dither_bit = false;
    s_cmd.poly_rect = 0;
    if (active()) coh_reset();
}

void glb_set_scale(int s) { gl_renderer_set_requested_scale(s); }
// The scale pictures come out at: the window's while it is on.
int glb_scale(void) { return out_scale(); }
// 0 nearest, 1 bilinear, 2 stable, 3 edge-directed; anything else is nearest.
// Batches drawn so far keep the filter they were queued under.
int glb_set_texture_filter(int mode) {
    const int m = mode >= 0 && mode <= 3 ? mode : 0;
    if (m == draw_state.filter) return m;
    if (context().raster_ok) batch_flush();
    draw_state.filter = m;
    if (context().raster_ok) apply_setting_uniforms();
    return m;
}
int glb_texture_filter(void) { return draw_state.filter; }

void glb_set_semi_transparency(int enabled, int mode) {
    draw_state.semi_on = enabled != 0;
    draw_state.semi_mode = mode & 3;
    sw_set_semi_transparency(enabled, mode);
}
void glb_set_dither(int enabled) { s_cmd.dither_bit = enabled != 0; }
void glb_set_polygon_rect(int flag) {
    s_cmd.poly_rect = flag;
    sw_set_polygon_rect(flag);
}
void glb_set_mask_bits(int set, int check) {
    const int was = draw_state.mask_check;
    if ((check != 0) != (was != 0)) batch_flush();
    // Every surface's stencil agrees with the mask bits before the first
    // mask-checked primitive, whatever target it reaches.
    if (check && !was && active() && !coh_state.stencil_valid) rebuild_mask_stencils();
    draw_state.mask_set = set != 0;
    draw_state.mask_check = check != 0;
    sw_set_mask_bits(set, check);
}
void glb_set_texture_window(uint32_t w) {
    draw_state.twin = w & 0xFFFFF;
    sw_set_texture_window(w);
}
void glb_set_color_modulation(int r, int gg, int b, int raw) {
    s_cmd.mod_r = r & 0xFF;
    s_cmd.mod_g = gg & 0xFF;
    s_cmd.mod_b = b & 0xFF;
    s_cmd.raw = raw != 0;
    sw_set_color_modulation(r, gg, b, raw);
}
void glb_set_draw_area(int l, int t, int r, int b) {
    const int old[4] = {draw_state.clip_x1, draw_state.clip_y1, draw_state.clip_x2, draw_state.clip_y2};
    sw_set_draw_area(l, t, r, b);
    sw_get_draw_area(&draw_state.clip_x1, &draw_state.clip_y1, &draw_state.clip_x2, &draw_state.clip_y2);
    if (old[0] != draw_state.clip_x1 || old[1] != draw_state.clip_y1 || old[2] != draw_state.clip_x2 ||
        old[3] != draw_state.clip_y2)
        depth_invalidate(1);
}

// The decoder's precision inputs for the next triangle: positions in 16.16
// fixed point, perspective weights, depths with their flags in the mode.
void glb_set_precise_triangle(int en, int x0, int y0, int x1, int y1, int x2, int y2) {
    TriInputs& t = tri_state;
    t.pc_valid = en != 0;
    const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
    for (int i = 0; i < 3; i++) t.px[i] = float(xs[i]) / 65536.0f, t.py[i] = float(ys[i]) / 65536.0f;
    if (cpu_draws()) sw_set_precise_triangle(en, x0, y0, x1, y1, x2, y2);
}
void glb_set_perspective_triangle(int en, float q0, float q1, float q2) {
    TriInputs& t = tri_state;
    t.pq_valid = en != 0 && q0 > 0 && q1 > 0 && q2 > 0;
    t.q[0] = q0, t.q[1] = q1, t.q[2] = q2;
    if (cpu_draws()) sw_set_perspective_triangle(en, q0, q1, q2);
}
void glb_set_depth_triangle(int mode, float z0, float z1, float z2) {
    TriInputs& t = tri_state;
    t.pz_valid = (mode & 1) != 0;
    t.pz_flags = mode;
    t.z[0] = z0, t.z[1] = z1, t.z[2] = z2;
}
void glb_get_draw_area(int* l, int* t, int* r, int* b) { sw_get_draw_area(l, t, r, b); }
void glb_set_draw_offset(int x, int y) { sw_set_draw_offset(x, y); }

void glb_fill_rect(int x, int y, int w, int h, uint16_t c) {
    if (!active() || w <= 0 || h <= 0) return;
    if (!pass_guard_write(x, y, w, h)) return;
    if (cpu_draws()) {
        Faithful f;
        sw_fill_rect(x, y, w, h, c);
    }
    depth_invalidate(2);
    batch_flush();
    x &= 1023;
    y &= 511;
    w = std::min(w, 1024);
    h = std::min(h, 512);
    coh_note(kCohFill, x, y, x + w - 1, y + h - 1);
    const float fill_r = surface_channel(c & 31), fill_g = surface_channel((c >> 5) & 31),
                fill_b = surface_channel((c >> 10) & 31);
    bind_target();
    p_glEnable(GL_SCISSOR_TEST);
    p_glClearColor(fill_r, fill_g, fill_b, 0.0f);
    p_glClearStencil(0);
    p_glStencilMask(0xFF);
    // A scissored clear is a shaded quad on a software rasteriser, and the
    // stencil doubles its work. With mask checks off the stencil is left
    // stale instead: the fill's alpha of 0 rebuilds it to 0 when a check needs it.
    const GLbitfield bits = draw_state.mask_check ? GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT : GL_COLOR_BUFFER_BIT;
    const int s = context().scale, w0 = std::min(w, 1024 - x), h0 = std::min(h, 512 - y);
    auto piece = [&](int px, int py, int pw, int ph) {
        p_glScissor(px * s, py * s, pw * s, ph * s);
        // Bloom marks under a fill go with the pixels.
        p_glClear(marks_forget(px, py, px + pw - 1, py + ph - 1) ? bits | GL_STENCIL_BUFFER_BIT : bits);
        if (!draw_state.mask_check) stencil_stale(px, py, px + pw - 1, py + ph - 1);
        coh_state.pack_dirty.mark(px, py, px + pw - 1, py + ph - 1);
        coh_state.cpu_dirty.mark(px, py, px + pw - 1, py + ph - 1);
        coh_state.present_dirty.mark(px, py, px + pw - 1, py + ph - 1);
        coh_state.gpu_only.clear_inside(px, py, px + pw - 1, py + ph - 1);
        movie_drop_done(px, py, px + pw - 1, py + ph - 1);
        if (hiw_on()) {
            hiw_clear_rect(px, py, pw, ph, fill_r, fill_g, fill_b, 0);
            bind_target();
            p_glEnable(GL_SCISSOR_TEST);
            p_glClearColor(fill_r, fill_g, fill_b, 0.0f);
            p_glClearStencil(0);
        }
    };
    piece(x, y, w0, h0);
    if (w0 < w) piece(0, y, w - w0, h0);
    if (h0 < h) piece(x, 0, w0, h - h0);
    if (w0 < w && h0 < h) piece(0, 0, w - w0, h - h0);
    counters.fills++;
}

bool wrapped_rect_hits(const BlockGrid& grid, int x, int y, int w, int h) {
    bool hit = false;
    for_wrapped_pieces(
        x, y, w, h, [&](int px, int py, int pw, int ph) { hit = hit || grid.hits(px, py, px + pw - 1, py + ph - 1); });
    return hit;
}

// Snapshot the source (wrapping at column 1023 and row 511) into the scratch
// surface, then write it to the destination (wrapping the same way) under
// the mask bits.
void copy_once(int sx, int sy, int dx, int dy, int w, int h) {
    const int s = context().scale;
    p_glDisable(GL_SCISSOR_TEST);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, surf().hr_fbo);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, surf().scratch_fbo);
    const int sw0 = std::min(w, 1024 - sx), sh0 = std::min(h, 512 - sy);
    auto grab = [&](int ox, int oy, int px, int py, int pw, int ph) {
        p_glBlitFramebuffer(px * s, py * s, (px + pw) * s, (py + ph) * s, ox * s, oy * s, (ox + pw) * s, (oy + ph) * s,
                            GL_COLOR_BUFFER_BIT, GL_NEAREST);
    };
    grab(0, 0, sx, sy, sw0, sh0);
    if (sw0 < w) grab(sw0, 0, 0, sy, w - sw0, sh0);
    if (sh0 < h) grab(0, sh0, sx, 0, sw0, h - sh0);
    if (sw0 < w && sh0 < h) grab(sw0, sh0, 0, 0, w - sw0, h - sh0);

    bind_target();
    gl::glcap_disable(GL_BLEND);
    if (draw_state.mask_check) {
        gl::glcap_enable(GL_STENCIL_TEST);
        p_glStencilMask(0x01);
        p_glStencilFunc(GL_EQUAL, 0, 0x01);
        p_glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    } else {
        gl::glcap_disable(GL_STENCIL_TEST);
    }
    p_glActiveTexture(GL_TEXTURE0 + 1);
    p_glBindTexture(GL_TEXTURE_2D, surf().scratch_tex);
    p_glActiveTexture(GL_TEXTURE0);
    p_glUseProgram(progs().copy_prog);
    p_glUniform1i(progs().copy_uMaskset, draw_state.mask_set);
    p_glBindVertexArray(progs().empty_vao);
    p_glEnable(GL_SCISSOR_TEST);
    const int dw0 = std::min(w, 1024 - dx), dh0 = std::min(h, 512 - dy);
    // Destination piece at (px, py) shows scratch texels from (ox, oy).
    auto put = [&](int ox, int oy, int px, int py, int pw, int ph) {
        p_glScissor(px * s, py * s, pw * s, ph * s);
        p_glUniform2i(progs().copy_uOff, (ox - px) * s, (oy - py) * s);
        GL_AUDITED_DRAW(GL_TRIANGLES, 0, 3);
        coh_state.pack_dirty.mark(px, py, px + pw - 1, py + ph - 1);
        coh_state.cpu_dirty.mark(px, py, px + pw - 1, py + ph - 1);
        coh_state.present_dirty.mark(px, py, px + pw - 1, py + ph - 1);
        movie_drop_done(px, py, px + pw - 1, py + ph - 1);
    };
    put(0, 0, dx, dy, dw0, dh0);
    if (dw0 < w) put(dw0, 0, 0, dy, w - dw0, dh0);
    if (dh0 < h) put(0, dh0, dx, 0, dw0, h - dh0);
    if (dw0 < w && dh0 < h) put(dw0, dh0, 0, 0, w - dw0, h - dh0);
    if (hiw_on()) {
        if (sw0 == w && sh0 == h && dw0 == w && dh0 == h) {
            hiw_copy(sx, sy, dx, dy, w, h);
        } else {
            hiw_refresh(dx, dy, dw0, dh0);
            if (dw0 < w) hiw_refresh(0, dy, w - dw0, dh0);
            if (dh0 < h) hiw_refresh(dx, 0, dw0, h - dh0);
            if (dw0 < w && dh0 < h) hiw_refresh(0, 0, w - dw0, h - dh0);
        }
    }
    gl::glcap_disable(GL_STENCIL_TEST);
    p_glStencilMask(0xFF);
    p_glActiveTexture(GL_TEXTURE0 + 1);
    p_glBindTexture(GL_TEXTURE_2D, surf().hr_tex);
    p_glActiveTexture(GL_TEXTURE0);
}

// The console copies a row at a time, each row read before it is written:
// when source and destination overlap, later rows read what earlier rows
// wrote, so such copies go row by row.
void glb_copy_rect(int sx, int sy, int dx, int dy, int w, int h) {
    if (!active() || w <= 0 || h <= 0) return;
    if (!pass_guard_write(dx, dy, w, h)) return;
    if (cpu_draws()) {
        Faithful f;
        sw_copy_rect(sx, sy, dx, dy, w, h);
    }
    batch_flush();
    w = std::min(w, 1024);
    h = std::min(h, 512);
    sx &= 1023, sy &= 511, dx &= 1023, dy &= 511;
    coh_note(kCohCopySrc, sx, sy, sx + w - 1, sy + h - 1);
    coh_note(kCohCopy, dx, dy, dx + w - 1, dy + h - 1);
    if (draw_state.mask_check && !coh_state.stencil_valid) rebuild_mask_stencils();
    const bool rows_meet = ((dy - sy) & 511) < h || ((sy - dy) & 511) < h;
    const bool cols_meet = ((dx - sx) & 1023) < w || ((sx - dx) & 1023) < w;
    // Drawing only the GPU holds travels with the copy.
    const bool gpu_only = coh_state.gpu_only.any() && wrapped_rect_hits(coh_state.gpu_only, sx, sy, w, h);
    if (rows_meet && cols_meet) {
        for (int r = 0; r < h; r++) copy_once(sx, (sy + r) & 511, dx, (dy + r) & 511, w, 1);
    } else {
        copy_once(sx, sy, dx, dy, w, h);
    }
    if (coh_state.gpu_only.any() || gpu_only)
        for_wrapped_pieces(dx, dy, w, h, [&](int px, int py, int pw, int ph) {
            if (gpu_only) coh_state.gpu_only.mark(px, py, px + pw - 1, py + ph - 1);
            else coh_state.gpu_only.clear_inside(px, py, px + pw - 1, py + ph - 1);
        });
    marks_copy(sx, sy, dx, dy, w, h);
    if (dx + w > 1024 || dy + h > 512) stencil_stale_all();
    else stencil_stale(dx, dy, dx + w - 1, dy + h - 1);
    counters.copies++;
}

void glb_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t c) {
    if (!active()) return;
    if (cpu_draws()) {
        Faithful f;
        sw_draw_flat_triangle(x0, y0, x1, y1, x2, y2, c);
    }
    PrimInfo p;
    p.flags = base_flags(false, draw_state.semi_on != 0);
    const float r = ch(c, 0), gg = ch(c, 5), b = ch(c, 10);
    PrimVertex v[3] = {vtx(p, float(x0), float(y0), 0, 0, r, gg, b), vtx(p, float(x1), float(y1), 0, 0, r, gg, b),
                       vtx(p, float(x2), float(y2), 0, 0, r, gg, b)};
    push_triangle(v, false, draw_state.semi_on != 0, nullptr);
}

void glb_draw_gouraud_triangle(int x0, int y0, uint32_t c0, int x1, int y1, uint32_t c1, int x2, int y2, uint32_t c2) {
    if (!active()) return;
    if (cpu_draws()) {
        Faithful f;
        sw_draw_gouraud_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2);
    }
    PrimInfo p;
    p.flags = base_flags(false, draw_state.semi_on != 0) | dither_flag(true);
    PrimVertex v[3] = {vtx(p, float(x0), float(y0), 0, 0, ch8(c0, 0), ch8(c0, 1), ch8(c0, 2)),
                       vtx(p, float(x1), float(y1), 0, 0, ch8(c1, 0), ch8(c1, 1), ch8(c1, 2)),
                       vtx(p, float(x2), float(y2), 0, 0, ch8(c2, 0), ch8(c2, 1), ch8(c2, 2))};
    const int X[3] = {x0, x1, x2}, Y[3] = {y0, y1, y2};
    const uint32_t C[3] = {c0, c1, c2};
    int values[kPlaneSlots][3] = {};
    for (int i = 0; i < 3; i++)
        for (int k = 0; k < 3; k++) values[kPlaneR + k][i] = sw_channel8(C[i], k);
    set_planes(v, X, Y, values);
    push_triangle(v, false, draw_state.semi_on != 0, nullptr);
}

void textured_triangle(const int* X, const int* Y, const int* U, const int* V, const uint32_t* C, uint16_t clut_x,
                       uint16_t clut_y, uint16_t page, int raw, bool hd = true) {
    if (!active()) return;
    PrimInfo p = textured_info(clut_x, clut_y, page, C ? raw != 0 : s_cmd.raw != 0, true);
    // Level of detail is for 3D triangles: ones with precise positions or
    // perspective weights, not a caller's piece with limits but no projection.
    const TriInputs& t = tri_state;
    const bool tracked = (t.pc_valid || t.pq_valid) && !(t.lim_valid && !t.puv_valid);
    if (settings().texture_lod && tracked && !banks().sel_bank_tex) p.flags |= kFlagLod;
    PrimVertex v[3];
    for (int i = 0; i < 3; i++) {
        float r = float(s_cmd.mod_r) / 8.0f, gg = float(s_cmd.mod_g) / 8.0f, b = float(s_cmd.mod_b) / 8.0f;
        if (C) {
            r = float((C[i] & 0xFF) >> 3);
            gg = float(((C[i] >> 8) & 0xFF) >> 3);
            b = float(((C[i] >> 16) & 0xFF) >> 3);
        }
        v[i] = vtx(p, float(X[i]), float(Y[i]), float(U[i]), float(V[i]), r, gg, b);
    }
    {
        int values[kPlaneSlots][3] = {};
        for (int i = 0; i < 3; i++) {
            values[kPlaneU][i] = U[i];
            values[kPlaneV][i] = V[i];
            const int mod[3] = {s_cmd.mod_r, s_cmd.mod_g, s_cmd.mod_b};
            for (int k = 0; k < 3; k++) values[kPlaneR + k][i] = C ? int((C[i] >> (8 * k)) & 0xFF) : mod[k];
        }
        set_planes(v, X, Y, values);
    }
    int32_t bounds[4] = {std::min({U[0], U[1], U[2]}), std::min({V[0], V[1], V[2]}), std::max({U[0], U[1], U[2]}),
                         std::max({V[0], V[1], V[2]})};
    if (tri_state.lim_valid) {
        // A piece of a larger primitive samples inside that primitive's limits.
        const int* l = tri_state.lim;
        std::copy(l, l + 4, bounds);
        const uint32_t lim = uint32_t(l[0]) | uint32_t(l[1]) << 8 | uint32_t(l[2]) << 16 | uint32_t(l[3]) << 24;
        for (PrimVertex& pv : v) pv.lim = lim;
    }
    if (hd && hd_draw(v, 3, page, clut_x, clut_y, draw_state.semi_on != 0, bounds)) {
        tri_inputs_clear();
        return;
    }
    int area[8];
    texture_area(U, V, 3, page, clut_x, clut_y, area);
    push_triangle(v, true, draw_state.semi_on != 0, area);
}

void glb_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2, int u2,
                                int v2, uint16_t clut_x, uint16_t clut_y, uint16_t page) {
    if (active() && cpu_draws()) {
        Faithful f;
        sw_draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y, page);
    }
    const int X[3] = {x0, x1, x2}, Y[3] = {y0, y1, y2}, U[3] = {u0, u1, u2}, V[3] = {v0, v1, v2};
    textured_triangle(X, Y, U, V, nullptr, clut_x, clut_y, page, 0);
}

void glb_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1, int v1,
                                       uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2, uint16_t clut_x,
                                       uint16_t clut_y, uint16_t page, int raw) {
    if (active() && cpu_draws()) {
        Faithful f;
        sw_draw_shaded_textured_triangle(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2, clut_x, clut_y,
                                         page, raw);
    }
    const int X[3] = {x0, x1, x2}, Y[3] = {y0, y1, y2}, U[3] = {u0, u1, u2}, V[3] = {v0, v1, v2};
    const uint32_t C[3] = {c0, c1, c2};
    textured_triangle(X, Y, U, V, C, clut_x, clut_y, page, raw);
}

void glb_draw_flat_rect(int x, int y, int w, int h, uint16_t c) {
    if (!active()) return;
    if (cpu_draws()) {
        Faithful f;
        sw_draw_flat_rect(x, y, w, h, c);
    }
    PrimInfo p;
    p.flags = base_flags(false, draw_state.semi_on != 0);
    push_quad(p, x, y, w, h, 0, 0, 0, 0, ch(c, 0), ch(c, 5), ch(c, 10), false, nullptr);
}

// A mirrored axis (its end below its start) covers the texels end + 1 up
// to start; both coordinates move up by one, so that sampling at pixel
// centres shows start - i at pixel i, as the console draws it.
struct RectTexels {
    int u0, v0, u1, v1;  // at the rectangle's edges
    int us[2], vs[2];    // the texels it covers
    explicit RectTexels(int a0, int b0, int a1, int b1) {
        const int mu = a1 < a0 ? 1 : 0, mv = b1 < b0 ? 1 : 0;
        us[0] = a0, us[1] = a1 > a0 ? a1 - 1 : a1 + mu;
        vs[0] = b0, vs[1] = b1 > b0 ? b1 - 1 : b1 + mv;
        u0 = a0 + mu, u1 = a1 + mu, v0 = b0 + mv, v1 = b1 + mv;
    }
};

// The whole rectangle from an HD replacement image; false when it has none.
bool rect_hd(const PrimInfo& p, int x, int y, int w, int h, const RectTexels& t, uint16_t clut_x, uint16_t clut_y,
             uint16_t page) {
    if (w <= 0 || h <= 0) return false;
    const float X0 = float(x), Y0 = float(y), X1 = float(x + w), Y1 = float(y + h);
    const float r = float(s_cmd.mod_r) / 8.0f, gg = float(s_cmd.mod_g) / 8.0f, b = float(s_cmd.mod_b) / 8.0f;
    const float U0 = float(t.u0), V0 = float(t.v0), U1 = float(t.u1), V1 = float(t.v1);
    const PrimVertex q[6] = {vtx(p, X0, Y0, U0, V0, r, gg, b), vtx(p, X1, Y0, U1, V0, r, gg, b),
                             vtx(p, X0, Y1, U0, V1, r, gg, b), vtx(p, X1, Y0, U1, V0, r, gg, b),
                             vtx(p, X1, Y1, U1, V1, r, gg, b), vtx(p, X0, Y1, U0, V1, r, gg, b)};
    const int32_t bounds[4] = {std::min(t.us[0], t.us[1]), std::min(t.vs[0], t.vs[1]), std::max(t.us[0], t.us[1]),
                               std::max(t.vs[0], t.vs[1])};
    return hd_draw(q, 6, page, clut_x, clut_y, draw_state.semi_on != 0, bounds);
}

void textured_rect(int x, int y, int w, int h, int u0, int v0, int u1, int v1, uint16_t clut_x, uint16_t clut_y,
                   uint16_t page) {
    if (!active()) return;
    const PrimInfo p = textured_info(clut_x, clut_y, page, s_cmd.raw != 0, s_cmd.poly_rect != 0);
    const RectTexels t(u0, v0, u1, v1);
    if (rect_hd(p, x, y, w, h, t, clut_x, clut_y, page)) return;
    int area[8];
    texture_area(t.us, t.vs, 2, page, clut_x, clut_y, area);
    push_quad(p, x, y, w, h, float(t.u0), float(t.v0), float(t.u1), float(t.v1), float(s_cmd.mod_r) / 8.0f,
              float(s_cmd.mod_g) / 8.0f, float(s_cmd.mod_b) / 8.0f, true, area);
}

// A stretched or mirrored upright quad: the console steps its texels as its
// own two triangles (0, 1, 2) and (2, 1, 3) do, in the vertex order
// set_polygon_rect gave, not as a sprite. An HD replacement still takes the
// whole rectangle.
void textured_quad(int x, int y, int w, int h, int u0, int v0, int u1, int v1, uint16_t clut_x, uint16_t clut_y,
                   uint16_t page) {
    if (!active() || w <= 0 || h <= 0) return;
    const PrimInfo p = textured_info(clut_x, clut_y, page, s_cmd.raw != 0, true);
    if (rect_hd(p, x, y, w, h, RectTexels(u0, v0, u1, v1), clut_x, clut_y, page)) return;
    const bool right = s_cmd.poly_rect & kGrPolyRectV0Right, bottom = s_cmd.poly_rect & kGrPolyRectV0Bottom;
    int X[4], Y[4], U[4], V[4];
    for (int k = 0; k < 4; k++) {
        const bool r = right != bool(k & 1), b = bottom != bool(k & 2);
        X[k] = r ? x + w : x, U[k] = r ? u1 : u0;
        Y[k] = b ? y + h : y, V[k] = b ? v1 : v0;
    }
    const int order[2][3] = {{0, 1, 2}, {2, 1, 3}};
    for (const auto& o : order) {
        const int tx[3] = {X[o[0]], X[o[1]], X[o[2]]}, ty[3] = {Y[o[0]], Y[o[1]], Y[o[2]]};
        const int tu[3] = {U[o[0]], U[o[1]], U[o[2]]}, tv[3] = {V[o[0]], V[o[1]], V[o[2]]};
        textured_triangle(tx, ty, tu, tv, nullptr, clut_x, clut_y, page, 0, false);
    }
}

void glb_draw_textured_rect(int x, int y, int w, int h, int u, int v, uint16_t clut_x, uint16_t clut_y, uint16_t page) {
    if (active() && cpu_draws()) {
        Faithful f;
        sw_draw_textured_rect(x, y, w, h, u, v, clut_x, clut_y, page);
    }
    textured_rect(x, y, w, h, u, v, u + w, v + h, clut_x, clut_y, page);
}

void glb_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, uint16_t clut_x,
                                   uint16_t clut_y, uint16_t page) {
    if (active() && cpu_draws()) {
        Faithful f;
        sw_draw_textured_rect_scaled(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, page);
    }
    if (s_cmd.poly_rect & kGrPolyRectCorners) textured_quad(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, page);
    else textured_rect(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, page);
}

// Lines are plotted point by point on the CPU's walk, one native pixel each,
// so they hit exactly the pixels the software rasteriser hits.
template <class ColourAt>
void line_points(int x0, int y0, int x1, int y1, bool shaded, ColourAt&& colour_at) {
    if (!active()) return;
    PrimInfo p;
    p.flags = base_flags(false, draw_state.semi_on != 0) | dither_flag(shaded);
    s_cmd.drawing_line = true;
    sw_walk_line(x0, y0, x1, y1, [&](int x, int y, int k) {
        float c[3];
        colour_at(k, c);
        push_quad(p, x, y, 1, 1, 0, 0, 0, 0, c[0], c[1], c[2], false, nullptr);
    });
    s_cmd.drawing_line = false;
}

void glb_draw_line(int x0, int y0, int x1, int y1, uint16_t c) {
    if (active() && cpu_draws()) {
        Faithful f;
        sw_draw_line(x0, y0, x1, y1, c);
    }
    line_points(x0, y0, x1, y1, false, [&](int, float* o) { o[0] = ch(c, 0), o[1] = ch(c, 5), o[2] = ch(c, 10); });
}

// Shaded points carry their 8-bit channels (over 8: the 5-bit unit the
// programs take), so the program's dither and cut see what the console sees.
void glb_draw_shaded_line(int x0, int y0, uint32_t c0, int x1, int y1, uint32_t c1) {
    if (active() && cpu_draws()) {
        Faithful f;
        sw_draw_shaded_line(x0, y0, c0, x1, y1, c1);
    }
    const SwLineShade shade(x0, y0, c0, x1, y1, c1);
    line_points(x0, y0, x1, y1, true, [&](int k, float* o) {
        for (int i = 0; i < 3; i++) o[i] = float(shade.channel(i, k)) / 8.0f;
    });
}

// A native rectangle (possibly wrapping) of the CPU copy made current.
void ensure_rect(int x, int y, int w, int h) {
    if (!active() || w <= 0 || h <= 0) return;
    x &= 1023;
    y &= 511;
    if (x + w > 1024 || y + h > 512) ensure_cpu_all();
    else ensure_cpu(x, y, x + w - 1, y + h - 1);
}

// The displayed area from the scaled surface at the output scale s; 0 when
// it cannot be read.
int surface_display(uint32_t* dst, int pitch, int x, int y, int w, int h, int s) {
    const int W = w * s, H = h * s;
    static std::vector<uint32_t> tmp;
    const bool packed = pitch == W * 4;
    if (!packed) tmp.resize(size_t(W) * H);
    uint32_t* px = packed ? dst : tmp.data();
    if (!gl_renderer_read_scaled(x, y, w, h, px)) return 0;
    // Channels are stored as 8k for a 5-bit k; the host pixel repeats the top
    // bits below (k << 3 | k >> 2).
    for (int i = 0; i < H; i++) {
        uint32_t* out = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(dst) + size_t(i) * pitch);
        const uint32_t* in = px + size_t(i) * W;
        for (int j = 0; j < W; j++) {
            const uint32_t v = in[j] & 0xF8F8F8u;
            out[j] = 0xFF000000u | v | ((v >> 5) & 0x070707u);
        }
    }
    return W * H;
}

bool inside_vram(int x, int y, int w, int h) { return x >= 0 && y >= 0 && x + w <= 1024 && y + h <= 512; }

// The CPU copy, unless it lacks drawing only the GPU surfaces hold at this
// scale: then the picture is theirs, so that what is shown is what was drawn.
int glb_render_display(uint32_t* dst, int pitch, int x, int y, int w, int h) {
    if (active() && dst && w > 0 && h > 0 && out_scale() == 1 && inside_vram(x, y, w, h) &&
        coh_state.gpu_only.hits(x, y, x + w - 1, y + h - 1))
        if (const int n = surface_display(dst, pitch, x, y, w, h, 1)) return n;
    ensure_rect(x, y, w, h);
    return sw_render_display(dst, pitch, x, y, w, h);
}

// The displayed area at the internal scale, straight from the scaled surface.
int glb_render_display_hires(uint32_t* dst, int pitch, int x, int y, int w, int h) {
    const int s = out_scale();
    if (!active() || s <= 1 || !dst || w <= 0 || h <= 0 || !inside_vram(x, y, w, h))
        return glb_render_display(dst, pitch, x, y, w, h);
    return surface_display(dst, pitch, x, y, w, h, s);
}

// A CPU-side write waits in the upload queue for whatever next draws or
// reads on the GPU side. While the software rasteriser draws into the CPU
// copy too, the next primitive would land in the copy before the write
// reaches the GPU surfaces and be drawn there twice: it goes at once.
void queue_cpu_write(int x, int y, int w, int h) {
    upload_queue(x, y, w, h);
    if (cpu_draws()) flush_cpu_upload();
}

void glb_vram_write(int x, int y, uint16_t pixel) {
    if (!active()) return sw_vram_write(x, y, pixel);
    if (!pass_guard_write(x, y, 1, 1)) return;
    ensure_cpu(x & 1023, y & 511, x & 1023, y & 511);
    sw_vram_write(x, y, pixel);
    movie_cpu_write(x & 1023, y & 511, x & 1023, y & 511);
    queue_cpu_write(x, y, 1, 1);
}

uint16_t glb_vram_read(int x, int y) {
    if (active()) ensure_cpu(x & 1023, y & 511, x & 1023, y & 511);
    return sw_vram_read(x, y);
}

// A movie frame (its words came from the movie decoder's output) lying
// inside VRAM waits for the movie filter once uploaded; other transfers first
// let a pending movie frame under them be drawn.
void glb_vram_transfer_in(int x, int y, int w, int h, const uint16_t* src) {
    const int kind = movie_take_source();
    if (active() && !pass_guard_write(x, y, w, h)) return;
    sw_vram_transfer_in(x, y, w, h, src);
    if (!active() || w <= 0 || h <= 0) return;
    if (depth24_skips_transfer(x, y, w, h)) {
        coh_note(kCohUpload, x & 1023, y & 511, (x & 1023) + std::min(w, 1024) - 1, (y & 511) + std::min(h, 512) - 1);
        return;
    }
    if (kind == 1 && inside_vram(x, y, w, h) && !pass_open() && movie_filter_active()) {
        movie_note_upload();
        upload_rect(x, y, w, h);
        movie_queue_rect(x, y, x + w - 1, y + h - 1);
        return;
    }
    const bool wraps = !inside_vram(x & 1023, y & 511, w, h);
    const int x0 = wraps ? 0 : x & 1023, y0 = wraps ? 0 : y & 511;
    const int x1 = wraps ? 1023 : x0 + w - 1, y1 = wraps ? 511 : y0 + h - 1;
    movie_cpu_write(x0, y0, x1, y1);
    queue_cpu_write(x, y, w, h);
}

void glb_vram_upload_source(int kind) { movie_set_source(kind); }

void glb_vram_transfer_out(int x, int y, int w, int h, uint16_t* dst) {
    ensure_rect(x, y, w, h);
    sw_vram_transfer_out(x, y, w, h, dst);
}

// A transfer is about to fill its rectangle of the CPU copy word by word:
// that rectangle must hold nothing the GPU drew and the CPU has not seen.
void glb_vram_upload_begin(int x, int y, int w, int h) { ensure_rect(x, y, w, h); }

}  // namespace

void gl::draw_textured_piece(const int* x, const int* y, const int* u, const int* v, const uint32_t* colours,
                             uint16_t clut_x, uint16_t clut_y, uint16_t page, int raw) {
    glb_draw_shaded_textured_triangle(x[0], y[0], u[0], v[0], colours[0], x[1], y[1], u[1], v[1], colours[1], x[2],
                                      y[2], u[2], v[2], colours[2], clut_x, clut_y, page, raw);
}

extern "C" {

constexpr GpuRendererBackend GL_BACKEND = {
    .name = "opengl",
    .init = glb_init,
    .set_scale = glb_set_scale,
    .scale = glb_scale,
    .set_texture_filter = glb_set_texture_filter,
    .texture_filter = glb_texture_filter,
    .set_semi_transparency = glb_set_semi_transparency,
    .set_mask_bits = glb_set_mask_bits,
    .set_texture_window = glb_set_texture_window,
    .set_color_modulation = glb_set_color_modulation,
    .set_precise_triangle = glb_set_precise_triangle,
    .set_perspective_triangle = glb_set_perspective_triangle,
    .set_dither = glb_set_dither,
    .fill_rect = glb_fill_rect,
    .copy_rect = glb_copy_rect,
    .draw_flat_triangle = glb_draw_flat_triangle,
    .draw_gouraud_triangle = glb_draw_gouraud_triangle,
    .draw_textured_triangle = glb_draw_textured_triangle,
    .draw_shaded_textured_triangle = glb_draw_shaded_textured_triangle,
    .draw_flat_rect = glb_draw_flat_rect,
    .draw_textured_rect = glb_draw_textured_rect,
    .draw_textured_rect_scaled = glb_draw_textured_rect_scaled,
    .draw_line = glb_draw_line,
    .draw_shaded_line = glb_draw_shaded_line,
    .render_display = glb_render_display,
    .render_display_hires = glb_render_display_hires,
    .vram_write = glb_vram_write,
    .vram_read = glb_vram_read,
    .vram_transfer_in = glb_vram_transfer_in,
    .vram_transfer_out = glb_vram_transfer_out,
    .set_draw_area = glb_set_draw_area,
    .get_draw_area = glb_get_draw_area,
    .set_draw_offset = glb_set_draw_offset,
    .wide_configure = glb_wide_configure,
    .wide_set_view = glb_wide_set_view,
    .wide_set_target = glb_wide_set_target,
    .wide_disable_target = glb_wide_disable_target,
    .wide_clear = glb_wide_clear,
    .wide_clear_margins = glb_wide_clear_margins,
    .render_wide_display = glb_render_wide_display,
    .wide_dump_full = glb_wide_dump_full,
    .set_depth_triangle = glb_set_depth_triangle,
    .hd_texture_note = nullptr,
    .vram_upload_open = nullptr,
    .wide_feedback_rect = glb_wide_feedback_rect,
    .display_mode_changed = gl::depth24_upload_policy,
    .set_polygon_rect = glb_set_polygon_rect,
    .vram_upload_source = glb_vram_upload_source,
    .vram_upload_begin = glb_vram_upload_begin,
    // The CPU-side copy's palette cache; the GL picture reads its CLUT from VRAM.
    .clut_cache_flush = sw_clut_cache_flush,
};
static_assert(gr_backend_complete(GL_BACKEND));

SDL_Window* gl_renderer_window(void) { return context().win; }

}  // extern "C"
