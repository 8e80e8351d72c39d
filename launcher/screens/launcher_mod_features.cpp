/*
 * Draws the launcher's page of mod features and the smaller Quick Mods card, and turns folder
 * paths into file URLs. Features are read anew by index from the provider's function table on each
 * draw, while the selection, the search text and the status message live in the model. The page
 * runs toolbar, build_list, list pane and detail pane in that order, because build_list repairs
 * the selection that both panes read. Optional provider functions are tested before use, and
 * refused changes are reported through mod_note_error or the status message.
 */
#include "launcher/screens/launcher_mod_features.h"

#include <SDL.h>
#include <imgui/imgui.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "common/text.h"
#include "launcher/screens/launcher_mod_options.h"
#include "launcher/app/launcher_host_iface.h"
#include "launcher/app/launcher_model.h"
#include "launcher/platform/launcher_picker.h"
#include "launcher/app/launcher_screens.h"

namespace fs = std::filesystem;

namespace {

// Features of these packages are kept out of the list, the detail pane, the Quick Mods card and
// Disable all.
const char* const kBuiltinPackages[] = {
    "psx.enhancement.crt-filter", "psx.enhancement.image-filtering", "psx.enhancement.internal-resolution",
    "psx.enhancement.pgxp",       "psx.enhancement.enhanced-audio",  "psx.feature.rewind",
    "psx.runtime.settings"};

// Shown for channel 1, in the badge's tooltip and in the detail pane; the text below it is for
// channel 2.
const char* const kExperimental =
    "Works, but has not been validated on this game. Expect rough edges, and turn it off if something looks wrong.";
const char* const kDeveloper =
    "A work-in-progress instrument rather than a player feature. Released builds do not "
    "include it -- you are seeing it because this is a local build.";

const VantroLauncherCModProvider* provider(const LauncherModel* m) { return m ? m->game.mod_provider : nullptr; }
// The entry points check this before they draw or change anything; the helpers then call
// feature_count and feature_get without testing them again.
bool lists_features(const VantroLauncherCModProvider* p) {
    return p && p->feature_count && p->feature_get && p->feature_enable;
}

void set_status(LauncherModel* m, const char* text) { lm_copy(m->status_message, sizeof m->status_message, text); }

// Both sides are lowered, so "CRT" finds "crt-filter". An empty query matches any text.
bool contains_folded(const std::string& hay, const char* query) {
    return text_lower(hay).find(text_lower(query)) != std::string::npos;
}

// An "osd" feature gets no row of its own when its package also has "inputs", because
// input_display offers it as a combo box there. Without such a neighbour it is listed as usual.
// The id test comes first, so the scan over all n features runs just for "osd".
bool is_osd_beside_inputs(const VantroLauncherCModProvider* p, const VantroLauncherCModFeature& f, int n) {
    if (std::strcmp(f.id, "osd")) return false;
    for (int i = 0; i < n; ++i) {
        VantroLauncherCModFeature g{};
        if (p->feature_get(p->context, i, &g) && !std::strcmp(g.package_id, f.package_id) &&
            !std::strcmp(g.id, "inputs"))
            return true;
    }
    return false;
}

// Each probe writes into out, so its content means something only when the result is true.
bool find_feature(const VantroLauncherCModProvider* p, const char* package, const char* id,
                  VantroLauncherCModFeature* out) {
    const int n = p->feature_count(p->context);
    for (int i = 0; i < n; ++i)
        if (p->feature_get(p->context, i, out) && !std::strcmp(out->package_id, package) && !std::strcmp(out->id, id))
            return true;
    return false;
}

// Opens the address on click without checking it; both callers ask launcher_url_openable first and
// print plain text otherwise.
void link(const char* label, const char* url, const LauncherTheme* t) {
    ImGui::TextColored(th_col(t->accent2), "%s", label);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", url);
    if (ImGui::IsItemClicked()) launcher_open_web_url(url);
}

// Stays on the line of the item before it. Channels other than 1 and 2 draw nothing, not even the
// SameLine.
void channel_badge(const VantroLauncherCModFeature& f, const LauncherTheme* t) {
    if (f.channel != 1 && f.channel != 2) return;
    ImGui::SameLine();
    ImGui::TextColored(th_col(f.channel == 1 ? t->warn : t->accent2), "%s", f.channel == 1 ? "EXP" : "DEV");
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s\n%s", f.channel == 1 ? "EXPERIMENTAL" : "DEVELOPER",
                          f.channel == 1 ? kExperimental : kDeveloper);
}

