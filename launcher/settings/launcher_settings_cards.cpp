// The audio, input and system cards of the settings pages and the dashboard.
#include <sys/stat.h>

#include <imgui/imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/app/launcher_host_iface.h"
#include "launcher/app/launcher_model.h"
#include "launcher/jobs/launcher_toolchain.h"
#include "launcher/app/launcher_screens.h"
#include "launcher/settings/launcher_settings_rows.h"
#include "launcher/app/launcher_ui_state.h"

namespace {

// The text lives in one static buffer, so the returned pointer holds its value only until the next
// call. A null model reads as 0 Hz.
const char* freq_label(const LauncherModel* m) {
    static char buf[24];
    std::snprintf(buf, sizeof buf, "%d Hz", m ? m->settings.AudioFreq : 0);
    return buf;
}
void cycle_freq(LauncherModel* m) { launcher_model_cycle_freq(m); }

// Hover is tested on the item submitted just before, so the call has to follow its control
// directly. The flag lets the help show on disabled controls too.
void tooltip(const char* text) {
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", text);
}

// SetTooltip does not wrap, so long text gets its own tooltip window with a wrap position. The
// early return comes before any Begin or Push, which keeps the pairs balanced.
void wrapped_tooltip(const char* text, float width) {
    if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(width);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

// A value elided to the room left before a right-aligned button of width bw.
void value_then_button(const char* value, bool set, const LauncherTheme* t, float bw, float bh) {
    // With 400 px available, a 96 px button and an 8 px gap, the value gets 296 px. The floor of
    // 50 keeps some of the value visible in a very narrow card.
    const float room = std::max(50.0f, ImGui::GetContentRegionAvail().x - bw - t->space_s);
    char shown[512];
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(th_col(set ? t->text : t->text_muted), "%s", elide_left(value, room, shown, sizeof shown));
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", value);
    // Leaves the cursor on the same line, so the caller must submit the button next. The x is
    // local to the window and makes the button end at the right content edge; the max keeps it
    // from starting left of the line.
    ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - bw));
    (void)bh;
}

}  // namespace

// The slider works in positions 0 to 32, not milliseconds, which is what enforces the 5 ms steps.
// *ms is written only when the user drags or resets, and the return value is 1 in that case, so an
// odd or out-of-range stored value survives mere drawing.
int draw_audio_buffer_slider(const char* id, int* ms) {
    int v = *ms;
    // 20 ms gives position 0, 70 gives 10 and 180 gives 32. Values between steps round down, so 73
    // also lands on 10, while the caption still says 73.
    int pos = v < 20 ? 0 : v > 180 ? 32 : (v - 20) / 5;
    const char* word = v == 20 ? "Experimental / Unstable"
        : v < 70               ? "Experimental"
        : v == 70              ? "Recommended"
                               : "More reserve";
    char caption[64];
    std::snprintf(caption, sizeof caption, "%d ms - %s", v, word);
    int changed = 0;
    ImGui::SetNextItemWidth(150);
    // The caption is passed as the slider's format string, which hides the raw position; it must
    // therefore never contain a percent sign. NoInput blocks typing a position in by hand.
    if (ImGui::SliderInt(id, &pos, 0, 32, caption, ImGuiSliderFlags_AlwaysClamp | ImGuiSliderFlags_NoInput)) {
        *ms = pos * 5 + 20;
        changed = 1;
    }
    tooltip(
        "20-180 ms target in 5 ms steps. Next game start only. 70 ms: Recommended/default. Below 70 ms: "
        "Experimental; 20 ms: unstable. Above 70 ms: more buffer reserve. This is not measured speaker latency.");
    ImGui::SameLine();
    if (ImGui::SmallButton("Reset to Defaults")) *ms = 70, changed = 1;
    tooltip("Reset Audio Buffer to 70 ms. Applies at the next game start; other settings are unchanged.");
    return changed;
}

