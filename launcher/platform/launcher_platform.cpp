// Launcher window and context. SDL video starts here and stops here again,
// leaving what the host started running when it asked for that.
#include "launcher/platform/launcher_platform.h"

#include <SDL.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "common/env_registry.h"
#include "common/log.h"
#include "launcher/launcher.h"
#include "launcher/look/launcher_images.h"

namespace {

// Read while the window is being opened, so setting it later has no effect on that window.
bool s_hidden = false;
bool s_quit_sdl = true;
const Uint32 kSubsystems = SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR;

// Accepts text such as "1280x720". Both numbers must be positive, and the outputs are untouched on
// failure.
bool forced_bounds(int* w, int* h) {
    const char* v = psx_env_get("TVR_FORCE_USABLE_BOUNDS");
    int a = 0, b = 0;
    if (!v || std::sscanf(v, "%dx%d", &a, &b) != 2 || a <= 0 || b <= 0) return false;
    *w = a;
    *h = b;
    return true;
}

// A forced size wins over the real display and sits at the origin. With no window yet, or no known
// display for it, display 0 is used.
bool usable_area(SDL_Window* window, SDL_Rect* r) {
    int w, h;
    if (forced_bounds(&w, &h)) {
        *r = SDL_Rect{0, 0, w, h};
        return true;
    }
    int display = window ? SDL_GetWindowDisplayIndex(window) : 0;
    if (display < 0) display = 0;
    return SDL_GetDisplayUsableBounds(display, r) == 0 && r->w > 0 && r->h > 0;
}

// SDL counts subsystem starts, so the second branch gives back only the launcher's own and a
// host's subsystems keep running.
void quit_sdl() {
    if (s_quit_sdl) SDL_Quit();
    else SDL_QuitSubSystem(kSubsystems);
}

// Takes 96 dpi as scale 1, so 144 dpi gives 1.5. Results outside 1 to 4 are ignored, and an
// override counts only above 1 and up to 4.
float display_scale(SDL_Window* window) {
    float scale = 1.0f;
    float ddpi = 0;
    int display = SDL_GetWindowDisplayIndex(window);
    if (display >= 0 && SDL_GetDisplayDPI(display, &ddpi, nullptr, nullptr) == 0) {
        float s = ddpi / 96.0f;
        if (s >= 1.0f && s <= 4.0f) scale = s;
    }
    if (const char* v = psx_env_get("TVR_FORCE_SCALE"); v && *v) {
        float f = std::strtof(v, nullptr);
        if (f > 1.0f && f <= 4.0f) scale = f;
    }
    return scale;
}

}  // namespace

void launcher_platform_set_hidden_window(int hidden) { s_hidden = hidden != 0; }
void launcher_platform_set_quit_sdl(int quit) { s_quit_sdl = quit != 0; }

// Shrinks a wanted size to the area less 64 units each way, keeping its proportions until the
// minimum sizes apply. For 1100 x 880 in 900 x 700, 836 x 636 is free; height limits, giving 795 x
// 636, and the width is then raised to 820. Sizes that already fit, or input it cannot use, come
// back unchanged.
LauncherFit launcher_platform_fit(int32_t width, int32_t height, int32_t area_w, int32_t area_h) {
    LauncherFit req{width, height};
    if (width <= 0 || height <= 0 || area_w <= 64 || area_h <= 64) return req;
    const int free_w = area_w - 64, free_h = area_h - 64;
    if (width <= free_w && height <= free_h) return req;
    double sw = double(free_w) / width, sh = double(free_h) / height;
    double scale = sw < sh ? sw : sh;
    if (!(scale > 0.0 && scale < 1.0)) return req;
    // Exact in integers along the side that limits, so 1100 x 880 in 736 gives 920.
    int w = sw < sh ? free_w : int(int64_t(width) * free_h / height);
    int h = sw < sh ? int(int64_t(height) * free_w / width) : free_h;
    // The thresholds are the minimums plus the 64 margin (820 + 64, 600 + 64), so a raised side
    // still fits the free space.
    if (area_w >= 884 && w < 820) w = 820;
    if (area_h >= 664 && h < 600) h = 600;
    if (w > free_w) w = free_w;
    if (h > free_h) h = free_h;
    if (w <= 0 || h <= 0) return req;
    return LauncherFit{w, h};
}

