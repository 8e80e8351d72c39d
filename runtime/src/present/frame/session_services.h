// Flat host services through which menus, the overlay, mods, the debug
// server and the presenter coordinate: the pause stack, the overlay and HUD
// draw callbacks, the input sink and the user-interface capture flag.
#pragma once
#include <cstdint>

union SDL_Event;

extern "C" {

typedef int (*PsxHostPauseRefuseFn)(void);
int psx_host_pause_push(const char* reason);
void psx_host_pause_pop(void);
int psx_host_pause_depth(void);
const char* psx_host_pause_reason(void);
void psx_host_pause_set_refuse_probe(PsxHostPauseRefuseFn probe);

typedef void (*PsxHostDrawFn)(int32_t width, int32_t height, void* context);
void psx_host_overlay_set_draw_cb(PsxHostDrawFn fn, void* context);
int psx_host_overlay_has_draw(void);
void psx_host_overlay_draw(int32_t width, int32_t height);
void psx_host_set_hud_draw_cb(PsxHostDrawFn fn, void* context);
void psx_host_hud_draw(int32_t width, int32_t height);

typedef int (*PsxHostInputSinkFn)(const SDL_Event* event, void* context);
void psx_host_set_input_sink(PsxHostInputSinkFn fn, void* context);
int psx_host_input_sink_dispatch(const SDL_Event* event);
void psx_host_set_ui_capture(int on);
int psx_host_ui_capture_active(void);

// Which changes between two host video settings records (current, wanted) apply
// while running, and which need a restart; a null record gives 0.
struct PsxHostVideoSettings;
uint32_t psx_host_video_live_changes(const PsxHostVideoSettings* cur, const PsxHostVideoSettings* want);
uint32_t psx_host_video_restart_bits(const PsxHostVideoSettings* cur, const PsxHostVideoSettings* want);
uint32_t psx_host_video_restart_bits_backend(const PsxHostVideoSettings* cur, const PsxHostVideoSettings* want,
                                             int live_resolution);

// The in-game menu provider (a table whose first field is its version, 2) and
// the disc operations; nothing in this build registers either.
int psx_menu_set_provider(const void* provider);
const void* psx_menu_provider(void);
void psx_menu_set_disc_ops(void* ops);
void* psx_menu_disc_ops(void);

// Save-state notes: the message shown after a save or load ("Quick saved", "Loaded slot 3", ...).
void psx_savestate_note_text(int is_load, int slot, int ok, char* out, int size);

}  // extern "C"
