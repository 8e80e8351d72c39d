// Settings set from start-up, the player's settings, mods and the debug
// server; they outlive the context. Set through gl_settings.cpp (the movie
// filter through gl_movie.cpp); the other files read them through settings().
#pragma once
#include <atomic>
#include <cstdint>

#include "gl/gl_depth24.h"

namespace gl {

struct Settings {
    int post_aa = 0, wide_fast = 1, twin_batching = 0;
    // Level of detail for 3D triangles and its sample points along a
    // stretched footprint (the anisotropy also of replacement textures).
    int texture_lod = 0, anisotropy = 1;
    int dithering = 1;  // 0 off, 1 by native pixel, 2 by output pixel
    // The scaled surface holds a 5-bit channel k as k*8/255, so blends on
    // 5-bit channels are exact in 8-bit arithmetic; off: k/31, full range.
    int accurate_blending = 1;
    // Native-wide diagnostics: 1 no wide clears and no batches mirrored into
    // the target, 2 mirrored batches set up but not drawn, 3 the target left
    // bound after a mirrored batch.
    int ws_ablate = 0;
    // The movie upload filter (0 none, 1 bilinear, 2 sharp bilinear, 3
    // bicubic, 4 the movie pipeline) and the debug override that replaces
    // it (-1 none).
    int fmv_upload_filter = 0, fmv_override = -1;
    int pgxp_depth = 0, pgxp_depth_sel = 0, pgxp_cpersp = 0, pgxp_seam = 0, pgxp_render_wanted = 0;
    // Post-processing reads the glow mask or the 3D mask: batches draw their marks.
    int bcls_glow = 0, bcls_m3d = 0;
    float pgxp_depth_threshold = 4096.0f;
    int hd_native = 0, cpu_auth_dual = 0;
    int swap_interval = 1;  // -1 adaptive
    uint64_t display_rate_timing[3] = {0, 0, 0};
    std::atomic<uint64_t> display_rate_epoch{0};
};

extern Settings settings_state;
inline const Settings& settings() { return settings_state; }

// The CPU copy is drawn by the software rasteriser as well (dual-raster or
// HD native authority): GL drawing is never read back into it.
inline bool cpu_draws(void) { return settings_state.cpu_auth_dual || settings_state.hd_native || d24_state.on; }

// A 5-bit channel as the scaled surface stores it.
inline float surface_channel(int k) {
    return settings_state.accurate_blending ? float(k) * (8.0f / 255.0f) : float(k) * (1.0f / 31.0f);
}

}  // namespace gl
