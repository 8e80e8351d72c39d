// The dashboard's game panel: the cover (an artwork gallery for verified
// discs), the verdict on the chosen disc with its checklist, the file row,
// the browse buttons and the disc selector of a multi-disc game.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/look/launcher_cover.h"
#include "launcher/app/launcher_model.h"
#include "launcher/platform/launcher_picker.h"
#include "launcher/app/launcher_screens.h"
#include "launcher/settings/launcher_settings_rows.h"

namespace fs = std::filesystem;

namespace {

const LauncherColor kRed{0.945f, 0.322f, 0.322f, 1.0f};

// Holds the gallery's state between frames, for one key at a time. The textures belong to this
// struct but are plain handles, so they have to be freed by artwork_gallery_clear before the
// struct is overwritten.
struct ArtworkGallery {
    std::string key;
    // The files that scan accepted. Positions here need not match those in textures, because a
    // picture that fails to load or exceeds the pixel budget is left out there.
    std::vector<fs::path> catalog;
    std::vector<LauncherTexture> textures;
    size_t index = 0;
    bool popup_open = false;
    // Tells "not scanned yet" from "scanned and found nothing". Without it, an empty key with no
    // pictures would look the same as a fresh struct.
    bool built = false;
    std::string note;  // why a cover of the folder is not shown
};
ArtworkGallery g_artwork;

char g_cover_line[200] = "";
// Compared with ImGui::GetTime(), so it is in seconds since ImGui started, not wall clock time.
double g_cover_line_until = 0;

// Gives the sort order of the pictures by words in the lowercased file name. The first match wins:
// "Disc_Back.png" contains both "back" and "disc" and gets 1, while a name with none of the words
// gets 3 and goes last.
int rank(const fs::path& p) {
    std::string n = p.filename().string();
    for (char& c : n) c = char(std::tolower((unsigned char)c));
    if (n.find("front") != std::string::npos) return 0;
    if (n.find("back") != std::string::npos) return 1;
    if (n.find("disc") != std::string::npos) return 2;
    return 3;
}

// The key becomes a folder name under the artwork root, so separators are refused, and a leading
// dot is too, which rules out "." and "..". An empty key fails as well, which leaves the catalog
// empty.
bool key_ok(const std::string& k) {
    if (k.empty() || k.size() > 64 || k[0] == '.') return false;
    for (char c : k)
        if (!std::isalnum((unsigned char)c) && c != '-' && c != '.' && c != '_') return false;
    return true;
}

std::vector<fs::path> scan(const fs::path& root, const std::string& key) {
    std::vector<fs::path> out;
    if (!key_ok(key)) return out;
    std::error_code ec;
    // The error_code overloads keep a missing or unreadable folder from throwing: ec is set, the
    // loop does not run and the result is an empty list.
    for (fs::directory_iterator it(root / key, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        // The symlink test has to come first, because is_regular_file follows links and would
        // accept a link to a regular file.
        if (it->is_symlink(ec) || !it->is_regular_file(ec)) continue;
        std::string ext = it->path().extension().string();
        for (char& c : ext) c = char(std::tolower((unsigned char)c));
        if (ext != ".png" && ext != ".jpg" && ext != ".jpeg" && ext != ".tga") continue;
        // The limit is 32 MiB per file. If the size cannot be read, file_size returns the largest
        // possible value, so that file is skipped here too.
        if (it->file_size(ec) > 33554432u) continue;
        out.push_back(it->path());
    }
    // Directory order is unspecified, so the list is sorted by rank and then by path. That gives
    // the same first cover on each run.
    std::sort(out.begin(), out.end(), [](const fs::path& a, const fs::path& b) {
        const int ra = rank(a), rb = rank(b);
        return ra != rb ? ra < rb : a.string() < b.string();
    });
    return out;
}

// Scales by the smaller of the two ratios, so the picture touches one side of the box and keeps
// its shape. A 300x400 picture in a 200x200 box gets min(0.67, 0.5) = 0.5 and becomes 150x200.
// Small pictures are enlarged as well. Width and height must not be zero, since both are divisors.
void fit(const LauncherTexture& tex, float w, float h, ImVec2* size) {
    const float s = std::fmin(w / tex.width, h / tex.height);
    *size = ImVec2(tex.width * s, tex.height * s);
}

// Paints the status message over the lower edge of the cover until its time runs out. It goes
// straight to the draw list, so it takes no room in the layout and does not move the cursor.
void draw_cover_line(const LauncherTheme* t, ImVec2 bottom_right, float left) {
    if (!g_cover_line[0] || ImGui::GetTime() > g_cover_line_until) return;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float right = bottom_right.x, bottom = bottom_right.y;
    // The wrap width here must equal the one given to AddText below, or the box would not match
    // the text. The box grows upwards from the bottom edge as the text wraps onto more lines.
    const ImVec2 size = ImGui::CalcTextSize(g_cover_line, nullptr, false, right - left - 12);
    const ImVec2 top_left(left, bottom - size.y - 10);
    dl->AddRectFilled(top_left, ImVec2(right, bottom), th_u32(t->panel, 0.92f), 4);
    dl->AddRect(top_left, ImVec2(right, bottom), th_u32(t->border), 4);
    dl->AddText(nullptr, 0, ImVec2(left + 6, top_left.y + 5), th_u32(t->text), g_cover_line, nullptr,
                right - left - 12);
}

// Handles the end of a cover download and draws the 30x30 download button in the top right corner
// of the cover. State 1 is treated as a running job and state 2 as one whose cover can be shown.
void draw_cover_buttons(LauncherModel* m, const LauncherTheme* t, ImVec2 at, float width) {
    const int state = launcher_cover_job_poll(nullptr);
    // This comes before the early return below, so a finished job is still taken up and its
    // message set when the button itself is no longer offered.
    if (launcher_cover_job_take_finished()) {
        if (state == 2) cover_show(m);
        std::snprintf(g_cover_line, sizeof g_cover_line, "%s", launcher_cover_state_text(state));
        g_cover_line_until = ImGui::GetTime() + 8;
    }
    const bool has_art = !g_artwork.textures.empty() || g_boxart.id;
    if (!launcher_cover_fetch_offered(m->game.cover_url_template, has_art && m->have_cover)) return;
    // The button is laid over the cover, so the cursor is saved here and put back at the end.
    // Otherwise the rows that follow would start beside the button.
    const ImVec2 keep = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(at.x + width - 30, at.y));
    // Both BeginDisabled and EndDisabled depend on this value, so it must not change between them.
    const bool enabled = state != 1 && m->user_dir[0] && m->game.cover_fetch;
    if (!enabled) ImGui::BeginDisabled();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const bool clicked = ImGui::InvisibleButton("##cover_fetch", ImVec2(30, 30));
    // Without a flag this is false for a disabled item, so a greyed button shows no hover colour.
    // The tooltip below asks again with AllowWhenDisabled, because it has to explain why the
    // button is grey.
    const bool hovered = ImGui::IsItemHovered();
    if (!enabled) ImGui::EndDisabled();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(p, ImVec2(p.x + 30, p.y + 30), th_u32(hovered ? t->control_hovered : t->control),
                      t->radius_small);
    dl->AddRect(p, ImVec2(p.x + 30, p.y + 30), th_u32(t->border), t->radius_small);
    const ImU32 gc = hovered && enabled ? th_u32(t->accent) : enabled ? th_u32(t->text) : th_u32(t->text_muted, 0.45f);
    // Six lines draw the icon inside the square: an arrow pointing down, then an open tray beneath
    // it. Draw list calls submit no item, so the hover test after them still refers to the button.
    dl->AddLine(ImVec2(p.x + 15, p.y + 7), ImVec2(p.x + 15, p.y + 18), gc, 2);
    dl->AddLine(ImVec2(p.x + 10, p.y + 13), ImVec2(p.x + 15, p.y + 18), gc, 2);
    dl->AddLine(ImVec2(p.x + 20, p.y + 13), ImVec2(p.x + 15, p.y + 18), gc, 2);
    dl->AddLine(ImVec2(p.x + 8, p.y + 20), ImVec2(p.x + 8, p.y + 23), gc, 2);
    dl->AddLine(ImVec2(p.x + 8, p.y + 23), ImVec2(p.x + 22, p.y + 23), gc, 2);
    dl->AddLine(ImVec2(p.x + 22, p.y + 23), ImVec2(p.x + 22, p.y + 20), gc, 2);
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s",
                          !m->user_dir[0]           ? "The game folder is not known, so a cover cannot be saved."
                              : m->game.cover_fetch ? "Downloads this game's cover and saves it in the\n"
                                                      "game folder (launcher-cover.jpg)."
                                                    : launcher_cover_state_text(7));
    if (clicked && enabled) {
        launcher_model_cover_start(m);
        // Sets the running message at once rather than waiting for a later poll to report the job.
        std::snprintf(g_cover_line, sizeof g_cover_line, "%s", launcher_cover_state_text(1));
        g_cover_line_until = ImGui::GetTime() + 8;
    }
    ImGui::SetCursorScreenPos(keep);
}

}  // namespace

