// The keyboard profile row under the keyboard binding table: the profiles of
// the shared folder in a combo, Load, Save as..., Rename, Delete with their
// questions, the keys-in-use note, "Load from file" and the timed results.
#include <imgui/imgui.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/input/launcher_binds.h"
#include "launcher/screens/launcher_kb_profile_row.h"
#include "launcher/input/launcher_kbprofiles.h"
#include "launcher/app/launcher_model.h"
#include "launcher/app/launcher_screens.h"

namespace {

// Draws the profile row and its three modal questions each frame from one state object,
// g_kb_profiles, that is shared by whichever player is on screen. kb_profile_read fills it, and
// draw_kb_profile_row calls that again when the state is stale, the player changes, the keys stamp
// differs or the combo opens. A button only raises an open flag; the modal code lower in the same
// call acts on it. Results go through set_status, which stores a text for three seconds and marks
// the state stale, so the next draw rereads it. draw_kb_profile_notes prints the timed texts.
struct KbProfiles {
    // Zero-based, like the player argument of the drawing functions; the launcher_binds calls take
    // player + 1.
    int last_player = -1;
    uint32_t keys_stamp = 0;
    bool stale = true;
    // Up to 64 names of 32 characters plus the terminator. kb_profile_read passes the same 64 as
    // the limit, so the two must change together.
    char names[64][33];
    int count = 0;
    char selected[33] = "Default";
    char in_use[33] = "";
    // One edit buffer serves both Save and Rename. The button that raises an open flag fills it
    // first, so a modal never starts with text left over from the other.
    char edit[33] = "";
    bool save_open = false, rename_open = false, delete_open = false;
    char status[200] = "";
    bool status_error = false;
    double status_until = 0;
};
KbProfiles g_kb_profiles;
// The result of "Load from file" has its own flag and timer, so it can show at the same time as
// the status line of another profile operation.
int s_kb_profile_load_ok = 0;
double s_kb_profile_loaded_until = 0;

// Compares without regard to case. The loop ends at the shorter string, and the last test is true
// only when both ended together: "Race" against "Racer" leaves a terminator against 'r' and gives
// false. The casts matter because tolower is undefined for negative char values.
bool same_ci(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
    return *a == *b;
}

// Failures mark the state stale too, so a profile that turned out to be missing leaves the combo
// on the next draw. The text is formatted at once, so name may point into the shared state, as it
// does when Load passes k.selected.
void set_status(int code, const char* done, const char* name) {
    KbProfiles& k = g_kb_profiles;
    k.status_error = code != 0;
    k.status_until = ImGui::GetTime() + 3.0;
    k.stale = true;
    std::snprintf(k.status, sizeof k.status, "%s", kb_profile_result_text(code, done, name).c_str());
}

void centre_next() {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Appearing,
                            ImVec2(0.5f, 0.5f));
}

// The flag decides whether the modal exists; the ImGui popup follows it. Passing open on gives the
// title bar a close button that clears the same flag. EndPopup may be called only when this
// returned true.
bool begin_modal(const char* name, bool* open) {
    if (!*open) return false;
    if (!ImGui::IsPopupOpen(name)) ImGui::OpenPopup(name);
    centre_next();
    return ImGui::BeginPopupModal(name, open, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings);
}

// The name input of the Save and Rename questions; true when the name may be used.
bool kb_profile_name_box(const LauncherTheme* t, const char* label, char* out, size_t size, const char* exists_message,
                         bool allow_existing) {
    KbProfiles& k = g_kb_profiles;
    // Focus is set on the first frame only; doing it every frame would pull the keyboard away from
    // the buttons below.
    if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
    ImGui::SetNextItemWidth(320);
    ImGui::InputText(label, k.edit, sizeof k.edit);
    // Only the copy is trimmed, so a space typed at the end of k.edit survives until the next
    // letter follows it. " My Keys " reaches the caller as "My Keys".
    std::string trimmed = k.edit;
    while (!trimmed.empty() && trimmed.front() == ' ') trimmed.erase(trimmed.begin());
    while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
    std::snprintf(out, size, "%s", trimmed.c_str());
    const ImVec4 warn = th_col(t->warn), muted = th_col(t->text_muted);
    if (trimmed.empty()) {
        // A blank line stands where a message would, so the auto-sized modal keeps its height as
        // messages come and go.
        ImGui::TextColored(warn, " ");
        return false;
    }
    const int check = vui_kbp_check_name(out);
    if (check == KBP_RESERVED) {
        ImGui::TextColored(warn, "Default is built in and cannot be replaced.");
        return false;
    }
    if (check != KBP_OK) {
        ImGui::TextColored(warn, "Use letters, digits, spaces and - _ . ( ) +  (32 at most).");
        return false;
    }
    // For Rename the selected profile does not count as a clash, so "racing" can become "Racing".
    // For Save each match counts, but it only switches the message to the replace warning and
    // still returns true.
    bool exists = false;
    for (int i = 0; i < k.count; ++i)
        if (same_ci(k.names[i], out) && (allow_existing || !same_ci(k.names[i], k.selected))) exists = true;
    ImGui::TextColored(exists && !allow_existing ? warn : muted, "%s", exists ? exists_message : " ");
    return allow_existing || !exists;
}

}  // namespace

