// CPU-side VRAM writes reach the GPU surfaces through a queue of at most 16
// rectangles. A game writes textures and palettes in many small transfers
// between two primitives; merged, they cost a few texture uploads and blits
// instead of one of each per transfer. The queue is drained before anything
// on the GPU side draws, samples or reads VRAM, so every primitive sees the
// words the CPU wrote before it. The blits write the words' mask bits into
// the stencil as well, so the mask-bit stencil stays current.
#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "common/env_registry.h"
#include "gl/gl_batch.h"
#include "gl/gl_coherence.h"
#include "gl/gl_context.h"
#include "gl/gl_counters.h"
#include "gl/gl_module.h"
#include "gl/gl_programs.h"
#include "gl/gl_renderer.h"
#include "gl/gl_settings.h"
#include "gl/gl_surfaces.h"
#include "gl/gl_upload.h"
#include "gpu/gpu_backend.h"

namespace gl {

Uploads upload_state;

namespace {

std::vector<uint32_t> s_conv;  // one queued rectangle as RGBA8 rows

// A switch from the environment, read once: set, not empty, not starting with "0".
bool perf_diag_on(void) {
    static const bool on = psx_env_on("PSX_RUNTIME_PERF_DIAG");
    return on;
}

// Timings are in performance-counter ticks, as the periodic report reads them.
uint64_t now_ticks(void) { return SDL_GetPerformanceCounter(); }

bool inside(const UpRect& a, const UpRect& b) { return a.x0 >= b.x0 && a.y0 >= b.y0 && a.x1 <= b.x1 && a.y1 <= b.y1; }

// One channel of a word as the scaled surface stores it (see surface_channel).
uint32_t channel_byte(unsigned k, bool accurate) { return accurate ? k << 3 : (k * 510 + 31) / 62; }

// The RGBA8 texel (as a little-endian word) of every 15-bit colour.
const uint32_t* colour_table(bool accurate) {
    static uint32_t table[2][32768];
    static bool made[2] = {false, false};
    const int t = accurate ? 1 : 0;
    if (!made[t]) {
        for (unsigned w = 0; w < 32768; w++)
            table[t][w] = channel_byte(w & 31, accurate) | channel_byte((w >> 5) & 31, accurate) << 8 |
                channel_byte((w >> 10) & 31, accurate) << 16;
        made[t] = true;
    }
    return table[t];
}

// The rectangle's words of the CPU copy as tightly packed RGBA8 rows, the
// mask bit as alpha. Returns the kinds of words met (kWordsPlain, kWordsMasked).
enum { kWordsPlain = 1, kWordsMasked = 2 };
int convert_rect(const UpRect& r, uint32_t* out, bool accurate) {
    const uint32_t* lut = colour_table(accurate);
    unsigned any = 0, all = 0x8000;
    for (int y = r.y0; y <= r.y1; y++) {
        const uint16_t* src = coh_state.vram + (y << 10) + r.x0;
        for (int x = r.x0; x <= r.x1; x++) {
            const unsigned w = *src++;
            any |= w, all &= w;
            *out++ = lut[w & 0x7FFF] | ((w & 0x8000) ? 0xFF000000u : 0u);
        }
    }
    return (all & 0x8000 ? 0 : kWordsPlain) | (any & 0x8000 ? kWordsMasked : 0);
}

// The staged colours into the scaled surface, each word over its S x S block
// with its mask bit in the stencil; kinds as convert_rect found them.
void blit_rects(const UpRect* rects, const int* kinds, int n) {
    bind_target();
    glcap_disable(GL_BLEND);
    p_glEnable(GL_SCISSOR_TEST);
    p_glUseProgram(progs().upload_prog);
    p_glBindVertexArray(progs().empty_vao);
    upload_stencil_begin();
    const int s = context().scale;
    for (int pass = 1; pass <= 2; pass++) {
        upload_stencil_pass(pass);
        for (int i = 0; i < n; i++) {
            if (!upload_pass_wanted(kinds[i], pass)) continue;
            const UpRect& r = rects[i];
            p_glScissor(r.x0 * s, r.y0 * s, (r.x1 - r.x0 + 1) * s, (r.y1 - r.y0 + 1) * s);
            GL_AUDITED_DRAW(GL_TRIANGLES, 0, 3);
        }
    }
    upload_stencil_end();
}

}  // namespace

// Without a way to write a stencil value per fragment, each value takes a
// pass of its own: reference 0 for the words without the mask bit, then 1.
// A mask-checked draw over freshly uploaded words then needs no rebuild.
void upload_stencil_begin(void) {
    glcap_enable(GL_STENCIL_TEST);
    p_glStencilMask(0x01);
    p_glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
}

void upload_stencil_pass(int pass) { p_glStencilFunc(GL_ALWAYS, pass - 1, 0x01); }

// A rectangle of one kind of word is drawn whole in its pass, the other pass
// skipped; one holding both is drawn in both, each word in its own.
bool upload_pass_wanted(int kinds, int pass) {
    if (!(kinds & pass)) return false;
    p_glUniform1i(progs().upload_uStpPass, kinds == (kWordsPlain | kWordsMasked) ? pass : 0);
    return true;
}

void upload_stencil_end(void) {
    p_glUniform1i(progs().upload_uStpPass, 0);
    glcap_disable(GL_STENCIL_TEST);
    p_glStencilMask(0xFF);
}

void up_add(int x0, int y0, int x1, int y1) {
    if (x1 < x0 || y1 < y0) return;
    UpRect n{x0, y0, std::min(x1, 1023), std::min(y1, 511)};
    UploadQueue& q = upload_state.upq;
    for (int i = 0; i < q.n; i++) {
        UpRect& e = q.r[i];
        if (inside(n, e)) return;
        if (inside(e, n)) {
            e = n;
            return;
        }
        if (n.y0 == e.y0 && n.y1 == e.y1 && e.x0 <= n.x1 + 1 && n.x0 - 1 <= e.x1) {
            e.x0 = std::min(e.x0, n.x0), e.x1 = std::max(e.x1, n.x1);
            return;
        }
        if (n.x0 == e.x0 && n.x1 == e.x1 && e.y0 <= n.y1 + 1 && n.y0 - 1 <= e.y1) {
            e.y0 = std::min(e.y0, n.y0), e.y1 = std::max(e.y1, n.y1);
            return;
        }
    }
    if (q.n < kUploadQueueMax) {
        q.r[q.n++] = n;
        return;
    }
    if (surf_state.up_tex) {
        flush_cpu_upload();
        q.r[0] = n;
        q.n = 1;
        return;
    }
    // Without the surfaces nothing is drawn, so the box over-covers nothing
    // the GPU alone holds.
    for (int i = 0; i < q.n; i++) {
        n.x0 = std::min(n.x0, q.r[i].x0), n.y0 = std::min(n.y0, q.r[i].y0);
        n.x1 = std::max(n.x1, q.r[i].x1), n.y1 = std::max(n.y1, q.r[i].y1);
    }
    q.r[0] = n;
    q.n = 1;
}

void up_add_transfer(int x, int y, int w, int h) {
    if (w <= 0 || h <= 0) return;
    x &= 1023;
    y &= 511;
    w = std::min(w, 1024);
    h = std::min(h, 512);
    const int w0 = std::min(w, 1024 - x), h0 = std::min(h, 512 - y);
    up_add(x, y, x + w0 - 1, y + h0 - 1);
    if (w0 < w) up_add(0, y, w - w0 - 1, y + h0 - 1);
    if (h0 < h) up_add(x, 0, x + w0 - 1, h - h0 - 1);
    if (w0 < w && h0 < h) up_add(0, 0, w - w0 - 1, h - h0 - 1);
}

void upload_queue_drop(void) { upload_state.upq.n = 0; }

void flush_cpu_upload(void) {
    UploadQueue& q = upload_state.upq;
    if (!q.n || !coh_state.vram || !surf_state.up_tex) return;
    UpRect rects[kUploadQueueMax];
    int kinds[kUploadQueueMax];
    const int n = q.n;
    std::copy(q.r, q.r + n, rects);
    q.n = 0;
    // Primitives already in the batch came before these writes.
    if (!batcher().verts.empty()) batch_flush();
    const bool timed = perf_diag_on();
    UploadDiag& d = upload_state.up_diag;
    d.flushes++;
    d.rects += uint64_t(n);
    size_t most = 0;
    for (int i = 0; i < n; i++) {
        const UpRect& r = rects[i];
        const size_t px = size_t(r.x1 - r.x0 + 1) * size_t(r.y1 - r.y0 + 1);
        d.pixels += px;
        most = std::max(most, px);
    }
    if (s_conv.size() < most) s_conv.resize(most);
    uint64_t conv_t = 0, tex_t = 0;
    const bool accurate = settings().accurate_blending != 0;
    p_glActiveTexture(GL_TEXTURE0 + kUploadUnit);
    p_glBindTexture(GL_TEXTURE_2D, surf_state.up_tex);
    p_glActiveTexture(GL_TEXTURE0);
    for (int i = 0; i < n; i++) {
        const UpRect& r = rects[i];
        const int w = r.x1 - r.x0 + 1, h = r.y1 - r.y0 + 1;
        coh_note(kCohFlush, r.x0, r.y0, r.x1, r.y1);
        const uint64_t t0 = timed ? now_ticks() : 0;
        kinds[i] = convert_rect(r, s_conv.data(), accurate);
        const uint64_t t1 = timed ? now_ticks() : 0;
        p_glActiveTexture(GL_TEXTURE0 + kUploadUnit);
        p_glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        p_glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        p_glTexSubImage2D(GL_TEXTURE_2D, 0, r.x0, r.y0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, s_conv.data());
        p_glActiveTexture(GL_TEXTURE0);
        upload_raw(r.x0, r.y0, w, h);
        if (timed) conv_t += t1 - t0, tex_t += now_ticks() - t1;
    }
    const uint64_t t2 = timed ? now_ticks() : 0;
    blit_rects(rects, kinds, n);
    for (int i = 0; i < n; i++) {
        const UpRect& r = rects[i];
        const int w = r.x1 - r.x0 + 1, h = r.y1 - r.y0 + 1;
        coh_state.present_dirty.mark(r.x0, r.y0, r.x1, r.y1);
        coh_state.gpu_only.clear_inside(r.x0, r.y0, r.x1, r.y1);
        marks_uploaded(r.x0, r.y0, r.x1, r.y1);
        hiw_upload(r.x0, r.y0, w, h, kinds[i]);
    }
    if (timed) {
        d.convert_ticks += conv_t;
        d.texture_ticks += tex_t;
        d.blit_ticks += now_ticks() - t2;
    }
}

void upload_rect(int x, int y, int w, int h) {
    upload_queue(x, y, w, h);
    flush_cpu_upload();
}

void upload_queue(int x, int y, int w, int h) {
    if (!coh_state.vram || w <= 0 || h <= 0) return;
    coh_note(kCohUpload, x & 1023, y & 511, (x & 1023) + std::min(w, 1024) - 1, (y & 511) + std::min(h, 512) - 1);
    up_add_transfer(x, y, w, h);
    counters.uploads++;
    counters.upload_px += uint64_t(std::min(w, 1024)) * uint64_t(std::min(h, 512));
}

void upload_raw_pack(int x, int y, int w, int h) {
    static const bool buffered = psx_env_on("PSX_GL_PBO_UPLOAD");
    if (buffered && !surf_state.raw_pbo) p_glGenBuffers(1, &surf_state.raw_pbo);
    if (!buffered || !surf_state.raw_pbo) return upload_raw(x, y, w, h);
    // From the rectangle's first word to its last, rows 1024 words apart.
    const uint16_t* first = coh_state.vram + (y << 10) + x;
    p_glBindBuffer(GL_PIXEL_UNPACK_BUFFER, surf_state.raw_pbo);
    p_glBufferData(GL_PIXEL_UNPACK_BUFFER, GLsizeiptr(size_t(h - 1) * 2048 + size_t(w) * 2), first, GL_STREAM_DRAW);
    p_glActiveTexture(GL_TEXTURE0);
    p_glBindTexture(GL_TEXTURE_2D, surf_state.raw_tex);
    p_glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
    p_glPixelStorei(GL_UNPACK_ROW_LENGTH, 1024);
    p_glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT, nullptr);
    p_glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    p_glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    p_glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
}

