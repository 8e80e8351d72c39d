// The launcher's frame loop from its first frame to its last, and the
// dashboard's controller and memory-card panels.
#include "launcher/app/launcher_ui.h"

#include <SDL.h>
#include <imgui/imgui.h>
#include <imgui/backends/imgui_impl_opengl3.h>
#include <imgui/backends/imgui_impl_sdl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "launcher/input/launcher_binds.h"
#include "launcher/input/launcher_capture.h"
#include "launcher/cards/card_service.h"
#include "launcher/cards/launcher_card_manager.h"
#include "launcher/app/launcher_commit.h"
#include "launcher/look/launcher_cover.h"
#include "launcher/platform/launcher_gl.h"
#include "launcher/input/launcher_input.h"
#include "launcher/jobs/launcher_jobs.h"
#include "launcher/screens/launcher_mod_features.h"
#include "launcher/screens/launcher_mod_options.h"
#include "launcher/app/launcher_model.h"
#include "launcher/app/launcher_panels.h"
#include "launcher/platform/launcher_platform.h"
#include "launcher/cards/launcher_save_import.h"
#include "launcher/app/launcher_screens.h"
#include "launcher/app/launcher_script.h"
#include "launcher/look/launcher_theme.h"

const LauncherTheme* g_th = nullptr;

namespace {

std::string s_assets_dir;
LauncherGamepadInfo g_pads[8];
int g_pad_count = 0;
bool s_pad_nav_armed = false;
UiState s_ui;

}  // namespace

UiState& launcher_ui_state(void) { return s_ui; }

void choose_disc(LauncherModel* m, const char* path) {
    launcher_model_set_rom(m, path);
    // The other discs of a set are usually beside the first, named alike.
    launcher_model_autofill_sibling_discs(m);
}

void panel_game_draw(LauncherModel* m, const LauncherTheme* t) { draw_game_panel(m, t, g_game_fill_h); }

namespace {

// Sources by the settings' codes; the mouse and the light gun plug into port 1 only.
const char* const kSourceNames[] = {"None", "Keyboard", "Gamepad", "PlayStation Mouse", "Light gun"};

int source_of(const LauncherModel* m, int port) {
    const int src = m->settings.Source[port];
    return src >= 0 && src <= (port == 0 ? 4 : 2) ? src : 0;
}

}  // namespace

const char* launcher_source_label(const LauncherModel* m, int port) {
    const int src = source_of(m, port);
    return src == 2 && m->pad_names[port][0] ? m->pad_names[port] : kSourceNames[src];
}

