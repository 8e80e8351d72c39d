// The launcher's main screen: one borderless window over the backdrop with
// the header and its view switches, the body of the current view, the footer
// with Play, and the confirmation dialogs drawn after it.
#include <cstdio>
#include <cstring>

#include "launcher/app/launcher_commit.h"
#include "launcher/app/launcher_host_iface.h"
#include "launcher/app/launcher_model.h"
#include "launcher/jobs/launcher_toolchain.h"
#include "launcher/app/launcher_panels.h"
#include "launcher/app/launcher_screens.h"
#include "vantro_launcher_mods.h"

namespace {

// Draws the whole main screen each frame from the model: header, body, footer, then dialogs,
// inside one window that fills the viewport. m->view selects the body in draw_ui and the header's
// buttons change it through launcher_model_set_view; this table is indexed by the same numbers.
// Dialogs follow flags in the model: begin_dialog opens a popup while its flag is set, the buttons
// call model functions, and end_dialog closes the popup once the flag it is given reads 0. Scroll
// requests and the game panel's height settings travel through g_ globals.
const char* const kViewNames[11] = {"Dashboard", "Settings", "Controller",   "Netplay", "Mods",          "Assist Tools",
                                    "Credits",   "Lobby",    "Netplay mode", "Sign in", "Custom Content"};

// The list ends with a null pointer. A null list is allowed and holds nothing, so a profile
// without one simply shows none of these panels.
bool listed(const char* const* list, const char* name) {
    for (const char* const* k = list; k && *k; ++k)
        if (!std::strcmp(*k, name)) return true;
    return false;
}

// A panel must pass two tests: the profile lists its name, and launcher_panel_available accepts it
// for this model. Null means "not on this dashboard", and the layout code relies on that to skip
// cards and gaps.
const LauncherPanel* dash_panel(const LauncherModel* m, const char* name) {
    if (!listed(m->profile->dashboard_panels, name)) return nullptr;
    const LauncherPanel* row = launcher_panel_find(name);
    return launcher_panel_available(row, m) ? row : nullptr;
}

void header(LauncherModel* m, const LauncherTheme* t) {
    const float y0 = ImGui::GetCursorPosY();
    const float line = ImGui::GetTextLineHeight();
    // Height of the text block: the title at 1.55 times the line height, one spacing, then a
    // normal line. With a 16 pixel line and a spacing of 8 that is 24.8 + 8 + 16 = 48.8. It is
    // worked out first because the logo is centred on it before the text exists.
    const float block = 1.55f * line + ImGui::GetStyle().ItemSpacing.y + line;
    ImGui::BeginGroup();
    if (g_brand.id && g_brand.width > 0 && g_brand.height > 0) {
        // The box the logo must fit in is 44 by 33, or 32 high and at most 130 wide when the
        // profile has a brand image. A 400 by 80 logo asks for 160, is capped to 130, and the
        // smaller scale 0.325 draws it at 130 by 26.
        float bw = 44, bh = 33;
        if (m->profile->brand_image && g_brand.height >= 1) {
            bw = float(g_brand.width) * 32 / g_brand.height;
            if (bw > 130) bw = 130;
            bh = 32;
        }
        const float s = std::min(bw / g_brand.width, bh / g_brand.height);
        const ImVec2 drawn(g_brand.width * s, g_brand.height * s);
        ImGui::SetCursorPosY(y0 + (block - drawn.y) / 2);
        ImGui::Image((ImTextureID)(intptr_t)g_brand.id, drawn);
        ImGui::SameLine(0, 12);
        // The logo was shifted down to centre it; the text has to start again at the top of the
        // header.
        ImGui::SetCursorPosY(y0);
    }
    ImGui::BeginGroup();
    // The scale belongs to the window, not to one text call, so it must go back to 1 or everything
    // drawn after the title grows too.
    ImGui::SetWindowFontScale(1.55f);
    ImGui::TextUnformatted(m->title);
    ImGui::SetWindowFontScale(1.0f);
    // The game's version beside the console's name, when the host has one.
    const char* version = vantro_launcher_get_game_version();
    if (version[0]) ImGui::TextColored(th_col(t->text_muted), "%s  \xC2\xB7  %s", m->profile->display_name, version);
    else ImGui::TextColored(th_col(t->text_muted), "%s", m->profile->display_name);
    ImGui::EndGroup();
    ImGui::EndGroup();

    const float R = ImGui::GetWindowContentRegionMax().x;
    const float by = y0 + 6;
    // Places a button at an absolute x on the header's button line. The button stays the last item
    // after EndDisabled, so the caller can test it for hovering.
    auto button_at = [&](float x, const char* label, float w, bool enabled) {
        ImGui::SetCursorPos(ImVec2(x, by));
        if (!enabled) ImGui::BeginDisabled();
        const bool pressed = ImGui::Button(launcher_i18n_text(label), ImVec2(w, 34));
        if (!enabled) ImGui::EndDisabled();
        return pressed;
    };
    const bool mods = m->game.mod_provider != nullptr;
    if (m->view == 0) {
        // One button or two, each 110 wide with a gap of 6. With mods the pair takes 226, so
        // Settings starts at R - 226 and Mods, 116 further on, at R - 110, flush with the right
        // edge.
        const int n = 1 + mods;
        float x = R - (n * 110 + (n - 1) * 6);
        if (button_at(x, "Settings", 110, true)) launcher_model_set_view(m, 1);
        x += 116;
        if (mods) {
            const bool can = launcher_model_can_open_mods(m);
            if (button_at(x, "Mods", 110, can)) launcher_model_set_view(m, 4);
            // A disabled item does not count as hovered unless AllowWhenDisabled is given, and
            // this tip is needed just when the button is disabled.
            if (!can && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
                ImGui::SetTooltip("%s", launcher_i18n_text("Please select a valid game disc first."));
        }
    } else if (m->view == 7) {
        // The lobby gets a label in place of "< Back", so the header offers no way out of that
        // view.
        const char* text = "LOBBY";
        ImGui::SetCursorPos(ImVec2(R - ImGui::CalcTextSize(text).x, by + (34 - line) / 2));
        ImGui::TextColored(th_col(t->accent2), "%s", text);
    } else {
        // Views 3 and 9 go back to view 8, and the others, 8 included, go back to the dashboard.
        if (button_at(R - 110, "< Back", 110, true)) launcher_model_set_view(m, m->view == 3 || m->view == 9 ? 8 : 0);
    }
    // The buttons moved the cursor to their own line, so it is set by hand below the taller of the
    // text block and the buttons.
    ImGui::SetCursorPosY(std::max(y0 + block, by + 34));
}

void accent_line(const LauncherTheme* t) {
    ImGui::Dummy(ImVec2(0, 8));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float w = ImGui::GetContentRegionAvail().x;
    // Colours go clockwise from the upper left corner, so the first and last are the left side:
    // the line fades from 0.9 on the left to 0.15 on the right.
    dl->AddRectFilledMultiColor(p, ImVec2(p.x + w, p.y + 2), th_u32(t->accent2, 0.9f), th_u32(t->accent2, 0.15f),
                                th_u32(t->accent2, 0.15f), th_u32(t->accent2, 0.9f));
    // The glow is three rounded rectangles reaching 6, 4 and 2 pixels beyond the line. They
    // overlap, so the faint alphas add up towards the line. It covers the left half only, where
    // the line itself is brightest.
    const float grow[3] = {6, 4, 2}, alpha[3] = {1 / 60.0f, 1 / 30.0f, 1 / 20.0f};
    for (int k = 0; k < 3; ++k)
        dl->AddRectFilled(ImVec2(p.x - grow[k], p.y - grow[k]), ImVec2(p.x + w / 2 + grow[k], p.y + 2 + grow[k]),
                          th_u32(t->accent2, alpha[k]), grow[k]);
    ImGui::Dummy(ImVec2(w, 2));
    ImGui::Dummy(ImVec2(0, 12));
}

// Accepts null and draws nothing, so callers can pass on a panel lookup untested.
void draw_panel(const LauncherPanel* row, LauncherModel* m, const LauncherTheme* t) {
    if (row) row->draw(m, t);
}

void dashboard(LauncherModel* m, const LauncherTheme* t, int width) {
    // Measured before any card moves the cursor, so it is the full height left in the body.
    g_game_visible_h = ImGui::GetContentRegionAvail().y;
    const LauncherPanel* game = dash_panel(m, "game");
    const LauncherPanel* ctrl = dash_panel(m, "controller");
    const LauncherPanel* save = dash_panel(m, "save");
    const LauncherPanel* tpak = dash_panel(m, "tpak");
    const LauncherPanel* ident = dash_panel(m, "identity");
    const float gap = t->space_m;
    const float item = ImGui::GetStyle().ItemSpacing.y;
    // Under 820 wide everything goes into one column, and the game panel is not asked to fill the
    // height because other cards may follow it.
    if (width < 820) {
        g_game_fill_h = false;
        draw_panel(game, m, t);
        const LauncherPanel* rest[4] = {ctrl, tpak, ident, save};
        for (int i = 0; i < 4; ++i)
            if (rest[i]) {
                if (i > 0 || game) ImGui::Dummy(ImVec2(0, item));
                draw_panel(rest[i], m, t);
            }
        return;
    }
    // Two columns: the game panel on the left, the player's cards on the right.
    g_game_fill_h = !save;
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    // Both columns are as tall as their cards; the body scrolls when they are taller than it.
    auto_child_begin("dash_l", 400, false);
    draw_panel(game, m, t);
    auto_child_end();
    g_game_fill_h = false;
    ImGui::SameLine(0, gap);
    // The right column takes what is left beside the 400 wide one, but never more than 608: with
    // 900 left it is 608, with 500 it is 500.
    const float rw = std::min(ImGui::GetContentRegionAvail().x, 608.0f);
    auto_child_begin("dash_r", rw, false);
    bool first = true;
    const LauncherPanel* right[4] = {ctrl, tpak, ident, save};
    for (const LauncherPanel* row : right) {
        if (!row) continue;
        // ImGui adds its item spacing both before and after the Dummy, so two spacings are taken
        // off. With a gap of 24 and a spacing of 8 the Dummy is 8 high, and 8 + 8 + 8 gives the 24
        // wanted.
        if (!first) ImGui::Dummy(ImVec2(0, gap - 2 * item));
        first = false;
        draw_panel(row, m, t);
    }
    auto_child_end();
    ImGui::PopStyleColor();
}

}  // namespace

// The bounds match the table's 11 entries, so 10 gives "Custom Content" while -1 or 11 gives "?".
// A new view needs an entry in the table, a larger bound here and a case in draw_ui.
const char* launcher_view_name(int view) { return view >= 0 && view <= 10 ? kViewNames[view] : "?"; }

// The window takes its size from the viewport; width serves only to choose the dashboard's layout.
void draw_ui(LauncherModel* m, const LauncherTheme* t, int width, int height) {
    (void)height;
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->Pos);
    ImGui::SetNextWindowSize(vp->Size);
    draw_crt_background(vp->Pos, vp->Size);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::Begin("##launcher", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBringToFrontOnFocus |
                     ImGuiWindowFlags_NoSavedSettings);
    // Begin has already used these styles. Popping them here keeps the square, borderless,
    // see-through look away from the child windows and dialogs that follow.
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor();
    header(m, t);
    accent_line(t);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    // The footer keeps 92 pixels: 700 left gives a body of 608. The floor of 80 holds in very low
    // windows, where 150 would otherwise give 58.
    const float body_h = std::max(80.0f, ImGui::GetContentRegionAvail().y - 92);
    ImGui::BeginChild("body", ImVec2(0, body_h), false);
    ImGui::PopStyleColor();
    // A request below 0 means none. It is handled inside the child because SetScrollY acts on the
    // current window, and reset so that it moves the body once and then leaves the user free to
    // scroll.
    if (g_body_scroll_request >= 0) ImGui::SetScrollY(g_body_scroll_request), g_body_scroll_request = -1;
    switch (m->view) {
    case 0: dashboard(m, t, width); break;
    case 1: draw_settings(m, t); break;
    case 2:
        // The controller page is optional: unless the profile lists it, view 2 has an empty body
        // between header and footer.
        if (listed(m->profile->extra_views, "controller_config"))
            draw_panel(launcher_panel_find("controller_config"), m, t);
        break;
    case 3: draw_netplay(m, t); break;
    case 4: draw_mods_view(m, t); break;
    case 5: draw_assist_tools_page(m, t); break;
    case 6: draw_credits_page(m, t); break;
    case 7: draw_lobby(m, t); break;
    case 8: draw_netplay_mode_page(m, t); break;
    case 9: draw_signin_page(m, t); break;
    case 10: draw_custom_content(m, t); break;
    default: break;
    }
    // Runs after the body is drawn but before EndChild, so the position and scroll calls still
    // mean the body. The flag is cleared first, so one request scrolls once. A positive delta
    // moves the content up and shows what lies further down.
    if (g_disc_note_reveal) {
        g_disc_note_reveal = false;
        const float top = ImGui::GetWindowPos().y, bottom = top + ImGui::GetWindowHeight();
        const float delta = launcher_model_scroll_into_view(g_disc_note_top, g_disc_note_bottom, top, bottom, 10);
        if (delta != 0) ImGui::SetScrollY(ImGui::GetScrollY() + delta);
    }
    ImGui::EndChild();
    draw_footer(m, t, ImGui::GetContentRegionAvail().x);
    // While a launch commit is busy no dialog is drawn, so none can be answered in the middle of
    // it. With no commit object the dialogs are drawn as usual.
    if (!(s_launch_commit && s_launch_commit->busy)) draw_main_dialogs(m, t);
    ImGui::End();
}