// name may be null and then reads as empty. done is used only for KBP_OK and must not be null
// there.
std::string kb_profile_result_text(int code, const char* done, const char* name) {
    switch (code) {
    case KBP_OK: return std::string(done) + ": " + (name ? name : "");
    case KBP_BAD_NAME: return "Not a profile name.";
    case KBP_RESERVED: return "Default is built in. It cannot be replaced, renamed or deleted.";
    case KBP_EXISTS: return "A profile of that name exists.";
    case KBP_MISSING: return "That profile is no longer in the folder.";
    case KBP_NO_KEYS: return "That file holds no keys; keys unchanged.";
    default: return "The profile could not be read or written.";
    }
}

// Rereads the list and the name in use, then settles the selection. It is kept only for the same
// player and only if the list still holds it, in which case it takes the list's spelling.
// Otherwise it falls back to the profile in use, or to "Default" when in_use is empty. Storing the
// player and stamp last makes the next draw's comparison match.
uint32_t kb_profile_read(LauncherModel* m, int player) {
    KbProfiles& k = g_kb_profiles;
    k.count = launcher_binds_kb_profile_list(m, k.names, 64);
    launcher_binds_kb_profile_in_use(m, player + 1, k.in_use, sizeof k.in_use);
    bool kept = false;
    if (player == k.last_player && k.count > 0)
        for (int i = 0; i < k.count && !kept; ++i)
            if (same_ci(k.names[i], k.selected)) lm_copy(k.selected, sizeof k.selected, k.names[i]), kept = true;
    if (!kept) lm_copy(k.selected, sizeof k.selected, k.in_use[0] ? k.in_use : "Default");
    k.last_player = player;
    k.keys_stamp = launcher_binds_kb_keys_stamp(m, player + 1);
    k.stale = false;
    return k.keys_stamp;
}

