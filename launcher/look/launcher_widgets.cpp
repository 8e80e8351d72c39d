// The small pieces every launcher card is drawn with: tab rows, eyebrow
// titles, left elision, fitted pictures, status dots, ticks and crosses, the
// glowing call-to-action button and the backdrop behind every screen.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "launcher/app/launcher_screens.h"

namespace {
// Draws the launcher's shared widgets in ImGui's immediate mode, with nothing kept between frames
// except the measured heights of auto-sized children. Most helpers read the cursor position, paint
// into the window's draw list at that spot, and submit a Dummy or an invisible button so that
// layout moves past what was painted. vui_player_tabs turns ports and shoulder buttons into labels
// and a step, then leaves layout and clicks to vui_tab_rows. The title, call-to-action button and
// backdrop take their colours from the shared g_th, which must point at a theme before they run.
// auto_child_begin and auto_child_end work as a pair around a stack, so nested children must close
// in reverse order.
const LauncherColor kRed{0.945f, 0.322f, 0.322f, 1.0f};
}

// Hands the text back unchanged, with null turned into an empty string so callers can pass the
// result straight to a "%s" format.
const char* launcher_i18n_text(const char* text) { return text ? text : ""; }

// True just in the frame the input goes down: ImGui sets the down duration to 0 on that frame,
// counts up while it is held and keeps it negative while released.
bool nav_pressed(int nav_input) {
    const ImGuiIO& io = ImGui::GetIO();
    return io.NavInputs[nav_input] > 0 && io.NavInputsDownDuration[nav_input] == 0.0f;
}

// Returns a pointer into the argument, not a copy, so it lives as long as the path does. Both
// slash kinds count, and "saves/" gives an empty string, which the file browser uses to spot a
// path without a file name.
const char* file_part(const char* path) {
    if (!path) return "";
    const char* last = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') last = p + 1;
    return last;
}

// Takes a wanted cut position and moves it back to the start of a character. text[bytes] is read,
// so that index must lie inside the buffer. With "é" (bytes C3 A9) a cut at 1 would split the
// letter, so 0 comes back.
size_t utf8_boundary(const char* text, size_t bytes) {
    // Back off continuation bytes (10xxxxxx) so the cut lands before a lead byte.
    while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) --bytes;
    return bytes;
}

