// File choices: every screen fills a pick request; the desktop's dialog
// serves it when there is one, else the launcher's own browser, which lists
// one folder at a time (folders first, then the files the patterns allow).
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <imgui/imgui_internal.h>

#include "common/env_registry.h"
#include "common/text.h"
#include "launcher/app/launcher_commit.h"
#include "launcher/app/launcher_model.h"
#include "launcher/platform/launcher_picker.h"
#include "launcher/app/launcher_screens.h"

// Lets the user choose a file, a save target or a folder and reports the choice through the
// request's callback, with null for a cancel. ui_pick tries the desktop's dialog first; when that
// gives no usable answer it raises this flag and hands the request to the built-in browser. There
// open_builtin_picker fills the one shared g_picker, and draw_builtin_rom_picker_contents runs
// each frame, lists the folder, checks the choice and closes through finish. The
// builtin_picker_press functions only leave a request flag, which the next drawn frame acts on.
bool g_native_picker_failed = false;

namespace {

// Receives the desktop dialog's path and is passed to the callback directly. The next desktop pick
// writes over it, so a callback must copy a path it wants to keep.
char g_pick_buf[1024];

// All state of the browser while it is open, reset as a whole by assigning a fresh value. A
// non-empty replace_target means the question about replacing that file is pending.
struct BuiltinPickerState {
    bool open = false, in_wizard = false, focus_name = false;
    // 0 opens an existing file, 1 saves, 2 chooses a folder.
    int kind = 0;
    char title[96] = "Select file";
    char folder[1024] = "";
    // Either a full path, as set from the list or the request, or whatever the user typed, which
    // may be relative to folder.
    char name[1024] = "";
    char message[256] = "";
    // The file a save would replace, asked about before anything is written.
    std::string replace_target, replace_question;
    // Lets a save onto an existing regular file through without the browser's own replace
    // question.
    bool replace_asked_after = false;
    bool replace_request = false, name_from_script = false;
    std::vector<std::string> patterns;
    std::string filter_label;
    std::function<void(const char*)> on_pick;
};
BuiltinPickerState g_picker;
// A confirm press from outside the drawing code. It is kept for one drawn frame and then dropped,
// whether or not it led to anything.
bool g_accept_request = false;

// stat follows symbolic links, so a link to a folder counts as a folder; is_file treats links the
// same way.
bool is_dir(const std::string& p) {
    struct stat st;
    return !p.empty() && ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
bool is_file(const std::string& p) {
    struct stat st;
    return !p.empty() && ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
std::string cwd() {
    char b[1024];
    // getcwd also fails when the path does not fit the buffer, and the root folder then stands in.
    return getcwd(b, sizeof b) ? b : "/";
}
// "/a/b" gives "/a", "/a" gives "/", and "/" stays "/". A bare name has no parent and gives an
// empty string, which callers must handle.
std::string parent_of(const std::string& p) {
    const size_t cut = p.find_last_of('/');
    if (cut == std::string::npos) return "";
    return cut == 0 ? "/" : p.substr(0, cut);
}
// Adds a slash only where one is missing, so "/" and "x" make "/x" and not "//x".
std::string join(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}
// Compares just the file name, ignoring case. A star is a wildcard only at the front: "*.cue"
// accepts "Disc.CUE", while a pattern without it must equal the whole name. No patterns, an empty
// one, "*" or "*.*" accept everything, even names without a dot.
bool matches(const std::vector<std::string>& patterns, const char* path) {
    if (patterns.empty()) return true;
    const std::string name = text_lower(file_part(path));
    for (const std::string& raw : patterns) {
        const std::string p = text_lower(raw);
        if (p.empty() || p == "*" || p == "*.*") return true;
        if (p[0] == '*') {
            const std::string tail = p.substr(1);
            // The length test comes first because the subtraction is unsigned and would wrap for a
            // name shorter than the tail.
            if (name.size() >= tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0)
                return true;
        } else if (p == name) {
            return true;
        }
    }
    return false;
}

// What a file that a save would replace is, in words a player knows.
std::string file_kind(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return "a file";
    const std::string name = text_lower(file_part(path.c_str()));
    const size_t dot = name.rfind('.');
    const std::string ext = dot == std::string::npos ? "" : name.substr(dot);
    if (ext == ".mcs") return "a PS1 single save";
    // Must come before the disc list, which also holds ".bin": a .bin of exactly 524288 bytes is
    // called a BIOS image, and one of any other size a disc image.
    if ((ext == ".bin" || ext == ".rom") && st.st_size == 512 * 1024) return "a BIOS image";
    if (ext == ".mcd" || ext == ".mcr" || ext == ".mc" || ext == ".srm") return "a memory card";
    static const char* const kDisc[] = {".iso", ".bin", ".img", ".cue", ".chd", ".car"};
    for (const char* d : kDisc)
        if (ext == d) return "a disc image";
    return "a file";
}

// 1536 bytes become "1.5 KiB". A file that cannot be examined gives an empty string, and
// replace_question then leaves the size out.
std::string size_text(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return "";
    char b[48];
    const double n = double(st.st_size);
    if (n >= 1024.0 * 1024.0) std::snprintf(b, sizeof b, "%.1f MiB", n / (1024.0 * 1024.0));
    else if (n >= 1024.0) std::snprintf(b, sizeof b, "%.1f KiB", n / 1024.0);
    else std::snprintf(b, sizeof b, "%lld bytes", (long long)st.st_size);
    return b;
}

// Builds, for example, "a.mcd already exists: it is a memory card (128.0 KiB)." followed by the
// question. When the target does not match the request's patterns, an extra sentence says which
// kind is saved here.
std::string replace_question(const std::string& target, const std::vector<std::string>& patterns,
                             const std::string& saving) {
    std::string q = std::string(file_part(target.c_str())) + " already exists: it is " + file_kind(target);
    const std::string size = size_text(target);
    if (!size.empty()) q += " (" + size + ")";
    q += ".";
    if (!matches(patterns, target.c_str()) && !saving.empty())
        q += " It is not of the kind saved here: " + saving + ".";
    return q + " Replace it? What it holds now is lost.";
}

// The callback is moved out and the state reset before it is called, because it may open the next
// picker and a later reset would wipe that one. The path must therefore not point into g_picker.
void finish(const char* path) {
    auto done = std::move(g_picker.on_pick);
    g_picker = BuiltinPickerState{};
    if (done) done(path);
}

}  // namespace

bool builtin_picker_open(void) { return g_picker.open; }
// Stores the open state rather than true, so a press while the browser is closed does not carry
// over to the next one.
void builtin_picker_press_confirm(void) { g_accept_request = g_picker.open; }
// Counts only while the question is pending, so a file cannot be replaced before the user has been
// asked.
void builtin_picker_press_replace(void) {
    g_picker.replace_request = g_picker.open && !g_picker.replace_target.empty();
}
void builtin_picker_set_name(const char* name) {
    if (!g_picker.open) return;
    std::snprintf(g_picker.name, sizeof g_picker.name, "%s", name ? name : "");
    // The pending question was about the old name, so it is withdrawn and the new name gets
    // checked afresh.
    g_picker.replace_target.clear();
    g_picker.name_from_script = true;
}
// Gives the state as one line of text. The question is included only while a target is pending,
// because its string stays filled after the target is cleared.
std::string builtin_picker_describe(void) {
    const BuiltinPickerState& g = g_picker;
    if (!g.open) return "closed";
    return std::string("title=") + g.title + " folder=" + g.folder + " name=" + g.name + " message=" + g.message +
        " question=" + g.replace_question.substr(0, g.replace_target.empty() ? 0 : std::string::npos);
}
bool builtin_picker_in_wizard(void) { return g_picker.in_wizard; }
bool builtin_picker_matches(const char* path) { return matches(g_picker.patterns, path); }

// Returns full paths, each with a flag for folders, and an empty list when the folder cannot be
// opened. Patterns apply to files alone, so every subfolder can still be entered; kind 2 lists no
// files.
std::vector<std::pair<std::string, bool>> builtin_picker_list(const char* folder,
                                                              const std::vector<std::string>& patterns, int kind) {
    std::vector<std::pair<std::string, bool>> out;
    DIR* d = opendir(folder);
    if (!d) return out;
    while (dirent* e = readdir(d)) {
        const std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        const std::string full = join(folder, n);
        struct stat st;
        // An entry that cannot be examined, such as a link whose target is gone, is skipped.
        if (::stat(full.c_str(), &st) != 0) continue;
        const bool dir = S_ISDIR(st.st_mode);
        if (!dir && (kind == 2 || !S_ISREG(st.st_mode) || !matches(patterns, full.c_str()))) continue;
        out.emplace_back(full, dir);
    }
    closedir(d);
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        if (a.second != b.second) return a.second;
        const std::string x = text_lower(file_part(a.first.c_str())), y = text_lower(file_part(b.first.c_str()));
        // Names that differ only in case fall back to the full path, so their order does not vary
        // from frame to frame.
        return x != y ? x < y : a.first < b.first;
    });
    return out;
}

