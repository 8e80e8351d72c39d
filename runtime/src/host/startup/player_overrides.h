// The rules by which the player's settings are laid over the title's values.
#pragma once
#include <cstdint>
#include <string>

// Fast-forward speed: non-finite gives 4.0; else clamped to 1..5 and rounded to tenths.
double player_fast_forward_speed(double value);

// Pad hotkeys: 0 off, 1..26 a button, 100..111, or above 1000 (1000 + button mask).
bool player_hotkey_valid(int32_t value);
enum PlayerHotkey {
    HOTKEY_REWIND = 0,
    HOTKEY_SAVE_STATE_MENU = 1,
    HOTKEY_FAST_FORWARD = 2,
    HOTKEY_FAST_FORWARD_TOGGLE = 3
};
// The fallback of a hotkey: the title's direct shortcut, else the select-shortcut chords, else 0.
int32_t player_hotkey_default(int hotkey, int title_direct_shortcut, int title_direct_button,
                              bool title_select_shortcuts);
int32_t player_hotkey_resolve(int hotkey, int32_t saved, int title_direct_shortcut, int title_direct_button,
                              bool title_select_shortcuts);

// Projection scale from settings.toml, then PSX_GTE_FOV_SCALE; messages appended to log.
double player_fov_scale(double title_scale, bool settings_has, double settings_value, const char* env_value,
                        std::string* log);

// A display aspect other than 4:3 is clamped to 4:3 (widescreen is mod-owned).
void player_clamp_display_aspect(int* num, int* den, std::string* log);

// PSX_OVERLAY_REGION_FLOOR: any base, masked to a physical address, used only from 0x10000 up; else 0.
uint32_t overlay_region_floor_from_env(const char* value);