// Starts SDL, creates the window and its GL context, then places the window. After a false return
// both handles are null, and any subsystems started here have been shut down again, so the caller
// has nothing to close.
bool launcher_platform_open(LauncherPlatform* p, const char* title, int32_t width, int32_t height) {
    if (!p) return false;
    std::memset(p, 0, sizeof *p);
    launcher_boot_timing_mark("vui:platform_open:begin");
    // Tells SDL that the program has its own main, which SDL may otherwise treat as an error when
    // it starts.
    SDL_SetMainReady();
    // Set before the controller subsystem starts, so that its drivers see it.
    SDL_SetHint("SDL_JOYSTICK_HIDAPI_PS5", "1");
    if (SDL_InitSubSystem(kSubsystems) != 0) {
        PSX_E(LAUNCHER, "SDL_Init failed: %s\n", SDL_GetError());
        return false;
    }
    SDL_version v;
    SDL_GetVersion(&v);
    PSX_D(LAUNCHER, "SDL runtime %d.%d.%d (%s)\n", v.major, v.minor, v.patch, SDL_GetRevision());
    // These attributes must be set before SDL_CreateWindow, because the window's pixel format is
    // chosen from them.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    const bool hidden = s_hidden || (psx_env_get("TVR_SCRIPT") && psx_env_get("TVR_TEST_HIDDEN"));
    if (hidden) flags |= SDL_WINDOW_HIDDEN;
    int w = width, h = height;
    SDL_Rect area{};
    // First estimate, taken from display 0 because no window exists yet.
    if (width > 0 && height > 0 && usable_area(nullptr, &area)) {
        LauncherFit f = launcher_platform_fit(width, height, area.w, area.h);
        w = f.width;
        h = f.height;
    }
    p->window = SDL_CreateWindow(title && *title ? title : "Launcher", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                 w > 0 ? w : 1100, h > 0 ? h : 880, flags);
    if (!p->window) {
        PSX_E(LAUNCHER, "SDL_CreateWindow failed: %s\n", SDL_GetError());
        quit_sdl();
        return false;
    }
    p->gl_context = SDL_GL_CreateContext(p->window);
    if (!p->gl_context) {
        PSX_E(LAUNCHER, "SDL_GL_CreateContext failed: %s\n", SDL_GetError());
        SDL_DestroyWindow(p->window);
        p->window = nullptr;
        quit_sdl();
        return false;
    }
    SDL_GL_MakeCurrent(p->window, p->gl_context);
    // Acts on the current context, so it has to follow SDL_GL_MakeCurrent.
    SDL_GL_SetSwapInterval(1);
    launcher_platform_refresh_metrics(p);
    // Second pass, now with the window's own display and its real border sizes.
    if (!hidden && w > 0 && h > 0 && usable_area(p->window, &area)) {
        // Centred in the usable area, inside a margin and the borders.
        int top = 0, left = 0, bottom = 0, right = 0;
        SDL_GetWindowBordersSize(p->window, &top, &left, &bottom, &right);
        const int margin = 16;
        int free_w = area.w - 2 * margin - left - right, free_h = area.h - 2 * margin - top - bottom;
        // A window 656 high in a 720 high area with a 40 high title bar has 720 - 32 - 40 = 648
        // free, so it is cut to 648 and later maximized. If the margins leave no space at all, the
        // size is kept.
        bool fits = free_w <= 0 || free_h <= 0 || (w <= free_w && h <= free_h);
        int ww = fits ? w : (w < free_w ? w : free_w), wh = fits ? h : (h < free_h ? h : free_h);
        SDL_SetWindowSize(p->window, ww, wh);
        // Centres inside the borders, then clamps so the title bar and left border do not start
        // outside the area.
        int x = area.x + left + (area.w - left - right - ww) / 2, y = area.y + top + (area.h - top - bottom - wh) / 2;
        SDL_SetWindowPosition(p->window, x < area.x + left ? area.x + left : x, y < area.y + top ? area.y + top : y);
        if (!fits) SDL_MaximizeWindow(p->window);
        // The size may have changed since the first refresh.
        launcher_platform_refresh_metrics(p);
    }
    launcher_boot_timing_mark("vui:platform_open:window+gl_ready");
    return true;
}

