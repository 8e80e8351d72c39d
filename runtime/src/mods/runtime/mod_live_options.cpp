// Options and features while the game runs: values plugins read, live
// changes their option-changed callbacks take, and edits of the stored
// selection that the next commit uses.
#include <cstdio>
#include <cstring>
#include <map>

#include "mods/runtime/mod_netplay_face.h"
#include "mods/runtime/mod_runtime.h"
#include "mods/runtime/mod_runtime_state.h"
#include "common/log.h"

namespace PSXVantroV4 {

namespace {

using OptionChangedFn = int32_t (*)(const char* option_id, const char* value);

// Overrides set during play, keyed by live_option_key. An entry hides the value from the
// resolution until it is rolled back or the map is cleared.
std::map<std::string, std::string> live_option_values;

// Built on first use, so a plugin may register from a static initialiser in another source file
// without depending on initialisation order.
std::map<std::string, OptionChangedFn>& option_changed_plugins() {
    static std::map<std::string, OptionChangedFn> m;
    return m;
}

// The separator keeps the parts apart: without it, package "ab" with feature "c" and package "a"
// with feature "bc" would share a key.
std::string live_option_key(const char* package, const char* feature, const char* option) {
    return std::string(package) + '\x1F' + feature + '\x1F' + option;
}

bool plan_live(const RuntimeMods& m) { return m.initialized && m.resolution.ok; }

bool same_feature(const ModResolution::Plugin& p, const char* package, const char* feature) {
    return p.package_id == package && p.feature_id == feature;
}

OptionChangedFn option_callback(const std::string& id) {
    auto it = option_changed_plugins().find(id);
    return it == option_changed_plugins().end() ? nullptr : it->second;
}

// The value fits with its NUL, or nothing is copied.
int copy_out(const std::string& value, char* buffer, uint32_t size) {
    if (value.empty() || size < value.size() + 1) return 0;
    std::memcpy(buffer, value.c_str(), value.size() + 1);
    return 1;
}

// Runs one edit of the stored selection, saves it, then resolves again into last_resolution. The
// live functions read m.resolution, which is not touched here, so the running plan stays as it is.
// The edit receives whether the feature is legacy, because such features are changed through the
// package-wide setters. On failure the reason is left in m.error and last_resolution is not
// refreshed.
bool feature_edit(const char* package, const char* feature,
                  const std::function<bool(bool legacy, std::string*)>& edit) {
    RuntimeMods& m = mods_state();
    const ModFeature* f = m.manager.selected_feature(package, feature);
    const bool legacy = f && f->legacy;
    if (!edit(legacy, &m.error) || !m.manager.save_state(&m.error)) return false;
    // With no disc path there is nothing to resolve against, so an empty resolution replaces the
    // previous one.
    m.last_resolution = m.disc_path.empty() ? ModResolution{}
                                            : m.manager.resolve(m.game_id, m.exe_sha256, m.measured_disc_digest, true);
    m.error.clear();
    return true;
}

}  // namespace

// After this, reads fall back to the values of the resolution.
void mod_runtime_reset_live_option_overrides() { live_option_values.clear(); }

}  // namespace PSXVantroV4

using PSXVantroV4::mods_state;
using PSXVantroV4::RuntimeMods;