// The list in its order, with the selection kept on a listed feature.
std::vector<ModFeatureListItem> build_list(LauncherModel* m, const VantroLauncherCModProvider* p, int n, int* listed) {
    // The number of features can shrink between frames: with 5 left, a selection of 9 becomes 4,
    // and with none it becomes 0.
    if (n <= 0) m->mods_feature_selected = 0;
    else if (m->mods_feature_selected >= n) m->mods_feature_selected = n - 1;
    std::vector<ModFeatureListItem> items;
    int first = -1;
    bool selected_listed = false;
    *listed = 0;
    for (int i = 0; i < n; ++i) {
        ModFeatureListItem it{i, {}};
        if (!p->feature_get(p->context, i, &it.feature)) continue;
        const VantroLauncherCModFeature& f = it.feature;
        if (!launcher_mod_feature_listed(m, f) || is_osd_beside_inputs(p, f, n) ||
            mod_feature_builtin_package(f.package_id))
            continue;
        // Counted before the search filter, so the panes can tell "nothing installed" from
        // "nothing matches".
        ++*listed;
        if (first < 0) first = i;
        // Also noted before the search filter: a search that hides the selected feature does not
        // move the selection.
        selected_listed = selected_listed || i == m->mods_feature_selected;
        if (m->mods_search[0]) {
            // The fields are joined with spaces into one text, so a query may match any of them or
            // run across two neighbours.
            std::string text = std::string(f.name) + " " + f.id + " " + f.group + " " + f.author + " " + f.description +
                " " + f.package_name + " " + f.package_id + " " + f.status;
            // Lets a search for the channel's word find features that merely carry its number.
            if (f.channel == 1 || f.channel == 2) text += f.channel == 1 ? " EXPERIMENTAL" : " DEVELOPER";
            if (!contains_folded(text, m->mods_search)) continue;
        }
        items.push_back(it);
    }
    std::stable_sort(items.begin(), items.end(), mod_feature_less);
    // The selection is a provider index, not a position in items. If it points at an unlisted
    // feature, it moves to the top row after sorting, or to the first listed feature in provider
    // order when the search hides them all.
    if (*listed && !selected_listed) m->mods_feature_selected = items.empty() ? first : items.front().index;
    return items;
}

void toolbar(LauncherModel* m, const LauncherTheme* t, const VantroLauncherCModProvider* p) {
    if (p->install) {
        if (ImGui::Button("Install mod package...")) {
            // The callback keeps the pointers m and p, so both must still be valid when the picker
            // reports. A null path changes nothing.
            ui_pick_file(m, "Install Mod Package", launcher_mod_package_patterns(), launcher_mod_package_description(),
                         [m, p](const char* path) {
                             if (!path) return;
                             if (p->install(p->context, path))
                                 set_status(m, "Package installed. Changes apply when you press PLAY.");
                             else mod_note_error(m);
                         });
        }
        ImGui::SameLine();
    }
    if (ImGui::Button("Disable all")) mod_features_disable_all(m);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Disable every installed mod feature");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(300);
    // Edits the model's buffer in place; build_list runs after the toolbar, so typing filters the
    // list in the same frame.
    ImGui::InputTextWithHint("##mod_search", "Search features, groups, packages...", m->mods_search,
                             sizeof m->mods_search);
    ImGui::SameLine();
    const int listed_count = launcher_mod_listed_feature_count(p);
    ImGui::TextColored(th_col(t->text_muted), listed_count == 1 ? "%d feature" : "%d features", listed_count);
    if (m->status_message[0]) {
        ImGui::PushStyleColor(ImGuiCol_Text, th_col(t->warn));
        ImGui::TextWrapped("%s", m->status_message);
        ImGui::PopStyleColor();
    }
    ImGui::Spacing();
}

