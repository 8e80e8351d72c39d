// The colour theme and metrics of the in-game menus, per console id.
#pragma once

struct LauncherThemeColor {
    float r, g, b, a;
};

struct LauncherTheme {
    LauncherThemeColor background, background2, panel, panel_hovered, control, control_hovered, border, accent,
        accent_dim, accent_text, accent2, text, text_muted, good, warn, focus_ring;
    float spacing, inset, padding, rounding, window_rounding, row_height;
};

// The theme for a console id ("psx"); unknown ids get the same defaults.
void launcher_theme_for_game(LauncherTheme* out, const char* console_id);
