// The high-resolution window: when the driver's texture limit or the memory
// budget cannot hold all of VRAM at the requested scale, the scaled surface
// stays at 1x and only the displayed columns are kept at the output scale,
// in up to four tiles (column ranges over all 512 lines). Everything drawn on
// the 1x surface is drawn into the tiles it touches as well: batches, fills,
// uploads and copies. The CPU copy is read back from the 1x surface, which
// holds every pixel at the console's resolution.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/env_registry.h"
#include "gl/gl_batch.h"
#include "gl/gl_context.h"
#include "gl/gl_module.h"
#include "gl/gl_programs.h"
#include "gl/gl_renderer.h"
#include "gl/gl_surfaces.h"
#include "common/log.h"

namespace gl {

namespace {

constexpr int kTiles = 4;

struct Tile {
    int x0 = 0, x1 = 0;
    GLuint tex = 0, fbo = 0, rb = 0;
    bool stencil_stale = true;  // the mask stencil may disagree with the alpha
};

struct Hiw {
    bool on = false;
    int out = 1;
    Tile t[kTiles];
    int n = 0;
    bool refused_logged = false;
    int grows = 0;  // tiles widened or merged into a larger one
};
Hiw s_h;

float shift_for(int s) { return 0.5f / float(s) - 0.015625f; }

void free_tile(Tile& t) {
    if (t.fbo) p_glDeleteFramebuffers(1, &t.fbo);
    if (t.rb) p_glDeleteRenderbuffers(1, &t.rb);
    if (t.tex) p_glDeleteTextures(1, &t.tex);
    t = Tile{};
}

void bind_tile(const Tile& t) {
    p_glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    p_glViewport(0, 0, (t.x1 - t.x0) * s_h.out, 512 * s_h.out);
}

// A tile for [x0, x1) that replaces the tiles of the mask, started from the
// 1x surface and the best pixels of the tiles it overlaps; -1 when refused.
int alloc_tile(int x0, int x1, unsigned replaced) {
    const int s = s_h.out, w = x1 - x0;
    int staying = 0;
    uint64_t bytes = uint64_t(w) * 4096u * uint64_t(s) * uint64_t(s);
    for (int i = 0; i < s_h.n; i++)
        if (!(replaced & (1u << i))) staying++, bytes += uint64_t(s_h.t[i].x1 - s_h.t[i].x0) * 4096u * s * s;
    if (staying >= kTiles) return -1;
    if (context().max_dim > 0 && (w * s > context().max_dim || 512 * s > context().max_dim)) return -1;
    if (context().budget && bytes > context().budget) return -1;
    while (p_glGetError() != GL_NO_ERROR) {}
    Tile nt{x0, x1, make_texture(GL_RGBA8, w * s, 512 * s, GL_RGBA, GL_UNSIGNED_BYTE), 0, 0, true};
    p_glGenRenderbuffers(1, &nt.rb);
    p_glBindRenderbuffer(GL_RENDERBUFFER, nt.rb);
    p_glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w * s, 512 * s);
    if (p_glGetError() == GL_NO_ERROR) nt.fbo = make_fbo(nt.tex, nt.rb);
    if (!nt.fbo) {
        free_tile(nt);
        PSX_E(MAIN, "GL high-resolution window %dx%d failed to allocate; that display presents at 1x\n", w * s,
              512 * s);
        return -1;
    }
    p_glDisable(GL_SCISSOR_TEST);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, surf().hr_fbo);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, nt.fbo);
    p_glBlitFramebuffer(x0 * context().scale, 0, x1 * context().scale, 512 * context().scale, 0, 0, w * s, 512 * s,
                        GL_COLOR_BUFFER_BIT, GL_NEAREST);
    for (int i = 0; i < s_h.n; i++) {
        const Tile& o = s_h.t[i];
        const int a = std::max(o.x0, x0), b = std::min(o.x1, x1);
        if (a >= b) continue;
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, o.fbo);
        p_glBlitFramebuffer((a - o.x0) * s, 0, (b - o.x0) * s, 512 * s, (a - x0) * s, 0, (b - x0) * s, 512 * s,
                            GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    p_glBindFramebuffer(GL_FRAMEBUFFER, nt.fbo);
    p_glClearStencil(0);
    p_glStencilMask(0xFF);
    p_glClearDepth(1.0);
    p_glClear(GL_STENCIL_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    int k = 0;
    for (int i = 0; i < s_h.n; i++) {
        if (replaced & (1u << i)) free_tile(s_h.t[i]);
        else s_h.t[k++] = s_h.t[i];
    }
    s_h.t[k] = nt;
    s_h.n = k + 1;
    if (replaced) s_h.grows++;
    PSX_I(MAIN, "GL high-resolution window x=[%d,%d) at %dx: %dx%d (%llu MiB; %d tile%s)\n", x0, x1, s, w * s, 512 * s,
          static_cast<unsigned long long>((uint64_t(w) * 4096u * s * s) >> 20), s_h.n, s_h.n == 1 ? "" : "s");
    return k;
}

// Tiles meeting columns [x0, x1) and the drawing area's rows; calls fn with
// the tile and the columns and rows inside it.
template <class Fn>
void each_tile(int x0, int x1, int y0, int y1, Fn&& fn) {
    y0 = std::max(y0, 0), y1 = std::min(y1, 512);
    if (y0 >= y1) return;
    for (int i = 0; i < s_h.n; i++) {
        Tile& t = s_h.t[i];
        const int a = std::max(t.x0, x0), b = std::min(t.x1, x1);
        if (a < b) fn(t, a, b, y0, y1);
    }
}

void scissor_in(const Tile& t, int a, int b, int y0, int y1) {
    const int s = s_h.out;
    p_glEnable(GL_SCISSOR_TEST);
    p_glScissor((a - t.x0) * s, y0 * s, (b - a) * s, (y1 - y0) * s);
}

void hiw_copy_from_1x(int x, int y, int w, int h) {
    const int s = s_h.out;
    p_glDisable(GL_SCISSOR_TEST);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, surf().hr_fbo);
    each_tile(x, x + w, y, y + h, [&](Tile& t, int a, int b, int y0, int y1) {
        t.stencil_stale = true;
        p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, t.fbo);
        p_glBlitFramebuffer(a * context().scale, y0 * context().scale, b * context().scale, y1 * context().scale,
                            (a - t.x0) * s, y0 * s, (b - t.x0) * s, y1 * s, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    });
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

}  // namespace