// Relies on the items being sorted, which puts a group's features next to each other; unsorted
// items would give the same header several times.
void list_pane(LauncherModel* m, const LauncherTheme* t, const std::vector<ModFeatureListItem>& items, int listed) {
    ImGui::BeginChild("##mod_feature_list", ImVec2(330, 0), true);
    // One pass handles one group. Groups "Audio", "Audio", "Video" give the runs 0 to 2 and 2 to
    // 3. The item at the start matches itself, so end moves on by at least one and the loop
    // finishes.
    for (size_t at = 0; at < items.size();) {
        const char* group = items[at].feature.group;
        size_t end = at;
        while (end < items.size() && !std::strcmp(items[end].feature.group, group)) ++end;
        // Features without a group still need an ID that is not empty; the header calls them
        // "General".
        ImGui::PushID(group[0] ? group : "##general");
        // Forces the headers open during a search, so a match cannot sit unseen in a folded group.
        if (m->mods_search[0]) ImGui::SetNextItemOpen(true);
        const bool open = ImGui::CollapsingHeader(group[0] ? group : "General", ImGuiTreeNodeFlags_DefaultOpen);
        // A folded group skips its rows, yet the loop above still jumps past them.
        for (size_t k = at; open && k < end; ++k) {
            const VantroLauncherCModFeature& f = items[k].feature;
            // All rows share the labels "##enabled" and "##feature". Package and feature id
            // together keep them apart, even when two packages use the same feature id.
            ImGui::PushID(f.package_id);
            ImGui::PushID(f.id);
            bool on = f.enabled != 0;
            // The checkbox flips the local copy only; f keeps the state read at the start of the
            // draw, and change_mod_feature carries the wish out.
            if (ImGui::Checkbox("##enabled", &on)) change_mod_feature(m, f, on);
            if (ImGui::IsItemHovered())
                ImGui::SetTooltip("%s %s\n%s%s%s", f.enabled ? "Disable" : "Enable", f.name, f.description,
                                  f.status[0] ? "\n" : "", f.status);
            if (f.blocked) {
                ImGui::SameLine();
                ImGui::TextColored(th_col(t->warn), "!");
                if (f.status[0] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", f.status);
            }
            channel_badge(f, t);
            ImGui::SameLine();
            // The row's words are drawn over it, so a name's emoji show as pictures, as in the detail pane.
            const bool package_line = f.package_name[0] && std::strcmp(f.package_name, f.name);
            // The selectable has no visible label and covers the row at a height of 44. The cursor
            // then returns here to draw the words on top, and moves to the saved next position so
            // the following row starts below.
            const ImVec2 row = ImGui::GetCursorPos();
            if (ImGui::Selectable("##feature", items[k].index == m->mods_feature_selected,
                                  ImGuiSelectableFlags_AllowItemOverlap, ImVec2(0, 44)))
                m->mods_feature_selected = items[k].index;
            const ImVec2 next = ImGui::GetCursorPos();
            ImGui::SetCursorPos(row);
            ImGui::BeginGroup();
            launcher_emoji_text(f.name, ImGui::GetColorU32(ImGuiCol_Text));
            if (package_line) ImGui::TextUnformatted(f.package_name);
            ImGui::EndGroup();
            ImGui::SetCursorPos(next);
            ImGui::PopID();
            ImGui::PopID();
        }
        ImGui::PopID();
        at = end;
    }
    if (items.empty())
        ImGui::TextColored(th_col(t->text_muted), "%s",
                           listed ? "No matching features." : "No mod features installed.");
    ImGui::EndChild();
}

// The other half of is_osd_beside_inputs: on an "inputs" feature it shows the "osd" feature of the
// same package as On or Off. Choosing an entry changes that feature, not f.
void input_display(LauncherModel* m, const VantroLauncherCModFeature& f) {
    const VantroLauncherCModProvider* p = provider(m);
    VantroLauncherCModFeature osd{};
    if (std::strcmp(f.id, "inputs") || !find_feature(p, f.package_id, "osd", &osd)) return;
    ImGui::Spacing();
    ImGui::TextUnformatted("Input Display");
    ImGui::SetNextItemWidth(220);
    if (ImGui::BeginCombo("##input_display", osd.enabled ? "On" : "Off")) {
        if (ImGui::Selectable("Off", !osd.enabled)) change_mod_feature(m, osd, false);
        if (ImGui::Selectable("On", osd.enabled != 0)) change_mod_feature(m, osd, true);
        ImGui::EndCombo();
    }
    if (ImGui::IsItemHovered() && osd.description[0]) ImGui::SetTooltip("%s", osd.description);
}

void options_block(LauncherModel* m, const LauncherTheme* t, const VantroLauncherCModFeature& f) {
    const VantroLauncherCModProvider* p = provider(m);
    if (!p->feature_option_get || !p->feature_set_option || f.option_count <= 0) return;
    ImGui::Spacing();
    ImGui::Separator();
    std::string section;
    for (int k = 0; k < f.option_count; ++k) {
        VantroLauncherCModOption o{};
        if (!p->feature_option_get(p->context, f.package_id, f.id, k, &o)) continue;
        // A heading is drawn when the group differs from that of the option before. Options of a
        // group must come one after another to share it: the groups A, A, B, A give three
        // headings.
        if (section != o.group) {
            section = o.group;
            ImGui::Spacing();
            ImGui::TextColored(th_col(t->accent), "%s", o.group[0] ? o.group : "Configuration");
            ImGui::Separator();
        }
        draw_mod_feature_option(m, f, o);
    }
}

// Draws one file or folder a feature can use: label, accepted types, state, chosen path and the
// buttons that fit it. The caller, files_block, has already checked the provider's resource
// functions.
void resource_row(LauncherModel* m, const LauncherTheme* t, const VantroLauncherCModFeature& f,
                  const VantroLauncherCModResource& r) {
    const VantroLauncherCModProvider* p = provider(m);
    ImGui::PushID(r.id);
    ImGui::Text("%s%s", r.label, r.required ? "" : " (optional)");
    if (r.description[0]) ImGui::TextWrapped("%s", r.description);
    const bool dir = mod_resource_is_directory(r);
    if (!dir) {
        std::vector<std::string> parts;
        std::vector<const char*> raw;
        // Splits the list at commas and drops empty pieces: "*.zip,,*.png" gives two patterns.
        // After the last piece s lands on the terminating zero, which ends the loop.
        for (const char* s = r.file_patterns; *s;) {
            const char* c = std::strchr(s, ',');
            std::string one(s, c ? size_t(c - s) : std::strlen(s));
            if (!one.empty()) parts.push_back(one);
            s = c ? c + 1 : s + one.size();
        }
        // The pointers are taken once parts is complete; while it still grows, its strings may
        // move and leave them dangling.
        for (const std::string& s : parts) raw.push_back(s.c_str());
        char types[512];
        launcher_file_types_text(raw.data(), int(raw.size()), types);
        ImGui::Text("File types: %s", types);
    }
    // Recognised by its description text, so changing those words at the source would lose the
    // green colour and the special button label.
    const bool texture = !std::strcmp(r.file_description, "HD texture pack");
    const bool quiet = !std::strcmp(r.status, "Not installed") || !std::strcmp(r.status, "No texture pack installed");
    // A resource that is not ready warns if it is required or has a path, unless its status is one
    // of the two quiet texts. An optional one with no path stays muted.
    const ImVec4 colour = r.ready ? (texture ? ImVec4(0.25f, 0.8f, 0.35f, 1.0f) : th_col(t->accent2))
                                  : (quiet                           ? th_col(t->text_muted)
                                         : (r.required || r.path[0]) ? th_col(t->warn)
                                                                     : th_col(t->text_muted));
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextWrapped("%s", r.status[0] ? r.status : "Not selected");
    ImGui::PopStyleColor();
    if (r.path[0]) {
        ImGui::TextColored(th_col(t->text_muted), "%s", file_part(r.path));
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", r.path);
    }
    const char* pick = texture ? "Select Texture Pack Folder"
        : r.path[0]            ? (dir ? "Change folder" : "Change file")
                               : (dir ? "Select folder" : "Select file");
    if (ImGui::Button(pick)) pick_mod_feature_resource(m, f.package_id, f.id, r, nullptr);
    // The main button uses the format as given; this second one passes a copy whose format is
    // "directory", leaving r alone. The "##dir" suffix keeps its ID distinct even if both buttons
    // show the same words.
    if (!std::strcmp(r.format, "file-or-directory")) {
        ImGui::SameLine();
        if (ImGui::Button("Select folder##dir")) {
            VantroLauncherCModResource folder = r;
            lm_copy(folder.format, sizeof folder.format, "directory");
            pick_mod_feature_resource(m, f.package_id, f.id, folder, nullptr);
        }
    }
    // Only an optional resource can be cleared, and only once it has a path. The provider is given
    // an empty path for it.
    if (!r.required && r.path[0] && p->feature_resource_set_path) {
        ImGui::SameLine();
        if (ImGui::Button("Clear selection")) {
            char line[256];
            std::snprintf(line, sizeof line, "%s selection cleared. Changes apply on PLAY.", r.label);
            if (p->feature_resource_set_path(p->context, f.package_id, f.id, r.id, "")) set_status(m, line);
            else mod_note_error(m);
        }
    }
    if (dir && r.path[0]) {
        ImGui::SameLine();
        if (ImGui::Button("Open folder")) {
            std::string url, error;
            // The folder is opened only if a URL could be made; otherwise error already holds the
            // reason. SDL_OpenURL returns 0 on success, so error stays empty exactly when both
            // steps worked.
            if (launcher_directory_url(r.path, &url, &error) && SDL_OpenURL(url.c_str()) != 0)
                error = SDL_GetError()[0] ? SDL_GetError() : "The system folder opener failed.";
            char line[320];
            if (error.empty()) std::snprintf(line, sizeof line, "%s opened.", r.label);
            else std::snprintf(line, sizeof line, "Could not open folder: %s", error.c_str());
            set_status(m, line);
        }
    }
    ImGui::PopID();
}

void files_block(LauncherModel* m, const LauncherTheme* t, const VantroLauncherCModFeature& f) {
    const VantroLauncherCModProvider* p = provider(m);
    if (!p->feature_resource_count || !p->feature_resource_get || !p->feature_resource_set_path) return;
    const int n = p->feature_resource_count(p->context, f.package_id, f.id);
    if (n <= 0) return;
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
    ImGui::TextColored(th_col(t->accent), "Files");
    for (int i = 0; i < n; ++i) {
        VantroLauncherCModResource r{};
        // Resources marked "managed" get no row, so the user is not offered a file choice for
        // them.
        if (!p->feature_resource_get(p->context, f.package_id, f.id, i, &r) || !std::strcmp(r.format, "managed"))
            continue;
        resource_row(m, t, f, r);
    }
}

// The feature's own status is drawn even when the provider has no diagnostics. Below it, severity
// 2 takes the warning colour and other values are muted.
void diagnostics_block(const VantroLauncherCModProvider* p, const LauncherTheme* t,
                       const VantroLauncherCModFeature& f) {
    if (f.status[0]) {
        ImGui::Spacing();
        ImGui::PushStyleColor(ImGuiCol_Text, th_col(f.blocked ? t->warn : t->text_muted));
        ImGui::TextWrapped("%s", f.status);
        ImGui::PopStyleColor();
    }
    if (!p->diagnostic_count || !p->diagnostic_get) return;
    const int n = p->diagnostic_count(p->context, f.package_id, f.id);
    if (n <= 0) return;
    ImGui::Spacing();
    ImGui::TextColored(th_col(t->accent), "Validation");
    ImGui::Separator();
    for (int i = 0; i < n; ++i) {
        VantroLauncherCModDiagnostic d{};
        if (!p->diagnostic_get(p->context, f.package_id, f.id, i, &d)) continue;
        ImGui::PushID(i);
        ImGui::PushStyleColor(ImGuiCol_Text, th_col(d.severity == 2 ? t->warn : t->text_muted));
        ImGui::TextWrapped("%s", d.message);
        ImGui::PopStyleColor();
        if (d.location[0]) ImGui::TextColored(th_col(t->text_muted), "Resource: %s", d.location);
        if (d.other_feature_id[0])
            ImGui::TextColored(th_col(t->text_muted), "Also involved: %s%s%s", d.other_package_id,
                               d.other_package_id[0] ? " / " : "", d.other_feature_id);
        ImGui::PopID();
    }
}

// Fetches the selected feature by its index rather than from the filtered items, so it stays on
// show while a search hides its row. The list's filters are checked again, and a feature that
// fails them gives the hint text.
void detail_pane(LauncherModel* m, const LauncherTheme* t, int listed) {
    const VantroLauncherCModProvider* p = provider(m);
    ImGui::BeginChild("##mod_feature_detail", ImVec2(0, 0), true);
    VantroLauncherCModFeature f{};
    if (!listed || !p->feature_get(p->context, m->mods_feature_selected, &f) || !launcher_mod_feature_listed(m, f) ||
        mod_feature_builtin_package(f.package_id)) {
        ImGui::TextColored(th_col(t->text_muted), "Install or select a feature to configure it.");
        // ImGui needs EndChild for every BeginChild, so the early way out calls it too.
        ImGui::EndChild();
        return;
    }
    ImGui::PushID(f.package_id);
    ImGui::PushID(f.id);
    launcher_emoji_text(f.name, ImGui::ColorConvertFloat4ToU32(th_col(t->accent2)));
    if (p->feature_set_quick) {
        bool quick = f.quick != 0;
        // The provider is called only in the frame of the click. If it refuses, the next draw
        // shows the old state again, since quick is a local copy.
        if (ImGui::Checkbox("Show in Quick Mods", &quick) &&
            !p->feature_set_quick(p->context, f.package_id, f.id, quick ? 1 : 0))
            mod_note_error(m);
    }
    if (f.channel == 1 || f.channel == 2) {
        ImGui::SameLine();
        ImGui::TextColored(th_col(f.channel == 1 ? t->warn : t->accent2), "%s",
                           f.channel == 1 ? "EXPERIMENTAL" : "DEVELOPER");
    }
    if (f.group[0]) {
        ImGui::SameLine();
        ImGui::TextColored(th_col(t->text_muted), "%s", f.group);
    }
    // The package id stands in for a missing name, and the space before the version appears only
    // if there is one.
    ImGui::TextColored(th_col(t->text_muted), "From %s%s%s", f.package_name[0] ? f.package_name : f.package_id,
                       f.package_version[0] ? " " : "", f.package_version);
    draw_linkified_mod_author(f.author, f.author_links, f.author_link_count, t);
    if (f.source_url[0]) {
        ImGui::TextColored(th_col(t->text_muted), "Source: ");
        ImGui::SameLine(0, 0);
        if (launcher_url_openable(f.source_url))
            link(f.source_name[0] ? f.source_name : "Project page", f.source_url, t);
        else ImGui::TextColored(th_col(t->text_muted), "%s", f.source_url);
    }
    if (f.channel == 1 || f.channel == 2) {
        ImGui::PushStyleColor(ImGuiCol_Text, th_col(f.channel == 1 ? t->warn : t->accent2));
        ImGui::TextWrapped("%s", f.channel == 1 ? kExperimental : kDeveloper);
        ImGui::PopStyleColor();
        ImGui::Spacing();
    }
    if (f.description[0]) {
        ImGui::TextWrapped("%s", f.description);
        ImGui::Spacing();
    }
    if (f.live_camera_notice) {
        ImGui::Separator();
        ImGui::Spacing();
        ImGui::TextColored(th_col(t->accent), "3D camera controls");
        if (f.enabled) {
            ImGui::TextWrapped(
                "This mod adds live camera input. Review the current right-stick and keyboard bindings before "
                "playing.");
            if (ImGui::Button("Review Camera Bindings")) launcher_model_set_view(m, 2);
        } else {
            ImGui::TextWrapped("Enable this feature to expose its camera bindings on the Controller page.");
        }
    }
    input_display(m, f);
    options_block(m, t, f);
    files_block(m, t, f);
    diagnostics_block(p, t, f);
    ImGui::PopID();
    ImGui::PopID();
    ImGui::EndChild();
}

}  // namespace

