// Draw batching: primitives collect in one vertex array while their draw
// state (drawing area, blend kind, mask bits) stays the same, and go to GL in
// one draw when it changes, when something must read what they drew, or when
// a texture they sample is dirty. Blending uses the second fragment output as
// the destination factor, so opaque, half, additive and quarter-additive
// primitives share a batch; subtraction needs its own equation.
#include <algorithm>

#include "gl/gl_banks.h"
#include "gl/gl_batch.h"
#include "gl/gl_coherence.h"
#include "gl/gl_context.h"
#include "gl/gl_counters.h"
#include "gl/gl_draw_state.h"
#include "gl/gl_module.h"
#include "gl/gl_programs.h"
#include "gl/gl_settings.h"
#include "gl/gl_surfaces.h"
#include "gl/gl_upload.h"

namespace gl {

Batch batch_state;

namespace {

// Mask check: draw only where the stencil's mask bit is clear, and make the
// stencil follow the mask bit the pass writes.
void set_stencil(bool check, bool writes_mask) {
    if (!check) {
        gl::glcap_disable(GL_STENCIL_TEST);
        return;
    }
    gl::glcap_enable(GL_STENCIL_TEST);
    p_glStencilMask(0x01);
    p_glStencilFunc(GL_EQUAL, 0, 0x01);
    p_glStencilOp(GL_KEEP, GL_KEEP, writes_mask ? GL_INCR : GL_KEEP);
}

// Texels on unit 0 and palettes on unit 2: a bank, or the raw VRAM texture (0).
void bind_sources(GLuint texels, GLuint palette) {
    p_glActiveTexture(GL_TEXTURE0 + 2);
    p_glBindTexture(GL_TEXTURE_2D, palette ? palette : surf().raw_tex);
    p_glActiveTexture(GL_TEXTURE0);
    p_glBindTexture(GL_TEXTURE_2D, texels ? texels : surf().raw_tex);
}

void draw_pass(int stp_pass, GLsizei count) {
    p_glUniform1i(progs().prim_uStpPass, stp_pass);
    GL_AUDITED_DRAW(GL_TRIANGLES, 0, count);
    counters.draws++;
}

// Every pass of the current batch into the bound target.
void draw_all(GLsizei count) {
    const BatchKey& k = batch_state.key;
    depth_begin(k.depth, count);
    // Before the colour passes, so a mask check sees the stencil they will see.
    marks_draw(count, k.check);
    if (k.kind >= 2) {
        // Texels without STP are opaque; those with it blend. Each kind of
        // texel writes its own mask bit into the stencil.
        gl::glcap_blend(false, false);
        set_stencil(k.check, k.mask_set != 0);
        draw_pass(1, count);
        gl::glcap_blend(true, k.kind == 3);
        set_stencil(k.check, true);
        draw_pass(2, count);
    } else {
        gl::glcap_blend(true, k.kind == 1);
        set_stencil(k.check, k.mask_set != 0);
        draw_pass(0, count);
    }
    depth_end(k.depth, count);
}

}  // namespace

namespace {

// Per flush site (a number from the caller's file and line), how often a
// batch of each kind was drawn from there: open-addressed, 128 slots a kind.
struct SiteTable {
    int32_t id[128] = {};
    uint64_t n[128] = {};
};
SiteTable s_sites[2];

int32_t site_number(const SourceSite& at) {
    uint32_t h = 2166136261u;
    for (const char* c = at.file_name(); *c; ++c) h = (h ^ uint8_t(*c)) * 16777619u;
    const int32_t id = int32_t(((h & 0x7FFFu) << 16) | (at.line() & 0xFFFFu));
    return id ? id : 1;
}

void count_site(int which, int32_t id) {
    SiteTable& t = s_sites[which];
    for (uint32_t i = 0, slot = uint32_t(id) * 2654435761u >> 25; i < 128; ++i, slot = (slot + 1) & 127) {
        if (t.id[slot] == id || t.id[slot] == 0) {
            t.id[slot] = id;
            ++t.n[slot];
            return;
        }
    }
}

}  // namespace

int batch_sites(int which, int32_t* ids, uint64_t* counts, int max) {
    const SiteTable& t = s_sites[which ? 1 : 0];
    int n = 0;
    for (int i = 0; i < 128 && n < max; ++i)
        if (t.id[i]) ids[n] = t.id[i], counts[n] = t.n[i], ++n;
    return n;
}

void batch_flush(SourceSite at) {
    // Movie frames uploaded before these primitives are drawn first.
    if (movie_pending()) movie_flush();
    if (batch_state.verts.empty()) {
        // Whoever draws or reads next sees what the CPU wrote.
        if (uploads().upq.n) flush_cpu_upload();
        return;
    }
    count_site(batch_state.batch_flat ? 1 : 0, site_number(at));
    if (!batch_state.batch_flat) batch_note_drawn();
    const BatchKey& k = batch_state.key;
    const GLsizei count = GLsizei(batch_state.verts.size());
    coh_note(kCohFlush, k.clip[0], k.clip[1], k.clip[2], k.clip[3]);
    if (k.check) {
        if (hiw_on()) hiw_stencil_ready();
        if (wide_wants_batch(batch_state.batch_x0, batch_state.batch_x1)) wide_stencil_ready();
    }
    bind_target();
    p_glEnable(GL_SCISSOR_TEST);
    const int s = context().scale;
    p_glScissor(k.clip[0] * s, k.clip[1] * s, (k.clip[2] - k.clip[0] + 1) * s, (k.clip[3] - k.clip[1] + 1) * s);
    // A batch without mark passes draws with the program that has none.
    if (!marks_plan_batch()) use_prim_variant(false);
    p_glUseProgram(progs().prim_prog);
    if (!sampler_units_once()) {
        p_glUniform1i(progs().prim_uVram, 0);
        p_glUniform1i(progs().prim_uPalette, 2);
    }
    const bool banked = k.texels || k.palette;
    if (banked) bind_sources(k.texels, k.palette);
    p_glBindVertexArray(progs().prim_vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, progs().prim_vbo);
    const size_t bytes = batch_state.verts.size() * sizeof(PrimVertex);
    p_glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(bytes), batch_state.verts.data(), GL_STREAM_DRAW);
    p_glUniform1i(progs().prim_uCpersp, settings().pgxp_cpersp);
    draw_all(count);
    if (hiw_on()) hiw_draw_batch(draw_all, count);
    if (wide_wants_batch(batch_state.batch_x0, batch_state.batch_x1)) {
        wide_draw_batch(draw_all, count);
        if (settings().ws_ablate != 3) bind_target();
    }
    marks_after_batch();
    gl::glcap_disable(GL_BLEND);
    gl::glcap_disable(GL_STENCIL_TEST);
    p_glStencilMask(0xFF);
    if (banked) bind_sources(0, 0);
    if (!k.check)
        stencil_stale(std::max(batch_state.batch_x0 - 1, k.clip[0]), k.clip[1],
                      std::min(batch_state.batch_x1 + 1, k.clip[2]), k.clip[3]);
    batch_state.verts.clear();
    batch_state.batch_x0 = 1 << 30, batch_state.batch_x1 = -(1 << 30);
    batch_state.batch_flat = false;
    counters.flushes++;
    if (uploads().upq.n) flush_cpu_upload();
}