bool hiw_on(void) { return s_h.on; }
int out_scale(void) { return s_h.on ? s_h.out : context().scale; }

// At context creation: the window when the request is above what the
// full-VRAM surface can have here (PSX_GL_HIRES_WINDOW=1 forces it for any
// scale above 1, "0" forbids it).
void hiw_decide(int requested, int full) {
    s_h = Hiw{};
    const char* e = psx_env_get("PSX_GL_HIRES_WINDOW");
    const bool forbid = e && e[0] == '0', force = e && e[0] == '1';
    // The largest scale whose tiles fit the texture limit (they are 512
    // lines high) and the budget: 320 columns of colour and depth-stencil,
    // 1,310,720 bytes at 1x.
    int out = std::clamp(requested, 1, 32);
    while (out >= 2 &&
           ((context().max_dim > 0 && 512 * out > context().max_dim) ||
            (context().budget > 0 && uint64_t(out) * uint64_t(out) * 1310720u > context().budget)))
        out--;
    if (forbid || out <= 1 || (!force && out <= full)) return;
    s_h.on = true;
    s_h.out = out;
    if (force && out <= full)
        PSX_I(MAIN,
              "GL internal scale %dx: PSX_GL_HIRES_WINDOW=1 keeps VRAM at 1x (the full-VRAM surface "
              "could have %dx here) and the displayed area at %dx (high-resolution window)\n",
              requested, full, out);
    else
        PSX_I(MAIN,
              "GL internal scale %dx: the full-VRAM surface stops at %dx here (GPU max texture %d, "
              "budget %llu MiB); keeping VRAM at 1x and the displayed area at %dx (high-resolution window)\n",
              requested, full, context().max_dim, static_cast<unsigned long long>(context().budget >> 20), out);
}

