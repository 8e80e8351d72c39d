// The controller configuration of one player: its input source and pad
// profile, the stick deadzone, the binding tables and the host shortcuts.
// Every change goes through a model or binding-store operation; clicks only
// arm captures, which the capture router commits.
#include <SDL.h>
#include <imgui/imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/input/launcher_binds.h"
#include "launcher/input/launcher_capture.h"
#include "launcher/input/launcher_input.h"
#include "launcher/screens/launcher_kb_profile_row.h"
#include "launcher/app/launcher_model.h"
#include "launcher/input/launcher_pad_codes.h"
#include "launcher/app/launcher_screens.h"

namespace {

// The rename popup is open while this is true. One flag and one text buffer serve every player,
// because the view draws a single player at a time.
bool s_rename_open = false;
char s_rename_buf[64];
// On ImGui's clock, in seconds: the saved notice of psx_tables shows while the clock is below
// this. Zero at the start, so no notice shows before the first save.
double s_profile_saved_until = 0;

// Indexed by shortcut number, like AssistKeys and AssistPads in the settings. Loops over
// host_shortcut_count also stop at 4 so they never read past this table.
const char* const kShortcutNames[4] = {"Rewind", "Save states", "Fast-forward", "Fast-forward toggle"};

// Chooses between the two table kinds and shows the rename and delete buttons. is_psx is the
// narrower test, for the Select prefix, the name lookup and the hiding of the Controller column.
bool psx_layout(const LauncherModel* m) {
    return !std::strcmp(m->profile->key, "psx") || !std::strcmp(m->profile->key, "ps2");
}
bool is_psx(const LauncherModel* m) { return !std::strcmp(m->profile->key, "psx"); }
// A gamepad source without a GUID has no pad chosen yet, so it does not count as one.
bool has_pad(const LauncherModel* m, int p) { return m->settings.Source[p] == 2 && m->settings.Guid[p][0]; }
// Capped at 24 because psx_tables keeps its decoded pad codes in arrays of 24 buttons; raising the
// cap means enlarging codes and counts there too.
int button_total(const LauncherModel* m) { return std::min<int>(m->profile->button_count, 24); }

// Player 1's gamepad is connected: the shortcut table's Controller column.
bool player1_pad_live(const LauncherModel* m) {
    if (m->settings.Source[0] != 2) return false;
    int n = 0;
    const LauncherGamepadInfo* pads = launcher_input_last_pads(&n);
    // A pad matches by instance or by GUID. A zero instance and an empty GUID are skipped, so a
    // player with nothing stored cannot match a pad by blank values.
    for (int i = 0; i < n; ++i)
        if ((m->pad_ids[0] && pads[i].instance == m->pad_ids[0]) ||
            (m->settings.Guid[0][0] && !std::strcmp(pads[i].guid, m->settings.Guid[0])))
            return true;
    return false;
}

void muted(const LauncherTheme* t, const char* text) { ImGui::TextColored(th_col(t->text_muted), "%s", text); }
// Passes the text as an argument to a fixed format, so a percent sign in a failure message is
// printed and not read as a format code.
void wrapped(const LauncherColor& c, const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, th_col(c));
    ImGui::TextWrapped("%s", text);
    ImGui::PopStyleColor();
}

