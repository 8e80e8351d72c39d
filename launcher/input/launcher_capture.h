// Player sources, views and the capture through which the user binds a key
// or pad input to a button, a host hotkey or a host shortcut: the editors
// only arm a capture in the model; the router here decides what each
// following input means and commits, clears or cancels.
#pragma once
#include <SDL.h>
#include <stdint.h>

struct LauncherModel;

void launcher_model_set_view(LauncherModel* m, int view);
void launcher_model_begin_capture(LauncherModel* m, int button);
void launcher_model_begin_capture_slot(LauncherModel* m, int button, int slot);
void launcher_model_begin_pad_capture(LauncherModel* m, int button);
// Every PlayStation button in table order, one capture after the other.
void launcher_model_begin_map_all(LauncherModel* m);
void launcher_model_map_all_advance(LauncherModel* m);
void launcher_model_begin_hk_capture(LauncherModel* m, int index);
void launcher_model_begin_assist_capture(LauncherModel* m, int index, bool pad);
void launcher_model_cancel_capture(LauncherModel* m);
// The pad code a lone button press gives a shortcut: a one-button chord for the direct shortcut.
int launcher_model_assist_pad_button_capture_binding(const LauncherModel* m, int index, int button);
// Shortcut keys and pad codes back to the set's defaults, the keys written to the store.
void launcher_model_reset_assist_bindings(LauncherModel* m);
void launcher_model_set_deadzone(LauncherModel* m, int player, int value);
// The instance id of the configuration player's pad in the last poll; -1 none.
int32_t launcher_capture_player_pad(const LauncherModel* m);
// Takes the event when a capture waits for it; true when it was used.
bool launcher_capture_handle_event(LauncherModel* m, const SDL_Event& e);
// Once a frame after the pads were polled: the wait for a pad at rest and the PlayStation D-pad.
void launcher_capture_frame_step(LauncherModel* m);
// Gamepad navigation stays off while a pad that just committed a binding is still held.
bool launcher_capture_nav_held(void);
