// keybinds.ini: host keyboard keys and mouse buttons on the pad of each of
// five players and on the light gun. Binding codes: 0 unbound, 1..511 SDL
// scancodes, 513..517 mouse buttons 1..5. Players are 1..5.
#pragma once
#include <cstdint>
#include <string>

#include "launcher/input/keybind_names.h"

extern "C" {

constexpr int PSX_KEYBINDS_PLAYERS = 5;
constexpr int PSX_KEYBINDS_BUTTONS = 24;
constexpr int PSX_KEYBINDS_GUNCON = 5;
constexpr size_t PSX_KEYBINDS_PATH_MAX = 1023;

typedef struct PsxKeyBinds {
    int32_t code[PSX_KEYBINDS_BUTTONS];
} PsxKeyBinds;

// Sets the path (a folder, a sibling file, or null for the working folder),
// then loads the file or writes it when missing. 1 on success; 0 when the
// path is too long (nothing is read or written) or the file could not be written.
int psx_keybinds_init(const char* path);
// Writes the file through the crash-safe writer; 1 on success, 0 on failure.
int psx_keybinds_save(void);
const PsxKeyBinds* psx_keybinds_get(void);
const char* psx_keybinds_path(void);

int32_t psx_keybinds_pad_word(const uint8_t* keys, int player);
int psx_keybinds_sticks(const uint8_t* keys, int player, uint8_t sticks[4]);
int psx_keybinds_dpad_active(const uint8_t* keys, int player);
void psx_keybinds_host_keys(const uint8_t* src, uint8_t dst[512]);
int psx_keybinds_guncon_held(const uint8_t* keys, int index);
void psx_keybinds_suppress_control(int player, int32_t code);
void psx_keybinds_release_control(int player, int32_t code);
int psx_keybinds_control_suppressed(int player, int32_t code);
void psx_keybinds_clear_session_players(void);
int psx_keybinds_set_session_player(int player, const PsxKeyBinds* keys);
int psx_keybinds_button_count(void);
const char* psx_keybinds_button_name(int button);
const char* psx_keybinds_button_label(int button);
int32_t psx_keybinds_get_button(int player, int button);
void psx_keybinds_set_button(int player, int button, int32_t code);
int32_t psx_keybinds_get_button_alt(int player, int button);
void psx_keybinds_set_button_alt(int player, int button, int32_t code);
void psx_keybinds_reset_player(int player);
int32_t psx_keybinds_guncon_get(int index, int alternate);
const char* psx_keybinds_guncon_name(int index);

// The SDL mouse button mask the held test uses (tests set their own; -1
// returns to SDL's state).
void psx_keybinds_set_mouse_state_override(int32_t mask);

}  // extern "C"
