// Host shortcuts (full screen, fast-forward, volume, save states, rewind,
// launcher, mouse capture, ...) bound to key chords from the KeyMap section
// of config.ini; actions the section does not mention keep their defaults.
#pragma once
#include <cstddef>
#include <cstdint>

#include "psx_host_notices.h"

extern "C" {

constexpr int HOST_KEYMAP_ACTIONS = 16;
constexpr int HOST_KEYMAP_CHORDS = 4;
constexpr int32_t HOST_KMOD_SHIFT = 0x0003, HOST_KMOD_CTRL = 0x00C0, HOST_KMOD_ALT = 0x0300;

typedef struct HostKeymapChord {
    int32_t key;       // SDL keycode
    int32_t scancode;  // 0 when the name is not a scancode name
    int32_t mods;
} HostKeymapChord;

typedef struct HostKeymapAction {
    HostKeymapChord chords[HOST_KEYMAP_CHORDS];
    int32_t count;
    uint8_t unbound;
} HostKeymapAction;

void host_keymap_load(const char* path);
int host_keymap_match_event(int action, int32_t keycode, int32_t scancode, uint32_t mod_state);
int host_keymap_match(int action, int32_t keycode, uint32_t mod_state);
int host_keymap_down(int action, const uint8_t* keys, uint32_t mod_state);
void host_keymap_shortcut_names(const char* path, const char** table, size_t entries);
int ieq(const char* a, const char* b);
const HostKeymapAction* host_keymap_actions(void);

}  // extern "C"
