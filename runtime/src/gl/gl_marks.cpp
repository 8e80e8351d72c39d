// Bloom marks in the stencil of every surface the renderer draws into: bit
// value 2 marks glowing pixels (3D primitives and additive semi-transparent
// ones), bit value 4 the 3D ones. While post-processing asks for them, each
// batch is drawn again with colour writes off before its colour passes, once
// to clear the marks under what it covers and once to set them where it
// glows; the textured program keeps or discards each fragment by u_bcls.
// Grids of 16x16 blocks say where marks may exist, so a batch over unmarked
// ground needs no clearing pass and a frame without marks needs no mask.
// Replacement draws mark as the primitives they stand for, VRAM copies carry
// the marks of what they copy, and CPU uploads remove them.
#include <algorithm>
#include <cmath>

#include "gl/gl_context.h"
#include "gl/gl_draw_state.h"
#include "gl/gl_module.h"
#include "gl/gl_programs.h"
#include "gl/gl_settings.h"
#include "gl/gl_surfaces.h"

namespace gl {

namespace {

enum : int { kHasGlow = 1, kHasOpaque = 2, kHas3d = 4, kHasFlat = 8 };

struct Marks {
    BlockGrid grid[2];  // 0 glow, 1 3D
    int batch = 0;      // what the batch holds (kHas*)
    int box[4] = {1 << 30, 1 << 30, -1, -1};
    int plan = 0;  // passes of the batch being drawn: bit 0/1 glow clear/mark, 2/3 3D clear/mark
    // Copies: one mark bit of the scaled surface as colour (R8, read as alpha).
    GLuint bit_tex = 0, bit_fbo = 0, bit_rb = 0, const_prog = 0;
    GLint const_uV = -1;
    int bit_scale = 0;
    bool const_failed = false;
};
Marks s_m;

constexpr GLenum kSwizzleA = 0x8E45, kR8 = 0x8229, kRed = 0x1903;  // swizzle of alpha, one-channel formats

const char* kConstFs = R"(#version 330 core
uniform float u_v;
out vec4 frag;
void main() { frag = vec4(u_v); }
)";

void pass(int bcls, int bit, int ref, GLsizei count, bool check) {
    p_glStencilMask(GLuint(bit));
    // With mask checks on, pixels the colour passes will not draw keep their marks.
    if (check) p_glStencilFunc(GL_EQUAL, ref, 0x01);
    else p_glStencilFunc(GL_ALWAYS, ref, 0x00);
    p_glUniform1i(progs().prim_uBcls, bcls);
    GL_AUDITED_DRAW(GL_TRIANGLES, 0, count);
}

}  // namespace

void marks_note_prim(int flags, int x0, int y0, int x1, int y1) {
    if (!settings().bcls_glow && !settings().bcls_m3d) return;
    const bool semi = (flags & kFlagSemi) != 0, textured = (flags & kFlagTextured) != 0;
    const int mode = (flags >> kFlagModeShift) & 3;
    const bool d3 = (flags & kFlag3d) != 0;
    if (d3 || (semi && (mode == 1 || mode == 3))) s_m.batch |= kHasGlow;
    // A textured semi-transparent primitive draws its texels without STP opaque.
    if (!semi || textured) s_m.batch |= kHasOpaque;
    s_m.batch |= d3 ? kHas3d : kHasFlat;
    if (x0 > x1 || y0 > y1) return;
    s_m.box[0] = std::min(s_m.box[0], x0), s_m.box[1] = std::min(s_m.box[1], y0);
    s_m.box[2] = std::max(s_m.box[2], x1), s_m.box[3] = std::max(s_m.box[3], y1);
}

