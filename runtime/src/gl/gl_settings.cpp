// The renderer's settings: setters called from start-up, the player's
// settings, mods and the debug server, the authority-mode switches and the
// swap interval. A setter that touches renderer state first takes the render
// thread, so the state is never changed under a replay.
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "common/env_registry.h"
#include "gl/gl_coherence.h"
#include "gl/gl_context.h"
#include "gl/gl_internal.h"
#include "gl/gl_module.h"
#include "gl/gl_renderer.h"
#include "gl/gl_settings.h"
#include "gpu/gpu_backend.h"
#include "psx_env_number.h"
#include "common/log.h"

using gl::coh_state;
using gl::context;
using gl::settings_state;

namespace {

int on(int v) { return v != 0 ? 1 : 0; }

// Whether any PGXP rendering feature is wanted, or bloom marks need to know
// which triangles are 3D; the setters return it.
int update_render_wanted(void) {
    auto& s = settings_state;
    s.pgxp_render_wanted =
        (s.pgxp_depth || s.pgxp_depth_sel || s.pgxp_cpersp || s.pgxp_seam > 0 || s.bcls_glow || s.bcls_m3d) ? 1 : 0;
    return s.pgxp_render_wanted;
}

bool env_flag(const char* name, int* out) {
    const char* e = psx_env_get(name);
    if (!e || !*e) return false;
    *out = e[0] != '0';
    return true;
}

}  // namespace

namespace gl {

Settings settings_state;

// Applies the swap interval to the current context; adaptive vsync falls back
// to plain vsync where the driver has none.
void apply_swap_interval(void) {
    if (!context().ctx) return;
    if (SDL_GL_SetSwapInterval(settings_state.swap_interval) != 0 && settings_state.swap_interval < 0) {
        settings_state.swap_interval = 1;
        SDL_GL_SetSwapInterval(1);
    }
}

void set_post_marks(bool glow, bool m3d, SourceSite at) {
    if (glow == (settings_state.bcls_glow != 0) && m3d == (settings_state.bcls_m3d != 0)) return;
    // Batches queued so far are drawn under the old request.
    if (context().raster_ok) batch_flush(at);
    settings_state.bcls_glow = glow, settings_state.bcls_m3d = m3d;
    update_render_wanted();
}

void take_display_rate_timing(uint64_t out[3]) {
    for (int i = 0; i < 3; i++)
        out[i] = settings_state.display_rate_timing[i], settings_state.display_rate_timing[i] = 0;
}

}  // namespace gl