// An exact comparison, upper and lower case included; package_id must not be null.
bool mod_feature_builtin_package(const char* package_id) {
    for (const char* b : kBuiltinPackages)
        if (!std::strcmp(b, package_id)) return true;
    return false;
}

// Orders by group, name, package id and feature id, with two exceptions: the group "Advanced"
// comes after all others, and "debug-server" comes last within its group. The comparison is by
// bytes, so "Zoom" stands before "audio", and features without a group come first.
bool mod_feature_less(const ModFeatureListItem& a, const ModFeatureListItem& b) {
    const VantroLauncherCModFeature &x = a.feature, &y = b.feature;
    const bool xa = !std::strcmp(x.group, "Advanced"), ya = !std::strcmp(y.group, "Advanced");
    // Exactly one of the two is in "Advanced" here, and x goes first if that one is y: "Video"
    // sorts before "Advanced". The "debug-server" test below works the same way.
    if (xa != ya) return ya;
    if (int c = std::strcmp(x.group, y.group)) return c < 0;
    const bool xd = !std::strcmp(x.id, "debug-server"), yd = !std::strcmp(y.id, "debug-server");
    if (xd != yd) return yd;
    if (int c = std::strcmp(x.name, y.name)) return c < 0;
    if (int c = std::strcmp(x.package_id, y.package_id)) return c < 0;
    return std::strcmp(x.id, y.id) < 0;
}