// Frees the textures first, since resetting the struct drops the handles. The reset also clears
// built, closes the popup and returns to the first picture, so the next draw scans the folder
// again.
void artwork_gallery_clear(void) {
    for (LauncherTexture& t : g_artwork.textures) launcher_texture_free(&t);
    g_artwork = ArtworkGallery{};
}
bool artwork_gallery_popup_open(void) { return g_artwork.popup_open; }
// The pointer leads into the stored string, so it is good until the note changes or the gallery is
// cleared. Callers should not keep it.
const char* artwork_gallery_note(void) { return g_artwork.note.c_str(); }
void artwork_gallery_open_popup(void) { g_artwork.popup_open = true; }
void artwork_gallery_close_popup(void) { g_artwork.popup_open = false; }

void hero_boxart_centered(const LauncherTexture& tex, float height, float width) {
    const LauncherTheme* t = g_th;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (tex.id && tex.width > 0 && tex.height > 0) {
        ImVec2 size;
        fit(tex, width, height, &size);
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (width - size.x) / 2);
        const ImVec2 p = ImGui::GetCursorScreenPos();
        dl->AddImageRounded((ImTextureID)(intptr_t)tex.id, p, ImVec2(p.x + size.x, p.y + size.y), ImVec2(0, 0),
                            ImVec2(1, 1), IM_COL32_WHITE, 4);
        dl->AddRect(p, ImVec2(p.x + size.x, p.y + size.y), th_u32(t->border), 4);
        // The picture went through the draw list, which reserves no space. The Dummy makes the
        // layout move past it.
        ImGui::Dummy(size);
        return;
    }
    const float w = std::fmin(width, 0.72f * height);
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (width - w) / 2);
    const ImVec2 p = ImGui::GetCursorScreenPos(), q(p.x + w, p.y + height);
    dl->AddRectFilled(p, q, th_u32(t->panel_hovered), 6);
    dl->AddRect(p, q, th_u32(t->border), 6);
    const ImVec2 c((p.x + q.x) / 2, (p.y + q.y) / 2);
    dl->AddRectFilled(ImVec2(c.x - 22, c.y - 28), ImVec2(c.x + 22, c.y + 28), th_u32(t->accent_dim), 3);
    dl->AddCircleFilled(c, 16, th_u32(t->accent));
    dl->AddCircleFilled(c, 5, th_u32(t->panel));
    ImGui::Dummy(ImVec2(w, height));
}