void hiw_context_lost(void) {
    for (Tile& t : s_h.t) t = Tile{};
    s_h.n = 0;
}

int hiw_ensure(int x0, int x1) {
    if (!s_h.on || !context().raster_ok) return -1;
    x0 = std::max(x0, 0), x1 = std::min(x1, 1024);
    if (x0 >= x1) return -1;
    batch_flush();
    for (int i = 0; i < s_h.n; i++)
        if (s_h.t[i].x0 <= x0 && x1 <= s_h.t[i].x1) return i;
    const int c = x0 & ~63, l = std::min((x1 + 63) & ~63, 1024);
    int all0 = c, all1 = l, ov0 = c, ov1 = l;
    unsigned all = 0, over = 0;
    for (int i = 0; i < s_h.n; i++) {
        const Tile& t = s_h.t[i];
        all |= 1u << i, all0 = std::min(all0, t.x0), all1 = std::max(all1, t.x1);
        if (t.x1 > c && t.x0 < l) over |= 1u << i, ov0 = std::min(ov0, t.x0), ov1 = std::max(ov1, t.x1);
    }
    int k = alloc_tile(all0, all1, all);
    if (k < 0 && over && over != all) k = alloc_tile(ov0, ov1, over);
    if (k < 0 && s_h.n) k = alloc_tile(c, l, 0);
    if (k < 0 && !s_h.refused_logged) {
        s_h.refused_logged = true;
        PSX_I(MAIN,
              "GL high-resolution window [%d,%d) at %dx does not fit beside %d tile%s (GPU limit %d, "
              "%llu MiB budget); that display presents at 1x\n",
              c, l, s_h.out, s_h.n, s_h.n == 1 ? "" : "s", context().max_dim,
              static_cast<unsigned long long>(context().budget >> 20));
    }
    return k;
}

// The batch's passes again into every tile its drawing area meets.
void hiw_draw_batch(void (*draw)(GLsizei), GLsizei count) {
    if (!s_h.n) return;
    const BatchKey& k = batcher().key;
    p_glUniform1f(progs().prim_uShift, shift_for(s_h.out));
    each_tile(k.clip[0], k.clip[2] + 1, k.clip[1], k.clip[3] + 1, [&](Tile& t, int a, int b, int y0, int y1) {
        if (!k.check) t.stencil_stale = true;
        bind_tile(t);
        scissor_in(t, a, b, y0, y1);
        p_glUniform1f(progs().prim_uXoff, float(-t.x0));
        p_glUniform1f(progs().prim_uXhalf, float(t.x1 - t.x0) * 0.5f);
        draw(count);
    });
    p_glUniform1f(progs().prim_uXoff, 0.0f);
    p_glUniform1f(progs().prim_uXhalf, 512.0f);
    p_glUniform1f(progs().prim_uShift, shift_for(context().scale));
    bind_target();
}

void hiw_clear_rect(int x, int y, int w, int h, float r, float gg, float b, int stencil) {
    if (!s_h.n || w <= 0 || h <= 0) return;
    each_tile(x, x + w, y, y + h, [&](const Tile& t, int a, int bb, int y0, int y1) {
        bind_tile(t);
        scissor_in(t, a, bb, y0, y1);
        p_glClearColor(r, gg, b, 0.0f);
        p_glClearStencil(stencil);
        p_glStencilMask(0xFF);
        p_glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    });
    bind_target();
}

