// The dashboard's game, controller and memory-card panels, drawn into the cells the main screen gives them.
#include <imgui/imgui.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "launcher/input/launcher_binds.h"
#include "launcher/cards/card_service.h"
#include "launcher/cards/launcher_card_manager.h"
#include "launcher/input/launcher_input.h"
#include "launcher/screens/launcher_mod_features.h"
#include "launcher/app/launcher_model.h"
#include "launcher/cards/launcher_save_import.h"
#include "launcher/app/launcher_screens.h"
#include "launcher/look/launcher_theme.h"

// The height comes from a shared global, so it has to be set before this panel is drawn.
void panel_game_draw(LauncherModel* m, const LauncherTheme* t) { draw_game_panel(m, t, g_game_fill_h); }

namespace {

// Sources by the settings' codes; the mouse and the light gun plug into port 1 only.
const char* const kSourceNames[] = {"None", "Keyboard", "Gamepad", "PlayStation Mouse", "Light gun"};

// Turns a stored code into one this port accepts, so it can index kSourceNames. Port 0 takes 0 to
// 4 and the others 0 to 2; a 3 on the second port reads as 0, None.
int source_of(const LauncherModel* m, int port) {
    const int src = m->settings.Source[port];
    return src >= 0 && src <= (port == 0 ? 4 : 2) ? src : 0;
}

// A pad chosen for a player brings its stored name and deadzone along.
void choose_pad(LauncherModel* m, int port, int32_t instance, const char* name, const char* guid) {
    // The source is set first because the stored profile is looked up for the port's new pad, and
    // the refresh comes last so the labels follow both. An instance of 0 is passed for a pad that
    // is not plugged in.
    launcher_model_set_source(m, port, 2, instance, name, guid);
    launcher_binds_apply_psx_pad_profile(m, port);
    launcher_binds_refresh(m);
}

}  // namespace

// Shows a pad by its own name when it has one. The pointer may lead into the model's pad_names, so
// a caller that needs the text across a change of source must copy it.
const char* launcher_source_label(const LauncherModel* m, int port) {
    const int src = source_of(m, port);
    return src == 2 && m->pad_names[port][0] ? m->pad_names[port] : kSourceNames[src];
}

// Draws only the rows, so the caller must have a combo open. The controller view and the dashboard
// panel both use it, and each choice sets the source and then refreshes the bindings.
void draw_source_selectables(LauncherModel* m, int port) {
    int pad_count = 0;
    const LauncherGamepadInfo* pads = launcher_input_last_pads(&pad_count);
    const int players = launcher_model_player_count(m);
    // Taken once before the rows, so a click on an early row does not change which later ones are
    // drawn as selected this frame.
    const int src = source_of(m, port);
    if (ImGui::Selectable("None", src == 0))
        launcher_model_set_source(m, port, 0, 0, "", ""), launcher_binds_refresh(m);
    if (ImGui::Selectable("Keyboard", src == 1))
        launcher_model_set_source(m, port, 1, 0, "", ""), launcher_binds_refresh(m);
    // Connected pads first; a pad another player holds is not offered.
    for (int i = 0; i < pad_count; ++i) {
        bool taken = false;
        for (int o = 0; o < players; ++o)
            taken =
                taken || (o != port && m->settings.Source[o] == 2 && !std::strcmp(m->settings.Guid[o], pads[i].guid));
        // Two pads can carry the same name, so the list position keeps their rows apart.
        ImGui::PushID(i);
        // The taken pad stays visible but greyed, so the player can see that it is in use
        // elsewhere.
        if (taken) ImGui::BeginDisabled();
        if (ImGui::Selectable(pads[i].name, src == 2 && !std::strcmp(m->settings.Guid[port], pads[i].guid)))
            choose_pad(m, port, pads[i].instance, pads[i].name, pads[i].guid);
        if (taken) ImGui::EndDisabled();
        ImGui::PopID();
    }
    // Pads used before but not plugged in now: chosen, they are the player's once connected.
    char guid[40], label[64];
    for (int n = 0, known = launcher_binds_psx_known_count(); n < known; ++n) {
        // An entry that cannot be read or has no GUID is passed over, since the GUID is what
        // identifies the pad later.
        if (!launcher_binds_psx_known_at(m, n, guid, label) || !guid[0]) continue;
        bool plugged = false;
        for (int i = 0; i < pad_count; ++i) plugged = plugged || !std::strcmp(pads[i].guid, guid);
        // A plugged pad already has its row above. One that another player has claimed is left out
        // here, where a connected one would be greyed.
        if (plugged || psx_guid_claimed_by_other(m, port, guid)) continue;
        // The text after the two hash signs is not shown; it keeps the ids of equally named pads
        // different.
        const std::string shown = std::string(label) + " (not connected)##known" + std::to_string(n);
        if (ImGui::Selectable(shown.c_str(), src == 2 && !std::strcmp(m->settings.Guid[port], guid)))
            choose_pad(m, port, 0, label, guid);
    }
    // Handles a chosen pad that is neither connected nor in the known list. Without a row of its
    // own, the combo would open with nothing marked as selected.
    if (src == 2 && m->settings.Guid[port][0]) {
        bool connected = false, known = false;
        for (int i = 0; i < pad_count; ++i) connected = connected || !std::strcmp(m->settings.Guid[port], pads[i].guid);
        for (int n = 0, count = launcher_binds_psx_known_count(); n < count; ++n)
            known =
                known || (launcher_binds_psx_known_at(m, n, guid, label) && !std::strcmp(m->settings.Guid[port], guid));
        if (!connected && !known) {
            char stale[96];
            std::snprintf(stale, sizeof stale, "%s (disconnected)",
                          m->pad_names[port][0] ? m->pad_names[port] : "Gamepad");
            // The result is ignored: the row only shows the present choice, and clicking it
            // changes no setting.
            ImGui::Selectable(stale, true);
        }
    }
    if (!pad_count) {
        ImGui::BeginDisabled();
        ImGui::Selectable("(no gamepad connected)", false);
        ImGui::EndDisabled();
    }
    // Codes 3 and 4 are offered under the same port rule that source_of applies when it reads them
    // back.
    if (port == 0 && m->game.pointer_devices_offered) {
        if (ImGui::Selectable(kSourceNames[3], src == 3))
            launcher_model_set_source(m, port, 3, 0, "", ""), launcher_binds_refresh(m);
        if (ImGui::Selectable(kSourceNames[4], src == 4))
            launcher_model_set_source(m, port, 4, 0, "", ""), launcher_binds_refresh(m);
    }
}

