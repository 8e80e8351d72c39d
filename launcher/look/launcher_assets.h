// The launcher's assets folder, and the fonts, style and backdrop drawn from it.
#pragma once

struct LauncherTheme;

void launcher_backend_set_assets_directory(const char* dir);
const char* launcher_backend_assets_directory(void);
// Fonts and style for a content scale; the theme's backdrop behind everything.
void launcher_ui_apply_scale(const LauncherTheme* theme, float scale);
void launcher_ui_draw_background(const LauncherTheme* theme, float width, float height);
