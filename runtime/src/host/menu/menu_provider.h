// The two tables between the host and an in-game menu: the provider's
// (which the host drives) and the host's services (handed to attach). Both
// carry version 2 in their first field.
#pragma once
#include <cstdint>

union SDL_Event;
struct SDL_Window;
struct PsxHostVideoSettings;
struct VantroRuntimeUi;

extern "C" {

constexpr uint32_t PSX_MENU_ABI = 2;

// The launcher settings the menu reads and posts (the fields the host uses).
struct PsxMenuLauncherSettings {
    int32_t Fullscreen;
    int32_t Volume;    // 0..100
    int32_t SourceP1;  // 0 none, 1 keyboard, 2 gamepad
    int32_t Deadzone;  // player 1, percent
    char GuidP1[40];
    int32_t VSync;  // 1 on, 2 off, 3 adaptive, 4 variable refresh
    int32_t p1_mode;
    int32_t p1_device_index;  // -1 any gamepad
    int32_t renderer;
    int32_t frame_generation;
    int32_t render_thread;
    int32_t present_thread;
};

struct PsxMenuHost {
    uint32_t abi;
    int (*set_paused)(int paused);
    int (*netplay_active)(void);
    void (*video_get)(PsxHostVideoSettings* out);
    int (*video_apply)(const PsxHostVideoSettings* in);
    int (*mod_set)(const char* package, const char* feature, const char* option, const char* value);
    void (*reload_bindings)(void);
    void (*request_exit)(int code);
    int (*disc_count)(void);
    int (*disc_mounted)(void);
    const char* (*disc_path)(int disc);
    int (*disc_insert)(int disc);
    void (*launcher_game_info)(void* out);  // fills a VantroLauncherCGameInfo
    void (*launcher_settings_get)(PsxMenuLauncherSettings* out);
    int (*launcher_settings_apply)(const PsxMenuLauncherSettings* in);
    const char* assets_dir;
    int32_t default_selection;
    int (*state_slot_count)(void);
    int (*state_available)(void);
    int (*state_info)(int slot, int64_t* out_time);
    int (*state_thumb)(int slot, uint32_t* pixels, int width, int height);
    int (*state_save)(int slot);
    int (*state_load)(int slot);
    int (*session_get)(int id, int32_t* out);
    int (*session_set)(int id, int value);
    int (*session_enabled)(int id);
};

struct PsxMenuProvider {
    uint32_t abi;
    const char* name;
    void* context;
    int (*attach)(void* context, SDL_Window* window, void* gl_context, const PsxMenuHost* host);
    int (*event)(void* context, const SDL_Event* event);
    int (*is_open)(void* context);
    void (*set_open)(void* context, int open);
    void (*draw)(void* context, int width, int height);
    void (*detach)(void* context);
};

// Session setting ids of session_get, session_set and session_enabled.
enum PsxMenuSessionId {
    MENU_SESS_WINDOW_SCALE = 1,
    MENU_SESS_VOLUME = 2,
    MENU_SESS_PORT = 3,
    MENU_SESS_REINSERT = 4,
    MENU_SESS_RESTART = 5,
    MENU_SESS_INTERNAL_RES = 6,
    MENU_SESS_PGXP = 7,
    MENU_SESS_CRT = 8,
    MENU_SESS_AA = 9,
    MENU_SESS_SCANLINES = 10,
    MENU_SESS_SMOOTHING = 11,
    MENU_SESS_TEXTURE_FILTER = 12,
    MENU_SESS_RESERVED = 13,
    MENU_SESS_DITHERING = 14,
    MENU_SESS_HD_DUMP = 15,    // dumping of the open HD texture pack, 0 or 1
    MENU_SESS_HD_RELOAD = 16,  // set to 1: read the pack's folder again
};

// The built-in provider.
const PsxMenuProvider* vantro_ui_psx_menu_provider(void);
void vantro_ui_psx_menu_input(int action);
VantroRuntimeUi* vantro_ui_psx_menu_model(void);

}  // extern "C"