void panel_controller_draw(LauncherModel* m, const LauncherTheme* t) {
    const int players = launcher_model_player_count(m);
    bool on[8] = {};
    int ports[8];
    // The loop stops at 8, the size of both arrays. A tab is marked on when its player has any
    // source other than None.
    for (int p = 0; p < players && p < 8; ++p) on[p] = m->settings.Source[p] != 0, ports[p] = p;
    const float W = ImGui::GetContentRegionAvail().x;
    // The tab is kept in the model's selected_player, the same field the controller configuration
    // view reads, so both show the same player.
    m->selected_player = vui_player_tabs(players, m->selected_player, on, W, dash_tabs_look(t), "Player", ports);
    const int port = m->selected_player;
    char id[16];
    std::snprintf(id, sizeof id, "player%d", port);
    auto_child_begin(id, W, true);
    // The controls below use the same ids for every player; the port keeps their ImGui state
    // apart.
    ImGui::PushID(port);
    char title[40];
    std::snprintf(title, sizeof title, "%s %d", launcher_i18n_text("PLAYER"), port + 1);
    eyebrow_tracked(title);
    const float A = ImGui::GetContentRegionAvail().x;
    const bool wide = A >= 480;
    // The digital picture is used only for pad type 2 and only if it loaded. Without the analog
    // picture, the plain g_pad is used whatever the type.
    const LauncherTexture& pic =
        g_pad_analog.id ? (m->settings.PadType[port] == 2 && g_pad_digital.id ? g_pad_digital : g_pad_analog) : g_pad;
    const ImVec2 top = ImGui::GetCursorPos();
    // From 480 up, the picture stands on the left and the controls form a group starting 150 to
    // its right; below that, the picture sits above them.
    if (wide) {
        image_fit_centered(pic, 132, 86, 132);
        ImGui::SetCursorPos(ImVec2(top.x + 150, top.y));
        ImGui::BeginGroup();
    } else {
        image_fit_centered(pic, 120, 78, A);
        ImGui::Dummy(ImVec2(0, 6));
    }
    // In the narrow layout the type box takes 40 percent and the input box the rest: with 408
    // available and a spacing of 8, they get 160 and 240.
    const float T = wide ? 150 : 0.4f * (A - ImGui::GetStyle().ItemSpacing.x);
    // In the wide layout the input box takes what the picture and type box leave, up to 300. With
    // a spacing of 8, a panel of 480 leaves 172, and the limit is reached at 608.
    const float input_w = wide ? std::min(300.0f, A - 150 - ImGui::GetStyle().ItemSpacing.x - 150)
                               : (A - ImGui::GetStyle().ItemSpacing.x) - T;
    ImGui::TextColored(th_col(t->text_muted), "Type");
    ImGui::SameLine(wide ? 150 + T + ImGui::GetStyle().ItemSpacing.x : T + ImGui::GetStyle().ItemSpacing.x);
    ImGui::TextColored(th_col(t->text_muted), "Input");
    // The pad types by the settings' codes 1..3; the NeGcon is the twisting pad.
    static const char* const kModes[] = {"Auto", "D-Pad", "NeGcon"};
    ImGui::SetNextItemWidth(T);
    // Codes 1 to 3 become indices 0 to 2. Any other stored code is shown as Auto, but the setting
    // changes only when a row is picked.
    const int mode =
        m->settings.PadType[port] >= 1 && m->settings.PadType[port] <= 3 ? m->settings.PadType[port] - 1 : 0;
    if (ImGui::BeginCombo("##padtype", kModes[mode])) {
        for (int i = 0; i < 3; ++i)
            if (ImGui::Selectable(kModes[i], mode == i)) m->settings.PadType[port] = i + 1;
        ImGui::EndCombo();
    }
    ImGui::SameLine();
    const int src = source_of(m, port);
    char preview[96];
    // Copied because the label may point into the model, which a choice inside the combo can
    // change.
    std::snprintf(preview, sizeof preview, "%s", launcher_source_label(m, port));
    ImGui::SetNextItemWidth(input_w);
    if (ImGui::BeginCombo("##src", preview)) {
        draw_source_selectables(m, port);
        ImGui::EndCombo();
    }
    ImGui::Dummy(ImVec2(0, 6));
    if (ImGui::Button(launcher_i18n_text("Configure"),
                      ImVec2(wide ? 150 : (A - ImGui::GetStyle().ItemSpacing.x) / 2, 32))) {
        m->selected_player = port;
        launcher_model_set_view(m, 2);
    }
    ImGui::SameLine(0, wide ? 16 : ImGui::GetStyle().ItemSpacing.x);
    // Centres the line on the 32 high button beside it: a text height of 16 moves it down by 8.
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (32 - ImGui::GetTextLineHeight()) / 2);
    // The dot and its text follow the source code alone: anything other than None lights them.
    const bool live = src != 0;
    draw_dot(live, t->good, t->text_muted);
    ImGui::TextColored(th_col(live ? t->good : t->text_muted), "%s",
                       launcher_i18n_text(live ? "connected" : "not assigned"));
    draw_multitap_box(m, t);
    if (port > 0 && m->game.local_players == 1) {
        // A wrap position of 0 wraps at the right edge of the window, which TextColored would not
        // do by itself.
        ImGui::PushTextWrapPos(0);
        ImGui::TextColored(
            th_col(t->text_muted), "%s",
            launcher_i18n_text("This build plays with one local player: port 2 stays empty in the game."));
        ImGui::PopTextWrapPos();
    }
    if (wide) {
        ImGui::EndGroup();
        // If the controls end above the foot of the 86 high picture, the cursor is moved down so
        // that what follows does not overlap it.
        if (ImGui::GetCursorPosY() < top.y + 86) ImGui::SetCursorPosY(top.y + 86);
    }
    ImGui::PopID();
    auto_child_end();
}

