// Host video settings of the running game: window size and fullscreen mode,
// vsync, and their save to the player's settings.toml.
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "config/user_settings.h"
#include "gpu/gpu_backend.h"
#include "present/dynres/dynres_feed.h"
#include "present/opengl/gl_present.h"
#include "present/frame/present.h"
#include "present/frame/video_resolution.h"
#include "common/log.h"

extern "C" {
int32_t g_video_renderer = 1;
int32_t g_video_vsync = 1;
int32_t g_video_scale = 1;
int32_t g_video_aa = 0;
int32_t g_fullscreen = 0;
int32_t g_window_width = 1280;
uint32_t g_video_aspect_num = 4, g_video_aspect_den = 3;
int32_t g_logical_w = 640;
uint8_t g_gl_active = 0;
uint8_t g_vk_active = 0;
uint8_t g_headless = 0;
uint8_t g_headless_opengl = 0;
uint8_t g_hidden_window = 0;
}

namespace {

struct WindowFullscreen {
    int mode = 0;
    int x = 0, y = 0, w = 0, h = 0;  // windowed placement saved when leaving windowed mode
    int asked_again = 0;             // requests repeated since the mode was chosen
};
WindowFullscreen s_window_fullscreen;

struct VsyncBaseline {
    bool present = false;
    int32_t vsync = 1;
};
VsyncBaseline s_vsync_baseline;
// A window manager that will not grant the mode is asked no more than this.
constexpr int kFullscreenAskAgainMax = 3;

Uint32 fullscreen_flags(int mode) {
    return mode == 0 ? 0 : mode == 1 ? SDL_WINDOW_FULLSCREEN_DESKTOP : SDL_WINDOW_FULLSCREEN;
}

struct SettingsBinding {
    std::filesystem::path path;
    bool loaded_ok = false;
    bool changed = false;
};
SettingsBinding s_settings;

// The settings the renderer came up with: the menu and the debug server
// compare a request with it to tell what needs a restart.
struct VideoBoot {
    PsxHostVideoSettings record{};
    bool valid = false;
};
VideoBoot s_video_boot;

}  // namespace

extern "C" {

void psx_video_current(PsxHostVideoSettings* out) {
    if (!out) return;
    PsxHostVideoSettings v{};
    v.fullscreen = s_window_fullscreen.mode;
    v.renderer = g_video_renderer;
    v.internal_resolution = g_video_dynres ? -2 : g_video_internal_res;
    // A live rescale changes what is drawn, not the scale the session was brought up with.
    v.scale = s_video_boot.valid ? s_video_boot.record.scale : g_video_scale;
    // The session's choice: the workers start at a later frame boundary than the boot record is taken.
    v.render_thread = gr_render_thread_running() || gr_render_thread_requested() ? 1 : 0;
    v.present_thread = gl_renderer_present_thread_active() || gl_renderer_present_thread_wanted() ? 1 : 0;
    v.supersample_milli = g_video_ss_milli;
    // A mod that paces the guest itself turns vsync off; the player's own choice is what the record carries.
    int32_t vsync = 0;
    v.vsync = session_baseline_vsync(&vsync) ? vsync : g_video_vsync;
    if (!s_video_boot.valid) {
        s_video_boot.record = v;
        s_video_boot.valid = true;
    }
    *out = v;
}

int psx_video_boot(PsxHostVideoSettings* out) {
    if (!s_video_boot.valid) return 0;
    if (out) *out = s_video_boot.record;
    return 1;
}

bool session_baseline_vsync(int32_t* vsync) {
    if (!s_vsync_baseline.present) return false;
    if (vsync) *vsync = s_vsync_baseline.vsync;
    return true;
}

void session_baseline_set_vsync(int32_t vsync) {
    if (s_vsync_baseline.present) s_vsync_baseline.vsync = vsync;
}

bool session_baseline_vsync_take(int32_t vsync) {
    if (s_vsync_baseline.present) return false;
    s_vsync_baseline.present = true;
    s_vsync_baseline.vsync = vsync;
    return true;
}

void psx_video_boot_reset(void) { s_video_boot = VideoBoot{}; }

void psx_video_set_vsync(int32_t mode) {
    g_video_vsync = mode;
    session_baseline_set_vsync(mode);
}

int psx_window_fullscreen_mode(void) { return s_window_fullscreen.mode; }

int psx_window_fullscreen_set(SDL_Window* window, int32_t mode) {
    if (!window || mode < 0 || mode > 2) return -1;
    if (mode == s_window_fullscreen.mode) return 0;
    if (s_window_fullscreen.mode == 0) {
        SDL_GetWindowPosition(window, &s_window_fullscreen.x, &s_window_fullscreen.y);
        SDL_GetWindowSize(window, &s_window_fullscreen.w, &s_window_fullscreen.h);
    }
    if (SDL_SetWindowFullscreen(window, fullscreen_flags(mode)) != 0) return -1;
    if (mode == 0 && s_window_fullscreen.w > 0) {
        SDL_SetWindowSize(window, s_window_fullscreen.w, s_window_fullscreen.h);
        SDL_SetWindowPosition(window, s_window_fullscreen.x, s_window_fullscreen.y);
    }
    s_window_fullscreen.mode = mode;
    s_window_fullscreen.asked_again = 0;
    return 0;
}

void psx_window_fullscreen_follow(SDL_Window* window) {
    WindowFullscreen& f = s_window_fullscreen;
    if (!window || f.mode == 0 || f.asked_again >= kFullscreenAskAgainMax) return;
    SDL_Rect bounds;
    const int index = SDL_GetWindowDisplayIndex(window);
    if (index < 0 || SDL_GetDisplayBounds(index, &bounds) != 0) return;
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    if (w == bounds.w && h == bounds.h) return;
    f.asked_again++;
    // SDL takes a request for the mode the window has already as done: leave it, then ask.
    SDL_SetWindowFullscreen(window, 0);
    SDL_SetWindowFullscreen(window, fullscreen_flags(f.mode));
}

}  // extern "C"

