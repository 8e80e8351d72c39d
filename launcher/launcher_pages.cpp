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

#include "launcher_binds.h"
#include "launcher_capture.h"
#include "launcher_kb_profile_row.h"
#include "launcher_model.h"
#include "launcher_panels.h"
#include "launcher_picker.h"
#include "launcher_theme.h"
#include "launcher_screens.h"
#include "launcher_settings_rows.h"
#include "launcher_ui.h"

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
    // ImGui derives a widget's identity from its label, and the part after ## is not drawn.
    // Without the id, the rows' equal "Change" labels would collide and clicks could not be told
    // apart.
    char label[48];
    std::snprintf(label, sizeof label, "Change##%s", id);
    return ImGui::SmallButton(label);
}

// On false no table is open and the caller must not call EndTable; on true it must, after its last
// row.
bool rows_begin(const char* id) {
    if (!ImGui::BeginTable(id, 3, ImGuiTableFlags_SizingStretchProp)) return false;
    ImGui::TableSetupColumn("name", ImGuiTableColumnFlags_WidthStretch, 2.0f);
    ImGui::TableSetupColumn("value", ImGuiTableColumnFlags_WidthStretch, 1.0f);
    ImGui::TableSetupColumn("change", ImGuiTableColumnFlags_WidthFixed);
    return true;
}

// The position is the hotkey's index everywhere: in hotkey_labels, in the bits of hotkey_mask and
// in capture_button. Reordering the names would label the wrong hotkeys.
const char* const kHotkeyNames[21] = {"Full screen", "Reset", "Pause", "Pause (dimmed)", "Fast-forward (hold)",
                                      "Bigger window", "Smaller window", "Volume up", "Volume down", "Performance overlay",
                                      "Switch renderer", "Solar brighter", "Solar dimmer", "Solar live", "Rewind",
                                      "Save-state menu", "Open launcher", "Fast-forward (toggle)", "Quick save",
                                      "Quick load", "Screenshot"};


// A key held by another button of the player, or by a runtime shortcut; what else holds it.
bool key_clashes(const LauncherModel* m, int p, int b, int slot, std::string* also) {
    // The comparison is by label text, not by key code, so two bindings clash when their shown
    // names are equal. Placeholder labels for an empty slot are left out first, or all unbound
    // buttons would clash with each other; in that case the output text stays untouched.
    const char* name = slot ? m->alt_key_labels[p][b] : m->key_labels[p][b];
    if (!name[0] || !std::strcmp(name, "(unbound)") || !std::strcmp(name, "-")) return false;
    std::string others;
    for (int o = 0; o < m->profile->button_count && o < 24; ++o)
        for (int s2 = 0; s2 < 2; ++s2) {
            // Only the very slot being checked is skipped, so a button whose primary and alternate
            // keys are the same is reported as well.
            if (o == b && s2 == slot) continue;
            if (std::strcmp(name, s2 ? m->alt_key_labels[p][o] : m->key_labels[p][o])) continue;
            // The length is tested before appending, so the list may pass 159 characters by one
            // last name and then stops growing.
            if (others.size() < 159) others += std::string(others.empty() ? "" : ", ") + m->profile->buttons[o].name;
        }
    std::string text = others.empty() ? "" : "Also bound to " + others;
    // SDL gives scancode 0 for a name it does not know, which the range test below drops before
    // key_usage is indexed. With Z also on a button named Up and used by a shortcut, the text has
    // two lines, one for each kind of clash.
    const SDL_Scancode sc = SDL_GetScancodeFromName(name);
    const char* shortcut = sc > 0 && sc < 512 ? m->key_usage[sc] : nullptr;
    if (shortcut && *shortcut) text += std::string(text.empty() ? "" : "\n") + "Also used by the " + shortcut + " runtime shortcut";
    *also = text;
    return !text.empty();
}

}  // namespace

