// The console-neutral in-game settings menu: a flat item list whose section
// paths give pages and folders, with navigation, value stepping, two-press
// confirmation, a timed status line, a toast and the backdrop strength. The
// model never stores a value: the owner's callbacks read and write them.
// Drawn by the software renderer (ARGB8888) or the ImGui one.
#pragma once
#include <cstddef>
#include <cstdint>

extern "C" {

enum VantroRuntimeUiKind : int32_t {
    VANTRO_UI_TOGGLE = 0,
    VANTRO_UI_RANGE = 1,
    VANTRO_UI_CHOICE = 2,
    VANTRO_UI_ACTION = 3,
    VANTRO_UI_TEXT = 4,
};

// Input actions of the keyboard, pad and pointer front ends.
enum VantroRuntimeUiAction : int {
    VANTRO_UI_IN_TOGGLE = 0,
    VANTRO_UI_IN_BACK = 1,
    VANTRO_UI_IN_UP = 2,
    VANTRO_UI_IN_DOWN = 3,
    VANTRO_UI_IN_LEFT = 4,
    VANTRO_UI_IN_RIGHT = 5,
    VANTRO_UI_IN_CONFIRM = 6,
};

struct VantroRuntimeUiItem {
    const char* key;
    const char* section;  // "Display" or "Display/Folder"; empty: "Settings"
    const char* label;
    const char* help;
    int32_t kind;
    int32_t min = 0, max = 0, step = 0;
    const char* const* choices = nullptr;
    uint64_t choice_count = 0;        // 0: max - min + 1
    const int32_t* values = nullptr;  // null: label i has value min + i
};

struct VantroRuntimeUiDesc {
    const char* title;
    const char* subtitle;
    const VantroRuntimeUiItem* items;
    uint64_t item_count;
    void* user;
    int (*get)(void* user, const VantroRuntimeUiItem* item, int32_t* out);
    int (*set)(void* user, const VantroRuntimeUiItem* item, int32_t value);
    int (*action)(void* user, const VantroRuntimeUiItem* item);
    int (*enabled)(void* user, const VantroRuntimeUiItem* item);
    void (*changed)(void* user);
    void (*open_changed)(void* user, int open);
    int (*get_text)(void* user, const VantroRuntimeUiItem* item, char* buffer, size_t capacity);
    int (*set_text)(void* user, const VantroRuntimeUiItem* item, const char* text);
    const char* platform;
    const char* confirm_hint;
    const char* back_hint;
    uint32_t layout_flags;     // bit 0: pointer layout
    uint32_t behaviour_flags;  // bit 0: navigation skips disabled rows
};

struct VantroRuntimeUiStandardDesc {
    VantroRuntimeUiDesc base;  // items and item_count are replaced
    uint64_t flags;
    uint32_t view_mode_flags;
    const char* native_label;
    const char* fixed_label;
    const char* adaptive_label;
    int32_t window_scale_max;
    int32_t resolution_scale_max;
    const VantroRuntimeUiItem* extra_items;
    uint64_t extra_count;
    int32_t state_slot_max;
};

struct VantroRuntimeUiViewRow {
    const VantroRuntimeUiItem* item;  // null for folder and section rows
    char label[96];
    char value[96];
    int enabled;
};

typedef struct VantroRuntimeUi VantroRuntimeUi;

constexpr int VANTRO_UI_STATUS_TICKS = 180, VANTRO_UI_SAVED_TICKS = 90;

VantroRuntimeUi* vantro_runtime_ui_create(const VantroRuntimeUiDesc* desc);
VantroRuntimeUi* vantro_runtime_ui_create_standard(const VantroRuntimeUiStandardDesc* desc);
void vantro_runtime_ui_destroy(VantroRuntimeUi* ui);
int vantro_runtime_ui_is_open(const VantroRuntimeUi* ui);
void vantro_runtime_ui_open(VantroRuntimeUi* ui);
void vantro_runtime_ui_close(VantroRuntimeUi* ui);

uint64_t vantro_runtime_ui_section_count(const VantroRuntimeUi* ui);
const char* vantro_runtime_ui_section_name(const VantroRuntimeUi* ui, uint64_t index);
void vantro_runtime_ui_enter_section(VantroRuntimeUi* ui, uint64_t index);
int vantro_runtime_ui_open_section(VantroRuntimeUi* ui, const char* name);
void vantro_runtime_ui_leave_section(VantroRuntimeUi* ui);
int vantro_runtime_ui_enter_folder(VantroRuntimeUi* ui, uint64_t row);
int vantro_runtime_ui_leave_folder(VantroRuntimeUi* ui);
void vantro_runtime_ui_page_title(const VantroRuntimeUi* ui, char* buffer, size_t capacity);
uint64_t vantro_runtime_ui_section_item_count(const VantroRuntimeUi* ui, uint64_t section);
const VantroRuntimeUiItem* vantro_runtime_ui_section_item(const VantroRuntimeUi* ui, uint64_t section, uint64_t n);

uint64_t vantro_runtime_ui_page_entry_count(const VantroRuntimeUi* ui);
const VantroRuntimeUiItem* vantro_runtime_ui_page_entry(const VantroRuntimeUi* ui, uint64_t row, char* name,
                                                        size_t capacity);
int vantro_runtime_ui_item_enabled(const VantroRuntimeUi* ui, const VantroRuntimeUiItem* item);
int vantro_runtime_ui_current_value(const VantroRuntimeUi* ui, const VantroRuntimeUiItem* item, int32_t* out);
void vantro_runtime_ui_current_text(const VantroRuntimeUi* ui, const VantroRuntimeUiItem* item, char* buffer,
                                    size_t capacity);
void vantro_runtime_ui_adjust_current(VantroRuntimeUi* ui, int delta, int activate, int repeat);
int vantro_runtime_ui_confirm(VantroRuntimeUi* ui, const VantroRuntimeUiItem* item, const char* text);
int vantro_runtime_ui_commit_text(VantroRuntimeUi* ui, const VantroRuntimeUiItem* item, const char* text);
int vantro_runtime_ui_wants_text_input(const VantroRuntimeUi* ui);

void vantro_runtime_ui_set_status(VantroRuntimeUi* ui, const char* text);
void vantro_runtime_ui_set_toast(VantroRuntimeUi* ui, const char* title, const char* body);
int vantro_runtime_ui_toast_visible(const VantroRuntimeUi* ui);
void vantro_runtime_ui_set_backdrop(VantroRuntimeUi* ui, float dim, float opacity);

int vantro_runtime_ui_handle_input(VantroRuntimeUi* ui, int action, int pressed, int repeat);
int vantro_runtime_ui_handle_pointer(VantroRuntimeUi* ui, int width, int height, int x, int y, int phase);
uint64_t vantro_runtime_ui_view_row_count(const VantroRuntimeUi* ui);
uint64_t vantro_runtime_ui_view_selected_row(const VantroRuntimeUi* ui);
int vantro_runtime_ui_view_row(const VantroRuntimeUi* ui, uint64_t index, VantroRuntimeUiViewRow* out);

void vantro_runtime_ui_render_argb8888(VantroRuntimeUi* ui, uint32_t* pixels, int width, int height, int stride_bytes);
// Draws inside an ImGui frame the caller has begun.
void vantro_runtime_ui_render_imgui(VantroRuntimeUi* ui);

}  // extern "C"