// Starts from a clean state, so no message, question or name from an earlier request remains. The
// start folder is settled once here; later changes come from the user.
void open_builtin_picker(LauncherModel* m, PickRequest&& req) {
    g_picker = BuiltinPickerState{};
    g_picker.open = true;
    g_picker.kind = req.kind;
    g_picker.in_wizard = req.in_wizard;
    g_picker.replace_asked_after = req.replace_asked_after;
    g_picker.patterns = std::move(req.patterns);
    std::vector<const char*> raw;
    // These pointers refer to the strings in g_picker, not req, whose list has just been moved
    // away.
    for (const std::string& p : g_picker.patterns) raw.push_back(p.c_str());
    char types[512];
    launcher_file_types_text(raw.data(), int(raw.size()), types);
    // A description that names its kinds already is not followed by them again.
    g_picker.filter_label = req.description.empty()      ? std::string(types)
        : req.description.find('(') != std::string::npos ? req.description
                                                         : req.description + " (" + types + ")";
    // Long labels are cut to 767 bytes at most, moved back if that would split a character.
    if (g_picker.filter_label.size() > 767)
        g_picker.filter_label.resize(utf8_boundary(g_picker.filter_label.c_str(), 767));
    g_picker.on_pick = std::move(req.on_pick);
    const char* by_kind = req.kind == 2 ? "Select folder" : req.kind == 1 ? "Save file" : "Select file";
    std::snprintf(g_picker.title, sizeof g_picker.title, "%s", req.title.empty() ? by_kind : req.title.c_str());
    (void)m;
    // Only the request's own path is proposed: a save dialog offers a name of its
    // own kind (a file that is not there yet, in a folder that is), never the disc.
    std::string start, name;
    const std::string& want = req.start_path;
    // The first match wins: the wanted folder, the wanted file's folder, the AppImage's folder,
    // HOME, then the working directory. For a save, "/saves/new.mcd" need not exist: if "/saves"
    // does, it becomes the folder and "new.mcd" the proposed name.
    if (is_dir(want)) start = want;
    else if (is_file(want) || (req.kind == 1 && !want.empty() && is_dir(parent_of(want)) && *file_part(want.c_str())))
        start = parent_of(want), name = file_part(want.c_str());
    else if (const char* a = psx_env_get("VANTRO_APPIMAGE_PATH"); a && is_dir(parent_of(a))) start = parent_of(a);
    else if (const char* h = psx_env_get("HOME"); h && is_dir(h)) start = h;
    else start = cwd();
    // Stored as a full path because the list highlights the entry whose full path equals name.
    if (req.kind != 2 && !name.empty())
        std::snprintf(g_picker.name, sizeof g_picker.name, "%s", join(start, name).c_str());
    std::snprintf(g_picker.folder, sizeof g_picker.folder, "%s", is_dir(start) ? start.c_str() : cwd().c_str());
    g_picker.focus_name = true;
}

