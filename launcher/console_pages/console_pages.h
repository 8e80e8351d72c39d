// The N64, NES and Genesis controller pages beyond the common binding path:
// N64 binding fields and pad profiles, the NES Zapper and camera keys, and
// Genesis pad labels. Players count from 1.
#pragma once
#include <stdint.h>

struct LauncherModel;

// Refills one N64 player's key and pad labels; every player's, since all of
// them show input.cfg's one keyboard device and a change there shows on each.
void launcher_binds_reload_n64_player(LauncherModel* m, int player);
void launcher_binds_refresh_n64(LauncherModel* m);
void launcher_binds_set_field(LauncherModel* m, int player, int button, int slot, int kind, int value);
// 1 when input.cfg took the binding, 0 when it could not be written.
int n64_mirror_pad_bind_to_cfg(int button, int kind, int index, int direction);
void launcher_binds_save_n64_gamepad(LauncherModel* m, int player);
void launcher_binds_rename_n64_gamepad(LauncherModel* m, int player, const char* name);
void launcher_binds_delete_n64_gamepad(LauncherModel* m, int player);
// The N64 pad file: input.ini beside the console's binds file.
const char* launcher_binds_n64_pad_path(void);

void launcher_binds_set_zapper(int mouse, int crosshair);
void launcher_binds_set_camera(LauncherModel* m, int action, int32_t code);
void launcher_binds_reset_camera(LauncherModel* m);
void launcher_binds_refresh_camera(LauncherModel* m);
// The label of a NES camera action as last refilled ("" for a bad index).
const char* launcher_binds_camera_label(int action);

void genesis_pad_label(int kind, int index, int direction, char* out);