int upload_queue_view(UpRect* out) {
    if (out) std::copy(upload_state.upq.r, upload_state.upq.r + upload_state.upq.n, out);
    return upload_state.upq.n;
}

}  // namespace gl

using gl::batcher;
using gl::coh_state;
using gl::context;
using gl::counters;
using gl::progs;
using gl::settings;
using gl::surf_state;
using gl::upload_state;

extern "C" {

void gl_renderer_flush_cpu_uploads(void) {
    gr_render_thread_take("flush_cpu_uploads");
    if (!context().raster_ok) return;
    gl::batch_flush();
    gl::flush_cpu_upload();
}

void gl_renderer_runtime_diag(uint64_t out[5]) {
    if (!out) return;
    const gl::UploadDiag& d = upload_state.up_diag;
    out[0] = d.flushes.load(std::memory_order_relaxed);
    out[1] = d.rects.load(std::memory_order_relaxed);
    out[2] = d.pixels.load(std::memory_order_relaxed);
    out[3] = d.convert_ticks.load(std::memory_order_relaxed);
    out[4] = d.texture_ticks.load(std::memory_order_relaxed);
}

void gl_renderer_scene_prim_counts(uint64_t* all, uint64_t* textured) {
    gr_render_thread_take("scene_prim_counts");
    if (all) *all = counters.prims.load();
    if (textured) *textured = counters.tex_prims.load();
}

}  // extern "C"
