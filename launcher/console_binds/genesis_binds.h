// Genesis keys and pad bindings in the runner's settings.ini: one section
// per player ([input.p1]..[input.p6]); every other line is the runner's.
#pragma once

void vui_genesis_binds_init(const char* path);
int vui_genesis_binds_get_key(const char* path, int player, int button);
// kind 0 none, 1 gamepad button, 2 gamepad axis (direction -1 or +1).
int vui_genesis_binds_get_pad(const char* path, int player, int button, int* kind, int* code, int* direction);
// The setters rewrite the player's section at once: 1 written (or nothing to do), 0 not.
int vui_genesis_binds_set_key(const char* path, int player, int button, int scancode);
int vui_genesis_binds_set_pad(const char* path, int player, int button, int kind, int code, int direction);
int vui_genesis_binds_default_key(int player, int button);
int vui_genesis_binds_reset(const char* path, int player);
