#include "launcher_ui.h"

#include <SDL.h>
#include <imgui/imgui.h>
#include <imgui/backends/imgui_impl_opengl3.h>
#include <imgui/backends/imgui_impl_sdl.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher_binds.h"
#include "launcher_capture.h"
#include "launcher_cover.h"
#include "launcher_emoji.h"
#include "launcher_gl.h"
#include "launcher_images.h"
#include "launcher_input.h"
#include "launcher_jobs.h"
#include "launcher_model.h"
#include "launcher_panels.h"
#include "launcher_platform.h"
#include "launcher_script.h"
#include "launcher_theme.h"

namespace {

std::string s_assets_dir;

// Fonts from the system's packages; ImGui's own when none is there.
const char* const kFontFiles[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf",
};

void report_emoji_backend() {
    static bool told = false;
    if (told) return;
    told = true;
    std::fprintf(stderr, "[vui] color emoji backend: %s; flags: %s\n", vantro_emoji_backend_name(),
                 vantro_emoji_flags_available() ? "sheet" : "renderer");
}

void build_fonts(float scale) {
    ImGuiIO& io = ImGui::GetIO();
    io.Fonts->Clear();
    ImFont* font = nullptr;
    for (const char* f : kFontFiles)
        if (std::FILE* fp = std::fopen(f, "rb")) {
            std::fclose(fp);
            // Latin, punctuation (the ellipsis) and arrows.
            static const ImWchar kRanges[] = {0x0020, 0x00FF, 0x2000, 0x206F, 0x2190, 0x21FF, 0};
            font = io.Fonts->AddFontFromFileTTF(f, 17.0f * scale, nullptr, kRanges);
            if (font) break;
        }
    if (!font) {
        ImFontConfig cfg;
        cfg.SizePixels = 13.0f * scale;
        io.Fonts->AddFontDefault(&cfg);
    }
}

ImVec4 col(const LauncherColor& c) { return ImVec4(c.r, c.g, c.b, c.a); }
ImU32 col32(const LauncherColor& c, float alpha = 1.0f) { return ImGui::ColorConvertFloat4ToU32(ImVec4(c.r, c.g, c.b, c.a * alpha)); }

void apply_style(const LauncherTheme* t, float scale) {
    ImGuiStyle& st = ImGui::GetStyle();
    st = ImGuiStyle();
    ImGui::StyleColorsDark(&st);
    st.WindowRounding = t->radius_large;
    st.ChildRounding = t->radius_large * 0.5f;
    st.FrameRounding = t->radius_small * 0.7f;
    st.GrabRounding = t->radius_small;
    st.WindowPadding = ImVec2(t->space_l * 0.6f, t->space_m * 0.75f);
    st.FramePadding = ImVec2(t->space_m * 0.5f, t->space_s * 0.5f);
    st.ItemSpacing = ImVec2(t->space_s, t->space_s * 0.85f);
    ImVec4* c = st.Colors;
    c[ImGuiCol_WindowBg] = col(t->background);
    c[ImGuiCol_ChildBg] = col(t->panel);
    c[ImGuiCol_PopupBg] = col(t->background2);
    c[ImGuiCol_Border] = col(t->border);
    c[ImGuiCol_FrameBg] = col(t->control);
    c[ImGuiCol_FrameBgHovered] = col(t->control_hovered);
    c[ImGuiCol_FrameBgActive] = col(t->control_hovered);
    c[ImGuiCol_Button] = col(t->control);
    c[ImGuiCol_ButtonHovered] = col(t->control_hovered);
    c[ImGuiCol_ButtonActive] = col(t->accent_dim);
    c[ImGuiCol_Header] = col(t->control);
    c[ImGuiCol_HeaderHovered] = col(t->panel_hovered);
    c[ImGuiCol_HeaderActive] = col(t->accent_dim);
    c[ImGuiCol_Tab] = col(t->control);
    c[ImGuiCol_TabHovered] = col(t->accent);
    c[ImGuiCol_TabActive] = col(t->accent_dim);
    c[ImGuiCol_CheckMark] = col(t->accent);
    c[ImGuiCol_SliderGrab] = col(t->accent);
    c[ImGuiCol_Separator] = col(t->border);
    c[ImGuiCol_Text] = col(t->text);
    c[ImGuiCol_TextDisabled] = col(t->text_muted);
    c[ImGuiCol_NavHighlight] = col(t->focus_ring);
    c[ImGuiCol_PlotHistogram] = col(t->accent);
    st.ScaleAllSizes(scale);
}

void draw_background(const LauncherTheme* t, ImVec2 size) {
    // The theme's two tones from top to bottom, with soft bands drawn in code.
    ImDrawList* dl = ImGui::GetBackgroundDrawList();
    dl->AddRectFilledMultiColor(ImVec2(0, 0), size, col32(t->background), col32(t->background),
                                col32(t->background2), col32(t->background2));
    for (int i = 1; i < 6; ++i) {
        float x = size.x * (0.15f * i - 0.2f);
        dl->AddQuadFilled(ImVec2(x, size.y), ImVec2(x + size.x * 0.08f, size.y), ImVec2(x + size.x * 0.5f, 0),
                          ImVec2(x + size.x * 0.42f, 0), col32(t->accent, 0.025f));
    }
    if (t->scanlines)
        for (float y = 0; y < size.y; y += 3) dl->AddLine(ImVec2(0, y), ImVec2(size.x, y), col32(t->shadow));
}

ImU32 verdict_colour(int v) {
    switch (v) {
    case 1: return IM_COL32(110, 210, 120, 255);
    case 2: return IM_COL32(230, 190, 80, 255);
    case 3: return IM_COL32(235, 95, 85, 255);
    default: return IM_COL32(170, 170, 180, 255);
    }
}

const char* verdict_word(int v) {
    switch (v) {
    case 1: return "Verified";
    case 2: return "Warning";
    case 3: return "Refused";
    default: return "Not checked";
    }
}

}  // namespace