void host_display_size(SDL_Window* window, int* width, int* height) {
    *width = *height = 0;
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
    int index = window ? SDL_GetWindowDisplayIndex(window) : 0;
    if (index < 0) index = 0;
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(index, &usable) != 0) return;
    *width = usable.w;
    *height = usable.h;
}

void clamp_window_aspect_in(int* width, int* height, uint32_t num, uint32_t den, int usable_w, int usable_h) {
    if (num == 0 || den == 0) num = 4, den = 3;
    int w = *width;
    if (usable_w > 0 && (w > 0 || usable_h > 0)) {
        if (w > 0) {
            w = std::max(w, 640);
        } else {
            const int k = std::max(usable_h / 360, 2);
            w = std::max(int(int64_t(num) * k * 240 / den), 640);
        }
        if (usable_h > 0) {
            w = std::min(w, usable_w);
            if (int64_t(den) * w / num > usable_h) w = int(int64_t(num) * usable_h / den);
        }
    } else {
        w = w > 0 ? std::max(w, 640) : std::max(int(int64_t(num) * 480 / den), 640);
    }
    *width = w;
    *height = int(int64_t(den) * w / num);
}

void clamp_window_aspect(int* width, int* height, uint32_t num, uint32_t den) {
    int uw, uh;
    host_display_size(nullptr, &uw, &uh);
    clamp_window_aspect_in(width, height, num, den, uw, uh);
}

void host_video_settings_bind(const std::filesystem::path& settings_path, bool file_loaded_ok) {
    s_settings.path = settings_path;
    s_settings.loaded_ok = file_loaded_ok;
}

void host_video_settings_note_change(void) { s_settings.changed = true; }

bool host_video_settings_save_if_changed(void) { return s_settings.changed && host_video_settings_save(); }

bool host_video_settings_save(void) {
    if (s_settings.path.empty()) return false;
    s_settings.changed = false;
    std::error_code ec;
    const bool exists = std::filesystem::exists(s_settings.path, ec);
    if (exists && !s_settings.loaded_ok) {
        // Writing now would put defaults over the player's own values.
        PSX_I(MAIN, "video settings not saved: %s did not load this run\n", s_settings.path.string().c_str());
        return false;
    }
    PSXVantroV4::UserSettings s;
    if (exists) {
        try {
            s = PSXVantroV4::load_user_settings(s_settings.path);
        } catch (const std::exception& e) {
            PSX_I(MAIN, "video settings not saved: %s\n", e.what());
            return false;
        }
        if (s.load_status != PSXVantroV4::UserSettingsLoad::loaded) return false;
    }
    int w = g_window_width;
    if (sdl_window && s_window_fullscreen.mode == 0) SDL_GetWindowSize(sdl_window, &w, nullptr);
    s.has_window_width = true;
    s.window_width = w;
    s.has_fullscreen = true;
    s.fullscreen = s_window_fullscreen.mode;
    // The player's own mode, not one a mod's pacing put in force.
    int32_t vsync = g_video_vsync;
    session_baseline_vsync(&vsync);
    s.has_vsync = true;
    s.vsync = vsync;
    return PSXVantroV4::save_user_settings(s_settings.path, s);
}
