/*
 * Draws the rows of the settings pages in immediate mode: each call lays out a label, submits its
 * control and applies a click at once. A row first measures its widest possible label, turns that
 * into a control width with settings_fit_w, then hands the same width to row_label_right, which
 * places the cursor for the control. That order matters, because both functions read the space
 * left on the current line. The combo and checkbox helpers only report what was picked and leave
 * storing it to the caller, while the cycle row applies the step itself. One global flag switches
 * the layout between right-aligned controls and a compact label column.
 */
#include "launcher/settings/launcher_settings_rows.h"

#include <imgui/imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/app/launcher_model.h"
#include "launcher/app/launcher_screens.h"

// The stored value is not the list position: 2 is Off and 1 is On. VRR stays last because
// draw_vsync_row hides it by showing only the first three entries.
const SettingsChoice kVsyncChoices[4] = {{2, "Off"}, {1, "On"}, {3, "Adaptive"}, {4, "VRR"}};
const SettingsChoice kScaleChoices[6] = {{1, "1x"}, {2, "2x"}, {3, "3x"}, {4, "4x"}, {5, "5x"}, {6, "6x"}};
const SettingsChoice kRunAheadChoices[5] = {
    {0, "Off"}, {1, "1 frame"}, {2, "2 frames"}, {3, "3 frames"}, {4, "4 frames"}};
// Read by both row_label_right and settings_fit_w, so it must not change between the two calls for
// one row.
bool g_psx_compact_settings = false;

