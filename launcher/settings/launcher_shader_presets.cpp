// The shader row: GLSL presets found under the assets' shaders folder, a
// file of one's own, or none.
#include <imgui/imgui.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>

#include "launcher/app/launcher_model.h"
#include "launcher/app/launcher_screens.h"
#include "launcher/settings/launcher_settings_rows.h"

namespace fs = std::filesystem;

namespace {

// Puts every path and name in one separator form, so a Windows path gives the same text as the
// others.
std::string slashes(std::string s) {
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}

std::string preset_name(const fs::path& rel) {
    std::string n =
        slashes(rel.parent_path().empty() ? rel.stem().string() : (rel.parent_path() / rel.stem()).string());
    for (char& c : n)
        if (c == '-' || c == '/' || c == '_') c = ' ';
    bool word = true;
    for (char& c : n) {
        // The cast matters for bytes above 127: toupper on a negative char is undefined.
        if (word) c = char(std::toupper(static_cast<unsigned char>(c)));
        word = std::isspace(static_cast<unsigned char>(c)) != 0;
    }
    return n;
}

// One shared, writable root: host_presets assigns through this reference, and the new folder stays
// in force for later calls.
std::string& shader_root() {
    static std::string root = asset("assets/shaders");
    return root;
}

}  // namespace

// Rescans the disk on every call and refills one static list. The returned reference, and any
// c_str taken from its entries, holds only until the next call. A root that is not a folder gives
// an empty list.
const std::vector<ShaderPresetEntry>& refresh_shader_presets(const std::string& root, const char* extension) {
    static std::vector<ShaderPresetEntry> presets;
    presets.clear();
    std::error_code ec;
    if (!fs::is_directory(root, ec)) return presets;
    // Linked folders are followed, each real folder once: links back up the tree would never end.
    std::set<fs::path> seen{fs::canonical(root, ec)};
    fs::recursive_directory_iterator it(root, fs::directory_options::follow_directory_symlink, ec), end;
    // An error in ec ends the walk and keeps what was found so far; fe belongs to a single entry,
    // so a failure there skips only that entry.
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code fe;
        if (it->is_directory(fe)) {
            const fs::path real = fs::canonical(it->path(), fe);
            if (fe || !seen.insert(real).second) it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file(fe)) continue;
        std::string ext = it->path().extension().string();
        for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
        // The file's extension is lower-cased but the given one is not: ".pfx" also finds "A.PFX",
        // while ".PFX" would find nothing.
        if (extension ? ext != extension : (ext != ".glslp" && ext != ".glsl")) continue;
        const fs::path rel = it->path().lexically_relative(root);
        bool hidden = false;
        // A leading dot or underscore in any part hides the preset, so "_lib/blur.glsl" is left
        // out as well as "_blur.glsl".
        for (const fs::path& part : rel)
            hidden = hidden || part.string().empty() || part.string()[0] == '.' || part.string()[0] == '_';
        if (hidden) continue;
        presets.push_back({preset_name(rel), slashes(it->path().string())});
    }
    // Directory iteration has no defined order; sorting keeps the menu steady from one scan to the
    // next.
    std::sort(presets.begin(), presets.end(),
              [](const ShaderPresetEntry& a, const ShaderPresetEntry& b) { return a.name < b.name; });
    return presets;
}

// Compares the files on disk rather than their spelling, so relative, absolute and linked paths to
// one file all match. A file that does not exist matches nothing.
bool shader_path_matches(const std::string& preset, const std::string& stored, const std::string& root) {
    if (stored.empty()) return false;
    std::error_code ec;
    if (fs::equivalent(preset, stored, ec)) return true;
    // A stored relative path names a file below the presets folder.
    return fs::path(stored).is_relative() && fs::equivalent(preset, fs::path(root) / stored, ec);
}

std::string shader_store_path(const std::string& preset, const std::string& root) {
    std::error_code ec;
    const fs::path rel = fs::relative(preset, root, ec);
    // With root "/a/shaders", "/a/shaders/crt/x.glsl" is stored as "crt/x.glsl", while "/b/x.glsl"
    // would start with ".." and is stored absolute. An empty result means no relative path exists,
    // as between two drives.
    if (ec || rel.empty() || *rel.begin() == "..") return slashes(fs::absolute(preset, ec).string());
    return slashes(rel.string());
}

