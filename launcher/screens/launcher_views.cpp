// The simple views of the main screen: Settings as tabs, Assist Tools and
// Credits, the netplay entry pages as a build without netplay shows them,
// and Custom Content.

#include <cstdio>
#include <cstring>

#include "launcher/app/launcher_host_iface.h"
#include "launcher/app/launcher_model.h"
#include "launcher/app/launcher_panels.h"
#include "launcher/app/launcher_script.h"
#include "launcher/screens/launcher_mod_features.h"
#include "launcher/screens/launcher_mod_options.h"
#include "launcher/settings/launcher_psx_settings.h"
#include "launcher/app/launcher_screens.h"
#include "vantro_launcher_mods.h"
#include "common/log.h"

namespace {

int s_settings_tab_request = -1;

}  // namespace

void launcher_settings_select_tab(int tab) { s_settings_tab_request = tab; }

void draw_settings(LauncherModel* m, const LauncherTheme* t) {
    static int last_settings_frame = -10;
    const int frame = ImGui::GetFrameCount();
    const bool continued = last_settings_frame == frame - 1;
    last_settings_frame = frame;
    if (!ImGui::BeginTabBar("Settings tabs")) return;
    const int want = s_settings_tab_request;
    s_settings_tab_request = -1;
    auto flags = [&](int tab) {
        return (want == tab || (!continued && want < 0 && tab == 0)) ? ImGuiTabItemFlags_SetSelected : 0;
    };
    // The PlayStation pages: general, display, and PGXP when the runtime lists it.
    static const char* const kPageNames[3] = {"General", "Display", "PGXP"};
    for (int page = 0; page < 3; ++page) {
        if (page == 2 && psx_runtime_rows(m, "pgxp", "PGXP", nullptr, false) == 0) continue;
        if (ImGui::BeginTabItem(launcher_i18n_text(kPageNames[page]), nullptr, flags(page))) {
            ImGui::BeginChild("settings_page");
            draw_psx_settings_page(m, t, page);
            // A script run logs where the page is scrolled to, as the wheel moves it.
            static float s_logged = -1;
            if (launcher_debug_active() && ImGui::GetScrollY() != s_logged) {
                s_logged = ImGui::GetScrollY();
                PSX_D(DBG, "page scroll view=1 page=%d y=%.0f of %.0f\n", page, s_logged, ImGui::GetScrollMaxY());
            }
            ImGui::EndChild();
            ImGui::EndTabItem();
        }
    }
    if (ImGui::BeginTabItem(launcher_i18n_text("Hotkeys"), nullptr, flags(3))) {
        panel_hotkeys_draw(m, t);
        ImGui::EndTabItem();
    }
    ImGui::EndTabBar();
}

void draw_assist_tools_page(LauncherModel* m, const LauncherTheme* t) {
    ImGui::BeginChild("assist_tools_page", ImVec2(0, 0), true);
    eyebrow_tracked("ASSIST TOOLS / CHEATS");
    bool on = m->settings.AssistTools != 0;
    if (ImGui::Checkbox("Enable Assist Tools / Cheats", &on)) m->settings.AssistTools = on ? 1 : 0;
    ImGui::Dummy(ImVec2(0, 6));
    ImGui::PushStyleColor(ImGuiCol_Text, th_col(t->text_muted));
    ImGui::TextWrapped(
        "This optional host mode enables game-specific convenience features. The game window should "
        "disclose when it is active.");
    ImGui::PopStyleColor();
    ImGui::EndChild();
}

void draw_credits_page(LauncherModel*, const LauncherTheme*) {
    ImGui::BeginChild("credits_page", ImVec2(0, 0), true);
    eyebrow_tracked("CREDITS");
    ImGui::TextWrapped("Credits have not been supplied for this title.");
    ImGui::EndChild();
}