// Takes ownership of the request. The desktop calls return 0 for no choice and 1 for a path in
// g_pick_buf; either ends here with the callback called before ui_pick returns. With the built-in
// browser the callback comes in a later frame, so callers must handle both timings.
void ui_pick(LauncherModel* m, PickRequest req) {
    if (launcher_native_file_picker_available() && req.kind >= 0 && req.kind <= 2) {
        std::vector<const char*> pats;
        for (const std::string& p : req.patterns) pats.push_back(p.c_str());
        const char* title = req.title.empty() ? nullptr : req.title.c_str();
        const char* desc = req.description.empty() ? nullptr : req.description.c_str();
        // Stays at -1 unless a dialog answers. Anything other than 0 or 1 falls through to the
        // built-in browser with the request still intact.
        int r = -1;
        // The desktop's file dialogs get no start path; its folder dialog opens where the request starts.
        if (req.kind == 0)
            r = launcher_try_pick_file(title, pats.data(), int(pats.size()), desc, g_pick_buf, sizeof g_pick_buf);
        else if (req.kind == 1)
            r = launcher_try_pick_save_file(title, pats.data(), int(pats.size()), desc, g_pick_buf, sizeof g_pick_buf);
        else if (req.kind == 2)
            r = launcher_try_pick_folder_in(title, req.start_path.empty() ? nullptr : req.start_path.c_str(),
                                            g_pick_buf, sizeof g_pick_buf);
        if (r == 0) {
            if (req.on_pick) req.on_pick(nullptr);
            return;
        }
        if (r == 1) {
            if (req.on_pick) req.on_pick(g_pick_buf);
            return;
        }
        g_native_picker_failed = true;
    }
    open_builtin_picker(m, std::move(req));
}

