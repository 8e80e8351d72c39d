// The launcher's face towards start-up. The launcher window is not part of
// this build: running it reports that the window could not open, and
// start-up goes on as if no launcher had run.
#pragma once

extern "C" {

enum VantroLauncherResult {
    VANTRO_LAUNCHER_PLAY = 0,
    VANTRO_LAUNCHER_CLOSED = 1,
    VANTRO_LAUNCHER_WINDOW_FAILED = 2,
    VANTRO_LAUNCHER_RELAUNCH = 3,
    VANTRO_LAUNCHER_REGIONAL = 4,
};

void launcher_boot_timing_mark(const char* name);
void launcher_theme_load_game_overrides(const char* path);
void vantro_launcher_set_preserve_sdl(int preserve);
int vantro_launcher_run_window(void* game_info, void* settings, char* relaunch_path, int relaunch_path_size);

}  // extern "C"
