// The first-run setup: the BIOS (the built-in one unless the user picks a
// retail dump) and the game's disc image or images, with the verdict on each;
// while a setup job runs, "Setup progress" takes the window.
#include <cstdio>
#include <cstring>

#include "launcher/app/launcher_job_outcomes.h"
#include "launcher/jobs/launcher_jobs.h"
#include "launcher/app/launcher_model.h"
#include "launcher/app/launcher_screens.h"
#include "launcher/app/launcher_ui_state.h"

namespace {

const char* const kDiscPatterns[] = {"*.cue", "*.bin", "*.img", "*.iso", "*.car", "*.chd"};
const char* const kBiosPatterns[] = {"*.bin", "*.rom"};

// Drives only the OK or Needed label beside the image; the Continue button asks
// launcher_model_can_finish_setup instead. Without an image the answer is false. With one, a
// profile whose disc_verification is not 1 accepts it whatever the verdict, and the others accept
// any verdict but 0 and 3.
bool image_ok(const LauncherModel* m) {
    if (!m->rom_state) return false;
    return m->profile->disc_verification != 1 || (m->disc_verdict != 0 && m->disc_verdict != 3);
}

// The length test comes first, so s + n - k never points before the start of s. For "game.bin" and
// ".bin", n is 8 and k is 4, and the comparison starts at offset 4.
bool ends_with_ci(const char* s, const char* tail) {
    const size_t n = std::strlen(s), k = std::strlen(tail);
    return n >= k && lps_streq_ci(s + n - k, tail);
}

// Ends with SameLine, so whatever the caller draws next stands on the same line as the label.
void status(bool ok, const LauncherTheme* t) {
    ImGui::TextColored(th_col(ok ? t->good : t->warn), "%s", ok ? "OK" : "Needed");
    ImGui::SameLine();
}

// Fits a status text into two lines: the longest prefix that fits, with "…", cut between characters.
void two_lines(const char* text, float width, char* out, size_t size) {
    std::snprintf(out, size, "%s", text);
    // The extra pixel absorbs rounding in the measured height, so a text of exactly two lines
    // still passes.
    const float limit = 2 * ImGui::GetTextLineHeight() + 1;
    if (ImGui::CalcTextSize(out, nullptr, false, width).y <= limit) return;
    // Binary search over byte lengths: lo is the longest prefix known to fit, hi the longest still
    // possible. With lo 0 and hi 10, 5 is tried first; if it fits, 8 is next, and if that does not
    // fit, hi becomes 7 and 6 follows.
    size_t lo = 0, hi = std::strlen(text);
    // Keeps room for the three bytes of the ellipsis and the terminating zero: an out of 260 bytes
    // takes at most 256 bytes of text. The subtraction is unsigned, so size must be at least 4.
    if (hi > size - 4) hi = size - 4;
    char buf[260];
    while (lo < hi) {
        // The midpoint is rounded up so that lo = mid makes progress when hi is lo + 1. Moving it
        // to a character boundary can bring it back to lo, and the break below then ends a search
        // that would otherwise repeat the same step.
        const size_t mid = utf8_boundary(text, (lo + hi + 1) / 2);
        if (mid <= lo) break;
        std::snprintf(buf, sizeof buf, "%.*s\xE2\x80\xA6", int(mid), text);
        if (ImGui::CalcTextSize(buf, nullptr, false, width).y <= limit) lo = mid;
        else hi = mid - 1;
    }
    lo = utf8_boundary(text, lo);
    std::snprintf(out, size, "%.*s\xE2\x80\xA6", int(lo), text);
}

// Draws the whole setup page in one pass and keeps no state of its own: each frame reads the model
// again, and the buttons change it through launcher_model calls or through pick callbacks. The
// disc part has two forms, a list with one row per disc when disc_count is above 1, and a single
// image otherwise.
void media_step(LauncherModel* m, const LauncherTheme* t) {
    const char* noun = m->profile->media_noun && *m->profile->media_noun ? m->profile->media_noun : "ROM";
    ImGui::TextColored(th_col(t->accent), "Setup required");
    ImGui::PushTextWrapPos(0);
    ImGui::TextColored(th_col(t->text_muted), "%s needs a %s to launch. You must legally own the dumps.", m->title,
                       noun);
    ImGui::PopTextWrapPos();
    ImGui::Separator();
    char shown[512];
    // 1. The BIOS: the built-in one serves unless a retail dump is chosen.
    ImGui::TextColored(th_col(t->accent), "1. PlayStation BIOS (optional)");
    ImGui::TextColored(th_col(t->text_muted),
                       "Optional — DiraRUVO is used unless you browse for a retail dump (exactly 512 KB).");
    // An empty BiosPath stands for the built-in BIOS, which is why the "Use DiraRUVO" button sets
    // the path to an empty string.
    const bool retail = m->settings.BiosPath[0] != 0;
    status(m->bios_ok, t);
    if (retail) ImGui::TextUnformatted(elide_left(m->settings.BiosPath, 300, shown, sizeof shown));
    else ImGui::TextColored(th_col(t->text_muted), "DiraRUVO");
    if (ImGui::Button("Browse BIOS##setup", ImVec2(120, 32))) {
        PickRequest r;
        r.title = "Select PlayStation BIOS";
        r.patterns = {kBiosPatterns[0], kBiosPatterns[1]};
        r.description = "PlayStation BIOS";
        r.in_wizard = true;
        // The callback holds the bare model pointer, so the model must outlive the pick request. A
        // null path leaves the current choice as it is.
        r.on_pick = [m](const char* path) {
            if (!path) return;
            // A BIOS the start takes is set up beside the program; one that only a build adds
            // is taken until the generate step's build ends; a refused one leaves the choice.
            launcher_model_request_bios_path(m, path);
            if (m->bios_ok && !m->bios_rejected && !std::strcmp(m->settings.BiosPath, path))
                launcher_model_begin_bios_prepare(m);
        };
        ui_pick(m, std::move(r));
    }
    ImGui::SameLine();
    ImGui::BeginDisabled(!retail);
    if (ImGui::Button("Use DiraRUVO##setup", ImVec2(128, 32))) launcher_model_set_bios(m, "");
    ImGui::EndDisabled();
    // ImGui reports no hover on a disabled item unless this flag is given, and one of the two
    // tooltip texts is meant for the disabled button.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", retail ? "Switch to bundled DiraRUVO (no rebuild)." : "DiraRUVO is already selected.");
    if (m->bios_message[0]) ImGui::TextColored(th_col(m->bios_ok ? t->text_muted : t->warn), "%s", m->bios_message);
    ImGui::Separator();
    // 2. The disc image or images.
    if (m->disc_count > 1) {
        int located = 0;
        // Each comparison adds 0 or 1, so located counts the discs with a non-empty effective
        // path.
        for (int i = 0; i < m->disc_count; ++i) located += launcher_model_disc_effective_path(m, i)[0] != 0;
        ImGui::TextColored(th_col(t->accent), "2. Disc images (%d)", m->disc_count);
        ImGui::TextColored(th_col(located == m->disc_count ? t->good : t->warn), "%d of %d located", located,
                           m->disc_count);
        ImGui::SameLine();
        ImGui::TextColored(th_col(t->text_muted), "- all discs are required.");
        // The child is made just high enough for one framed row per disc plus the padding at top
        // and bottom, so the list needs no scroll bar of its own.
        ImGui::BeginChild(
            "##setup_discs",
            ImVec2(0, m->disc_count * ImGui::GetFrameHeightWithSpacing() + 2 * ImGui::GetStyle().WindowPadding.y),
            true);
        for (int i = 0; i < m->disc_count; ++i) {
            // Every row has a button labelled "Browse"; the disc index on the ID stack keeps their
            // ImGui IDs apart.
            ImGui::PushID(i);
            char label[64];
            ImGui::TextUnformatted(launcher_model_disc_label(m, i, label, sizeof label));
            ImGui::SameLine(72);
            const char* p = launcher_model_disc_effective_path(m, i);
            if (p[0]) ImGui::TextUnformatted(file_part(p));
            else ImGui::TextColored(th_col(t->text_muted), "(not selected)");
            // Puts the 88 pixel wide button flush with the right edge, whatever the length of the
            // file name before it.
            ImGui::SameLine(ImGui::GetContentRegionMax().x - 88);
            if (ImGui::Button("Browse", ImVec2(88, 0))) {
                // Reads the label buffer rather than the pointer returned above, so it relies on
                // launcher_model_disc_label having written its text there.
                const std::string title = std::string("Select ") + label + " (.cue/.bin/.img/.iso/.car/.chd)";
                PickRequest r = rom_pick_request(m, title.c_str(), kDiscPatterns, 6,
                                                 "Disc image (.cue .bin .img .iso .car .chd)", true);
                // The index is captured by value, so the pick still goes to the right disc once
                // the loop has moved on.
                r.on_pick = [m, i](const char* path) {
                    if (path) launcher_model_set_disc_path(m, i, path);
                };
                ui_pick(m, std::move(r));
            }
            ImGui::PopID();
        }
        ImGui::EndChild();
        // The search needs one located disc to start from and one missing disc to look for. With
        // three discs the button works at one or two located, and is grey at none or three.
        ImGui::BeginDisabled(located == 0 || located == m->disc_count);
        if (ImGui::Button("Find other discs", ImVec2(150, 28))) launcher_model_autofill_sibling_discs(m);
        ImGui::EndDisabled();
    } else {
        ImGui::TextColored(th_col(t->accent), "2. %s image", noun);
        ImGui::PushTextWrapPos(0);
        ImGui::TextColored(
            th_col(t->text_muted),
            "NOTE: these games need a .cue + .bin dump of the disc, a .chd compressed dump, or an official "
            "re-release image (.car). A single-track .bin or .iso cannot be turned into a multitrack dump.");
        ImGui::PopTextWrapPos();
        // The label can say Needed although a path is shown beside it: image_ok also weighs the
        // verdict, while the path below depends on rom_state alone.
        status(image_ok(m), t);
        if (m->rom_state) ImGui::TextUnformatted(elide_left(m->rom_path, 360, shown, sizeof shown));
        else ImGui::TextColored(th_col(t->text_muted), "(none selected)");
        char browse[48];
        std::snprintf(browse, sizeof browse, "Browse %s##setup", noun);
        if (ImGui::Button(browse, ImVec2(128, 32))) {
            char title[96];
            std::snprintf(title, sizeof title, "Select %s (.cue/.bin/.img/.iso/.car/.chd)", noun);
            request_rom_picker(m, title, m->profile->file_patterns, m->profile->file_pattern_count,
                               m->profile->file_type_label, true);
        }
        if (m->profile->disc_verification == 1)
            draw_verdict_block(m, t, ImGui::GetContentRegionAvail().x, false, false);
        // Both extensions are four characters long, so the warning can print the last four
        // characters of the path as the extension. A longer or shorter extension added here would
        // need that offset changed too.
        if (m->rom_state && (ends_with_ci(m->rom_path, ".bin") || ends_with_ci(m->rom_path, ".img")))
            ImGui::TextColored(
                th_col(t->warn),
                "You picked a track image (%s). Prefer the matching .cue in the same folder so multitrack "
                "discs are handled correctly.",
                m->rom_path + std::strlen(m->rom_path) - 4);
    }
    draw_generate_section(m, t);
    if (m->setup_error[0]) ImGui::TextColored(th_col(t->warn), "%s", m->setup_error);
    ImGui::Separator();
    // A game whose sources are missing plays only after they were generated.
    const bool generated = !m->codegen.setup_required || m->codegen.build_done;
    // The model decides whether setup may end; the tests in the tooltip below only explain a
    // refusal and must follow the model's conditions when those change.
    const bool can_finish = launcher_model_can_finish_setup(m);
    ImGui::BeginDisabled(!can_finish);
    if (ImGui::Button("Continue to launcher", ImVec2(220, 34))) {
        launcher_model_finish_setup(m);
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndDisabled();
    // The reasons are tried in order and only the first that applies is shown, so a user without
    // an image is told about that before the BIOS or the sources. The last text is the fallback
    // when none of the earlier tests explains the refusal.
    if (!can_finish && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        char tip[96];
        if (!m->rom_state) std::snprintf(tip, sizeof tip, "Select a %s first", noun);
        else if (m->job_running) std::snprintf(tip, sizeof tip, "Wait for the current job to finish");
        else if (!m->bios_ok) std::snprintf(tip, sizeof tip, "BIOS check required");
        else if (!generated) std::snprintf(tip, sizeof tip, "Generate the game's sources first");
        else std::snprintf(tip, sizeof tip, "Select a verified %s first", noun);
        ImGui::SetTooltip("%s", tip);
    }
    ImGui::SameLine();
    if (ImGui::Button("Quit", ImVec2(100, 34))) m->close_request = 2;
}

}  // namespace

// Reopens its popup whenever it is not open, so it stays up for as long as the caller keeps
// calling it. It offers no button: the end of the job is what takes it away.
void draw_setup_progress_modal(LauncherModel* m, const LauncherTheme* t) {
    if (!ImGui::IsPopupOpen("Setup progress")) ImGui::OpenPopup("Setup progress");
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(480, 0));
    // ImGui wants EndPopup only after a BeginPopupModal that returned true, so this return must
    // skip it.
    if (!ImGui::BeginPopupModal("Setup progress", nullptr,
                                ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse))
        return;
    ImGui::TextColored(th_col(t->accent), "%s", m->job_title[0] ? m->job_title : "Setup");
    ImGui::PushTextWrapPos(0);
    ImGui::TextColored(th_col(t->text_muted), "Please wait — %s is working. Do not close this window.",
                       m->title[0] ? m->title : "this game");
    ImGui::PopTextWrapPos();
    const char* line = m->job_status[0] ? m->job_status : "Working…";
    // Case matters here: a status that starts with "WARNING", or contains "Do not close" or "DO
    // NOT", is drawn in the warning colour. Jobs choose the colour through their wording alone.
    const bool loud =
        !std::strncmp(line, "WARNING", 7) || std::strstr(line, "Do not close") || std::strstr(line, "DO NOT");
    const float w = ImGui::GetContentRegionAvail().x;
    // As large as the buffer in which two_lines measures its candidates, so what was measured is
    // also what fits here.
    char fitted[260];
    two_lines(line, w, fitted, sizeof fitted);
    const float top = ImGui::GetCursorPosY();
    // Wraps at the width two_lines measured with; another width could break the text into a third
    // line, under the bar.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + w);
    ImGui::TextColored(th_col(loud ? t->warn : t->accent), "%s", fitted);
    ImGui::PopTextWrapPos();
    // The bar stays put however long the status line is.
    ImGui::SetCursorPosY(top + 2 * ImGui::GetTextLineHeight() + 1);
    // A negative progress is drawn as an empty bar. The empty overlay text replaces the percentage
    // ImGui would otherwise print.
    ImGui::ProgressBar(m->job_progress >= 0 ? m->job_progress : 0.0f, ImVec2(-1, 14), "");
    if (m->setup_error[0]) ImGui::TextColored(th_col(t->warn), "%s", m->setup_error);
    ImGui::EndPopup();
}