void draw_footer(LauncherModel* m, const LauncherTheme* t, float width) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 P = ImGui::GetCursorScreenPos();
    const float W = width;
    dl->AddRectFilledMultiColor(P, ImVec2(P.x + W, P.y + 1.5f), th_u32(t->border, 0.2f), th_u32(t->accent2, 0.7f),
                                th_u32(t->accent2, 0.7f), th_u32(t->border, 0.2f));
    // Taken once, before the cursor moves. Each item below is placed from local_x and y, so one
    // block can be skipped without shifting the others.
    const float local_x = ImGui::GetCursorPosX();
    const float y = ImGui::GetCursorPosY() + 23.75f;
    if (m->view == 1 && launcher_model_can_restore_defaults(m)) {
        ImGui::SetCursorPos(ImVec2(local_x, y + 6));
        if (ImGui::Button(launcher_i18n_text("Restore Defaults"), ImVec2(150, 34)))
            launcher_model_request_restore_defaults(m);
    }
    if (m->view == 0) {
        ImGui::SetCursorPos(ImVec2(local_x, y + (46 - ImGui::GetFrameHeight()) / 2));
        // The checkbox edits a local copy, and a click only sends a request to the model. The next
        // frame reads the setting again, so the tick shows what is stored and not what was
        // clicked.
        bool skip = m->settings.SkipLauncher != 0;
        if (ImGui::Checkbox(launcher_i18n_text("Skip launcher on boot"), &skip)) launcher_model_request_skip_toggle(m);
    }
    // The netplay page and the lobby end here: no Play, no QUIT GAME and none of the key handling
    // below.
    if (m->view == 3 || m->view == 7) return;
    const ImGuiIO& io = ImGui::GetIO();
    // Cancel, Menu or Backspace sends the keyboard focus to the widget drawn next, which is QUIT
    // GAME in resume mode. The first three tests keep this from firing while text is typed, an
    // item is held or a popup is open; without them Backspace in a text field would also jump the
    // focus.
    if (!io.WantTextInput && !ImGui::IsAnyItemActive() &&
        !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel) &&
        (nav_pressed(ImGuiNavInput_Cancel) || nav_pressed(ImGuiNavInput_Menu) ||
         ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Backspace))))
        ImGui::SetKeyboardFocusHere();
    if (m->resume_mode) {
        // QUIT GAME stands left of the 210 wide play button with a gap of 12. In a footer 1000
        // wide it runs from 608 to 778, and the play button from 790 to 1000.
        ImGui::SetCursorPos(ImVec2(local_x + W - 210 - 170 - 12, y));
        if (ImGui::Button(launcher_i18n_text("QUIT GAME"), ImVec2(170, 46))) m->close_request = 2;
    }
    // View 8 keeps QUIT GAME in resume mode but has no play button.
    if (m->view == 8) return;
    if (m->play_refusal[0] && !m->launch_announced) {
        // Why the last Play did not start, beside the button it was pressed on.
        const float left = local_x + (m->view == 0 ? 250 : 170), right = local_x + W - 222;
        // The text is shown only if more than 120 pixels are free. On the dashboard, where the
        // first 250 are kept for the checkbox, a width of 600 leaves 378 - 250 = 128 and shows it,
        // while 590 leaves 118 and does not.
        if (right - left > 120) {
            ImGui::SetCursorPos(ImVec2(left, y - 4));
            ImGui::PushTextWrapPos(right);
            ImGui::TextColored(th_col(t->warn), "%s", m->play_refusal);
            ImGui::PopTextWrapPos();
        }
    }
    ImGui::SetCursorPos(ImVec2(local_x + W - 210, y));
    // An announced launch wins over resume mode, and it also disables the button below, so Play
    // cannot be pressed twice for one launch.
    const char* label = m->launch_announced ? "Launching..." : m->resume_mode ? "RESUME" : "PLAY";
    const bool enabled = launcher_model_can_launch(m) && launcher_model_rom_sources_ready(m) && !m->launch_announced;
    if (neon_cta("##play", launcher_i18n_text(label), ImVec2(210, 46), enabled, true)) {
        press_play(m);
    } else if (!enabled && !m->launch_announced && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        // The reasons are tried in order and the first that applies is shown: missing game images,
        // BIOS, no disc or ROM, an unverified disc, a running job, and last whatever
        // launcher_model_launch_blocker reports. Text longer than the buffer is cut, not overrun.
        char tip[320];
        if (!launcher_model_rom_sources_ready(m))
            std::snprintf(tip, sizeof tip, "Select and verify every required game image on Home first.");
        else if (m->game.bios_verify && !m->bios_ok)
            std::snprintf(tip, sizeof tip, "%s",
                          m->bios_message[0] ? m->bios_message : "Select a BIOS this build can run first.");
        else if (!m->rom_state)
            std::snprintf(tip, sizeof tip, "Select a valid %s first",
                          m->profile->media_noun ? m->profile->media_noun : "ROM");
        else if (m->profile->disc_verification == 1 && (m->disc_verdict == 0 || m->disc_verdict == 3))
            std::snprintf(tip, sizeof tip, "Select a verified %s first",
                          m->profile->media_noun ? m->profile->media_noun : "ROM");
        else if (m->job_running) std::snprintf(tip, sizeof tip, "Wait for the current setup job to finish");
        else std::snprintf(tip, sizeof tip, "%s", launcher_model_launch_blocker(m));
        ImGui::SetTooltip("%s", tip);
    }
    if (!enabled && !m->launch_announced && ImGui::IsItemClicked() && m->setup_offered) m->setup_wizard_open = 1;
    // Refers to the last item, the play button, and makes it the starting point for keyboard and
    // gamepad navigation when the window appears.
    ImGui::SetItemDefaultFocus();
}