// Folds ASCII letters only, without regard to locale. Null equals nothing, not even another null.
bool lps_streq_ci(const char* a, const char* b) {
    if (!a || !b) return false;
    for (; *a && *b; ++a, ++b) {
        char x = *a, y = *b;
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    // The loop stops at the shorter string's end, so both must have ended here: "wii" against
    // "wiiu" compares the terminator with 'u' and fails.
    return *a == *b;
}
bool launcher_console_is_wii(const char* id) { return lps_streq_ci(id, "wii") || lps_streq_ci(id, "nintendowii"); }
bool launcher_console_is_gamecube(const char* id) { return lps_streq_ci(id, "gamecube") || lps_streq_ci(id, "gcn"); }
extern "C" int launcher_console_is_saturn(const char* id) {
    return lps_streq_ci(id, "saturn") || lps_streq_ci(id, "sega saturn");
}

// Copies the theme's colours into the tab record as they are now, so a look kept across a theme
// change would still show the old ones.
VuiPlayerTabsLook dash_tabs_look(const LauncherTheme* t) {
    VuiPlayerTabsLook l;
    l.fill = th_u32(t->control);
    l.fill_hovered = th_u32(t->control_hovered);
    l.fill_selected = th_u32(t->panel);
    l.outline_selected = th_u32(t->border);
    l.text = th_u32(t->text_muted);
    l.text_selected = th_u32(t->text);
    l.underline = th_u32(t->accent);
    l.indicator_on = th_u32(t->good);
    l.indicator_off = th_u32(t->text_muted);
    l.height = 34;
    l.gap = 4;
    l.radius = t->radius_small;
    return l;
}

// Paints a pad outline, a cross and two buttons around c, about 16 pixels wide. vui_tab_rows sets
// aside that same 16 for this icon, so a wider drawing needs both changed. No layout space is
// reserved here.
void vui_tab_controller_icon(ImDrawList* dl, ImVec2 c, ImU32 colour) {
    const float x = c.x, y = c.y;
    const ImVec2 pts[8] = {{x - 5, y - 4}, {x + 5, y - 4}, {x + 8, y + 3}, {x + 6, y + 5},
                           {x + 2, y + 2}, {x - 2, y + 2}, {x - 6, y + 5}, {x - 8, y + 3}};
    dl->AddPolyline(pts, 8, colour, ImDrawFlags_Closed, 1.5f);
    dl->AddLine(ImVec2(x - 5.5f, y), ImVec2(x - 1.5f, y), colour, 1.3f);
    dl->AddLine(ImVec2(x - 3.5f, y - 2), ImVec2(x - 3.5f, y + 2), colour, 1.3f);
    dl->AddCircleFilled(ImVec2(x + 3, y - 1), 1.1f, colour);
    dl->AddCircleFilled(ImVec2(x + 5, y + 1), 1.1f, colour);
}

// Lays out at most eight tabs in equal columns and returns the index selected after this frame's
// step and clicks. The caller keeps that index and passes it back as current; an index out of
// range is clamped, and a count below 1 draws nothing and returns 0.
int vui_tab_rows(const char* id, int count, int current, const char* const* labels, const bool* states, float width,
                 const VuiPlayerTabsLook& look, int max_columns, int step, const VuiTabIcon* icons,
                 const ImU32* colours) {
    if (count < 1) return 0;
    const int n = count < 8 ? count : 8;
    int selected = current < 0 ? 0 : current > n - 1 ? n - 1 : current;
    // Wraps in both directions: with four tabs, 3 plus 1 gives 8 % 4 = 0, and 0 minus 1 gives 3.
    // The second "+ n" keeps the result positive when a step is larger than a full round
    // backwards.
    if (step) selected = ((n + selected + step) % n + n) % n;
    float w = 0;
    for (int i = 0; i < n; ++i) {
        const float lw = ImGui::CalcTextSize(labels[i]).x;
        // Room beside the label: 16 of padding, plus icon and gap. A dot takes 10 + 6 and a
        // controller 16 + 6, matching b and g in the drawing loop; without an icon list each tab
        // shows a dot, hence 32.
        const float reserve = !icons ? 32
                                     : 16 +
                (icons[i] == VUI_TAB_DOT              ? 16
                     : icons[i] == VUI_TAB_CONTROLLER ? 22
                                                      : 0);
        if (lw + reserve > w) w = lw + reserve;
    }
    int c = n < max_columns ? n : max_columns;
    // When the widest tab does not fit, the layout drops straight to two columns, or to one if two
    // are still too narrow. At width 300, gap 4 and widest tab 90, four columns give 72 each, so
    // two of 148 are used.
    if (c >= 2 && (width - (c - 1) * look.gap) / c < w) c = (c == 2 || (width - look.gap) / 2 < w) ? 1 : 2;
    // Guards the division below and the i % c test against a max_columns of zero or less.
    if (c < 1) c = 1;
    const float tw = (width - look.gap * (c - 1)) / c;
    ImGui::PushID(id);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float line = ImGui::GetTextLineHeight();
    for (int i = 0; i < n; ++i) {
        // Later tabs in a row join the previous one. The first tab of each further row trades
        // ImGui's item spacing for look.gap, so rows and columns stand equally far apart.
        if (i % c) ImGui::SameLine(0, look.gap);
        else if (i) ImGui::SetCursorPosY(ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y + look.gap);
        // The buttons share the label "##tab", so the index on the ID stack is what tells them
        // apart.
        ImGui::PushID(i);
        const ImVec2 p = ImGui::GetCursorScreenPos();
        // A click moves the selection in the middle of the loop. A tab drawn earlier in this frame
        // may still look selected until the next one.
        if (ImGui::InvisibleButton("##tab", ImVec2(tw, look.height))) selected = i;
        const bool hovered = ImGui::IsItemHovered();
        // Offset -1 means the button just submitted, so keyboard or gamepad focus follows a
        // shoulder-button step.
        if (step && i == selected) ImGui::SetKeyboardFocusHere(-1);
        const ImVec2 q(p.x + tw, p.y + look.height);
        const bool sel = i == selected;
        dl->AddRectFilled(p, q, sel ? look.fill_selected : hovered ? look.fill_hovered : look.fill, look.radius);
        if (sel) {
            dl->AddRect(p, q, look.outline_selected, look.radius, 0, 1.0f);
            // The 3 pixel underline is inset by the corner radius at both ends so it stays clear
            // of the rounded corners.
            dl->AddRectFilled(ImVec2(p.x + look.radius, q.y - 3), ImVec2(q.x - look.radius, q.y), look.underline, 1.5f);
        }
        const VuiTabIcon icon = icons ? icons[i] : VUI_TAB_DOT;
        const float b = icon == VUI_TAB_NONE ? 0 : icon == VUI_TAB_CONTROLLER ? 16 : 10;
        const float g = icon == VUI_TAB_NONE ? 0 : 6;
        const float lw = ImGui::CalcTextSize(labels[i]).x;
        // Centres icon, gap and label as one block: in a 120 wide tab, a dot (10 + 6) with a 44
        // wide label starts 30 from the left.
        const float x0 = p.x + (tw - (b + g + lw)) / 2;
        const ImVec2 centre(x0 + b / 2, p.y + look.height / 2);
        // Without a states array every tab counts as off.
        const bool on = states && states[i];
        if (icon == VUI_TAB_DOT) {
            if (colours) {
                if (on) dl->AddCircleFilled(centre, 5, colours[i]);
                else dl->AddCircle(centre, 5, colours[i], 0, 1.5f);
            } else if (on) {
                dl->AddCircleFilled(centre, 5, look.indicator_on);
            } else {
                dl->AddCircle(centre, 5, look.indicator_off, 0, 1.5f);
            }
        } else if (icon == VUI_TAB_CONTROLLER) {
            vui_tab_controller_icon(dl, centre, on ? look.indicator_on : look.indicator_off);
        }
        dl->AddText(ImVec2(x0 + b + g, p.y + (look.height - line) / 2), sel ? look.text_selected : look.text,
                    labels[i]);
        ImGui::PopID();
    }
    ImGui::PopID();
    return selected;
}

// Labels tabs with one-based numbers: ports[i] + 1, or the tab's own index + 1 when ports is null.
// The label buffers live on this stack frame, which is enough because vui_tab_rows uses them
// before it returns.
int vui_player_tabs(int count, int current, const bool* states, float width, const VuiPlayerTabsLook& look,
                    const char* prefix, const int* ports) {
    const int n = count < 8 ? count : 8;
    char text[8][48];
    const char* labels[8];
    for (int i = 0; i < n; ++i) {
        std::snprintf(text[i], sizeof text[i], "%s %d", prefix, (ports ? ports[i] : i) + 1);
        labels[i] = text[i];
    }
    int step = 0;
    const ImGuiIO& io = ImGui::GetIO();
    // Shoulder buttons switch players only when nothing else could want them: no text entry, no
    // active item, no open popup at any level, and the Input button not held.
    if (!io.WantTextInput && !ImGui::IsAnyItemActive() &&
        !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel) &&
        io.NavInputs[ImGuiNavInput_Input] <= 0) {
        const bool r = nav_pressed(ImGuiNavInput_FocusNext), l = nav_pressed(ImGuiNavInput_FocusPrev);
        // Both shoulders going down in the same frame cancel out.
        step = r && !l ? 1 : l && !r ? -1 : 0;
    }
    return vui_tab_rows("player_tabs", n, current, labels, states, width, look, 4, step, nullptr, nullptr);
}

