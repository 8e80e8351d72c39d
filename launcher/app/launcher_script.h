// Automation scripts: TVR_SCRIPT holds commands separated by ";" that drive
// the launcher one frame at a time, for tests and for scripted demos.
#pragma once

struct LauncherModel;
struct LauncherPlatform;

void launcher_debug_init_script(const char* text);
void launcher_debug_init(void);
bool launcher_debug_active(void);
void launcher_debug_set_play_handler(int (*handler)(LauncherModel*));
void launcher_debug_note_launch(void);
// A Play that was accepted but then refused (a failed commit): the script goes on.
void launcher_debug_launch_refused(void);
// One step per frame; a finished or quitting script ends the launcher.
int launcher_debug_step(LauncherPlatform* p, LauncherModel* m);
int launcher_debug_step_impl(LauncherPlatform* p, LauncherModel* m);
// A step without a model (a modal screen holds the window); non-zero ends it.
int launcher_debug_step_pending(LauncherPlatform* p);
// Writes the current framebuffer (bottom row first in GL) as a PNG, top row first.
int launcher_capture_png(const char* path, int width, int height);