// A null or empty query matches every package. Otherwise the search ignores case in name, id,
// author and description joined with spaces.
bool mod_text_matches(const char* query, const VantroLauncherCModPackage& p) {
    if (!query || !*query) return true;
    return contains_folded(std::string(p.name) + " " + p.id + " " + p.author + " " + p.description, query);
}

std::string launcher_directory_path_url(const std::string& absolute) {
    std::string text = fs::path(absolute).lexically_normal().generic_string();
    std::replace(text.begin(), text.end(), '\\', '/');
    // Tested on the path as given, because normalising may fold the two leading slashes into one;
    // the next step puts back what is missing.
    const bool unc = absolute.size() >= 2 && (absolute[0] == '/' || absolute[0] == '\\') &&
        (absolute[1] == '/' || absolute[1] == '\\');
    if (unc && text.rfind("//", 0) != 0) text.insert(0, text[0] == '/' ? "/" : "//");
    // The prefix supplies just the slashes the text lacks: none for a network path, two for a path
    // starting with one slash, three for a drive letter.
    std::string url = text.rfind("//", 0) == 0 ? "file:" : text[0] == '/' ? "file://" : "file:///";
    if (text.empty()) return "file:///";
    static const char kHex[] = "0123456789ABCDEF";
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // Only the colon of a drive, at index 1 and followed by a slash, is kept. Any other colon
        // is written as %3A.
        const bool drive = c == ':' && i == 1 && i + 1 < text.size() && text[i + 1] == '/';
        // Works byte by byte, so a character of several bytes gives several escapes. A space,
        // 0x20, is split into 2 and 0 and gives "%20". The unsigned type matters: isalnum is
        // undefined for negative values.
        if (std::isalnum(c) || c == '-' || c == '.' || c == '/' || c == '_' || c == '~' || drive) url += char(c);
        else url += '%', url += kHex[c >> 4], url += kHex[c & 15];
    }
    return url;
}

