// VRAM coherence between the CPU copy, the raw texture (the guest's 16-bit
// words, sampled by textured primitives) and the scaled surface (what is
// drawn). Uploads go to both GPU surfaces (gl_upload.cpp); drawing marks blocks that
// must be packed into the raw texture before they are sampled and read back
// into the CPU copy before the CPU sees them. Only dirty blocks are ever
// copied into the CPU copy, so a transfer that is still filling it is never
// overwritten.
#include <algorithm>
#include <cstring>

#include "gl/gl_batch.h"
#include "gl/gl_coherence.h"
#include "gl/gl_context.h"
#include "gl/gl_counters.h"
#include "gl/gl_internal.h"
#include "gl/gl_module.h"
#include "gl/gl_programs.h"
#include "gl/gl_renderer.h"
#include "gl/gl_settings.h"
#include "gl/gl_surfaces.h"
#include "gpu/gpu_backend.h"

namespace gl {

// Keeps grids of dirty 16 by 16 pixel blocks, 32 bands of 64 column bits, and moves VRAM words by
// them. What is drawn in the scaled surface goes to the raw texture in pack_dirty_now, and
// ensure_cpu reads that texture back into the CPU copy, so uploads and packing have to be finished
// before a read-back. A separate box records where the mask stencil no longer follows the
// surface's alpha, and rebuild_mask_stencils redoes that area. The functions share coh_state and
// the GL bindings, which several of them leave changed.
Coherence coh_state;

void BlockGrid::mark(int x0, int y0, int x1, int y1) {
    int bx0 = x0 >> 4, bx1 = x1 >> 4;
    // Sets bits bx0 to bx1, both ends included: pixels 20 to 50 are columns 1 to 3, so (2 << 2) -
    // 1 is 7, and shifted by 1 it is 14. Nothing is clamped, so the rectangle must already be
    // ordered and lie inside 1024 by 512.
    uint64_t bits = (bx1 - bx0 >= 63) ? ~0ull : (((2ull << (bx1 - bx0)) - 1) << bx0);
    for (int b = y0 >> 4; b <= (y1 >> 4); b++) band[b] |= bits;
}

bool BlockGrid::hits(int x0, int y0, int x1, int y1) const {
    int bx0 = x0 >> 4, bx1 = x1 >> 4;
    uint64_t bits = (bx1 - bx0 >= 63) ? ~0ull : (((2ull << (bx1 - bx0)) - 1) << bx0);
    // The answer is by block: a mark anywhere in a touched block counts, even when the pixels
    // asked about did not change.
    for (int b = y0 >> 4; b <= (y1 >> 4); b++)
        if (band[b] & bits) return true;
    return false;
}

void present_mark(int x0, int y0, int x1, int y1, bool set) {
    if (set) {
        coh_state.present_dirty.mark(x0, y0, x1, y1);
        return;
    }
    const int bx0 = x0 >> 4, bx1 = x1 >> 4;
    // Clearing takes partly covered blocks as well, whereas clear_inside spares them.
    const uint64_t bits = (bx1 - bx0 >= 63) ? ~0ull : (((2ull << (bx1 - bx0)) - 1) << bx0);
    for (int b = y0 >> 4; b <= (y1 >> 4); b++) coh_state.present_dirty.band[b] &= ~bits;
}

bool present_changed(int x0, int y0, int x1, int y1) { return coh_state.present_dirty.hits(x0, y0, x1, y1); }

void present_mark_all(void) {
    for (auto& b : coh_state.present_dirty.band) b = ~0ull;
}

void BlockGrid::clear_inside(int x0, int y0, int x1, int y1) {
    // Rounds inward to whole blocks: pixels 8 to 47 clear columns 1 and 2, while column 0, half
    // covered, keeps its mark because its other pixels may still be dirty. A rectangle that holds
    // no whole block ends with the first index above the last and clears nothing.
    const int bx0 = (x0 + 15) >> 4, bx1 = ((x1 + 1) >> 4) - 1, by0 = (y0 + 15) >> 4, by1 = ((y1 + 1) >> 4) - 1;
    if (bx0 > bx1 || by0 > by1) return;
    const uint64_t bits = (bx1 - bx0 >= 63) ? ~0ull : (((2ull << (bx1 - bx0)) - 1) << bx0);
    for (int b = by0; b <= by1; b++) band[b] &= ~bits;
}

namespace {

std::vector<uint16_t> s_readback;  // staging for read-back rectangles

// Bounding box in pixels of the blocks of grid inside the band/bit window.
bool dirty_box(const BlockGrid& grid, uint64_t colmask, int band0, int band1, int* box) {
    // The start values lie outside the grid, so the first dirty band replaces them all; x1 still
    // at -1 means nothing was dirty.
    int x0 = 64, x1 = -1, y0 = 32, y1 = -1;
    for (int b = band0; b <= band1; b++) {
        uint64_t v = grid.band[b] & colmask;
        if (!v) continue;
        y0 = std::min(y0, b);
        y1 = b;
        x0 = std::min(x0, __builtin_ctzll(v));
        x1 = std::max(x1, 63 - __builtin_clzll(v));
    }
    if (x1 < 0) return false;
    // Ends are inclusive: columns 3 to 5 in band 2 give 48, 32, 95, 47. Clean blocks between dirty
    // ones fall inside the box too, so a caller that must not touch them has to test the grid
    // again.
    box[0] = x0 * 16;
    box[1] = y0 * 16;
    box[2] = x1 * 16 + 15;
    box[3] = y1 * 16 + 15;
    return true;
}

uint64_t col_bits(int x0, int x1) {
    int bx0 = x0 >> 4, bx1 = x1 >> 4;
    return (bx1 - bx0 >= 63) ? ~0ull : (((2ull << (bx1 - bx0)) - 1) << bx0);
}

}  // namespace

void bind_target(void) {
    p_glBindFramebuffer(GL_FRAMEBUFFER, surf().hr_fbo);
    p_glViewport(0, 0, 1024 * context().scale, 512 * context().scale);
}

// Waiting vertices and queued uploads are thrown away instead of carried out, because the full
// upload at the end replaces the surfaces' contents from the CPU copy. With no VRAM attached that
// upload is skipped.
void coh_reset(void) {
    coh_state.pack_dirty.clear();
    coh_state.cpu_dirty.clear();
    coh_state.gpu_only.clear();
    stencil_stale_all();
    batch_state.verts.clear();
    batch_state.key = BatchKey{};
    movie_reset();
    upload_queue_drop();
    depth24_reset();
    if (coh_state.vram) upload_rect(0, 0, 1024, 512);
}

void pack_dirty_now(void) {
    int box[4];
    if (!dirty_box(coh_state.pack_dirty, ~0ull, 0, 31, box)) return;
    // Waiting primitives must reach the scaled surface first, or the pack would miss their pixels
    // while clearing the marks.
    batch_flush();
    coh_note(kCohPack, box[0], box[1], box[2], box[3]);
    if (settings().hd_native) {
        // The CPU copy is the reference: its words go to the raw texture.
        upload_raw_pack(box[0], box[1], box[2] - box[0] + 1, box[3] - box[1] + 1);
        coh_state.pack_dirty.clear();
        counters.packs++;
        return;
    }
    p_glBindFramebuffer(GL_FRAMEBUFFER, surf().raw_fbo);
    p_glViewport(0, 0, 1024, 512);
    gl::glcap_disable(GL_BLEND);
    gl::glcap_disable(GL_STENCIL_TEST);
    p_glEnable(GL_SCISSOR_TEST);
    // The draw is three vertices without attributes; the scissor confines what it writes to the
    // dirty box.
    p_glScissor(box[0], box[1], box[2] - box[0] + 1, box[3] - box[1] + 1);
    p_glUseProgram(progs().pack_prog);
    p_glBindVertexArray(progs().empty_vao);
    GL_AUDITED_DRAW(GL_TRIANGLES, 0, 3);
    coh_state.pack_dirty.clear();
    counters.packs++;
}

void ensure_cpu(int x0, int y0, int x1, int y1) {
    if (!context().raster_ok || !coh_state.vram) return;
    // While the CPU copy is the one being drawn there is nothing to fetch from the GPU, so the
    // marks are dropped without a read-back.
    if (cpu_draws()) {
        coh_state.cpu_dirty.clear();
        return;
    }
    const uint64_t cols = col_bits(x0, x1);
    int box[4];
    if (!dirty_box(coh_state.cpu_dirty, cols, y0 >> 4, y1 >> 4, box)) return;
    // The order matters: uploads first, then the pack, so that the raw texture read below holds
    // the newest words of both kinds.
    flush_cpu_upload();
    pack_dirty_now();
    coh_note(kCohEnsure, box[0], box[1], box[2], box[3]);
    const int w = box[2] - box[0] + 1, h = box[3] - box[1] + 1;
    s_readback.resize(size_t(w) * h);
    p_glBindFramebuffer(GL_FRAMEBUFFER, surf().raw_fbo);
    p_glPixelStorei(GL_PACK_ALIGNMENT, 2);
    p_glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    p_glReadPixels(box[0], box[1], w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT, s_readback.data());
    p_glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // The read covers the whole box, but each block is tested again here, so clean blocks in the
    // CPU copy keep their words.
    for (int b = box[1] >> 4; b <= (box[3] >> 4); b++) {
        uint64_t v = coh_state.cpu_dirty.band[b] & cols;
        while (v) {
            int bx = __builtin_ctzll(v);
            v &= v - 1;
            for (int r = 0; r < 16; r++) {
                int y = b * 16 + r;
                // One row of a block is 16 words, 32 bytes. The source offset is relative to the
                // box: with box[0] at 48, column 5 starts 80 - 48 = 32 words into the staging row.
                std::memcpy(coh_state.vram + (y << 10) + bx * 16,
                            s_readback.data() + size_t(y - box[1]) * w + (bx * 16 - box[0]), 32);
            }
        }
        // Dirty columns outside the request were not copied, so their bits stay set.
        coh_state.cpu_dirty.band[b] &= ~cols;
    }
    counters.readbacks++;
}

void ensure_cpu_all(void) { ensure_cpu(0, 0, 1023, 511); }

// The CPU copy's words of a rectangle inside VRAM into the raw texture.
void upload_raw(int x, int y, int w, int h) {
    p_glActiveTexture(GL_TEXTURE0);
    p_glBindTexture(GL_TEXTURE_2D, surf().raw_tex);
    p_glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
    // The row length and the two skips pick the rectangle out of the 1024-word rows, so the base
    // pointer of VRAM is passed unshifted. They are put back to zero afterwards, or later uploads
    // from tightly packed memory would be read wrongly.
    p_glPixelStorei(GL_UNPACK_ROW_LENGTH, 1024);
    p_glPixelStorei(GL_UNPACK_SKIP_PIXELS, x);
    p_glPixelStorei(GL_UNPACK_SKIP_ROWS, y);
    p_glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT, coh_state.vram);
    p_glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    p_glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    p_glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    p_glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

// The mask-bit stencil from the alpha of the scaled surface, through the
// scratch copy (a surface cannot be sampled while it is drawn into).
void stencil_stale(int x0, int y0, int x1, int y1) {
    x0 = std::max(x0, 0), y0 = std::max(y0, 0), x1 = std::min(x1, 1023), y1 = std::min(y1, 511);
    if (x0 > x1 || y0 > y1) return;
    int* b = coh_state.stencil_box;
    // A valid stencil starts a new box and a stale one with a box grows it. Stale with an empty
    // box already means everything, so it is left alone; storing the rectangle there would narrow
    // it.
    if (coh_state.stencil_valid) {
        b[0] = x0, b[1] = y0, b[2] = x1, b[3] = y1;
    } else if (b[0] <= b[2]) {
        b[0] = std::min(b[0], x0), b[1] = std::min(b[1], y0), b[2] = std::max(b[2], x1), b[3] = std::max(b[3], y1);
    }
    coh_state.stencil_valid = false;
}

void stencil_stale_all(void) { stencil_stale(0, 0, 1023, 511); }

void rebuild_mask_stencils(void) {
    // Waiting primitives may still change the alpha that the stencil is derived from.
    batch_flush();
    int* b = coh_state.stencil_box;
    if (b[0] > b[2]) b[0] = 0, b[1] = 0, b[2] = 1023, b[3] = 511;
    const int S = context().scale;
    // Sampling may reach a pixel beyond what was drawn.
    const int x0 = std::max(b[0] - 1, 0), y0 = std::max(b[1] - 1, 0);
    // A box of 10 to 20 widens to 9 to 21; at scale 4 that is x 36 and width 52.
    const int x1 = std::min(b[2] + 1, 1023), y1 = std::min(b[3] + 1, 511);
    rebuild_target_stencil_tiled(surf().hr_fbo, 1024 * S, 512 * S, x0 * S, y0 * S, (x1 - x0 + 1) * S,
                                 (y1 - y0 + 1) * S);
    p_glActiveTexture(GL_TEXTURE0 + 1);
    p_glBindTexture(GL_TEXTURE_2D, surf().hr_tex);
    p_glActiveTexture(GL_TEXTURE0);
    bind_target();
    counters.stencil_rebuild_px += uint64_t(x1 - x0 + 1) * uint64_t(y1 - y0 + 1);
    // Back to the empty box; the stencil is marked valid below, after the other targets have been
    // rebuilt as well.
    b[0] = 1, b[1] = 1, b[2] = 0, b[3] = 0;
    if (hiw_on()) hiw_stencil_ready();
    wide_rebuild_stencils();
    bind_target();
    coh_state.stencil_valid = true;
    counters.stencil_rebuilds++;
}

void rebuild_target_stencil_tiled(GLuint fbo, int width, int height, int x, int y, int w, int h) {
    // Clipping at the left or top also shortens the size: x -5 with width 20 becomes x 0 with
    // width 15.
    if (x < 0) w += x, x = 0;
    if (y < 0) h += y, y = 0;
    w = std::min(w, width - x);
    h = std::min(h, height - y);
    if (w < 1 || h < 1) return;
    // A tile is at most as large as the scratch surface, while the target may be larger: 5000
    // columns with hr_alloc 4 go as 4096 and then 904.
    const int tw = std::min(w, 1024 * context().hr_alloc), th = std::min(h, 512 * context().hr_alloc);
    p_glActiveTexture(GL_TEXTURE0 + 1);
    p_glBindTexture(GL_TEXTURE_2D, surf().scratch_tex);
    p_glActiveTexture(GL_TEXTURE0);
    p_glUseProgram(progs().stencil_prog);
    p_glBindVertexArray(progs().empty_vao);
    gl::glcap_disable(GL_BLEND);
    for (int ty = y; ty < y + h; ty += th)
        for (int tx = x; tx < x + w; tx += tw) {
            const int cw = std::min(tw, x + w - tx), chh = std::min(th, y + h - ty);
            // The scissor also clips blits, so it is off for the copy into the scratch origin and
            // on again for the tile itself.
            p_glDisable(GL_SCISSOR_TEST);
            p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
            p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, surf().scratch_fbo);
            p_glBlitFramebuffer(tx, ty, tx + cw, ty + chh, 0, 0, cw, chh, GL_COLOR_BUFFER_BIT, GL_NEAREST);
            p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
            p_glViewport(0, 0, width, height);
            p_glEnable(GL_SCISSOR_TEST);
            p_glScissor(tx, ty, cw, chh);
            gl::glcap_enable(GL_STENCIL_TEST);
            p_glStencilMask(0x01);
            // The tile is cleared to 0, then each fragment the program lets through writes 1.
            // Colour writes are off during the draw, so the alpha being read is not altered.
            p_glClearStencil(0);
            p_glClear(GL_STENCIL_BUFFER_BIT);
            p_glStencilFunc(GL_ALWAYS, 1, 0x01);
            p_glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
            p_glColorMask(0, 0, 0, 0);
            // The copy sits at the scratch origin, so the program needs the tile's position to
            // find its texels.
            p_glUniform2i(progs().stencil_uOff, tx, ty);
            GL_AUDITED_DRAW(GL_TRIANGLES, 0, 3);
            p_glColorMask(1, 1, 1, 1);
        }
    p_glUniform2i(progs().stencil_uOff, 0, 0);
    gl::glcap_disable(GL_STENCIL_TEST);
    p_glDisable(GL_SCISSOR_TEST);
    p_glStencilMask(0xFF);
    // Unit 1 gets the scaled surface back, but framebuffer, program and vertex array are left at
    // 0, so the caller has to bind its target again.
    p_glActiveTexture(GL_TEXTURE0 + 1);
    p_glBindTexture(GL_TEXTURE_2D, surf().hr_tex);
    p_glActiveTexture(GL_TEXTURE0);
    p_glBindVertexArray(0);
    p_glUseProgram(0);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

}  // namespace gl

