// OpenGL presentation beside the software path. The scaled surface is read
// through the renderer seam, so a running render thread is taken first.
#include "present/opengl/present_gl.h"

#include <algorithm>
#include <vector>

#include "gl/gl_render_pass.h"
#include "gl/gl_renderer.h"
#include "gpu/gpu_backend.h"
#include "gpu/render_ring.h"
#include "present/opengl/gl_present.h"
#include "present/opengl/gl_present_display_rate.h"
#include "present/frame/present.h"
#include "state/selfcheck.h"
#include "psx_cdrom_debug.h"
#include "psx_clock.h"
#include "psx_gpu.h"
#include "psx_irq.h"
#include "psx_mdec.h"
#include "psx_netplay.h"
#include "psx_widescreen.h"
#include "state/capture_cli.h"

namespace {

std::vector<uint32_t> s_pixels;
std::vector<uint32_t> s_wide_read;
std::vector<uint16_t> s_sync;
bool s_blank_shown = false;

}  // namespace

bool present_gl_active(void) { return gr_backend() == 1; }

bool present_gl_scan_display(PsxScanout* out) {
    if (!present_gl_active()) return false;
    // Every road below reads the renderer's surfaces here, at the scale it
    // has now.
    gr_render_thread_take("scan_display");
    GpuDisplayInfo di{};
    gpu_get_display_info(&di);
    if (di.disabled || di.width <= 0 || di.height <= 0 || di.depth24) {
        // The software scan-out reads the CPU copy: bring all of it up to date.
        s_sync.resize(1024 * 512);
        gr_vram_transfer_out(0, 0, 1024, 512, s_sync.data());
        return false;
    }
    // A display that wraps around VRAM's edge is read at 1x.
    const bool wraps = di.x + di.width > 1024 || di.y + di.height > 512;
    const int s = wraps || gr_scale() < 1 ? 1 : gr_scale();
    // A native-wide picture is read from the renderer's wide target.
    if (!wraps && ws_native_wide_active() && gr_wide_supported()) {
        const int w = ws_nw_present_width();
        // The target is read at its own width; until it follows a display
        // change it can be wider than this picture, so that frame is 4:3.
        const bool fits = w > di.width && gl_renderer_wide_width() == w;
        // The wide targets are drawn at the surface's scale, which the
        // high-resolution window keeps at 1x: such a target is read at its own
        // scale and brought to the output's.
        const int ts = std::max(1, gl_renderer_wide_scale());
        std::vector<uint32_t>& rd = ts == s ? s_pixels : s_wide_read;
        if (fits) rd.assign(size_t(w) * ts * size_t(di.height) * ts, 0xFF000000u);
        if (fits && gr_render_wide_display(rd.data(), w * ts * 4, di.x, di.y, di.height) > 0) {
            if (ts != s) {
                const size_t W = size_t(w) * s, H = size_t(di.height) * s, RW = size_t(w) * ts;
                s_pixels.resize(W * H);
                for (size_t y = 0; y < H; y++)
                    for (size_t x = 0; x < W; x++) s_pixels[y * W + x] = rd[(y * ts / s) * RW + x * ts / s];
            }
            // The target holds 8k for a 5-bit channel k; host pixels repeat the top bits below.
            for (uint32_t& p : s_pixels) {
                const uint32_t v = p & 0xF8F8F8u;
                p = 0xFF000000u | v | ((v >> 5) & 0x070707u);
            }
            *out = PsxScanout{};
            out->pixels = s_pixels.data();
            out->width = w * s;
            out->height = di.height * s;
            out->pillarbox = true;
            return true;
        }
    }
    s_pixels.assign(size_t(di.width) * s * size_t(di.height) * s, 0xFF000000u);
    const int n = s > 1 ? gr_render_display_hires(s_pixels.data(), di.width * s * 4, di.x, di.y, di.width, di.height)
                        : gr_render_display(s_pixels.data(), di.width * 4, di.x, di.y, di.width, di.height);
    if (n <= 0) return false;
    *out = PsxScanout{};
    out->pixels = s_pixels.data();
    out->width = di.width * s;
    out->height = di.height * s;
    out->pillarbox = true;
    return true;
}

namespace {

void present_gl_picture(void) {
    GpuDisplayInfo di{};
    gpu_get_display_info(&di);
    if (di.disabled || di.width <= 0 || di.height <= 0) {
        // One black frame for a stretch of disabled display.
        if (!s_blank_shown) gl_renderer_present_blank();
        s_blank_shown = true;
        return;
    }
    s_blank_shown = false;
    // In-between frames wait while the picture is a movie or kept at 4:3.
    gl_renderer_set_interpolation_suspended(di.depth24 || gpu_ws_present_native_43() || mdec_recently_active(2));
    if (di.depth24) {
        gl_renderer_note_present_depth24(1);
        // 24-bit pictures are CPU pixels: the scan-out reads the CPU copy.
        PsxScanout scan{};
        if (!present_gl_scan_display(&scan) && present_scan_display(&scan)) {
            // Where the movie stands, for the HD movie lookup.
            const GlMovieTimeline tl{psx_get_cycle_count(),
                                     g_vblank_raise_count,
                                     0,
                                     cdrom_get_stream_generation(),
                                     cdrom_get_stream_start_lba(),
                                     cdrom_get_delivered_lba(),
                                     mdec_get_decode_count(),
                                     0};
            gl_renderer_present_movie(scan.pixels, scan.width, scan.height, g_video_aa, 1, 0, &tl);
        }
        return;
    }
    // The widescreen mode's target when one is drawn for this frame buffer.
    if (ws_native_wide_active() && gr_wide_supported() &&
        gl_renderer_present_wide_fbo(di.x, di.y, di.height, g_video_aa))
        return;
    // The window of this frame for in-between pictures at the panel's rate.
    if (!psx_presentation_fast_forward() && !psx_capture_requested() && !psx_netplay_is_resimulating() &&
        !psx_selfcheck_resim_active())
        glp::display_rate_timing_feed(host_frame_pacer_deadline(), g_frame_period_ms, g_host_refresh_hz,
                                      gpu_ws_present_native_43() != 0);
    gl_renderer_present_vram(di.x, di.y, di.width, di.height, g_video_aa, 1);
}

}  // namespace

void present_gl_frame(void) {
    present_gl_picture();
    // A capture reads the window when the render thread presents: that
    // frame is stored before the next vertical blank writes it out.
    if (psx_capture_wants_readback() && rt_running() && !rt_held() && !rt_on_render_thread()) rt_drain();
}

void present_gl_keep_display_tile(void) {
    if (!present_gl_active() || !gl_renderer_hires_window()) return;
    GpuDisplayInfo di{};
    gpu_get_display_info(&di);
    if (di.disabled || di.width <= 0 || di.height <= 0 || di.depth24) return;
    gr_render_thread_take("keep_display_tile");
    GlPresentSource ps{};
    gl_renderer_present_source(di.x & 1023, std::min(di.width, 1024 - (di.x & 1023)), &ps);
}

void present_gl_redraw_held(void) {
    if (gl_renderer_present_hold_last()) return;
    s_blank_shown = false;
    present_gl_picture();
}

void present_gl_reset(void) { s_blank_shown = false; }