void draw_source_selectables(LauncherModel* m, int port) {
    const int players = launcher_model_player_count(m);
    const int src = source_of(m, port);
    if (ImGui::Selectable("None", src == 0)) launcher_model_set_source(m, port, 0, 0, "", ""), launcher_binds_refresh(m);
    if (ImGui::Selectable("Keyboard", src == 1)) launcher_model_set_source(m, port, 1, 0, "", ""), launcher_binds_refresh(m);
    // Connected pads first; a pad another player holds is not offered.
    for (int i = 0; i < g_pad_count; ++i) {
        bool taken = false;
        for (int o = 0; o < players; ++o)
            taken = taken || (o != port && m->settings.Source[o] == 2 && !std::strcmp(m->settings.Guid[o], g_pads[i].guid));
        ImGui::PushID(i);
        if (taken) ImGui::BeginDisabled();
        if (ImGui::Selectable(g_pads[i].name, src == 2 && !std::strcmp(m->settings.Guid[port], g_pads[i].guid)))
            launcher_model_set_source(m, port, 2, g_pads[i].instance, g_pads[i].name, g_pads[i].guid);
        if (taken) ImGui::EndDisabled();
        ImGui::PopID();
    }
    // Pads used before but not plugged in now: chosen, they are the player's once connected.
    char guid[40], label[64];
    for (int n = 0; launcher_binds_psx_known_at(m, n, guid, label); ++n) {
        bool plugged = false;
        for (int i = 0; i < g_pad_count; ++i) plugged = plugged || !std::strcmp(g_pads[i].guid, guid);
        if (plugged || psx_guid_claimed_by_other(m, port, guid)) continue;
        char shown[96];
        std::snprintf(shown, sizeof shown, "%s (not connected)##known%d", label, n);
        if (ImGui::Selectable(shown, src == 2 && !std::strcmp(m->settings.Guid[port], guid)))
            launcher_model_set_source(m, port, 2, 0, label, guid);
    }
    if (src == 2 && m->settings.Guid[port][0]) {
        bool connected = false, known = false;
        for (int i = 0; i < g_pad_count; ++i) connected = connected || !std::strcmp(m->settings.Guid[port], g_pads[i].guid);
        for (int n = 0; launcher_binds_psx_known_at(m, n, guid, label); ++n) known = known || !std::strcmp(m->settings.Guid[port], guid);
        if (!connected && !known) {
            char stale[96];
            std::snprintf(stale, sizeof stale, "%s (disconnected)", m->pad_names[port][0] ? m->pad_names[port] : "Gamepad");
            ImGui::Selectable(stale, true);
        }
    }
    if (!g_pad_count) {
        ImGui::BeginDisabled();
        ImGui::Selectable("(no gamepad connected)", false);
        ImGui::EndDisabled();
    }
    if (port == 0 && m->game.pointer_devices_offered) {
        if (ImGui::Selectable(kSourceNames[3], src == 3)) launcher_model_set_source(m, port, 3, 0, "", ""), launcher_binds_refresh(m);
        if (ImGui::Selectable(kSourceNames[4], src == 4)) launcher_model_set_source(m, port, 4, 0, "", ""), launcher_binds_refresh(m);
    }
}

