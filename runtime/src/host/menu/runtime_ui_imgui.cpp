// The ImGui menu renderer: one centred window with a header, the section
// list and the current page side by side (one column when narrow), a footer
// with hints and the status line, and the toast. Keys reach the model
// through its owner; clicks and hovering act here.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "host/menu/menu_theme.h"
#include "host/menu/runtime_ui_model.h"

namespace {

// Immediate-mode drawing over a model that keeps the state: each call rebuilds the menu from the
// VantroRuntimeUi it is given, and a click or hover writes back through the model's functions or
// straight into its selection and editing fields. The render entry point at the end picks a theme,
// scales it into a Frame, measures the footer, then hands the section list and page rows to the
// helpers. Items are sized from that Frame, so it has to be complete before anything is laid out.
// ImGui's style, colour and ID stacks must be balanced again on each path out.
ImVec4 col(const LauncherThemeColor& c, float alpha_scale = 1.0f) { return ImVec4(c.r, c.g, c.b, c.a * alpha_scale); }

// Per-frame layout data shared by the drawing helpers, filled once before the window begins.
struct Frame {
    // A private copy whose metrics are already scaled, so helpers must not multiply them by g
    // again.
    LauncherTheme th;
    bool pointer;
    // Scale for plain pixel constants in the non-pointer layout; it stays 1 in the pointer layout,
    // where sizes come from the scaled theme and from clamped pixel ranges.
    float g;
};

// Lists the sections as full-height selectable rows. The index serves as the ImGui ID, so two
// sections with the same name still get separate rows.
void draw_sections(VantroRuntimeUi* ui, const Frame& f, bool narrow) {
    for (uint64_t s = 0; s < ui->section_count; s++) {
        ImGui::PushID(int(s));
        const bool current = s == ui->section;
        if (ImGui::Selectable(ui->sections[s], current, 0, ImVec2(0, f.th.row_height))) {
            if (narrow || !ui->in_section) vantro_runtime_ui_enter_section(ui, s);
            else vantro_runtime_ui_enter_section(ui, s);
        } else if (ImGui::IsItemHovered() && !current) {
            // Hovering previews a section by entering it, which switches the page shown. If focus
            // was still on the section list, in_section is cleared again so that moving the mouse
            // alone does not count as going into the page; only a click does.
            const int keep = ui->in_section;
            vantro_runtime_ui_enter_section(ui, s);
            if (narrow || !keep) ui->in_section = 0;
        }
        ImGui::PopID();
    }
}

// Scrolls the current window just enough to show the last submitted item, so it must be called
// straight after the row it concerns. Doing this only on a change leaves the user free to scroll
// the selected row out of view; otherwise each frame would pull the list back.
void reveal_changed_row(bool changed) {
    if (!changed) return;
    const float top = ImGui::GetItemRectMin().y, bottom = ImGui::GetItemRectMax().y;
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    const float pad = ImGui::GetStyle().WindowPadding.y;
    if (top < w->InnerRect.Min.y + pad) ImGui::SetScrollHereY(0.0f);
    else if (bottom > w->InnerRect.Max.y - pad) ImGui::SetScrollHereY(1.0f);
}

// Formats the right-hand text of a row. Text and action items are answered first because neither
// needs an integer; the other kinds go through the owner's getter, and a failed read shows as
// "Unavailable" rather than as a stale or zero value.
void value_text(VantroRuntimeUi* ui, const VantroRuntimeUiItem* it, char* out, size_t cap) {
    int32_t v = 0;
    if (it->kind == VANTRO_UI_TEXT) {
        vantro_runtime_ui_current_text(ui, it, out, cap);
        if (!out[0]) std::snprintf(out, cap, "(not set)");
        return;
    }
    if (it->kind == VANTRO_UI_ACTION) {
        std::snprintf(out, cap, "OPEN");
        return;
    }
    if (!vantro_runtime_ui_current_value(ui, it, &v)) {
        std::snprintf(out, cap, "Unavailable");
        return;
    }
    if (it->kind == VANTRO_UI_RANGE) {
        // This key holds hundredths, so a stored 150 is shown as "1.50x"; other ranges print the
        // plain integer.
        if (it->key && !std::strcmp(it->key, "input.gyro_sensitivity"))
            std::snprintf(out, cap, "%.2fx", double(v) / 100.0);
        else std::snprintf(out, cap, "%d", v);
        return;
    }
    if (it->kind == VANTRO_UI_TOGGLE) {
        std::snprintf(out, cap, "%s", v ? "On" : "Off");
        return;
    }
    // Choices are left to the model's formatter, whose "?" result is turned into the same wording
    // as a failed read.
    vantro_ui::item_value(ui, it, out, cap);
    if (!std::strcmp(out, "?")) std::snprintf(out, cap, "Unavailable");
}

// Draws the rows of the current page and applies clicks to them. Model calls that step or activate
// act on the selected row, so each click handler sets ui->selected before making such a call.
void draw_items(VantroRuntimeUi* ui, const Frame& f) {
    // The window's own storage remembers the row and page of the previous frame, which is how a
    // change is noticed without adding fields to the model.
    ImGuiStorage* st = ImGui::GetStateStorage();
    const ImGuiID row_key = ImGui::GetID("last-selected-row"), page_key = ImGui::GetID("last-selected-page");
    // With focus on the section list the row counts as -1, so entering a page is a change even if
    // the row index is the same. The default of -2 below matches neither -1 nor a real row, so the
    // first frame also counts as one.
    const int sel = ui->in_section ? int(ui->selected) : -1;
    char page[400];
    vantro_ui::page_name(ui, page, sizeof page);
    // The section index is mixed into the hash so that folders of the same name in two sections
    // remain different pages.
    const int page_id = int(ImHashStr(page) ^ ImHashData(&ui->section, sizeof ui->section));
    const bool changed = st->GetInt(row_key, -2) != sel || st->GetInt(page_key, 0) != page_id;
    st->SetInt(row_key, sel);
    st->SetInt(page_key, page_id);
    const float w = f.pointer ? 12.0f : 6.0f * f.g;
    const float B = f.pointer ? std::max(0.9f * f.th.row_height, 76.0f) : 38.0f * f.g;
    const uint64_t rows = vantro_runtime_ui_page_entry_count(ui);
    for (uint64_t r = 0; r < rows; r++) {
        ImGui::PushID(int(r));
        // Taken before this row's input is handled; a click or hover further down shows in the
        // highlight from the next frame.
        const bool selected = r == ui->selected;
        char name[96] = {};
        const VantroRuntimeUiItem* it = vantro_runtime_ui_page_entry(ui, r, name, sizeof name);
        // A null item marks a folder, and name then holds its title.
        if (!it) {
            char label[128];
            std::snprintf(label, sizeof label, "%s  >", name);
            if (ImGui::Selectable(label, selected, 0, ImVec2(0, f.th.row_height))) {
                ui->selected = r;
                // Entering a folder replaces the page, so rows and r no longer describe it. The
                // loop stops at once, after popping the row's ID.
                if (vantro_runtime_ui_enter_folder(ui, r)) {
                    ImGui::PopID();
                    return;
                }
            }
            if (selected) reveal_changed_row(changed);
            ImGui::PopID();
            continue;
        }
        char value[128];
        value_text(ui, it, value, sizeof value);
        const bool enabled = vantro_runtime_ui_item_enabled(ui, it);
        const float avail = ImGui::GetContentRegionAvail().x;
        float height = f.th.row_height;
        const bool has_help = it->help && *it->help;
        // The row height covers the label and one help line plus spacing; only further wrapped
        // lines add to it. With a 16 pixel line, help that wraps to three lines measures 48 and
        // adds 32 plus the spacing.
        if (has_help) {
            const float wrap = std::max(1.0f, avail - 2 * f.th.inset);
            const float hh = ImGui::CalcTextSize(it->help, nullptr, false, wrap).y, line = ImGui::GetTextLineHeight();
            height += f.th.spacing + std::max(0.0f, hh - line);
        }
        if (!enabled) ImGui::BeginDisabled();
        const ImVec2 p0 = ImGui::GetCursorScreenPos();
        // The selectable spans the whole row, so rows that place buttons or an input field on top
        // must allow overlap, or the selectable would take their mouse input.
        const bool overlap = it->kind == VANTRO_UI_RANGE || it->kind == VANTRO_UI_TEXT;
        if (ImGui::Selectable("##setting", selected, overlap ? ImGuiSelectableFlags_AllowItemOverlap : 0,
                              ImVec2(0, height))) {
            ui->selected = r;
            // A click on a range row only selects it, since its value is stepped by the two
            // buttons; the other kinds are activated directly.
            if (it->kind != VANTRO_UI_RANGE) vantro_runtime_ui_adjust_current(ui, 1, 1, 0);
        }
        if (ImGui::IsItemHovered() && enabled) ui->selected = r;
        const ImVec2 p1 = ImGui::GetItemRectMax();
        ImDrawList* dl = ImGui::GetWindowDrawList();
        const ImVec4 label_col = enabled ? col(f.th.text) : col(f.th.text_muted, 0.65f);
        dl->AddText(ImVec2(p0.x + f.th.inset, p0.y + f.th.spacing), ImGui::GetColorU32(label_col),
                    it->label ? it->label : "");
        // Room kept for the two buttons and their gap. At g = 1 outside the pointer layout that is
        // 6 + 2 * 38 = 82 plus the spacing, which puts the end of the value one inset to the left
        // of the "-" button.
        const float R = (it->kind == VANTRO_UI_RANGE) ? w + 2 * B + f.th.spacing : 0;
        const bool editing = selected && ui->editing && it->kind == VANTRO_UI_TEXT;
        if (!editing) {
            const float vw = ImGui::CalcTextSize(value).x;
            const ImVec4 vc = (selected && enabled) ? col(f.th.accent2) : col(f.th.text_muted);
            dl->AddText(ImVec2(p1.x - f.th.inset - R - vw, p0.y + f.th.spacing), ImGui::GetColorU32(vc), value);
        }
        if (has_help) {
            const float wrap = std::max(1.0f, avail - 2 * f.th.inset);
            dl->AddText(ImGui::GetFont(), ImGui::GetFontSize(),
                        ImVec2(p0.x + f.th.inset, p0.y + f.th.spacing + ImGui::GetTextLineHeightWithSpacing()),
                        ImGui::GetColorU32(col(f.th.text_muted)), it->help, nullptr, wrap);
        }
        const float fh =
            f.pointer ? std::max(0.72f * f.th.row_height, ImGui::GetFrameHeight()) : ImGui::GetFrameHeight();
        if (editing) {
            const float D = f.pointer ? std::clamp(0.42f * avail, 240.0f, 520.0f) : 200.0f * f.g;
            ImGui::SetCursorScreenPos(ImVec2(p1.x - f.th.inset - D, p0.y + (height - fh) / 2));
            ImGui::SetNextItemWidth(D);
            // Gives the field keyboard focus as soon as it appears, but only while no other item
            // is active, so a button being held is not interrupted.
            if (!ImGui::IsAnyItemActive()) ImGui::SetKeyboardFocusHere();
            // Typing changes only the ui->edit buffer; the value reaches the owner through the
            // commit on Enter. Enter has to be tested first because it also deactivates the field,
            // and the last branch would then end the edit without committing. Escape or a click
            // elsewhere drops the text.
            if (ImGui::InputText("##edit", ui->edit, sizeof ui->edit,
                                 ImGuiInputTextFlags_AutoSelectAll | ImGuiInputTextFlags_EnterReturnsTrue)) {
                vantro_runtime_ui_commit_text(ui, it, ui->edit);
                ui->editing = 0;
            } else if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) {
                ui->editing = 0;
            } else if (ImGui::IsItemDeactivated()) {
                ui->editing = 0;
            }
        }
        if (enabled && it->kind == VANTRO_UI_RANGE) {
            const float x = p1.x - f.th.spacing - 2 * B - w;
            ImGui::SetCursorScreenPos(ImVec2(x, p0.y + (height - fh) / 2));
            if (ImGui::Button("-", ImVec2(B, fh))) {
                ui->selected = r;
                vantro_runtime_ui_adjust_current(ui, -1, 1, 0);
            }
            ImGui::SameLine(0, w);
            if (ImGui::Button("+", ImVec2(B, fh))) {
                ui->selected = r;
                vantro_runtime_ui_adjust_current(ui, 1, 1, 0);
            }
        }
        // The overlaid field and buttons moved the cursor, so it is put back to the left edge
        // below the row, where the next row starts.
        ImGui::SetCursorScreenPos(ImVec2(p0.x, p1.y + ImGui::GetStyle().ItemSpacing.y));
        ImGui::Dummy(ImVec2(0, 0));
        if (!enabled) ImGui::EndDisabled();
        if (selected) reveal_changed_row(changed);
        ImGui::PopID();
    }
}

