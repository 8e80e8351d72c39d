// The launcher's face towards start-up: its entry points over the records
// of vantro_launcher_records.h.
#pragma once
#include <stdint.h>

#include "vantro_launcher_records.h"

extern "C" {

void launcher_boot_timing_mark(const char* name);
int launcher_theme_load_game_overrides(const char* path);
void vantro_launcher_set_preserve_sdl(int preserve);
void vantro_launcher_set_window_hidden(int hidden);
int vantro_launcher_run_window(const char* title, VantroLauncherCSettings* settings, VantroLauncherCGameInfo* game,
                               const char* assets_dir, const char* initial_path, char* out_path, int out_size);
int vantro_launcher_relaunch_exe(char* out, int size);
// Loading screen: the poll writes a status line and returns non-zero when the
// game has started; cancel is set once the user asked to stop.
typedef int (*VantroLauncherLoadingPoll)(void* ctx, volatile int32_t* cancel, char* status, int status_size);
int vantro_launcher_run_loading(const char* title, const VantroLauncherCGameInfo* game, const char* assets_dir,
                                VantroLauncherLoadingPoll poll, void* ctx);
// A window telling why a start ended, until Close, Esc or Enter (the automation
// script and PSX_MESSAGE_TIMEOUT end it too); 0 when no window could open.
int vantro_launcher_show_message(const char* title, const char* text, const char* assets_dir);
// Writes "<record>.status": {"ok":true} or {"ok":false,"why":"..."}.
void handoff_status(const char* record_path, int ok, const char* why);

}  // extern "C"