void choose_disc(LauncherModel* m, const char* path) {
    launcher_model_set_rom(m, path);
    // The other discs of a set are usually beside the first, named alike.
    launcher_model_autofill_sibling_discs(m);
}

namespace {

UiState s_ui;

}  // namespace

UiState& launcher_ui_state(void) { return s_ui; }

void panel_game_draw(LauncherModel* m, const LauncherTheme* t) {
    UiState& ui = s_ui;
    ImGui::TextColored(col(t->accent2), "DISC");
    ImGui::Separator();
    if (m->disc_count > 1) {
        for (int i = 0; i < m->disc_count; ++i) {
            char label[64];
            const char* l = m->discs[i].label;
            std::snprintf(label, sizeof label, "%s##disc%d", l && *l ? l : ("Disc " + std::to_string(i + 1)).c_str(), i);
            if (ImGui::RadioButton(label, m->disc_selected == i)) launcher_model_select_disc(m, i);
            if (i + 1 < m->disc_count) ImGui::SameLine();
        }
    }
    ImGui::Text("Image: %s", m->rom_display_name);
    ImGui::TextDisabled("%s", m->rom_report_head);
    ImGui::Text("Serial: %s", m->disc_serial[0] ? m->disc_serial : "--");
    if (m->disc_region[0]) {
        ImGui::SameLine();
        ImGui::Text("  Region: %s", m->disc_region);
    }
    ImGui::PushStyleColor(ImGuiCol_Text, verdict_colour(m->disc_verdict));
    ImGui::TextWrapped("%s%s%s", verdict_word(m->disc_verdict), m->disc_verdict_text[0] ? ": " : "", m->disc_verdict_text);
    ImGui::PopStyleColor();
    if (m->disc_count > 1) {
        for (int i = 0; i < m->disc_count; ++i)
            ImGui::TextDisabled("Disc %d: %s", i + 1,
                                launcher_model_disc_effective_path(m, i)[0] ? launcher_model_disc_effective_path(m, i) : "(none)");
        if (ImGui::Button("Find other discs")) launcher_model_autofill_sibling_discs(m);
    }
    if (launcher_model_cover_offered(m) && ImGui::SmallButton("Fetch cover")) launcher_model_cover_start(m);
    if (m->cover_state) ImGui::TextDisabled("%s", launcher_cover_state_text(m->cover_state));
    ImGui::Spacing();
    ImGui::SetNextItemWidth(-130);
    ImGui::InputTextWithHint("##discpath", "Disc image path (.cue .bin .iso .chd)", ui.disc_input, sizeof ui.disc_input);
    ImGui::SameLine();
    if (ImGui::Button("Use") && ui.disc_input[0]) choose_disc(m, ui.disc_input);
    ImGui::SameLine();
    if (ImGui::Button("Browse##disc")) request_file(m, BROWSE_DISC);
    ImGui::Spacing();
    ImGui::TextColored(col(t->accent2), "BIOS");
    ImGui::Separator();
    ImGui::TextWrapped("%s", m->bios_message);
    ImGui::SetNextItemWidth(-150);
    ImGui::InputTextWithHint("##biospath", "BIOS file to set up", ui.bios_input, sizeof ui.bios_input);
    ImGui::SameLine();
    if (ImGui::Button("Browse##bios")) request_file(m, BROWSE_BIOS);
    ImGui::SameLine();
    if (ImGui::Button("Set up") && ui.bios_input[0] && !m->job_running) {
        launcher_model_set_bios(m, ui.bios_input);
        launcher_model_begin_bios_prepare(m);
    }
    if (m->setup_error[0]) ImGui::TextColored(col(t->warn), "%s", m->setup_error);
}

