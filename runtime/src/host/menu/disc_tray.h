// The disc tray: the host's policy around the CD-ROM's roster of disc
// images (count, names, change and reinsert requests from menus, shortcuts,
// the debug server and mods, with a log ring), and the fallback game menu
// that sessions without the in-game menu provider offer. Emulation thread.
#pragma once
#include <cstdint>

struct VantroRuntimeUi;

extern "C" {

enum PsxDiscTrayResult {
    DISC_TRAY_OK = 0,
    DISC_TRAY_NO_ROSTER = 1,
    DISC_TRAY_OUT_OF_RANGE = 2,
    DISC_TRAY_NETPLAY = 3,
    DISC_TRAY_OPEN_FAILED = 4
};
enum PsxDiscTrayOrigin {
    DISC_TRAY_MENU = 1,
    DISC_TRAY_HOTKEY_REINSERT = 2,
    DISC_TRAY_DEBUG_SELECT = 3,
    DISC_TRAY_DEBUG_REINSERT = 4,
    DISC_TRAY_DEBUG_MENU = 5,
    DISC_TRAY_AUTO = 6,
};

struct PsxDiscTrayRecord {
    uint64_t seq, cycle;
    uint32_t origin, requested, from, to, result, rewind_dropped;
};
constexpr int DISC_TRAY_LOG_SIZE = 32;

int psx_disc_tray_disc_count(void);
int psx_disc_tray_mounted_disc(void);
const char* psx_disc_tray_disc_path(int disc);
int psx_disc_tray_cycle(int disc, int origin);
int psx_disc_tray_auto_poll(int disc, int requested);
void psx_disc_tray_reset_session(void);
typedef void (*PsxDiscTrayHook)(void* context, int disc, const char* path);
void psx_disc_tray_set_host_hook(PsxDiscTrayHook hook, void* context);
const char* psx_disc_tray_result_name(int code);
const char* psx_disc_tray_origin_name(int code);
uint64_t psx_disc_tray_log(const PsxDiscTrayRecord** ring);

// The fallback game menu's host: three settings (0 fullscreen mode, 1 window scale, 2 volume).
struct PsxRuntimeMenuHost {
    void* user;
    int (*get)(void* user, int type, int32_t* out);
    int (*set)(void* user, int type, int32_t value);
    int (*enabled)(void* user, int type);
};
void psx_runtime_menu_set_host(const PsxRuntimeMenuHost* host);
void psx_runtime_menu_init(void);
int psx_runtime_menu_open(void);
void psx_runtime_menu_close(void);
int psx_runtime_menu_is_open(void);
VantroRuntimeUi* psx_runtime_menu_model(void);
void psx_runtime_menu_input(int action, int repeat);
int psx_runtime_menu_select_disc(int disc);
int psx_runtime_menu_selected_disc(void);
int psx_runtime_menu_insert(void);
void psx_runtime_menu_set_fallback_enabled(int on);
int psx_runtime_menu_overlay_image(const uint32_t** pixels, int* width, int* height);
// The fallback menu's image while it is open, else the save-state menu's.
int psx_host_menu_overlay_image(const uint32_t** pixels, int* width, int* height);
}  // extern "C"

class JsonWriter;
// Debug-server form of the tray log: the records, oldest first, as a JSON array.
void psx_disc_tray_log_json(JsonWriter& w);