void draw_audio_controls(LauncherModel* m, const LauncherTheme* t) {
    eyebrow_tracked("AUDIO");
    // A frequency of zero or less means there is no rate to choose, and the row is left out.
    if (m->settings.AudioFreq > 0) {
        settings_cycle_row("Sample rate", t, "freq", m, cycle_freq, freq_label);
        tooltip("Choose the host audio output sample rate. Game and music speed stay unchanged.");
    }
    // The 150 px reserved here is the sum of the pieces below: 32 for each button, 74 for the
    // value and two gaps of 6. Change them together or the row no longer ends at the right edge.
    row_label_right("Volume", t, 150);
    ImGui::PushID("vol");
    if (ImGui::Button("-", ImVec2(32, 30))) launcher_model_volume_delta(m, -5);
    ImGui::SameLine(0, 6);
    char v[16];
    std::snprintf(v, sizeof v, "%d%s", m->settings.Volume, "%");
    const float x = ImGui::GetCursorPosX();
    // Centers the number in its 74 px slot: text 30 px wide starts 22 px in. The plus button is
    // then placed from x, not from the text, so it stays put when the value goes from 95% to 100%.
    ImGui::SetCursorPosX(x + (74 - ImGui::CalcTextSize(v).x) / 2);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(v);
    ImGui::SameLine(x + 74 + 6);
    if (ImGui::Button("+", ImVec2(32, 30))) launcher_model_volume_delta(m, 5);
    tooltip("Adjust the game's output volume.");
    ImGui::PopID();
    if (m->profile->audio_page) {
        row_label_right("High-quality SPU", t, ImGui::GetFrameHeight());
        // The checkbox flips only this local copy; the model's toggle changes the setting itself.
        bool hq = m->settings.SpuHighQuality != 0;
        if (ImGui::Checkbox("##spuhq", &hq)) launcher_model_toggle_spu_hq(m);
        tooltip(
            "Enhance supported SPU voices after verification. CD/XA movie audio immediately uses the full original "
            "mix; other unsupported mixes fall back after verification. No extra delay is added.");
    }
    if (m->game.language_count > 0) {
        ImGui::Dummy(ImVec2(0, 6));
        eyebrow_tracked("LOCALIZATION");
        settings_cycle_row("Language", t, "language", m, launcher_model_cycle_language, launcher_model_language_label);
        // The row is the game's language; the launcher's own stays the one it is written in.
        char note[96];
        std::snprintf(note, sizeof note, "The game's text language. The launcher itself is shown in \"%s\".",
                      launcher_i18n_language());
        wrapped_tooltip(note, 320);
    }
}

// Three outcomes: a live checkbox when the game offers multitap, a greyed one with the reason when
// a refusal text is set, and nothing at all when there is neither.
void draw_multitap_box(LauncherModel* m, const LauncherTheme* t) {
    if (m->game.multitap_offered) {
        bool tap = m->settings.Multitap != 0;
        if (ImGui::Checkbox("Multitap", &tap) && tap != (m->settings.Multitap != 0))
            launcher_model_set_multitap(m, tap);
        wrapped_tooltip(
            "Enable SCPH-1070 multitap for 3+ player seats. Off limits Play Local to two native controller "
            "ports. Netplay lobbies with 3 or more players always use multitap.",
            320);
        return;
    }
    if (!m->game.multitap_refusal) return;
    bool off = false;
    ImGui::BeginDisabled();
    ImGui::Checkbox("Multitap", &off);
    ImGui::EndDisabled();
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", m->game.multitap_refusal);
    // A wrap position of 0 wraps at the window's right edge.
    ImGui::PushTextWrapPos(0);
    ImGui::TextColored(th_col(t->text_muted), "%s", launcher_i18n_text(m->game.multitap_refusal));
    ImGui::PopTextWrapPos();
}

void draw_input_controls(LauncherModel* m, const LauncherTheme* t) {
    eyebrow_tracked("INPUT");
    draw_multitap_box(m, t);
}

// Only queues the request; the choice arrives later through on_pick. A null or empty title falls
// back to the default one.
void request_bios_picker(LauncherModel* m, const char* title, bool in_wizard) {
    PickRequest r;
    r.kind = 0;
    r.title = title && *title ? title : "Select BIOS file";
    r.patterns = {"*.bin", "*.rom"};
    r.description = "BIOS image (.bin .rom)";
    r.start_path = m->settings.BiosPath;
    r.in_wizard = in_wizard;
    // The callback keeps the raw model pointer, so the model has to outlive the dialog. A null
    // path leaves the BIOS as it was.
    r.on_pick = [m](const char* p) {
        if (p) launcher_model_request_bios_path(m, p);
    };
    ui_pick(m, std::move(r));
}