namespace {

void centre_next() {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Appearing,
                            ImVec2(0.5f, 0.5f));
}

// A dialog open while its flag is set; it closes itself once the flag reads 0.
bool begin_dialog(const char* name, int flag, float width = 0) {
    // Returns true only while the popup is really being drawn, and end_dialog must be called
    // exactly then. No close flag is passed to ImGui, so the title bar has no close button and the
    // answer has to come from the dialog's own buttons. A width of 0 leaves the size to the
    // content.
    if (!flag) return false;
    if (!ImGui::IsPopupOpen(name)) ImGui::OpenPopup(name);
    centre_next();
    if (width > 0) ImGui::SetNextWindowSize(ImVec2(width, 0), ImGuiCond_Appearing);
    return ImGui::BeginPopupModal(name, nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings);
}
// Callers read the flag again for this call instead of reusing a copy from before the buttons, so
// an answer that cleared it closes the popup in the same frame.
void end_dialog(int flag) {
    if (!flag) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

// A question with Cancel and one action; the model operations clear the flag.
template <typename Cancel, typename Act>
void confirm_dialog(const char* name, const int32_t& flag, const char* text, const char* action, float action_w,
                    Cancel cancel, Act act) {
    // flag is a reference, so a change that cancel or act makes to the object passed in reaches
    // end_dialog at the bottom of this same call.
    if (!begin_dialog(name, flag)) return;
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 420);
    ImGui::TextWrapped("%s", text);
    ImGui::PopTextWrapPos();
    ImGui::Spacing();
    if (ImGui::Button(launcher_i18n_text("Cancel"), ImVec2(120, 0))) cancel();
    ImGui::SameLine();
    if (ImGui::Button(launcher_i18n_text(action), ImVec2(action_w, 0))) act();
    end_dialog(flag);
}