int avail_identity(const LauncherModel*) { return 0; }
int avail_tpak(const LauncherModel* m) { return m && m->profile->accessory_ports; }
int avail_solar(const LauncherModel*) { return 0; }
int avail_save(const LauncherModel* m) { return m && launcher_model_card_tabs(m) > 0; }
// Support is asked for player 1 alone, with players counted from 1; the controller view asks again
// for the player it shows.
int avail_input(const LauncherModel* m) { return m && launcher_binds_kb_profiles_supported(m, 1); }
int avail_system(const LauncherModel* m) { return m && m->profile->disc_verification; }

void panel_identity_draw(LauncherModel*, const LauncherTheme*) {}
void panel_tpak_draw(LauncherModel*, const LauncherTheme*) {}
void panel_solar_draw(LauncherModel*, const LauncherTheme*) {}

void panel_video_draw(LauncherModel* m, const LauncherTheme* t) { draw_display_controls(m, t); }
void panel_audio_draw(LauncherModel* m, const LauncherTheme* t) { draw_audio_controls(m, t); }
void panel_system_draw(LauncherModel* m, const LauncherTheme* t) { draw_system_controls(m, t); }
void panel_input_draw(LauncherModel* m, const LauncherTheme* t) { draw_input_controls(m, t); }

void panel_hotkeys_draw(LauncherModel* m, const LauncherTheme* t) {
    heading(t, "HOTKEYS");
    if (!rows_begin("hotkeys")) return;
    for (int i = 0; i < 21; ++i) {
        // One bit for each hotkey: a mask of 0x5 shows the rows 0 and 2 and leaves out the rest.
        if (!(m->profile->hotkey_mask & (1u << i))) continue;
        const bool waiting = m->capture_kind == 3 && m->capture_button == i;
        if (choice_row(kHotkeyNames[i], waiting ? "Press a key…" : m->hotkey_labels[i], launcher_hotkey_key(i)))
            launcher_model_begin_hk_capture(m, i);
    }
    ImGui::EndTable();
}

void panel_controller_config_draw(LauncherModel* m, const LauncherTheme* t) {
    const int p = m->selected_player;
    char title[64];
    std::snprintf(title, sizeof title, "PLAYER %d CONTROLS", p + 1);
    heading(t, title);
    const bool pad = m->settings.Source[p] == 2;
    // An empty Guid marks a player set to gamepad without a device, so the stored pad name is not
    // shown then.
    if (pad) ImGui::TextDisabled("%s", m->settings.Guid[p][0] ? m->pad_names[p] : "No gamepad for this player");
    if (ImGui::BeginTable("binds", 3, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp)) {
        for (int b = 0; b < m->profile->button_count; ++b) {
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(m->profile->buttons[b].name);
            for (int slot = 0; slot < 2; ++slot) {
                ImGui::TableNextColumn();
                // At most one cell can match, as the model holds a single capture. A pad capture
                // has no slot and is shown in the first column; the player test keeps the mark off
                // other players' pages.
                const bool waiting = m->capture_player == p && m->capture_button == b &&
                                     ((pad && m->capture_kind == 2 && slot == 0) ||
                                      (!pad && m->capture_kind == 1 && m->capture_slot == slot));
                const char* label = pad ? (slot ? "" : m->pad_labels[p][b]) : (slot ? m->alt_key_labels[p][b] : m->key_labels[p][b]);
                // Pads have one binding for each button. The second column was already entered
                // above, so skipping here leaves an empty cell and the next row stays aligned.
                if (pad && slot) continue;
                char id[320];
                // Button and slot go into the hidden part of the label: button 3's alternate key
                // ends in ##b3_1. Cells with the same visible text, such as several unbound ones,
                // thus remain separate widgets.
                std::snprintf(id, sizeof id, "%s##b%d_%d", waiting ? "Press…" : label, b, slot);
                std::string also;
                const bool clash = !pad && !waiting && key_clashes(m, p, b, slot, &also);
                // The control being captured is drawn in the accent colour, a clash in the warning colour.
                if (waiting) ImGui::PushStyleColor(ImGuiCol_Button, col(t->accent));
                if (clash) ImGui::PushStyleColor(ImGuiCol_Text, col(t->warn));
                const bool pressed = ImGui::SmallButton(id);
                // Each pop mirrors its push under the same condition, as ImGui's style stack must
                // balance. Both come before the tooltip, which is therefore drawn in the normal
                // colours.
                if (clash) ImGui::PopStyleColor();
                if (waiting) ImGui::PopStyleColor();
                if (clash && ImGui::IsItemHovered())
                    ImGui::SetTooltip("%s binding · %s\n%s", slot ? "Alternate" : "Primary", label, also.c_str());
                if (pressed) {
                    // Starting a key capture resets the slot to primary, so the pressed slot is
                    // stored after the call. In the other order, the alternate column would bind
                    // the primary key.
                    if (pad) launcher_model_begin_pad_capture(m, b);
                    else launcher_model_begin_capture(m, b), m->capture_slot = slot;
                }
            }
        }
        ImGui::EndTable();
    }
    // The launcher_binds functions take players from 1, while the drawing helpers below take the
    // index from 0.
    if (ImGui::Button("Reset to Defaults")) launcher_binds_reset_player(m, p + 1);
    if (!pad && launcher_binds_kb_profiles_supported(m, p + 1)) {
        draw_kb_profile_row(m, t, p);
        draw_kb_load_file_button(m, p);
        draw_kb_profile_notes(t);
    }
}

