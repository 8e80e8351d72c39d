// Game Boy keyboard keys in the runner's runtime_prefs.ini: a primary and an
// alternate key for each of the eight buttons, one button slot per key.
#pragma once

void vui_gb_binds_init(const char* path);
int vui_gb_binds_get_slot(const char* path, int button, int slot);
int vui_gb_binds_get(const char* path, int button);
// The setters rewrite the file at once: 1 written (or nothing to do), 0 not.
int vui_gb_binds_set_slot(const char* path, int button, int slot, int scancode);
int vui_gb_binds_set(const char* path, int button, int scancode);
int vui_gb_binds_default(int button, int slot);
int vui_gb_binds_reset(const char* path);
