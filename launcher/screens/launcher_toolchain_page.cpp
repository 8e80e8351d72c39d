// The set-up wizard's build-tools page and the generate section of its media
// page. There is no release feed in this build: the tools come from a local
// zip whose digest the project pins.
#include <cstdio>
#include <cstring>

#include "launcher/app/launcher_model.h"
#include "launcher/app/launcher_screens.h"
#include "launcher/jobs/launcher_toolchain.h"
#include "launcher/app/launcher_ui_state.h"

// True only on page 0 of the set-up, and only when both the set-up host and the toolchain mode are
// on.
bool launcher_toolchain_step_due(const LauncherModel* m) {
    const LauncherCodegenState& c = m->codegen;
    return c.setup_host && c.toolchain_mode && c.setup_page == 0;
}

// Draws one page for two situations, a first installation and an update of an existing one.
// Nothing is installed here: the controls change the codegen state, and the button at the bottom
// starts the work from it.
void draw_toolchain_step(LauncherModel* m, const LauncherTheme* t) {
    LauncherCodegenState& c = m->codegen;
    // An update is offered only if a toolchain is present, a newer one is known and the user has
    // not skipped it. If one of these fails, the page uses its installation texts and has no Skip
    // button.
    const bool update = c.toolchain_present && c.toolchain_has_update && !c.toolchain_update_skipped;
    ImGui::TextColored(th_col(t->accent), "%s", update ? "Toolchain update" : "Build tools");
    ImGui::PushTextWrapPos(0);
    if (update)
        ImGui::TextColored(th_col(t->text_muted),
                           "%s found a newer portable cmake/clang pack. Update now (recommended), keep your current "
                           "install for this session, or install from an offline zip.",
                           m->title);
    else
        ImGui::TextColored(th_col(t->text_muted),
                           "%s builds game sources on your machine. Install the portable cmake/clang pack "
                           "(cmake-clang-v1), or provide a matching zip for offline setup.",
                           m->title);
    ImGui::PopTextWrapPos();
    ImGui::Separator();
    ImGui::TextColored(th_col(t->accent), "1. Portable toolchain");
    ImGui::PushTextWrapPos(0);
    ImGui::TextColored(th_col(t->text_muted),
                       "This build has no release feed: choose the pack's zip. Its SHA-256 must be listed in the "
                       "project's toolchain-pack.sha256 before anything in it is unpacked.");
    ImGui::PopTextWrapPos();
    // The checkbox edits a local bool, and the state is written back only on a click. The click
    // also clears the last error, which belonged to the earlier choice.
    bool download = c.toolchain_download != 0;
    if (ImGui::Checkbox(update ? "Download toolchain update##tc" : "Download latest portable toolchain##tc",
                        &download)) {
        c.toolchain_download = download;
        m->setup_error[0] = '\0';
    }
    // The zip is asked for only while the download is switched off. A path chosen earlier stays in
    // toolchain_zip when the box is ticked again, and reappears when it is cleared.
    if (!c.toolchain_download) {
        ImGui::TextUnformatted("Toolchain zip");
        const bool have = c.toolchain_zip[0] != 0;
        ImGui::TextColored(th_col(have ? t->good : t->warn), "%s", have ? "OK" : "Needed");
        ImGui::SameLine();
        char shown[512];
        if (have) ImGui::TextUnformatted(elide_left(c.toolchain_zip, 320, shown, sizeof shown));
        else ImGui::TextColored(th_col(t->text_muted), "(none selected)");
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12, 6));
        // The escapes are the UTF-8 bytes of the ellipsis character. A hex escape in C++ takes in
        // every hex digit that follows, so text starting with a digit or a letter from a to f
        // could not come directly after it.
        if (ImGui::Button("Browse zip\xE2\x80\xA6##tc", ImVec2(128, 32))) {
            PickRequest r;
            r.title = "Select cmake-clang-v1 toolchain zip";
            r.patterns = {"*.zip"};
            r.description = "Toolchain zip archives";
            r.start_path = c.toolchain_zip;
            r.in_wizard = true;
            // Captures the model pointer alone, because r and the other locals are gone when the
            // picker answers. A null path keeps the zip chosen before, and a new one also clears
            // the error shown for the old.
            r.on_pick = [m](const char* path) {
                if (!path) return;
                lm_copy(m->codegen.toolchain_zip, sizeof m->codegen.toolchain_zip, path);
                m->setup_error[0] = '\0';
            };
            // The request is moved from here, so r must not be used after this call.
            ui_pick(m, std::move(r));
        }
        ImGui::PopStyleVar();
    }
    // The callback is optional, and it may also return null or an empty text; in each of these
    // cases no line is drawn.
    if (m->game.toolchain_repair_note) {
        const char* note = m->game.toolchain_repair_note();
        if (note && *note) ImGui::TextColored(th_col(t->warn), "%s", note);
    }
    // An error takes the place of the job's status, so only one of the two is on screen at a time.
    if (m->setup_error[0]) ImGui::TextColored(th_col(t->warn), "%s", m->setup_error);
    else if (m->job_status[0]) ImGui::TextColored(th_col(t->text_muted), "%s", m->job_status);
    ImGui::Separator();
    // The answer is kept in a variable because three places must agree on it: the disabled block,
    // its button and the tooltip.
    const bool can = launcher_model_can_advance_toolchain(m);
    ImGui::BeginDisabled(!can);
    if (ImGui::Button(update ? "Update##tc_next" : "Next##tc_next", ImVec2(140, 34)))
        launcher_model_start_ensure_toolchain(m);
    ImGui::EndDisabled();
    // ImGui reports a disabled item as not hovered unless this flag is given, and the tooltip is
    // needed just when the button is disabled. The test must directly follow the button, as it
    // refers to the last item drawn.
    if (!can && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("Enable automatic download or select a toolchain zip");
    // Skipping is possible only for an update, which implies a toolchain is already there to go on
    // with.
    if (update) {
        ImGui::SameLine();
        if (ImGui::Button("Skip for now##tc_skip", ImVec2(140, 34))) launcher_model_skip_toolchain_update(m);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Keep the installed toolchain for this session.");
    }
    ImGui::SameLine();
    if (ImGui::Button("Quit", ImVec2(100, 34))) m->close_request = 2;
}

