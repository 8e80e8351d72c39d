// Console profiles: what differs between the consoles one launcher serves and
// is not in the host's game information. Read-only rows; the model keeps a
// pointer to the one its game information selects.
#pragma once
#include <stdint.h>

#include "launcher/launcher.h"

struct SystemProfileButton {
    const char* name;
    int32_t index;
};

struct SystemProfileKind {
    int32_t kind;
    const char* label;
};

struct SystemProfile {
    const char* key;
    const char* display_name;
    const char* alt_key;
    const char* media_noun;
    const SystemProfileButton* buttons;
    int32_t button_count;
    const char* pad_image;
    const char* pad_image_analog;
    const char* pad_image_digital;
    int32_t max_players;
    const SystemProfileKind* controller_kinds;
    int32_t controller_kind_count;
    int32_t accessory_ports;
    int32_t memcard_tabs, memcard_slots, memcard_tab_count;
    int32_t memcard_blocks;
    int32_t widescreen_cells;
    int32_t disc_verification;  // 1: disc media judged by the host's disc-verify service
    uint32_t hotkey_mask;
    const char* const* dashboard_panels;
    const char* const* settings_pages;
    const char* const* extra_views;
    const char* const* screen_kinds;
    int32_t screen_kind_count;
    const char* const* file_patterns;
    int32_t file_pattern_count;
    const char* file_type_label;
    const char* const* renderer_labels;  // a pair, or null
    int32_t audio_page;
    const char* brand_image;
    const char* wordmark_image;
    int32_t start_from;
};

extern const SystemProfile kSystemProfileSaturn, kSystemProfileCdi, kSystemProfileVita, kSystemProfilePsp,
    kSystemProfilePs2, kSystemProfileDreamcastBios, kSystemProfilePsx, kSystemProfileSnes, kSystemProfileN64,
    kSystemProfileGenesis, kSystemProfileGba, kSystemProfileNes, kSystemProfileGbc, kSystemProfileGb, kSystemProfileNds,
    kSystemProfileGameCube, kSystemProfileWii, kSystemProfile3ds, kSystemProfile3do, kSystemProfile_smsgg,
    kSystemProfileDreamcast, kSystemProfile_vb;

// The row for the game information's console name (whole-name match, ASCII
// case ignored); without a match, the capabilities decide between the
// PlayStation and the SUPER NINTENDO rows.
const SystemProfile* launcher_profile_select(const VantroLauncherCGameInfo* game);
// Every row, in table order; *count receives the number of rows.
const SystemProfile* const* launcher_profiles_all(int* count);