void pgo_dialog(LauncherModel* m, const LauncherTheme* t) {
    if (!begin_dialog("Optimize FMV Playback?", m->pgo_confirm)) return;
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 460);
    ImGui::TextWrapped(
        "This will rebuild an instrumented binary, run the intro FMV in PGO training mode (video window open "
        "\xE2\x80\x94 do not close or interact with it), then rebuild the game with those profiles. Existing "
        "generated C is reused; the setup wizard is not run.");
    ImGui::Dummy(ImVec2(0, 8));
    ImGui::TextColored(th_col(t->warn), "%s",
                       "Expect several minutes. Keep this launcher open until training finishes, then "
                       "the optimized binary relaunches.");
    ImGui::Dummy(ImVec2(0, 6));
    ImGui::TextColored(th_col(t->text_muted), "%s",
                       "Each peer may run this independently for rollback netplay. Digests must "
                       "still match.");
    ImGui::PopTextWrapPos();
    ImGui::Dummy(ImVec2(0, 12));
    if (ImGui::Button("Start training", ImVec2(160, 32))) launcher_model_pgo_confirm_accept(m);
    ImGui::SameLine();
    if (ImGui::Button(launcher_i18n_text("Cancel"), ImVec2(100, 32))) launcher_model_pgo_confirm_cancel(m);
    end_dialog(m->pgo_confirm);
}