void draw_generate_section(LauncherModel* m, const LauncherTheme* t) {
    const VantroLauncherCGameInfo& g = m->game;
    // Draws nothing outside the set-up host, or when the game offers neither a prepare nor a
    // rebuild callback.
    if (!m->codegen.setup_host || (!g.prepare_generate && !g.rebuild_game)) return;
    ImGui::Separator();
    ImGui::TextColored(th_col(t->accent), "3. %s", g.codegen_step_title ? g.codegen_step_title : "Generate");
    if (g.codegen_action_description && *g.codegen_action_description) {
        ImGui::PushTextWrapPos(0);
        ImGui::TextColored(th_col(t->text_muted), "%s", g.codegen_action_description);
        ImGui::PopTextWrapPos();
    }
    // The button needs a nonzero rom_state, a disc path, no running job and the prepare callback.
    // The pointer is tested last and turns into a bool here.
    const bool can = m->rom_state && m->rom_path[0] && !m->job_running && g.prepare_generate;
    ImGui::BeginDisabled(!can);
    // The game's own label wins if it is not empty. Otherwise the text depends on whether a
    // rebuild callback exists: "Generate & rebuild" with one, "Prepare disc" without.
    const char* label = g.codegen_action_label && *g.codegen_action_label ? g.codegen_action_label
        : g.rebuild_game                                                  ? "Generate & rebuild\xE2\x80\xA6"
                                                                          : "Prepare disc\xE2\x80\xA6";
    if (ImGui::Button(label, ImVec2(240, 32))) launcher_model_start_prepare_disc(m, m->rom_path);
    ImGui::EndDisabled();
    // A running job is named first, even if the disc is missing too, so the tooltip gives one
    // reason at a time.
    if (!can && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", m->job_running ? "Wait for the current job to finish" : "Select a disc image first");
}
