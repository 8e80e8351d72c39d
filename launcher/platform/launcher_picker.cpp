/*
 * Runs the desktop's file, save and folder dialogs and copies the chosen path into the caller's
 * buffer. The "try" functions check and clear that buffer, build the title and filter text, and
 * pass through pick(), which talks to the platform picker. They return 1 for a choice, 0 for none
 * or a refused file, and -1 when no picker can run or the buffer is unusable. Opening also checks
 * the result against the patterns; saving does not.
 */
#include "launcher/platform/launcher_picker.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/env_registry.h"
#include "common/log.h"
#include "platform/plat_picker.h"

namespace {

// kind 0 open, 1 save, 2 folder (no patterns; start is where it opens).
int pick(int kind, const char* title, const char* const* patterns, int count, const char* filter_text, char* out,
         int size, const char* start = nullptr) {
    if (plat_picker_program().empty()) return -1;
    std::string joined;
    // Joins the usable patterns with semicolons, so "*.bin" and "*.cue" become "*.bin;*.cue". If
    // none are usable, no filter is passed.
    for (int i = 0; patterns && i < count; ++i)
        if (patterns[i] && *patterns[i]) joined += (joined.empty() ? "" : ";") + std::string(patterns[i]);
    PlatPickerFilters filters;
    if (!joined.empty()) filters.push_back({filter_text, joined});
    std::string chosen;
    // Leaves one byte for the terminator. Callers must have ruled out size 0, which would wrap to
    // a huge limit here.
    const size_t room = size_t(size - 1);
    const PlatPickerResult r = kind == 2 ? plat_picker_folder(title, start ? start : "", room, &chosen)
        : kind == 1                      ? plat_picker_save_file(title, filters, std::string(), room, &chosen)
                                         : plat_picker_open_file(title, filters, std::string(), room, &chosen);
    if (r == PLAT_PICK_NONE) return -1;
    // Must stay apart from -1: a user who cancels should not then be shown the built-in browser.
    if (r != PLAT_PICK_CHOSEN || chosen.empty()) return 0;
    std::snprintf(out, size_t(size), "%s", chosen.c_str());
    return 1;
}

}  // namespace

int launcher_native_file_picker_available(void) { return plat_picker_program().empty() ? 0 : 1; }

// Turns "*.bin", "*.BIN", "*.cue" into ".bin, .cue". With "*.*" added, the text ends in " (other
// filenames also shown)".
void launcher_file_types_text(const char* const* patterns, int count, char out[512]) {
    std::string text;
    bool other = !patterns || count < 1;
    for (int i = 0; patterns && i < count; ++i) {
        const char* p = patterns[i];
        if (!p || !*p) continue;
        if (!std::strcmp(p, "*") || !std::strcmp(p, "*.*")) {
            other = true;
            continue;
        }
        bool repeat = false;
        // Compares with earlier patterns without regard to case, so the first spelling is the one
        // shown.
        for (int k = 0; k < i && !repeat; ++k) repeat = patterns[k] && !strcasecmp(patterns[k], p);
        if (repeat) continue;
        text += (text.empty() ? "" : ", ") + std::string(!std::strncmp(p, "*.", 2) ? p + 1 : p);
    }
    // Done before the "Any file" fallback, so the suffix only follows named types.
    if (!text.empty() && other) text += " (other filenames also shown)";
    if (text.empty()) text = "Any file";
    std::snprintf(out, 512, "%s", text.c_str());
}

// Compares only the part after the last dot of the file name, ignoring case: "a.b/disc.v1.CUE"
// passes "*.cue", while "a.b/disc" has no extension to match. The path must not be null.
int launcher_picker_accepts(const char* path, const char* const* patterns, int count) {
    if (!patterns || count < 1) return 1;
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    const char* dot = std::strrchr(name, '.');
    for (int i = 0; i < count; ++i) {
        const char* p = patterns[i];
        if (!p) continue;
        if (!std::strcmp(p, "*") || !std::strcmp(p, "*.*")) return 1;
        if (dot && !std::strncmp(p, "*.", 2) && !strcasecmp(p + 2, dot + 1)) return 1;
    }
    return 0;
}

int launcher_try_pick_file(const char* title, const char* const* patterns, int count, const char* description,
                           char* out, int size) {
    if (!out || size <= 0) return -1;
    out[0] = '\0';
    char types[512];
    launcher_file_types_text(patterns, count, types);
    std::string filter = description && *description ? std::string(description) + " (" + types + ")" : types;
    const char* shown = title && *title ? title : "Select file";
    const int r = pick(0, shown, patterns, count, filter.substr(0, 767).c_str(), out, size);
    if (r != 1) return r;
    // Checks the returned path itself, since a dialog's filter need not stop a user from naming
    // another file.
    if (launcher_picker_accepts(out, patterns, count)) return 1;
    PSX_I(NONE, "%s: This file type is not supported here.\nChoose a file with one of these extensions: %s\n", shown,
          types);
    // Drops the refused path, so a result of 0 leaves the buffer empty.
    out[0] = '\0';
    return 0;
}

// Folds -1 into 0, so callers cannot tell a cancel from a missing picker.
int launcher_pick_file(const char* title, const char* const* patterns, int count, const char* description, char* out,
                       int size) {
    return launcher_try_pick_file(title, patterns, count, description, out, size) == 1 ? 1 : 0;
}

int launcher_try_pick_save_file(const char* title, const char* const* patterns, int count, const char* description,
                                char* out, int size) {
    if (!out || size <= 0) return -1;
    out[0] = '\0';
    char types[512];
    launcher_file_types_text(patterns, count, types);
    const std::string filter = description && *description ? description : types;
    return pick(1, title && *title ? title : "Save file", patterns, count, filter.c_str(), out, size);
}

int launcher_try_pick_folder_in(const char* title, const char* start, char* out, int size) {
    if (!out || size <= 0) return -1;
    out[0] = '\0';
    return pick(2, title && *title ? title : "Select folder", nullptr, 0, nullptr, out, size, start);
}

int launcher_pick_rom(char* out, int size) {
    return launcher_pick_file("Select game file", nullptr, 0, nullptr, out, size);
}

// Returns 0 when the variable is unset, empty, "0" or "false". Otherwise it opens a real dialog if
// one is available, prints the outcome and returns 1.
int launcher_file_picker_selftest(void) {
    const char* v = psx_env_get("VANTRO_UI_PICKER_SELFTEST");
    if (!v || !*v || !std::strcmp(v, "0") || !std::strcmp(v, "false")) return 0;
    const int native = launcher_native_file_picker_available();
    std::printf("[picker-selftest] native_available=%d\n", native);
    // The game-file dialog: no patterns, so its filter reads "Any file".
    char path[1024] = "";
    const int r = native ? launcher_pick_rom(path, sizeof path) : 0;
    std::printf("[picker-selftest] result=%d path=[%s]\n", r, r == 1 ? path : "");
    std::printf("[picker-selftest] builtin_fallback=%s\n", native ? "no" : "yes");
    std::fflush(stdout);
    return 1;
}