// Draws an accent bar and then the title byte by byte, because ImGui has no letter spacing of its
// own. Three letters of 8 pixels start at 10, 20.2 and 30.4, and the Dummy reserves 40.6.
void eyebrow_tracked(const char* text) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float h = ImGui::GetTextLineHeight();
    const ImU32 c = th_u32(g_th->accent2);
    dl->AddRectFilled(ImVec2(p.x, p.y + 0.12f * h), ImVec2(p.x + 3, p.y + 0.9f * h), c, 1.5f);
    float x = p.x + 10;
    for (const char* s = text; s && *s; ++s) {
        const char one[2] = {*s, 0};
        dl->AddText(ImVec2(x, p.y), c, one);
        x += ImGui::CalcTextSize(one).x + 2.2f;
    }
    ImGui::Dummy(ImVec2(x - p.x, h));
}

// Fits text into width by dropping its front, so the end of a path, the file name, stays readable.
// The result is written to out and returned; a null or zero-sized out gives an empty literal.
const char* elide_left(const char* text, float width, char* out, size_t size) {
    if (!out || size == 0) return "";
    const char* src = text ? text : "";
    if (ImGui::CalcTextSize(src).x <= width) {
        std::snprintf(out, size, "%s", src);
        return out;
    }
    const size_t len = std::strlen(src);
    char buf[320];
    // Drop whole characters from the front until "…" and the rest fit.
    for (size_t cut = 1; len >= 2 && cut < len; ++cut) {
        // A cut on a continuation byte would leave half a character after the ellipsis, so only
        // character starts are tried.
        if ((static_cast<unsigned char>(src[cut]) & 0xC0) == 0x80) continue;
        std::snprintf(buf, sizeof buf, "\xE2\x80\xA6%s", src + cut);
        const size_t kept = utf8_boundary(buf, std::strlen(buf));
        buf[kept] = '\0';
        if (ImGui::CalcTextSize(buf).x <= width) {
            std::snprintf(out, size, "%s", buf);
            out[utf8_boundary(out, std::strlen(out))] = '\0';
            return out;
        }
    }
    // Reached when no tail fits, or when the text is a single byte too wide for the space. The
    // ellipsis is written without checking it against width.
    std::snprintf(out, size, "\xE2\x80\xA6");
    return out;
}

