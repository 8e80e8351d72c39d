// The launcher's state behind every screen: built from the host's game
// information and the settings, changed by the screens and the automation
// script, committed into the caller's settings when the launcher closes.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "launcher.h"

struct SystemProfile {
    const char* key;
    const char* name;
    const char* media_noun;
    int32_t max_players;
    int32_t card_kind;   // 2: card files in fixed slots
    int32_t card_slots;
    int32_t tabbed_dashboard;
    int32_t disc_verification;  // 1: disc media, measured but never identified
    const char* const* dashboard_panels;
};

const SystemProfile* launcher_profile_find(const char* console_name);

enum { LM_MAX_DISCS = 8, LM_MAX_PLAYERS = 8 };

struct LauncherModel {
    VantroLauncherCSettings settings;
    VantroLauncherCGameInfo game;  // copy; null callbacks when none
    int32_t has_game;
    const SystemProfile* profile;
    char title[128];
    char user_dir[512];
    // Game image
    uint8_t rom_state;
    char rom_path[1024];
    char rom_display_name[128];
    char rom_report_head[48];
    int32_t disc_selection_locked;
    const VantroLauncherCDisc* discs;
    int32_t disc_count;
    int32_t disc_selected;
    char disc_paths[LM_MAX_DISCS][1024];
    // Verification of the current disc
    int32_t disc_verified;
    int32_t disc_verdict;  // 0 unknown, 1 ok, 2 warning, 3 refused
    char disc_serial[16];
    char disc_region[8];
    char disc_verdict_text[256];
    int32_t regional_handoff;
    char setup_error[640];
    // Players and cards
    int32_t max_players;
    int32_t selected_player;
    int32_t card_tab_index;
    int32_t memcard_slot_count;
    uint16_t memcard_block_flags[2];
    uint8_t memcard_inspected[2];
    uint8_t memcard_valid[2];
    uint8_t memcard_exists[2];
    uint8_t memcard_created[2];
    uint8_t memcard_confirm[2];  // an overwrite waits for the user's yes
    char memcard_message[2][256];
    // BIOS
    int32_t bios_ok;
    char bios_message[256];
    // Setup job
    int32_t job_running;
    float job_spinner;
    float job_progress;
    char job_title[128];
    char job_status[256];
    // ROM patch
    char rom_patch_message[256];
    // Close request: 1 play, 2 quit, 3 relaunch
    int32_t close_request;
    char built_exe_path[512];
    int32_t dlc_busy;
};

// Bounded copy: always terminated, cut to the buffer without a message.
void lm_copy(char* dst, size_t size, const char* src);

void launcher_model_init(LauncherModel* m, const VantroLauncherCSettings* settings, const VantroLauncherCGameInfo* game,
                         const char* initial_path);
void launcher_model_commit(LauncherModel* m, VantroLauncherCSettings* out);
void launcher_model_release(LauncherModel* m);

// Game image and discs
void launcher_model_set_rom(LauncherModel* m, const char* path);
const char* launcher_model_effective_rom_path(const LauncherModel* m);
const char* launcher_model_disc_effective_path(const LauncherModel* m, int i);
void launcher_model_select_disc(LauncherModel* m, int i);
void launcher_model_set_disc_path(LauncherModel* m, int i, const char* path);
int launcher_model_autofill_sibling_discs(LauncherModel* m);
void lm_bind_disc_selection(LauncherModel* m);

// Setting operations
void launcher_model_cycle_rewind_interval(LauncherModel* m);
const char* launcher_model_rewind_interval_label(const LauncherModel* m);

// Cards and players (cards.cpp)
int launcher_model_card_tabs(const LauncherModel* m);
const char* launcher_model_card_path(const LauncherModel* m, int slot);
void launcher_model_set_card_path(LauncherModel* m, int slot, const char* path);
void lm_inspect_memcard(LauncherModel* m, int slot);
// 1 created, 0 waits for confirmation, -1 failed (message set).
int launcher_model_new_memcard(LauncherModel* m, int slot);
int launcher_model_new_memcard_confirm(LauncherModel* m, int slot, int yes);
int launcher_model_card_blocks_used(const LauncherModel* m, int slot);
void launcher_model_set_multitap(LauncherModel* m, int on);
int launcher_model_player_count(const LauncherModel* m);
void launcher_model_select_player(LauncherModel* m, int player);

// BIOS (bios.cpp)
void launcher_model_refresh_bios_status(LauncherModel* m);
void launcher_model_set_bios(LauncherModel* m, const char* path);

// Launch gating: empty text when Play may go; else why not.
const char* launcher_model_launch_blocker(const LauncherModel* m);
int launcher_model_can_launch(const LauncherModel* m);
void launcher_model_request_launch(LauncherModel* m);