void panel_controller_draw(LauncherModel* m, const LauncherTheme* t) {
    ImGui::TextColored(col(t->accent2), "PLAYERS");
    ImGui::Separator();
    const int players = launcher_model_player_count(m);
    if (ImGui::BeginTabBar("players")) {
        for (int p = 0; p < players; ++p) {
            char name[32];
            std::snprintf(name, sizeof name, "Player %d", p + 1);
            if (ImGui::BeginTabItem(name)) {
                m->selected_player = p;
                ImGui::EndTabItem();
            }
        }
        ImGui::EndTabBar();
    }
    const int p = m->selected_player;
    // The player card: a pad drawn in code, and the player's source and kind.
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImVec2 o = ImGui::GetCursorScreenPos();
    float w = ImGui::GetContentRegionAvail().x, h = 90.0f;
    ImVec2 c(o.x + w * 0.5f, o.y + h * 0.5f);
    dl->AddRectFilled(ImVec2(c.x - 80, c.y - 28), ImVec2(c.x + 80, c.y + 24), IM_COL32(190, 192, 200, 255), 22.0f);
    dl->AddCircleFilled(ImVec2(c.x - 52, c.y + 18), 22, IM_COL32(190, 192, 200, 255));
    dl->AddCircleFilled(ImVec2(c.x + 52, c.y + 18), 22, IM_COL32(190, 192, 200, 255));
    dl->AddRectFilled(ImVec2(c.x - 62, c.y - 6), ImVec2(c.x - 42, c.y + 0), IM_COL32(60, 60, 70, 255));
    dl->AddRectFilled(ImVec2(c.x - 55, c.y - 13), ImVec2(c.x - 49, c.y + 7), IM_COL32(60, 60, 70, 255));
    const ImU32 face[4] = {IM_COL32(80, 200, 170, 255), IM_COL32(230, 90, 90, 255), IM_COL32(120, 140, 240, 255),
                           IM_COL32(230, 130, 200, 255)};
    const ImVec2 at[4] = {{0, -10}, {10, 0}, {0, 10}, {-10, 0}};
    for (int k = 0; k < 4; ++k) dl->AddCircleFilled(ImVec2(c.x + 52 + at[k].x, c.y - 3 + at[k].y), 5, face[k]);
    ImGui::Dummy(ImVec2(w, h));
    static const char* const kSources[] = {"None", "Keyboard", "Gamepad"};
    static const char* const kKinds[] = {"Digital pad", "Analog pad"};
    int src = m->settings.Source[p] <= 2 ? m->settings.Source[p] : 0;
    ImGui::SetNextItemWidth(-1);
    if (ImGui::Combo("##source", &src, kSources, 3)) launcher_model_set_source(m, p, src, 0, "", "");
    if (src == 2)
        ImGui::TextDisabled("%s", m->settings.Guid[p][0] ? m->pad_names[p] : "No gamepad connected");
    int kind = m->settings.PadType[p] - 1;
    ImGui::SetNextItemWidth(-1);
    if (ImGui::Combo("##kind", &kind, kKinds, 2)) m->settings.PadType[p] = kind + 1;
    if (m->game.multitap_offered) {
        bool tap = m->settings.Multitap != 0;
        if (ImGui::Checkbox("Multitap", &tap)) launcher_model_set_multitap(m, tap);
    }
    if (m->game.rewind_supported) {
        ImGui::Text("Rewind interval: %s frames", launcher_model_rewind_interval_label(m));
        ImGui::SameLine();
        if (ImGui::SmallButton("Change")) launcher_model_cycle_rewind_interval(m);
    }
    if (ImGui::Button("Controls…")) launcher_model_set_view(m, 2);
    ImGui::SameLine();
    if (ImGui::Button("Settings…")) launcher_model_set_view(m, 1);
}

