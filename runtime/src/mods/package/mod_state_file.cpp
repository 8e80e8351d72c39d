// mods/state.toml: the user's selection, quick mods and shared sources.
// Written whole to a temporary of its own, flushed and renamed over the file,
// so a reader never meets a half-written selection and a failed save loses nothing.
#include <sstream>

#include "config/toml_keep.h"
#include "config/toml_util.h"
#include "mods/package/mod_package_manager.h"
#include "mods/package/mod_state_publish.h"
#include "mods/package/mod_toml.h"

namespace PSXVantroV4 {

namespace fs = std::filesystem;

// Public so the helpers below can quote keys as well as values. Ids may hold dots, and a bare
// dotted key would read back as nested tables.
std::string ModPackageManager::quote_toml(std::string_view text) {
    // Every control byte and DEL escaped, so the file always parses.
    return toml_quote(text);
}

namespace {

// An empty map writes nothing, header included. The loader treats an absent table as an empty one,
// so both read back alike. The header names a subtable of the latest [[package]] or [[feature]],
// so the call must come after that record's own keys.
void state_write_values(std::ostream& out, const char* header, const std::map<std::string, std::string>& values) {
    if (values.empty()) return;
    out << header << '\n';
    for (const auto& [k, v] : values)
        out << ModPackageManager::quote_toml(k) << " = " << ModPackageManager::quote_toml(v) << '\n';
}

// Builds the canonical text from the manager's data alone. kept_state_text compares two of these
// texts to decide whether two selections are equal, so anything added here that varies between
// calls would make that comparison fail.
std::string state_text(const ModPackageManager& m) {
    std::ostringstream out;
    // This has to stay ahead of the first table header, since TOML would otherwise make
    // format_version a key of that table and the loader would not find it at the top level.
    out << "format_version = 2\n";
    if (!m.quick_mods.empty()) {
        out << "\n[quick_mods]\n";
        for (const auto& [k, v] : m.quick_mods)
            out << ModPackageManager::quote_toml(k) << " = " << (v ? "true" : "false") << '\n';
    }
    if (!m.sources.empty()) {
        out << "\n[sources]\n";
        for (const auto& [k, v] : m.sources)
            out << ModPackageManager::quote_toml(k) << " = " << ModPackageManager::quote_toml(mod_path_text(v)) << '\n';
    }
    for (const auto& [id, sel] : m.selections) {
        out << "\n[[package]]\nid = " << ModPackageManager::quote_toml(id) << '\n';
        // An empty version means that none is pinned. Leaving the key out reads back as empty, and
        // find_selected then picks the highest version in the catalog.
        if (!sel.version.empty()) out << "version = " << ModPackageManager::quote_toml(sel.version) << '\n';
        // For a catalogued package that is not legacy, neither the package switch nor its values
        // are written. Its state lives in the [[feature]] records of the next loop, and on load
        // the missing switch becomes false.
        const ModPackage* pkg = find_selected(m.packages, id, sel);
        // A package the catalog lacks is kept but inactive: its switch and values stay whole.
        if (!pkg || mod_is_legacy_package(*pkg)) {
            out << "enabled = " << (sel.enabled ? "true" : "false") << '\n';
            state_write_values(out, "[package.values]", sel.values);
        }
    }
    for (const auto& [id, sel] : m.selections) {
        const ModPackage* pkg = find_selected(m.packages, id, sel);
        for (const auto& [fid, fs] : sel.features) {
            // A switch that was not set explicitly is written as the feature's current default.
            // With enabled false, enabled_explicit false and default_enabled true, the file says
            // true. If the package or feature is not in the catalog, the stored flag is written as
            // it is.
            bool enabled = fs.enabled;
            if (!fs.enabled_explicit && pkg)
                if (const ModFeature* f = find_feature(*pkg, fid)) enabled = f->default_enabled;
            out << "\n[[feature]]\npackage_id = " << ModPackageManager::quote_toml(id)
                << "\nid = " << ModPackageManager::quote_toml(fid) << "\nenabled = " << (enabled ? "true" : "false")
                << '\n';
            state_write_values(out, "[feature.values]", fs.values);
            state_write_values(out, "[feature.resources]", fs.resources);
        }
    }
    return out.str();
}

// Booleans, integers and strings as their texts; anything else refused with message.
std::map<std::string, std::string> state_scalar_values(const toml::value& table, const char* key, const char* message) {
    // Texts are the common form, so x = 5 and x = "5" both give "5" and count as the same
    // selection. A float such as 1.5 is refused unless it is quoted. An absent key gives an empty
    // map.
    std::map<std::string, std::string> out;
    const toml::value* v = mod_toml_get(table, key);
    if (!v) return out;
    if (!v->is_table()) mod_toml_fail(message);
    for (const auto& [k, x] : v->as_table()) {
        if (x.is_boolean()) out[k] = x.as_boolean() ? "true" : "false";
        else if (x.is_integer()) out[k] = std::to_string(x.as_integer());
        else if (x.is_string()) out[k] = x.as_string().str;
        else mod_toml_fail(message);
    }
    return out;
}

// The writer owns the format, the sources and every record; of [quick_mods]
// only the rows it writes, so a row it cannot read stays.
bool state_owned(const std::string& table, const std::string& key) {
    // At the top level, where the table name is empty, only format_version is claimed. Other loose
    // top-level keys are not the writer's.
    return table.empty() ? key == "format_version" : table != "quick_mods";
}

// The text a save leaves: the file there with the writer's records merged in,
// its comments and the player's spellings kept, so long as it reads back as
// the writer's own selection; else (no file, a layout the merge cannot follow)
// the writer's own text.
std::string kept_state_text(const ModPackageManager& m, const fs::path& path) {
    std::string fresh = state_text(m);
    std::error_code ec;
    ModBytes bytes;
    // A missing file, a path that is not a regular file and a failed read all end in the fresh
    // text. No error is reported, because saving can go on without the old content.
    if (!fs::is_regular_file(path, ec) || !read_file(path, bytes, nullptr)) return fresh;
    std::string merged = toml_keep_merge_records(std::string(bytes.begin(), bytes.end()), fresh, state_owned);
    // The merged text is loaded into a scratch manager, so this manager's selection is not touched
    // by the check.
    ModPackageManager check(m.root);
    // The catalog must be copied before comparing. state_text asks it whether a package is legacy
    // and what a feature defaults to, so an empty catalog would give a different text for the same
    // selection.
    check.packages = m.packages;
    // Loading alone is not enough. A boolean quick_mods row left in the file but gone from this
    // manager would load well and bring the old choice back; the comparison catches it and the
    // fresh text is used. A row that is not boolean is skipped by the loader, so it survives.
    if (check.load_state_text(merged, path, nullptr) && state_text(check) == fresh) return merged;
    return fresh;
}

}  // namespace

bool ModPackageManager::save_state(std::string* error) const {
    std::error_code ec;
    // A directory that already exists is no error here, so this serves the first save and later
    // ones alike.
    fs::create_directories(root, ec);
    if (ec) return set_error(error, "cannot create mods directory: " + ec.message()), false;
    const fs::path path = root / "state.toml";
    StatePublishResult r = publish_state_file(path, kept_state_text(*this, path));
    // The result carries an errno value, which generic_category turns into its message.
    std::string why = std::error_code(r.error, std::generic_category()).message();
    switch (r.stage) {
    case StatePublishStage::done: return true;
    case StatePublishStage::open: set_error(error, "cannot write " + mod_path_text(path) + ": " + why); break;
    case StatePublishStage::write: set_error(error, "cannot finish " + mod_path_text(path) + ": " + why); break;
    case StatePublishStage::publish: set_error(error, "cannot publish state: " + why); break;
    }
    return false;
}

bool ModPackageManager::load_state(std::string* error) {
    // Cleared here as well as in load_state_text, because the returns for a missing or unreadable
    // file never get that far and must not leave an earlier selection in place.
    selections.clear();
    quick_mods.clear();
    sources.clear();
    fs::path path = root / "state.toml";
    // No file yet is a valid empty selection, not a failure.
    if (!fs::exists(path)) return true;
    ModBytes bytes;
    std::string why;
    if (!read_file(path, bytes, &why)) return set_error(error, why), false;  // the message names the file
    return load_state_text(std::string(bytes.begin(), bytes.end()), path, error);
}

bool ModPackageManager::load_state_text(const std::string& text, const fs::path& path, std::string* error) {
    selections.clear();
    quick_mods.clear();
    sources.clear();
    try {
        toml::value doc = mod_toml_parse(text, mod_path_text(path));
        // The format is checked before any record is read. Both 1 and 2 are accepted, while
        // state_text writes 2, so a format 1 file becomes format 2 when saved.
        int64_t format = mod_req_int(doc, "format_version");
        if (format != 1 && format != 2) mod_toml_fail("unsupported state format_version");
        if (const toml::value* q = mod_toml_get(doc, "quick_mods")) {
            if (!q->is_table()) mod_toml_fail("key \"quick_mods\" must be a table");
            // Rows of another type are skipped rather than refused. state_owned leaves them to the
            // player, so refusing them would make the whole file unloadable over a row the writer
            // does not own.
            for (const auto& [k, v] : q->as_table())
                if (v.is_boolean()) quick_mods[k] = v.as_boolean();
        }
        if (const toml::value* s = mod_toml_get(doc, "sources")) {
            if (!s->is_table()) mod_toml_fail("key \"sources\" must be a table");
            for (const auto& [k, v] : s->as_table()) {
                if (!valid_mod_id(k) || !v.is_string()) mod_toml_fail("invalid shared source binding");
                const std::string& p = v.as_string().str;
                // Going through u8string makes the path read the bytes as UTF-8 whatever the
                // platform's narrow encoding is, which matches what mod_path_text wrote.
                sources[k] = fs::path(std::u8string(p.begin(), p.end()));
            }
        }
        for (const toml::value* e : mod_table_array(doc, "package")) {
            const toml::value* id = mod_toml_get(*e, "id");
            if (!id || !id->is_string() || !valid_mod_id(id->as_string().str))
                mod_toml_fail("invalid state package id");
            ModSelection sel;
            // These two reads are lenient: a missing or mistyped switch counts as off, and a
            // missing or mistyped version as not pinned.
            sel.enabled = mod_len_bool(*e, "enabled", false);
            sel.version = mod_len_string(*e, "version", "");
            sel.values = state_scalar_values(*e, "values", "state option values must be scalar");
            // This replaces the whole entry, features included, so packages must be read before
            // features. If an id appears twice, the last record wins.
            selections[id->as_string().str] = std::move(sel);
        }
        if (format == 2) {
            for (const toml::value* e : mod_table_array(doc, "feature")) {
                const toml::value* pid = mod_toml_get(*e, "package_id");
                const toml::value* fid = mod_toml_get(*e, "id");
                if (!pid || !fid || !pid->is_string() || !fid->is_string() || !valid_mod_id(pid->as_string().str) ||
                    !valid_mod_id(fid->as_string().str))
                    mod_toml_fail("invalid state feature identity");
                ModFeatureSelection fs;
                fs.enabled = mod_req_bool(*e, "enabled");
                // A switch found in the file counts as the user's choice, so a later change of
                // default_enabled does not alter it when state_text writes it again.
                fs.enabled_explicit = true;
                fs.values = state_scalar_values(*e, "values", "state feature option values must be scalar");
                if (const toml::value* r = mod_toml_get(*e, "resources")) {
                    if (!r->is_table()) mod_toml_fail("invalid state feature resource id");
                    for (const auto& [k, v] : r->as_table()) {
                        if (!valid_mod_id(k)) mod_toml_fail("invalid state feature resource id");
                        if (!v.is_string()) mod_toml_fail("state feature resource paths must be strings");
                        fs.resources[k] = v.as_string().str;
                    }
                }
                // Indexing creates the selection if no [[package]] record named this id, so a
                // feature record on its own is still kept.
                selections[pid->as_string().str].features[fid->as_string().str] = std::move(fs);
            }
        }
        return true;
    } catch (const std::exception& e) {
        set_error(error, mod_path_text(path) + ": " + e.what());
        return false;
    }
}

const ModFeature* ModPackageManager::selected_feature(const std::string& package_id,
                                                      const std::string& feature_id) const {
    const ModPackage* p = selected_package(package_id);
    return p ? find_feature(*p, feature_id) : nullptr;
}

bool ModPackageManager::quick_visible(const std::string& package_id, const std::string& feature_id) const {
    // An id accepted by valid_mod_id holds no slash, so two different pairs of such ids cannot
    // join into the same key.
    auto it = quick_mods.find(package_id + "/" + feature_id);
    // The player's row wins, even when it says false or the feature is unknown. Without a row, the
    // selected package's own quick flag decides, and an unknown feature is hidden.
    if (it != quick_mods.end()) return it->second;
    const ModFeature* f = selected_feature(package_id, feature_id);
    return f && f->quick;
}

bool ModPackageManager::set_quick_visible(const std::string& package_id, const std::string& feature_id, bool visible,
                                          std::string* error) {
    if (!selected_feature(package_id, feature_id))
        return set_error(error, "unknown feature: " + package_id + "/" + feature_id), false;
    // The copy is taken before the change so that a failed save can put it back, keeping memory in
    // step with the file.
    auto kept = quick_mods;
    quick_mods[package_id + "/" + feature_id] = visible;
    if (save_state(error)) return true;
    quick_mods = std::move(kept);
    return false;
}

}  // namespace PSXVantroV4