// Scales the picture to fit a box of mw by mh, keeping its proportions, and centres it across aw.
// A 200x100 texture in a 100x100 box scales by min(0.5, 1) to 100x50; small ones are enlarged.
// Without a loaded texture the full box is left blank, so the row keeps its place.
void image_fit_centered(const LauncherTexture& tex, float mw, float mh, float aw) {
    float w = mw, h = mh;
    const bool loaded = tex.id && tex.width > 0 && tex.height > 0;
    if (loaded) {
        const float s = std::fmin(mw / tex.width, mh / tex.height);
        w = tex.width * s, h = tex.height * s;
    }
    // A picture wider than the available width stays at the left edge instead of being pushed out
    // by a negative offset.
    if ((aw - w) / 2 > 0) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (aw - w) / 2);
    if (loaded) ImGui::Image((ImTextureID)(intptr_t)tex.id, ImVec2(w, h), ImVec2(0, 0), ImVec2(1, 1));
    else ImGui::Dummy(ImVec2(mw, mh));
}

// Ends with SameLine, so the next item submitted, usually its label, lands 8 pixels to the right
// of the dot.
void draw_dot(bool on, const LauncherColor& on_colour, const LauncherColor& off_colour) {
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float h = ImGui::GetTextLineHeight();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 c(p.x + 5, p.y + h / 2);
    if (on) dl->AddCircleFilled(c, 5, th_u32(on_colour));
    else dl->AddCircle(c, 5, th_u32(off_colour), 0, 1.5f);
    ImGui::Dummy(ImVec2(10, h));
    ImGui::SameLine(0, 8);
}

// Draws a tick or a cross in a square one text line high. The points are fractions of that height,
// so the mark scales with the font. A null cross colour falls back to the theme's warn colour.
void state_mark(bool ok, const LauncherTheme* t, const LauncherColor* cross) {
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float h = ImGui::GetTextLineHeight();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (ok) {
        const ImU32 c = th_u32(t->good);
        dl->AddLine(ImVec2(p.x + 0.16f * h, p.y + 0.50f * h), ImVec2(p.x + 0.40f * h, p.y + 0.76f * h), c, 2);
        dl->AddLine(ImVec2(p.x + 0.40f * h, p.y + 0.76f * h), ImVec2(p.x + 0.84f * h, p.y + 0.24f * h), c, 2);
    } else {
        const ImU32 c = th_u32(cross ? *cross : t->warn);
        dl->AddLine(ImVec2(p.x + 0.22f * h, p.y + 0.26f * h), ImVec2(p.x + 0.78f * h, p.y + 0.74f * h), c, 2);
        dl->AddLine(ImVec2(p.x + 0.78f * h, p.y + 0.26f * h), ImVec2(p.x + 0.22f * h, p.y + 0.74f * h), c, 2);
    }
    ImGui::Dummy(ImVec2(h, h));
}

