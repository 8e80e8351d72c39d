// The binding front-end: the controller screens change bindings only through
// these operations, which forward to the console's stores (keybinds.ini and
// input.ini for the PlayStation) and refill the labels the screens draw.
// Players count from 1 here, buttons from 0.
#pragma once
#include <stdint.h>

#include "launcher/input/launcher_bind_base.h"

struct LauncherModel;

void launcher_binds_load(LauncherModel* m, const char* config_path, const char* binds_path);
void launcher_binds_refresh(LauncherModel* m);
void reload_player_display(LauncherModel* m, int player);
void launcher_binds_set_button(LauncherModel* m, int player, int button, int32_t key);
void launcher_binds_set_button_slot(LauncherModel* m, int player, int button, int slot, int32_t key);
void launcher_binds_set_pad_button(LauncherModel* m, int player, int button, int kind, int index, int direction);
void launcher_binds_reset_player(LauncherModel* m, int player);
// A host-array console's player back to the host's default keys and pads.
void launcher_model_reset_player_bindings(LauncherModel* m, int player);
// Why the last key binding could not be saved; empty once one is saved again.
const char* launcher_binds_save_failure(void);
// 1 when the host keeps this console's bindings in the settings record's arrays.
int host_array_bindings(const LauncherModel* m);

// Host hotkeys and shortcut keys of config.ini [KeyMap].
void launcher_binds_set_hotkey(LauncherModel* m, int index, int32_t keycode, uint32_t mods);
void launcher_binds_set_assist_key(LauncherModel* m, int index, int32_t scancode);
// Every hotkey and shortcut key back to its default.
void launcher_binds_reset_hotkeys(LauncherModel* m);
const char* launcher_hotkey_key(int index);

// PlayStation pads: per-frame sync, names, and the profiles written at launch.
int psx_guid_claimed_by_other(const LauncherModel* m, int index, const char* guid);
void launcher_binds_sync_psx_pad_sources(LauncherModel* m, const LauncherGamepadInfo* pads, int count);
void launcher_binds_hydrate_psx_pad_names(LauncherModel* m);
// The n-th pad input.ini knows (guid of 40, label of 64); 0 past the last.
int launcher_binds_psx_known_at(const LauncherModel* m, int n, char* guid, char* label);
// Pads input.ini knows.
int launcher_binds_psx_known_count(void);
// A gamepad player's stored pad name and deadzone taken into the model (player from 0).
void launcher_binds_apply_psx_pad_profile(LauncherModel* m, int port);
void launcher_binds_prepare_psx_launch(LauncherModel* m, const LauncherGamepadInfo* pads, int count);
void launcher_binds_save_psx_gamepad(LauncherModel* m, int player);
void launcher_binds_rename_psx_gamepad(LauncherModel* m, int player, const char* name);
void launcher_binds_delete_psx_gamepad(LauncherModel* m, int player);
// The pad name used when no usable one is known.
void psx_fallback_pad_name(const char* guid, char* out, int cap);

// Keyboard profiles of the current console (result codes of vui_kbp_*).
int launcher_binds_kb_profiles_supported(const LauncherModel* m, int player);
const char* launcher_binds_kb_profiles_dir(const LauncherModel* m);
int launcher_binds_kb_profile_list(const LauncherModel* m, char (*names)[33], int cap);
int launcher_binds_kb_profile_in_use(const LauncherModel* m, int player, char* out, int cap);
uint32_t launcher_binds_kb_keys_stamp(const LauncherModel* m, int player);
int launcher_binds_kb_profile_save_as(LauncherModel* m, int player, const char* name, int replace);
int launcher_binds_kb_profile_load(LauncherModel* m, int player, const char* name);
int launcher_binds_kb_profile_rename(LauncherModel* m, const char* old_name, const char* new_name);
int launcher_binds_kb_profile_delete(LauncherModel* m, const char* name);
// The keys of any keybinds file put on a player; non-zero when it held some.
int launcher_binds_load_keyboard_file(LauncherModel* m, int player, const char* path);
// A player's input source (0 none, 1 keyboard, 2 gamepad, 3 mouse, 4 light gun); a gamepad by its instance, name and GUID.
void launcher_model_set_source(LauncherModel* m, int player, int kind, int32_t instance, const char* name,
                               const char* guid);
