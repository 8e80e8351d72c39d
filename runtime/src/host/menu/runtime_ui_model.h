// The menu model's record, shared by the model and its two renderers only.
#pragma once
#include "host/menu/runtime_ui.h"

struct VantroRuntimeUi {
    VantroRuntimeUiDesc desc;
    char** sections;
    uint64_t section_count;
    uint64_t section;
    int in_section;
    uint64_t selected;
    int open;
    char folder[192];
    uint64_t folder_stack[8];
    int folder_depth;
    int pressed, pressed_kind;
    uint64_t pressed_row;
    char status[160];
    int32_t status_ticks;
    float status_carry;
    const VantroRuntimeUiItem* pending;
    int editing;
    char edit[128];
    float dim, opacity;
    char toast_title[96];
    char toast_body[320];
    // Owned on behalf of the standard layout.
    VantroRuntimeUiItem* owned_items;
    const char** owned_view_labels;
    int32_t* owned_view_values;
    const char** confirm_texts;
};

// Helpers the renderers share with the model.
namespace vantro_ui {
// The page name (section, then "/" and the folder path), written into out.
void page_name(const VantroRuntimeUi* ui, char* out, size_t capacity);
// The value text of an item into a 96-byte buffer.
void item_value(const VantroRuntimeUi* ui, const VantroRuntimeUiItem* item, char* out, size_t capacity);
// Entered folders as a breadcrumb: the page path with " > " for "/".
void breadcrumb(const VantroRuntimeUi* ui, char* out, size_t capacity);
}  // namespace vantro_ui
