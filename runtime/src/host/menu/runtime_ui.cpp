// The menu model: sections from the items' paths, pages walked afresh on
// every query (menus are a few dozen items), and the input state machine.
#include "host/menu/runtime_ui_model.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// An item without a section, or with an empty one, goes on the "Settings" page.
const char* path_of(const VantroRuntimeUiItem* it) { return (it->section && *it->section) ? it->section : "Settings"; }

// Refuses paths with an empty segment: "", "/A", "A/" and "A//B". Items with such a path get
// neither a section nor a row. The length is tested first, so p[n - 1] is not read for an empty
// path.
bool usable(const char* p) {
    const size_t n = std::strlen(p);
    return n > 0 && p[0] != '/' && p[n - 1] != '/' && !std::strstr(p, "//");
}

// The length up to the first slash, or of the whole text: "Graphics/Advanced" gives 8.
size_t first_segment_len(const char* p) {
    const char* s = std::strchr(p, '/');
    return s ? size_t(s - p) : std::strlen(p);
}

void copy_text(char* dst, size_t cap, const char* src) {
    if (!cap) return;
    std::snprintf(dst, cap, "%s", src ? src : "");
}

// One row of the current page: an item, or a folder named by a path segment.
struct Row {
    // Exactly one of item and folder is set. folder points into an item's section path and is not
    // terminated at folder_len, so it must be copied with that length before it is used as a
    // string.
    const VantroRuntimeUiItem* item;
    const char* folder;
    size_t folder_len;
};

// Calls fn(row index, row) for every row of the page; returns the row count.
template <class Fn>
uint64_t page_walk(const VantroRuntimeUi* ui, Fn fn) {
    // Without a valid section there is no page, so the row count is 0.
    if (ui->section >= ui->section_count) return 0;
    char page[400];
    vantro_ui::page_name(ui, page, sizeof page);
    const size_t plen = std::strlen(page);
    uint64_t rows = 0;
    for (uint64_t i = 0; i < ui->desc.item_count; i++) {
        const VantroRuntimeUiItem* it = &ui->desc.items[i];
        const char* p = path_of(it);
        if (!usable(p)) continue;
        if (std::strcmp(p, page) == 0) {
            // When fn returns true the walk stops, and the result counts the rows up to that one.
            // The full count needs an fn that returns false throughout.
            if (fn(rows, Row{it, nullptr, 0})) return rows + 1;
            rows++;
            continue;
        }
        // The slash test keeps "Graphics2" off the page "Graphics": a shared prefix is not enough,
        // the path must go on with a new segment.
        if (std::strncmp(p, page, plen) != 0 || p[plen] != '/') continue;
        const char* seg = p + plen + 1;
        const size_t slen = first_segment_len(seg);
        // A folder row stands where its first item is, once.
        bool seen = false;
        // Looks through the earlier items for the same segment directly under this page. On page
        // "Graphics", the paths "Graphics/A", "Graphics/A/B" and "Graphics/C" give two rows, A and
        // C. Length and bytes must both match, so A and AB stay apart.
        for (uint64_t j = 0; j < i && !seen; j++) {
            const char* q = path_of(&ui->desc.items[j]);
            seen = usable(q) && std::strncmp(q, page, plen) == 0 && q[plen] == '/' &&
                first_segment_len(q + plen + 1) == slen && std::strncmp(q + plen + 1, seg, slen) == 0;
        }
        if (seen) continue;
        if (fn(rows, Row{nullptr, seg, slen})) return rows + 1;
        rows++;
    }
    return rows;
}

// Finds a row by walking the page up to it, so a row number is good just for the present section
// and folder. *out is left alone when the row does not exist.
bool row_at(const VantroRuntimeUi* ui, uint64_t index, Row* out) {
    bool found = false;
    page_walk(ui, [&](uint64_t k, const Row& r) {
        if (k != index) return false;
        *out = r;
        found = true;
        return true;
    });
    return found;
}