// "Switch BIOS?" (a pick that only a build can add) and "BIOS not ready to Play" (Play with such a BIOS):
// the same question, the first about the pick, the second about the BIOS already chosen.
void bios_build_dialog(LauncherModel* m, const LauncherTheme* t, bool play) {
    // The two questions have separate flags and separate popup names, so each call deals with its
    // own and returns at once when its flag is 0.
    const int32_t flag = play ? m->bios_play_prompt : m->bios_confirm;
    if (!begin_dialog(play ? "BIOS not ready to Play" : "Switch BIOS?", flag)) return;
    const bool prepare = launcher_model_bios_prepare_available(m), diraruvo = launcher_model_bundled_bios_offered(m);
    // The model's own note wins whenever a prepare step is available. Otherwise the text depends
    // on which question is asked and on whether DiraRUVO can be offered, so that it never mentions
    // a button the dialog does not show.
    const char* text;
    if (prepare) text = launcher_model_bios_prepare_note(m);
    else if (play)
        text = diraruvo
            ? "The selected retail BIOS is not compiled into this build. Generate & rebuild with it (same disc "
              "and toolchain), switch to DiraRUVO to Play without rebuilding, or cancel and keep the current "
              "selection."
            : "The selected retail BIOS is not compiled into this build. Generate & rebuild with it (same disc "
              "and toolchain), or cancel and keep the current selection.";
    else
        text = diraruvo
            ? "This retail BIOS is not compiled into the current build yet. Generate & rebuild will emit its "
              "BIOS C and rebuild the game binary with your current disc and toolchain. DiraRUVO switches "
              "never need this \xE2\x80\x94 use Use DiraRUVO instead."
            : "This retail BIOS is not compiled into the current build yet. Generate & rebuild will emit its "
              "BIOS C and rebuild the game binary with your current disc and toolchain.";
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + (play ? 440 : 420));
    ImGui::TextWrapped("%s", text);
    ImGui::Dummy(ImVec2(0, 8));
    // The Play question shows the BIOS already set, the other the pick still waiting for an
    // answer. An empty path is shown as DiraRUVO.
    const char* path = play ? m->settings.BiosPath : m->bios_pending_path;
    ImGui::TextColored(th_col(t->text_muted), "%s %s",
                       play ? "Current selection:" : "Selected:", path[0] ? path : "DiraRUVO");
    if (m->bios_message[0]) {
        ImGui::Dummy(ImVec2(0, 6));
        ImGui::TextColored(th_col(t->warn), "%s", m->bios_message);
    }
    ImGui::PopTextWrapPos();
    ImGui::Dummy(ImVec2(0, 12));
    // A prepare step needs no further test; a rebuild must also be ready to generate. When neither
    // holds, the button is disabled and its tip depends on whether the host supplies
    // prepare_generate.
    const bool can = prepare || launcher_model_bios_generate_ready(m);
    ImGui::BeginDisabled(!can);
    // The answer codes are 1 for this button, 2 for "Use DiraRUVO" and 0 for Cancel.
    if (ImGui::Button(prepare ? launcher_model_bios_prepare_button(m) : "Generate & rebuild\xE2\x80\xA6",
                      ImVec2(200, 32)))
        launcher_model_bios_answer(m, 1);
    ImGui::EndDisabled();
    if (!can && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s",
                          m->game.prepare_generate ? "Select a disc image first"
                                                   : "Generate is unavailable (project/SDK not found).\nRun the game "
                                                     "from its project folder to rebuild it.");
    if (diraruvo) {
        ImGui::SameLine();
        if (ImGui::Button("Use DiraRUVO", ImVec2(130, 32))) launcher_model_bios_answer(m, 2);
    }
    ImGui::SameLine();
    if (ImGui::Button(launcher_i18n_text("Cancel"), ImVec2(100, 32))) launcher_model_bios_answer(m, 0);
    // The flag copied at the top is out of date once a button has been answered, so the model's
    // field is read again.
    end_dialog(play ? m->bios_play_prompt : m->bios_confirm);
}

