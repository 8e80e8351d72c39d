// The launcher's face towards start-up: the entry points, their result codes
// and the records that cross between the host and the launcher (the host's
// game information with its service tables, and the settings record).
#pragma once
#include <stdint.h>

extern "C" {

enum VantroLauncherResult {
    VANTRO_LAUNCHER_PLAY = 0,
    VANTRO_LAUNCHER_CLOSED = 1,
    VANTRO_LAUNCHER_WINDOW_FAILED = 2,
    VANTRO_LAUNCHER_RELAUNCH = 3,
    VANTRO_LAUNCHER_REGIONAL = 4,
};

// Filled by the host's disc-verify service; fixed layout.
struct VantroLauncherCDiscVerify {
    char serial[16];
    char region[8];
    int32_t iso9660;
    int32_t verdict;  // 1 ok, 2 warning, 3 refused
    int32_t reserved_a;
    int32_t content_ok;
    char reserved_text[65];
    char content_message[160];
    int32_t reserved_b;
    int32_t handoff;
    int32_t set_match;  // 0 not judged, 1 in the set, 2 not
    char expected[96];
};

// One row of the game's disc roster.
struct VantroLauncherCDisc {
    int32_t number;  // 0 or less: position plus 1
    const char* label;
    const char* path;
};

// The host's memory-card files for kind-2 cards (fixed slots). Every
// operation returns 0 on success.
struct VantroLauncherCMemcardOps {
    void* user;
    // Fills in-use bits (bit n: block n+1); 1 in *valid for a formatted card.
    int (*inspect)(void* user, const char* path, uint16_t* block_flags, int32_t* valid);
    // Writes a formatted card; refuses an existing file.
    int (*create)(void* user, const char* path);
};

// One setup job as the host runs it on the prepare thread. The job polls
// cancel between steps and reports fraction and text through progress.
typedef void (*VantroLauncherProgressFn)(void* job, float fraction, const char* text);
typedef int (*VantroLauncherBiosPrepareFn)(void* user, const char* input, char* message, int message_size,
                                           VantroLauncherProgressFn progress, void* job,
                                           const volatile int32_t* cancel);

struct VantroLauncherCGameInfo {
    const char* title;
    const char* console_name;  // "psx"
    const char* serial;
    const char* config_path;  // launcher-window.ini lives beside it
    const char* window_icon_path;
    const VantroLauncherCDisc* discs;
    int32_t disc_count;
    int32_t disc_selection_locked;
    int32_t settings_preloaded;
    int32_t max_players;
    int32_t memcard_slot_count;
    int32_t multitap_offered;
    int32_t rewind_supported;
    const char* rom_sidecar_name;
    int32_t sidecars_external;
    // Disc identification and verification; non-zero when it could judge.
    int (*disc_verify)(const char* path, VantroLauncherCDiscVerify* out);
    VantroLauncherCMemcardOps memcard;
    // BIOS: status text for the selected BIOS and the prepare job.
    void* bios_user;
    int (*bios_verify)(void* user, const char* path, char* message, int message_size);
    VantroLauncherBiosPrepareFn bios_prepare;
    const char* bios_prepare_title;
    const char* bios_prepare_status;
    // Cover art: the host's fetch (none in this build) and its URL template.
    const char* cover_url_template;
    int (*cover_fetch)(void* user, const char* url, const char* out_path, char* error, int error_size);
    void* cover_user;
};

// The settings the launcher reads and writes; the host copies them into its
// own settings after a Play.
struct VantroLauncherCSettings {
    int32_t DiscIndex;  // 1-based, 0 none
    int32_t RewindDepth;
    int32_t RewindInterval;
    int32_t RewindEnabled;
    int32_t HostCard[2];
    int32_t MemcardEnabled[2];
    int32_t Multitap;
    int32_t Source[8];   // 0 none, 1 keyboard, 2 gamepad
    int32_t PadType[8];  // 1 digital, 2 analog
    int32_t Deadzone[2];
    int32_t RomPatchEnabled;
    char MemcardPath[2][1024];
    char BiosPath[1024];
    char RomPatchPath[1024];
    char RomPatchOutput[512];
    char reserved_end[8];
};

void launcher_boot_timing_mark(const char* name);
void launcher_theme_load_game_overrides(const char* path);
void vantro_launcher_set_preserve_sdl(int preserve);
void vantro_launcher_set_window_hidden(int hidden);
int vantro_launcher_run_window(const char* title, VantroLauncherCSettings* settings, VantroLauncherCGameInfo* game,
                               const char* assets_dir, const char* initial_path, char* out_path, int out_size);
int vantro_launcher_relaunch_exe(char* out, int size);

}  // extern "C"