// Null texts become empty strings, which ui_pick passes on as null so that the dialog's defaults
// apply.
void ui_pick_file(LauncherModel* m, const char* title, std::vector<std::string> patterns, const char* description,
                  std::function<void(const char*)> done) {
    PickRequest r;
    r.kind = 0;
    r.title = title ? title : "";
    r.patterns = std::move(patterns);
    r.description = description ? description : "";
    r.on_pick = std::move(done);
    ui_pick(m, std::move(r));
}

void ui_pick_folder(LauncherModel* m, const char* title, std::function<void(const char*)> done) {
    PickRequest r;
    r.kind = 2;
    r.title = title ? title : "";
    r.on_pick = std::move(done);
    ui_pick(m, std::move(r));
}

// Only builds the request; the caller adds the callback and shows it. The start path is the
// model's current disc if that file still exists, else the hinted one, else empty, which leaves
// the folder to open_builtin_picker.
PickRequest rom_pick_request(LauncherModel* m, const char* title, const char* const* patterns, int count,
                             const char* description, bool in_wizard) {
    PickRequest r;
    r.kind = 0;
    r.title = title && *title ? title : "Select game file";
    for (int i = 0; i < count; ++i)
        if (patterns && patterns[i]) r.patterns.emplace_back(patterns[i]);
    if (description) r.description = description;
    if (m && is_file(m->rom_path)) r.start_path = m->rom_path;
    else if (const char* hint = psx_env_get("VANTRO_DISC_HINT"); hint && is_file(hint)) r.start_path = hint;
    r.in_wizard = in_wizard;
    return r;
}

void request_rom_picker(LauncherModel* m, const char* title, const char* const* patterns, int count,
                        const char* description, bool in_wizard) {
    PickRequest r = rom_pick_request(m, title, patterns, count, description, in_wizard);
    // The callback holds the bare model pointer, so the model must outlive the open picker. A
    // cancel passes null and leaves the disc as it was.
    r.on_pick = [m](const char* path) {
        if (path) choose_disc(m, path);
    };
    ui_pick(m, std::move(r));
}