// Must run inside an open table with three columns: key, value, mark. The third column is entered
// even without a mark, and a null key or value shows as empty.
void kv_row(const char* key, const char* value, const LauncherTheme* t, bool show_mark, bool ok,
            const LauncherColor* cross) {
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::TextColored(th_col(t->text_muted), "%s", launcher_i18n_text(key));
    ImGui::TableNextColumn();
    ImGui::TextUnformatted(value ? value : "");
    ImGui::TableNextColumn();
    if (show_mark) state_mark(ok, t, cross);
}

// Paints in layers from back to front: glow, body, gradient, outline, focus ring, then arrow and
// label. Returns true in the frame an enabled button is pressed.
bool neon_cta(const char* id, const char* label, ImVec2 size, bool enabled, bool arrow) {
    const LauncherTheme* t = g_th;
    const float r = t->radius_small;
    if (!enabled) ImGui::BeginDisabled();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const bool pressed = ImGui::InvisibleButton(id, size);
    const bool hovered = enabled && ImGui::IsItemHovered();
    const bool focused = ImGui::IsItemFocused();
    const ImVec2 q(p.x + size.x, p.y + size.y);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (enabled) {
        const float h = hovered ? 0.16f : 0.10f;
        // Six stacked rectangles reach 12, 10, 8, 6, 4 and 2 pixels out, with opacity rising from
        // h/6 to h. They overlap, so the glow gets stronger towards the button, and the radius
        // grows with the reach to keep the corners parallel.
        for (int k = 0; k < 6; ++k) {
            const float out = 12.0f - 2 * k;
            dl->AddRectFilled(ImVec2(p.x - out, p.y - out), ImVec2(q.x + out, q.y + out),
                              th_u32(t->accent, h * (k + 1) / 6), r + out);
        }
    }
    const LauncherColor base = enabled ? t->accent_dim : t->panel;
    const LauncherColor top = enabled ? t->accent : t->panel_hovered;
    dl->AddRectFilled(p, q, th_u32(base), r);
    dl->PushClipRect(p, q, true);
    // ImGui's multi-colour rectangle has square corners. Insetting it by 0.3 of the radius at top
    // and bottom, 3 pixels for a radius of 10, lets the rounded base show at the corners.
    dl->AddRectFilledMultiColor(ImVec2(p.x, p.y + r * 0.3f), ImVec2(q.x, q.y - r * 0.3f), th_u32(top), th_u32(top),
                                th_u32(base), th_u32(base));
    dl->PopClipRect();
    dl->AddRect(p, q, enabled ? th_u32(t->accent, hovered ? 0.9f : 0.5f) : th_u32(t->border), r, 0, 1.0f);
    // A grey button keeps no bright ring: it must not look pressable.
    if (focused && enabled)
        dl->AddRect(ImVec2(p.x - 2, p.y - 2), ImVec2(q.x + 2, q.y + 2), th_u32(t->focus_ring), r + 2, 0,
                    t->outline_width);
    const ImU32 lc = th_u32(enabled ? t->accent_text : t->text_muted);
    const float lw = ImGui::CalcTextSize(label).x;
    // The arrow is 11 wide with a gap of 10, and those 21 pixels count when the label is centred.
    const float cw = lw + (arrow ? 21 : 0);
    const float x = p.x + (size.x - cw) / 2, cy = p.y + size.y / 2;
    if (arrow) dl->AddTriangleFilled(ImVec2(x, cy - 6.05f), ImVec2(x, cy + 6.05f), ImVec2(x + 11, cy), lc);
    dl->AddText(ImVec2(arrow ? x + 21 : x, cy - ImGui::GetTextLineHeight() / 2), lc, label);
    if (!enabled) ImGui::EndDisabled();
    return pressed && enabled;
}