// The key of a primitive under the current drawing state. False when the
// drawing area is empty and nothing would be drawn.
bool batch_key_for(bool textured, bool semi, BatchKey* key) {
    if (drawing().clip_x1 > drawing().clip_x2 || drawing().clip_y1 > drawing().clip_y2) return false;
    key->clip[0] = drawing().clip_x1;
    key->clip[1] = drawing().clip_y1;
    key->clip[2] = drawing().clip_x2;
    key->clip[3] = drawing().clip_y2;
    key->check = drawing().mask_check;
    key->mask_set = drawing().mask_set;
    key->kind = 0;
    key->texels = textured ? banks().sel_bank_tex : 0;
    key->palette = textured && !banks().sel_live_clut ? banks().sel_bank_tex : 0;
    const bool subtract = semi && drawing().semi_mode == 2;
    if (textured && (subtract || (drawing().mask_check && !drawing().mask_set))) key->kind = subtract ? 3 : 2;
    else if (subtract) key->kind = 1;
    batch_classify_key(key, textured, semi);
    return true;
}

// Before a primitive joins the batch: the stencil when it checks the mask, a
// pack when it samples a dirty area, a flush when its key differs.
// tex_area: inclusive native rectangles the primitive samples (x0,y0,x1,y1),
// two of them (texels and CLUT row), or null.
void batch_prepare(const BatchKey& key, bool textured, const int* tex_area) {
    // CPU writes made before this primitive are drawn over, or sampled, by it.
    if (uploads().upq.n) flush_cpu_upload();
    if (!(key == batch_state.key) || batch_state.key.kind >= 2) {
        if (!batch_state.verts.empty() && !batch_state.batch_flat) batch_note_break(batch_state.key, key);
        batch_flush();
    }
    if (key.check && !coh_state.stencil_valid) rebuild_mask_stencils();
    if (textured && tex_area) {
        // A bank is not VRAM: only what is still read from VRAM is checked.
        const int first = key.texels ? 1 : 0, last = key.palette ? 0 : 1;
        for (int i = first; i <= last; i++) {
            const int* a = tex_area + 4 * i;
            if (a[0] <= a[2] && coh_state.pack_dirty.hits(a[0], a[1], a[2], a[3])) {
                batch_flush();
                pack_dirty_now();
                break;
            }
        }
    }
    batch_state.key = key;
}

