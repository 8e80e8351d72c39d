// The launcher library's simpler keybinds.ini for consoles with the
// sixteen-button pad: one key per button, up to eight players (1..8).
#pragma once
#include <cstddef>
#include <cstdint>

extern "C" {

constexpr int VANTROUI_KB_PLAYERS = 8;
constexpr int VANTROUI_KB_BUTTONS = 16;
constexpr size_t VANTROUI_KB_PATH_MAX = 4095;

typedef struct VantrouiKeyBinds {
    int32_t code[VANTROUI_KB_BUTTONS];
} VantrouiKeyBinds;

int vantroui_keybinds_init(const char* sibling);
int vantroui_keybinds_init_path(const char* path);
const VantrouiKeyBinds* vantroui_keybinds_get(void);
int vantroui_keybinds_button_count(void);
const char* vantroui_keybinds_button_name(int button);
int32_t vantroui_keybinds_get_button(int player, int button);
void vantroui_keybinds_set_button(int player, int button, int32_t code);
int32_t vantroui_keybinds_default_button(int player, int button);
void vantroui_keybinds_reset_player(int player);
// Writes the file through the crash-safe writer: 1 written, 0 refused or failed.
int vantroui_keybinds_save(void);
uint32_t vantroui_keybinds_read_player(const uint8_t* keys, int player);

}  // extern "C"