void draw_artwork_gallery(LauncherModel* m, const LauncherTheme* t, float height, float width) {
    // Loading happens on the first draw and again when the serial changes. Other frames reuse the
    // textures, so the disk is not read on each frame.
    if (!g_artwork.built || g_artwork.key != m->disc_serial) {
        artwork_gallery_clear();
        g_artwork.built = true;
        g_artwork.key = m->disc_serial;
        fs::path base = fs::path(asset("")).lexically_normal();
        if (base.filename().empty()) base = base.parent_path();
        const fs::path root = base / "artwork";
        g_artwork.catalog = scan(root, g_artwork.key);
        // Limits the decoded size of the whole gallery, which the per-file limit in scan cannot
        // do. A 2048x2048 picture has 4194304 pixels, so eight of them reach 33554432 exactly and
        // still fit, and a ninth is dropped. The sum is 64 bits wide so that large dimensions do
        // not overflow it.
        uint64_t pixels = 0;
        for (const fs::path& p : g_artwork.catalog) {
            LauncherTexture tex{};
            if (!launcher_texture_load(p.c_str(), &tex)) {
                const char* why = launcher_image_last_refusal();
                const std::string name = p.filename().string();
                // The loader's reason is used if it starts with this file's name; otherwise a
                // general sentence is built. With several unreadable files the last one's note
                // remains.
                g_artwork.note = !std::strncmp(why, name.c_str(), name.size()) ? why : name + " could not be read";
                continue;
            }
            if (pixels + uint64_t(tex.width) * tex.height > 33554432u) {
                launcher_texture_free(&tex);
                // Goes on rather than stopping, because a smaller picture later in the list may
                // still fit the budget.
                continue;
            }
            pixels += uint64_t(tex.width) * tex.height;
            g_artwork.textures.push_back(tex);
        }
    }
    const size_t n = g_artwork.textures.size();
    // A cover that is there but not shown says why, under the picture, not only on standard error.
    const auto say_note = [&] {
        if (g_artwork.note.empty()) return;
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
        ImGui::TextColored(th_col(t->warn), "%s", g_artwork.note.c_str());
        ImGui::PopTextWrapPos();
    };
    if (n == 0 && !g_boxart.id) {
        hero_boxart_centered(LauncherTexture{}, height, width);
        ImGui::TextDisabled("%s", launcher_i18n_text("No readable cover images in this folder."));
        say_note();
        return;
    }
    // With no pictures the index becomes 0 and the next line picks g_boxart, so textures is not
    // indexed while empty.
    if (g_artwork.index >= n) g_artwork.index = 0;
    // Bound once for this frame. An arrow pressed further down changes the index and the counter,
    // but the picture, also in the popup, follows on the next frame.
    const LauncherTexture& shown = n ? g_artwork.textures[g_artwork.index] : g_boxart;
    // Keeps a strip free on both sides for the arrow buttons, needed from two pictures on. The
    // fmax below keeps the width positive in a very narrow panel.
    const float margin = n >= 2 ? ImGui::GetFrameHeight() + 4 : 0;
    const ImVec2 top = ImGui::GetCursorScreenPos();
    ImVec2 size;
    fit(shown, std::fmax(1.0f, width - 2 * margin), height, &size);
    ImGui::SetCursorScreenPos(ImVec2(top.x + (width - size.x) / 2, top.y));
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::Image((ImTextureID)(intptr_t)shown.id, size);
    // The built-in placeholder picture is no cover: there is nothing to enlarge.
    const bool placeholder = n == 0 && !m->have_cover && !(m->game.boxart_path && *m->game.boxart_path);
    if (!placeholder) {
        // Image does not react to clicks, so an invisible button of the same size is placed over
        // it.
        ImGui::SetCursorScreenPos(p);
        if (ImGui::InvisibleButton("##enlarge_cover", size)) g_artwork.popup_open = true;
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", launcher_i18n_text("Click to enlarge"));
    }
    if (n >= 2) {
        // The arrows are centred on the available height, not on the picture's, so they stay put
        // while paging through covers of different shapes.
        ImGui::SetCursorScreenPos(ImVec2(top.x, top.y + height / 2 - ImGui::GetFrameHeight() / 2));
        // The index is unsigned, so n is added before subtracting. From picture 0 of 3 this gives
        // (0 + 3 - 1) % 3 = 2, the last one.
        if (ImGui::ArrowButton("##cover_previous", ImGuiDir_Left)) g_artwork.index = (g_artwork.index + n - 1) % n;
        ImGui::SetCursorScreenPos(
            ImVec2(top.x + width - ImGui::GetFrameHeight(), top.y + height / 2 - ImGui::GetFrameHeight() / 2));
        if (ImGui::ArrowButton("##cover_next", ImGuiDir_Right)) g_artwork.index = (g_artwork.index + 1) % n;
    }
    // The arrows moved the cursor, so it is set just below the picture again for the counter and
    // the note.
    ImGui::SetCursorScreenPos(ImVec2(top.x, p.y + size.y));
    draw_cover_line(t, ImVec2(p.x + size.x, p.y + size.y), p.x);
    draw_cover_buttons(m, t, ImVec2(p.x, p.y), size.x);
    if (n >= 2) ImGui::TextDisabled("%u / %u", unsigned(g_artwork.index + 1), unsigned(n));
    say_note();
    if (g_artwork.popup_open) {
        // popup_open is the wish and ImGui's popup the fact. Opening happens when the two differ,
        // because calling OpenPopup again on each frame is not meant for a popup that is already
        // up.
        if (!ImGui::IsPopupOpen("Cover gallery")) ImGui::OpenPopup("Cover gallery");
        const ImGuiIO& io = ImGui::GetIO();
        ImGui::SetNextWindowSize(ImVec2(io.DisplaySize.x * 0.8f, io.DisplaySize.y * 0.85f), ImGuiCond_Appearing);
        // ImGui clears popup_open itself when the title bar's close button is used. The Close
        // button below sets the same flag, and one CloseCurrentPopup follows it.
        if (ImGui::BeginPopupModal("Cover gallery", &g_artwork.popup_open, ImGuiWindowFlags_NoSavedSettings)) {
            const ImVec2 avail = ImGui::GetContentRegionAvail();
            ImVec2 big;
            fit(shown, avail.x, std::fmax(1.0f, avail.y - 2 * ImGui::GetFrameHeightWithSpacing()), &big);
            ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail.x - big.x) / 2);
            ImGui::Image((ImTextureID)(intptr_t)shown.id, big);
            if (ImGui::Button(launcher_i18n_text("Close"))) g_artwork.popup_open = false;
            if (!g_artwork.popup_open) ImGui::CloseCurrentPopup();
            ImGui::EndPopup();
        }
    }
}

