// The launcher's window and OpenGL 3.3 context: sized so a request in
// logical units fits the screen, with the metrics the user interface draws by.
#pragma once
#include <stdint.h>

struct SDL_Window;

struct LauncherPlatform {
    SDL_Window* window;
    void* gl_context;
    bool attached;
    int32_t logical_width, logical_height;
    int32_t pixel_width, pixel_height;
    float content_scale;
    float window_units_per_logical;
    bool quit_requested;
};

struct LauncherFit {
    int32_t width, height;
};

void launcher_platform_set_hidden_window(int hidden);
void launcher_platform_set_quit_sdl(int quit);
// Fits a logical request into a usable area (width or height 0: no area).
LauncherFit launcher_platform_fit(int32_t width, int32_t height, int32_t area_w, int32_t area_h);
bool launcher_platform_open(LauncherPlatform* p, const char* title, int32_t width, int32_t height);
void launcher_platform_refresh_metrics(LauncherPlatform* p);
void launcher_platform_set_icon(LauncherPlatform* p, const char* path);
void launcher_platform_present(LauncherPlatform* p);
void launcher_platform_close(LauncherPlatform* p);