// Draws one frame of the browser and handles its input. Pass in_popup only from inside an open
// ImGui popup, since closing then also ends the current popup.
void draw_builtin_rom_picker_contents(const LauncherTheme* t, bool in_popup) {
    BuiltinPickerState& g = g_picker;
    ImGui::TextColored(th_col(t->accent), "%s", g.title);
    ImGui::TextColored(th_col(t->text_muted), "Built-in browser (no desktop file-picker service required)");
    if (!g.filter_label.empty()) ImGui::TextColored(th_col(t->text_muted), "Showing: %s", g.filter_label.c_str());
    ImGui::Dummy(ImVec2(0, 6));
    ImGui::TextUnformatted(launcher_i18n_text("Folder"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(500);
    if (ImGui::InputText("##builtin_picker_directory", g.folder, sizeof g.folder, ImGuiInputTextFlags_EnterReturnsTrue))
        std::snprintf(g.message, sizeof g.message, "%s",
                      is_dir(g.folder) ? "" : "That folder does not exist or cannot be opened.");
    // Up and Home clear the name because it usually holds a full path from the folder being left.
    // At a bare relative name parent_of gives nothing and the folder stays.
    if (ImGui::Button("Up", ImVec2(82, 30))) {
        const std::string up = parent_of(g.folder);
        if (!up.empty()) std::snprintf(g.folder, sizeof g.folder, "%s", up.c_str());
        g.name[0] = g.message[0] = '\0';
    }
    ImGui::SameLine();
    if (ImGui::Button("Home", ImVec2(82, 30))) {
        if (const char* h = psx_env_get("HOME")) std::snprintf(g.folder, sizeof g.folder, "%s", h);
        g.name[0] = g.message[0] = '\0';
    }
    if (!is_dir(g.folder) && !g.message[0]) std::snprintf(g.message, sizeof g.message, "Unable to open this folder.");
    // Read from disk again each frame, so folder changes and new files appear without a refresh.
    const auto entries = builtin_picker_list(g.folder, g.patterns, g.kind);
    ImGui::BeginChild("##builtin_picker_entries", ImVec2(0, 300), true);
    // Entering a folder waits until the whole list is drawn; its contents show from the next
    // frame.
    std::string enter;
    for (const auto& [path, dir] : entries) {
        char label[1200];
        // ImGui hides what follows "##" but uses it for the ID, and the full path there keeps the
        // IDs distinct.
        std::snprintf(label, sizeof label, "%s%s##%s", dir ? "[Folder] " : "", file_part(path.c_str()), path.c_str());
        if (ImGui::Selectable(label, !dir && path == g.name)) {
            if (dir) enter = path;
            else std::snprintf(g.name, sizeof g.name, "%s", path.c_str());
            g.message[0] = '\0';
        }
    }
    ImGui::EndChild();
    if (!enter.empty()) {
        std::snprintf(g.folder, sizeof g.folder, "%s", enter.c_str());
        g.name[0] = '\0';
    }
    if (g.kind != 2) {
        ImGui::TextUnformatted(launcher_i18n_text(g.kind == 1 ? "Save as" : "File"));
        // Focus is requested once after opening; repeating it each frame would keep pulling the
        // user back to this field.
        if (g.focus_name) {
            ImGui::SetKeyboardFocusHere();
            g.focus_name = false;
        }
        // An active field keeps its own copy of the text; a name set from outside replaces it.
        if (g.name_from_script) ImGui::ClearActiveID(), g.name_from_script = false;
        ImGui::SetNextItemWidth(-1);
        // Any edit withdraws a pending question, so Replace cannot act on a name no longer shown.
        if (ImGui::InputText("##builtin_picker_selected", g.name, sizeof g.name)) g.replace_target.clear();
    }
    if (g.message[0]) ImGui::TextColored(th_col(t->warn), "%s", g.message);
    ImGui::Dummy(ImVec2(0, 6));
    // While the question is pending, the same button changes its meaning from saving to keeping
    // the file.
    const char* confirm = g.kind == 2 ? "Use this folder"
        : g.kind == 1                 ? (g.replace_target.empty() ? "Save here" : "Keep the file")
                                      : "Use selected file";
    std::string result;
    bool done = false;
    // Both requests are read and cleared before any check, so a press that does not apply now
    // cannot fire in a later frame.
    const bool accept = g_accept_request, replace = g.replace_request;
    g_accept_request = g.replace_request = false;
    if (!g.replace_target.empty()) {
        ImGui::PushStyleColor(ImGuiCol_Text, th_col(t->warn));
        ImGui::TextWrapped("%s", g.replace_question.c_str());
        ImGui::PopStyleColor();
    }
    // The button stands first in the condition so that it is still drawn when the confirm came
    // from outside.
    if (ImGui::Button(launcher_i18n_text(confirm), ImVec2(180, 34)) || accept) {
        if (g.kind == 2) {
            if (is_dir(g.folder)) result = g.folder, done = true;
            else std::snprintf(g.message, sizeof g.message, "Open an existing folder first.");
        } else if (!g.replace_target.empty()) {
            // The button under the pointer keeps the file; Replace is elsewhere.
            g.replace_target.clear();
            std::snprintf(g.message, sizeof g.message, "Nothing was written. Choose another name.");
        } else {
            // A typed name that is not absolute belongs to the folder shown.
            const std::string target = g.name[0] == '/' ? std::string(g.name) : join(g.folder, g.name);
            if (g.kind == 1) {
                const std::string parent = parent_of(target);
                // Catches an empty name and one that ends in a slash, such as "cards/", before any
                // test on disk.
                if (!g.name[0] || !*file_part(g.name)) {
                    std::snprintf(g.message, sizeof g.message, "Type a file name to save as.");
                } else if (!is_dir(parent.empty() ? std::string(g.folder) : parent)) {
                    std::snprintf(g.message, sizeof g.message, "That folder does not exist.");
                } else if (is_dir(target)) {
                    std::snprintf(g.message, sizeof g.message, "That is a folder. Type a file name to save as.");
                } else if (::access(target.c_str(), F_OK) != 0 || (g.replace_asked_after && is_file(target))) {
                    result = target, done = true;
                } else {
                    // Only the question is set up; the browser stays open and nothing is returned.
                    // The Replace button appears further down in this same frame.
                    g.replace_target = target;
                    g.replace_question = replace_question(target, g.patterns, g.filter_label);
                    g.message[0] = '\0';
                }
            } else if (g.name[0] && is_file(target) && builtin_picker_matches(target.c_str())) {
                result = target, done = true;
            } else if (!g.filter_label.empty()) {
                std::snprintf(g.message, sizeof g.message, "Select an existing file matching: %s",
                              g.filter_label.c_str());
            } else {
                std::snprintf(g.message, sizeof g.message, "Select an existing file of the right type.");
            }
        }
    }
    ImGui::SameLine();
    bool cancel = ImGui::Button(launcher_i18n_text("Cancel"), ImVec2(110, 34));
    // Keeping the file has cleared the target above, so when both presses arrive in one frame the
    // file is kept.
    if (!g.replace_target.empty()) {
        ImGui::SameLine(0, 60);
        const std::string label =
            "Replace " + std::string(file_part(g.replace_target.c_str())) + "##builtin_picker_replace";
        ImGui::PushStyleColor(ImGuiCol_Button, th_col(t->warn));
        if (ImGui::Button(label.c_str(), ImVec2(0, 34)) || replace) result = g.replace_target, done = true;
        ImGui::PopStyleColor();
    }
    // A finished choice wins over Cancel in the same frame. result is a local copy because finish
    // resets g_picker, and the callback may already have opened another picker, so nothing may use
    // g after this.
    if (done || cancel) {
        if (in_popup) ImGui::CloseCurrentPopup();
        finish(done ? result.c_str() : nullptr);
    }
}