using gl::batch_state;
using gl::coh_state;
using gl::context;
using gl::counters;
using gl::progs;
using gl::settings;
using gl::surf;

extern "C" {

void gl_renderer_sync_cpu(void) { gl::ensure_cpu_all(); }

void gl_renderer_restage_vram_after_savestate(void) {
    gr_render_thread_take("restage_vram_after_savestate");
    gl::hd_restage();
    if (!context().raster_ok || !coh_state.vram) return;
    gl::movie_reset();
    gl::upload_queue_drop();
    gl::upload_rect(0, 0, 1024, 512);
    // Every surface now holds the loaded words.
    coh_state.pack_dirty.clear();
    // The GPU's older drawing must not be read back over the loaded words, so the marks are
    // cleared without a read-back.
    coh_state.cpu_dirty.clear();
    gl::depth24_after_restage();
}

// Makes the next pack and the next read-back cover all of VRAM, and the next present see a change
// everywhere.
void gl_renderer_mark_all_drawn(void) {
    if (!context().raster_ok) return;
    coh_state.pack_dirty.mark(0, 0, 1023, 511);
    coh_state.cpu_dirty.mark(0, 0, 1023, 511);
    coh_state.present_dirty.mark(0, 0, 1023, 511);
}

// Takes native coordinates but writes scaled pixels: 320 by 240 at scale 4 fills 1280 by 960 words
// of out, which the caller must provide. Returns 0 without writing when the rectangle leaves VRAM
// or no source holds it.
int gl_renderer_read_scaled(int x, int y, int w, int h, uint32_t* out) {
    if (!context().raster_ok || w <= 0 || h <= 0 || x < 0 || y < 0 || x + w > 1024 || y + h > 512 || !out) return 0;
    gl::batch_flush();
    const int s = gl::out_scale();
    GLuint fbo = surf().hr_fbo;
    if (gl::hiw_on() && !gl::hiw_source(x, w, &fbo, &x)) return 0;
    p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    p_glPixelStorei(GL_PACK_ALIGNMENT, 4);
    p_glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    p_glReadPixels(x * s, y * s, w * s, h * s, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, out);
    return 1;
}

// Straight from the raw texture after packing, so it shows what the GPU
// surfaces hold whether or not the CPU copy has been brought up to date.
int gl_renderer_fbo_peek(int x, int y, int w, int h, uint16_t* out) {
    if (!context().raster_ok || w <= 0 || h <= 0 || x < 0 || y < 0 || x + w > 1024 || y + h > 512 || !out) return 0;
    gl::flush_cpu_upload();
    gl::pack_dirty_now();
    gl::coh_note(gl::kCohPeek, x, y, x + w - 1, y + h - 1);
    p_glBindFramebuffer(GL_FRAMEBUFFER, surf().raw_fbo);
    // With an odd width such as 3, a row is 6 bytes; the usual alignment of 4 would pad it to 8
    // and shift the following rows in out.
    p_glPixelStorei(GL_PACK_ALIGNMENT, 2);
    p_glReadPixels(x, y, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT, out);
    p_glPixelStorei(GL_PACK_ALIGNMENT, 4);
    return 1;
}

}  // extern "C"