// The raw words of a rectangle inside VRAM into the tiles, each word over its
// block of output pixels with its mask bit in the stencil.
void hiw_upload(int x, int y, int w, int h, int kinds) {
    if (!s_h.n) return;
    gl::glcap_disable(GL_BLEND);
    p_glUseProgram(progs().upload_prog);
    p_glUniform1i(progs().upload_uScale, s_h.out);
    p_glBindVertexArray(progs().empty_vao);
    upload_stencil_begin();
    each_tile(x, x + w, y, y + h, [&](Tile& t, int a, int b, int y0, int y1) {
        bind_tile(t);
        scissor_in(t, a, b, y0, y1);
        p_glUniform2i(progs().upload_uOff, t.x0 * s_h.out, 0);
        for (int pass = 1; pass <= 2; pass++) {
            upload_stencil_pass(pass);
            if (upload_pass_wanted(kinds, pass)) GL_AUDITED_DRAW(GL_TRIANGLES, 0, 3);
        }
    });
    upload_stencil_end();
    p_glUniform2i(progs().upload_uOff, 0, 0);
    p_glUniform1i(progs().upload_uScale, context().scale);
    bind_target();
}

// A copy inside VRAM (no wrap): from a tile that holds the whole source at
// full detail, else from the 1x surface.
void hiw_copy(int sx, int sy, int dx, int dy, int w, int h) {
    if (!s_h.n || w <= 0 || h <= 0) return;
    const int s = s_h.out;
    int src = -1;
    for (int i = 0; i < s_h.n; i++)
        if (s_h.t[i].x0 <= sx && sx + w <= s_h.t[i].x1) src = i;
    p_glDisable(GL_SCISSOR_TEST);
    each_tile(dx, dx + w, dy, dy + h, [&](Tile& t, int a, int b, int y0, int y1) {
        t.stencil_stale = true;
        const int ox = sx + (a - dx), oy = sy + (y0 - dy), cw = b - a, chh = y1 - y0;
        p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, t.fbo);
        if (src >= 0 && s_h.t[src].fbo != t.fbo) {
            const Tile& st = s_h.t[src];
            p_glBindFramebuffer(GL_READ_FRAMEBUFFER, st.fbo);
            p_glBlitFramebuffer((ox - st.x0) * s, oy * s, (ox - st.x0 + cw) * s, (oy + chh) * s, (a - t.x0) * s, y0 * s,
                                (b - t.x0) * s, y1 * s, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        } else if (src >= 0) {
            // Within one tile: chunks through the scratch surface (1024 x 512
            // pixels at 1x), in the order that reads each source before it is
            // overwritten.
            const int cx = std::max(1024 / s, 1), cy = std::max(512 / s, 1);
            const int nx = (cw + cx - 1) / cx, ny = (chh + cy - 1) / cy;
            const bool back_x = a > ox, back_y = y0 > oy;
            for (int jy = 0; jy < ny; jy++)
                for (int jx = 0; jx < nx; jx++) {
                    const int kx = back_x ? nx - 1 - jx : jx, ky = back_y ? ny - 1 - jy : jy;
                    const int px = kx * cx, py = ky * cy, pw = std::min(cx, cw - px), ph = std::min(cy, chh - py);
                    const int sxl = ox - t.x0 + px, dxl = a - t.x0 + px;
                    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, t.fbo);
                    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, surf().scratch_fbo);
                    p_glBlitFramebuffer(sxl * s, (oy + py) * s, (sxl + pw) * s, (oy + py + ph) * s, 0, 0, pw * s,
                                        ph * s, GL_COLOR_BUFFER_BIT, GL_NEAREST);
                    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, surf().scratch_fbo);
                    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, t.fbo);
                    p_glBlitFramebuffer(0, 0, pw * s, ph * s, dxl * s, (y0 + py) * s, (dxl + pw) * s,
                                        (y0 + py + ph) * s, GL_COLOR_BUFFER_BIT, GL_NEAREST);
                }
        } else {
            p_glBindFramebuffer(GL_READ_FRAMEBUFFER, surf().hr_fbo);
            p_glBlitFramebuffer(ox * context().scale, oy * context().scale, (ox + cw) * context().scale,
                                (oy + chh) * context().scale, (a - t.x0) * s, y0 * s, (b - t.x0) * s, y1 * s,
                                GL_COLOR_BUFFER_BIT, GL_NEAREST);
        }
    });
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Before a batch that checks the mask: the stencil of every tile that may
// be stale, from its alpha.
void hiw_stencil_ready(void) {
    for (int i = 0; i < s_h.n; i++) {
        Tile& t = s_h.t[i];
        if (!t.stencil_stale) continue;
        rebuild_target_stencil_tiled(t.fbo, (t.x1 - t.x0) * s_h.out, 512 * s_h.out, 0, 0, (t.x1 - t.x0) * s_h.out,
                                     512 * s_h.out);
        t.stencil_stale = false;
    }
}