namespace {

// A mode card: title, description; disabled cards never answer a click.
bool np_mode_card(const char* id, const char* title, const char* text, float width, bool enabled,
                  const LauncherTheme* t) {
    ImGui::PushID(id);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    if (!enabled) ImGui::BeginDisabled();
    const bool clicked = ImGui::InvisibleButton("##card", ImVec2(width, 170));
    const bool hovered = ImGui::IsItemHovered();
    if (!enabled) ImGui::EndDisabled();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 q(p.x + width, p.y + 170);
    dl->AddRectFilled(p, q, th_u32(hovered && enabled ? t->panel_hovered : t->panel), t->radius_large);
    dl->AddRect(p, q, th_u32(enabled ? t->accent : t->border, enabled ? 0.8f : 1.0f), t->radius_large, 0, 1.5f);
    dl->AddText(ImVec2(p.x + 20, p.y + 20), th_u32(enabled ? t->accent2 : t->text_muted), title);
    dl->AddText(nullptr, 0, ImVec2(p.x + 20, p.y + 56), th_u32(enabled ? t->text : t->text_muted), text, nullptr,
                width - 40);
    ImGui::PopID();
    return clicked && enabled;
}

}  // namespace

void draw_netplay_mode_page(LauncherModel* m, const LauncherTheme* t) {
    const float W = ImGui::GetContentRegionAvail().x;
    const float card = W > 900 ? 420 : (W - 30) / 2;
    ImGui::TextColored(th_col(t->accent2), "NETPLAY");
    ImGui::Spacing();
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + std::min(760.0f, W));
    ImGui::TextColored(th_col(t->text_muted),
                       "How do you want to play? You can change this any time by coming back here.");
    ImGui::PopTextWrapPos();
    ImGui::Dummy(ImVec2(0, 18));
    if (np_mode_card("lan", "LAN / Direct IP",
                     "Play with someone on your network, or connect straight to an address they give you. No account, "
                     "no lobby server.",
                     card, true, t)) {
        m->netplay_mode = 1;
        m->netplay_status[0] = '\0';
        launcher_model_set_view(m, 3);
    }
    ImGui::SameLine(0, 24);
    // No netplay table in this build: the online card says so and stays disabled.
    np_mode_card("online", "Online Netplay", "Online play is not available in this build.", card, false, t);
}

void draw_signin_page(LauncherModel* m, const LauncherTheme* t) {
    ImGui::TextColored(th_col(t->accent2), "SIGN IN");
    ImGui::Spacing();
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 640);
    ImGui::TextWrapped(
        "Signing in with Discord gives you a name that is yours across sessions and devices, on this "
        "server and any other that uses it.");
    ImGui::Spacing();
    ImGui::TextColored(th_col(t->text_muted),
                       "Online play on this server needs an account. LAN and Direct IP do not — go "
                       "back and pick those to play without signing in.");
    ImGui::PopTextWrapPos();
    ImGui::Dummy(ImVec2(0, 16));
    ImGui::Button("Sign in with Discord", ImVec2(240, 40));  // no table: does nothing
    ImGui::Dummy(ImVec2(0, 20));
    if (ImGui::Button("Back", ImVec2(120, 34))) launcher_model_set_view(m, 8);
}

// The lobby browser and the lobby room need the host's lobby operations; this
// host has none, so both bodies stay empty (the mode page says why).
void draw_netplay(LauncherModel* m, const LauncherTheme* t) {
    if (!m->game.netplay) return;
    ImGui::TextColored(th_col(t->accent2), "LOBBIES");
    if (m->netplay_status[0]) ImGui::TextColored(th_col(t->warn), "%s", m->netplay_status);
}

void draw_lobby(LauncherModel* m, const LauncherTheme* t) {
    if (!m->game.netplay) return;
    draw_netplay(m, t);
}

// Scripted lobby commands (host, join, chat, waits, play, leave) all act through lobby
// operations, which the host's netplay table does not carry: each is refused.
int np_debug_lan_command(LauncherModel*, const char*) { return -1; }

void draw_custom_content(LauncherModel*, const LauncherTheme* t) {
    ImGui::TextColored(th_col(t->accent2), "Custom Content");
    ImGui::TextColored(th_col(t->text_muted), "This game offers no custom content.");
}
