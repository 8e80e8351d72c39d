// The displayed area read at the output scale as 32-bit pixels, for
// high-resolution screenshots and captures: from the scaled surface, or in
// the high-resolution window from the tile that holds those columns.
#include <algorithm>
#include <vector>

#include "gl/gl_context.h"
#include "gl/gl_module.h"
#include "gl/gl_renderer.h"
#include "gl/gl_surfaces.h"
#include "gpu/gpu_backend.h"
#include "gpu/sw_raster.h"
#include "psx_gpu.h"

using gl::context;
using gl::surf;

namespace {
constexpr GLenum kReadFramebufferBinding = 0x8CAA;
}  // namespace

extern "C" {

// Returns the number of pixels written, or 0 with dst untouched when the request is refused. The
// rectangle is in native VRAM pixels and must lie inside 1024 x 512.
int gl_read_display_argb(int x, int y, int w, int h, uint32_t* dst, int pitch, int max_pixels, int* out_w, int* out_h) {
    if (x < 0 || y < 0 || w <= 0 || h <= 0 || !dst || !context().raster_ok || !context().ctx || x + w > 1024 ||
        y + h > 512)
        return 0;
    const int t = gl::out_scale(), W = w * t, H = h * t;
    // pitch is in bytes, max_pixels in output pixels without row padding: 320 x 240 at scale 4
    // needs 1280 * 960 = 1228800 pixels and a pitch of at least 5120.
    if (int64_t(max_pixels) < int64_t(W) * H || pitch % 4 != 0 || pitch < 4 * W) return 0;
    // Primitives still queued must reach the surface before it is read.
    gl::batch_flush();
    GLuint fbo = surf().hr_fbo;
    // The tile has its own column origin, so x is rewritten along with the framebuffer.
    if (gl::hiw_on() && !gl::hiw_source(x, w, &fbo, &x)) return 0;
    if (!fbo) return 0;
    GLint read_fb = 0, row = 0, align = 4;
    p_glGetIntegerv(kReadFramebufferBinding, &read_fb);
    p_glGetIntegerv(GL_PACK_ROW_LENGTH, &row);
    p_glGetIntegerv(GL_PACK_ALIGNMENT, &align);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    // GL counts the row length in pixels, hence the multiple-of-4 check on pitch.
    p_glPixelStorei(GL_PACK_ROW_LENGTH, pitch / 4);
    p_glPixelStorei(GL_PACK_ALIGNMENT, 4);
    p_glReadPixels(x * t, y * t, W, H, GL_BGRA, GL_UNSIGNED_BYTE, dst);
    p_glPixelStorei(GL_PACK_ROW_LENGTH, row);
    p_glPixelStorei(GL_PACK_ALIGNMENT, align);
    // The caller's read binding and pack state are put back, as later readbacks may rely on them.
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(read_fb));
    // Alpha holds the mask bit on the surface; the picture is opaque.
    for (int i = 0; i < H; i++) {
        uint32_t* r = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(dst) + size_t(i) * size_t(pitch));
        for (int j = 0; j < W; j++) r[j] |= 0xFF000000u;
    }
    if (out_w) *out_w = W;
    if (out_h) *out_h = H;
    return W * H;
}

int gl_renderer_read_display_hires(int x, int y, int w, int h, uint32_t* dst, int capacity, int* out_w, int* out_h) {
    gr_render_thread_take("read_display_hires");
    return gl_read_display_argb(x, y, w, h, dst, w * gl::out_scale() * 4, capacity, out_w, out_h);
}

int gl_renderer_capture_display_hires(uint32_t* dst, int pitch, int x, int y, int w, int h) {
    gr_render_thread_take("capture_display_hires");
    if (h <= 0 || w <= 0 || !dst || pitch < 4 * w * gl::out_scale()) return 0;
    GpuDisplayInfo di{};
    gpu_get_display_info(&di);
    if (pitch > 0 && pitch % 4 == 0 && context().raster_ok && !di.depth24) {
        // The capacity counts padding, so it covers W * H once pitch has passed the check above.
        const int n = gl_read_display_argb(x, y, w, h, dst, pitch, (pitch / 4) * h * gl::out_scale(), nullptr, nullptr);
        if (n > 0) return n;
    }
    // 24-bit display, or a failed GL read: the CPU copy is brought up to date first, because the
    // software path draws from it.
    gl_renderer_sync_cpu();
    return sw_render_display_hires(dst, pitch, x, y, w, h);
}

}  // extern "C"
