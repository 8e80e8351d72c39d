// NES keys, Zapper switches and camera keys in the runner's keybinds.ini.
// Each change goes into the file at once through the INI key writer, so
// the runner's own lines and the user's comments stay.
#pragma once

void vui_nes_binds_init(const char* path);
int vui_nes_binds_get(const char* path, int player, int button);
// The key setters write the file at once: 1 written (or nothing to do), 0 not.
int vui_nes_binds_set(const char* path, int player, int button, int scancode);
int vui_nes_binds_default(int player, int button);
int vui_nes_binds_reset(const char* path, int player);
void vui_nes_zapper_get(const char* path, int* mouse, int* crosshair);
void vui_nes_zapper_set(const char* path, int mouse, int crosshair);
int vui_nes_camera_bind_get(const char* path, int index);
void vui_nes_camera_bind_set(const char* path, int index, int scancode);
void vui_nes_camera_bind_reset(const char* path);
// SDL's scancode for a key name, with the runner's short aliases; 0 unknown.
int vui_nes_key_from_name(const char* name);