extern "C" {

int gl_renderer_set_post_aa(int mode) {
    gr_render_thread_take("post_aa");
    settings_state.post_aa = (mode >= 0 && mode <= 3) ? mode : 0;
    return 1;
}
int gl_renderer_post_aa(void) { return settings_state.post_aa; }

int gl_renderer_set_wide_fast(int v) {
    gr_render_thread_take("set_wide_fast");
    return settings_state.wide_fast = on(v);
}
int gl_renderer_get_wide_fast(void) { return settings_state.wide_fast; }

int gl_renderer_set_texture_window_batching(int v) {
    gr_render_thread_take("set_texture_window_batching");
    gl::batch_flush();
    return settings_state.twin_batching = on(v);
}
int gl_renderer_get_texture_window_batching(void) { return settings_state.twin_batching; }

int gl_renderer_set_accurate_blending(int v) {
    gr_render_thread_take("set_accurate_blending");
    if (context().raster_ok) gl::batch_flush();
    settings_state.accurate_blending = on(v);
    if (context().raster_ok) gl::apply_setting_uniforms();
    return settings_state.accurate_blending;
}
int gl_renderer_accurate_blending(void) { return settings_state.accurate_blending; }

int gl_renderer_set_dithering(int mode) {
    gr_render_thread_take("set_dithering");
    const int m = (mode == 1 || mode == 2) ? mode : 0;
    if (m == settings_state.dithering) return m;
    if (context().raster_ok) gl::batch_flush();
    settings_state.dithering = m;
    if (context().raster_ok) gl::apply_setting_uniforms();
    return m;
}
int gl_renderer_dithering(void) { return settings_state.dithering; }

int gl_renderer_set_texture_lod(int mode, int anisotropy) {
    gr_render_thread_take("set_texture_lod");
    if (context().raster_ok) gl::batch_flush();
    settings_state.texture_lod = on(mode);
    settings_state.anisotropy = std::clamp(anisotropy, 1, 16);
    // Replacement textures already made take the new level too.
    if (context().raster_ok) gl::hd_apply_anisotropy(), gl::apply_setting_uniforms();
    return settings_state.texture_lod;
}
int gl_renderer_texture_lod(void) { return settings_state.texture_lod; }
int gl_renderer_anisotropy(void) { return settings_state.anisotropy; }

int gl_renderer_set_ws_ablate(int mode) {
    gr_render_thread_take("set_ws_ablate");
    if (context().raster_ok) gl::batch_flush();
    return settings_state.ws_ablate = (mode >= 0 && mode <= 3) ? mode : 0;
}
int gl_renderer_get_ws_ablate(void) { return settings_state.ws_ablate; }

int gl_renderer_set_pgxp_depth(int v) {
    gr_render_thread_take("set_pgxp_depth");
    gl::batch_flush();
    settings_state.pgxp_depth = on(v);
    return update_render_wanted();
}
int gl_renderer_get_pgxp_depth(void) { return settings_state.pgxp_depth; }

int gl_renderer_set_pgxp_depth_selective(int v) {
    gr_render_thread_take("set_pgxp_depth_selective");
    gl::batch_flush();
    settings_state.pgxp_depth_sel = on(v);
    return update_render_wanted();
}
int gl_renderer_get_pgxp_depth_selective(void) { return settings_state.pgxp_depth_sel; }

int gl_renderer_set_pgxp_color_perspective(int v) {
    gr_render_thread_take("set_pgxp_color_perspective");
    gl::batch_flush();
    settings_state.pgxp_cpersp = on(v);
    return update_render_wanted();
}
int gl_renderer_get_pgxp_color_perspective(void) { return settings_state.pgxp_cpersp; }

int gl_renderer_set_pgxp_seam(int n) {
    gr_render_thread_take("set_pgxp_seam");
    settings_state.pgxp_seam = n < 0 ? 0 : n > 2 ? 2 : n;
    return update_render_wanted();
}
int gl_renderer_get_pgxp_seam(void) { return settings_state.pgxp_seam; }

int gl_renderer_set_pgxp_depth_threshold(float value) {
    gr_render_thread_take("set_pgxp_depth_threshold");
    settings_state.pgxp_depth_threshold = value;
    return update_render_wanted();
}
int gl_renderer_pgxp_render_wanted(void) { return settings_state.pgxp_render_wanted; }

void gl_renderer_set_display_rate_timing(uint64_t a, uint64_t b, uint64_t c) {
    settings_state.display_rate_timing[0] = a;
    settings_state.display_rate_timing[1] = b;
    settings_state.display_rate_timing[2] = c;
}
void gl_renderer_invalidate_display_rate(void) { settings_state.display_rate_epoch.fetch_add(1); }
uint64_t gl_renderer_display_rate_epoch(void) { return settings_state.display_rate_epoch.load(); }

// Dual-raster: the software rasteriser draws every primitive into the CPU
// copy too. Switching it on brings the CPU copy up to date first, so what GL
// drew before is not lost to the CPU side.
int gl_renderer_set_cpu_auth_dual(int v) {
    gr_render_thread_take("set_cpu_auth_dual");
    if (v && !settings_state.cpu_auth_dual && context().raster_ok) gl::ensure_cpu_all();
    settings_state.cpu_auth_dual = on(v);
    if (settings_state.cpu_auth_dual) coh_state.cpu_dirty.clear();
    return settings_state.cpu_auth_dual;
}
int gl_renderer_cpu_auth_dual(void) { return settings_state.cpu_auth_dual; }

// HD native authority: the CPU copy is the reference and the raw texture is
// packed from it. Leaving it restages the GL surfaces from the CPU copy.
void gl_renderer_set_hd_texture_mode(int mode) {
    gr_render_thread_take("set_hd_texture_mode");
    const int want = on(mode);
    if (want == settings_state.hd_native) return;
    if (!context().raster_ok) {
        settings_state.hd_native = want;
        coh_state.cpu_dirty.clear();
        if (want) gl_renderer_select_texture_bank(0);
        return;
    }
    gl::batch_flush();
    if (!want) {
        settings_state.hd_native = 0;
        gl::upload_rect(0, 0, 1024, 512);
        coh_state.cpu_dirty.clear();
        coh_state.pack_dirty.clear();
    } else {
        gl::ensure_cpu_all();
        coh_state.cpu_dirty.clear();
        settings_state.hd_native = 1;
        gl_renderer_select_texture_bank(0);
    }
}
int gl_renderer_hd_texture_mode(void) { return settings_state.hd_native; }

void gl_renderer_set_swap_interval(int interval) {
    gr_render_thread_take("set_swap_interval");
    settings_state.swap_interval = interval < -1 ? -1 : interval > 1 ? 1 : interval;
    gl::apply_swap_interval();
}
int gl_renderer_swap_interval(void) { return settings_state.swap_interval; }

// Start-up overrides from the environment; each one read when it is set and
// not empty.
void gl_renderer_apply_env_overrides(void) {
    int v = 0;
    if (env_flag("PSX_GL_TEXWIN_BATCH", &v)) gl_renderer_set_texture_window_batching(v);
    if (env_flag("PSX_PGXP_DEPTH", &v)) gl_renderer_set_pgxp_depth(v);
    if (env_flag("PSX_PGXP_COLOR", &v)) gl_renderer_set_pgxp_color_perspective(v);
    if (const char* e = psx_env_get("PSX_PGXP_SEAM"); e && *e)
        gl_renderer_set_pgxp_seam(int(psx_env_number("PSX_PGXP_SEAM", 0, 1000000, 0)));
    if (const char* e = psx_env_get("PSX_FMV_UPLOAD_FILTER"); e && *e)
        gl_renderer_set_fmv_upload_filter(int(psx_env_number("PSX_FMV_UPLOAD_FILTER", 0, 1000000, 0)));
    if (const char* e = psx_env_get("PSX_PGXP_DEPTH_THRESHOLD"); e && *e) {
        char* end = nullptr;
        const float f = std::strtof(e, &end);
        if (end && !*end) gl_renderer_set_pgxp_depth_threshold(f);
        else PSX_W(MAIN, "PSX_PGXP_DEPTH_THRESHOLD=%s is not a number; ignored\n", e);
    }
}

}  // extern "C"