// Shows the toast in a window of its own, so it can appear with the menu closed. It takes no input
// or focus, and clicks pass through to whatever lies below.
void draw_toast(VantroRuntimeUi* ui, const LauncherTheme& th) {
    if (!vantro_runtime_ui_toast_visible(ui)) return;
    const ImGuiIO& io = ImGui::GetIO();
    ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x / 2, th.padding), ImGuiCond_Always, ImVec2(0.5f, 0));
    ImGui::SetNextWindowBgAlpha(ui->opacity * 0.92f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, th.window_rounding);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(th.padding, th.inset));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, col(th.panel));
    ImGui::PushStyleColor(ImGuiCol_Border, col(th.accent2, 0.85f));
    ImGui::PushStyleColor(ImGuiCol_Text, col(th.text));
    const ImGuiWindowFlags fl = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
        ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav |
        ImGuiWindowFlags_NoSavedSettings;
    if (ImGui::Begin("##vantro-runtime-ui-toast", nullptr, fl)) {
        if (ui->toast_title[0]) ImGui::TextColored(col(th.accent2), "%s", ui->toast_title);
        if (ui->toast_title[0] && ui->toast_body[0]) ImGui::Separator();
        if (ui->toast_body[0]) ImGui::TextUnformatted(ui->toast_body);
    }
    ImGui::End();
    // Both counts must match the three colours and three variables pushed above.
    ImGui::PopStyleColor(3);
    ImGui::PopStyleVar(3);
}

}  // namespace