// Draws nothing for a locked selection or a single disc, so callers need not check. Unframed, it
// puts a heading above a full-width list; framed, it puts label and list side by side in a box.
void draw_disc_selector(LauncherModel* m, const LauncherTheme* t, float width, bool framed) {
    if (m->disc_selection_locked || m->disc_count < 2) return;
    char preview[64];
    launcher_model_disc_label(m, m->disc_selected, preview, sizeof preview);
    auto combo = [&](float w) {
        ImGui::SetNextItemWidth(w);
        if (ImGui::BeginCombo("##disc_selection", preview)) {
            for (int i = 0; i < m->disc_count; ++i) {
                char label[64];
                launcher_model_disc_label(m, i, label, sizeof label);
                // Labels serve as ImGui IDs, so the disc index is pushed to keep two discs with
                // equal labels apart.
                ImGui::PushID(i);
                if (ImGui::Selectable(label, i == m->disc_selected)) launcher_model_select_disc(m, i);
                if (i == m->disc_selected) ImGui::SetItemDefaultFocus();
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
    };
    if (!framed) {
        ImGui::TextColored(th_col(t->text_muted), "%s", launcher_i18n_text("Disc Selection"));
        ImGui::Dummy(ImVec2(0, 4));
        combo(width);
        ImGui::Dummy(ImVec2(0, 10));
        return;
    }
    ImGui::Dummy(ImVec2(0, 10));
    const ImVec2 p = ImGui::GetCursorScreenPos();
    // The frame height plus 8 above and 8 below. The box is drawn before the label and list
    // because later drawing lies on top.
    const float h = ImGui::GetFrameHeight() + 16;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(p, ImVec2(p.x + width, p.y + h), th_u32(t->panel_hovered), ImGui::GetStyle().ChildRounding);
    dl->AddRect(p, ImVec2(p.x + width, p.y + h), th_u32(t->border), ImGui::GetStyle().ChildRounding);
    const char* label = launcher_i18n_text("Disc to boot");
    ImGui::SetCursorScreenPos(ImVec2(p.x + 12, p.y + 8 + (ImGui::GetFrameHeight() - ImGui::GetTextLineHeight()) / 2));
    ImGui::TextColored(th_col(t->text_muted), "%s", label);
    const float lx = p.x + 12 + ImGui::CalcTextSize(label).x + 12;
    ImGui::SetCursorScreenPos(ImVec2(lx, p.y + 8));
    // The list takes what the label leaves, with 12 free at the right edge. With a width of 400
    // and a label of 80, lx is 104 from the left and the list is 400 - 12 - 104 = 284 wide.
    combo(p.x + width - 12 - lx);
    ImGui::SetCursorScreenPos(ImVec2(p.x, p.y + h));
    ImGui::Dummy(ImVec2(width, 0));
}

// Shows the verdict line, the three-row checklist and, for a chosen disc without a clean verdict,
// the explanation. A rom_state of 0 means no disc is chosen, and disc_verdict is then ignored.
void draw_verdict_block(LauncherModel* m, const LauncherTheme* t, float width, bool selector_inside, bool reveal_note) {
    const bool chosen = m->rom_state != 0;
    const char* text = "No disc selected";
    const LauncherTexture* icon = &g_verdict_none;
    LauncherColor colour = t->text_muted;
    if (chosen) {
        switch (m->disc_verdict) {
        case 1: text = "Disc verified", icon = &g_verdict_ok, colour = t->good; break;
        case 2: text = "Disc verified (warnings)", icon = &g_verdict_warn, colour = t->warn; break;
        case 3: text = "Disc verification failed", icon = &g_verdict_bad, colour = kRed; break;
        default: text = "Disc not recognized", icon = &g_verdict_none, colour = t->warn; break;
        }
    }
    text = launcher_i18n_text(text);
    const float ih = 1.35f * ImGui::GetTextLineHeight();
    // The icon keeps its shape at 1.35 text lines high. If it did not load, a square of that
    // height is assumed, and a mark or an empty space takes its place.
    const float iw = icon->id && icon->height > 0 ? ih * icon->width / icon->height : ih;
    const float total = iw + 6 + ImGui::CalcTextSize(text).x;
    const float x0 = ImGui::GetCursorPosX();
    // A translated text can be wider than the column. The fmax then starts the line at the left
    // edge instead of pushing it out of the panel.
    ImGui::SetCursorPosX(x0 + std::fmax(0.0f, (width - total) / 2));
    if (icon->id) ImGui::Image((ImTextureID)(intptr_t)icon->id, ImVec2(iw, ih));
    else if (chosen) state_mark(m->disc_verdict == 1, t, nullptr);
    else ImGui::Dummy(ImVec2(ih, ih));
    ImGui::SameLine(0, 6);
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (ih - ImGui::GetTextLineHeight()) / 2);
    ImGui::TextColored(th_col(colour), "%s", text);
    ImGui::Dummy(ImVec2(0, 8));
    if (selector_inside) draw_disc_selector(m, t, width, false);
    if (ImGui::BeginTable("verdict_checklist", 3, ImGuiTableFlags_None, ImVec2(width, 0))) {
        ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed,
                                std::fmax(96.0f, ImGui::CalcTextSize(launcher_i18n_text("ISO header")).x + 18));
        ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn("m", ImGuiTableColumnFlags_WidthFixed, 28);
        const char* dash = "\xE2\x80\x94";
        if (chosen) {
            kv_row("Serial", m->disc_serial[0] ? m->disc_serial : dash, t, true, launcher_model_disc_serial_ok(m) != 0,
                   launcher_model_disc_serial_refused(m) ? &kRed : nullptr);
            kv_row("Region", m->disc_region[0] ? m->disc_region : dash, t, true, m->disc_region[0] != 0, nullptr);
            // iso_header_ok has three cases: negative turns off the fourth argument, 1 turns on
            // both flags, and 0 leaves the fourth on and the fifth off.
            kv_row("ISO header", launcher_model_iso_header_word(m), t, m->iso_header_ok >= 0, m->iso_header_ok == 1,
                   nullptr);
        } else {
            // The same rows appear with dashes, so the table has three rows whether or not a disc
            // is chosen.
            kv_row("Serial", dash, t, false, false, nullptr);
            kv_row("Region", dash, t, false, false, nullptr);
            kv_row("ISO header", dash, t, false, false, nullptr);
        }
        ImGui::EndTable();
    }
    // The verifier's words when it found something to say; a disc refused for
    // its serial names the disc the game needs.
    char note[256];
    int refused = 0;
    launcher_model_disc_note(m, note, sizeof note, &refused);
    const char* words = refused ? note : m->disc_verdict_text;
    if (chosen && m->disc_verdict != 1 && words[0]) {
        ImGui::Dummy(ImVec2(0, 4));
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
        ImGui::TextColored(th_col(m->disc_verdict == 3 ? kRed : t->warn), "%s", words);
        ImGui::PopTextWrapPos();
        static std::string s_last_note;
        // Stops the note from being revealed again on each frame. A refused disc asks the model,
        // and the && skips that call when reveal_note is off; other notes count as fresh when
        // their words differ from the last ones revealed.
        const bool fresh = refused ? reveal_note && launcher_model_disc_note_reveal(m) : s_last_note != words;
        if (reveal_note && fresh) {
            s_last_note = words;
            g_disc_note_reveal = true;
            // The item rectangle is still that of the note's text, as no item has been submitted
            // since. Drawing anything in between would hand on the wrong range.
            g_disc_note_top = ImGui::GetItemRectMin().y;
            g_disc_note_bottom = ImGui::GetItemRectMax().y;
        }
    }
}