bool marks_plan_batch(void) {
    s_m.plan = 0;
    const int* b = s_m.box;
    if (b[0] > b[2] || b[1] > b[3]) return false;
    if (settings().bcls_glow) {
        if ((s_m.batch & kHasOpaque) && s_m.grid[0].hits(b[0], b[1], b[2], b[3])) s_m.plan |= 1;
        if (s_m.batch & kHasGlow) s_m.plan |= 2;
    }
    if (settings().bcls_m3d) {
        if ((s_m.batch & kHasFlat) && s_m.grid[1].hits(b[0], b[1], b[2], b[3])) s_m.plan |= 4;
        if (s_m.batch & kHas3d) s_m.plan |= 8;
    }
    // The mark passes need the program that has them; without it the batch draws unmarked.
    if (s_m.plan && !use_prim_variant(true)) s_m.plan = 0;
    return s_m.plan != 0;
}

void marks_draw(GLsizei count, bool check) {
    if (!s_m.plan) return;
    p_glColorMask(0, 0, 0, 0);
    gl::glcap_disable(GL_BLEND);
    gl::glcap_enable(GL_STENCIL_TEST);
    p_glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    p_glUniform1i(progs().prim_uStpPass, 0);
    // Clearing first: where a glowing and a plain primitive of one batch
    // overlap, the glow stays.
    if (s_m.plan & 1) pass(2, 2, 0, count, check);
    if (s_m.plan & 2) pass(1, 2, 2, count, check);
    if (s_m.plan & 4) pass(3, 4, 0, count, check);
    if (s_m.plan & 8) pass(4, 4, 4, count, check);
    p_glUniform1i(progs().prim_uBcls, 0);
    p_glColorMask(1, 1, 1, 1);
    p_glStencilMask(0xFF);
}

void marks_after_batch(void) {
    const int* b = s_m.box;
    if (s_m.plan & 2) s_m.grid[0].mark(b[0], b[1], b[2], b[3]);
    if (s_m.plan & 8) s_m.grid[1].mark(b[0], b[1], b[2], b[3]);
    s_m.batch = s_m.plan = 0;
    s_m.box[0] = s_m.box[1] = 1 << 30, s_m.box[2] = s_m.box[3] = -1;
}

bool marks_forget(int x0, int y0, int x1, int y1) {
    const bool any = s_m.grid[0].hits(x0, y0, x1, y1) || s_m.grid[1].hits(x0, y0, x1, y1);
    s_m.grid[0].clear_inside(x0, y0, x1, y1);
    s_m.grid[1].clear_inside(x0, y0, x1, y1);
    return any;
}

bool marks_box(int which, int x0, int y0, int x1, int y1, int* box) {
    const BlockGrid& gr = s_m.grid[which ? 1 : 0];
    x0 = std::clamp(x0, 0, 1023), x1 = std::clamp(x1, 0, 1023), y0 = std::clamp(y0, 0, 511),
    y1 = std::clamp(y1, 0, 511);
    const int bx0 = x0 >> 4, bx1 = x1 >> 4;
    const uint64_t cols = (bx1 - bx0 >= 63) ? ~0ull : (((2ull << (bx1 - bx0)) - 1) << bx0);
    int lo = 64, hi = -1, top = 32, bottom = -1;
    for (int b = y0 >> 4; b <= (y1 >> 4); b++) {
        const uint64_t v = gr.band[b] & cols;
        if (!v) continue;
        top = std::min(top, b), bottom = b;
        lo = std::min(lo, __builtin_ctzll(v)), hi = std::max(hi, 63 - __builtin_clzll(v));
    }
    if (hi < 0) return false;
    box[0] = std::max(lo * 16, x0), box[1] = std::max(top * 16, y0);
    box[2] = std::min(hi * 16 + 15, x1), box[3] = std::min(bottom * 16 + 15, y1);
    return true;
}

