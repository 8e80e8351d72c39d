// The built-in HD texture plugin and the services it and the menus use to
// hand a pack folder to the HD texture session.
#pragma once

extern "C" {
// Configures the session from the calling feature's resource; 1 when configured.
int psx_mod_set_hd_texture_pack(const char* resource, int replacements, int dump);
// 1 when a session with a pack folder took the flag.
int psx_mod_set_hd_texture_dump(int enable);
// The reload's result, or 0 after a message on standard error.
int psx_mod_reload_hd_texture_pack(void);
int psx_register_builtin_hd_textures_plugin(void);
}