static void draw_blocks(const LauncherModel* m, int slot) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImVec2 o = ImGui::GetCursorScreenPos();
    const float cell = 22.0f, gap = 4.0f;
    for (int b = 0; b < 15; ++b) {
        float x = o.x + (b % 5) * (cell + gap), y = o.y + (b / 5) * (cell + gap);
        bool used = (m->memcard_block_flags[slot] >> b) & 1;
        dl->AddRectFilled(ImVec2(x, y), ImVec2(x + cell, y + cell),
                          used ? IM_COL32(90, 160, 240, 255) : IM_COL32(45, 50, 64, 255), 3.0f);
    }
    ImGui::Dummy(ImVec2(5 * (cell + gap), 3 * (cell + gap)));
}

void panel_save_draw(LauncherModel* m, const LauncherTheme* t) {
    UiState& ui = s_ui;
    ImGui::TextColored(col(t->accent2), "MEMORY CARDS");
    ImGui::Separator();
    const int tabs = launcher_model_card_tabs(m);
    if (ImGui::BeginTabBar("cards")) {
        for (int t = 0; t < tabs; ++t) {
            char name[32];
            std::snprintf(name, sizeof name, "Card %d", t + 1);
            if (ImGui::BeginTabItem(name)) {
                m->card_tab_index = t;
                ImGui::EndTabItem();
            }
        }
        ImGui::EndTabBar();
    }
    const int slot = m->card_tab_index;
    if (slot < 0 || slot >= tabs) return;
    const char* path = launcher_model_card_path(m, slot);
    ImGui::TextWrapped("%s", path[0] ? path : "(no card file)");
    if (!m->memcard_exists[slot]) ImGui::TextDisabled("No card yet");
    else if (!m->memcard_valid[slot]) ImGui::TextColored(col(t->warn), "Not a formatted card");
    else ImGui::Text("%d / 15 blocks used", launcher_model_card_blocks_used(m, slot));
    draw_blocks(m, slot);
    if (!ui.card_input[slot][0]) lm_copy(ui.card_input[slot], sizeof ui.card_input[slot], path);
    ImGui::SetNextItemWidth(-130);
    ImGui::InputText("##cardpath", ui.card_input[slot], sizeof ui.card_input[slot]);
    ImGui::SameLine();
    if (ImGui::Button("Use##card")) launcher_model_set_card_path(m, slot, ui.card_input[slot]);
    ImGui::SameLine();
    if (ImGui::Button("Browse##card")) request_file(m, BROWSE_CARD0 + slot);
    if (m->memcard_confirm[slot]) {
        ImGui::TextWrapped("%s", m->memcard_message[slot]);
        if (ImGui::Button("Replace (keep .bak)")) launcher_model_new_memcard_confirm(m, slot, 1);
        ImGui::SameLine();
        if (ImGui::Button("Keep")) launcher_model_new_memcard_confirm(m, slot, 0);
    } else {
        if (ImGui::Button("New memory card")) launcher_model_new_memcard(m, slot);
        if (m->memcard_message[slot][0]) ImGui::TextWrapped("%s", m->memcard_message[slot]);
    }
}