bool row_enabled(const VantroRuntimeUi* ui, const Row& r) {
    // Folders can be entered at any time; the enabled test applies to items.
    return !r.item || vantro_runtime_ui_item_enabled(ui, r.item);
}

void select_first_row(VantroRuntimeUi* ui) {
    ui->selected = 0;
    // Bit 0 of behaviour_flags makes the selection skip disabled rows. Without it row 0 is taken
    // as it is, and with it row 0 also remains if no row is enabled.
    if (!(ui->desc.behaviour_flags & 1)) return;
    page_walk(ui, [&](uint64_t k, const Row& r) {
        if (!row_enabled(ui, r)) return false;
        ui->selected = k;
        return true;
    });
}

// Null or empty text clears the status and its time. The time matters beyond display: a
// confirmation counts only while status_ticks is above 0.
void show_status(VantroRuntimeUi* ui, const char* text, int32_t ticks) {
    copy_text(ui->status, sizeof ui->status, text);
    ui->status_ticks = ui->status[0] ? ticks : 0;
    ui->status_carry = 0;
}

// Clears the status just when a confirmation was pending, since the text is then its question.
// Other messages are left to run out.
void drop_pending(VantroRuntimeUi* ui) {
    if (!ui->pending) return;
    ui->pending = nullptr;
    show_status(ui, "", 0);
}

void after_set(VantroRuntimeUi* ui) {
    show_status(ui, "Saved", VANTRO_UI_SAVED_TICKS);
    ui->pending = nullptr;
    // The hook runs last, so a status it sets itself is not overwritten by "Saved".
    if (ui->desc.changed) ui->desc.changed(ui->desc.user);
}

// confirm_texts runs parallel to desc.items, so the item's position in that array is the index. An
// item from elsewhere has no position and is sorted out first; an empty text counts as no
// confirmation.
const char* confirm_text_of(const VantroRuntimeUi* ui, const VantroRuntimeUiItem* it) {
    if (!ui->confirm_texts || it < ui->desc.items || it >= ui->desc.items + ui->desc.item_count) return nullptr;
    const char* t = ui->confirm_texts[it - ui->desc.items];
    return (t && *t) ? t : nullptr;
}

// Equal keys count as the same item even at different addresses. Items without keys match by
// address alone.
bool same_item(const VantroRuntimeUiItem* a, const VantroRuntimeUiItem* b) {
    if (!a || !b) return false;
    if (a == b) return true;
    return a->key && b->key && std::strcmp(a->key, b->key) == 0;
}

// A choice without a count takes it from its range: min 0 and max 2 give 3.
int32_t choice_n(const VantroRuntimeUiItem* it) {
    return it->choice_count ? int32_t(it->choice_count) : it->max - it->min + 1;
}

// Moves by one with wrap-around, in the section list or on the page. Adding the count before the
// remainder makes a step back work in unsigned numbers: from row 0 of 5, (0 + 5 - 1) % 5 gives 4.
void move_selection(VantroRuntimeUi* ui, int dir) {
    if (!ui->in_section) {
        if (!ui->section_count) return;
        ui->section = (ui->section + ui->section_count + uint64_t(int64_t(dir))) % ui->section_count;
        return;
    }
    const uint64_t n = vantro_runtime_ui_page_entry_count(ui);
    if (!n) return;
    const bool skip = ui->desc.behaviour_flags & 1;
    uint64_t s = ui->selected;
    // Tries each row at most once, so a page with every row disabled ends the loop and keeps the
    // old selection.
    for (uint64_t tries = 0; tries < n; tries++) {
        s = (s + n + uint64_t(int64_t(dir))) % n;
        Row r{};
        if (!skip || (row_at(ui, s, &r) && row_enabled(ui, r))) {
            ui->selected = s;
            return;
        }
    }
}

