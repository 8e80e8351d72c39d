// Keyboard profiles: one player's keys saved under a name, one file per
// profile in a per-console folder every game of the console shares.
#pragma once
#include "launcher/input/keybinds_store.h"

enum {
    KBP_OK = 0,
    KBP_BAD_NAME = 1,
    KBP_RESERVED = 2,
    KBP_EXISTS = 3,
    KBP_MISSING = 4,
    KBP_NO_KEYS = 5,
    KBP_FAILED = 6,
};

int vui_kbp_dir(const VuiKbAdapter* a, char* out, int cap);
int vui_kbp_check_name(const char* name);
int vui_kbp_list(const char* folder, char (*names)[33], int cap);
int vui_kbp_save_as(const VuiKbAdapter* a, const char* folder, const char* name, const char* binds, int player,
                    int replace);
int vui_kbp_load(const VuiKbAdapter* a, const char* folder, const char* name, const char* binds, int player);
int vui_kbp_load_file(const VuiKbAdapter* a, const char* binds, int player, const char* path);
int vui_kbp_rename(const char* folder, const char* old_name, const char* new_name);
int vui_kbp_delete(const char* folder, const char* name);
void vui_kbp_invalidate(void);
int vui_kbp_in_use(const VuiKbAdapter* a, const char* folder, const char* binds, int player, char* out, int cap);