void fmv_timing_dialog(LauncherModel* m, const LauncherTheme* t) {
    if (!begin_dialog("Apply FMV Timing Opt?", m->fmv_timing_confirm)) return;
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 460);
    ImGui::TextWrapped(
        "This regenerates game C from game.toml (including load_charge_batch for VLC leaves), then rebuilds. "
        "It does not disable load-delay and does not run PGO training.");
    ImGui::Dummy(ImVec2(0, 8));
    ImGui::TextColored(th_col(t->warn), "%s",
                       "Expect a few minutes for generate + rebuild. The launcher will relaunch the "
                       "new binary when done.");
    ImGui::Dummy(ImVec2(0, 6));
    ImGui::TextColored(th_col(t->text_muted), "%s",
                       "Both peers need the same load_charge_batch setting for matching "
                       "rollback digests.");
    ImGui::PopTextWrapPos();
    ImGui::Dummy(ImVec2(0, 12));
    if (ImGui::Button("Generate & rebuild", ImVec2(180, 32))) launcher_model_fmv_timing_confirm_accept(m);
    ImGui::SameLine();
    if (ImGui::Button(launcher_i18n_text("Cancel"), ImVec2(100, 32))) launcher_model_fmv_timing_confirm_cancel(m);
    end_dialog(m->fmv_timing_confirm);
}