namespace {

float label_gap(const LauncherTheme* t) { return t ? t->space_m : 12.0f; }
float item_gap(const LauncherTheme* t) { return t ? t->space_s : 8.0f; }

// The lookup matches the row's label text exactly, so rewording a label in a row without changing
// it here silently drops its help. Labels with no entry return null and get no tooltip.
const char* help_for(const char* label) {
    static const struct {
        const char *label, *help;
    } kHelp[] = {
        {"Volume", "Adjust output volume without changing game speed."},
        {"Sample rate", "Choose the host audio output sample rate; game speed is unchanged."},
        {"High-quality SPU", "Enhanced audio processing where supported; audible differences can be subtle."},
        {"VSync",
         "Synchronize presentation with the display to reduce tearing. This does not increase game simulation speed."},
        {"Renderer", "Choose the graphics backend. OpenGL is needed for external texture replacements."},
        {"Internal resolution", "Choose the resolution used to draw the game; higher settings require more GPU work."},
        {"Dynamic resolution", "Allow internal resolution to decrease when the GPU cannot keep up."},
        {"Lowest resolution", "Lowest resolution permitted by dynamic resolution."},
        {"Antialiasing", "Smooth polygon edges; higher quality can require more GPU work."},
        {"FMV filtering", "Choose how original video frames are scaled. This does not add video detail."},
        {"Language", "Select the launcher interface language. The game's own language may be selected separately."},
    };
    for (const auto& h : kHelp)
        if (!std::strcmp(h.label, label)) return h.help;
    return nullptr;
}

void tooltip(const char* text) {
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", text);
}

// The checkbox flips a throwaway copy. True means it was clicked in this frame, and the caller
// must then change the real setting, or the box springs back on the next draw.
bool checkbox_row(const char* label, const LauncherTheme* t, const char* id, bool value) {
    row_label_right(label, t, ImGui::GetFrameHeight());
    bool v = value;
    return ImGui::Checkbox(id, &v);
}

void draw_fullscreen_row(LauncherModel* m, const LauncherTheme* t) {
    static const char* const kLabels[] = {"Off", "Borderless", "Exclusive"};
    float widest = 0;
    // Measuring every choice, not just the current one, keeps the control from changing width when
    // the selection changes.
    for (const char* l : kLabels) settings_measure_label(l, &widest);
    const float w = settings_fit_w("Fullscreen", t, widest, true);
    row_label_right("Fullscreen", t, w);
    ImGui::SetNextItemWidth(w);
    if (ImGui::BeginCombo("##fullscreen", launcher_model_fullscreen_label(m))) {
        // The position in kLabels is the stored Fullscreen value: 0 off, 1 borderless, 2
        // exclusive.
        for (int i = 0; i < 3; ++i)
            if (ImGui::Selectable(kLabels[i], m->settings.Fullscreen == i)) launcher_model_set_fullscreen(m, i);
        ImGui::EndCombo();
    }
}

void draw_window_scale_row(LauncherModel* m, const LauncherTheme* t) {
    ImGui::BeginDisabled(m->settings.Fullscreen != 0);
    // Any stored scale below 2, including 0, is shown and passed on as 1x. The combo hands back
    // its input when nothing is picked, so set_scale below runs on each draw, even while the row
    // is disabled in fullscreen.
    const int v = settings_combo_row("Window scale", t, "##window_scale", kScaleChoices, 6,
                                     m->settings.WindowScale < 2 ? 1 : m->settings.WindowScale);
    tooltip("Window scale applies to windowed mode only.");
    ImGui::EndDisabled();
    launcher_model_set_scale(m, v);
}

void draw_renderer_row(LauncherModel* m, const LauncherTheme* t) {
    float widest = 0;
    for (int i = 0; i < launcher_model_renderer_count(m); ++i)
        settings_measure_label(launcher_model_renderer_label_at(m, i), &widest);
    const float w = settings_fit_w("Renderer", t, widest, true);
    row_label_right("Renderer", t, w);
    ImGui::SetNextItemWidth(w);
    if (ImGui::BeginCombo("##renderer", launcher_model_renderer_label(m))) {
        for (int i = 0; i < launcher_model_renderer_count(m); ++i) {
            const char* l = launcher_model_renderer_label_at(m, i);
            // Entries with an empty label are skipped rather than compacted away, so i still
            // equals the RendererKind it selects.
            if (l[0] && ImGui::Selectable(l, m->settings.RendererKind == i)) launcher_model_set_renderer(m, i);
        }
        ImGui::EndCombo();
    }
    tooltip(launcher_model_renderer_label(m));
}

void draw_internal_resolution_row(LauncherModel* m, const LauncherTheme* t) {
    float widest = 0;
    const int n = m->game.internal_resolution_count;
    for (int i = 0; i < n; ++i) settings_measure_label(launcher_model_internal_resolution_label_at(m, i), &widest);
    const float w = settings_fit_w("Internal resolution", t, widest, true);
    row_label_right("Internal resolution", t, w);
    ImGui::SetNextItemWidth(w);
    // The index can be negative when no entry matches the current setting; the preview is then
    // blank and no entry is marked.
    const int cur = launcher_model_internal_resolution_index(m);
    if (ImGui::BeginCombo("##internal_resolution",
                          cur >= 0 ? launcher_model_internal_resolution_label_at(m, cur) : "")) {
        for (int i = 0; i < n; ++i)
            if (ImGui::Selectable(launcher_model_internal_resolution_label_at(m, i), i == cur))
                launcher_model_set_internal_resolution(m, i);
        ImGui::EndCombo();
    }
    tooltip(
        "Renders the game at this height, not an upscale.\nCost grows with the square of the scale.\nMatch display "
        "uses your monitor's full resolution.\nApplies when the game starts.\nAuto renders at your monitor's "
        "resolution and steps down\nwhen the game would miss frames, then back up.\nNetplay: your view only; other "
        "players are unaffected.");
    const char* note = launcher_model_internal_resolution_note(m);
    if (note[0]) {
        ImGui::PushStyleColor(ImGuiCol_Text, th_col(t->text_muted));
        ImGui::TextWrapped("%s", note);
        ImGui::PopStyleColor();
    }
}

void draw_vsync_row(LauncherModel* m, const LauncherTheme* t) {
    // Without extended support the list stops after Adaptive and VRR cannot be picked.
    const int rows = m->game.vsync_extended ? 4 : 3;
    float widest = 0;
    for (int i = 0; i < rows; ++i) settings_measure_label(kVsyncChoices[i].label, &widest);
    const float w = settings_fit_w("VSync", t, widest, true);
    row_label_right("VSync", t, w);
    ImGui::SetNextItemWidth(w);
    if (ImGui::BeginCombo("##vsync_mode", launcher_model_vsync_label(m))) {
        for (int i = 0; i < rows; ++i)
            if (ImGui::Selectable(kVsyncChoices[i].label, m->settings.VSync == kVsyncChoices[i].value))
                launcher_model_set_vsync(m, kVsyncChoices[i].value);
        ImGui::EndCombo();
    }
    tooltip(
        "VRR: software-paced presentation for variable-refresh displays.\nOn: the swap waits for the panel — no "
        "tearing.\nOff: swap immediately — lowest display latency, may tear.\nAdaptive: vsync while the game keeps "
        "up, immediate when it drops below the refresh rate.\n\nThe runtime still paces frames to the console's own "
        "rate either way, so Off does not run the game fast.");
}

void draw_rewind_rows(LauncherModel* m, const LauncherTheme* t) {
    if (checkbox_row("Rewind", t, "##rewind_enabled", m->settings.RewindEnabled != 0))
        launcher_model_toggle_rewind_enabled(m);
    tooltip(
        "Preview earlier moments and continue from one (F8, or Select+R3).\nTurning rewind off clears the stored "
        "history.");
    // Read after the toggle above, so the two rows below follow the setting as it stands now.
    // Disabling blocks clicks but still draws them, which keeps the card's height steady.
    ImGui::BeginDisabled(!m->settings.RewindEnabled);
    settings_cycle_row("Rewind buffer", t, "rewind_depth", m, launcher_model_cycle_rewind_depth,
                       launcher_model_rewind_depth_label);
    tooltip(
        "How many local rewind snapshots to keep (50 / 100 / 150 / 200).\nKeeping more history uses more memory.\n"
        "Takes effect on the next launch.");
    settings_cycle_row("Rewind interval", t, "rewind_interval", m, launcher_model_cycle_rewind_interval,
                       launcher_model_rewind_interval_label);
    tooltip(
        "Frames between rewind snapshots (1 / 4 / 8 / 12 / 15 / 30).\nSmaller intervals give finer control when "
        "choosing a moment.\nTakes effect on the next launch.");
    ImGui::EndDisabled();
}

}  // namespace