void draw_system_controls(LauncherModel* m, const LauncherTheme* t) {
    eyebrow_tracked("SYSTEM");
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(14, 8));
    // An empty BiosPath stands for the bundled DiraRUVO, which is why the button below requests an
    // empty string to go back to it.
    const bool set = m->settings.BiosPath[0] != '\0';
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(th_col(t->text_muted), "BIOS");
    ImGui::SameLine();
    // Remembered so that the second button lines up under the value instead of under the BIOS
    // label.
    const float indent = ImGui::GetCursorPosX();
    value_then_button(set ? m->settings.BiosPath : "DiraRUVO", set, t, 96, 34);
    if (ImGui::Button("Browse##bios", ImVec2(96, 34))) request_bios_picker(m, "Select BIOS file", false);
    ImGui::SetCursorPosX(indent);
    ImGui::BeginDisabled(!set);
    if (ImGui::Button("Use DiraRUVO")) launcher_model_request_bios_path(m, "");
    ImGui::EndDisabled();
    tooltip(set ? "Switch to bundled DiraRUVO (no rebuild)." : "DiraRUVO is already selected.");
    ImGui::PopStyleVar();
    if (m->bios_message[0]) {
        // The good color needs all three: accepted, not rejected and no confirmation pending.
        // Everything else shows as a warning.
        ImGui::PushStyleColor(ImGuiCol_Text,
                              th_col(m->bios_ok && !m->bios_rejected && !m->bios_confirm ? t->good : t->warn));
        ImGui::TextWrapped("%s", m->bios_message);
        ImGui::PopStyleColor();
    }
    if (!std::strcmp(m->profile->key, "psx") && m->game.pgo_optimize) {
        ImGui::Dummy(ImVec2(0, 14));
        ImGui::PushStyleColor(ImGuiCol_Text, th_col(t->text_muted));
        ImGui::TextWrapped(
            "Train this PC on the intro FMV, then rebuild with profile-guided optimization. Safe for "
            "rollback netplay \xE2\x80\x94 each peer may optimize independently.");
        ImGui::PopStyleColor();
        ImGui::Dummy(ImVec2(0, 8));
        struct stat st;
        // Checked again on each draw, so the button greys out if the image is moved or deleted. An
        // empty path skips the stat call.
        const bool image = m->rom_path[0] && ::stat(m->rom_path, &st) == 0;
        const bool enabled = image && !m->job_running;
        ImGui::BeginDisabled(!enabled);
        if (ImGui::Button("Optimize FMV Playback", ImVec2(0, 34))) launcher_model_request_pgo_optimize(m);
        ImGui::EndDisabled();
        // When a job is running and no image is found either, the running job is the reason shown.
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            ImGui::SetTooltip("%s",
                              enabled
                                  ? "Instrument \xE2\x86\x92 play intro (~3 min) \xE2\x86\x92 rebuild with PGO. Uses "
                                    "existing generated C (no setup wizard)."
                                  : m->job_running ? "A build job is already running."
                                                   : "Select a disc image first.");
    }
    if (m->game.rom_patch_offered) {
        ImGui::Dummy(ImVec2(0, 8));
        eyebrow_tracked("PATCH");
        bool on = m->settings.RomPatchEnabled != 0;
        if (ImGui::Checkbox("Apply the patch at Play", &on)) launcher_model_toggle_rom_patch(m);
        ImGui::TextWrapped("%s", m->settings.RomPatchPath[0] ? m->settings.RomPatchPath : "(no patch file)");
        if (ImGui::SmallButton("Choose patch")) request_file(m, BROWSE_PATCH);
        if (m->settings.RomPatchPath[0]) {
            ImGui::SameLine();
            if (ImGui::SmallButton("Forget patch")) launcher_model_clear_rom_patch(m);
        }
        if (m->rom_patch_message[0]) ImGui::TextWrapped("%s", m->rom_patch_message);
    }
}
