// The N64 runner's input.cfg: keyboard ("kb") and gamepad ("pad") bindings
// of one controller, two slots per input. A null or empty path means
// "input.cfg".
#pragma once

// kind 0 none (code -1), 1 key, 2 button, 3 axis+, 4 axis-, 5 joybtn,
// 6 joyaxis+, 7 joyaxis-.
void vui_n64_binds_init(const char* path);
void vui_n64_binds_get(const char* path, int device, int input, int slot, int* kind, int* code);
// The setters write the file at once: 1 written (or nothing to do), 0 not.
int vui_n64_binds_set(const char* path, int device, int input, int slot, int kind, int code);
void vui_n64_binds_default(int device, int input, int slot, int* kind, int* code);
int vui_n64_binds_reset_device(const char* path, int device);
void vui_n64_binds_label(int kind, int code, char* out, int size);
