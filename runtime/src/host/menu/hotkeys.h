// The actions behind the host shortcuts, each confirmed on the OSD, the
// save-state menu's open, close and submit logic with its slot stepping,
// player 1's pad readers for menus and chords, and the relaunch into the
// game. Emulation thread only.
#pragma once
#include <cstdint>

union SDL_Event;
struct SDL_KeyboardEvent;
struct SDL_MouseButtonEvent;

extern "C" {

// Host shortcut actions of the keymap, in its order.
enum HostShortcut {
    HK_FULLSCREEN = 0,
    HK_TURBO = 1,
    HK_VOLUME_UP = 2,
    HK_VOLUME_DOWN = 3,
    HK_DISPLAY_PERF = 4,
    HK_REWIND = 5,
    HK_SAVE_STATE_MENU = 6,
    HK_SCANLINES = 7,
    HK_TURBO_TOGGLE = 8,
    HK_CAPTURE_MARK = 9,
    HK_OPEN_LAUNCHER = 10,
    HK_QUICK_SAVE = 11,
    HK_QUICK_LOAD = 12,
    HK_ANALOG_MODE = 13,
    HK_MOUSE_CAPTURE = 14,
    HK_SWAP_PORTS = 15,
};

constexpr int SAVESTATE_MENU_SLOTS = 12;
constexpr uint32_t SAVESTATE_MENU_REPEAT_MS = 160;

extern int savestate_menu_open;
extern int savestate_menu_slot;
extern int32_t savestate_menu_open_key;
extern int savestate_menu_key_direction;
extern int savestate_menu_ignore_toggle_release;
extern int g_controller_ports_swapped;

// The key-down shortcuts of the event drain that are not fast forward or
// fullscreen; 1 when the key was taken.
int host_hotkeys_key_down(const SDL_KeyboardEvent* key);
// A game-window click latched for the game mouse when it is captured.
void host_mouse_button_down(const SDL_MouseButtonEvent* button);
// Player 1's gamepad in the event drain: the misc button, hot-plug.
void host_gamepad_event(const SDL_Event* event);
// Keys and focus-bound buttons count only with the window focused (or no window).
int host_window_focused(void);
// Keeps relative mouse mode in step with the game mouse.
void mouse_capture_sync(void);
void mouse_capture_toggle(void);

void savestate_menu_toggle(int32_t keycode);
void savestate_menu_close(void);
void savestate_menu_publish(void);
void savestate_menu_submit(int save);
int savestate_submit_slot(int slot, int save);
// The held direction's slot stepping: a new direction steps at once, a held
// one every 160 ms; 0 clears. Returns 1 when the slot moved.
int savestate_menu_step(int direction, uint32_t now_ms);

void controller_port_swap_toggle(void);
void fast_forward_toggle_flip(void);
void fps_telemetry_toggle(void);
void toggle_live_pad_mode(void);
// The Ctrl+C reinsert (also on key repeats).
void host_disc_reinsert_hotkey(void);

int p1_host_button_down(void* user, int button);
int p1_host_axis_value(void* user, int axis);

// Relaunch into the game (the menu's request): returns only when the new process did not start.
void ovl_relaunch_into_game(void);

}  // extern "C"
