// SNES and N64 gamepad mappings: the generic input.ini store bound to each
// console's pad, plus the SNES helpers for older mapping files.
#pragma once

#include "launcher/input/launcher_pad_store.h"

extern const PadLayout kSnesPadLayout;
extern const PadLayout kN64PadLayout;

#define VUI_CONSOLE_PAD_DECL(prefix, label_name)                                                                \
    void prefix##_init(const char* path);                                                                       \
    void prefix##_##label_name(const char* path, const char* guid, int input, char* out, int cap);              \
    void prefix##_set(const char* path, const char* guid, int input, int kind, int code, int direction);        \
    void prefix##_reset(const char* path, const char* guid);                                                    \
    void prefix##_remember(const char* path, const char* guid, const char* name, int deadzone);                 \
    void prefix##_save_profile(const char* path, const char* guid, const char* name, int custom, int deadzone); \
    void prefix##_rename(const char* path, const char* guid, const char* name);                                 \
    void prefix##_delete(const char* path, const char* guid);                                                   \
    int prefix##_known_count(const char* path);                                                                 \
    int prefix##_known_at(const char* path, int n, char* guid, int guid_cap, char* label, int label_cap);       \
    void prefix##_name(const char* path, const char* guid, char* out, int cap);                                 \
    int prefix##_name_is_custom(const char* path, const char* guid);                                            \
    int prefix##_deadzone(const char* path, const char* guid);

VUI_CONSOLE_PAD_DECL(vui_snes_pad_binds, label)
VUI_CONSOLE_PAD_DECL(vui_n64_pad_binds, source)

// Source name for a token of older SNES mapping files; null when unknown.
const char* vui_snes_pad_binds_legacy_token(const char* token);
// Store index of a row of the SNES binding screen; -1 past the last row.
int vui_snes_pad_binds_index_from_ui(int row);
// The "input.ini" beside base.
void vui_n64_pad_binds_path(const char* base, char* out, int cap);