// Runs each frame from source_section. The Rename button raises s_rename_open, and Cancel, OK,
// Enter or the window's close button lowers it. The popup is opened and begun in this one function
// so both calls see the same ImGui id stack.
void rename_modal(LauncherModel* m, int p) {
    if (s_rename_open) ImGui::OpenPopup("Rename Gamepad");
    const ImVec2 centre = ImGui::GetMainViewport()->GetCenter();
    ImGui::SetNextWindowPos(centre, ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    // EndPopup may be called only when this returns true, hence the early return.
    if (!ImGui::BeginPopupModal("Rename Gamepad", &s_rename_open, ImGuiWindowFlags_AlwaysAutoResize)) return;
    ImGui::TextUnformatted("Display name for this gamepad:");
    ImGui::SetNextItemWidth(320);
    // Focus moves to the field only on the frame the popup appears; asking for it every frame
    // would keep taking it away from the buttons.
    if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
    const bool enter =
        ImGui::InputText("##rename_pad", s_rename_buf, sizeof s_rename_buf, ImGuiInputTextFlags_EnterReturnsTrue);
    if (ImGui::Button("Cancel", ImVec2(120, 0))) s_rename_open = false;
    ImGui::SameLine();
    const bool empty = !s_rename_buf[0];
    if (empty) ImGui::BeginDisabled();
    const bool ok = ImGui::Button("OK", ImVec2(120, 0));
    if (empty) ImGui::EndDisabled();
    // Enter does not pass through the disabled OK button, so the empty name has to be refused here
    // as well.
    if ((ok || enter) && !empty) {
        // Binding-store calls count players from 1, while p and the model's arrays count from 0.
        launcher_binds_rename_psx_gamepad(m, p + 1, s_rename_buf);
        s_rename_open = false;
    }
    if (!s_rename_open) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

void source_section(LauncherModel* m, const LauncherTheme* t, int p) {
    auto_child_begin("cfg_src", ImGui::GetContentRegionAvail().x, true);
    ImGui::TextColored(th_col(t->accent2), "%s %d", launcher_i18n_text("CONTROLLER - PLAYER"), p + 1);
    muted(t, launcher_i18n_text("Input source"));
    ImGui::SameLine(0, t->space_m);
    ImGui::SetNextItemWidth(200);
    if (ImGui::BeginCombo("##csrc", launcher_source_label(m, p))) {
        draw_source_selectables(m, p);
        ImGui::EndCombo();
    }
    if (psx_layout(m)) {
        // Read after the source combo, so a choice made this frame counts. Kept in a local so that
        // BeginDisabled and EndDisabled stay paired even if the delete call below changes the
        // player's pad.
        const bool pad = has_pad(m, p);
        if (!pad) ImGui::BeginDisabled();
        ImGui::SameLine();
        if (ImGui::Button("Rename Gamepad")) {
            // Seeds the field with the current name, so the popup starts from it and not from the
            // text of an earlier rename.
            lm_copy(s_rename_buf, sizeof s_rename_buf, m->pad_names[p]);
            s_rename_open = true;
        }
        ImGui::SameLine();
        // Right-aligns the 130 wide button. In a narrow panel the target would lie left of the
        // cursor, so the button then just follows Rename and does not overlap it.
        const float right = ImGui::GetWindowContentRegionMax().x - 130;
        if (right > ImGui::GetCursorPosX()) ImGui::SetCursorPosX(right);
        if (ImGui::Button("Delete Gamepad", ImVec2(130, 0))) launcher_binds_delete_psx_gamepad(m, p + 1);
        if (!pad) ImGui::EndDisabled();
        // Drawn after EndDisabled, so the popup's own controls are not greyed with the two
        // buttons.
        rename_modal(m, p);
    }
    muted(t, launcher_i18n_text("Deadzone"));
    ImGui::SameLine(0, t->space_m);
    int dz = m->settings.Deadzone[p];
    // The slider normally ends at 50, but a stored value above that widens it to 100 so the value
    // lies on its scale. A stored 70 gives 0 to 100; once dragged to 50 or less, the next frame
    // shows 0 to 50 again.
    const int top = dz > 50 ? 100 : 50;
    ImGui::SetNextItemWidth(240);
    if (ImGui::SliderInt("##dz", &dz, 0, top, "%d%%", ImGuiSliderFlags_AlwaysClamp))
        launcher_model_set_deadzone(m, p, dz);
    auto_child_end();
}

// The capture that is waiting on a PlayStation button of this mode's table.
bool table_capture(const LauncherModel* m, bool pad) {
    // Capture kind 1 waits for a key and kind 2 for a pad button. psx_tables indexes the button
    // names with capture_button, so numbers from 24 up are turned away here.
    return m->capture_player == m->selected_player && m->capture_button < 24 &&
        ((pad && m->capture_kind == 2) || (!pad && m->capture_kind == 1));
}

// Measures the widest button name and adds 20, with 90 as the least. A widest name of 60 gives 90,
// one of 84 gives 104.
float label_width(const LauncherModel* m) {
    float widest = 0;
    for (int b = 0; b < button_total(m); ++b)
        widest = std::max(widest, ImGui::CalcTextSize(m->profile->buttons[b].name).x);
    return std::max(90.0f, widest + 20);
}

void cell_label(const LauncherModel* m, const LauncherTheme* t, int b, float L) {
    // Inside a table SameLine's offset counts from the column, the cursor position from the window.
    const float x = ImGui::GetCursorPosX();
    // Lowers the text to the baseline of the framed button that follows on the same line.
    ImGui::AlignTextToFramePadding();
    muted(t, m->profile->buttons[b].name);
    ImGui::SameLine();
    // Counts from where the label began, not from where it ended, so the buttons of a column line
    // up whatever the length of the names.
    ImGui::SetCursorPosX(x + L);
}

// A D-pad direction and the same direction of the left stick: the defaults give both one key on purpose.
bool stick_twin(const LauncherModel* m, int a, int b) {
    const char* x = m->profile->buttons[a].name;
    const char* y = m->profile->buttons[b].name;
    // Returns the same pointer when there is no prefix and one 8 characters further on when there
    // is, so comparing pointers below tells whether a name had it.
    const auto bare = [](const char* n) { return std::strncmp(n, "L-Stick ", 8) ? n : n + 8; };
    // True when exactly one of the two names has the prefix and the rest is equal: "L-Stick Up"
    // and "Up" are twins, while two stick directions or two plain buttons are not.
    return (x != bare(x)) != (y != bare(y)) && !std::strcmp(bare(x), bare(y));
}

// A key held by another button or slot of the player; who else holds it (the stick twin too, when asked).
std::string key_owners(const LauncherModel* m, int p, int b, int slot, const char* name, bool twins = true) {
    std::string others;
    for (int o = 0; o < button_total(m); ++o)
        for (int s = 0; s < 2; ++s) {
            // Skips only the slot being asked about. The other slot of the same button still
            // counts, so one key in both slots of a button is reported as shared.
            if ((o == b && s == slot) || (!twins && stick_twin(m, o, b))) continue;
            // Keys are compared by label text, so the caller must leave unbound slots out;
            // otherwise all the unbound ones would match each other.
            if (std::strcmp(name, s ? m->alt_key_labels[p][o] : m->key_labels[p][o])) continue;
            std::string one = std::string(others.empty() ? "" : ", ") + m->profile->buttons[o].name;
            // Keeps the list to 159 characters. A name that does not fit is left out whole, and a
            // shorter one after it may still go in.
            if (others.size() + one.size() <= 159) others += one;
        }
    return others;
}

// One key button for one slot. A left click arms the capture through the model, a right click
// clears the slot, and the colour and tooltip report who else uses the key.
void key_cell(LauncherModel* m, const LauncherTheme* t, int p, int b, int slot, float width) {
    const char* stored = slot ? m->alt_key_labels[p][b] : m->key_labels[p][b];
    const char* name = stored[0] ? stored : "(unbound)";
    // An empty label and the literal text "(unbound)" both mean no key, since name has already
    // replaced the first by the second.
    const bool unbound = !std::strcmp(name, "(unbound)");
    const bool capturing =
        m->capture_kind == 1 && m->capture_player == p && m->capture_button == b && m->capture_slot == slot;
    std::string owners, clash;
    const char* shortcut = nullptr;
    if (!capturing && !unbound) {
        owners = key_owners(m, p, b, slot, name);
        // owners includes the stick twin and feeds the tooltip; clash leaves it out and feeds the
        // colour. A D-pad direction sharing its key with the same stick direction is therefore
        // listed but not marked yellow.
        clash = key_owners(m, p, b, slot, name, false);
        // SDL returns 0 for a name it does not know. The range test keeps that and anything from
        // 512 up from indexing key_usage.
        const SDL_Scancode sc = SDL_GetScancodeFromName(name);
        if (sc > 0 && sc < 512 && m->key_usage[sc] && *m->key_usage[sc]) shortcut = m->key_usage[sc];
    }
    char label[64];
    // ImGui builds the id from the part starting at the three hash signs, so the button stays the
    // same widget while its text changes from a key name to the prompt. The slot number separates
    // the two buttons of a cell.
    std::snprintf(label, sizeof label, "%s###bind%d", capturing ? "Press a key" : (unbound && slot ? "-" : name), slot);
    // Counts the pushes, zero or one, so the pop below matches. Capturing wins over a clash, and a
    // clash over the muted look of an empty alternate slot.
    int colours = 0;
    if (capturing) ImGui::PushStyleColor(ImGuiCol_Button, th_col(t->accent)), ++colours;
    else if (!clash.empty() || shortcut) ImGui::PushStyleColor(ImGuiCol_Text, th_col(t->warn)), ++colours;
    else if (unbound && slot) ImGui::PushStyleColor(ImGuiCol_Text, th_col(t->text_muted)), ++colours;
    // ImGui reads a width of zero as automatic and a negative one as an offset from the right
    // edge, so a very narrow cell is held at 1.
    if (ImGui::Button(label, ImVec2(std::max(1.0f, width), 0))) {
        // A click on one binding ends any running pass over all of them, so only this binding is
        // captured.
        m->capture_map_all = 0;
        launcher_model_begin_capture_slot(m, b, slot);
    }
    ImGui::PopStyleColor(colours);
    // Clears by storing 0, and only while no capture of any kind is waiting. ImGui's Button reacts
    // to the left mouse button alone, so the right one is tested here.
    if (!m->capture_kind && !unbound && ImGui::IsItemHovered() && ImGui::IsMouseReleased(ImGuiMouseButton_Right))
        launcher_binds_set_button_slot(m, p + 1, b, slot, 0);
    // Focus counts as well as hovering, so the tip also appears when moving with the keyboard or a
    // pad.
    if (!capturing && (ImGui::IsItemHovered() || ImGui::IsItemFocused())) {
        std::string tip = std::string(slot ? "Alternate" : "Primary") + " binding \xC2\xB7 " + name;
        if (!owners.empty()) tip += "\nAlso bound to " + owners;
        if (shortcut) tip += std::string("\nAlso used by the ") + shortcut + " runtime shortcut";
        ImGui::SetTooltip("%s", tip.c_str());
    }
}

// The pad counterpart of key_cell, with one button per binding. Row b of codes holds the counts[b]
// inputs decoded from its label, and the rows of the other buttons must be filled too because each
// is compared.
void pad_cell(LauncherModel* m, const LauncherTheme* t, int p, int b, float width, int codes[24][8],
              const int* counts) {
    const bool capturing = m->capture_kind == 2 && m->capture_player == p && m->capture_button == b;
    std::string shared, runtime;
    bool clash = false;
    if (!capturing) {
        for (int o = 0; o < button_total(m); ++o) {
            if (o == b) continue;
            bool common = false;
            // Two buttons clash when any input of one equals any input of the other: codes 5 and
            // 12 against 12 alone share one.
            for (int i = 0; i < counts[b] && !common; ++i)
                for (int j = 0; j < counts[o]; ++j) common = common || codes[b][i] == codes[o][j];
            if (common) shared += std::string(shared.empty() ? "" : ", ") + m->profile->buttons[o].name;
            clash = clash || (common && !stick_twin(m, o, b));
        }
        // Host shortcuts are checked against player 1's pad only. direct_shortcut counts from 1,
        // so a value of 1 means shortcut 0 and a value of 0 matches none.
        for (int s = 0; p == 0 && s < m->host_shortcut_count && s < 4; ++s) {
            const bool direct = m->game.direct_shortcut == s + 1;
            bool hit = false;
            for (int i = 0; i < counts[b]; ++i)
                hit = hit || psx_pad_code_conflicts(codes[b][i], m->settings.AssistPads[s], direct);
            if (hit) runtime += std::string(runtime.empty() ? "" : ", ") + kShortcutNames[s];
        }
    }
    const char* text = m->pad_labels[p][b][0] ? m->pad_labels[p][b] : "(unbound)";
    char label[300];
    std::snprintf(label, sizeof label, "%s###pad",
                  capturing ? (m->capture_wait_release ? "Release button" : "Press a button") : text);
    int colours = 0;
    if (capturing) ImGui::PushStyleColor(ImGuiCol_Button, th_col(t->accent)), ++colours;
    else if (clash || !runtime.empty()) ImGui::PushStyleColor(ImGuiCol_Text, th_col(t->warn)), ++colours;
    if (ImGui::Button(label, ImVec2(std::max(1.0f, width), 0))) {
        // Both flags are cleared before arming, so neither a pass over all bindings nor an old
        // wait for release carries over.
        m->capture_map_all = m->capture_wait_release = 0;
        launcher_model_begin_pad_capture(m, b);
        const int32_t pad = launcher_capture_player_pad(m);
        // If the pad is still held when the capture starts, the capture first waits for release;
        // otherwise the held button could be taken as the new binding. The kind is tested again
        // because the call above may not have armed one.
        if (m->capture_kind == 2 && pad >= 0 && !launcher_input_gamepad_at_rest(pad)) m->capture_wait_release = 1;
    }
    ImGui::PopStyleColor(colours);
    if (!capturing && (ImGui::IsItemHovered() || ImGui::IsItemFocused())) {
        std::string tip = text;
        if (!shared.empty()) tip += "\nAlso bound to " + shared;
        if (!runtime.empty()) tip += "\nAlso used by runtime shortcuts \xC2\xB7 " + runtime;
        ImGui::SetTooltip("%s", tip.c_str());
    }
}

void psx_tables(LauncherModel* m, const LauncherTheme* t, int p) {
    const bool pad = m->settings.Source[p] == 2 && m->settings.Guid[p][0];
    ImGui::TextColored(th_col(t->accent2), pad ? "GAMEPAD BINDINGS - PLAYER %d" : "KEYBOARD BINDINGS - PLAYER %d",
                       p + 1);
    char help[160];
    if (table_capture(m, pad)) {
        const char* target = m->profile->buttons[m->capture_button].name;
        if (pad && m->capture_wait_release)
            std::snprintf(help, sizeof help, "Release the button to map %s. Esc cancels.", target);
        else if (pad)
            std::snprintf(help, sizeof help,
                          "Map %s. Hold and release B/Circle or press Esc to cancel. Backspace clears.", target);
        else std::snprintf(help, sizeof help, "Map %s. Esc or B/Circle cancels. Backspace clears.", target);
    } else {
        std::snprintf(help, sizeof help, "%s",
                      pad ? "Select a binding and press a controller button."
                          : "Select a binding and press a key. Right-click a binding to clear it.");
    }
    ImGui::TextWrapped("%s", help);
    ImGui::TextColored(th_col(t->warn),
                       "Yellow bindings share an input or runtime shortcut (a D-pad direction and "
                       "the same left-stick direction may share one).");
    const float L = label_width(m);
    // Rows come from an integer division, so the column count must divide 24 for every button to
    // get a cell: 2 columns give 12 rows, 3 give 8.
    const int columns = psx_bind_columns(ImGui::GetContentRegionAvail().x, L, !pad);
    const int rows = 24 / columns;
    // Decoded once per frame for the whole table, before any cell is drawn, since each pad cell
    // compares its inputs with those of every other button.
    int codes[24][8] = {}, counts[24] = {};
    if (pad)
        for (int b = 0; b < button_total(m); ++b) counts[b] = psx_pad_sources(m->pad_labels[p][b], codes[b], 8);
    if (ImGui::BeginTable(pad ? "psx_pad_binds" : "psx_key_binds", columns, ImGuiTableFlags_SizingStretchSame)) {
        const float padding = 2 * ImGui::GetStyle().CellPadding.x;
        for (int r = 0; r < rows; ++r) {
            ImGui::TableNextRow();
            for (int c = 0; c < columns; ++c) {
                ImGui::TableNextColumn();
                const int b = psx_bind_cell_button(r, c, columns);
                // The column has already been entered, so a cell without a button stays blank and
                // the grid keeps its shape.
                if (b < 0 || b >= button_total(m)) continue;
                // The cells repeat the same button ids, so the button number is what keeps them
                // apart.
                ImGui::PushID(b);
                // The padding added here is taken off again below. With 300 available and labels
                // of 100, a pad button gets 300 - 100 - 16 = 184.
                const float cell = ImGui::GetContentRegionAvail().x + padding;
                cell_label(m, t, b, L);
                if (pad) {
                    pad_cell(m, t, p, b, cell - padding - L - 16, codes, counts);
                } else {
                    // Two buttons share the room after the label, a gap of 6 and a margin of 16:
                    // with 300 available and labels of 100, each gets (300 - 100 - 22) / 2 = 89.
                    const float w = ((cell - padding) - L - 6 - 16) / 2;
                    key_cell(m, t, p, b, 0, w);
                    ImGui::SameLine(0, 6);
                    key_cell(m, t, p, b, 1, w);
                }
                ImGui::PopID();
            }
        }
        ImGui::EndTable();
    }
    if (ImGui::Button("Map All Bindings")) {
        launcher_model_begin_map_all(m);
        const int32_t id = launcher_capture_player_pad(m);
        // The same wait for release as in pad_cell, for the first button of the pass.
        if (pad && m->capture_kind == 2 && id >= 0 && !launcher_input_gamepad_at_rest(id)) m->capture_wait_release = 1;
    }
    ImGui::SameLine();
    if (ImGui::Button("Reset to Defaults")) launcher_binds_reset_player(m, p + 1);
    // The keyboard table ends with its profile row where the player supports one; the save button
    // below is for pads only.
    if (!pad) {
        if (launcher_binds_kb_profiles_supported(m, p + 1)) {
            draw_kb_profile_row(m, t, p);
            draw_kb_load_file_button(m, p);
            draw_kb_profile_notes(t);
        }
        return;
    }
    // The right edge of the Reset button, so it must be read before another item is drawn. Item
    // rectangles are in screen coordinates; taking off the window position makes it comparable
    // with SetCursorPosX.
    const float prev_end = ImGui::GetItemRectMax().x - ImGui::GetWindowPos().x;
    ImGui::SameLine();
    const float save_x = std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - 120);
    const double now = ImGui::GetTime();
    const char* saved = "Input Profile Saved!";
    const float saved_w = ImGui::CalcTextSize(saved).x;
    const bool notice = now < s_profile_saved_until;
    // The notice goes left of the save button if it clears Reset by 8, otherwise after the button.
    // With the button at 600 and a text of 140 it would start at 444, so Reset must end at 436 or
    // earlier.
    const bool before = notice && save_x - 16 - saved_w >= prev_end + 8;
    if (before) {
        ImGui::SetCursorPosX(save_x - 16 - saved_w);
        ImGui::TextColored(th_col(t->accent2), "%s", saved);
        ImGui::SameLine();
    }
    ImGui::SetCursorPosX(save_x);
    if (ImGui::Button("Save Profile", ImVec2(120, 0))) {
        launcher_binds_save_psx_gamepad(m, p + 1);
        // notice was worked out before the click, so the text first appears on the next frame and
        // stays about 2.5 seconds.
        s_profile_saved_until = now + 2.5;
    }
    if (notice && !before) {
        ImGui::SameLine();
        ImGui::TextColored(th_col(t->accent2), "%s", saved);
    }
}

// Other consoles' keyboard table: one key per button.
void generic_table(LauncherModel* m, const LauncherTheme* t, int p) {
    ImGui::TextColored(th_col(t->accent2), "KEYBOARD BINDINGS - PLAYER %d", p + 1);
    if (!ImGui::BeginTable("binds", 2, ImGuiTableFlags_SizingFixedFit)) return;
    for (int b = 0; b < button_total(m); ++b) {
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        muted(t, m->profile->buttons[b].name);
        ImGui::TableNextColumn();
        ImGui::PushID(b);
        const bool capturing = m->capture_kind == 1 && m->capture_button == b;
        // The joined string is a temporary that lives until the whole condition has been
        // evaluated, so its pointer is valid during the Button call.
        if (ImGui::Button(capturing ? "[ press a key... ]###k" : (std::string(m->key_labels[p][b]) + "###k").c_str(),
                          ImVec2(160, 0)))
            launcher_model_begin_capture(m, b);
        ImGui::PopID();
    }
    ImGui::EndTable();
    if (ImGui::Button("Reset to Defaults")) launcher_binds_reset_player(m, p + 1);
}

void fast_forward_controls(LauncherModel* m) {
    const int scale = m->game.fast_forward_scale, lo = m->game.fast_forward_min, hi = m->game.fast_forward_max;
    // Speeds are stored as whole numerators over scale: with a scale of 10, a stored 25 is 2.5x.
    // Without a usable scale and range nothing is drawn, which also keeps scale from being a zero
    // divisor.
    if (scale < 2 || hi <= lo) return;
    ImGui::Separator();
    ImGui::TextUnformatted("FAST FORWARD");
    float v = float(m->settings.FastForwardSpeed) / float(scale);
    // Slider and number field both store through here. A negative numerator means the speed was
    // not accepted, and the setting stays as it was.
    const auto store = [&](double speed) {
        const int n = fast_forward_numerator(speed, scale, lo, hi);
        if (n >= 0) m->settings.FastForwardSpeed = n;
    };
    ImGui::SetNextItemWidth(200);
    if (ImGui::SliderFloat("##ff_slider", &v, float(lo) / scale, float(hi) / scale, "%.1fx")) store(v);
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip(
            "Set fast-forward speed in 0.1 steps. Music and sound also speed up. Normal play remains at the "
            "original speed.");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(120);
    // Read again from the settings, so the field already shows what the slider stored this frame.
    double typed = double(m->settings.FastForwardSpeed) / scale;
    if (ImGui::InputDouble("Speed", &typed, 0.1, 1.0, "%.1f")) store(typed);
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("Enter a target speed from 1.0x to 5.0x. Actual speed depends on your PC.");
    for (int k = 2; k <= 5; ++k) {
        char label[8];
        std::snprintf(label, sizeof label, "%dx", k);
        if (k > 2) ImGui::SameLine();
        // A preset outside the game's range is still drawn, but clicking it changes nothing.
        if (ImGui::Button(label) && scale * k >= lo && scale * k <= hi) m->settings.FastForwardSpeed = scale * k;
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Select this fast-forward speed preset.");
    }
    ImGui::SameLine();
    static const char* const kModes[] = {"Hold", "Toggle"};
    // Any value other than zero counts as Toggle, which keeps the index within the two names.
    const int mode = m->settings.FastForwardMode ? 1 : 0;
    ImGui::SetNextItemWidth(120);
    if (ImGui::BeginCombo("Shortcut mode", kModes[mode])) {
        for (int i = 0; i < 2; ++i)
            if (ImGui::Selectable(kModes[i], mode == i)) m->settings.FastForwardMode = i;
        ImGui::EndCombo();
    }
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("Hold: fast-forward while pressed. Toggle: press once to start and again to stop.");
    ImGui::TextWrapped(
        "Target speed: 1.0x to 5.0x in 0.1 steps. Actual speed depends on hardware. Fast-forward Toggle "
        "always switches on/off independently.");
}

// The pad text of a shortcut: single buttons and axes fire with Select held on this console.
std::string shortcut_pad_text(const LauncherModel* m, int i) {
    char code[96];
    settings_pad_label(m->settings.AssistPads[i], code, sizeof code);
    const int c = m->settings.AssistPads[i];
    // Codes 1 to 999 are the single inputs that get the prefix; any other code is printed as its
    // plain label.
    return (is_psx(m) && c >= 1 && c <= 999 ? "select + " : "") + std::string(code);
}

void shortcut_notes(LauncherModel* m, const LauncherTheme* t, bool column) {
    bool single = false;
    for (int i = 0; i < m->host_shortcut_count && i < 4; ++i)
        single |= m->settings.AssistPads[i] >= 1 && m->settings.AssistPads[i] <= 999;
    if (column && is_psx(m) && single)
        wrapped(
            t->text_muted,
            "Single-button shortcuts fire with Select held; capture two buttons together for a chord without Select.");
    if (!column)
        wrapped(t->text_muted,
                m->settings.Source[0] == 2 ? "Controller shortcuts hidden: Player 1's gamepad is not connected."
                                           : "Controller shortcuts hidden: set Player 1's input source to a gamepad.");
    if (ImGui::Button("Reset Host Shortcuts")) {
        launcher_model_reset_assist_bindings(m);
        // Runs after the model's reset, so the binding store receives the restored keys and not
        // the old ones.
        for (int i = 0; i < m->host_shortcut_count && i < 4; ++i)
            launcher_binds_set_assist_key(m, i, m->settings.AssistKeys[i]);
    }
    if (m->capture_kind == 4 || m->capture_kind == 5)
        ImGui::TextColored(th_col(t->warn), "Listening... (Esc cancels, Backspace unbinds)");
}

// One row per shortcut: its name, its key and, with the column, its pad input; a click arms the capture.
void shortcut_rows(LauncherModel* m, int n, bool column, float width, const char* key_wait, const char* pad_wait) {
    for (int i = 0; i < n; ++i) {
        ImGui::TableNextRow();
        ImGui::PushID(i);
        ImGui::TableNextColumn();
        ImGui::TextUnformatted(kShortcutNames[i]);
        ImGui::TableNextColumn();
        // For kinds 4 and 5, the shortcut key and pad captures, capture_button holds a shortcut
        // number and not a button of the profile.
        const bool keying = m->capture_kind == 4 && m->capture_button == i;
        const std::string key =
            std::string(keying ? key_wait : settings_key_label(m->settings.AssistKeys[i])) + "###key";
        if (ImGui::Button(key.c_str(), ImVec2(width, 0))) launcher_model_begin_assist_capture(m, i, false);
        if (column) {
            ImGui::TableNextColumn();
            const bool padding = m->capture_kind == 5 && m->capture_button == i;
            const std::string pad = (padding ? std::string(pad_wait) : shortcut_pad_text(m, i)) + "###pad";
            if (ImGui::Button(pad.c_str(), ImVec2(width, 0))) launcher_model_begin_assist_capture(m, i, true);
        }
        ImGui::PopID();
    }
}

void shortcut_section(LauncherModel* m, const LauncherTheme* t) {
    ImGui::TextColored(th_col(t->accent2), "HOST SHORTCUTS");
    ImGui::SameLine();
    muted(t, "(keyboard and controller)");
    fast_forward_controls(m);
    // This console shows the Controller column only while player 1's pad is connected; the others
    // always show it. Without it, shortcut_notes explains why.
    const bool column = !is_psx(m) || player1_pad_live(m);
    const int n = std::min(m->host_shortcut_count, 4);
    // The count must agree with the cells shortcut_rows fills, or its cells would slip into the
    // wrong columns.
    if (ImGui::BeginTable("controller_assist_binds", column ? 3 : 2,
                          ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchSame)) {
        ImGui::TableSetupColumn("Action");
        ImGui::TableSetupColumn("Keyboard");
        if (column) ImGui::TableSetupColumn("Controller");
        ImGui::TableHeadersRow();
        // A width of -1 stretches each button to the right edge of its column.
        shortcut_rows(m, n, column, -1, "[ key... ]", "[ button... ]");
        ImGui::EndTable();
    }
    shortcut_notes(m, t, column);
}

}  // namespace

void draw_controller_config_view(LauncherModel* m, const LauncherTheme* t) {
    // Keeps the player within 0 to 7 before it indexes the per-player arrays.
    const int p = std::clamp(m->selected_player, 0, 7);
    // Looks up the stored names when the chosen pad has none. The test is repeated each frame, so
    // it stops once a name is there.
    if (is_psx(m) && m->settings.Source[p] == 2 && m->settings.Guid[p][0] && !m->pad_names[p][0])
        launcher_binds_hydrate_psx_pad_names(m);
    source_section(m, t, p);
    // An empty string means the last save did not fail, so nothing is drawn.
    if (const char* failed = launcher_binds_save_failure(); *failed) wrapped(t->warn, failed);
    auto_child_begin("cfg_binds", ImGui::GetContentRegionAvail().x, true);
    if (psx_layout(m)) psx_tables(m, t, p);
    else generic_table(m, t, p);
    auto_child_end();
    if (m->host_shortcut_count > 0) {
        auto_child_begin("cfg_assist_binds", ImGui::GetContentRegionAvail().x, true);
        shortcut_section(m, t);
        auto_child_end();
    }
}