extern "C" {

// Registering the same id again replaces its callback.
int psx_mod_register_option_changed_plugin(const char* id, int32_t (*callback)(const char*, const char*)) {
    if (!id || !*id || !callback) return 0;
    PSXVantroV4::option_changed_plugins()[id] = callback;
    return 1;
}

// One plugin of the feature with a registered callback is enough. The plugin must be in the
// current resolution; registration alone does not count.
int psx_mod_option_live_capable(const char* package, const char* feature) {
    const RuntimeMods& m = mods_state();
    if (!package || !feature || !PSXVantroV4::plan_live(m)) return 0;
    for (const auto& p : m.resolution.plugins)
        if (PSXVantroV4::same_feature(p, package, feature) && PSXVantroV4::option_callback(p.id)) return 1;
    return 0;
}

// Every plugin of the feature must be host-only, and there must be at least one. A feature without
// plugins gives 0 rather than passing by default.
int psx_mod_option_live_host_only(const char* package, const char* feature) {
    const RuntimeMods& m = mods_state();
    if (!package || !feature || !PSXVantroV4::plan_live(m)) return 0;
    bool any = false;
    for (const auto& p : m.resolution.plugins)
        if (PSXVantroV4::same_feature(p, package, feature)) {
            if (!p.host_only) return 0;
            any = true;
        }
    return any ? 1 : 0;
}

// Returns 1 when a callback took the value, 0 when none did or the request is unusable, and -1
// when netplay is active and the feature is not purely host-only. The netplay test comes first, so
// during netplay an unknown feature also gives -1.
int psx_mod_set_option_live(const char* package, const char* feature, const char* option, const char* value) {
    using namespace PSXVantroV4;
    if (!package || !feature || !option || !value) return 0;
    if (g_mod_netplay_face.active() && !psx_mod_option_live_host_only(package, feature)) return -1;
    const RuntimeMods& m = mods_state();
    if (!psx_mod_option_live_capable(package, feature)) return 0;
    const std::string key = live_option_key(package, feature, option);
    auto old = live_option_values.find(key);
    const bool had = old != live_option_values.end();
    // A copy, because the assignment below overwrites the string the iterator refers to.
    const std::string previous = had ? old->second : std::string();
    // Stored before the callbacks run, so a callback that reads the option back through
    // psx_mod_option_value already sees the new value.
    live_option_values[key] = value;
    bool accepted = false;
    for (const auto& p : m.resolution.plugins) {
        if (!same_feature(p, package, feature)) continue;
        OptionChangedFn cb = option_callback(p.id);
        if (!cb) continue;
        ModCallbackScope scope(&p, nullptr);
        // The call stands left of the || so that each callback runs even after an earlier one has
        // accepted. Swapping the operands would skip the later plugins.
        accepted = cb(option, value) != 0 || accepted;
    }
    if (accepted) return 1;
    // No callback took the value, so the earlier override returns. If there was none, the key is
    // erased, because a leftover entry would hide the resolution's value.
    if (had) live_option_values[key] = previous;
    else live_option_values.erase(key);
    return 0;
}

int psx_mod_option_value(const char* package, const char* feature, const char* option, char* buffer, uint32_t size) {
    using namespace PSXVantroV4;
    // Cleared before any check, so a caller that ignores the result still reads an empty string.
    if (buffer && size) buffer[0] = 0;
    const RuntimeMods& m = mods_state();
    if (!package || !feature || !option || !buffer || size == 0 || !plan_live(m)) return 0;
    // A live override wins over the value resolved for the feature.
    auto it = live_option_values.find(live_option_key(package, feature, option));
    const std::string value = it != live_option_values.end()
        ? it->second
        : m.manager.feature_option_value(m.resolution, package, feature, option);
    return copy_out(value, buffer, size);
}

int psx_mod_current_option_value(const char* option, char* buffer, uint32_t size) {
    if (buffer && size) buffer[0] = 0;
    const RuntimeMods& m = mods_state();
    if (!m.current_plugin) return 0;
    // When answers are attached to the current call, they are the sole source: an option missing
    // there gives 0, with no fallback to live overrides or the resolution.
    if (m.current_answers) {
        if (!option || !buffer || size == 0) return 0;
        const auto it = m.current_answers->options.find(option);
        return it == m.current_answers->options.end() ? 0 : PSXVantroV4::copy_out(it->second, buffer, size);
    }
    return psx_mod_option_value(m.current_plugin->package_id.c_str(), m.current_plugin->feature_id.c_str(), option,
                                buffer, size);
}

int psx_mod_current_resource_path(const char* resource, char* buffer, uint32_t size) {
    if (buffer && size) buffer[0] = 0;
    const RuntimeMods& m = mods_state();
    if (!resource || !*resource || !buffer || size == 0 || !m.current_plugin) return 0;
    if (m.current_answers) {
        const auto it = m.current_answers->resources.find(resource);
        return it == m.current_answers->resources.end() || it->second.empty()
            ? 0
            : PSXVantroV4::copy_out(it->second, buffer, size);
    }
    if (!PSXVantroV4::plan_live(m)) return 0;
    // Matches package and feature as well as resource id, so a plugin can't pick up another
    // feature's resource of the same name.
    for (const auto& r : m.resolution.resources)
        if (r.package_id == m.current_plugin->package_id && r.feature_id == m.current_plugin->feature_id &&
            r.resource_id == resource)
            return PSXVantroV4::copy_out(PSXVantroV4::mod_path_text(r.path), buffer, size);
    return 0;
}

int psx_mod_feature_enable(const char* package, const char* feature, int enable) {
    if (!package || !feature) return 0;
    return PSXVantroV4::feature_edit(package, feature, [&](bool legacy, std::string* error) {
        RuntimeMods& m = mods_state();
        const PSXVantroV4::ModPackage* p = m.manager.selected_package(package);
        // Checked only when switching on, so a feature whose check would fail can still be
        // switched off. A refusal here ends the edit before anything is set or saved.
        if (enable && p && !PSXVantroV4::texture_install_check(*p, feature, *error, false)) return false;
        return legacy ? m.manager.set_enabled(package, enable != 0, error)
                      : m.manager.set_feature_enabled(package, feature, enable != 0, error);
    });
}

int psx_mod_feature_set_option(const char* package, const char* feature, const char* option, const char* value) {
    if (!package || !feature || !option || !value) return 0;
    return PSXVantroV4::feature_edit(package, feature, [&](bool legacy, std::string* error) {
        RuntimeMods& m = mods_state();
        // Switching texture replacements on asks for a usable pack first.
        const PSXVantroV4::ModPackage* p = m.manager.selected_package(package);
        if (!legacy && p && std::string_view(option) == "replacements" && std::string_view(value) == "true")
            for (const auto& r : p->resources) {
                // Only this feature's resources that name a texture game id are tested, and the
                // first one refused stops the change, leaving its reason in the error text.
                if (r.feature != feature || r.texture_game_id.empty()) continue;
                const std::string path =
                    PSXVantroV4::mod_path_text(m.manager.feature_resource_path(package, feature, r.id));
                if (!PSXVantroV4::texture_pack_accepts(r.texture_game_id, path, *error)) return false;
            }
        return legacy ? m.manager.set_option(package, option, value, error)
                      : m.manager.set_feature_option(package, feature, option, value, error);
    });
}

// Reads the stored selection, which can differ from what is running after an edit.
// psx_mod_feature_active answers for the running plan.
int psx_mod_feature_selected(const char* package, const char* feature) {
    const RuntimeMods& m = mods_state();
    return package && feature && m.initialized && m.manager.feature_enabled(package, feature) ? 1 : 0;
}

// True only for a feature that has a plugin in the current resolution; one that contributes just
// writes or resources gives 0.
int psx_mod_feature_active(const char* package, const char* feature) {
    const RuntimeMods& m = mods_state();
    if (!package || !feature || !PSXVantroV4::plan_live(m)) return 0;
    for (const auto& p : m.resolution.plugins)
        if (PSXVantroV4::same_feature(p, package, feature)) return 1;
    return 0;
}

// A failed save is logged here and m.error stays as it was, unlike in feature_edit.
int psx_mod_save_selection(void) {
    RuntimeMods& m = mods_state();
    if (!m.initialized) return 0;
    std::string why;
    if (!m.manager.save_state(&why)) {
        PSX_E(MAIN, "mods: could not save state.toml: %s\n", why.c_str());
        return 0;
    }
    return 1;
}

}  // extern "C"