namespace {

// Fifteen squares in a line, the used blocks in the accent colour.
void memcard_block_strip(const LauncherTheme* t, uint16_t used) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 o = ImGui::GetCursorScreenPos();
    // Fifteen squares have fourteen gaps of 4, together 56. A width of 206 gives squares of 10,
    // and from 326 up they stay at 18.
    const float d = std::min(18.0f, (ImGui::GetContentRegionAvail().x - 56) / 15);
    for (int b = 0; b < 15; ++b) {
        const ImVec2 a(o.x + b * (d + 4), o.y);
        // Bit b stands for block b, lowest first: a value of 5 lights the first and third squares.
        dl->AddRectFilled(a, ImVec2(a.x + d, a.y + d), (used >> b) & 1 ? th_u32(t->accent) : th_u32(t->control), 3.0f);
        dl->AddRect(a, ImVec2(a.x + d, a.y + d), th_u32(t->border), 3.0f);
    }
    // Shapes added to the draw list do not move the cursor, so the strip's room is claimed here.
    ImGui::Dummy(ImVec2(15 * d + 56, d));
}

const char* const kCardPatterns[] = {"*.mcd", "*.mcr", "*.mc"};

// The picks are answered in callbacks that may run after this function returns. They hold the
// model pointer and the slot by value, so the model must outlive an open picker.
void memcard_browse_new(LauncherModel* m, int slot, float w, float h) {
    if (ImGui::Button("Browse##card", ImVec2(w, h)))
        ui_pick_file(m, "Select memory card image", {std::begin(kCardPatterns), std::end(kCardPatterns)},
                     "PS1 memory card (.mcd .mcr .mc)", [m, slot](const char* p) {
                         if (p) launcher_model_set_card_path(m, slot, p);
                     });
    // Falls back to 16 when no theme is set.
    ImGui::SameLine(0, g_th ? g_th->space_m : 16);
    if (ImGui::Button("New##card", ImVec2(w, h))) {
        PickRequest r;
        r.kind = 1;
        r.title = "Create new memory card";
        r.patterns = {std::begin(kCardPatterns), std::end(kCardPatterns)};
        r.description = "PS1 memory card (.mcd)";
        r.start_path = launcher_model_card_path(m, slot);
        // The card's own question follows (with the old card kept as .bak): the browser asks none of its own.
        r.replace_asked_after = true;
        r.on_pick = [m, slot](const char* p) {
            // A null path means nothing was picked, and the slot keeps its card.
            if (!p) return;
            // The slot's own card is replaced only after its question (the old file kept as .bak);
            // a new card goes nowhere else a file already is.
            std::error_code ec;
            // Compares the files themselves, so another spelling of the same path still matches.
            // With the error code it does not throw; if the slot's file does not exist the result
            // is false and the pick is handled as a new path.
            if (std::filesystem::equivalent(p, launcher_model_card_path(m, slot), ec))
                launcher_model_new_memcard(m, slot);
            else launcher_model_new_memcard_at(m, slot, p);
        };
        ui_pick(m, std::move(r));
    }
}