void draw_setup_wizard_modal(LauncherModel* m, const LauncherTheme* t) {
    if (!m->job_running && !m->setup_wizard_open) return;
    // The poll can change both job_running and setup_wizard_open, so the same test is repeated
    // after it. Without the second test a setup that ended in the poll would still be drawn for
    // this frame.
    launcher_model_poll_prepare_disc(m);
    if (!m->job_running && !m->setup_wizard_open) return;
    if (m->job_running) {
        draw_setup_progress_modal(m, t);
        return;
    }
    if (!ImGui::IsPopupOpen("First-run setup")) ImGui::OpenPopup("First-run setup");
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSizeConstraints(ImVec2(520, 0),
                                        ImVec2(builtin_picker_open() ? 720.0f : 640.0f, vp->WorkSize.y * 0.92f));
    ImGui::SetNextWindowSize(ImVec2(builtin_picker_open() ? 720.0f : 640.0f, 0));
    if (!ImGui::BeginPopupModal("First-run setup", nullptr,
                                ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize))
        return;
    // An open picker comes first, then a due toolchain step, then the media page. A picker that
    // was opened from outside the wizard does not take over this popup.
    if (builtin_picker_open() && builtin_picker_in_wizard()) draw_builtin_rom_picker_contents(t, false);
    else if (launcher_toolchain_step_due(m)) draw_toolchain_step(m, t);
    else media_step(m, t);
    // A new setup error is at the foot of the popup: bring it into view.
    if (launcher_model_setup_error_reveal(m)) ImGui::SetScrollHereY(1.0f);
    ImGui::EndPopup();
}
