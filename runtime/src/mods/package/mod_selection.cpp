// Selection editing (memory only; callers save) and the queries that read
// the selection in force, with cross-package feature requirements followed.
#include "mods/package/mod_package_manager.h"

namespace PSXVantroV4 {

namespace fs = std::filesystem;

namespace {

// Lets read paths look at a package without operator[] adding an entry. A stray entry would
// matter, since dormant_selections lists entries and feature_resource_path skips packages that
// have none. The static object keeps the returned reference valid when nothing is stored.
const ModSelection& selection_or_empty(const std::map<std::string, ModSelection>& map, const std::string& id) {
    static const ModSelection empty;
    auto it = map.find(id);
    return it == map.end() ? empty : it->second;
}

// Going through u8string makes the path constructor read the stored text as UTF-8 instead of the
// platform's narrow encoding.
fs::path selection_path(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

}  // namespace

const ModPackage* ModPackageManager::selected_package(const std::string& package_id) const {
    return find_selected(packages, package_id, selection_or_empty(selections, package_id));
}

// Changes only the version. Stored options, features and paths carry over to the new version as
// they are, and its constraints are not evaluated here.
bool ModPackageManager::select_version(const std::string& package_id, const std::string& version, std::string* error) {
    auto it = packages.find(package_id);
    if (it == packages.end() || !it->second.count(version))
        return set_error(error, "package version is not installed"), false;
    selections[package_id].version = version;
    return true;
}

// The whole-package switch exists only for legacy packages, where mod_feature_enabled_in reads it
// for the legacy feature. The checks come first, so a refused call does not create a selection
// entry.
bool ModPackageManager::set_enabled(const std::string& package_id, bool enabled, std::string* error) {
    if (!packages.count(package_id)) return set_error(error, "package is not installed"), false;
    const ModPackage* p = selected_package(package_id);
    if (!p) return set_error(error, "package/version is not installed"), false;
    if (!mod_is_legacy_package(*p))
        return set_error(error, "feature-style packages must be enabled per feature"), false;
    selections[package_id].enabled = enabled;
    return true;
}

bool ModPackageManager::set_option(const std::string& package_id, const std::string& option_id,
                                   const std::string& value, std::string* error) {
    const ModPackage* p = selected_package(package_id);
    if (!p) return set_error(error, "package/version is not installed"), false;
    if (!mod_is_legacy_package(*p)) return set_error(error, "feature-style package options must name a feature"), false;
    // Legacy options are declared under the feature id "legacy", but their values go into
    // ModSelection::values, which is where effective_option_value looks for a legacy feature.
    const ModOption* o = find_option(*p, "legacy", option_id);
    if (!o) return set_error(error, "unknown package option"), false;
    if (!valid_option_value(*o, value)) return set_error(error, "invalid option value"), false;
    selections[package_id].values[option_id] = value;
    return true;
}

namespace {

// Stores work when the package's constraints hold, else reports the first failing one.
bool selection_commit(const ModPackage& p, const std::string& package_id, const std::string& feature_id,
                      ModSelection& work, std::map<std::string, ModSelection>& selections, std::string* error) {
    std::string failing, why;
    if (!package_constraints_satisfied(p, work, &failing, &why)) {
        set_error(error, package_id + "/" + (failing.empty() ? feature_id : failing) + ": " + why);
        return false;
    }
    // Reached only once the constraints hold, so a refused edit leaves the stored selection as it
    // was. The caller's work is moved from and must not be read afterwards.
    selections[package_id] = std::move(work);
    return true;
}

}  // namespace

// The edit is made on a copy and stored by selection_commit. Enabling pulls in the features this
// one requires; disabling pushes out the features that require it. The final check covers the
// whole package, so a violated constraint of another enabled feature also refuses the edit.
bool ModPackageManager::set_feature_enabled(const std::string& package_id, const std::string& feature_id, bool enabled,
                                            std::string* error) {
    const ModPackage* p = selected_package(package_id);
    const ModFeature* f = p ? find_feature(*p, feature_id) : nullptr;
    if (!f || f->legacy) return set_error(error, "unknown package feature"), false;
    ModSelection work = selection_or_empty(selections, package_id);
    if (enabled) {
        std::set<std::string> under_way;
        if (!apply_feature_requirements(*p, work, feature_id, under_way, error)) return false;
    }
    ModFeatureSelection& fsel = work.features[feature_id];
    fsel.enabled = enabled;
    fsel.enabled_explicit = true;
    // Must follow the flag change above, because the cascade judges the state in force and would
    // otherwise still see this feature as enabled.
    if (!enabled) cascade_unsatisfied_feature_requirements(*p, work);
    return selection_commit(*p, package_id, feature_id, work, selections, error);
}

bool ModPackageManager::set_feature_option(const std::string& package_id, const std::string& feature_id,
                                           const std::string& option_id, const std::string& value, std::string* error) {
    const ModPackage* p = selected_package(package_id);
    const ModFeature* f = p ? find_feature(*p, feature_id) : nullptr;
    const ModOption* o = p ? find_option(*p, feature_id, option_id) : nullptr;
    if (!f || !o || f->legacy) return set_error(error, "unknown feature option"), false;
    if (!valid_option_value(*o, value)) return set_error(error, "invalid feature option value"), false;
    ModSelection work = selection_or_empty(selections, package_id);
    work.features[feature_id].values[option_id] = value;
    // Another feature may require the old value. If A requires B with mode = high and mode becomes
    // low, A is switched off and the edit goes through. The cascade handles requires_feature
    // constraints only, so a broken ordered_integer constraint instead makes the commit below
    // refuse the edit.
    cascade_unsatisfied_feature_requirements(*p, work);
    return selection_commit(*p, package_id, feature_id, work, selections, error);
}

bool ModPackageManager::set_feature_resource_path(const std::string& package_id, const std::string& feature_id,
                                                  const std::string& resource_id, const fs::path& path,
                                                  std::string* error) {
    const ModPackage* p = selected_package(package_id);
    const ModFeature* f = p ? find_feature(*p, feature_id) : nullptr;
    const ModResource* r = p ? find_resource(*p, feature_id, resource_id) : nullptr;
    if (!f || !r || f->legacy) return set_error(error, "unknown feature resource"), false;
    if (path.empty()) return set_error(error, "resource path is empty"), false;
    bool folder = r->format == "folder" || r->format == "directory";
    std::error_code ec;
    // The error_code overload does not throw. A missing or unreadable path yields a status that is
    // neither directory nor regular file, so the test below rejects it without reading ec.
    fs::file_status st = fs::status(path, ec);
    if (folder ? !fs::is_directory(st) : !fs::is_regular_file(st))
        return set_error(error,
                         folder ? "selected resource path is not a directory" : "selected resource path is not a file"),
               false;
    // A shared source is bound by its name, not by package and feature, so one choice serves every
    // resource naming the same shared_source. feature_resource_path consults this table before any
    // per-feature path.
    if (!r->shared_source.empty()) {
        sources[r->shared_source] = path;
        return true;
    }
    selections[package_id].features[feature_id].resources[resource_id] = mod_path_text(path);
    return true;
}

// Registers a fallback path for a resource, kept apart from the user's selections and passed as
// the last choice to effective_resource_path. Resources with a shared source are refused. The file
// does not have to exist yet.
bool ModPackageManager::set_generated_feature_resource_default(const std::string& package_id,
                                                               const std::string& feature_id,
                                                               const std::string& resource_id, const fs::path& path,
                                                               std::string* error) {
    const ModPackage* p = selected_package(package_id);
    const ModResource* r = p ? find_resource(*p, feature_id, resource_id) : nullptr;
    if (!r || !r->shared_source.empty() || path.empty())
        return set_error(error, "invalid generated resource default"), false;
    std::string text = mod_path_text(path);
    // The text tests add to the std::filesystem ones because a drive prefix or a leading backslash
    // is an ordinary file name on POSIX systems. Checking the characters gives the same answer on
    // every platform.
    bool rooted =
        path.has_root_name() || path.has_root_directory() || text[0] == '\\' || (text.size() >= 2 && text[1] == ':');
    size_t start = 0;
    // Walks the components, splitting at both kinds of slash, and reuses rooted to mean
    // "rejected". For "a/b" it reads "a", then "b", finds no further separator and stops with
    // rooted still false. "a/../b" is rejected at "..", and "a//b" or "a/" at the empty component.
    while (!rooted) {
        size_t sep = text.find_first_of("/\\", start);
        std::string e = text.substr(start, sep == std::string::npos ? std::string::npos : sep - start);
        if (e.empty() || e == "." || e == "..") rooted = true;
        if (sep == std::string::npos) break;
        start = sep + 1;
    }
    if (rooted) return set_error(error, "generated resource default must stay relative to mods root"), false;
    std::error_code ec;
    // Made absolute at registration, so a later change of the working directory does not move a
    // default built from a relative root.
    fs::path absolute = fs::absolute(root / path, ec);
    if (ec) return set_error(error, ec.message()), false;
    generated_resource_defaults[{package_id, feature_id, resource_id}] = absolute;
    return true;
}

fs::path ModPackageManager::generated_resource_default(const std::string& package_id, const std::string& feature_id,
                                                       const std::string& resource_id) const {
    auto it = generated_resource_defaults.find({package_id, feature_id, resource_id});
    return it == generated_resource_defaults.end() ? fs::path() : it->second;
}

// All refusals come before anything is deleted. Stored selections are left alone, so a package
// whose last version goes away keeps its settings and then shows up in dormant_selections.
bool ModPackageManager::remove_version(const std::string& package_id, const std::string& version, std::string* error) {
    std::vector<ModResolution::ImplicitFeature> implicit;
    // Uses the effective selections so that features switched on only by another package's
    // requirement also protect their version.
    auto effective = effective_selections(&implicit, nullptr, nullptr);
    // Fills pkg with the version the selection resolves to, even when it returns false because no
    // feature is on. Legacy features and features on by default count too.
    auto any_enabled = [&](const std::string& id, const ModPackage*& pkg) {
        const ModSelection& sel = selection_or_empty(effective, id);
        pkg = find_selected(packages, id, sel);
        if (!pkg) return false;
        for (const auto& f : pkg->features)
            if (mod_feature_enabled_in(*pkg, sel, f)) return true;
        return false;
    };
    const ModPackage* pkg = nullptr;
    // Protects only the version in use. Other installed versions of the same package go on to the
    // dependency check below.
    if (any_enabled(package_id, pkg) && pkg->version == version) {
        // Tried before the general message so that the user learns which package and feature hold
        // this version in place.
        for (const auto& i : implicit)
            if (i.package_id == package_id)
                return set_error(error,
                                 "cannot remove a version required by " + i.required_by_package + "/" +
                                     i.required_by_feature),
                       false;
        return set_error(error, "cannot remove an active package version"), false;
    }
    for (const auto& [other_id, versions] : packages) {
        const ModPackage* other = nullptr;
        if (other_id == package_id || !any_enabled(other_id, other)) continue;
        // Refuses whenever an active package's dependency accepts this version, even if another
        // installed version would satisfy it as well.
        for (const auto& d : other->dependencies)
            if (d.id == package_id && version_satisfies(version, d.version))
                return set_error(error, "cannot remove a version required by " + other_id), false;
    }
    auto it = packages.find(package_id);
    if (it == packages.end() || !it->second.count(version))
        return set_error(error, "package version is not installed"), false;
    const ModPackage& target = it->second.at(version);
    if (target.origin == ModPackageOrigin::bundled)
        return set_error(error, "cannot remove a bundled package; it ships with the game"), false;
    std::error_code ec;
    // Files go before the catalog entry. If deletion fails, the entry is still there and the
    // removal can be tried again.
    fs::remove_all(target.directory, ec);
    if (ec) return set_error(error, "cannot remove package version: " + ec.message()), false;
    // Ends the life of target, which refers into this map, so it must not be used below.
    it->second.erase(version);
    // Drops the id along with its last version, so a lookup by id alone, as in set_enabled,
    // reports the package as not installed.
    if (it->second.empty()) packages.erase(it);
    return true;
}

std::vector<std::string> ModPackageManager::dormant_selections() const {
    std::vector<std::string> out;
    for (const auto& [id, sel] : selections) {
        auto it = packages.find(id);
        if (it == packages.end() || it->second.empty()) out.push_back(id);
    }
    return out;
}

// Looks at stored choices and defaults only. A feature that is on just because another package
// requires it gives false here; feature_implicitly_enabled covers that case.
bool ModPackageManager::feature_enabled(const std::string& package_id, const std::string& feature_id) const {
    const ModPackage* p = selected_package(package_id);
    const ModFeature* f = p ? find_feature(*p, feature_id) : nullptr;
    return f && mod_feature_enabled_in(*p, selection_or_empty(selections, package_id), *f);
}

// A feature that is already on by choice or default is not implicit, even if something requires
// it. Otherwise each call resolves all packages again, so a caller testing many features does
// better to fetch implicit_features once.
bool ModPackageManager::feature_implicitly_enabled(const std::string& package_id, const std::string& feature_id) const {
    if (feature_enabled(package_id, feature_id)) return false;
    for (const auto& i : implicit_features())
        if (i.package_id == package_id && i.feature_id == feature_id) return true;
    return false;
}

std::vector<ModResolution::ImplicitFeature> ModPackageManager::implicit_features() const {
    std::vector<ModResolution::ImplicitFeature> out;
    effective_selections(&out, nullptr, nullptr);
    return out;
}

// Returns a copy of the stored selections with cross-package requirements switched on, leaving the
// stored ones unchanged. Each output pointer may be null. A requirement that cannot be met is
// reported and skipped, and the feature asking for it stays enabled in the result.
std::map<std::string, ModSelection> ModPackageManager::effective_selections(
    std::vector<ModResolution::ImplicitFeature>* implicit, std::vector<ModResolution::Diagnostic>* diagnostics,
    std::vector<std::string>* messages) const {
    std::map<std::string, ModSelection> work = selections;
    std::set<std::tuple<std::string, std::string, std::string, std::string>> handled;
    // Enabling a feature can activate requirements of a package already visited. Say a, b and c
    // are visited in that order, c/x requires b/y and b/y requires a/z: pass one turns on y, pass
    // two turns on z, and pass three changes nothing and ends the loop.
    for (bool changed = true; changed && !packages.empty();) {
        changed = false;
        for (const auto& entry : packages) {
            const std::string& id = entry.first;  // a plain name, so the report below can capture it
            const ModPackage* p = find_selected(packages, id, selection_or_empty(work, id));
            if (!p) continue;
            for (const auto& r : p->requirements) {
                const ModFeature* f = find_feature(*p, r.feature);
                // Fetched again for each requirement, because an earlier one may have added this
                // package's entry to work, and an older reference could still point at the shared
                // empty selection.
                const ModSelection& mine = selection_or_empty(work, id);
                if (!f || !mod_feature_enabled_in(*p, mine, *f) || !conditions_match(*p, mine, r.feature, r.conditions))
                    continue;
                // Marks a requirement as dealt with so that later passes do not report it twice.
                // It has to come after the test above: a requirement whose feature is still off
                // stays unmarked and can be taken up once a later pass enables it.
                if (!handled.insert({id, r.feature, r.package, r.requires_feature}).second) continue;
                auto report = [&](const std::string& m) {
                    std::string text =
                        id + "/" + r.feature + " requires " + r.package + "/" + r.requires_feature + ", but " + m;
                    if (messages) messages->push_back(text);
                    if (diagnostics)
                        diagnostics->push_back({text, "requirement:" + r.package + "/" + r.requires_feature, id,
                                                r.feature, r.package, r.requires_feature});
                };
                auto cat = packages.find(r.package);
                if (cat == packages.end() || cat->second.empty()) {
                    report("package " + r.package + " is not in this build's mod catalog");
                    continue;
                }
                // Only the version the selection resolves to is considered. If it does not fit,
                // the requirement is reported; no other installed version is tried.
                const ModPackage* q = find_selected(packages, r.package, selection_or_empty(work, r.package));
                if (!q) {
                    report("the selected version of " + r.package + " is not installed");
                    continue;
                }
                if (!version_satisfies(q->version, r.version)) {
                    report(r.package + " " + q->version + " does not satisfy " + r.version);
                    continue;
                }
                const ModFeature* b = find_feature(*q, r.requires_feature);
                if (!b || b->legacy) {
                    report(r.package + " " + q->version + " has no feature " + r.requires_feature);
                    continue;
                }
                // Requirements are applied to a copy so that a failure halfway through leaves work
                // untouched.
                ModSelection copy = selection_or_empty(work, r.package);
                if (mod_feature_enabled_in(*q, copy, *b)) continue;
                // Overrides even an explicit "off" from the user, though only in the returned map.
                copy.features[b->id].enabled = true;
                copy.features[b->id].enabled_explicit = true;
                std::set<std::string> under_way;
                std::string why;
                if (!apply_feature_requirements(*q, copy, b->id, under_way, &why)) {
                    report(why);
                    continue;
                }
                work[r.package] = std::move(copy);
                // Records just the feature named by the requirement and who asked for it. Features
                // that apply_feature_requirements switched on beside it are not listed.
                if (implicit) implicit->push_back({r.package, b->id, id, r.feature});
                changed = true;
            }
        }
    }
    return work;
}

std::string ModPackageManager::feature_option_value(const std::string& package_id, const std::string& feature_id,
                                                    const std::string& option_id) const {
    const ModPackage* p = selected_package(package_id);
    return p ? effective_option_value(*p, selection_or_empty(selections, package_id), feature_id, option_id) : "";
}

// Reads the resolution's selections, so option values written by requirements are visible, whereas
// the overload above sees only stored choices and defaults. The package version still comes from
// the stored selections.
std::string ModPackageManager::feature_option_value(const ModResolution& resolution, const std::string& package_id,
                                                    const std::string& feature_id, const std::string& option_id) const {
    const ModPackage* p = selected_package(package_id);
    return p ? effective_option_value(*p, selection_or_empty(resolution.selections, package_id), feature_id, option_id)
             : "";
}

// Tests the resource's conditions only, not whether the feature is enabled. A resource without
// conditions is active.
bool ModPackageManager::feature_resource_active(const std::string& package_id, const std::string& feature_id,
                                                const std::string& resource_id) const {
    const ModPackage* p = selected_package(package_id);
    const ModResource* r = p ? find_resource(*p, feature_id, resource_id) : nullptr;
    return r && conditions_match(*p, selection_or_empty(selections, package_id), feature_id, r->conditions);
}

// The order is the user's own path, then the file shipped in the package, then the generated
// default. The user's path is returned without looking at the disk, so it may have disappeared
// since it was chosen.
fs::path effective_resource_path(const ModPackage& package, const ModSelection& selection,
                                 const std::string& feature_id, const std::string& resource_id,
                                 const fs::path& generated_default) {
    const ModFeature* f = find_feature(package, feature_id);
    if (!f || f->legacy) return {};
    if (const ModFeatureSelection* fsel = find_feature_selection(package, selection, feature_id)) {
        auto it = fsel->resources.find(resource_id);
        if (it != fsel->resources.end() && !it->second.empty()) return selection_path(it->second);
    }
    const ModResource* r = find_resource(package, feature_id, resource_id);
    if (r && !r->default_path.empty() && !package.directory.empty()) {
        fs::path candidate = package.directory / selection_path(r->default_path);
        bool folder = r->format == "folder" || r->format == "directory";
        std::error_code ec;
        fs::file_status st = fs::status(candidate, ec);
        bool kind = folder ? fs::is_directory(st) : fs::is_regular_file(st);
        // The packaged file must have the right kind and pass the containment check against the
        // package directory. A declared default that fails either test gives an empty path and
        // does not fall through to the generated one.
        if (kind && !canonical_contained_path(package.directory, candidate).empty()) return candidate;
        return {};
    }
    return generated_default;
}

fs::path ModPackageManager::feature_resource_path(const std::string& package_id, const std::string& feature_id,
                                                  const std::string& resource_id) const {
    const ModPackage* p = selected_package(package_id);
    if (!p) return {};
    const ModResource* r = find_resource(*p, feature_id, resource_id);
    if (r && !r->shared_source.empty()) {
        auto bound = sources.find(r->shared_source);
        if (bound != sources.end()) return bound->second;
        // With no direct binding, a path known to any package for the same shared source will do.
        // Packages without a stored selection are skipped, and the first non-empty path wins.
        // Whether the other feature is enabled plays no part.
        for (const auto& [id, versions] : packages) {
            const ModPackage* q = selected_package(id);
            auto sel = selections.find(id);
            if (!q || sel == selections.end()) continue;
            for (const auto& other : q->resources) {
                if (other.shared_source != r->shared_source) continue;
                fs::path found = effective_resource_path(*q, sel->second, other.feature, other.id,
                                                         generated_resource_default(id, other.feature, other.id));
                if (!found.empty()) return found;
            }
        }
        return {};
    }
    // Resources without a shared source, and unknown ones, are resolved from this package alone.
    return effective_resource_path(*p, selection_or_empty(selections, package_id), feature_id, resource_id,
                                   generated_resource_default(package_id, feature_id, resource_id));
}

}  // namespace PSXVantroV4
