#include "launcher.h"

extern "C" {
void launcher_boot_timing_mark(const char*) {}
void launcher_theme_load_game_overrides(const char*) {}
void vantro_launcher_set_preserve_sdl(int) {}
int vantro_launcher_run_window(void*, void*, char* relaunch_path, int size) {
    if (relaunch_path && size > 0) relaunch_path[0] = '\0';
    return VANTRO_LAUNCHER_WINDOW_FAILED;
}
}