void batch_push(const PrimVertex* v, int n, int bx0, int by0, int bx1, int by1) {
    if (n > 0 && (int(v[0].flags + 0.5f) & kFlagTextured) == 0) batch_state.batch_flat = true;
    if (pass_open()) {
        const int x0 = std::max(bx0, batch_state.key.clip[0]), y0 = std::max(by0, batch_state.key.clip[1]);
        const int x1 = std::min(bx1, batch_state.key.clip[2]), y1 = std::min(by1, batch_state.key.clip[3]);
        if (x0 <= x1 && y0 <= y1 && !pass_guard_write(x0, y0, x1 - x0 + 1, y1 - y0 + 1)) return;
    }
    batch_state.verts.insert(batch_state.verts.end(), v, v + n);
    batch_state.batch_x0 = std::min(batch_state.batch_x0, bx0);
    batch_state.batch_x1 = std::max(batch_state.batch_x1, bx1);
    bx0 = std::max(bx0, batch_state.key.clip[0]);
    by0 = std::max(by0, batch_state.key.clip[1]);
    bx1 = std::min(bx1, batch_state.key.clip[2]);
    by1 = std::min(by1, batch_state.key.clip[3]);
    if (n > 0) marks_note_prim(int(v[0].flags + 0.5f), bx0, by0, bx1, by1);
    if (bx0 <= bx1 && by0 <= by1) {
        coh_state.pack_dirty.mark(bx0, by0, bx1, by1);
        coh_state.cpu_dirty.mark(bx0, by0, bx1, by1);
        coh_state.present_dirty.mark(bx0, by0, bx1, by1);
        movie_drop_done(bx0, by0, bx1, by1);
    }
    counters.prims++;
    if (n > 0 && (int(v[0].flags + 0.5f) & kFlagTextured)) counters.tex_prims++;
    // Per-texel passes draw every primitive twice; one at a time keeps the
    // order of overlapping primitives.
    if (batch_state.key.kind >= 2) batch_flush();
}

}  // namespace gl

extern "C" int gl_renderer_batch_sites(int which, int32_t* ids, uint64_t* counts, int max) {
    return ids && counts && max > 0 ? gl::batch_sites(which, ids, counts, max) : 0;
}