void panel_controller_draw(LauncherModel* m, const LauncherTheme* t) {
    const int players = launcher_model_player_count(m);
    bool on[8] = {};
    int ports[8];
    for (int p = 0; p < players && p < 8; ++p) on[p] = m->settings.Source[p] != 0, ports[p] = p;
    const float W = ImGui::GetContentRegionAvail().x;
    m->selected_player = vui_player_tabs(players, m->selected_player, on, W, dash_tabs_look(t), "Player", ports);
    const int port = m->selected_player;
    char id[16];
    std::snprintf(id, sizeof id, "player%d", port);
    auto_child_begin(id, W, true);
    ImGui::PushID(port);
    char title[40];
    std::snprintf(title, sizeof title, "%s %d", launcher_i18n_text("PLAYER"), port + 1);
    eyebrow_tracked(title);
    const float A = ImGui::GetContentRegionAvail().x;
    const bool wide = A >= 480;
    const LauncherTexture& pic = g_pad_analog.id ? (m->settings.PadType[port] == 2 && g_pad_digital.id ? g_pad_digital : g_pad_analog)
                                                 : g_pad;
    const ImVec2 top = ImGui::GetCursorPos();
    if (wide) {
        image_fit_centered(pic, 132, 86, 132);
        ImGui::SetCursorPos(ImVec2(top.x + 150, top.y));
        ImGui::BeginGroup();
    } else {
        image_fit_centered(pic, 120, 78, A);
        ImGui::Dummy(ImVec2(0, 6));
    }
    const float T = wide ? 150 : 0.4f * (A - ImGui::GetStyle().ItemSpacing.x);
    const float input_w = wide ? std::min(300.0f, A - 150 - ImGui::GetStyle().ItemSpacing.x - 150)
                               : (A - ImGui::GetStyle().ItemSpacing.x) - T;
    ImGui::TextColored(th_col(t->text_muted), "Type");
    ImGui::SameLine(wide ? 150 + T + ImGui::GetStyle().ItemSpacing.x : T + ImGui::GetStyle().ItemSpacing.x);
    ImGui::TextColored(th_col(t->text_muted), "Input");
    // The pad types by the settings' codes 1..3; the NeGcon is the twisting pad.
    static const char* const kModes[] = {"Auto", "D-Pad", "NeGcon"};
    ImGui::SetNextItemWidth(T);
    const int mode = m->settings.PadType[port] >= 1 && m->settings.PadType[port] <= 3 ? m->settings.PadType[port] - 1 : 0;
    if (ImGui::BeginCombo("##padtype", kModes[mode])) {
        for (int i = 0; i < 3; ++i)
            if (ImGui::Selectable(kModes[i], mode == i)) m->settings.PadType[port] = i + 1;
        ImGui::EndCombo();
    }
    ImGui::SameLine();
    const int src = source_of(m, port);
    char preview[96];
    std::snprintf(preview, sizeof preview, "%s", launcher_source_label(m, port));
    ImGui::SetNextItemWidth(input_w);
    if (ImGui::BeginCombo("##src", preview)) {
        draw_source_selectables(m, port);
        ImGui::EndCombo();
    }
    ImGui::Dummy(ImVec2(0, 6));
    if (ImGui::Button(launcher_i18n_text("Configure"), ImVec2(wide ? 150 : (A - ImGui::GetStyle().ItemSpacing.x) / 2, 32))) {
        m->selected_player = port;
        launcher_model_set_view(m, 2);
    }
    ImGui::SameLine(0, wide ? 16 : ImGui::GetStyle().ItemSpacing.x);
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (32 - ImGui::GetTextLineHeight()) / 2);
    const bool live = src != 0;
    draw_dot(live, t->good, t->text_muted);
    ImGui::TextColored(th_col(live ? t->good : t->text_muted), "%s", launcher_i18n_text(live ? "connected" : "not assigned"));
    draw_multitap_box(m, t);
    if (port > 0 && m->game.local_players == 1) {
        ImGui::PushTextWrapPos(0);
        ImGui::TextColored(th_col(t->text_muted), "%s",
                           launcher_i18n_text("This build plays with one local player: port 2 stays empty in the game."));
        ImGui::PopTextWrapPos();
    }
    if (wide) {
        ImGui::EndGroup();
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
    const float d = std::min(18.0f, (ImGui::GetContentRegionAvail().x - 56) / 15);
    for (int b = 0; b < 15; ++b) {
        const ImVec2 a(o.x + b * (d + 4), o.y);
        dl->AddRectFilled(a, ImVec2(a.x + d, a.y + d), (used >> b) & 1 ? th_u32(t->accent) : th_u32(t->control), 3.0f);
        dl->AddRect(a, ImVec2(a.x + d, a.y + d), th_u32(t->border), 3.0f);
    }
    ImGui::Dummy(ImVec2(15 * d + 56, d));
}

const char* const kCardPatterns[] = {"*.mcd", "*.mcr", "*.mc"};