// Lays out the whole panel from top to bottom. The same fill value picks both the Begin call and
// the matching End call, so the two must stay in step.
void draw_game_panel(LauncherModel* m, const LauncherTheme* t, bool fill) {
    if (fill) ImGui::BeginChild("game", ImVec2(0, ImGui::GetContentRegionAvail().y), true);
    else auto_child_begin("game", ImGui::GetContentRegionAvail().x, true);
    const float W = ImGui::GetContentRegionAvail().x;
    const bool verifies = m->profile->disc_verification == 1;
    const bool tabbed = true;
    // Room for the rows under the cover, at this layout's sizes.
    float reserve = verifies ? 236 : 150;
    if (m->disc_count >= 2) reserve += verifies && tabbed ? 64 : 50;
    if (!launcher_native_file_picker_available() || g_native_picker_failed) reserve += 70;
    if (m->game.bios_verify && !m->bios_ok) reserve += 90;
    // The cover gets what is left, up to 368. With 600 visible, a padding of 12 and a reserve of
    // 300, that is 600 - 24 - 300 = 276. Below 96 the cover is left out altogether.
    const float H = std::fmin(368.0f, g_game_visible_h - 2 * ImGui::GetStyle().WindowPadding.y - reserve);
    if (H >= 96) {
        if (verifies) draw_artwork_gallery(m, t, H, W);
        else hero_boxart_centered(g_boxart, H, W);
        ImGui::Dummy(ImVec2(0, 10));
    }
    if (verifies) draw_verdict_block(m, t, W, !tabbed, true);
    // A BIOS the game cannot start with keeps Play grey: said here, where the player looks, with the way out.
    if (m->game.bios_verify && !m->bios_ok) {
        ImGui::Dummy(ImVec2(0, 6));
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + W);
        ImGui::TextColored(th_col(kRed), "%s",
                           m->bios_message[0] ? m->bios_message : "Select a BIOS this build can run first.");
        ImGui::PopTextWrapPos();
        if (ImGui::Button(launcher_i18n_text("Choose a BIOS file..."), ImVec2(-1, 28)))
            request_bios_picker(m, "Select BIOS file", false);
    }
    ImGui::Dummy(ImVec2(0, 10));
    if (ImGui::BeginTable("meta", 2)) {
        ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, 76);
        ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::TextColored(th_col(t->text_muted), "File");
        ImGui::TableNextColumn();
        char shown[256];
        // A long name is shortened to the column's width in the local buffer; the tooltip shows
        // the full path.
        ImGui::TextUnformatted(elide_left(m->rom_state ? file_part(m->rom_path) : "(none)",
                                          ImGui::GetContentRegionAvail().x, shown, sizeof shown));
        if (m->rom_state && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", m->rom_path);
        ImGui::EndTable();
    }
    ImGui::Dummy(ImVec2(0, 12));
    const char* noun = m->profile->media_noun && *m->profile->media_noun ? m->profile->media_noun : "ROM";
    if (m->disc_selection_locked) {
        ImGui::TextDisabled("This disc was chosen before the game started. To change it, quit and start again.");
    } else {
        char label[48], title[64];
        // Discs are counted from 0 but shown from 1. With two discs and index 1 the title ends in
        // 2; a result of 0 means that no number is shown.
        const int number = m->disc_count >= 2 && m->disc_selected >= 0 ? m->disc_selected + 1 : 0;
        if (number > 0) {
            std::snprintf(label, sizeof label, "%s %s %d", launcher_i18n_text("Browse For"), noun, number);
            std::snprintf(title, sizeof title, "Select %s %d", noun, number);
        } else {
            std::snprintf(label, sizeof label, "%s %s", launcher_i18n_text("Browse For"), noun);
            std::snprintf(title, sizeof title, "Select %s", noun);
        }
        if (ImGui::Button(label, ImVec2(-1, 34)))
            request_rom_picker(m, title, m->profile->file_patterns, m->profile->file_pattern_count,
                               m->profile->file_type_label, false);
        // The built-in picker is offered as an additional button when the desktop one is absent or
        // has failed.
        if (g_native_picker_failed || !launcher_native_file_picker_available()) {
            ImGui::TextColored(th_col(t->text_muted), "%s",
                               g_native_picker_failed ? "The desktop file picker could not run."
                                                      : "No desktop file picker (zenity/kdialog) found.");
            char builtin[64];
            std::snprintf(builtin, sizeof builtin, "%s %s (built-in)", launcher_i18n_text("Browse For"), noun);
            if (ImGui::Button(builtin, ImVec2(-1, 28))) {
                std::snprintf(title, sizeof title, "Select %s", noun);
                PickRequest r = rom_pick_request(m, title, m->profile->file_patterns, m->profile->file_pattern_count,
                                                 m->profile->file_type_label, false);
                // Captures the model pointer and runs after this function has returned, so the
                // model must outlive the picker. A null path leaves the current disc as it is.
                r.on_pick = [m](const char* path) {
                    if (path) choose_disc(m, path);
                };
                open_builtin_picker(m, std::move(r));
            }
        }
    }
    if (verifies && tabbed) draw_disc_selector(m, t, W, true);
    // The message goes through "%s" because a percent sign in it would otherwise be read as a
    // format.
    if (m->setup_error[0]) ImGui::TextColored(th_col(t->warn), "%s", m->setup_error);
    if (fill) ImGui::EndChild();
    else auto_child_end();
}
