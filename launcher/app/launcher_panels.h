// The fixed registry of dashboard panels, settings pages and views that the
// user interface looks up by the keys a console profile lists, and the
// process-wide settings of the user-interface backend.
#pragma once
#include <stdint.h>

struct LauncherModel;
struct LauncherPlatform;
struct LauncherTheme;

struct LauncherPanel {
    const char* key;
    int32_t section;  // 0 dashboard panel, 1 settings page, 2 full view
    int32_t column;   // 0, 1 or 2
    int (*available)(const LauncherModel* m);
    void (*draw)(LauncherModel* m, const LauncherTheme* theme);
};

const LauncherPanel* launcher_panels_all(void);
const LauncherPanel* launcher_panel_find(const char* key);
int launcher_panel_available(const LauncherPanel* row, const LauncherModel* m);
const char* launcher_backend_name(void);

typedef void (*VantroLauncherFrameHook)(void* ctx, LauncherModel* m, LauncherPlatform* p, int phase);
extern "C" {
void vantro_launcher_set_host_controls(const void* table);
void vantro_launcher_set_host_frame_hook(VantroLauncherFrameHook hook, void* ctx);
}
const void* launcher_backend_host_controls(void);
void launcher_backend_call_frame_hook(LauncherModel* m, LauncherPlatform* p, int phase);

// Draw and availability functions of the rows (the user interface's).
void panel_game_draw(LauncherModel* m, const LauncherTheme* t);
void panel_controller_draw(LauncherModel* m, const LauncherTheme* t);
void panel_identity_draw(LauncherModel* m, const LauncherTheme* t);
void panel_save_draw(LauncherModel* m, const LauncherTheme* t);
void panel_tpak_draw(LauncherModel* m, const LauncherTheme* t);
void panel_video_draw(LauncherModel* m, const LauncherTheme* t);
void panel_audio_draw(LauncherModel* m, const LauncherTheme* t);
void panel_input_draw(LauncherModel* m, const LauncherTheme* t);
void panel_system_draw(LauncherModel* m, const LauncherTheme* t);
void panel_solar_draw(LauncherModel* m, const LauncherTheme* t);
void panel_hotkeys_draw(LauncherModel* m, const LauncherTheme* t);
void panel_controller_config_draw(LauncherModel* m, const LauncherTheme* t);
int avail_identity(const LauncherModel* m);
int avail_save(const LauncherModel* m);
int avail_tpak(const LauncherModel* m);
int avail_input(const LauncherModel* m);
int avail_system(const LauncherModel* m);
int avail_solar(const LauncherModel* m);
