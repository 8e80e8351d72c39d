// The owners and guards around the sampled frame: override words, held pads
// from the environment, the save-state input guard, the desktop-echo guard of
// a desktop controller layer, pad shortcuts, and the PS mouse and light-gun
// paths that drive their own SIO devices.
#pragma once
#include <SDL.h>

#include <cstdint>

int savestate_input_guard_active();
void savestate_input_guard_arm();
bool steam_desktop_echo_guard();
uint16_t pad_from_keyboard(int player_number);
int hotkey_shortcut_down(int shortcut, int code);
// Whether shortcut (0 rewind, 1 save-state menu, 2 fast forward, 3 its toggle) fires from its one
// button without Back: it is the title's direct shortcut or a mod of the session allows it, and
// rewind only while it is on and not blocked.
int hotkey_shortcut_direct(int shortcut);
// The shortcut game.toml's [controller] direct_shortcut names, -1 for none.
extern int32_t g_title_direct_shortcut;
void apply_input_override_to_sio(int buttons);
void apply_input_override_port2(int buttons);
void env_pad_hold_apply();
void guncon_map_pointer(double nx, double ny, uint32_t h_start, uint32_t h_end, uint32_t v_start, uint32_t v_end,
                        int pal, uint16_t* x, uint16_t* y);
void sample_ps_mouse(SDL_Window* window);
void sample_guncon(SDL_Window* window);
extern uint32_t g_savestate_input_guard_min_until, g_savestate_input_guard_max_until;
extern double g_mouse_sensitivity;
extern bool g_mouse_capture_wanted, g_mouse_captured;