// Files: the native picker when there is one, else our own browser.
void apply_chosen_file(LauncherModel* m, int target, const char* path) {
    UiState& ui = launcher_ui_state();
    // Disc, patch and card choices are handed on to the model at once. A BIOS choice only fills
    // its input field here.
    switch (target) {
    case BROWSE_DISC:
        lm_copy(ui.disc_input, sizeof ui.disc_input, path);
        choose_disc(m, path);
        break;
    case BROWSE_PATCH: launcher_model_set_rom_patch(m, path); break;
    case BROWSE_BIOS: lm_copy(ui.bios_input, sizeof ui.bios_input, path); break;
    case BROWSE_CARD0:
    case BROWSE_CARD1:
        // The slot is the distance from BROWSE_CARD0, so BROWSE_CARD1 must stay the value right
        // after it: its distance of 1 selects slot 1.
        lm_copy(ui.card_input[target - BROWSE_CARD0], sizeof ui.card_input[0], path);
        launcher_model_set_card_path(m, target - BROWSE_CARD0, path);
        break;
    default: break;
    }
}

namespace {
const char* const kPatchPatterns[] = {"*.ips", "*.bps"};
const char* const kBiosPatterns[] = {"*.bin", "*.rom"};
const char* const kCardPatterns[] = {"*.mcd", "*.mcr", "*.srm"};

void target_patterns(const LauncherModel* m, int target, const char* const** list, int* count) {
    switch (target) {
    case BROWSE_DISC: *list = m->profile->file_patterns, *count = m->profile->file_pattern_count; break;
    case BROWSE_PATCH: *list = kPatchPatterns, *count = 2; break;
    case BROWSE_BIOS: *list = kBiosPatterns, *count = 2; break;
    // Both card targets land here, as would a newly added target without a case of its own.
    default: *list = kCardPatterns, *count = 3; break;
    }
}
}  // namespace

void request_file(LauncherModel* m, int target) {
    const char* const* patterns;
    int count;
    target_patterns(m, target, &patterns, &count);
    PickRequest r;
    for (int i = 0; i < count; ++i) r.patterns.emplace_back(patterns[i]);
    if (target == BROWSE_DISC && m->profile->file_type_label) r.description = m->profile->file_type_label;
    // The callback keeps the bare model pointer, so the model must still exist when the pick is
    // answered. A null path means nothing was chosen and changes nothing.
    r.on_pick = [m, target](const char* path) {
        if (path) apply_chosen_file(m, target, path);
    };
    ui_pick(m, std::move(r));
}
