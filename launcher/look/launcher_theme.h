// The launcher's palette and metrics, built per console from the built-in
// palettes with the user's colour overrides from theme_game.ini on top.
// The in-game menu takes the same record.
#pragma once
#include <stddef.h>
#include <stdint.h>

struct LauncherColor {
    float r, g, b, a;
};

struct LauncherTheme {
    LauncherColor background, background2, panel, panel_hovered, control, control_hovered, border, accent, accent_dim,
        accent_text, accent2, text, text_muted, good, warn, focus_ring, shadow;
    float space_xs, space_s, space_m, space_l;
    float radius_small, radius_large;
    float row_height, font_size, outline_width;
    int32_t backdrop;
    int32_t scanlines;
};

enum { LAUNCHER_THEME_COLOURS = 16 };

struct ThemeOverrides {
    uint32_t mask;
    LauncherColor colors[LAUNCHER_THEME_COLOURS];
};

extern "C" {
int launcher_theme_overrides_parse(const char* text, ThemeOverrides* out);
uint32_t launcher_theme_overrides_apply(const ThemeOverrides* o, LauncherTheme* theme);
int launcher_theme_load_game_overrides(const char* path);
const ThemeOverrides* launcher_theme_game_overrides(void);
int launcher_theme_game_overrides_loaded(void);
uint32_t launcher_theme_apply_game_overrides(LauncherTheme* theme);
LauncherTheme* launcher_theme_for_game(LauncherTheme* theme, const char* console_id);
size_t launcher_assets_dir_resolve(const char* folder, char* out, size_t size);
}