void import_save_dialog(LauncherModel* m, const LauncherTheme* t) {
    if (!begin_dialog("Import save?", m->save_import_dialog, 430)) return;
    VantroLauncherCSaveImportRecord r;
    const int src = m->save_import_source;
    // The record can no longer be had, so the import is cancelled. The popup has already begun, so
    // end_dialog must still run before returning to keep ImGui's begin and end calls paired.
    if (!launcher_model_save_import_get(m, src, &r)) {
        launcher_model_save_import_cancel(m);
        end_dialog(m->save_import_dialog);
        return;
    }
    // The id of the chosen save, where 0 means none yet: the text then asks for a choice and the
    // import button stays disabled.
    const int chosen = m->save_import_chosen[src];
    // With a single save there is nothing to pick between, so the list is left out and the choice
    // already held in the model is used.
    if (r.save_count >= 2) {
        for (int i = 0; i < r.save_count; ++i) {
            const VantroLauncherCSaveEntry& e = r.saves[i];
            // Only the part before "##" is shown. The id behind it keeps two saves with the same
            // label apart, since ImGui tells widgets apart by their text.
            char label[160];
            if (e.label[0]) std::snprintf(label, sizeof label, "%s##save%d", e.label, e.id);
            else std::snprintf(label, sizeof label, "Save %d##save%d", e.id, e.id);
            if (!e.enabled) ImGui::BeginDisabled();
            if (ImGui::RadioButton(label, e.id == chosen)) launcher_model_save_import_select_file(m, src, e.id);
            if (!e.enabled) ImGui::EndDisabled();
            if (e.description[0]) ImGui::TextWrapped("%s", e.description);
        }
        ImGui::Spacing();
    }
    char card[32];
    std::snprintf(card, sizeof card, "Memory Card %d", src + 1);
    if (chosen) ImGui::TextWrapped("Use this save for %s?", card);
    else ImGui::TextWrapped("Choose a saved file for %s.", card);
    // This changes the wording only; the same confirm call is made either way.
    const bool replacing = m->memcard_exists[src] != 0;
    ImGui::TextColored(th_col(t->text_muted), "%s",
                       replacing ? "This replaces the selected destination save. Other saved progress is preserved."
                                 : "Other saved progress is preserved.");
    if (ImGui::Button(launcher_i18n_text("Cancel"), ImVec2(120, 0))) launcher_model_save_import_cancel(m);
    ImGui::SameLine();
    ImGui::BeginDisabled(!chosen);
    if (ImGui::Button(launcher_i18n_text(replacing ? "Replace Save" : "Import Save"), ImVec2(150, 0))) {
        // Confirm has to run before cancel, which follows whether or not it worked. A refusal
        // therefore ends this import with a message and sends the user back to choose the file
        // again.
        if (!launcher_model_save_import_confirm(m))
            lm_copy(m->save_import_message, sizeof m->save_import_message,
                    "The save preview changed. Choose the source file again.");
        launcher_model_save_import_cancel(m);
    }
    ImGui::EndDisabled();
    end_dialog(m->save_import_dialog);
}

}  // namespace

