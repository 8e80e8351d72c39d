// The renderer's diagnostics: the status members for the debug server and
// the minimal window present.
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gl/gl_coherence.h"
#include "gl/gl_context.h"
#include "gl/gl_counters.h"
#include "gl/gl_module.h"
#include "gl/gl_renderer.h"
#include "gl/gl_surfaces.h"
#include "gpu/gpu_backend.h"

namespace gl {
Counters counters;
}  // namespace gl

bool gl::TextOut::put(const char* fmt, ...) {
    if (size <= 0 || len >= size) return false;
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(buf + len, size_t(size - len), fmt, ap);
    va_end(ap);
    if (n < 0 || len + n >= size) {
        buf[len] = 0;
        return false;
    }
    len += n;
    return true;
}

using gl::coh_state;
using gl::context;
using gl::counters;
using gl::surf;

extern "C" {

int gl_renderer_status_json(char* buf, int size) {
    gl::TextOut o{buf, size};
    const gl::Counters& c = counters;
    o.put(
        "\"renderer\":\"opengl\",\"ready\":%s,\"scale\":%d,\"requested_scale\":%d,\"max_dim\":%d,"
        "\"draws\":%llu,\"prims\":%llu,\"flushes\":%llu,\"packs\":%llu,\"readbacks\":%llu,\"uploads\":%llu,"
        "\"fills\":%llu,\"copies\":%llu,\"stencil_rebuilds\":%llu",
        context().raster_ok ? "true" : "false", context().scale, context().req_scale, context().max_dim,
        (unsigned long long)c.draws.load(), (unsigned long long)c.prims.load(), (unsigned long long)c.flushes.load(),
        (unsigned long long)c.packs.load(), (unsigned long long)c.readbacks.load(),
        (unsigned long long)c.uploads.load(), (unsigned long long)c.fills.load(), (unsigned long long)c.copies.load(),
        (unsigned long long)c.stencil_rebuilds.load());
    return o.len;
}

// The read-back flag; the uploads waiting as [count, x0, y0, x1, y1] (the
// box of the queued rectangles, zeros when none); the area drawn but not yet
// packed into the raw texture as [active, x0, y0, x1, y1] to its 16-pixel blocks.
void gl_renderer_diag(int* gpu_dirty, int uploads[5], int pack[5]) {
    gr_render_thread_take("diag");
    if (gpu_dirty) *gpu_dirty = coh_state.cpu_dirty.any() ? 1 : 0;
    if (uploads) {
        gl::UpRect q[gl::kUploadQueueMax];
        const int n = gl::upload_queue_view(q);
        int box[5] = {n, 1024, 512, -1, -1};
        for (int i = 0; i < n; i++) {
            box[1] = std::min(box[1], q[i].x0), box[2] = std::min(box[2], q[i].y0);
            box[3] = std::max(box[3], q[i].x1), box[4] = std::max(box[4], q[i].y1);
        }
        if (!n) box[1] = box[2] = box[3] = box[4] = 0;
        std::copy(box, box + 5, uploads);
    }
    if (!pack) return;
    int x0 = 64, y0 = 32, x1 = -1, y1 = -1;
    for (int b = 0; b < 32; b++) {
        const uint64_t bits = coh_state.pack_dirty.band[b];
        if (!bits) continue;
        y0 = std::min(y0, b);
        y1 = b;
        x0 = std::min(x0, __builtin_ctzll(bits));
        x1 = std::max(x1, 63 - __builtin_clzll(bits));
    }
    if (y1 < 0) {
        for (int i = 0; i < 5; i++) pack[i] = 0;
        return;
    }
    const int box[5] = {1, x0 * 16, y0 * 16, x1 * 16 + 15, y1 * 16 + 15};
    std::copy(box, box + 5, pack);
}

int gl_renderer_perf_prim_split(double* share) {
    const uint64_t prims = counters.prims.load(), tex = counters.tex_prims.load();
    if (share) *share = prims ? double(tex) / double(prims) : 0.0;
    return prims ? 1 : 0;
}

void gl_renderer_present_area(int x, int y, int w, int h) {
    if (!context().raster_ok || !context().win || w <= 0 || h <= 0) return;
    gl::batch_flush();
    x &= 1023;
    y &= 511;
    w = w > 1024 - x ? 1024 - x : w;
    h = h > 512 - y ? 512 - y : h;
    int ww = 0, wh = 0;
    SDL_GL_GetDrawableSize(context().win, &ww, &wh);
    int s = context().scale;
    GLuint src = surf().hr_fbo;
    if (gl::hiw_on()) {
        // The window's tile at full detail; the 1x surface where none fits.
        if (gl::hiw_source(x, w, &src, &x)) s = gl::out_scale();
        else src = surf().hr_fbo;
    }
    p_glDisable(GL_SCISSOR_TEST);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, src);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    p_glViewport(0, 0, ww, wh);
    p_glClearColor(0, 0, 0, 1);
    p_glClear(GL_COLOR_BUFFER_BIT);
    // VRAM row 0 is the surface's first row; the window's first row is its top.
    p_glBlitFramebuffer(x * s, y * s, (x + w) * s, (y + h) * s, 0, wh, ww, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    SDL_GL_SwapWindow(context().win);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

}  // extern "C"
