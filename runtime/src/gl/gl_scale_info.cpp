// The scale and surface figures the debug server's video report shows: what
// was asked for, what the driver's limits and the memory budget allowed, and
// what the scaled surface or the high-resolution window really holds.
#include <SDL.h>

#include <algorithm>

#include "gl/gl_context.h"
#include "gl/gl_module.h"
#include "gl/gl_renderer.h"
#include "gpu/gpu_backend.h"
#include "psx_gpu.h"

namespace {

// The largest scale the surfaces could have here: within the texture limit
// and the budget, and at least what the high-resolution window can reach.
int max_usable_scale(int dim, uint64_t budget) {
    const auto fits_budget = [&](int s) { return budget == 0 || uint64_t(s) * uint64_t(s) * (4ull << 20) <= budget; };
    if (dim <= 0) {
        int s = 32;
        while (s > 1 && !fits_budget(s)) s--;
        return s;
    }
    int s = 1;
    for (int k = 32; k >= 1; k--)
        if (1024 * k <= dim && fits_budget(k)) {
            s = k;
            break;
        }
    return std::max(s, std::min(32, dim / 512));
}

}  // namespace

using gl::context;

extern "C" {

int gl_renderer_scale_info(GlScaleInfo* out) {
    gr_render_thread_take("scale_info");
    if (!out) return 0;
    *out = GlScaleInfo{};
    out->requested_scale = context().req_scale;
    out->max_dim = context().max_dim;
    out->max_scale = max_usable_scale(context().max_dim, context().budget);
    out->clamp_reason = context().clamp_reason;
    out->alloc_retries = context().alloc_retries;
    out->budget_mib = int(context().budget >> 20);
    if (context().ctx && context().win) SDL_GL_GetDrawableSize(context().win, &out->drawable_w, &out->drawable_h);
    if (!context().raster_ok) return 0;
    out->effective_scale = gl_renderer_output_scale();
    out->hr_w = 1024 * context().hr_alloc;
    out->hr_h = 512 * context().hr_alloc;
    out->hr_scale = gl_renderer_scale();
    out->windowed = gl_renderer_hires_window();
    if (out->windowed) {
        GpuDisplayInfo di{};
        gpu_get_display_info(&di);
        gl::HiwReport r;
        gl::hiw_report(int(di.x), int(di.x + di.width), &r);
        out->window_x = r.x;
        out->window_w = r.w;
        out->window_fbo_w = r.w * out->effective_scale;
        out->window_fbo_h = 512 * out->effective_scale;
        out->window_grows = r.grows;
        out->window_tiles = r.tiles;
        out->window_mib = r.mib;
    }
    GlDynresStats dyn{};
    gl_renderer_dynres_stats(&dyn);
    out->alloc_scale = std::max(context().hr_alloc, dyn.ceiling);
    return 1;
}

}  // extern "C"