// Paints into ImGui's background list, behind all windows, while the scanlines go to the
// foreground list and so cover the windows too.
void draw_crt_background(ImVec2 pos, ImVec2 size) {
    const LauncherTheme* t = g_th;
    ImDrawList* dl = ImGui::GetBackgroundDrawList();
    const float x = pos.x, y = pos.y, w = size.x, h = size.y;
    // The two gradients meet at 42% of the height in the same background2 colour, so no seam
    // shows.
    dl->AddRectFilledMultiColor(ImVec2(x, y), ImVec2(x + w, y + 0.42f * h), th_u32(t->background),
                                th_u32(t->background), th_u32(t->background2), th_u32(t->background2));
    dl->AddRectFilledMultiColor(ImVec2(x, y + 0.42f * h), ImVec2(x + w, y + h), th_u32(t->background2),
                                th_u32(t->background2), th_u32(t->background), th_u32(t->background));
    dl->AddRectFilledMultiColor(ImVec2(x, y), ImVec2(x + w, y + 90), th_u32(t->accent, 0.10f), th_u32(t->accent, 0.10f),
                                th_u32(t->accent, 0.0f), th_u32(t->accent, 0.0f));
    if (t->backdrop == 3) {
        // A slowly turning three-armed spiral.
        const float T = float(ImGui::GetTime()) * 0.035f, R = 0.43f * std::fmin(w, h);
        const ImVec2 q(x + 0.81f * w, y + 0.47f * h);
        const float phase[3] = {0, 0.12f, 0.24f}, thick[3] = {10, 8, 6}, alpha[3] = {0.045f, 0.034f, 0.023f};
        for (int k = 0; k < 3; ++k) {
            // Starts at the point the loop formula gives for s = 0, so the first segment joins on.
            // From there each arm winds 13.4 radians, a little over two turns, while its radius
            // grows from 5% of R to R.
            ImVec2 prev(q.x + 0.05f * R * std::cos(T + phase[k]), q.y + 0.05f * R * std::sin(T + phase[k]));
            for (int i = 1; i <= 160; ++i) {
                const float s = i / 160.0f, a = 13.4f * s + T + phase[k], rr = (0.05f + 0.95f * s) * R;
                const ImVec2 next(q.x + rr * std::cos(a), q.y + rr * std::sin(a));
                dl->AddLine(prev, next, th_u32(t->accent, alpha[k]), thick[k]);
                prev = next;
            }
        }
    }
    if (t->scanlines) {
        ImDrawList* fg = ImGui::GetForegroundDrawList();
        for (float yy = y; yy < y + h; yy += 3) fg->AddLine(ImVec2(x, yy), ImVec2(x + w, yy), th_u32(t->shadow), 1.0f);
    }
}

namespace {
// What auto_child_begin must remember for auto_child_end. The storage and key belong to the parent
// window, which is no longer current once the child has begun.
struct AutoChild {
    ImGuiStorage* storage;
    ImGuiID key;
    bool padded;
    bool shown;
};
std::vector<AutoChild> s_auto_children;
}  // namespace

// Opens a child as tall as its content was last frame, since ImGui needs the height before the
// content is laid out. Each call needs one auto_child_end, even when the child is not visible.
void auto_child_begin(const char* id, float width, bool border) {
    // Taken before BeginChild, which makes the child current and would hand back the child's own
    // storage and ID scope.
    ImGuiStorage* st = ImGui::GetStateStorage();
    const ImGuiID key = ImGui::GetID(id);
    // Last frame's content height; the first frame guesses.
    const float h = st->GetFloat(key, 120.0f);
    const bool shown = ImGui::BeginChild(id, ImVec2(width, h), border,
                                         ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                                             (border ? ImGuiWindowFlags_AlwaysUseWindowPadding : 0));
    s_auto_children.push_back({st, key, border, shown});
}

void auto_child_end(void) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const AutoChild c = s_auto_children.back();
    // Measured before EndChild, while the cursor is still the child's. The cursor sits one item
    // spacing below the last item, so that is taken off, and a bordered child gets its bottom
    // padding: 208 - 8 + 8 = 208.
    const float h = ImGui::GetCursorPosY() - style.ItemSpacing.y + (c.padded ? style.WindowPadding.y : 0);
    ImGui::EndChild();
    s_auto_children.pop_back();
    // A child scrolled out of view submits nothing: its height is kept, or the page would shrink and jump.
    if (c.shown) c.storage->SetFloat(c.key, h > 1 ? h : 1);
}
