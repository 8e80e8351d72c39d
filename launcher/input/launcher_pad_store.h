// The gamepad mapping store of input.ini: one default layout and one layout
// per controller GUID, with a display name and a deadzone per controller.
// Every change is written back at once through the crash-safe writer.
#pragma once

// Declares the calls that read and change stored controller mappings, with the button set passed
// in as data instead of being built into each call. A PadLayout carries the strings, counts and
// default deadzone of one button set, and kPsxPadLayout is a ready instance. All the calls but
// vui_pad_binds_sibling_path take a layout and the file's path, so the caller holds no handle or
// open state between them. Calls that give back text fill a buffer the caller owns, with its
// capacity passed beside it.
struct PadLayout {
    // The struct holds bare pointers, so the arrays and strings behind them must outlive every use
    // of the layout.
    const char* const* keys;
    const char* const* defaults;
    int count;
    int cardinal_count;
    int default_deadzone;
    int key_width;
    const char* header;
    const char* const* markers;
    int cardinal_start;
    int keep_lists;
};

extern const PadLayout kPsxPadLayout;

void vui_pad_binds_init(const PadLayout* layout, const char* path);
void vui_pad_binds_label(const PadLayout* layout, const char* path, const char* guid, int input, char* out, int cap);
void vui_pad_binds_set(const PadLayout* layout, const char* path, const char* guid, int input, int kind, int code,
                       int direction);
void vui_pad_binds_reset(const PadLayout* layout, const char* path, const char* guid);
void vui_pad_binds_remember(const PadLayout* layout, const char* path, const char* guid, const char* name,
                            int deadzone);
void vui_pad_binds_save_profile(const PadLayout* layout, const char* path, const char* guid, const char* name,
                                int custom, int deadzone);
void vui_pad_binds_rename(const PadLayout* layout, const char* path, const char* guid, const char* name);
void vui_pad_binds_delete(const PadLayout* layout, const char* path, const char* guid);
int vui_pad_binds_known_count(const PadLayout* layout, const char* path);
int vui_pad_binds_known_at(const PadLayout* layout, const char* path, int n, char* guid, int guid_cap, char* label,
                           int label_cap);
void vui_pad_binds_name(const PadLayout* layout, const char* path, const char* guid, char* out, int cap);
int vui_pad_binds_name_is_custom(const PadLayout* layout, const char* path, const char* guid);
int vui_pad_binds_deadzone(const PadLayout* layout, const char* path, const char* guid);
void vui_pad_binds_sibling_path(const char* base, const char* file, char* out, int cap);
