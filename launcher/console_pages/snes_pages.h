// The SNES controller page: pad profiles and per-player control lists in
// the launcher's config.ini ("Controller.<guid>" and "GamepadMap").
// Players count from 1 where the argument is a player, from 0 where it is
// an index p.
#pragma once

struct LauncherModel;
struct LauncherGamepadInfo;

enum { SNES_CONTROLS = 12, SNES_CONTROL_NAME = 48 };

int snes_profile_get(const char* guid, const char* key, char* out, int cap);
int launcher_binds_snes_profile_exists(const LauncherModel* m, int player);
void launcher_binds_hydrate_snes_pad_names(LauncherModel* m, const LauncherGamepadInfo* pads, int count);
void launcher_binds_apply_snes_pad_profile(LauncherModel* m, int player);
void launcher_binds_save_snes_gamepad(LauncherModel* m, int player);
void launcher_binds_rename_snes_gamepad(LauncherModel* m, int player, const char* name);
void launcher_binds_delete_snes_gamepad(LauncherModel* m, int player);
void snes_gamepad_read_config_order(int p, char out[SNES_CONTROLS][SNES_CONTROL_NAME]);
void snes_gamepad_write_config_order(int p, const char names[SNES_CONTROLS][SNES_CONTROL_NAME]);
void snes_gamepad_read_controls(int p, char out[SNES_CONTROLS][SNES_CONTROL_NAME]);
// Player p's pad labels from its control list.
void snes_gamepad_refill_labels(LauncherModel* m, int p);
void snes_gamepad_set_button(LauncherModel* m, int p, int button, int kind, int index, int direction);
void snes_gamepad_reset_player(int p);
void snes_gamepad_label(const char* name, char* out, int cap);
