// The runtime's built-in plugins (fast loading, CD speed, debug server,
// bezel, 8 MiB RAM) and the per-session requests they leave behind.
#pragma once
#include <cstdint>

namespace PSXVantroV4 {
// Session start, before activation: no debug server or resolution request.
void mod_builtin_requests_reset();
// True when every built-in plugin is registered; naming it keeps the unit linked.
bool mod_builtin_plugins_registered();
}  // namespace PSXVantroV4

extern "C" {
int psx_register_builtin_speed_plugins(void);
int psx_register_builtin_debug_plugin(void);
int psx_register_builtin_bezel_plugin(void);
int psx_register_builtin_ram_plugins(void);

// The host settings the built-in plugins hand their options to, and the
// clearing of a plugin's HUD drawing at every activation. The host fills
// them before main (host/session_mod_setters.cpp, host/session_services.cpp);
// an empty slot drops the setting.
struct ModBuiltinSetters {
    int (*load_acceleration)(uint32_t multiplier, uint32_t release_frames);
    int (*disc_speed)(uint32_t divisor, uint32_t instant_budget);
    int (*bezel_artwork)(const char* path);
};
void mod_builtin_set_host_setters(const ModBuiltinSetters* setters);
void mod_plugins_set_hud_clear(void (*clear)(void));

// A mod's wish for the debug server; the wish as the environment and the
// mods leave it. Start-up applies it (debug_server_apply_request in
// host/session_mod_setters.h).
int debug_server_request(int flag);
int debug_server_requested(void);

// Internal resolution asked for by a mod: 0 (none) or 120 to 8192 lines.
int psx_mod_set_internal_resolution(uint32_t lines);
uint32_t psx_mod_internal_resolution_request(void);
void psx_mod_internal_resolution_reset(void);
}
