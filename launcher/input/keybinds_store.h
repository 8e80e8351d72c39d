// The launcher's side of keybinds.ini: five players' keys with a primary and
// an alternate slot, named keyboard profiles (one player's keys in a file),
// and the keyboard adapter the generic binding pages use. Players are 0..4,
// keys are launcher indexes 0..23 (the launcher's own order), slot 1 is the
// alternate and any other value the primary.
#pragma once
#include <cstdint>

extern "C" {

constexpr int VUI_PSX_PLAYERS = 5;
constexpr int VUI_PSX_KEYS = 24;

typedef struct VuiKbPair {
    int32_t primary, alternate;
} VuiKbPair;

typedef struct VuiKbAdapter VuiKbAdapter;
struct VuiKbAdapter {
    const char* layout;
    const char* profile_env;
    const char* profile_subdir;
    const char* extra;
    uint32_t players, keys, slots;
    const char* const* key_ids;
    int32_t (*get)(const VuiKbAdapter*, const char* path, int player, int key, int slot);
    int32_t (*default_key)(const VuiKbAdapter*, int player, int key, int slot);
    void (*apply)(const VuiKbAdapter*, const char* path, int player, const VuiKbPair pairs[VUI_PSX_KEYS]);
    void (*reset)(const VuiKbAdapter*, const char* path, int player);
    int (*save_file)(const VuiKbAdapter*, const char* path, int player, const char* profile);
    int (*load_file)(const VuiKbAdapter*, const char* path, int player, const char* profile);
    int (*matches_file)(const VuiKbAdapter*, const char* path, int player, const char* profile);
    int (*is_default)(const VuiKbAdapter*, const char* path, int player);
};

void vui_psx_binds_init(const char* path);
int32_t vui_psx_binds_get(const char* path, int player, int key);
void vui_psx_binds_set(const char* path, int player, int key, int32_t code);
int32_t vui_psx_binds_get_slot(const char* path, int player, int key, int slot);
// The setters write keybinds.ini at once: 1 when it was written, 0 when not.
int vui_psx_binds_set_slot(const char* path, int player, int key, int slot, int32_t code);
// Writes keybinds.ini; 1 on success, 0 when it could not be written.
int vui_psx_binds_save(const char* path);
int vui_psx_binds_reset(const char* path, int player);
int32_t vui_psx_binds_default_key(int player, int key, int slot);
int vui_psx_binds_is_default(const char* path, int player);
int vui_psx_binds_load_profile(const char* path, int player, const char* profile);
int vui_psx_binds_save_profile(const char* path, int player, const char* profile);
int vui_psx_binds_matches_profile(const char* path, int player, const char* profile);
void vui_psx_binds_host_defaults(const int32_t (*records)[VUI_PSX_KEYS], int count);
int vui_psx_binds_check_saved(const char* path);
const VuiKbAdapter* vui_psx_kb_adapter(const char* layout);
int psx_kb_parse_ini(const char* path, int32_t (*primaries)[VUI_PSX_KEYS], int32_t (*alternates)[VUI_PSX_KEYS],
                     uint32_t* seen_mask);
int32_t psx_kb_name_to_scancode(const char* name);
// Forgets the loaded store (the next operation loads the file again).
void vui_psx_binds_forget(void);

}  // extern "C"
