// The launcher's user interface: the dashboard with its game, controller and
// memory-card panels, and the footer with Play. Runs until the user leaves.
#pragma once

struct LauncherModel;
struct LauncherPlatform;

// 1 play, 2 quit, 3 relaunch.
int launcher_backend_run(LauncherPlatform* p, LauncherModel* m);
void launcher_backend_set_assets_directory(const char* dir);
// The disc path the user chose: set it, then look for the set's other discs.
void choose_disc(LauncherModel* m, const char* path);
// The same action as the Play button; non-zero when accepted.
int press_play(LauncherModel* m);
