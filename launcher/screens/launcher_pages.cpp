// The settings pages, the controller view with its bindings, keyboard
// profiles and gamepad names, and the built-in file browser.
#include <SDL.h>
#include <dirent.h>
#include <imgui/imgui.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/input/launcher_binds.h"
#include "launcher/input/launcher_capture.h"
#include "launcher/screens/launcher_kb_profile_row.h"
#include "launcher/app/launcher_model.h"
#include "launcher/app/launcher_panels.h"
#include "launcher/platform/launcher_picker.h"
#include "launcher/look/launcher_theme.h"
#include "launcher/app/launcher_screens.h"
#include "launcher/settings/launcher_settings_rows.h"
#include "launcher/app/launcher_ui_state.h"

namespace {

ImVec4 col(const LauncherColor& c) { return ImVec4(c.r, c.g, c.b, c.a); }

void heading(const LauncherTheme* t, const char* text) {
    ImGui::TextColored(col(t->accent2), "%s", text);
    ImGui::Separator();
}

// One row of a page's table: the name, the current choice, and a button that steps it.
bool choice_row(const char* name, const char* value, const char* id) {
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::TextUnformatted(name);
    ImGui::TableNextColumn();
    ImGui::TextDisabled("%s", value);
    ImGui::TableNextColumn();
    // The id after ## keeps the "Change" buttons of a table apart, since their visible text is the
    // same. "Change##" takes 8 of the 48 bytes, which leaves 39 characters for the id; ids that
    // differ only beyond that would collide.
    char label[48];
    std::snprintf(label, sizeof label, "Change##%s", id);
    return ImGui::SmallButton(label);
}

// On true the caller must finish with EndTable; on false it must not call it, as ImGui has no
// table open. The first two columns share the free width 2 to 1, and the button column keeps its
// own width.
bool rows_begin(const char* id) {
    if (!ImGui::BeginTable(id, 3, ImGuiTableFlags_SizingStretchProp)) return false;
    ImGui::TableSetupColumn("name", ImGuiTableColumnFlags_WidthStretch, 2.0f);
    ImGui::TableSetupColumn("value", ImGuiTableColumnFlags_WidthStretch, 1.0f);
    ImGui::TableSetupColumn("change", ImGuiTableColumnFlags_WidthFixed);
    return true;
}

// The position in this array is also the bit in the profile's hotkey_mask, the index into
// hotkey_labels and the number given to launcher_hotkey_key. A new entry must keep all of them in
// step, along with the two loops that count to 21.
const char* const kHotkeyNames[21] = {"Full screen",
                                      "Reset",
                                      "Pause",
                                      "Pause (dimmed)",
                                      "Fast-forward (hold)",
                                      "Bigger window",
                                      "Smaller window",
                                      "Volume up",
                                      "Volume down",
                                      "Performance overlay",
                                      "Switch renderer",
                                      "Solar brighter",
                                      "Solar dimmer",
                                      "Solar live",
                                      "Rewind",
                                      "Save-state menu",
                                      "Open launcher",
                                      "Fast-forward (toggle)",
                                      "Quick save",
                                      "Quick load",
                                      "Screenshot"};

}  // namespace

// A constant 0 goes with the empty panel_identity_draw below; the solar pair is built the same
// way.
int avail_identity(const LauncherModel*) { return 0; }
int avail_tpak(const LauncherModel* m) { return m && m->profile->accessory_ports; }
int avail_solar(const LauncherModel*) { return 0; }
int avail_save(const LauncherModel* m) { return m && launcher_model_card_tabs(m) > 0; }
int avail_input(const LauncherModel* m) { return m && launcher_binds_kb_profiles_supported(m, 1); }
int avail_system(const LauncherModel* m) { return m && m->profile->disc_verification; }

void panel_identity_draw(LauncherModel*, const LauncherTheme*) {}
void panel_tpak_draw(LauncherModel*, const LauncherTheme*) {}
void panel_solar_draw(LauncherModel*, const LauncherTheme*) {}

void panel_video_draw(LauncherModel* m, const LauncherTheme* t) { draw_display_controls(m, t); }
void panel_audio_draw(LauncherModel* m, const LauncherTheme* t) { draw_audio_controls(m, t); }
void panel_system_draw(LauncherModel* m, const LauncherTheme* t) { draw_system_controls(m, t); }
void panel_input_draw(LauncherModel* m, const LauncherTheme* t) { draw_input_controls(m, t); }

// Finds the first pair of hotkeys with the same label and writes a sentence about it. It compares
// the displayed text, not key codes. out is written only when the result is 1, so a caller must
// check the result before reading the buffer.
int launcher_hotkey_clash(const LauncherModel* m, char* out, int size) {
    if (!m || !m->profile) return 0;
    for (int i = 0; i < 21; ++i) {
        const char* a = m->hotkey_labels[i];
        // Passes over hotkeys that the profile does not offer and those without a key; otherwise
        // two unbound entries would be reported as sharing one.
        if (!(m->profile->hotkey_mask & (1u << i)) || !a[0] || !std::strcmp(a, "(unbound)")) continue;
        // Starting at i + 1 compares each pair once and never an entry with itself. If entries 2
        // and 19 both read "F5", the outer loop stops at 2 and the message names Pause and Quick
        // load. The second label needs no test for being unbound, because it must equal the first,
        // which passed that test.
        for (int k = i + 1; k < 21; ++k)
            if ((m->profile->hotkey_mask & (1u << k)) && !std::strcmp(a, m->hotkey_labels[k])) {
                std::snprintf(out, size_t(size),
                              "%s is bound to both %s and %s: only one of them will act. Press Change "
                              "on one to give it another key.",
                              a, kHotkeyNames[i], kHotkeyNames[k]);
                return 1;
            }
    }
    return 0;
}

void panel_hotkeys_draw(LauncherModel* m, const LauncherTheme* t) {
    heading(t, "HOTKEYS");
    if (!rows_begin("hotkeys")) return;
    for (int i = 0; i < 21; ++i) {
        // Skipped rows do not renumber the others: i remains the hotkey's own number for the name,
        // the label and the capture.
        if (!(m->profile->hotkey_mask & (1u << i))) continue;
        // Both fields have to match, because capture_button alone does not tell which kind of
        // capture is running. The row shows the prompt in place of its key for as long as they do.
        const bool waiting = m->capture_kind == 3 && m->capture_button == i;
        if (choice_row(kHotkeyNames[i], waiting ? "Press a key…" : m->hotkey_labels[i], launcher_hotkey_key(i)))
            launcher_model_begin_hk_capture(m, i);
    }
    // The table is closed before the clash text, so that the warning can use the page's width and
    // not just one cell.
    ImGui::EndTable();
    char clash[256];
    if (launcher_hotkey_clash(m, clash, sizeof clash)) {
        // A wrap position of 0 wraps at the edge of the window's content area. Each push needs its
        // pop, or the setting would reach the text drawn afterwards.
        ImGui::PushTextWrapPos(0);
        ImGui::TextColored(th_col(t->warn), "%s", clash);
        ImGui::PopTextWrapPos();
    }
}

void panel_controller_config_draw(LauncherModel* m, const LauncherTheme* t) { draw_controller_config_view(m, t); }