// Works out the layout size from window and drawable sizes. If the drawable is larger than the
// window, the system already scales and window units serve as logical ones. If they are equal at
// scale 1.5, a 1650 wide window becomes 1100 logical units, each 1.5 window units wide.
void launcher_platform_refresh_metrics(LauncherPlatform* p) {
    if (!p || !p->window) return;
    int ww = 0, wh = 0;
    SDL_GetWindowSize(p->window, &ww, &wh);
    SDL_GL_GetDrawableSize(p->window, &p->pixel_width, &p->pixel_height);
    p->content_scale = display_scale(p->window);
    p->logical_width = ww;
    p->logical_height = wh;
    p->window_units_per_logical = 1.0f;
    if (p->content_scale > 1.0f && ww > 0 && p->pixel_width == ww) {
        p->logical_width = int(p->pixel_width / p->content_scale);
        p->logical_height = int(p->pixel_height / p->content_scale);
        if (p->logical_width > 0) p->window_units_per_logical = float(ww) / float(p->logical_width);
    }
}

// With no path, a 64 pixel icon is drawn instead. A path that fails to load leaves the icon as it
// was.
void launcher_platform_set_icon(LauncherPlatform* p, const char* path) {
    if (!p || !p->window) return;
    LauncherImage img{};
    bool ok = path && *path ? launcher_image_load_rgba(path, &img) : launcher_image_draw_icon(64, &img);
    if (!ok) return;
    // The surface borrows the image's pixels, so the image is freed only after the surface. On
    // little-endian machines this format means bytes in R, G, B, A order.
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(img.pixels, img.width, img.height, 32, 4 * img.width,
                                                        SDL_PIXELFORMAT_ABGR8888);
    if (s) {
        SDL_SetWindowIcon(p->window, s);
        SDL_FreeSurface(s);
    }
    launcher_image_free(&img);
}

void launcher_platform_present(LauncherPlatform* p) {
    if (p && p->window) SDL_GL_SwapWindow(p->window);
}

// Deletes the context before its window. SDL is shut down on every call with a non-null p, so pair
// it with one successful open.
void launcher_platform_close(LauncherPlatform* p) {
    if (!p) return;
    if (p->gl_context) SDL_GL_DeleteContext(p->gl_context);
    if (p->window) SDL_DestroyWindow(p->window);
    p->gl_context = nullptr;
    p->window = nullptr;
    quit_sdl();
}

namespace {

// An enabled value of -1 means the environment has not been read yet.
struct BootTiming {
    int enabled = -1;
    std::chrono::steady_clock::time_point first, prev;
};
BootTiming s_boot;

}  // namespace

// Logs the time since the previous mark and since the first one. The first call reads the setting
// once and starts the clock, so it reports zero for both. The second variable is used only if the
// first is unset or empty, and a value starting with "0" turns timing off.
extern "C" void launcher_boot_timing_mark(const char* name) {
    BootTiming& b = s_boot;
    auto now = std::chrono::steady_clock::now();
    if (b.enabled < 0) {
        const char* v = psx_env_get("PSX_LAUNCHER_BOOT_TIMING");
        if (!v || !*v) v = psx_env_get("TVR_BOOT_TIMING");
        b.enabled = v && *v && *v != '0';
        b.first = b.prev = now;
    }
    if (!b.enabled) return;
    using ms = std::chrono::duration<double, std::milli>;
    PSX_D(NONE, "[boot-timing] +%7.1f ms  total %7.1f ms  %s\n", ms(now - b.prev).count(), ms(now - b.first).count(),
          name && *name ? name : "?");
    std::fflush(stderr);
    b.prev = now;
}

extern char** environ;

// Links from manifests open only when they are web addresses without spaces or controls.
bool launcher_url_openable(const char* url) {
    if (!url || (std::strncmp(url, "http://", 7) && std::strncmp(url, "https://", 8))) return false;
    for (const char* p = url; *p; ++p)
        if (static_cast<unsigned char>(*p) <= 0x20 || *p == 0x7F) return false;
    return true;
}

// The desktop's opener gets the address as one argument, never through a shell.
void launcher_open_web_url(const char* url) {
    if (!launcher_url_openable(url)) return;
    char* argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(url), nullptr};
    pid_t pid = 0;
    // Returns an error number directly, and pid is meaningful only when that is 0.
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) {
        PSX_D(VUI, "no program to open %s\n", url);
        return;
    }
    // Reaps the opener when it exits, so it does not linger as a zombie, without making the
    // launcher wait. The pid is captured by value because this function returns first.
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
}