// Draws the label and leaves the cursor where the control goes, so the control must be the next
// item. control_w has to be the width it will really use, otherwise the right edges of the rows do
// not line up.
void row_label_right(const char* label, const LauncherTheme* t, float control_w) {
    const float avail = ImGui::GetContentRegionAvail().x;
    if (g_psx_compact_settings) {
        // The label column takes 48% of the width up to 190 px: 144 px of 300, but 190 of 500.
        // settings_fit_w repeats this formula, so change both together.
        const float column = std::min(0.48f * avail, 190.0f);
        const float x0 = ImGui::GetCursorPosX();
        // Long labels wrap inside their column, one item gap short of the control. This branch
        // returns before the help lookup, so compact labels carry no tooltip of their own.
        ImGui::PushTextWrapPos(x0 + column - item_gap(t));
        ImGui::TextColored(th_col(t->text_muted), "%s", label);
        ImGui::PopTextWrapPos();
        ImGui::SameLine(x0 + column);
        return;
    }
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(th_col(t->text_muted), "%s", label);
    if (const char* help = help_for(label)) tooltip(help);
    const float label_w = ImGui::CalcTextSize(label).x;
    // The spacing fills what is left: with 400 px available, an 80 px label and a 150 px control,
    // the gap is 170 and the control ends at the right edge. When the row is too tight, the gap
    // stops shrinking at label_gap and the control runs past the edge.
    ImGui::SameLine(0, std::max(label_gap(t), avail - label_w - control_w));
}

// Gives the width for a control whose widest text is content_w; arrow adds room for a combo's
// drop-down square. Call it before the label is drawn, since it reads the full width of the line.
float settings_fit_w(const char* label, const LauncherTheme* t, float content_w, bool arrow) {
    const float avail = ImGui::GetContentRegionAvail().x;
    // Compact controls ignore their content and fill the space beside the label column, up to 230
    // px: 156 px of 300, and 230 of 500.
    if (g_psx_compact_settings) return std::min(avail - std::min(0.48f * avail, 190.0f), 230.0f);
    const ImGuiStyle& st = ImGui::GetStyle();
    const float wanted = std::max(150.0f, content_w + 2 * st.FramePadding.x + (arrow ? ImGui::GetFrameHeight() : 0.0f));
    const float limit = avail - ImGui::CalcTextSize(label).x - label_gap(t);
    // With 400 px available, a 120 px label and a 12 px gap, the limit is 268, so a wanted 300 is
    // cut to 268. At 250 px the limit is 118, and the 150 minimum wins even though the row then
    // overflows.
    return limit < wanted ? std::max(limit, 150.0f) : wanted;
}