namespace {

// The extract surface for copies: sized like the scaled surface and sharing
// its depth-stencil, so a stencil test there reads the surface's marks.
bool bit_surface(void) {
    if (s_m.const_failed) return false;
    if (!s_m.const_prog) {
        s_m.const_prog = build_full_program(kConstFs);
        if (!s_m.const_prog) {
            s_m.const_failed = true;
            return false;
        }
        s_m.const_uV = p_glGetUniformLocation(s_m.const_prog, "u_v");
    }
    if (s_m.bit_tex && s_m.bit_rb == surf().hr_rb && s_m.bit_scale == context().scale) return true;
    if (!s_m.bit_tex) p_glGenTextures(1, &s_m.bit_tex);
    if (!s_m.bit_fbo) p_glGenFramebuffers(1, &s_m.bit_fbo);
    p_glActiveTexture(GL_TEXTURE0 + 1);
    p_glBindTexture(GL_TEXTURE_2D, s_m.bit_tex);
    p_glTexImage2D(GL_TEXTURE_2D, 0, GLint(kR8), 1024 * context().scale, 512 * context().scale, 0, kRed,
                   GL_UNSIGNED_BYTE, nullptr);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    p_glTexParameteri(GL_TEXTURE_2D, kSwizzleA, GLint(kRed));
    p_glBindTexture(GL_TEXTURE_2D, surf().hr_tex);
    p_glActiveTexture(GL_TEXTURE0);
    p_glBindFramebuffer(GL_FRAMEBUFFER, s_m.bit_fbo);
    p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s_m.bit_tex, 0);
    p_glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, surf().hr_rb);
    const bool ok = p_glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    bind_target();
    s_m.bit_rb = surf().hr_rb, s_m.bit_scale = context().scale;
    return ok;
}

void draw_const(float v) {
    p_glUniform1f(s_m.const_uV, v);
    GL_AUDITED_DRAW(GL_TRIANGLES, 0, 3);
}

// Mark bit `bit` of the scaled surface over native (dx, dy, w, h) set from
// the extract at (sx, sy), or cleared when `from` is false; with mask checks
// on, pixels whose mask bit is set keep theirs, as their colour stays.
void put_bit(int bit, bool from, int sx, int sy, int dx, int dy, int w, int h) {
    const int s = context().scale;
    bind_target();
    p_glColorMask(0, 0, 0, 0);
    gl::glcap_disable(GL_BLEND);
    gl::glcap_enable(GL_STENCIL_TEST);
    p_glEnable(GL_SCISSOR_TEST);
    p_glScissor(dx * s, dy * s, w * s, h * s);
    p_glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    p_glStencilMask(GLuint(bit));
    p_glBindVertexArray(progs().empty_vao);
    p_glUseProgram(s_m.const_prog);
    if (drawing().mask_check) p_glStencilFunc(GL_EQUAL, 0, 0x01);
    else p_glStencilFunc(GL_ALWAYS, 0, 0x00);
    draw_const(0.0f);
    if (from) {
        p_glActiveTexture(GL_TEXTURE0 + 1);
        p_glBindTexture(GL_TEXTURE_2D, s_m.bit_tex);
        p_glActiveTexture(GL_TEXTURE0);
        p_glUseProgram(progs().stencil_prog);
        p_glUniform2i(progs().stencil_uOff, (dx - sx) * s, (dy - sy) * s);
        if (drawing().mask_check) p_glStencilFunc(GL_EQUAL, bit, 0x01);
        else p_glStencilFunc(GL_ALWAYS, bit, 0x00);
        GL_AUDITED_DRAW(GL_TRIANGLES, 0, 3);
        p_glActiveTexture(GL_TEXTURE0 + 1);
        p_glBindTexture(GL_TEXTURE_2D, surf().hr_tex);
        p_glActiveTexture(GL_TEXTURE0);
    }
    p_glColorMask(1, 1, 1, 1);
    p_glStencilMask(0xFF);
    gl::glcap_disable(GL_STENCIL_TEST);
}

}  // namespace