void memcard_browse_new(LauncherModel* m, int slot, float w, float h) {
    if (ImGui::Button("Browse##card", ImVec2(w, h)))
        ui_pick_file(m, "Select memory card image", {std::begin(kCardPatterns), std::end(kCardPatterns)},
                     "PS1 memory card (.mcd .mcr .mc)", [m, slot](const char* p) {
                         if (p) launcher_model_set_card_path(m, slot, p);
                     });
    ImGui::SameLine(0, g_th ? g_th->space_m : 16);
    if (ImGui::Button("New##card", ImVec2(w, h))) {
        PickRequest r;
        r.kind = 1;
        r.title = "Create new memory card";
        r.patterns = {std::begin(kCardPatterns), std::end(kCardPatterns)};
        r.description = "PS1 memory card (.mcd)";
        r.start_path = launcher_model_card_path(m, slot);
        r.on_pick = [m, slot](const char* p) {
            if (!p) return;
            // The slot's own card is replaced only after its question (the old file kept as .bak);
            // a new card goes nowhere else a file already is.
            std::error_code ec;
            if (std::filesystem::equivalent(p, launcher_model_card_path(m, slot), ec)) launcher_model_new_memcard(m, slot);
            else launcher_model_new_memcard_at(m, slot, p);
        };
        ui_pick(m, std::move(r));
    }
}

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
    if (m->game.card_service && m->game.card_service->version == 1) {
        if (ImGui::Button("Memory Card Manager") && !card_manager_ui::open) card_manager_ui::open_from_model(m);
        if (!card_manager_ui::open && !card_manager_ui::notice.empty())
            ImGui::TextColored(th_col(t->warn), "%s", card_manager_ui::notice.c_str());
        ImGui::Spacing();
    }
    const int tabs = launcher_model_card_tabs(m);
    char labels[2][48];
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
    if (slot < 0 || slot >= tabs) {
        auto_child_end();
        return;
    }
    ImGui::PushID(slot);
    const bool enabled = m->settings.MemcardEnabled[slot] != 0;
    const float A = ImGui::GetContentRegionAvail().x;
    const bool wide = A >= 480;
    const ImVec2 top = ImGui::GetCursorPos();
    const float img_h = 108, img_w = g_memcard.id && g_memcard.height ? 108.0f * g_memcard.width / g_memcard.height : 97.46341f;
    if (g_memcard.id) image_fit_centered(g_memcard, img_w, img_h, img_w);
    else ImGui::Dummy(ImVec2(img_w, img_h));
    if (wide) {
        ImGui::SetCursorPos(ImVec2(top.x + img_w + 18, top.y));
        ImGui::BeginGroup();
    }
    bool on = enabled;
    if (ImGui::Checkbox("Enabled", &on)) launcher_model_toggle_memcard(m, slot);
    ImGui::SameLine(0, 16);
    const std::string title = card_title(m, slot);
    ImGui::TextColored(th_col(enabled ? t->accent : t->text_muted), "%s", title.c_str());
    if (ImGui::IsItemHovered() && launcher_model_card_path(m, slot)[0]) ImGui::SetTooltip("%s", launcher_model_card_path(m, slot));
    ImGui::SameLine(0, 12);
    ImGui::TextColored(th_col(t->text_muted), "%d / 15", launcher_model_card_blocks_used(m, slot));
    ImGui::Dummy(ImVec2(0, 4));
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * (enabled ? 1.0f : 0.4f));
    memcard_block_strip(t, m->memcard_block_flags[slot]);
    ImGui::Dummy(ImVec2(0, 6));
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
        if (launcher_model_save_import_get(m, slot, &r)) {
            std::vector<std::string> pats;
            for (int i = 0; i < r.pattern_count; ++i)
                if (r.patterns[i]) pats.emplace_back(r.patterns[i]);
            PickRequest req;
            req.title = "Choose a native save";
            req.patterns = std::move(pats);
            req.description = r.description ? r.description : "";
            req.start_path = r.path;
            req.on_pick = [m, slot](const char* p) {
                if (p && !launcher_jobs_busy()) launcher_model_save_import_preview(m, slot, p);
            };
            ui_pick(m, std::move(req));
        }
    }
    ImGui::EndDisabled();
    if (m->memcard_message[slot][0]) ImGui::TextWrapped("%s", m->memcard_message[slot]);
    if (m->memcard_confirm[slot]) {
        if (ImGui::Button("Replace (keep the old card as .bak)")) launcher_model_new_memcard_confirm(m, slot, 1);
        ImGui::SameLine();
        if (ImGui::Button("Keep the card")) launcher_model_new_memcard_confirm(m, slot, 0);
    }
    if (m->save_import_message[0] && m->save_import_source == slot)
        ImGui::TextColored(th_col(t->warn), "%s", m->save_import_message);
    ImGui::PopID();
    auto_child_end();
    const VantroLauncherCModProvider* mods = m->game.mod_provider;
    if (mods && mods->feature_count && mods->feature_get && mods->feature_enable) {
        ImGui::BeginChild("mcp_quick", ImVec2(ImGui::GetContentRegionAvail().x, 250), true);
        draw_quick_mods(m);
        ImGui::EndChild();
    }
}