namespace {

void draw_view(LauncherModel* m, const LauncherTheme* t, const char* const* keys, float avail_h) {
    const float avail_w = ImGui::GetContentRegionAvail().x;
    const float gap = ImGui::GetStyle().ItemSpacing.x;
    int used = 0;
    for (int column = 0; column < 3; ++column)
        for (const char* const* key = keys; key && *key; ++key) {
            const LauncherPanel* row = launcher_panel_find(*key);
            if (row && row->column == column && launcher_panel_available(row, m)) {
                ++used;
                break;
            }
        }
    // A view of one column (the controller page) takes the whole width.
    const float col_w = used == 1 ? avail_w : (avail_w - 2 * gap) / 3.0f;
    // One column per layout column of the registry; panels of a column stack.
    bool first = true;
    for (int column = 0; column < 3; ++column) {
        int n = 0;
        for (const char* const* key = keys; key && *key; ++key) {
            const LauncherPanel* row = launcher_panel_find(*key);
            n += row && row->column == column && launcher_panel_available(row, m);
        }
        if (!n) continue;
        if (!first) ImGui::SameLine();
        first = false;
        ImGui::BeginGroup();
        for (const char* const* key = keys; key && *key; ++key) {
            const LauncherPanel* row = launcher_panel_find(*key);
            if (!row || row->column != column || !launcher_panel_available(row, m)) continue;
            ImGui::BeginChild(*key, ImVec2(col_w, avail_h / float(n) - (n > 1 ? gap : 0)), true);
            row->draw(m, t);
            ImGui::EndChild();
        }
        ImGui::EndGroup();
    }
}

void draw_dashboard(LauncherPlatform* p, LauncherModel* m, const LauncherTheme* t) {
    const ImVec2 size(float(p->logical_width), float(p->logical_height));
    draw_background(t, size);
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(size);
    // The whole window is the backdrop's: no frame or rounded corners of its own.
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::Begin("##launcher", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor();
    ImGui::SetWindowFontScale(1.35f);
    ImGui::Text("%s", m->title);
    ImGui::SetWindowFontScale(1.0f);
    ImGui::SameLine();
    ImGui::TextDisabled("  %s  %s", m->profile->display_name, m->game.serial ? m->game.serial : "");
    ImGui::Spacing();
    const float footer = ImGui::GetFrameHeightWithSpacing() * 2.2f;
    const float avail_h = ImGui::GetContentRegionAvail().y - footer;
    if (m->view == 1) {
        if (ImGui::Button("< Dashboard")) launcher_model_set_view(m, 0);
        draw_view(m, t, m->profile->settings_pages, avail_h - ImGui::GetFrameHeightWithSpacing());
    } else if (m->view == 2) {
        if (ImGui::Button("< Dashboard")) launcher_model_set_view(m, 0);
        draw_view(m, t, m->profile->extra_views, avail_h - ImGui::GetFrameHeightWithSpacing());
    } else {
        // The profile's dashboard panels in the registry's columns.
        draw_view(m, t, m->profile->dashboard_panels, avail_h);
    }
    ImGui::Separator();
    const char* blocker = launcher_model_launch_blocker(m);
    if (m->job_running) {
        ImGui::Text("%s  %s", m->job_title, m->job_status);
        if (m->job_progress >= 0) {
            ImGui::SameLine();
            ImGui::ProgressBar(m->job_progress, ImVec2(200, 0));
        }
    } else if (blocker[0]) {
        ImGui::TextColored(col(t->warn), "%s", blocker);
    } else {
        ImGui::TextDisabled("%s", m->job_status[0] ? m->job_status : "Ready.");
    }
    ImGui::SameLine(ImGui::GetWindowWidth() - 260);
    if (ImGui::Button("Quit", ImVec2(100, 0))) m->close_request = 2;
    ImGui::SameLine();
    ImGui::BeginDisabled(!launcher_model_can_launch(m));
    if (ImGui::Button("Play", ImVec2(120, 0))) press_play(m);
    if (m->rom_patch_message[0] && m->settings.RomPatchEnabled && !m->patched_rom_path[0]) {
        ImGui::SameLine();
        ImGui::TextColored(col(t->warn), "%s", m->rom_patch_message);
    }
    ImGui::EndDisabled();
    ImGui::End();
}

}  // namespace

void launcher_backend_set_assets_directory(const char* dir) { s_assets_dir = dir ? dir : ""; }
const char* launcher_backend_assets_directory(void) { return s_assets_dir.c_str(); }

void launcher_ui_apply_scale(const LauncherTheme* theme, float scale) {
    report_emoji_backend();
    build_fonts(scale);
    apply_style(theme, scale);
}

void launcher_ui_draw_background(const LauncherTheme* theme, float width, float height) {
    draw_background(theme, ImVec2(width, height));
}

int press_play(LauncherModel* m) {
    if (!m || m->close_request == 1) return 0;
    if (!launcher_model_can_launch(m)) return 0;
    // A wanted patch is applied before the launch; a refusal keeps the launcher open.
    if (!launcher_model_prepare_rom_patch(m)) return 0;
    launcher_model_request_launch(m);
    return m->close_request == 1;
}

int launcher_backend_run(LauncherPlatform* p, LauncherModel* m, const LauncherTheme* theme) {
    launcher_boot_timing_mark("vui:backend_run:begin");
    const char* missing = nullptr;
    if (!launcher_gl_load(&missing)) {
        std::fprintf(stderr, "[launcher] OpenGL entry point %s is missing\n", missing ? missing : "?");
        return 2;
    }
    IMGUI_CHECKVERSION();
    ImGuiContext* ctx = ImGui::CreateContext();
    ImGui::SetCurrentContext(ctx);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    ImGui_ImplSDL2_InitForOpenGL(p->window, p->gl_context);
    ImGui_ImplOpenGL3_Init("#version 330 core");
    launcher_boot_timing_mark("vui:imgui_gl_ready");
    float scale = p->content_scale > 0 ? p->content_scale : 1.0f;
    if (!s_assets_dir.empty()) vantro_emoji_flags_load((s_assets_dir + "/img/flags.png").c_str());
    launcher_ui_apply_scale(theme, scale);
    launcher_boot_timing_mark("vui:fonts_built");
    launcher_debug_set_play_handler(press_play);
    launcher_debug_init();
    s_ui = UiState{};
    lm_copy(s_ui.disc_input, sizeof s_ui.disc_input, m->rom_path);
    LauncherGamepadInfo pads[8];
    int pad_count = 0;
    bool first = true, stopping = false;
    for (;;) {
        pad_count = launcher_input_poll_gamepads(pads, 8);
        launcher_binds_sync_psx_pad_sources(m, pads, pad_count);
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            // A capture takes the key it waits for before the widgets see it.
            if (launcher_capture_handle_event(m, e)) continue;
            ImGui_ImplSDL2_ProcessEvent(&e);
            if (e.type == SDL_QUIT ||
                (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE &&
                 e.window.windowID == SDL_GetWindowID(p->window))) {
                p->quit_requested = true;
                m->close_request = 2;
            }
            if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                launcher_platform_refresh_metrics(p);
        }
        launcher_model_poll_prepare_disc(m);
        launcher_model_cover_poll(m);
        // A close while a job runs stops the job first: the window keeps drawing
        // until the worker has let go of its files, then the launcher leaves.
        if (m->close_request == 2 && m->job_running) {
            if (!stopping) {
                launcher_jobs_request_cancel();
                lm_copy(m->job_status, sizeof m->job_status, "Stopping the setup job…");
                stopping = true;
            }
        } else if (m->close_request) {
            break;
        }
        if (!m->job_running) launcher_backend_call_frame_hook(m, p, 0);
        if (p->content_scale != scale && p->content_scale > 0) {
            scale = p->content_scale;
            build_fonts(scale);
            apply_style(theme, scale);
            ImGui_ImplOpenGL3_DestroyFontsTexture();
        }
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        io.DisplaySize = ImVec2(float(p->logical_width), float(p->logical_height));
        if (p->logical_width > 0)
            io.DisplayFramebufferScale = ImVec2(float(p->pixel_width) / p->logical_width, float(p->pixel_height) / p->logical_height);
        ImGui::NewFrame();
        draw_dashboard(p, m, theme);
        draw_file_browser(m, theme);
        ImGui::Render();
        glViewport(0, 0, p->pixel_width, p->pixel_height);
        glClearColor(theme->background.r, theme->background.g, theme->background.b, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        launcher_backend_call_frame_hook(m, p, 1);
        if (!stopping) launcher_debug_step(p, m);
        launcher_platform_present(p);
        if (first) launcher_boot_timing_mark("vui:first_swap"), first = false;
    }
    launcher_boot_timing_mark("vui:action_requested");
    // The game session finds every gamepad player's pad in input.ini.
    if (m->close_request == 1 || m->close_request == 3) launcher_binds_prepare_psx_launch(m, pads, pad_count);
    if (m->close_request == 1) launcher_debug_note_launch();
    launcher_input_shutdown();
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext(ctx);
    launcher_boot_timing_mark("vui:backend_closed");
    return m->close_request ? m->close_request : 2;
}