// Both outputs must be given and are emptied first. On true url is filled and error is empty; on
// false error holds a sentence for the user.
bool launcher_directory_url(const char* path, std::string* url, std::string* error) {
    url->clear();
    error->clear();
    if (!path || !*path) {
        *error = "No folder selected.";
        return false;
    }
    try {
        // With ec, the filesystem calls report system errors as values. Converting the path can
        // still throw, which the catch turns into an error text.
        std::error_code ec;
        const fs::path abs = fs::absolute(fs::u8path(path), ec);
        if (ec) {
            *error = ec.message();
            return false;
        }
        if (fs::is_directory(abs, ec)) {
            *url = launcher_directory_path_url(abs.string());
            return true;
        }
        *error = ec ? ec.message() : "The selected folder does not exist.";
    } catch (const std::exception& e) { *error = std::string("Invalid folder path: ") + e.what(); }
    return false;
}

// Works as all or nothing: if one feature cannot be disabled, those already switched off are
// switched on again.
void mod_features_disable_all(LauncherModel* m) {
    const VantroLauncherCModProvider* p = provider(m);
    if (!lists_features(p)) return;
    const int n = p->feature_count(p->context);
    std::vector<VantroLauncherCModFeature> all(size_t(n > 0 ? n : 0));
    // Everything is read before anything changes, so a failed read leaves all features as they
    // were.
    for (int i = 0; i < n; ++i)
        if (!p->feature_get(p->context, i, &all[size_t(i)])) {
            mod_note_error(m);
            return;
        }
    // Points into all, which must not be resized from here on.
    std::vector<const VantroLauncherCModFeature*> done;
    for (const VantroLauncherCModFeature& f : all) {
        // Features already off are passed over, so undoing the work cannot enable one that was off
        // before.
        if (mod_feature_builtin_package(f.package_id) || !launcher_mod_feature_listed(m, f) || !f.enabled) continue;
        if (p->feature_enable(p->context, f.package_id, f.id, 0)) {
            done.push_back(&f);
            continue;
        }
        const char* e = p->error ? p->error(p->context) : nullptr;
        // The error text is copied first, because the calls that undo the work may replace it.
        const std::string kept = e ? e : "";
        // Goes backwards: if A and B were disabled and C fails, B is enabled again before A.
        for (auto it = done.rbegin(); it != done.rend(); ++it)
            p->feature_enable(p->context, (*it)->package_id, (*it)->id, 1);
        if (!kept.empty()) set_status(m, kept.c_str());
        else mod_note_error(m);
        return;
    }
    if (m->game.bios_selectable && m->game.bios_verify) launcher_model_refresh_bios_status(m);
    set_status(m, "All mod features disabled. Changes apply on PLAY.");
}