// The card's file name, or a numbered title when the slot has no path. It returns a string of its
// own, so neither the path nor the local buffer has to outlive the call.
std::string card_title(const LauncherModel* m, int slot) {
    const char* path = launcher_model_card_path(m, slot);
    const char* name = file_part(path);
    if (name[0]) return name;
    char t[40];
    std::snprintf(t, sizeof t, "%s %d", launcher_i18n_text("Memory Card"), slot + 1);
    return t;
}

}  // namespace

void panel_save_draw(LauncherModel* m, const LauncherTheme* t) {
    auto_child_begin("save", ImGui::GetContentRegionAvail().x, true);
    eyebrow_tracked("MEMORY CARDS");
    // The manager is offered only for version 1 of the card service, the one this code was written
    // against.
    if (m->game.card_service && m->game.card_service->version == 1) {
        if (ImGui::Button("Memory Card Manager") && !card_manager_ui::open) card_manager_ui::open_from_model(m);
        // Shown only while the manager is closed.
        if (!card_manager_ui::open && !card_manager_ui::notice.empty())
            ImGui::TextColored(th_col(t->warn), "%s", card_manager_ui::notice.c_str());
        ImGui::Spacing();
    }
    const int tabs = launcher_model_card_tabs(m);
    char labels[2][48];
    // Labels and states are built for two slots whatever the tab count, so
    // launcher_model_card_tabs must not return more than two.
    const char* label_ptrs[2] = {labels[0], labels[1]};
    bool states[2];
    for (int i = 0; i < 2; ++i) {
        std::snprintf(labels[i], sizeof labels[i], "%s %d · %d/15", launcher_i18n_text("Card"), i + 1,
                      launcher_model_card_blocks_used(m, i));
        states[i] = m->settings.MemcardEnabled[i] != 0;
    }
    m->card_tab_index = vui_tab_rows("card_tabs", tabs, m->card_tab_index, label_ptrs, states,
                                     ImGui::GetContentRegionAvail().x, dash_tabs_look(t), 2, 0, nullptr, nullptr);
    const int slot = m->card_tab_index;
    // Checked before the slot indexes any per-card array. The child opened above still has to be
    // ended on this way out.
    if (slot < 0 || slot >= tabs) {
        auto_child_end();
        return;
    }
    ImGui::PushID(slot);
    const bool enabled = m->settings.MemcardEnabled[slot] != 0;
    const float A = ImGui::GetContentRegionAvail().x;
    const bool wide = A >= 480;
    const ImVec2 top = ImGui::GetCursorPos();
    // The width follows the picture's proportions at a height of 108: a 200 by 240 texture gives
    // 90. Without a texture, a fixed width is reserved so the rest of the layout keeps its place.
    const float img_h = 108,
                img_w = g_memcard.id && g_memcard.height ? 108.0f * g_memcard.width / g_memcard.height : 97.46341f;
    if (g_memcard.id) image_fit_centered(g_memcard, img_w, img_h, img_w);
    else ImGui::Dummy(ImVec2(img_w, img_h));
    if (wide) {
        ImGui::SetCursorPos(ImVec2(top.x + img_w + 18, top.y));
        ImGui::BeginGroup();
    }
    bool on = enabled;
    // The checkbox changes a local copy and the model does the switching, so the rest of this
    // frame is still drawn with the earlier state.
    if (ImGui::Checkbox("Enabled", &on)) launcher_model_toggle_memcard(m, slot);
    ImGui::SameLine(0, 16);
    const std::string title = card_title(m, slot);
    ImGui::TextColored(th_col(enabled ? t->accent : t->text_muted), "%s", title.c_str());
    if (ImGui::IsItemHovered() && launcher_model_card_path(m, slot)[0])
        ImGui::SetTooltip("%s", launcher_model_card_path(m, slot));
    ImGui::SameLine(0, 12);
    ImGui::TextColored(th_col(t->text_muted), "%d / 15", launcher_model_card_blocks_used(m, slot));
    ImGui::Dummy(ImVec2(0, 4));
    // Multiplies the current alpha, so an outer fade is kept. This only dims: the block strip and
    // buttons of a card that is off look faded, but the buttons still work.
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * (enabled ? 1.0f : 0.4f));
    memcard_block_strip(t, m->memcard_block_flags[slot]);
    ImGui::Dummy(ImVec2(0, 6));
    // In the narrow layout two buttons and the gap fill the row: 316 with a gap of 16 gives 150
    // each.
    memcard_browse_new(m, slot, wide ? 150 : (A - t->space_m) / 2, 32);
    ImGui::PopStyleVar();
    if (wide) {
        ImGui::EndGroup();
        if (ImGui::GetCursorPosY() < top.y + img_h) ImGui::SetCursorPosY(top.y + img_h);
    }
    if (m->memcard_exists[slot] && !m->memcard_valid[slot]) ImGui::TextColored(th_col(t->warn), "Not a formatted card");
    // A save from another card file comes in through the check and the "Import save?" dialog.
    ImGui::BeginDisabled(launcher_jobs_busy() || m->save_import_request != 0);
    if (ImGui::Button("Import save...")) {
        VantroLauncherCSaveImportRecord r;
        // Opens no picker when the model has no import to offer for this slot.
        if (launcher_model_save_import_get(m, slot, &r)) {
            std::vector<std::string> pats;
            // Null patterns are skipped and the rest copied into strings, because the request is
            // handed on while r ends with this block.
            for (int i = 0; i < r.pattern_count; ++i)
                if (r.patterns[i]) pats.emplace_back(r.patterns[i]);
            PickRequest req;
            req.title = "Choose a native save";
            req.patterns = std::move(pats);
            req.description = r.description ? r.description : "";
            req.start_path = r.path;
            req.on_pick = [m, slot](const char* p) {
                // Tested again at the time of the pick, because a job may have started while the
                // picker was open.
                if (p && !launcher_jobs_busy()) launcher_model_save_import_preview(m, slot, p);
            };
            ui_pick(m, std::move(req));
        }
    }
    ImGui::EndDisabled();
    // A pending replacement asks in its own dialog (the main screen's); only its outcome shows here.
    if (m->memcard_message[slot][0] && !m->memcard_confirm[slot]) ImGui::TextWrapped("%s", m->memcard_message[slot]);
    // The message belongs to the slot the import was for, so it does not appear under the other
    // card's tab.
    if (m->save_import_message[0] && m->save_import_source == slot)
        ImGui::TextColored(th_col(t->warn), "%s", m->save_import_message);
    ImGui::PopID();
    auto_child_end();
    const VantroLauncherCModProvider* mods = m->game.mod_provider;
    // The section needs a provider with all three calls; if one is missing, nothing is drawn.
    if (mods && mods->feature_count && mods->feature_get && mods->feature_enable) {
        // Its list scrolls in a card of its own height; its note takes only the room it needs.
        if (launcher_quick_mod_count(m) > 0) {
            ImGui::BeginChild("mcp_quick", ImVec2(ImGui::GetContentRegionAvail().x, 250), true);
            draw_quick_mods(m);
            ImGui::EndChild();
        } else {
            auto_child_begin("mcp_quick", ImGui::GetContentRegionAvail().x, true);
            draw_quick_mods(m);
            auto_child_end();
        }
    }
}