// Releases the model and the blocks it owns. They come from malloc and calloc, so free is the
// match, and those that were not allocated are null, which free accepts.
void free_model(VantroRuntimeUi* ui) {
    for (uint64_t i = 0; i < ui->section_count; i++) std::free(ui->sections[i]);
    std::free(ui->sections);
    std::free(ui->owned_items);
    std::free(ui->owned_view_labels);
    std::free(ui->owned_view_values);
    std::free(ui->confirm_texts);
    std::free(ui);
}

}  // namespace

namespace vantro_ui {

// Joins section and folder into the path that items are compared with, such as
// "Graphics/Advanced". An empty folder means the section's top page.
void page_name(const VantroRuntimeUi* ui, char* out, size_t capacity) {
    if (!capacity) return;
    out[0] = 0;
    if (ui->section >= ui->section_count) return;
    if (ui->folder[0]) std::snprintf(out, capacity, "%s/%s", ui->sections[ui->section], ui->folder);
    else std::snprintf(out, capacity, "%s", ui->sections[ui->section]);
}

// Writes the text shown beside a row. "?" stands for a value that cannot be read or has no
// matching choice, so a bad setting is visible instead of reading past the choices.
void item_value(const VantroRuntimeUi* ui, const VantroRuntimeUiItem* it, char* out, size_t cap) {
    if (!cap) return;
    out[0] = 0;
    if (it->kind == VANTRO_UI_TEXT) {
        if (!ui->desc.get_text || !ui->desc.get_text(ui->desc.user, it, out, cap)) out[0] = 0;
        // Ends the text even if the callback filled the whole buffer.
        out[cap - 1] = 0;
        return;
    }
    if (it->kind == VANTRO_UI_ACTION) return copy_text(out, cap, ">");
    int32_t v = 0;
    if (!ui->desc.get || !ui->desc.get(ui->desc.user, it, &v)) return copy_text(out, cap, "?");
    if (it->kind == VANTRO_UI_TOGGLE) return copy_text(out, cap, v ? "On" : "Off");
    if (it->kind == VANTRO_UI_CHOICE && it->choices) {
        const int32_t n = choice_n(it);
        if (it->values) {
            for (int32_t i = 0; i < n; i++)
                if (it->values[i] == v) return copy_text(out, cap, it->choices[i]);
            return copy_text(out, cap, "?");
        }
        // Without a value table the choices start at min. With min 1 and three choices, 3 shows
        // the entry at index 2, while 0 and 4 show "?".
        if (v < it->min || v - it->min >= n) return copy_text(out, cap, "?");
        return copy_text(out, cap, it->choices[v - it->min]);
    }
    std::snprintf(out, cap, "%d", v);
}

void breadcrumb(const VantroRuntimeUi* ui, char* out, size_t cap) {
    char page[400];
    page_name(ui, page, sizeof page);
    size_t o = 0;
    // Each step leaves one byte for the terminator. In a short buffer the text may be cut inside
    // the " > ".
    for (const char* p = page; *p && o + 1 < cap; p++) {
        if (*p == '/') {
            for (const char* s = " > "; *s && o + 1 < cap; s++) out[o++] = *s;
        } else {
            out[o++] = *p;
        }
    }
    if (cap) out[o < cap ? o : cap - 1] = 0;
}

}  // namespace vantro_ui