// Draws one frame of the menu, or just the toast when the menu is closed. The early returns come
// before anything is pushed on ImGui's stacks; later ones would have to unwind them.
extern "C" void vantro_runtime_ui_render_imgui(VantroRuntimeUi* ui) {
    if (!ui || !ImGui::GetCurrentContext()) return;
    const ImGuiIO& io = ImGui::GetIO();
    const float W = io.DisplaySize.x, H = io.DisplaySize.y;
    if (W <= 0 || H <= 0) return;
    Frame f{};
    launcher_theme_for_game(&f.th, ui->desc.platform);
    if (!ui->open) return draw_toast(ui, f.th);
    f.pointer = ui->desc.layout_flags & 1;
    const float e = std::min(W, H);
    // Follows the shorter display side: 720 gives 1, 1440 gives 2, and from 2160 upwards it stays
    // at 3. Smaller displays are not scaled below 1.
    f.g = f.pointer ? 1.0f : std::clamp(e / 720.0f, 1.0f, 3.0f);
    // For pointers the factor is chosen so that a row ends up 92 to 124 pixels high. With a
    // shorter side of 1200 the target is 102, so a theme row of 34 gives a factor of 3 for all
    // metrics.
    const float ms = f.pointer ? std::clamp(0.085f * e, 92.0f, 124.0f) / f.th.row_height : f.g;
    if (ms != 1.0f) {
        f.th.spacing *= ms, f.th.inset *= ms, f.th.padding *= ms, f.th.rounding *= ms, f.th.window_rounding *= ms;
        f.th.row_height *= ms;
    }
    // Both margins together. A 1280x720 display at g = 1 leaves 1232x672, which the cap below
    // narrows to 780x672.
    const float m = 2 * (f.pointer ? std::max(0.025f * e, 20.0f) : 24 * f.g);
    ImVec2 size(W - m, H - m);
    if (!f.pointer) size = ImVec2(std::min(size.x, 780 * f.g), std::min(size.y, 680 * f.g));

    // The background list lies behind all ImGui windows, so this darkens the game but not the
    // menu. A dim of 0.5 becomes alpha 128.
    ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(0, 0), ImVec2(W, H),
                                                  IM_COL32(0, 0, 0, int(std::lround(ui->dim * 255))));
    // A live reference, not a copy: pushing a variable changes what it reads. The scrollbar and
    // grab sizes are therefore read before their own pushes, or they would be scaled twice.
    const ImGuiStyle& cur = ImGui::GetStyle();
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, f.th.window_rounding);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, f.th.rounding);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, f.th.rounding);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(f.th.padding, f.th.padding));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(f.th.spacing, f.th.spacing));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(cur.FramePadding.x * f.g, cur.FramePadding.y * f.g));
    const float sb = f.pointer ? std::max(1.5f * f.th.padding, 30.0f) : cur.ScrollbarSize * f.g;
    const float gm = f.pointer ? std::max(1.5f * f.th.padding, 30.0f) : cur.GrabMinSize * f.g;
    ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, sb);
    ImGui::PushStyleVar(ImGuiStyleVar_GrabMinSize, gm);
    // Has to equal the number of PushStyleVar calls above, as the pop at the end relies on it.
    const int nvars = 8;
    const struct {
        ImGuiCol id;
        ImVec4 c;
    } colors[] = {
        {ImGuiCol_WindowBg, col(f.th.background, 0.98f * ui->opacity)},
        {ImGuiCol_ChildBg, col(f.th.panel, 0.96f * ui->opacity)},
        {ImGuiCol_Border, col(f.th.border)},
        {ImGuiCol_Text, col(f.th.text)},
        {ImGuiCol_TextDisabled, col(f.th.text_muted)},
        {ImGuiCol_Header, col(f.th.control_hovered)},
        {ImGuiCol_HeaderHovered, col(f.th.panel_hovered)},
        {ImGuiCol_HeaderActive, col(f.th.accent_dim)},
        {ImGuiCol_Button, col(f.th.control)},
        {ImGuiCol_ButtonHovered, col(f.th.control_hovered)},
        {ImGuiCol_ButtonActive, col(f.th.accent_dim)},
    };
    for (const auto& c : colors) ImGui::PushStyleColor(c.id, c.c);

    ImGui::SetNextWindowPos(ImVec2(W / 2, H / 2), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(size, ImGuiCond_Always);
    ImGuiWindowFlags wf = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
        ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings;
    // Navigation keys arrive through the model, so ImGui's own navigation is switched off to keep
    // it from moving a second focus; it is allowed only during text editing.
    if (!ui->editing) wf |= ImGuiWindowFlags_NoNav;
    if (ImGui::Begin("##vantro-runtime-ui", nullptr, wf)) {
        ImGui::PushID(ui);
        if (f.pointer) {
            const float eff = ImGui::GetFont()->FontSize * ImGui::GetFont()->Scale * io.FontGlobalScale;
            // Divides the wanted text height by the font's present one. A shorter side of 1200
            // asks for 43.2 pixels, so a 16 pixel font is scaled by 2.7.
            ImGui::SetWindowFontScale(std::clamp(std::clamp(0.036f * e, 34.0f, 48.0f) / eff, 1.0f, 4.0f));
        } else {
            // The global font scale is already applied to the text, so it is divided out: g = 2
            // with a global scale of 2 leaves the window at 1.
            ImGui::SetWindowFontScale(std::max(1.0f, f.g / io.FontGlobalScale));
        }
        const char* title = ui->desc.title ? ui->desc.title : "Settings";
        ImGui::TextColored(col(f.th.accent2), "%s", title);
        if (ui->desc.subtitle && *ui->desc.subtitle) {
            const float tw = ImGui::CalcTextSize(ui->desc.subtitle).x;
            ImGui::SameLine(ImGui::GetWindowWidth() - ImGui::GetStyle().WindowPadding.x - tw);
            ImGui::TextColored(col(f.th.text_muted), "%s", ui->desc.subtitle);
        }
        ImGui::Separator();
        const float K = ImGui::GetContentRegionAvail().x;
        const float rw_text = ImGui::CalcTextSize("Resume").x + 2 * f.th.padding;
        // The button may take at most 40 percent of the width, so the hint beside it keeps some
        // room.
        const float resume_w = std::min(0.4f * K, f.pointer ? std::max(rw_text, 320.0f) : rw_text);
        // Zero lets ImGui use its normal frame height.
        const float resume_h = f.pointer ? std::max(0.82f * f.th.row_height, ImGui::GetFrameHeight()) : 0;
        const float T = std::max(1.0f, K - resume_w - f.th.spacing);
        char hint[160];
        if (f.pointer) std::snprintf(hint, sizeof hint, "Tap a section or setting");
        else
            std::snprintf(hint, sizeof hint, "%s  Select    %s  Back    D-pad / Arrows  Navigate",
                          ui->desc.confirm_hint ? ui->desc.confirm_hint : "Select",
                          ui->desc.back_hint ? ui->desc.back_hint : "Back");
        const bool status_on = ui->status_ticks > 0;
        // The footer is measured with the same wrap width it is later drawn in, because the body
        // above must know how much height to leave. A visible status line makes the footer taller
        // and the body shorter.
        const float hint_h = ImGui::CalcTextSize(hint, nullptr, false, T).y;
        const float status_h = status_on ? ImGui::CalcTextSize(ui->status, nullptr, false, T).y + f.th.spacing : 0;
        const float footer_h = std::max(f.pointer ? resume_h : ImGui::GetFrameHeight(), hint_h + status_h);
        // Kept at 1 or more because ImGui reads a zero or negative child size as "fill the
        // remaining space", which would cover the footer.
        const float body_h = std::max(1.0f, ImGui::GetContentRegionAvail().y - (f.th.padding + footer_h + 2));
        // Decides between two columns and one. A 600x800 display at g = 1 gives a 552 pixel
        // window, below 640, and so a single column.
        const bool wide = size.x >= (f.pointer ? 900.0f : 640.0f * f.g);
        const float sec_w = f.pointer ? std::clamp(0.2f * size.x, 280.0f, 520.0f) : 190 * f.g;
        char title_buf[256];
        vantro_runtime_ui_page_title(ui, title_buf, sizeof title_buf);
        if (wide) {
            ImGui::BeginChild("##sections", ImVec2(sec_w, body_h), true);
            draw_sections(ui, f, false);
            ImGui::EndChild();
            ImGui::SameLine();
            ImGui::BeginChild("##items", ImVec2(0, body_h), true);
            // The section list stays visible beside the page here, so a back button is needed only
            // inside a folder.
            if (ui->folder[0]) {
                if (ImGui::SmallButton("< Back")) vantro_runtime_ui_leave_folder(ui);
                ImGui::SameLine();
            }
            ImGui::TextColored(col(f.th.accent2), "%s", title_buf);
            ImGui::Separator();
            draw_items(ui, f);
            ImGui::EndChild();
        } else {
            ImGui::BeginChild("##content", ImVec2(0, body_h), true);
            if (ui->in_section) {
                // Goes up one level at a time: only when there is no folder to leave does it
                // return to the section list.
                if (ImGui::SmallButton("< Back") && !vantro_runtime_ui_leave_folder(ui))
                    vantro_runtime_ui_leave_section(ui);
                ImGui::SameLine();
                ImGui::TextColored(col(f.th.accent2), "%s", title_buf);
                ImGui::Separator();
                draw_items(ui, f);
            } else {
                draw_sections(ui, f, true);
            }
            ImGui::EndChild();
        }
        ImGui::Separator();
        ImGui::BeginChild("##footer", ImVec2(T, footer_h), false,
                          ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
        ImGui::PushTextWrapPos(0);
        ImGui::TextColored(col(f.th.text_muted), "%s", hint);
        if (ui->status_ticks > 0) {
            ImGui::TextColored(col(f.th.accent2), "%s", ui->status);
            // Status time is counted in sixtieths of a second whatever the frame rate, with the
            // fraction carried over. At 144 frames per second each frame adds about 0.417, so the
            // third reaches 1.25, takes off one tick and carries 0.25.
            const float elapsed = io.DeltaTime * 60.0f + ui->status_carry;
            if (elapsed >= float(ui->status_ticks)) {
                ui->status_ticks = 0;
                ui->status_carry = 0;
            } else {
                // At least one tick remains here, since elapsed is below the count; reaching zero
                // is left to the branch above.
                ui->status_ticks -= int32_t(elapsed);
                ui->status_carry = elapsed - std::floor(elapsed);
            }
        }
        ImGui::PopTextWrapPos();
        ImGui::EndChild();
        ImGui::SameLine();
        // Closing takes effect on the next frame; this one still runs to its end so that the
        // stacks are unwound.
        if (ImGui::Button("Resume", ImVec2(resume_w, resume_h))) vantro_runtime_ui_close(ui);
        ImGui::PopID();
    }
    // ImGui requires End even when Begin returned false, so it stands outside the block.
    ImGui::End();
    ImGui::PopStyleColor(int(sizeof colors / sizeof colors[0]));
    ImGui::PopStyleVar(nvars);
    draw_toast(ui, f.th);
}
