// The session's display aspect (fixed, or adaptive to the window) and the
// window-size service of the debug server.
#include <SDL.h>

#include <cstdio>

#include "present/opengl/gl_present.h"
#include "present/frame/present.h"
#include "gl/gl_renderer.h"
#include "psx_widescreen.h"
#include "common/log.h"

extern "C" {
// While this is nonzero, display_aspect_frame_update replaces the session's aspect from the window
// size; the two setters below switch it on and off.
uint8_t g_ws_adaptive_view = 0;
uint32_t g_ws_adaptive_max_num = 16, g_ws_adaptive_max_den = 9;
}

namespace {

// Never narrower than 4:3, both terms 1..99.
bool aspect_ok(uint32_t num, uint32_t den) {
    // Cross-multiplied so no fraction is rounded: 16:9 gives 48 >= 36 and passes, 5:4 gives 15 >=
    // 16 and fails.
    return num >= 1 && num <= 99 && den >= 1 && den <= 99 && uint64_t(num) * 3 >= uint64_t(den) * 4;
}

}  // namespace

extern "C" {

int psx_mod_set_fixed_display_aspect(uint32_t num, uint32_t den) {
    if (!aspect_ok(num, den)) {
        PSX_E(MAIN, "mod rejected invalid display aspect %u:%u\n", num, den);
        return 0;
    }
    g_video_aspect_num = num;
    g_video_aspect_den = den;
    // Has to be cleared, or the next frame update would overwrite the fixed aspect with the
    // window's.
    g_ws_adaptive_view = 0;
    gl_renderer_set_display_aspect(int(num), int(den));
    PSX_I(MAIN, "mod selected fixed display aspect %u:%u\n", num, den);
    return 1;
}

int psx_mod_set_adaptive_display_aspect(uint32_t max_num, uint32_t max_den) {
    // 0:0 is the one pair that skips the check and means no upper limit; a single zero, such as
    // 0:9, is refused.
    if (!(max_num == 0 && max_den == 0) && !aspect_ok(max_num, max_den)) {
        PSX_E(MAIN, "mod rejected invalid adaptive display aspect %u:%u\n", max_num, max_den);
        return 0;
    }
    g_ws_adaptive_view = 1;
    g_ws_adaptive_max_num = max_num;
    g_ws_adaptive_max_den = max_den;
    if (max_num == 0)
        PSX_I(MAIN,
              "mod selected adaptive display aspect (initial %d:%d, fit to window, no upper aspect "
              "limit)\n",
              int(g_video_aspect_num), int(g_video_aspect_den));
    else
        PSX_I(MAIN, "mod selected adaptive display aspect (initial %d:%d, range 4:3 through %u:%u)\n",
              int(g_video_aspect_num), int(g_video_aspect_den), max_num, max_den);
    return 1;
}

void adaptive_display_aspect(int w, int h, uint32_t max_num, uint32_t max_den, uint32_t* num, uint32_t* den) {
    // The one pixel taken off the width lets a window rounded up by a pixel still count as 4:3:
    // 641x480 gives 1920 <= 1920.
    if (int64_t(w - 1) * 3 <= int64_t(h) * 4) {
        *num = 4, *den = 3;
        return;
    }
    // At or past the limit the limit itself is the answer: 2560x1080 against 16:9 compares 23040
    // with 17280 and yields 16:9.
    if (max_num >= 1 && max_den >= 1 && int64_t(max_den) * w >= int64_t(h) * max_num) {
        *num = max_num, *den = max_den;
        return;
    }
    // Euclid's algorithm reduces the window size to lowest terms: 1920x1080 ends with 120, hence
    // 16:9.
    int a = w, b = h;
    while (b) {
        const int t = a % b;
        a = b;
        b = t;
    }
    const int g = a < 2 ? 1 : a;
    *num = uint32_t(w / g), *den = uint32_t(h / g);
}

void display_aspect_frame_update(void) {
    if (!sdl_window || !g_ws_adaptive_view) return;
    int w = 0, h = 0;
    SDL_GetWindowSize(sdl_window, &w, &h);
    if (w < 1 || h < 1) return;
    uint32_t num, den;
    adaptive_display_aspect(w, h, g_ws_adaptive_max_num, g_ws_adaptive_max_den, &num, &den);
    // A native-wide picture wider than 4:3 is as wide as the GPU's textures allow.
    if (psx_ws_get_native_wide() && uint64_t(den) * 4 < uint64_t(num) * 3) {
        // The fit works on copies, so its result counts only when the call reports success.
        int n = int(num), d = int(den);
        if (gl_renderer_fit_wide_aspect(gpu_ws_display_width(), &n, &d)) num = uint32_t(n), den = uint32_t(d);
    }
    // Renderer and logical size are touched only when the ratio changes, not on each frame.
    if (num == g_video_aspect_num && den == g_video_aspect_den) return;
    g_video_aspect_num = num;
    g_video_aspect_den = den;
    gl_renderer_set_display_aspect(int(num), int(den));
    if (sdl_renderer) {
        const int lh = g_video_scale * 480;
        // The product is taken in 64 bits before dividing; 16:9 at scale 1 gives 16 * 480 / 9 =
        // 853.
        g_logical_w = int(int64_t(num) * lh / den);
        SDL_RenderSetLogicalSize(sdl_renderer, g_logical_w, lh);
    }
}

int psx_debug_window_size(int width, int height) {
    if (width < 64 || width > 16384 || height < 64 || height > 16384 || !sdl_window) return 0;
    SDL_SetWindowSize(sdl_window, width, height);
    return 1;
}

}  // extern "C"
