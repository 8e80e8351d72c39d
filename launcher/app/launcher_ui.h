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
