// The launcher's user interface: the dashboard with the profile's panels, the
// settings and controller views, the footer with Play, and the built-in file
// browser. Runs until the user leaves.
#pragma once

struct LauncherModel;
struct LauncherPlatform;
struct LauncherTheme;

// 1 play, 2 quit, 3 relaunch.
int launcher_backend_run(LauncherPlatform* p, LauncherModel* m, const LauncherTheme* theme);
// One frame of the main screen outside the loop, for the frame benchmark.
void launcher_ui_bench_begin(LauncherPlatform* p, LauncherModel* m, const LauncherTheme* theme);
void launcher_ui_bench_frame(LauncherPlatform* p, LauncherModel* m, const LauncherTheme* theme);
void launcher_ui_bench_end(void);
void launcher_backend_set_assets_directory(const char* dir);
const char* launcher_backend_assets_directory(void);
// Fonts and style for a content scale; the theme's backdrop behind everything.
void launcher_ui_apply_scale(const LauncherTheme* theme, float scale);
void launcher_ui_draw_background(const LauncherTheme* theme, float width, float height);
// The disc path the user chose: set it, then look for the set's other discs.
void choose_disc(LauncherModel* m, const char* path);

enum BrowseTarget { BROWSE_NONE = 0, BROWSE_DISC, BROWSE_PATCH, BROWSE_BIOS, BROWSE_CARD0, BROWSE_CARD1 };

struct UiState {
    char disc_input[1024];
    char card_input[2][1024];
    char bios_input[1024];
    char profile_name[33];
    char profile_message[128];
};
UiState& launcher_ui_state(void);

// Asks for a file for the target: the native picker when there is one, else
// the built-in browser opens on the next frame.
void request_file(LauncherModel* m, int target);
void apply_chosen_file(LauncherModel* m, int target, const char* path);