// max_width is really a float that the caller starts at 0 and that only grows. The void pointer
// lets the same function serve as the callback in settings_cycle_row.
void settings_measure_label(const char* text, void* max_width) {
    float* w = static_cast<float*>(max_width);
    *w = std::max(*w, ImGui::CalcTextSize(text).x);
}

// Returns the value picked in this frame, or current unchanged, and stores nothing itself. Results
// are the value fields of the choices, not their positions.
int settings_combo_row(const char* label, const LauncherTheme* t, const char* id, const SettingsChoice* choices,
                       int rows, int current) {
    float widest = 0;
    const char* preview = "";
    for (int i = 0; i < rows; ++i) {
        settings_measure_label(choices[i].label, &widest);
        // A current value missing from the table leaves the preview blank, yet it is still
        // returned untouched until the user picks something.
        if (choices[i].value == current) preview = choices[i].label;
    }
    const float w = settings_fit_w(label, t, widest, true);
    row_label_right(label, t, w);
    ImGui::SetNextItemWidth(w);
    int out = current;
    if (ImGui::BeginCombo(id, preview)) {
        for (int i = 0; i < rows; ++i)
            if (ImGui::Selectable(choices[i].label, choices[i].value == current)) out = choices[i].value;
        ImGui::EndCombo();
    }
    return out;
}

// A button that shows the current label and steps to the next choice on a click. The step has
// already been applied when this returns true, so callers must not apply it again.
bool settings_cycle_row(const char* label, const LauncherTheme* t, const char* id, LauncherModel* m,
                        void (*cycle)(LauncherModel*), const char* (*label_of)(const LauncherModel*)) {
    float widest = 0;
    launcher_model_each_cycle_label(m, cycle, label_of, settings_measure_label, &widest);
    const float w = settings_fit_w(label, t, widest, false);
    row_label_right(label, t, w);
    ImGui::PushID(id);
    // The label is fetched afresh here because label functions may share a static buffer, as
    // freq_label does, and the measuring pass can overwrite it. The pushed id keeps two rows apart
    // when they show the same text.
    const bool hit = ImGui::Button(label_of(m), ImVec2(w, 30));
    ImGui::PopID();
    if (hit) cycle(m);
    return hit;
}

// True as soon as the game offers a single one of these optional video features. It is broader
// than the full test in draw_display_controls: a shader choice alone counts here but does not
// switch that card to its full layout.
bool video_card_grows(const LauncherModel* m) {
    const VantroLauncherCGameInfo& g = m->game;
    return g.window_width_choice || launcher_model_renderer_offered(m) || g.internal_resolution_supported ||
        g.rewind_supported || g.display_aspect_choice || g.shader_choice || g.vsync_choice || g.run_ahead_supported ||
        g.frame_blend_supported || g.view_mode_count > 0 || g.frame_interpolation_offered;
}

// The render thread, then what needs it: the present thread and smooth motion.
void draw_render_pipeline_controls(LauncherModel* m, const LauncherTheme* t) {
    if (!launcher_model_render_pipeline_offered(m)) return;
    VantroLauncherCSettings& s = m->settings;
    // These three switches are flipped directly in the settings record, without a model function
    // in between.
    if (checkbox_row("Render thread", t, "##render_thread", s.RenderThread != 0)) s.RenderThread = !s.RenderThread;
    tooltip(
        "Draws on a separate thread so the game keeps running while a frame renders.\nTurn off if you see stutter "
        "or glitches. Applies at next launch.");
    // Evaluated after the render thread box, so a click there is already visible to this test.
    // Disabling the two rows does not clear their stored values.
    ImGui::BeginDisabled(!launcher_model_render_pipeline_children_enabled(m));
    if (checkbox_row("Present thread", t, "##present_thread", s.PresentThread != 0)) s.PresentThread = !s.PresentThread;
    tooltip(
        "Shows finished frames from another thread so waiting for the display never stalls drawing.\nNeeds Render "
        "thread. Applies at next launch.");
    if (checkbox_row("Smooth motion", t, "##frame_generation", s.SmoothMotion != 0)) s.SmoothMotion = !s.SmoothMotion;
    tooltip(
        "Adds extra in-between frames up to your display's refresh rate, made from the camera.\nAdds up to one "
        "frame of delay. Needs Render thread. Applies at next launch.");
    ImGui::EndDisabled();
}

