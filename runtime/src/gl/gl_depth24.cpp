// The 24-bit display. While the displayed area holds 24-bit colour (a movie)
// the picture is scanned out of the CPU copy, so the software rasteriser
// draws every primitive there as well and nothing is read back, and the
// large transfers that write the picture itself are not uploaded: they
// would cost a texture upload a frame for words no primitive samples. What
// they left in the CPU copy is uploaded when the display leaves the mode.
#include <algorithm>

#include "gl/gl_coherence.h"
#include "gl/gl_context.h"
#include "gl/gl_depth24.h"
#include "gl/gl_module.h"
#include "gl/gl_present_face.h"
#include "gl/gl_renderer.h"
#include "gpu/render_ring.h"
#include "psx_gpu.h"

namespace gl {

Depth24 d24_state;

namespace {

// On the render thread the display counts as 15-bit: the emulation thread
// takes it back before it draws a 24-bit frame.
bool on_render_thread(void) { return rt_running() && rt_on_render_thread(); }

// The displayed rectangle in VRAM words: x, y, w, h.
void display_words(int* r) {
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    r[0] = d.x & 1023;
    r[1] = d.y & 511;
    r[2] = std::max((3 * d.width + 1) / 2, 8);
    r[3] = std::max(d.height, 1);
}

}  // namespace

void depth24_mark_scanout_band(void) {
    if (on_render_thread() || !gpu_display_is_depth24()) return;
    int r[4];
    display_words(r);
    const UpRect b{r[0], r[1], std::min(r[0] + r[2], 1024) - 1, std::min(r[1] + r[3], 512) - 1};
    if (b.x1 < b.x0 || b.y1 < b.y0) return;
    Depth24& d = d24_state;
    if (!d.band_valid) {
        d.band = b;
        d.band_valid = true;
        return;
    }
    d.band.x0 = std::min(d.band.x0, b.x0), d.band.y0 = std::min(d.band.y0, b.y0);
    d.band.x1 = std::max(d.band.x1, b.x1), d.band.y1 = std::max(d.band.y1, b.y1);
}

bool depth24_skips_transfer(int x, int y, int w, int h) {
    if (!d24_state.on || w <= 0 || h <= 0 || on_render_thread() || !gpu_display_is_depth24()) return false;
    int r[4];
    display_words(r);
    const int dw = r[2], dh = r[3], tx = x & 1023, ty = y & 511;
    const bool big = w > 256 || h > 256;
    const bool meets = tx < r[0] + dw && r[0] < tx + w && ty < r[1] + dh && r[1] < ty + h;
    const bool frame_shaped = (dh - 8 <= h && h <= dh + 16 && w >= 3 * dw / 4) || w * h >= dw * dh / 2;
    if (!big || !meets || !frame_shaped) return false;
    if (w > 1023 && h > 511) {
        // All of VRAM: nothing else of it is left to keep.
        movie_reset();
        upload_queue(x, y, w, h);
        d24_state.band_valid = false;
    }
    depth24_mark_scanout_band();
    d24_state.skipped++;
    return true;
}

void depth24_upload_policy(void) {
    if (!context().raster_ok) return;
    const bool d24 = !on_render_thread() && gpu_display_is_depth24();
    Depth24& d = d24_state;
    if (d24 == d.on) return;
    if (d24) {
        // The CPU copy becomes the picture's source: it takes everything the
        // GPU drew, and what waits for the GPU surfaces still reaches them.
        batch_flush();
        ensure_cpu_all();
        d.on = true;
        d.band_valid = false;
        d.entered++;
        return;
    }
    d.on = false;
    batch_flush();
    if (d.band_valid) {
        upload_queue(d.band.x0, d.band.y0, d.band.x1 - d.band.x0 + 1, d.band.y1 - d.band.y0 + 1);
        d.band_valid = false;
    }
    flush_cpu_upload();
    // The software rasteriser drew all of it into the CPU copy as well.
    coh_state.cpu_dirty.clear();
    gpu_depth24_upload_span_reset();
    gl_present::invalidate_present();
    d.left++;
}

void depth24_reset(void) {
    d24_state.on = false;
    d24_state.band_valid = false;
}

// After a state load every surface holds the loaded words; a 24-bit display
// goes on from the CPU copy.
void depth24_after_restage(void) {
    depth24_reset();
    if (on_render_thread() || !gpu_display_is_depth24()) return;
    d24_state.on = true;
    depth24_mark_scanout_band();
}

}  // namespace gl