namespace {

// The host may keep its presets elsewhere, in a format of its own.
const char* host_presets(const LauncherModel* m) {
    // Must run before the presets are scanned, since it may move the root.
    if (m->game.shader_dir && *m->game.shader_dir) shader_root() = m->game.shader_dir;
    return m->game.shader_extension && *m->game.shader_extension ? m->game.shader_extension : nullptr;
}

}  // namespace

int launcher_choose_shader_preset(LauncherModel* m, const char* name) {
    if (!m || !m->game.shader_choice || !name) return 0;
    const char* ext = host_presets(m);
    if (!*name) return m->settings.Shader[0] = '\0', 1;
    for (const ShaderPresetEntry& p : refresh_shader_presets(shader_root(), ext))
        if (p.name == name) {
            lm_copy(m->settings.Shader, sizeof m->settings.Shader, shader_store_path(p.path, shader_root()).c_str());
            return 1;
        }
    return 0;
}

void draw_shader_row(LauncherModel* m, const LauncherTheme* t) {
    if (!m->game.shader_choice) return;
    const char* ext = host_presets(m);
    const std::string& root = shader_root();
    // A copy taken before the controls run: a choice made below shows in the preview and the Clear
    // button on the next frame.
    const std::string stored = m->settings.Shader;
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(th_col(t->text_muted), "Shader");
    ImGui::SameLine(0, t->space_m);
    const std::vector<ShaderPresetEntry>& presets = refresh_shader_presets(root, ext);
    const float gap = t->space_s;
    // The buttons follow the list on its line when they fit, else on the next one.
    const float buttons = 78 + 72 + 64 + 3 * gap;
    const bool one_line = ImGui::GetContentRegionAvail().x >= 120 + buttons;
    ImGui::SetNextItemWidth(one_line ? ImGui::GetContentRegionAvail().x - buttons : ImGui::GetContentRegionAvail().x);
    const char* preview = stored.empty() ? "None" : "Custom";
    for (const ShaderPresetEntry& p : presets)
        if (shader_path_matches(p.path, stored, root)) {
            preview = p.name.c_str();
            break;
        }
    if (ImGui::BeginCombo("##shader_preset", preview)) {
        if (ImGui::Selectable("None", stored.empty())) m->settings.Shader[0] = '\0';
        bool any = false;
        for (const ShaderPresetEntry& p : presets) {
            const bool on = shader_path_matches(p.path, stored, root);
            any = any || on;
            if (ImGui::Selectable(p.name.c_str(), on))
                lm_copy(m->settings.Shader, sizeof m->settings.Shader, shader_store_path(p.path, root).c_str());
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", p.path.c_str());
        }
        // Shows a stored file that matches no listed preset as the current choice; it is disabled
        // because there is nothing to pick.
        if (!stored.empty() && !any) {
            ImGui::BeginDisabled();
            ImGui::Selectable("Custom", true);
            ImGui::EndDisabled();
        }
        ImGui::EndCombo();
    }
    if (!stored.empty() && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", stored.c_str());
    if (one_line) ImGui::SameLine(0, gap);
    // The callback keeps the model pointer, so the model must outlive it; a null path leaves the
    // setting alone. The path is stored as picked, and a file that is also a listed preset still
    // shows by name through shader_path_matches.
    if (ImGui::Button("Browse##shader", ImVec2(78, 30)))
        ui_pick_file(
            m, ext ? "Select a post-processing preset" : "Select GLSL shader",
            ext ? std::vector<std::string>{std::string("*") + ext} : std::vector<std::string>{"*.glsl", "*.glslp"},
            ext ? "Post-processing preset" : "GLSL shader (.glsl .glslp)", [m](const char* p) {
                if (p) lm_copy(m->settings.Shader, sizeof m->settings.Shader, p);
            });
    ImGui::SameLine(0, gap);
    if (ImGui::Button("Folder##shader", ImVec2(72, 30))) {
        std::error_code ec;
        fs::create_directories(root, ec);
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Make the presets folder %s to add presets to it.", root.c_str());
    ImGui::SameLine(0, gap);
    ImGui::BeginDisabled(stored.empty());
    if (ImGui::Button("Clear##shader", ImVec2(64, 30))) m->settings.Shader[0] = '\0';
    ImGui::EndDisabled();
}