void draw_display_controls(LauncherModel* m, const LauncherTheme* t) {
    eyebrow_tracked("DISPLAY");
    const VantroLauncherCGameInfo& g = m->game;
    // Decides between the long card and the short one. With none of these features, the card keeps
    // a window scale row, skips the renderer and resolution rows, and shows VSync as a plain
    // checkbox.
    const bool full = g.window_width_choice || launcher_model_renderer_offered(m) || g.internal_resolution_supported ||
        g.frame_interpolation_offered || g.rewind_supported;
    if (full) {
        if (g.window_width_choice)
            settings_cycle_row("Window size", t, "window_size", m, launcher_model_cycle_window_size,
                               launcher_model_window_size_label);
        else draw_window_scale_row(m, t);
        if (launcher_model_renderer_offered(m)) draw_renderer_row(m, t);
        draw_render_pipeline_controls(m, t);
        if (launcher_model_internal_resolution_offered(m)) draw_internal_resolution_row(m, t);
    } else {
        draw_window_scale_row(m, t);
    }
    draw_fullscreen_row(m, t);
    if (checkbox_row("Linear filtering", t, "##filter", m->settings.LinearFiltering != 0))
        launcher_model_toggle_filter(m);
    // Support is tested first because checkbox_row draws as a side effect; swapping the operands
    // would show the row for games without frame blending.
    if (g.frame_blend_supported && checkbox_row("Frame blending", t, "##frame_blend", m->settings.FrameBlend != 0))
        m->settings.FrameBlend = !m->settings.FrameBlend;
    draw_shader_row(m, t);
    // The software renderer draws no in-between frames.
    if (g.frame_interpolation_offered && !(launcher_model_renderer_offered(m) && m->settings.RendererKind == 0)) {
        // RendererKind 0 hides this row only when a renderer choice is offered; otherwise a stored
        // 0 has no say.
        if (checkbox_row("Frame interpolation", t, "##fi", m->settings.FrameInterpolation != 0))
            launcher_model_toggle_frame_interp(m);
        if (m->settings.FrameInterpolation)
            settings_cycle_row("Presentation target", t, "interp_fps", m, launcher_model_cycle_interp_fps,
                               launcher_model_interp_fps_label);
    }
    if (g.vsync_choice) {
        // The short card reduces VSync to on or off, where each value other than 2 counts as on,
        // so Adaptive also appears ticked.
        if (full) {
            draw_vsync_row(m, t);
        } else if (checkbox_row("VSync", t, "##vsync", m->settings.VSync != 2)) {
            launcher_model_cycle_vsync(m);
        }
    }
    if (full && g.rewind_supported) draw_rewind_rows(m, t);
    if (g.run_ahead_supported) {
        const int v = settings_combo_row("Run-ahead", t, "##run_ahead", kRunAheadChoices, 5, m->settings.RunAhead);
        tooltip(
            "Emulate ahead and show a frame from the future, so\nthe game's own input lag is hidden. Each frame of "
            "depth\ncosts one extra emulated frame -- start at 1.\n\nLocal only: the runtime turns it off during "
            "netplay,\nwhere a peer's input cannot be predicted.");
        // Written back on each draw, so an out-of-range value is corrected without a click: a
        // stored 7 shows a blank preview once, then becomes 4, and a negative one becomes 0.
        m->settings.RunAhead = v < 0 ? 0 : v > 4 ? 4 : v;
    }
}
