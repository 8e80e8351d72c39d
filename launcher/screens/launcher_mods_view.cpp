// The Mods view over the mod runtime's table: the preset chooser, the packages
// that could not be loaded, and the feature page or the installed packages with
// their versions, removal and switch.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/app/launcher_host_iface.h"
#include "launcher/app/launcher_model.h"
#include "launcher/screens/launcher_mod_features.h"
#include "launcher/screens/launcher_mod_options.h"
#include "launcher/app/launcher_panels.h"
#include "launcher/app/launcher_screens.h"
#include "vantro_launcher_mods.h"

namespace {

// Every package kind the runtime installs: ZIP packages and .vmod packages.

void source_line(const char* name, const char* url, const LauncherTheme* t) {
    // An empty url drops the whole line, so a package that gives only a source name shows nothing
    // here.
    if (!url[0]) return;
    ImGui::TextColored(th_col(t->text_muted), "Source: ");
    ImGui::SameLine(0, 0);
    // Only a url that launcher_url_openable accepts is drawn as something to click. A missing name
    // becomes "Project page" there, since the tooltip still shows the address; in the plain branch
    // there is no tooltip, so the url itself stands in for the name.
    if (launcher_url_openable(url)) {
        ImGui::TextColored(th_col(t->accent2), "%s", name[0] ? name : "Project page");
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", url);
        if (ImGui::IsItemClicked()) launcher_open_web_url(url);
    } else {
        ImGui::TextColored(th_col(t->text_muted), "%s", name[0] ? name : url);
    }
}

// The search field, with the last mod operation's failure beside it.
void mod_search_row(LauncherModel* m, const LauncherTheme* t) {
    ImGui::SetNextItemWidth(300);
    ImGui::InputTextWithHint("##mod_search", "Search mods and options...", m->mods_search, sizeof m->mods_search);
    if (m->status_message[0]) {
        ImGui::SameLine();
        ImGui::TextColored(th_col(t->warn), "%s", m->status_message);
    }
    ImGui::Spacing();
}

// More than one installed version: a chooser (a rollback is choosing an older one).
// first: nothing before it on its line.
bool version_chooser(LauncherModel* m, const VantroLauncherCModProvider* p, const VantroLauncherCModPackage& pk,
                     bool first) {
    // These callbacks are optional in the provider table, and all three are needed to list and
    // switch versions. False tells the caller that nothing was drawn, which decides where the
    // Remove button is placed.
    if (!p->version_count || !p->version_get || !p->select) return false;
    const int n = p->version_count(p->context, pk.id);
    if (n <= 1) return false;
    if (!first) ImGui::SameLine();
    ImGui::SetNextItemWidth(170);
    if (ImGui::BeginCombo("##mod_version", pk.version)) {
        for (int i = 0; i < n; ++i) {
            // The struct is zeroed before the call and its text is cut off at the last byte after
            // it, so the string drawn ends inside its array even if the provider filled it
            // completely.
            VantroLauncherCModVersion v{};
            if (!p->version_get(p->context, pk.id, i, &v)) continue;
            v.version[sizeof v.version - 1] = 0;
            // The tests run left to right: a click, then a version that is not already selected,
            // and only then the call to select. Clicking the current version therefore does
            // nothing, and an error is noted only when select was called and returned zero.
            if (ImGui::Selectable(v.version, v.selected != 0) && !v.selected &&
                !p->select(p->context, pk.id, v.version))
                mod_note_error(m);
            if (v.selected) ImGui::SetItemDefaultFocus();
        }
        ImGui::EndCombo();
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Select an installed version (rollback)");
    return true;
}

void remove_button(LauncherModel* m, const VantroLauncherCModProvider* p, const VantroLauncherCModPackage& pk,
                   bool first) {
    // Nothing is drawn for a package the provider marks as not removable, or when it has no remove
    // callback.
    if (!pk.removable || !p->remove) return;
    if (!first) ImGui::SameLine();
    // The button only marks the popup as open; BeginPopupModal, called each frame with the same
    // text in the same window, draws it. The two strings must stay identical, or the dialog never
    // appears.
    if (ImGui::Button("Remove")) ImGui::OpenPopup("Remove mod package?");
    if (!ImGui::BeginPopupModal("Remove mod package?", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    ImGui::Text("Remove %s %s from this installation?", pk.name, pk.version);
    if (ImGui::Button("Cancel", ImVec2(110, 0))) ImGui::CloseCurrentPopup();
    ImGui::SameLine();
    // The label repeats that of the button which opened the dialog. ImGui seeds ids with the
    // window, and the modal is its own window, so the two do not collide.
    if (ImGui::Button("Remove", ImVec2(110, 0))) {
        if (p->remove(p->context, pk.id, pk.version)) {
            // The selection is an index into the provider's table, which can get shorter here.
            // With four packages and index 3 selected, dropping that row leaves 0 to 2, and the
            // step back lands on 2. Index 0 stays where it is.
            if (m->mods_selected > 0) --m->mods_selected;
        } else {
            mod_note_error(m);
        }
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// Draws the list on the left and the selected package's details on the right. The two halves share
// only mods_selected, which holds the provider's index and not the row's position on screen, so
// typing in the search field does not change which package is selected.
void draw_mod_packages(LauncherModel* m, const LauncherTheme* t) {
    const VantroLauncherCModProvider* p = m->game.mod_provider;
    if (m->job_running || !p->package_count || !p->package_get) return;
    if (p->install && ImGui::Button("Install mod package...")) {
        // The callback may run after this frame's drawing is over, so it captures the two pointers
        // by value and none of the locals by reference; the model and the provider must still
        // exist when the picker answers.
        ui_pick_file(m, "Install Mod Package", launcher_mod_package_patterns(), launcher_mod_package_description(),
                     [m, p](const char* path) {
                         // A null path means nothing was picked, and the status message is left as
                         // it was.
                         if (!path) return;
                         if (p->install(p->context, path))
                             lm_copy(m->status_message, sizeof m->status_message,
                                     "Package installed. Changes apply when you press PLAY.");
                         else mod_note_error(m);
                     });
    }
    ImGui::SameLine();
    mod_search_row(m, t);
    // With features, a package is switched by its features on the other page.
    const bool feature_mode = p->feature_count && p->feature_get && p->feature_set_option;
    const int n = p->package_count(p->context);
    ImGui::BeginChild("##mod_list", ImVec2(300, 0), true);
    int listed = 0;
    // Set only when the selected index turns up among the packages that may be listed. It stays
    // false for an index past the end, or one that belongs to a built-in or unlisted package, and
    // the detail side then shows its hint.
    bool selected_ok = false;
    for (int i = 0; i < n; ++i) {
        VantroLauncherCModPackage pk{};
        if (!p->package_get(p->context, i, &pk) || mod_feature_builtin_package(pk.id) ||
            !launcher_mod_package_listed(p, pk.id))
            continue;
        // Tested before the search filter on purpose of order: a selected package that the search
        // text hides from the list keeps its details on the right.
        if (i == m->mods_selected) selected_ok = true;
        if (!mod_text_matches(m->mods_search, pk)) continue;
        ++listed;
        char label[320];
        // ImGui hides what follows ## but hashes it into the id. Two packages with the same name
        // and version, at indexes 2 and 5, end in ##pk2 and ##pk5 and so remain separate rows.
        if (feature_mode) std::snprintf(label, sizeof label, "%s\n%s##pk%d", pk.name, pk.version, i);
        else
            std::snprintf(label, sizeof label, "%s\n%s  %s##pk%d", pk.name, pk.version,
                          pk.enabled ? "[enabled]" : "[disabled]", i);
        if (ImGui::Selectable(label, i == m->mods_selected, 0, ImVec2(0, 52))) m->mods_selected = i;
    }
    if (!listed) ImGui::TextColored(th_col(t->text_muted), "No matching packages.");
    ImGui::EndChild();
    ImGui::SameLine();
    ImGui::BeginChild("##mod_detail", ImVec2(0, 0), true);
    VantroLauncherCModPackage pk{};
    // The loop's pk is gone by now, so the selected package is fetched again. The call is skipped
    // when the loop did not find the selection.
    if (!selected_ok || !p->package_get(p->context, m->mods_selected, &pk)) {
        ImGui::TextColored(th_col(t->text_muted), "Install or select a package to configure it.");
    } else {
        ImGui::TextColored(th_col(t->accent2), "%s", pk.name);
        ImGui::SameLine();
        ImGui::TextColored(th_col(t->text_muted), "%s", pk.version);
        if (pk.author[0]) ImGui::Text("by %s", pk.author);
        if (pk.description[0]) ImGui::TextWrapped("%s", pk.description);
        source_line(pk.source_name, pk.source_url, t);
        if (pk.license[0]) ImGui::TextColored(th_col(t->text_muted), "License: %s", pk.license);
        ImGui::Spacing();
        bool on = pk.enabled != 0;
        // The checkbox edits a local copy, and pk is read anew each frame, so a refused change
        // does not stick: the box returns to what the provider reports. A missing enable callback
        // is handled like a refusal.
        if (!feature_mode && ImGui::Checkbox("Enabled", &on) &&
            (!p->enable || !p->enable(p->context, pk.id, on ? 1 : 0)))
            mod_note_error(m);
        // In feature mode the Enabled box is not drawn, so the chooser starts the line. The Remove
        // button starts it only when the chooser was left out as well; in every other case it
        // continues the line with SameLine.
        const bool chooser = version_chooser(m, p, pk, feature_mode);
        remove_button(m, p, pk, feature_mode && !chooser);
    }
    ImGui::EndChild();
}

void preset_chooser(LauncherModel* m, const VantroLauncherCModProvider* p) {
    const int n = launcher_model_preset_count(m);
    // With no presets the function ends before preset_current is called.
    if (!n) return;
    const char* current = p->preset_current(p->context, &m->settings);
    // "Custom" remains when the provider names no current preset or names an id that is not in the
    // list.
    std::string preview = "Custom";
    for (int i = 0; i < n; ++i) {
        // r is not initialised, so it may be read only after launcher_model_preset_get succeeded;
        // the order of the conditions takes care of that.
        VantroLauncherCModPreset r;
        if (launcher_model_preset_get(m, i, &r) && current && !std::strcmp(r.id, current)) preview = r.label;
    }
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Preset");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(280);
    if (ImGui::BeginCombo("##mod_preset", preview.c_str())) {
        for (int i = 0; i < n; ++i) {
            VantroLauncherCModPreset r;
            if (!launcher_model_preset_get(m, i, &r)) continue;
            if (ImGui::Selectable(r.label, current && !std::strcmp(r.id, current)))
                launcher_model_apply_preset(m, r.id);
            if (ImGui::IsItemHovered() && r.description[0]) ImGui::SetTooltip("%s", r.description);
        }
        ImGui::EndCombo();
    }
    ImGui::TextColored(ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled), "Individual options remain editable.");
    ImGui::Spacing();
}

void failed_packages(const VantroLauncherCModProvider* p, const LauncherTheme* t) {
    // Both callbacks are optional; without them, or with a count of zero, the section and its
    // separator are left out.
    if (!p->failed_package_count || !p->failed_package_get) return;
    const int n = p->failed_package_count(p->context);
    if (n <= 0) return;
    char title[96];
    // The title is also the header's ImGui id. When the count changes, say from 2 to 1, the header
    // counts as a new one and starts open again, even if the user had folded it.
    std::snprintf(title, sizeof title,
                  n == 1 ? "%d mod package could not be loaded" : "%d mod packages could not be loaded", n);
    if (ImGui::CollapsingHeader(title, ImGuiTreeNodeFlags_DefaultOpen)) {
        ImGui::TextColored(
            th_col(t->text_muted),
            "These are not installed. Fix the manifest and restart, or run: psxv-dev mods manifest check <path>");
        for (int i = 0; i < n; ++i) {
            VantroLauncherCModFailedPackage f{};
            if (!p->failed_package_get(p->context, i, &f)) continue;
            // Ends both texts inside their arrays before they are printed, whatever length the
            // provider wrote.
            f.name[sizeof f.name - 1] = f.reason[sizeof f.reason - 1] = 0;
            ImGui::TextColored(th_col(t->warn), "%s", f.name);
            if (f.reason[0]) ImGui::TextWrapped("%s", f.reason);
        }
        ImGui::Spacing();
    }
    ImGui::Separator();
    ImGui::Spacing();
}

}  // namespace

// Draws the parts common to both pages first, then one page chosen by mods_page: 0 for the
// features, anything else for the packages.
void draw_mods_view(LauncherModel* m, const LauncherTheme* t) {
    const VantroLauncherCModProvider* p = m->game.mod_provider;
    // The helpers above use the provider without testing it, so this check has to come before
    // them.
    if (!p) return;
    const bool features = p->feature_count && p->feature_get && p->feature_enable;
    // Without the feature callbacks the page is forced to the packages on each frame. The radio
    // buttons are not drawn then, so a page left at 0 could not be changed by the user.
    if (!features) m->mods_page = 1;
    eyebrow_tracked("MODS");
    preset_chooser(m, p);
    failed_packages(p, t);
    if (features) {
        if (ImGui::RadioButton("Features", m->mods_page == 0)) m->mods_page = 0;
        ImGui::SameLine();
        if (ImGui::RadioButton("Installed packages", m->mods_page == 1)) m->mods_page = 1;
        ImGui::Spacing();
    }
    if (m->mods_page == 0) draw_mod_features(m, t);
    else draw_mod_packages(m, t);
}