void draw_kb_profile_row(LauncherModel* m, const LauncherTheme* t, int player) {
    KbProfiles& k = g_kb_profiles;
    if (k.stale || player != k.last_player || launcher_binds_kb_keys_stamp(m, player + 1) != k.keys_stamp)
        kb_profile_read(m, player);
    const bool is_default = same_ci(k.selected, "Default");
    const ImGuiStyle& st = ImGui::GetStyle();
    // Six items stand in the row: label, 220 wide combo and four buttons, hence five gaps. If the
    // sum does not fit beside what was drawn before, NewLine undoes the SameLine and the row
    // starts below.
    float row = ImGui::CalcTextSize("Profile").x + 220 + 5 * st.ItemSpacing.x;
    for (const char* b : {"Load", "Save as...", "Rename", "Delete"})
        row += ImGui::CalcTextSize(b).x + 2 * st.FramePadding.x;
    ImGui::SameLine(0, 18);
    if (row > ImGui::GetContentRegionAvail().x) ImGui::NewLine();
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(th_col(t->text_muted), "Profile");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(220);
    if (ImGui::BeginCombo("##kb_profile", k.selected)) {
        // IsWindowAppearing is true only on the popup's first frame, so the folder is reread once
        // per opening and not on each frame the combo stays open.
        if (ImGui::IsWindowAppearing()) vui_kbp_invalidate(), kb_profile_read(m, player);
        for (int i = 0; i < k.count; ++i) {
            const bool on = !std::strcmp(k.names[i], k.selected);
            if (ImGui::Selectable(k.names[i], on)) lm_copy(k.selected, sizeof k.selected, k.names[i]);
            if (on) ImGui::SetItemDefaultFocus();
        }
        ImGui::EndCombo();
    }
    ImGui::SameLine();
    if (ImGui::Button("Load"))
        set_status(launcher_binds_kb_profile_load(m, player + 1, k.selected), "Profile loaded", k.selected);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Put the keys of \"%s\" on Player %d.", k.selected, player + 1);
    ImGui::SameLine();
    if (ImGui::Button("Save as...")) {
        // Default is a reserved name that the name box would refuse, so saving from it starts with
        // an empty field.
        lm_copy(k.edit, sizeof k.edit, is_default ? "" : k.selected);
        k.save_open = true;
    }
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("Save Player %d's keys under a name. Every game lists it.\n%s", player + 1,
                          launcher_binds_kb_profiles_dir(m));
    ImGui::SameLine();
    ImGui::BeginDisabled(is_default);
    if (ImGui::Button("Rename")) lm_copy(k.edit, sizeof k.edit, k.selected), k.rename_open = true;
    ImGui::SameLine();
    if (ImGui::Button("Delete")) k.delete_open = true;
    ImGui::EndDisabled();
    if (is_default && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("Default is built in. It cannot be renamed or deleted.");
    char note[80];
    // The second format has no %s; the extra argument is then ignored.
    std::snprintf(note, sizeof note, k.in_use[0] ? "Keys in use: %s" : "Keys in use: not saved as a profile", k.in_use);
    ImGui::SameLine(0, 18);
    if (ImGui::CalcTextSize(note).x > ImGui::GetContentRegionAvail().x) ImGui::NewLine();
    ImGui::TextColored(th_col(t->text_muted), "%s", note);

    char name[33];
    if (begin_modal("Save keyboard profile", &k.save_open)) {
        ImGui::Text("Save Player %d's keys as a profile. Every game lists it.", player + 1);
        const bool ok = kb_profile_name_box(t, "##kb_profile_save", name, sizeof name,
                                            "A profile of that name exists. Saving replaces its keys.", true);
        // A typed name that differs only in case counts as the existing profile, and the listed
        // spelling is used: typing "racing" over "Racing" offers Replace and saves as "Racing".
        const char* existing = nullptr;
        for (int i = 0; ok && i < k.count; ++i)
            if (same_ci(k.names[i], name)) existing = k.names[i];
        if (ImGui::Button("Cancel", ImVec2(120, 0))) k.save_open = false;
        ImGui::SameLine();
        ImGui::BeginDisabled(!ok);
        if (ImGui::Button(existing ? "Replace" : "Save", ImVec2(120, 0))) {
            const std::string kept = existing ? existing : name;
            const int code = launcher_binds_kb_profile_save_as(m, player + 1, kept.c_str(), existing != nullptr);
            // Moving the selection before the state is reread lets kb_profile_read find the new
            // name and keep it. On failure the old selection stays.
            if (code == KBP_OK) lm_copy(k.selected, sizeof k.selected, kept.c_str());
            set_status(code, "Profile saved", kept.c_str());
            k.save_open = false;
        }
        ImGui::EndDisabled();
        // CloseCurrentPopup acts on the popup being drawn, so it has to come before EndPopup.
        if (!k.save_open) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
    if (begin_modal("Rename keyboard profile", &k.rename_open)) {
        ImGui::Text("New name for the profile \"%s\":", k.selected);
        const bool ok =
            kb_profile_name_box(t, "##kb_profile_rename", name, sizeof name, "A profile of that name exists.", false);
        if (ImGui::Button("Cancel", ImVec2(120, 0))) k.rename_open = false;
        ImGui::SameLine();
        ImGui::BeginDisabled(!ok);
        if (ImGui::Button("Rename", ImVec2(120, 0))) {
            const int code = launcher_binds_kb_profile_rename(m, k.selected, name);
            if (code == KBP_OK) lm_copy(k.selected, sizeof k.selected, name);
            set_status(code, "Profile renamed", name);
            k.rename_open = false;
        }
        ImGui::EndDisabled();
        if (!k.rename_open) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
    if (begin_modal("Delete keyboard profile?", &k.delete_open)) {
        ImGui::Text("Delete the profile \"%s\"? Every game loses it.", k.selected);
        ImGui::TextColored(th_col(t->text_muted), "The keys in use do not change.");
        if (ImGui::Button("Cancel", ImVec2(120, 0))) k.delete_open = false;
        ImGui::SameLine();
        if (ImGui::Button("Delete", ImVec2(120, 0))) {
            // The selection is not changed here. Once the name is gone from the list, the next
            // reread moves it to the profile in use or to Default.
            const std::string gone = k.selected;
            set_status(launcher_binds_kb_profile_delete(m, gone.c_str()), "Profile deleted", gone.c_str());
            k.delete_open = false;
        }
        if (!k.delete_open) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
}

void draw_kb_load_file_button(LauncherModel* m, int player) {
    // The button is 140 wide and right-aligned. With the content edge at 900, edge is 760: a
    // cursor at 500 moves right to 760, while one at 800 drops to a new line first.
    const float edge = ImGui::GetWindowContentRegionMax().x - 140;
    ImGui::SameLine();
    if (ImGui::GetCursorPosX() > edge) ImGui::NewLine();
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), edge));
    // The callback holds m by pointer and player by value, so the model must outlive the picker. A
    // null path leaves the keys and the notes as they were.
    if (ImGui::Button("Load from file", ImVec2(140, 0)))
        ui_pick_file(m, "Load keyboard profile", {"*.ini"}, "Keybinds profile (*.ini)", [m, player](const char* path) {
            if (!path) return;
            kb_profile_load_file_result(launcher_binds_load_keyboard_file(m, player + 1, path));
        });
}

void kb_profile_load_file_result(int ok) {
    s_kb_profile_load_ok = ok;
    s_kb_profile_loaded_until = ImGui::GetTime() + 3.0;
    g_kb_profiles.stale = true;
}

void kb_profile_script_result(int code, const char* done, const char* name) { set_status(code, done, name); }

void draw_kb_profile_notes(const LauncherTheme* t) {
    const KbProfiles& k = g_kb_profiles;
    const double now = ImGui::GetTime();
    if (now < k.status_until) ImGui::TextColored(th_col(k.status_error ? t->warn : t->accent2), "%s", k.status);
    if (now < s_kb_profile_loaded_until) {
        if (s_kb_profile_load_ok) ImGui::TextColored(th_col(t->accent2), "Input Profile Loaded!");
        else ImGui::TextColored(th_col(t->warn), "Not a keybinds profile; keys unchanged.");
    }
}