extern "C" {

// Copies the description but not the items, whose array must outlive the model. Zeroed memory
// makes the new menu closed, with nothing pending and no folder open.
VantroRuntimeUi* vantro_runtime_ui_create(const VantroRuntimeUiDesc* desc) {
    if (!desc || !desc->items || !desc->item_count) return nullptr;
    auto* ui = static_cast<VantroRuntimeUi*>(std::calloc(1, sizeof(VantroRuntimeUi)));
    if (!ui) return nullptr;
    ui->desc = *desc;
    ui->dim = 150.0f / 255.0f;
    ui->opacity = 1.0f;
    // Each item adds at most one section, so one slot per item is enough and the loop below needs
    // no bounds test.
    ui->sections = static_cast<char**>(std::calloc(size_t(desc->item_count), sizeof(char*)));
    if (!ui->sections) {
        std::free(ui);
        return nullptr;
    }
    for (uint64_t i = 0; i < desc->item_count; i++) {
        const char* p = path_of(&desc->items[i]);
        if (!usable(p)) continue;
        const size_t n = first_segment_len(p);
        bool dup = false;
        // Sections are the distinct first segments, in the order in which the items bring them up.
        // "Graphics" and "Graphics/Advanced" share one.
        for (uint64_t s = 0; s < ui->section_count && !dup; s++)
            dup = std::strlen(ui->sections[s]) == n && std::strncmp(ui->sections[s], p, n) == 0;
        if (dup) continue;
        char* copy = static_cast<char*>(std::malloc(n + 1));
        if (!copy) continue;
        std::memcpy(copy, p, n);
        copy[n] = 0;
        ui->sections[ui->section_count++] = copy;
    }
    return ui;
}

void vantro_runtime_ui_destroy(VantroRuntimeUi* ui) {
    if (!ui) return;
    // An open menu still reports that it closes, so whoever paused for it can resume. The callback
    // runs while the model is still allocated.
    if (ui->open && ui->desc.open_changed) ui->desc.open_changed(ui->desc.user, 0);
    free_model(ui);
}

int vantro_runtime_ui_is_open(const VantroRuntimeUi* ui) { return ui && ui->open ? 1 : 0; }

void vantro_runtime_ui_open(VantroRuntimeUi* ui) {
    if (!ui) return;
    ui->in_section = 0;
    ui->selected = 0;
    ui->folder[0] = 0;
    ui->folder_depth = 0;
    // Opening an open menu just goes back to the section list. open_changed is not called again,
    // which keeps its calls in open and close pairs.
    if (ui->open) return;
    ui->pressed = 0;
    // Set before the callback, so that code called from there already sees the menu as open.
    ui->open = 1;
    if (ui->desc.open_changed) ui->desc.open_changed(ui->desc.user, 1);
}

void vantro_runtime_ui_close(VantroRuntimeUi* ui) {
    if (!ui) return;
    ui->editing = 0;
    drop_pending(ui);
    if (!ui->open) return;
    ui->pressed = 0;
    // Cleared before the callback: if that closes the menu again, the test above returns and
    // open_changed is not called twice.
    ui->open = 0;
    ui->in_section = 0;
    ui->folder[0] = 0;
    ui->folder_depth = 0;
    if (ui->desc.open_changed) ui->desc.open_changed(ui->desc.user, 0);
}

uint64_t vantro_runtime_ui_section_count(const VantroRuntimeUi* ui) { return ui ? ui->section_count : 0; }

const char* vantro_runtime_ui_section_name(const VantroRuntimeUi* ui, uint64_t index) {
    return (ui && index < ui->section_count) ? ui->sections[index] : nullptr;
}

// Enters the section at its top page. The folder has to be cleared before the first row is chosen,
// because the page walk depends on it.
void vantro_runtime_ui_enter_section(VantroRuntimeUi* ui, uint64_t index) {
    if (!ui || index >= ui->section_count) return;
    ui->section = index;
    ui->in_section = 1;
    ui->folder[0] = 0;
    ui->folder_depth = 0;
    select_first_row(ui);
}

int vantro_runtime_ui_open_section(VantroRuntimeUi* ui, const char* name) {
    if (!ui || !name) return 0;
    for (uint64_t s = 0; s < ui->section_count; s++) {
        if (std::strcmp(ui->sections[s], name) != 0) continue;
        // Opening comes first, since it resets the view to the section list and its callback may
        // move the highlight. Entering first would be undone.
        vantro_runtime_ui_open(ui);
        vantro_runtime_ui_enter_section(ui, s);
        return 1;
    }
    return 0;
}

// Keeps ui->section, so the list highlights the section just left.
void vantro_runtime_ui_leave_section(VantroRuntimeUi* ui) {
    if (!ui) return;
    ui->in_section = 0;
    ui->selected = 0;
    ui->folder[0] = 0;
    ui->folder_depth = 0;
}

// row must name a folder on the current page. Returns 0 and changes nothing for an item, a missing
// row, a ninth level or a path that grows too long.
int vantro_runtime_ui_enter_folder(VantroRuntimeUi* ui, uint64_t row) {
    if (!ui || ui->folder_depth >= 8) return 0;
    Row r{};
    if (!row_at(ui, row, &r) || r.item) return 0;
    // The added length includes the slash when a folder is already open: "Audio" plus "Fine" is 5
    // + 5 = 10 characters, against a limit of 191.
    const size_t cur = std::strlen(ui->folder), add = r.folder_len + (cur ? 1 : 0);
    if (cur + add > 191) return 0;
    char name[192];
    std::memcpy(name, r.folder, r.folder_len);
    name[r.folder_len] = 0;
    if (cur) std::strcat(ui->folder, "/");
    std::strcat(ui->folder, name);
    // Remembers the row, so that leaving the folder selects it again.
    ui->folder_stack[ui->folder_depth++] = row;
    select_first_row(ui);
    return 1;
}

// Goes up one level: "A/B" becomes "A", and "A" becomes the section's top page. At the top page it
// returns 0, by which the back action knows to leave the section.
int vantro_runtime_ui_leave_folder(VantroRuntimeUi* ui) {
    if (!ui || !ui->folder[0]) return 0;
    char* slash = std::strrchr(ui->folder, '/');
    if (slash) *slash = 0;
    else ui->folder[0] = 0;
    ui->selected = ui->folder_depth > 0 ? ui->folder_stack[--ui->folder_depth] : 0;
    return 1;
}

void vantro_runtime_ui_page_title(const VantroRuntimeUi* ui, char* buffer, size_t capacity) {
    if (!buffer || !capacity) return;
    buffer[0] = 0;
    if (!ui || capacity < 5 || ui->section >= ui->section_count) return;
    char page[400];
    vantro_ui::page_name(ui, page, sizeof page);
    size_t o = 0;
    // Keeps room for a full separator and the terminator, so " > " is not cut. With a capacity of
    // 16 the last step starts at 11 and ends at 14 at most.
    for (const char* p = page; *p && o + 4 < capacity; p++) {
        if (*p == '/') {
            std::memcpy(buffer + o, " > ", 3);
            o += 3;
        } else {
            buffer[o++] = *p;
        }
    }
    buffer[o] = 0;
}

uint64_t vantro_runtime_ui_section_item_count(const VantroRuntimeUi* ui, uint64_t section) {
    if (!ui || section >= ui->section_count) return 0;
    uint64_t n = 0;
    // Counts exact matches, so items in folders below the section are left out.
    for (uint64_t i = 0; i < ui->desc.item_count; i++)
        n += std::strcmp(ui->desc.items[i].section ? ui->desc.items[i].section : "", ui->sections[section]) == 0;
    return n;
}

const VantroRuntimeUiItem* vantro_runtime_ui_section_item(const VantroRuntimeUi* ui, uint64_t section, uint64_t n) {
    if (!ui || section >= ui->section_count) return nullptr;
    // n goes down only on a match, because && skips the second test otherwise. It reaches 0 at the
    // wanted item.
    for (uint64_t i = 0; i < ui->desc.item_count; i++)
        if (std::strcmp(ui->desc.items[i].section ? ui->desc.items[i].section : "", ui->sections[section]) == 0 &&
            n-- == 0)
            return &ui->desc.items[i];
    return nullptr;
}

uint64_t vantro_runtime_ui_page_entry_count(const VantroRuntimeUi* ui) {
    if (!ui) return 0;
    return page_walk(ui, [](uint64_t, const Row&) { return false; });
}

// Returns the item, or null for a folder, whose name is then written out. Null also means that the
// row does not exist; name is untouched in that case, so compare the row with the page's row count
// first.
const VantroRuntimeUiItem* vantro_runtime_ui_page_entry(const VantroRuntimeUi* ui, uint64_t row, char* name,
                                                        size_t capacity) {
    if (!ui) return nullptr;
    Row r{};
    if (!row_at(ui, row, &r)) return nullptr;
    if (r.item) return r.item;
    if (name && capacity) {
        const size_t n = r.folder_len < capacity - 1 ? r.folder_len : capacity - 1;
        std::memcpy(name, r.folder, n);
        name[n] = 0;
    }
    return nullptr;
}

int vantro_runtime_ui_item_enabled(const VantroRuntimeUi* ui, const VantroRuntimeUiItem* item) {
    if (!ui || !item) return 0;
    // A window size means nothing in fullscreen.
    if (item->key && std::strcmp(item->key, "display.window_scale") == 0 && ui->desc.get) {
        for (uint64_t i = 0; i < ui->desc.item_count; i++) {
            const VantroRuntimeUiItem* f = &ui->desc.items[i];
            if (!f->key || std::strcmp(f->key, "display.fullscreen") != 0) continue;
            int32_t v = 0;
            if (ui->desc.get(ui->desc.user, f, &v) && v) return 0;
            // The first fullscreen item settles it. If it is off or unreadable, the ordinary test
            // below decides.
            break;
        }
    }
    return ui->desc.enabled ? (ui->desc.enabled(ui->desc.user, item) ? 1 : 0) : 1;
}

int vantro_runtime_ui_current_value(const VantroRuntimeUi* ui, const VantroRuntimeUiItem* item, int32_t* out) {
    return (ui && item && out && ui->desc.get && ui->desc.get(ui->desc.user, item, out)) ? 1 : 0;
}

void vantro_runtime_ui_current_text(const VantroRuntimeUi* ui, const VantroRuntimeUiItem* item, char* buffer,
                                    size_t capacity) {
    if (!buffer || !capacity) return;
    buffer[0] = 0;
    if (ui && item && ui->desc.get_text && !ui->desc.get_text(ui->desc.user, item, buffer, capacity)) buffer[0] = 0;
    buffer[capacity - 1] = 0;
}

// Acts on the selected row. activate is 1 for confirm and 0 for left and right, so folders, texts
// and actions react to confirm alone. Of delta only the sign counts.
void vantro_runtime_ui_adjust_current(VantroRuntimeUi* ui, int delta, int activate, int repeat) {
    if (!ui) return;
    Row r{};
    if (!row_at(ui, ui->selected, &r)) return;
    if (!r.item) {
        if (activate && !repeat) vantro_runtime_ui_enter_folder(ui, ui->selected);
        return;
    }
    const VantroRuntimeUiItem* it = r.item;
    if (!vantro_runtime_ui_item_enabled(ui, it)) return;
    const VantroRuntimeUiDesc& d = ui->desc;
    if (it->kind == VANTRO_UI_TEXT) {
        if (!activate || repeat) return;
        ui->edit[0] = 0;
        if (d.get_text && !d.get_text(d.user, it, ui->edit, sizeof ui->edit)) ui->edit[0] = 0;
        ui->edit[sizeof ui->edit - 1] = 0;
        ui->editing = 1;
        return;
    }
    if (it->kind == VANTRO_UI_ACTION) {
        if (!activate || repeat || !d.action) return;
        if (const char* confirm = confirm_text_of(ui, it)) {
            // The second press counts while the question is still showing. After that, or when
            // another item was pending, the question is asked again.
            if (same_item(ui->pending, it) && ui->status_ticks > 0) {
                // Cleared before the action runs: if the action closes the menu, drop_pending
                // would otherwise wipe the status.
                ui->pending = nullptr;
            } else {
                show_status(ui, confirm, VANTRO_UI_STATUS_TICKS);
                ui->pending = it;
                return;
            }
        }
        // A result of 0 keeps whatever status the action set itself.
        if (d.action(d.user, it)) {
            show_status(ui, "Done", VANTRO_UI_SAVED_TICKS);
            ui->pending = nullptr;
        }
        return;
    }
    if (!d.set || !d.get) return;
    int32_t v = 0;
    if (!d.get(d.user, it, &v)) return;
    const int sign = delta < 0 ? -1 : 1;
    int32_t nv = v;
    if (it->kind == VANTRO_UI_TOGGLE) {
        if (repeat) return;
        nv = v ? 0 : 1;
    } else if (it->kind == VANTRO_UI_RANGE) {
        const int32_t step = it->step < 2 ? 1 : it->step;
        // Worked out in 64 bits so that a large step cannot overflow before it is limited. From 95
        // with step 10 and a maximum of 100, 105 becomes 100.
        const int64_t w = int64_t(v) + int64_t(sign) * step;
        nv = int32_t(w < it->min ? it->min : w > it->max ? it->max : w);
    } else if (it->kind == VANTRO_UI_CHOICE) {
        const int32_t n = choice_n(it);
        if (n < 1) return;
        if (it->values) {
            // A value missing from the table is treated as the first entry, so a step still leads
            // to a valid one. With {0, 1, -1}, a step right from -1 is (2 + 3 + 1) % 3 = 0 and
            // wraps to value 0.
            int32_t i = 0;
            for (int32_t k = 0; k < n; k++)
                if (it->values[k] == v) {
                    i = k;
                    break;
                }
            nv = it->values[(i + n + sign) % n];
        } else {
            // C++ remainders can be negative, hence the second + n. With min 1 and three choices,
            // left from 1 gives -1 % 3 = -1, then 2, and so the value 3.
            nv = it->min + int32_t(((int64_t(v) - it->min + sign) % n + n) % n);
        }
    } else {
        return;
    }
    // At the end of a range nothing changes, so neither set nor the "Saved" note follows.
    if (nv == v) return;
    if (d.set(d.user, it, nv)) after_set(ui);
}

// Two-step question for callers outside the normal action path: 0 means asked, 1 means confirmed
// by a second call in time. Without an item it keeps asking.
int vantro_runtime_ui_confirm(VantroRuntimeUi* ui, const VantroRuntimeUiItem* item, const char* text) {
    if (!ui) return 0;
    if (item && same_item(ui->pending, item) && ui->status_ticks > 0) {
        ui->pending = nullptr;
        return 1;
    }
    show_status(ui, text ? text : "Press again to confirm", VANTRO_UI_STATUS_TICKS);
    ui->pending = item;
    return 0;
}

int vantro_runtime_ui_commit_text(VantroRuntimeUi* ui, const VantroRuntimeUiItem* item, const char* text) {
    if (!ui || !item || !ui->desc.set_text || !ui->desc.set_text(ui->desc.user, item, text ? text : "")) return 0;
    after_set(ui);
    return 1;
}

int vantro_runtime_ui_wants_text_input(const VantroRuntimeUi* ui) { return ui && ui->open && ui->editing ? 1 : 0; }

void vantro_runtime_ui_set_status(VantroRuntimeUi* ui, const char* text) {
    if (!ui) return;
    show_status(ui, text, VANTRO_UI_STATUS_TICKS);
    // A new message replaces the question on screen, so the pending confirmation is dropped with
    // it.
    ui->pending = nullptr;
}

void vantro_runtime_ui_set_toast(VantroRuntimeUi* ui, const char* title, const char* body) {
    if (!ui) return;
    copy_text(ui->toast_title, sizeof ui->toast_title, title);
    copy_text(ui->toast_body, sizeof ui->toast_body, body);
}

int vantro_runtime_ui_toast_visible(const VantroRuntimeUi* ui) {
    return ui && (ui->toast_title[0] || ui->toast_body[0]) ? 1 : 0;
}

void vantro_runtime_ui_set_backdrop(VantroRuntimeUi* ui, float dim, float opacity) {
    if (!ui) return;
    auto clamp01 = [](float v) { return v < 0 ? 0.0f : v > 1 ? 1.0f : v; };
    ui->dim = clamp01(dim);
    ui->opacity = clamp01(opacity);
}

// Returns 1 for all input while the menu is open, even releases and unknown actions. A closed menu
// reacts to a fresh toggle press alone.
int vantro_runtime_ui_handle_input(VantroRuntimeUi* ui, int action, int pressed, int repeat) {
    if (!ui) return 0;
    ui->pressed = 0;
    if (!ui->open) {
        if (action != VANTRO_UI_IN_TOGGLE || !pressed || repeat) return 0;
        vantro_runtime_ui_open(ui);
        return 1;
    }
    if (!pressed) return 1;
    switch (action) {
    case VANTRO_UI_IN_TOGGLE:
        if (!repeat) vantro_runtime_ui_close(ui);
        break;
    case VANTRO_UI_IN_BACK:
        if (repeat) break;
        if (ui->in_section) {
            // Back leaves one level at a time: folder, then section, then the menu. Repeats are
            // ignored, so a held key does not run through them all.
            if (!vantro_runtime_ui_leave_folder(ui)) {
                const uint64_t s = ui->section;
                vantro_runtime_ui_leave_section(ui);
                ui->section = s;
            }
        } else {
            vantro_runtime_ui_close(ui);
        }
        break;
    case VANTRO_UI_IN_UP:
    case VANTRO_UI_IN_DOWN: move_selection(ui, action == VANTRO_UI_IN_UP ? -1 : 1); break;
    case VANTRO_UI_IN_CONFIRM:
        if (ui->in_section) vantro_runtime_ui_adjust_current(ui, 1, 1, repeat);
        else if (!repeat) vantro_runtime_ui_enter_section(ui, ui->section);
        break;
    case VANTRO_UI_IN_LEFT:
    case VANTRO_UI_IN_RIGHT:
        // Repeats are passed on, so holding a direction keeps a range or choice moving;
        // adjust_current drops them for toggles.
        if (ui->in_section) vantro_runtime_ui_adjust_current(ui, action == VANTRO_UI_IN_LEFT ? -1 : 1, 0, repeat);
        break;
    default: break;
    }
    return 1;
}

uint64_t vantro_runtime_ui_view_row_count(const VantroRuntimeUi* ui) {
    if (!ui) return 0;
    return ui->in_section ? vantro_runtime_ui_page_entry_count(ui) : ui->section_count;
}

uint64_t vantro_runtime_ui_view_selected_row(const VantroRuntimeUi* ui) {
    if (!ui) return 0;
    return ui->in_section ? ui->selected : ui->section;
}

// Presents sections, folders and items in one form, so a drawer need not know the level. item
// stays null for sections and folders. For a missing row it returns 0 with *out cleared.
int vantro_runtime_ui_view_row(const VantroRuntimeUi* ui, uint64_t index, VantroRuntimeUiViewRow* out) {
    if (!ui || !out) return 0;
    *out = VantroRuntimeUiViewRow{};
    if (!ui->in_section) {
        if (index >= ui->section_count) return 0;
        copy_text(out->label, sizeof out->label, ui->sections[index]);
        out->enabled = 1;
        return 1;
    }
    Row r{};
    if (!row_at(ui, index, &r)) return 0;
    if (!r.item) {
        const size_t n = r.folder_len < sizeof out->label - 1 ? r.folder_len : sizeof out->label - 1;
        std::memcpy(out->label, r.folder, n);
        out->label[n] = 0;
        out->enabled = 1;
        return 1;
    }
    out->item = r.item;
    copy_text(out->label, sizeof out->label, r.item->label);
    vantro_ui::item_value(ui, r.item, out->value, sizeof out->value);
    out->enabled = vantro_runtime_ui_item_enabled(ui, r.item);
    return 1;
}

}  // extern "C"