// Prints the author text and turns each occurrence of a linked name into a link. At most the first
// 8 links are looked at.
void draw_linkified_mod_author(const char* text, const VantroLauncherCModAuthorLink* links, int count,
                               const LauncherTheme* t) {
    if (!text || !*text) return;
    ImGui::TextColored(th_col(t->text_muted), "by: ");
    const std::string all = text;
    size_t at = 0;
    while (at < all.size()) {
        int best = -1;
        size_t where = std::string::npos;
        for (int i = 0; i < count && i < 8; ++i) {
            // An empty name would be found at the current place with length 0, and the outer loop
            // would never move on.
            if (!links[i].name[0] || !links[i].url[0]) continue;
            const size_t w = all.find(links[i].name, at);
            // npos is the largest size_t, so a name not found never wins. When two names start at
            // the same place, the earlier link is taken.
            if (w < where) where = w, best = i;
        }
        ImGui::SameLine(0, 0);
        if (best < 0) {
            ImGui::TextColored(th_col(t->text_muted), "%s", all.c_str() + at);
            return;
        }
        // For "Foo & Bar" with a link named "Bar", where is 6: "Foo & " is printed plainly, then
        // the link, and at becomes 9, the end of the text.
        if (where > at) {
            ImGui::TextColored(th_col(t->text_muted), "%s", all.substr(at, where - at).c_str());
            ImGui::SameLine(0, 0);
        }
        ImGui::PushID(best);
        if (launcher_url_openable(links[best].url)) link(links[best].name, links[best].url, t);
        else ImGui::TextColored(th_col(t->text_muted), "%s", links[best].name);
        ImGui::PopID();
        at = where + std::strlen(links[best].name);
    }
}

