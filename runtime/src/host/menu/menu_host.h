// The host side of the in-game menu: the provider chosen and attached at
// start-up, the host service table it calls (each service only records a
// request), the pause service that applies those requests on the emulation
// thread, the fallback menu's three-setting host and the debug answer.
#pragma once
#include <cstdint>

#include "host/menu/disc_tray.h"
#include "host/menu/menu_provider.h"

extern "C" {

// locked_modes: each player's mode (1 analog, 2 digital, 3 negCon) while lock_mode holds it; player 1's first.
void vantro_overlay_setup(const char* exe_path, const char* disc_path, int lock_mode, int lock_device,
                          const int* locked_modes);
// Session teardown: detaches the provider and gives the fallback menu back.
void vantro_overlay_teardown(void);
int vantro_overlay_attached(void);
// Whether the attached provider's menu is open (0 without one).
int vantro_overlay_provider_open(void);
// Puts the OSD and menus over the OpenGL presenter's pictures.
void host_overlay_gl_install(void);
// Applies what the menu posted since the last pass; may end the process.
void host_pause_service(void);
// The session reset of the posted session values.
void ovl_look_posted_reset(void);
int ovl_take_cold_restart(void);
const char* ovl_session_disc_path(void);
// The exit request (0 none, 1 quit, 2 launcher, 3 relaunch) without taking it (tests).
int ovl_exit_request(void);
// Where the pause service ends the process and relaunches (tests replace both).
struct OvlProcessSeams {
    void (*shutdown)(void);
    void (*exit)(int status);  // never returns (a test's throws)
    void (*relaunch)(int argc, char** argv, const char* const* extra, int extra_count);
};
void ovl_set_process_seams(const OvlProcessSeams* seams);
// Where posted launcher settings are saved: settings.toml beside the executable.
void ovl_set_settings_path(const char* path);
// Sets the netplay flag the menu services read (tests; the pause service refreshes it).
void ovl_set_netplay_flag(int on);

extern const PsxMenuHost g_menu_host;
extern const PsxRuntimeMenuHost kRuntimeMenuHost;

int mh_set_paused(int paused);
int mh_netplay_active(void);
void mh_video_get(PsxHostVideoSettings* out);
int mh_video_apply(const PsxHostVideoSettings* in);
int mh_mod_set(const char* package, const char* feature, const char* option, const char* value);
void mh_reload_bindings(void);
void mh_request_exit(int code);
int mh_disc_count(void);
int mh_disc_mounted(void);
const char* mh_disc_path(int disc);
int mh_disc_insert(int disc);
// Fills a VantroLauncherCGameInfo for launcher pages shown inside the game: the console, the
// session's disc, two renderers with vsync and variable refresh, and the mod table.
void mh_launcher_game_info(void* out);
void mh_launcher_settings_get(PsxMenuLauncherSettings* out);
int mh_launcher_settings_apply(const PsxMenuLauncherSettings* in);
int mh_state_slot_count(void);
int mh_state_available(void);
int mh_state_info(int slot, int64_t* out_time);
int mh_state_thumb(int slot, uint32_t* pixels, int width, int height);
int mh_state_save(int slot);
int mh_state_load(int slot);
int mh_session_get(int id, int32_t* out);
int mh_session_set(int id, int value);
int mh_session_enabled(int id);

int runtime_menu_setting_get(void* user, int type, int32_t* out);
int runtime_menu_setting_set(void* user, int type, int32_t value);
int runtime_menu_setting_enabled(void* user, int type);

}  // extern "C"

class JsonWriter;
// The menu host's state as members of w's open object.
void psx_debug_menu_host_json(JsonWriter& w);