void draw_main_dialogs(LauncherModel* m, const LauncherTheme* t) {
    draw_setup_wizard_modal(m, t);
    bios_build_dialog(m, t, false);
    bios_build_dialog(m, t, true);
    // Drawn here only when the picker was not opened from the setup wizard, so one picker does not
    // appear in two places.
    if (builtin_picker_open() && !builtin_picker_in_wizard()) {
        if (!ImGui::IsPopupOpen("##builtin_picker_modal")) ImGui::OpenPopup("##builtin_picker_modal");
        const ImGuiViewport* vp = ImGui::GetMainViewport();
        // The position is set on every frame, so the picker stays centred when its height changes
        // with its contents.
        ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                                ImVec2(0.5f, 0.5f));
        ImGui::SetNextWindowSize(ImVec2(720, 0), ImGuiCond_Always);
        if (ImGui::BeginPopupModal("##builtin_picker_modal", nullptr,
                                   ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoTitleBar |
                                       ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize)) {
            draw_builtin_rom_picker_contents(t, true);
            ImGui::EndPopup();
        }
    }
    pgo_dialog(m, t);
    fmv_timing_dialog(m, t);
    confirm_dialog(
        "Skip the launcher on boot?", m->skip_confirm,
        "The launcher will no longer appear - the game boots straight in. Run with \"--launcher\" to bring it "
        "back.",
        "Skip on Boot", 140, [m] { launcher_model_skip_cancel(m); }, [m] { launcher_model_skip_confirm(m); });
    confirm_dialog(
        "Restore default settings?", m->restore_confirm,
        "This resets display, audio, controller, hotkey and launcher choices. Your chosen disc, memory cards "
        "and save states are not changed.",
        "Restore Defaults", 150, [m] { launcher_model_cancel_restore_defaults(m); },
        [m] { launcher_model_restore_defaults(m); });
    // A new card over the slot's own card: the one question, in view, with the old card kept as .bak.
    for (int slot = 0; slot < 2; ++slot) {
        const int32_t asking = m->memcard_confirm[slot];
        // Each slot has its own popup name, so the two questions do not share one ImGui popup. The
        // last argument of the model call is the answer: 0 for Cancel, 1 for Replace.
        confirm_dialog(
            slot ? "Replace Memory Card 2?##newcard" : "Replace Memory Card 1?##newcard", asking,
            m->memcard_message[slot], "Replace (keep the old card as .bak)", 280,
            [m, slot] { launcher_model_new_memcard_confirm(m, slot, 0); },
            [m, slot] { launcher_model_new_memcard_confirm(m, slot, 1); });
    }
    import_save_dialog(m, t);
}