void draw_mod_features(LauncherModel* m, const LauncherTheme* t) {
    const VantroLauncherCModProvider* p = provider(m);
    // Draws nothing while a job runs or when the provider lacks a function the page needs.
    if (m->job_running || !lists_features(p)) return;
    const int n = p->feature_count(p->context);
    toolbar(m, t, p);
    int listed = 0;
    const std::vector<ModFeatureListItem> items = build_list(m, p, n, &listed);
    list_pane(m, t, items, listed);
    ImGui::SameLine();
    detail_pane(m, t, listed);
}

namespace {

// Uses the filters of the main list except the search and the "osd" rule, and adds the quick flag.
// The order is the same, through mod_feature_less.
std::vector<ModFeatureListItem> quick_mod_items(LauncherModel* m) {
    const VantroLauncherCModProvider* p = provider(m);
    std::vector<ModFeatureListItem> items;
    if (!lists_features(p)) return items;
    const int n = p->feature_count(p->context);
    for (int i = 0; i < n; ++i) {
        ModFeatureListItem it{i, {}};
        if (!p->feature_get(p->context, i, &it.feature) || !it.feature.quick ||
            mod_feature_builtin_package(it.feature.package_id) || !launcher_mod_feature_listed(m, it.feature))
            continue;
        items.push_back(it);
    }
    std::stable_sort(items.begin(), items.end(), mod_feature_less);
    return items;
}

}  // namespace

// Walks and sorts all features on each call, so it is best not called in a tight loop.
int launcher_quick_mod_count(LauncherModel* m) { return int(quick_mod_items(m).size()); }

void draw_quick_mods(LauncherModel* m) {
    eyebrow_tracked("Quick Mods");
    const std::vector<ModFeatureListItem> items = quick_mod_items(m);
    if (items.empty()) {
        // An empty card says what would fill it and where.
        ImGui::PushTextWrapPos(0);
        ImGui::TextDisabled("%s",
                            launcher_i18n_text("No mod features here yet. Tick \"Show in Quick Mods\" on a "
                                               "feature in Mods to switch it from this card."));
        ImGui::PopTextWrapPos();
        if (launcher_model_can_open_mods(m) && ImGui::Button(launcher_i18n_text("Open Mods")))
            launcher_model_set_view(m, 4);
        return;
    }
    ImGui::BeginChild("##quick_mod_list", ImVec2(0, 0), false);
    // The features stay visible when mods cannot be opened, but cannot be switched.
    ImGui::BeginDisabled(!launcher_model_can_open_mods(m));
    for (const ModFeatureListItem& it : items) {
        const VantroLauncherCModFeature& f = it.feature;
        ImGui::PushID(f.package_id);
        ImGui::PushID(f.id);
        bool on = f.enabled != 0;
        bool toggle = ImGui::Checkbox("##enabled", &on);
        // Asked right after the checkbox, since ImGui answers for the last item drawn; the name
        // below is an item of its own.
        const bool hovered = ImGui::IsItemHovered();
        ImGui::SameLine();
        ImGui::PushTextWrapPos(0);
        ImGui::TextUnformatted(f.name);
        ImGui::PopTextWrapPos();
        // A click on the name switches too. The new state comes from f.enabled, which the checkbox
        // does not touch.
        if (ImGui::IsItemClicked()) toggle = true, on = !f.enabled;
        // A blocked feature explains itself with its own status; any other shows the model's last
        // status message, if there is one.
        if ((hovered || ImGui::IsItemHovered()) && (f.blocked ? f.status[0] : m->status_message[0]))
            ImGui::SetTooltip("%s", f.blocked ? f.status : m->status_message);
        if (toggle) change_mod_feature(m, f, on);
        ImGui::PopID();
        ImGui::PopID();
    }
    ImGui::EndDisabled();
    ImGui::EndChild();
}

// The files a mod package comes in, for every picker that installs one.
const std::vector<std::string>& launcher_mod_package_patterns() {
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    static const std::vector<std::string> patterns = {"*.zip", "*.vmod"};
    return patterns;
}
// Names the same extensions as the patterns above; a new one has to be added in both places.
const char* launcher_mod_package_description() { return "Mod package (.zip, .vmod)"; }
