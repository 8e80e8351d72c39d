// The frame of a small window of ours (the loading screen, a start's
// message): ImGui on the platform's context, scaled as the display asks, over
// the theme's background.
#pragma once

struct ImGuiContext;
struct LauncherPlatform;
struct LauncherTheme;

struct SmallWindow {
    LauncherPlatform* platform;
    ImGuiContext* ui;
    float scale;
};

void small_window_init(SmallWindow* w, LauncherPlatform* p);
void small_window_begin_frame(SmallWindow* w, const LauncherTheme* theme);
void small_window_end_frame(SmallWindow* w, const LauncherTheme* theme);
void small_window_shutdown(SmallWindow* w);
