#include "launcher_ui.h"

#include <SDL.h>
#include <imgui/imgui.h>
#include <imgui/backends/imgui_impl_opengl3.h>
#include <imgui/backends/imgui_impl_sdl.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher_gl.h"
#include "launcher_images.h"
#include "launcher_jobs.h"
#include "launcher_model.h"
#include "launcher_platform.h"
#include "launcher_script.h"

namespace {

std::string s_assets_dir;

// Fonts from the system's packages; ImGui's own when none is there.
const char* const kFontFiles[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf",
};

void build_fonts(float scale) {
    ImGuiIO& io = ImGui::GetIO();
    io.Fonts->Clear();
    ImFont* font = nullptr;
    for (const char* f : kFontFiles)
        if (std::FILE* fp = std::fopen(f, "rb")) {
            std::fclose(fp);
            font = io.Fonts->AddFontFromFileTTF(f, 17.0f * scale);
            if (font) break;
        }
    if (!font) {
        ImFontConfig cfg;
        cfg.SizePixels = 13.0f * scale;
        io.Fonts->AddFontDefault(&cfg);
    }
}

void apply_style(float scale) {
    ImGuiStyle& st = ImGui::GetStyle();
    st = ImGuiStyle();
    ImGui::StyleColorsDark(&st);
    st.WindowRounding = 6.0f;
    st.ChildRounding = 6.0f;
    st.FrameRounding = 4.0f;
    st.WindowPadding = ImVec2(14, 12);
    st.ItemSpacing = ImVec2(8, 7);
    st.Colors[ImGuiCol_ChildBg] = ImVec4(0.12f, 0.13f, 0.17f, 1.0f);
    st.Colors[ImGuiCol_WindowBg] = ImVec4(0.07f, 0.08f, 0.11f, 1.0f);
    st.Colors[ImGuiCol_Button] = ImVec4(0.22f, 0.30f, 0.48f, 1.0f);
    st.Colors[ImGuiCol_ButtonHovered] = ImVec4(0.30f, 0.40f, 0.62f, 1.0f);
    st.ScaleAllSizes(scale);
}

void draw_background(ImVec2 size) {
    // Soft diagonal bands behind the panels, drawn with our own geometry.
    ImDrawList* dl = ImGui::GetBackgroundDrawList();
    dl->AddRectFilledMultiColor(ImVec2(0, 0), size, IM_COL32(14, 17, 28, 255), IM_COL32(20, 24, 40, 255),
                                IM_COL32(10, 12, 20, 255), IM_COL32(16, 14, 30, 255));
    for (int i = 0; i < 6; ++i) {
        float x = size.x * (0.15f * i - 0.2f);
        dl->AddQuadFilled(ImVec2(x, size.y), ImVec2(x + size.x * 0.08f, size.y), ImVec2(x + size.x * 0.5f, 0),
                          ImVec2(x + size.x * 0.42f, 0), IM_COL32(255, 255, 255, 6));
    }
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

struct UiState {
    char disc_input[1024];
    char card_input[2][1024];
    char bios_input[1024];
};

void panel_game_draw(LauncherModel* m, UiState& ui) {
    ImGui::TextColored(ImVec4(0.6f, 0.75f, 1.0f, 1.0f), "DISC");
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
    ImGui::Spacing();
    ImGui::SetNextItemWidth(-70);
    ImGui::InputTextWithHint("##discpath", "Disc image path (.cue .bin .iso .chd)", ui.disc_input, sizeof ui.disc_input);
    ImGui::SameLine();
    if (ImGui::Button("Use") && ui.disc_input[0]) choose_disc(m, ui.disc_input);
    ImGui::Spacing();
    ImGui::TextColored(ImVec4(0.6f, 0.75f, 1.0f, 1.0f), "BIOS");
    ImGui::Separator();
    ImGui::TextWrapped("%s", m->bios_message);
    ImGui::SetNextItemWidth(-70);
    ImGui::InputTextWithHint("##biospath", "BIOS file to set up", ui.bios_input, sizeof ui.bios_input);
    ImGui::SameLine();
    if (ImGui::Button("Set up") && ui.bios_input[0] && !m->job_running) {
        launcher_model_set_bios(m, ui.bios_input);
        launcher_model_begin_bios_prepare(m);
    }
    if (m->setup_error[0]) ImGui::TextColored(ImVec4(0.95f, 0.4f, 0.35f, 1.0f), "%s", m->setup_error);
}

void panel_controller_draw(LauncherModel* m) {
    ImGui::TextColored(ImVec4(0.6f, 0.75f, 1.0f, 1.0f), "PLAYERS");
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
    int src = m->settings.Source[p];
    ImGui::SetNextItemWidth(-1);
    if (ImGui::Combo("##source", &src, kSources, 3)) m->settings.Source[p] = src;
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
}

void draw_blocks(const LauncherModel* m, int slot) {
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

void panel_save_draw(LauncherModel* m, UiState& ui) {
    ImGui::TextColored(ImVec4(0.6f, 0.75f, 1.0f, 1.0f), "MEMORY CARDS");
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
    else if (!m->memcard_valid[slot]) ImGui::TextColored(ImVec4(0.95f, 0.7f, 0.3f, 1.0f), "Not a formatted card");
    else ImGui::Text("%d / 15 blocks used", launcher_model_card_blocks_used(m, slot));
    draw_blocks(m, slot);
    if (!ui.card_input[slot][0]) lm_copy(ui.card_input[slot], sizeof ui.card_input[slot], path);
    ImGui::SetNextItemWidth(-70);
    ImGui::InputText("##cardpath", ui.card_input[slot], sizeof ui.card_input[slot]);
    ImGui::SameLine();
    if (ImGui::Button("Use##card")) launcher_model_set_card_path(m, slot, ui.card_input[slot]);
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

void draw_dashboard(LauncherPlatform* p, LauncherModel* m, UiState& ui) {
    const ImVec2 size(float(p->logical_width), float(p->logical_height));
    draw_background(size);
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(size);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 0));
    ImGui::Begin("##launcher", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImGui::PopStyleColor();
    ImGui::SetWindowFontScale(1.35f);
    ImGui::Text("%s", m->title);
    ImGui::SetWindowFontScale(1.0f);
    ImGui::SameLine();
    ImGui::TextDisabled("  %s  %s", m->profile->name, m->game.serial ? m->game.serial : "");
    ImGui::Spacing();
    const float footer = ImGui::GetFrameHeightWithSpacing() * 2.2f;
    const float avail_w = ImGui::GetContentRegionAvail().x, avail_h = ImGui::GetContentRegionAvail().y - footer;
    const float gap = ImGui::GetStyle().ItemSpacing.x;
    const float col = (avail_w - 2 * gap) / 3.0f;
    // The profile's dashboard panels, one column each, in its order.
    int column = 0;
    for (const char* const* key = m->profile->dashboard_panels; key && *key; ++key, ++column) {
        if (column) ImGui::SameLine();
        ImGui::BeginChild(*key, ImVec2(col, avail_h), true);
        if (!std::strcmp(*key, "game")) panel_game_draw(m, ui);
        else if (!std::strcmp(*key, "controller")) panel_controller_draw(m);
        else if (!std::strcmp(*key, "save")) panel_save_draw(m, ui);
        ImGui::EndChild();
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
        ImGui::TextColored(ImVec4(0.95f, 0.7f, 0.3f, 1.0f), "%s", blocker);
    } else {
        ImGui::TextDisabled("%s", m->job_status[0] ? m->job_status : "Ready.");
    }
    ImGui::SameLine(ImGui::GetWindowWidth() - 260);
    if (ImGui::Button("Quit", ImVec2(100, 0))) m->close_request = 2;
    ImGui::SameLine();
    ImGui::BeginDisabled(!launcher_model_can_launch(m));
    if (ImGui::Button("Play", ImVec2(120, 0))) press_play(m);
    ImGui::EndDisabled();
    ImGui::End();
}

}  // namespace

void launcher_backend_set_assets_directory(const char* dir) { s_assets_dir = dir ? dir : ""; }

int press_play(LauncherModel* m) {
    if (!m || m->close_request == 1) return 0;
    if (!launcher_model_can_launch(m)) return 0;
    launcher_model_request_launch(m);
    return m->close_request == 1;
}

int launcher_backend_run(LauncherPlatform* p, LauncherModel* m) {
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
    ImGui_ImplSDL2_InitForOpenGL(p->window, p->gl_context);
    ImGui_ImplOpenGL3_Init("#version 330 core");
    launcher_boot_timing_mark("vui:imgui_gl_ready");
    float scale = p->content_scale > 0 ? p->content_scale : 1.0f;
    build_fonts(scale);
    apply_style(scale);
    launcher_boot_timing_mark("vui:fonts_built");
    launcher_debug_set_play_handler(press_play);
    launcher_debug_init();
    UiState ui{};
    lm_copy(ui.disc_input, sizeof ui.disc_input, m->rom_path);
    bool first = true, stopping = false;
    for (;;) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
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
        if (p->content_scale != scale && p->content_scale > 0) {
            scale = p->content_scale;
            build_fonts(scale);
            apply_style(scale);
            ImGui_ImplOpenGL3_DestroyFontsTexture();
        }
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        io.DisplaySize = ImVec2(float(p->logical_width), float(p->logical_height));
        if (p->logical_width > 0)
            io.DisplayFramebufferScale = ImVec2(float(p->pixel_width) / p->logical_width, float(p->pixel_height) / p->logical_height);
        ImGui::NewFrame();
        draw_dashboard(p, m, ui);
        ImGui::Render();
        glViewport(0, 0, p->pixel_width, p->pixel_height);
        glClearColor(0.05f, 0.06f, 0.09f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        if (!stopping) launcher_debug_step(p, m);
        launcher_platform_present(p);
        if (first) launcher_boot_timing_mark("vui:first_swap"), first = false;
    }
    launcher_boot_timing_mark("vui:action_requested");
    if (m->close_request == 1) launcher_debug_note_launch();
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext(ctx);
    launcher_boot_timing_mark("vui:backend_closed");
    return m->close_request ? m->close_request : 2;
}