void launcher_backend_set_assets_directory(const char* dir) { s_assets_dir = dir ? dir : ""; }
const char* launcher_backend_assets_directory(void) { return s_assets_dir.c_str(); }

void launcher_ui_apply_scale(const LauncherTheme* theme, float scale) {
    g_th = theme;
    apply_scale(theme, scale, launcher_font_paths());
}

void launcher_ui_draw_background(const LauncherTheme* theme, float width, float height) {
    g_th = theme;
    draw_crt_background(ImVec2(0, 0), ImVec2(width, height));
}

namespace {

// One frame's build and render, from a new ImGui frame to the GL draw; the
// benchmark measures exactly this.
void build_frame(LauncherPlatform* p, LauncherModel* m, const LauncherTheme* theme, LauncherModPreparation& prep,
                 SaveImportState& save) {
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    apply_logical_display(p);
    ImGui::NewFrame();
    if (prep.busy && !save.job.busy) {
        draw_provider_job_progress(theme, "Preparing game##launch_commit", "Preparing your game...", prep,
                                   p->quit_requested);
    } else if (save.job.busy) {
        draw_provider_job_progress(theme, "Native save##save_import",
                                   save.import ? "Importing your save..." : "Checking your save...", save.job,
                                   save.close_after || p->quit_requested);
    } else if (m->job_running) {
        draw_crt_background(ImVec2(0, 0), ImGui::GetIO().DisplaySize);
        draw_setup_wizard_modal(m, theme);
    } else {
        draw_ui(m, theme, p->logical_width, p->logical_height);
        card_manager_ui::draw(m);
    }
    ImGui::Render();
    glViewport(0, 0, p->pixel_width, p->pixel_height);
    glClearColor(theme->background.r, theme->background.g, theme->background.b, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

}  // namespace

namespace {
ImGuiContext* s_bench_ctx = nullptr;
LauncherModPreparation* s_bench_prep = nullptr;
SaveImportState* s_bench_save = nullptr;
}  // namespace

void launcher_ui_bench_begin(LauncherPlatform* p, LauncherModel* m, const LauncherTheme* theme) {
    launcher_gl_load(nullptr);
    s_bench_ctx = ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    g_th = theme;
    ImGui_ImplSDL2_InitForOpenGL(p->window, p->gl_context);
    ImGui_ImplOpenGL3_Init("#version 330 core");
    launcher_textures_load(m);
    apply_scale(theme, 1.0f, launcher_font_paths());
    s_bench_prep = new LauncherModPreparation;
    s_bench_save = new SaveImportState;
}

void launcher_ui_bench_frame(LauncherPlatform* p, LauncherModel* m, const LauncherTheme* theme) {
    build_frame(p, m, theme, *s_bench_prep, *s_bench_save);
    // The driver works asynchronously: the frame counts once its pixels are done.
    glFinish();
}

void launcher_ui_bench_end(void) {
    delete s_bench_prep;
    delete s_bench_save;
    artwork_gallery_clear();
    launcher_textures_free();
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext(s_bench_ctx);
}

int launcher_backend_run(LauncherPlatform* p, LauncherModel* m, const LauncherTheme* theme) {
    LauncherModPreparation prep;
    SaveImportState save;
    s_launch_commit = &prep;
    s_save_import = &save;
    launcher_boot_timing_mark("vui:backend_run:begin");
    const char* missing = nullptr;
    if (!launcher_gl_load(&missing)) {
        std::fprintf(stderr, "[launcher] OpenGL entry point %s is missing\n", missing ? missing : "?");
        s_launch_commit = nullptr, s_save_import = nullptr;
        return 2;
    }
    IMGUI_CHECKVERSION();
    ImGuiContext* ctx = ImGui::CreateContext();
    ImGui::SetCurrentContext(ctx);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    s_pad_nav_armed = false;
    g_th = theme;
    ImGui_ImplSDL2_InitForOpenGL(p->window, p->gl_context);
    ImGui_ImplOpenGL3_Init("#version 330 core");
    launcher_boot_timing_mark("vui:imgui_gl_ready");
    launcher_textures_load(m);
    launcher_boot_timing_mark("vui:textures_loaded");
    const LauncherFontPaths fonts = launcher_font_paths();
    launcher_debug_init();
    launcher_debug_set_play_handler(press_play);
    const char* smoke = std::getenv("TVR_SMOKE_FRAMES");
    const int smoke_limit = smoke ? std::atoi(smoke) : 0;
    int frames = 0;
    float scale = 0;
    bool first = true, stopping = false, close_after_prep = false;
    m->setup_offered = 1;
    for (;;) {
        const bool busy = launcher_jobs_busy();
        if (card_manager_ui::exit_ready) {
            m->close_request = 2;
            break;
        }
        // Unsaved card drafts hold back a close of the launcher until the manager has asked.
        if (m->close_request == 2 && p->quit_requested && !busy && card_manager_ui::divert_close()) {
            m->close_request = 0;
            p->quit_requested = false;
        }
        if ((m->close_request || p->quit_requested) && !busy && !m->job_running) break;
        // A finished save check or import.
        if (save.job.busy && save.job.done.load(std::memory_order_acquire)) {
            save.job.join();
            save.job.busy = false;
            launcher_model_save_import_finished(m, save.source, save.job.succeeded);
            lm_copy(m->save_import_message, sizeof m->save_import_message, save.job.succeeded ? "" : save.job.failure_text);
            if (launcher_debug_active())
                std::fprintf(stderr, "[dbg] Save %s %s%s%s\n", save.import ? "import" : "preview",
                             save.job.succeeded ? "completed" : "failed", save.job.succeeded ? "" : ": ",
                             save.job.succeeded ? "" : save.job.failure_text);
            if (save.close_after || p->quit_requested) {
                p->quit_requested = true;
                break;
            }
        }
        if (const int r = prep.finish(close_after_prep || p->quit_requested)) {
            if (r == 1) m->status_message[0] = '\0';
            else if (r == 2) m->status_message[0] = '\0', launcher_model_request_launch(m);
            else if (r == 3) {
                lm_copy(m->status_message, sizeof m->status_message, prep.text());
                launcher_model_launch_finish(m, 0);
                launcher_model_set_view(m, 4);
            } else if (r == 4) {
                p->quit_requested = true;
            }
            if (p->quit_requested || m->close_request) continue;
        }
        if (smoke_limit > 0 && frames++ >= smoke_limit) {
            if (prep.busy) close_after_prep = true;
            else if (save.job.busy) save.close_after = true;
            else p->quit_requested = true;
        }
        SDL_Event e;
        if (SDL_WaitEventTimeout(&e, 16)) {
            do {
                const bool close = e.type == SDL_QUIT ||
                                   (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE &&
                                    e.window.windowID == SDL_GetWindowID(p->window));
                if (close) {
                    if (prep.busy) close_after_prep = true;
                    else if (save.job.busy) save.close_after = true;
                    else p->quit_requested = true, m->close_request = m->close_request ? m->close_request : 2;
                }
                if (launcher_jobs_busy()) {
                    ImGui_ImplSDL2_ProcessEvent(&e);
                    continue;
                }
                // A capture takes the key it waits for before the widgets see it.
                if (mod_binding_capture_event(e) || launcher_capture_handle_event(m, e)) continue;
                card_manager_ui::note_event(e);
                if (e.type == SDL_CONTROLLERBUTTONDOWN || e.type == SDL_JOYBUTTONDOWN) s_pad_nav_armed = true;
                ImGui_ImplSDL2_ProcessEvent(&e);
                if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                    launcher_platform_refresh_metrics(p);
            } while (SDL_PollEvent(&e));
        }
        // A close while a setup job runs stops the job first: the window keeps
        // drawing until the worker has let go of its files, then the launcher leaves.
        if ((m->close_request == 2 || p->quit_requested) && m->job_running && !stopping) {
            launcher_jobs_request_cancel();
            lm_copy(m->job_status, sizeof m->job_status, "Stopping the setup job…");
            stopping = true;
        }
        launcher_platform_refresh_metrics(p);
        const float want = p->content_scale > 0 ? p->content_scale : 1.0f;
        if (want != scale) {
            scale = want;
            apply_scale(theme, scale, fonts);
            if (first) launcher_boot_timing_mark("vui:fonts_built");
        }
        if (!launcher_jobs_busy()) {
            g_pad_count = launcher_input_poll_gamepads(g_pads, 8);
            launcher_binds_sync_psx_pad_sources(m, g_pads, g_pad_count);
            launcher_capture_frame_step(m);
        }
        launcher_model_poll_prepare_disc(m);
        launcher_model_cover_poll(m);
        if (!launcher_jobs_busy() && !m->job_running) launcher_backend_call_frame_hook(m, p, 0);
        if (s_pad_nav_armed && !launcher_jobs_busy() && !m->capture_kind && !launcher_capture_nav_held()) io.ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;
        else io.ConfigFlags &= ~ImGuiConfigFlags_NavEnableGamepad;
        // An announced Play is due: the last checks and the mod commit.
        if (!save.job.busy && launcher_model_launch_due(m)) {
            const bool ok = launch_play_now(m);
            launcher_model_launch_finish(m, ok);
            if (!ok) launcher_debug_launch_refused();
        }
        build_frame(p, m, theme, prep, save);
        if (prep.start_pending) {
            if (p->quit_requested) close_after_prep = true;
            prep.start();
        }
        if (!save.job.busy) launcher_backend_call_frame_hook(m, p, 1);
        if (save.job.busy || m->save_import_request) {
            if (launcher_debug_step_pending(p)) save.close_after = true;
        } else if (prep.busy) {
            if (launcher_debug_step_pending(p)) close_after_prep = true;
        } else if (m->job_running) {
            // A close the script asks for waits at the top of the loop until the job has ended.
            if (!stopping) launcher_debug_step(p, m);
        } else {
            launcher_debug_step(p, m);
        }
        // A pending save request starts its job once nothing else runs.
        if (m->save_import_request && !launcher_jobs_busy() && !m->job_running) {
            save.hooks = launcher_card_save_import_hooks(m);
            save.source = m->save_import_source;
            save.entry = m->save_import_entry;
            save.import = m->save_import_request == 2;
            m->save_import_request = 0;
            if (!save.job.queue(&SaveImportState::run, &SaveImportState::error, &save, m->save_import_path, nullptr))
                lm_copy(m->save_import_message, sizeof m->save_import_message,
                        save.job.failure_text[0] ? save.job.failure_text : "The save operation could not start.");
            save.close_after = p->quit_requested || m->close_request == 2;
            save.job.start();
        }
        launcher_platform_present(p);
        if (!launcher_jobs_busy()) card_manager_ui::run_pending_pick(m);
        if (first) launcher_boot_timing_mark("vui:first_swap"), first = false;
    }
    launcher_boot_timing_mark("vui:action_requested");
    card_manager_ui::shutdown();
    // The game session finds every gamepad player's pad in input.ini.
    if (m->close_request == 1 || m->close_request == 3) launcher_binds_prepare_psx_launch(m, g_pads, g_pad_count);
    if (m->close_request == 1) launcher_debug_note_launch();
    launcher_input_shutdown();
    artwork_gallery_clear();
    launcher_textures_free();
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext(ctx);
    launcher_boot_timing_mark("vui:backend_closed");
    s_launch_commit = nullptr;
    s_save_import = nullptr;
    return m->close_request ? m->close_request : 2;
}
