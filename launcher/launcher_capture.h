// Player sources, views and the capture through which the user binds a key
// or pad input to a button, a host hotkey or a host shortcut.
#pragma once
#include <SDL.h>
#include <stdint.h>

struct LauncherModel;

void launcher_model_set_source(LauncherModel* m, int player, int kind, int32_t instance, const char* name, const char* guid);
void launcher_model_set_view(LauncherModel* m, int view);
void launcher_model_begin_capture(LauncherModel* m, int button);
void launcher_model_begin_pad_capture(LauncherModel* m, int button);
void launcher_model_begin_hk_capture(LauncherModel* m, int index);
void launcher_model_begin_assist_capture(LauncherModel* m, int index, bool pad);
void launcher_model_cancel_capture(LauncherModel* m);
// Takes the event when a capture waits for it; true when it was used.
bool launcher_capture_handle_event(LauncherModel* m, const SDL_Event& e);