void marks_copy(int sx, int sy, int dx, int dy, int w, int h) {
    if (!settings().bcls_glow && !settings().bcls_m3d) return;
    const int dx1 = dx + w - 1, dy1 = dy + h - 1;
    const bool inside = sx + w <= 1024 && sy + h <= 512 && dx1 <= 1023 && dy1 <= 511;
    for (int which = 0; which < 2; which++) {
        BlockGrid& gr = s_m.grid[which];
        const int bit = which ? 4 : 2;
        const auto marked = [&](int x0, int y0) {
            bool hit = false;
            for_wrapped_pieces(x0, y0, w, h, [&](int x, int y, int pw, int ph) {
                hit = hit || gr.hits(x, y, x + pw - 1, y + ph - 1);
            });
            return hit;
        };
        const bool from = marked(sx, sy), onto = marked(dx, dy);
        if (!from && !onto) continue;
        if (!bit_surface()) return;
        if (!inside) {
            // A copy that wraps at the VRAM edges loses its marks.
            for_wrapped_pieces(dx, dy, w, h, [&](int x, int y, int pw, int ph) {
                put_bit(bit, false, 0, 0, x, y, pw, ph);
                gr.clear_inside(x, y, x + pw - 1, y + ph - 1);
            });
            continue;
        }
        if (from) {
            // The source's bit as 0/1 in the extract, read before anything is written.
            const int s = context().scale;
            p_glBindFramebuffer(GL_FRAMEBUFFER, s_m.bit_fbo);
            p_glViewport(0, 0, 1024 * s, 512 * s);
            p_glColorMask(1, 1, 1, 1);
            gl::glcap_disable(GL_BLEND);
            p_glEnable(GL_SCISSOR_TEST);
            p_glScissor(sx * s, sy * s, w * s, h * s);
            p_glBindVertexArray(progs().empty_vao);
            p_glUseProgram(s_m.const_prog);
            gl::glcap_disable(GL_STENCIL_TEST);
            draw_const(0.0f);
            gl::glcap_enable(GL_STENCIL_TEST);
            p_glStencilMask(0);
            p_glStencilFunc(GL_EQUAL, bit, GLuint(bit));
            p_glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
            draw_const(1.0f);
            p_glStencilMask(0xFF);
            gl::glcap_disable(GL_STENCIL_TEST);
        }
        put_bit(bit, from, sx, sy, dx, dy, w, h);
        if (from) gr.mark(dx, dy, dx1, dy1);
        else gr.clear_inside(dx, dy, dx1, dy1);
    }
    p_glUseProgram(0);
}

void marks_uploaded(int x0, int y0, int x1, int y1) {
    if (!marks_forget(x0, y0, x1, y1)) return;
    const int s = context().scale;
    bind_target();
    p_glEnable(GL_SCISSOR_TEST);
    p_glScissor(x0 * s, y0 * s, (x1 - x0 + 1) * s, (y1 - y0 + 1) * s);
    p_glStencilMask(6);
    p_glClearStencil(0);
    p_glClear(GL_STENCIL_BUFFER_BIT);
    p_glStencilMask(0xFF);
}

void marks_replacement(const PrimVertex* v, int n, bool check) {
    if (!settings().bcls_glow && !settings().bcls_m3d) return;
    float x0 = v[0].x, x1 = v[0].x, y0 = v[0].y, y1 = v[0].y;
    for (int i = 1; i < n; i++) {
        x0 = std::min(x0, v[i].x), x1 = std::max(x1, v[i].x);
        y0 = std::min(y0, v[i].y), y1 = std::max(y1, v[i].y);
    }
    const int bx0 = std::max(int(std::floor(x0)), drawing().clip_x1),
              by0 = std::max(int(std::floor(y0)), drawing().clip_y1);
    const int bx1 = std::min(int(std::ceil(x1)), drawing().clip_x2),
              by1 = std::min(int(std::ceil(y1)), drawing().clip_y2);
    marks_note_prim(int(v[0].flags + 0.5f), bx0, by0, bx1, by1);
    if (marks_plan_batch()) {
        p_glUseProgram(progs().prim_prog);
        if (!sampler_units_once()) {
            p_glUniform1i(progs().prim_uVram, 0);
            p_glUniform1i(progs().prim_uPalette, 2);
        }
        marks_draw(GLsizei(n), check);
    }
    marks_after_batch();
}

void marks_context_lost(void) {
    s_m.bit_tex = s_m.bit_fbo = s_m.bit_rb = s_m.const_prog = 0;
    s_m.bit_scale = 0;
    s_m.const_failed = false;
    s_m.grid[0].clear(), s_m.grid[1].clear();
}

}  // namespace gl