// A rectangle inside VRAM of the tiles from the 1x surface.
void hiw_refresh(int x, int y, int w, int h) { hiw_copy_from_1x(x, y, w, h); }

void hiw_clear_depth(int x0, int y0, int x1, int y1) {
    if (!s_h.n) return;
    each_tile(x0, x1 + 1, y0, y1 + 1, [&](const Tile& t, int a, int b, int ya, int yb) {
        bind_tile(t);
        scissor_in(t, a, b, ya, yb);
        p_glDepthMask(1);
        p_glClearDepth(1.0);
        p_glClear(GL_DEPTH_BUFFER_BIT);
    });
    bind_target();
}

// The tile's framebuffer and the rectangle's origin in it, for reads of a
// displayed area; false when no tile covers it.
bool hiw_source(int x, int w, GLuint* fbo, int* x_in_tile) {
    const int i = hiw_ensure(x, x + w);
    if (i < 0) return false;
    *fbo = s_h.t[i].fbo;
    *x_in_tile = x - s_h.t[i].x0;
    return true;
}

GLuint hiw_stencil_of(GLuint fbo) {
    for (int i = 0; i < s_h.n && fbo; i++)
        if (s_h.t[i].fbo == fbo) return s_h.t[i].rb;
    return 0;
}

}  // namespace gl

extern "C" int gl_renderer_present_source(int x, int w, GlPresentSource* out) {
    using namespace gl;
    if (!out || !context().raster_ok) return 0;
    if (s_h.on) {
        const int i = hiw_ensure(x, x + std::max(w, 1));
        if (i < 0) return 0;
        const Tile& t = s_h.t[i];
        *out = GlPresentSource{t.fbo, t.tex, t.x1 - t.x0, 512, t.x0, s_h.out, s_h.out};
        return 1;
    }
    *out = GlPresentSource{
        surf().hr_fbo, surf().hr_tex, 1024, 512, 0, context().scale, std::max(context().hr_alloc, context().scale)};
    return 1;
}

namespace gl {

void hiw_free_tiles(void) {
    if (context().ctx)
        for (int i = 0; i < s_h.n; i++) free_tile(s_h.t[i]);
    s_h.n = 0;
}

}  // namespace gl

namespace gl {

// The tile that holds the last presented columns, else the first; the tile
// count and their memory at the output scale.
void hiw_report(int last_x0, int last_x1, HiwReport* out) {
    *out = HiwReport{};
    if (!s_h.on) return;
    out->tiles = s_h.n;
    uint64_t bytes = 0;
    for (int i = 0; i < s_h.n; i++)
        bytes += uint64_t(s_h.t[i].x1 - s_h.t[i].x0) * uint64_t(s_h.out) * uint64_t(s_h.out) * 4096u;
    out->mib = int(bytes >> 20);
    int pick = s_h.n ? 0 : -1;
    for (int i = 0; i < s_h.n; i++)
        if (s_h.t[i].x0 <= last_x0 && last_x1 <= s_h.t[i].x1) pick = i;
    if (pick >= 0) out->x = s_h.t[pick].x0, out->w = s_h.t[pick].x1 - s_h.t[pick].x0;
    out->grows = s_h.grows;
}

}  // namespace gl
