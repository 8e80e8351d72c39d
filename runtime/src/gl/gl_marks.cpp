// Bloom marks in the stencil of every surface the renderer draws into: bit
// value 2 marks glowing pixels (3D primitives and additive semi-transparent
// ones), bit value 4 the 3D ones. While post-processing asks for them, each
// batch is drawn again with colour writes off before its colour passes, once
// to clear the marks under what it covers and once to set them where it
// glows; the textured program keeps or discards each fragment by u_bcls.
// Grids of 16x16 blocks say where marks may exist, so a batch over unmarked
// ground needs no clearing pass and a frame without marks needs no mask.
#include <algorithm>

#include "gl/gl_internal.h"

namespace gl {

namespace {

enum : int { kHasGlow = 1, kHasOpaque = 2, kHas3d = 4, kHasFlat = 8 };

struct Marks {
    BlockGrid grid[2];  // 0 glow, 1 3D
    int batch = 0;      // what the batch holds (kHas*)
    int box[4] = {1 << 30, 1 << 30, -1, -1};
    int plan = 0;       // passes of the batch being drawn: bit 0/1 glow clear/mark, 2/3 3D clear/mark
};
Marks s_m;

void pass(int bcls, int bit, int ref, GLsizei count) {
    p_glStencilMask(GLuint(bit));
    // With mask checks on, pixels the colour passes will not draw keep their marks.
    if (g.key.check) p_glStencilFunc(GL_EQUAL, ref, 0x01);
    else p_glStencilFunc(GL_ALWAYS, ref, 0x00);
    p_glUniform1i(g.prim_uBcls, bcls);
    GL_AUDITED_DRAW(GL_TRIANGLES, 0, count);
}

}  // namespace

void marks_note_prim(int flags, int x0, int y0, int x1, int y1) {
    if (!g.set.bcls_glow && !g.set.bcls_m3d) return;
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
    if (g.set.bcls_glow) {
        if ((s_m.batch & kHasOpaque) && s_m.grid[0].hits(b[0], b[1], b[2], b[3])) s_m.plan |= 1;
        if (s_m.batch & kHasGlow) s_m.plan |= 2;
    }
    if (g.set.bcls_m3d) {
        if ((s_m.batch & kHasFlat) && s_m.grid[1].hits(b[0], b[1], b[2], b[3])) s_m.plan |= 4;
        if (s_m.batch & kHas3d) s_m.plan |= 8;
    }
    // The mark passes need the program that has them; without it the batch draws unmarked.
    if (s_m.plan && !use_prim_variant(true)) s_m.plan = 0;
    return s_m.plan != 0;
}

void marks_draw(GLsizei count) {
    if (!s_m.plan) return;
    p_glColorMask(0, 0, 0, 0);
    gl::glcap_disable(GL_BLEND);
    gl::glcap_enable(GL_STENCIL_TEST);
    p_glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    p_glUniform1i(g.prim_uStpPass, 0);
    // Clearing first: where a glowing and a plain primitive of one batch
    // overlap, the glow stays.
    if (s_m.plan & 1) pass(2, 2, 0, count);
    if (s_m.plan & 2) pass(1, 2, 2, count);
    if (s_m.plan & 4) pass(3, 4, 0, count);
    if (s_m.plan & 8) pass(4, 4, 4, count);
    p_glUniform1i(g.prim_uBcls, 0);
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
    x0 = std::clamp(x0, 0, 1023), x1 = std::clamp(x1, 0, 1023), y0 = std::clamp(y0, 0, 511), y1 = std::clamp(y1, 0, 511);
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

}  // namespace gl
