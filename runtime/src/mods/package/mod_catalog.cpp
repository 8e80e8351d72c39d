// The package catalog: the legacy folder's migration, the walk of the
// bundled and installed folders and the removal of developer features.
#include <algorithm>
#include <set>

#include "mods/package/mod_package_manager.h"

namespace PSXVantroV4 {

namespace fs = std::filesystem;

// Forgets everything tied to the old root but reads nothing from the new one, so the catalog stays
// empty until scan() runs. Old scan warnings also last until then.
void ModPackageManager::set_root(fs::path new_root) {
    root = std::move(new_root);
    packages.clear();
    selections.clear();
    sources.clear();
    generated_resource_defaults.clear();
}

// Migration comes first so that versions moved out of the legacy folder are found by this same
// scan. A listing error in the bundled root returns before the installed root is read.
bool ModPackageManager::scan(std::string* error) {
    packages.clear();
    scan_warnings.clear();
    migrate_legacy_root();
    if (!scan_root(bundled_root(), ModPackageOrigin::bundled, error)) return false;
    // Flagged from the shipped ids as a whole, so the flag does not depend on
    // the order the folder lists its versions in.
    std::set<std::string> shipped;
    // Must run between the two scans: once installed packages join the map, its keys no longer
    // tell which ids were shipped.
    for (const auto& [id, versions] : packages) shipped.insert(id);
    bool ok = scan_root(installed_root(), ModPackageOrigin::installed, error);
    // The match is by id alone: with 1.0 bundled and 2.0 installed under one id, the 2.0 entry is
    // flagged. This runs even when the installed scan failed, since the packages it did read stay
    // in the map.
    for (auto& [id, versions] : packages)
        for (auto& [version, package] : versions)
            package.installed_version_shadows_bundled =
                package.origin == ModPackageOrigin::installed && shipped.count(id);
    return ok;
}

namespace {

// Folders directly inside folder; stops at the first error, left in ec.
std::vector<fs::path> catalog_subfolders(const fs::path& folder, std::error_code& ec) {
    std::vector<fs::path> out;
    // An error from an earlier listing must survive: opening the iterator would reset ec on
    // success. Callers share one ec across nested loops, so after a failure the remaining calls
    // return nothing and the error reaches their final check.
    if (ec) return out;
    fs::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        // A separate code lets an entry whose type cannot be read be skipped without ending the
        // walk.
        std::error_code type_ec;
        if (it->is_directory(type_ec)) out.push_back(it->path());
    }
    // Directory order is unspecified; sorting keeps the processing and warning order the same
    // between runs.
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

void ModPackageManager::migrate_legacy_root() {
    fs::path legacy = root / "packages";
    std::error_code ec;
    if (!fs::exists(legacy, ec) || ec) return;
    int failures = 0;
    for (const fs::path& p : catalog_subfolders(legacy, ec)) {
        for (const fs::path& v : catalog_subfolders(p, ec)) {
            fs::path id = p.filename(), version = v.filename();
            std::error_code ignored;
            // A version already present under either root wins, and the legacy copy is deleted,
            // not merged.
            if (fs::exists(bundled_root() / id / version, ignored) ||
                fs::exists(installed_root() / id / version, ignored)) {
                fs::remove_all(v, ignored);
                continue;
            }
            std::error_code mk;
            fs::create_directories(installed_root() / id, mk);
            if (mk) {
                ++failures;
                continue;
            }
            std::error_code mv;
            // A rename cannot cross file systems, hence the recursive copy as a second attempt.
            fs::rename(v, installed_root() / id / version, mv);
            if (!mv) continue;
            std::error_code cp;
            fs::copy(v, installed_root() / id / version, fs::copy_options::recursive, cp);
            if (cp) ++failures;
            else fs::remove_all(v, ignored);
        }
    }
    // ec is tested too because a listing that broke off counts no failure, yet may have left
    // versions unvisited.
    if (failures == 0 && !ec) {
        std::error_code ignored;
        fs::remove_all(legacy, ignored);
        return;
    }
    scan_warnings.push_back(mod_path_text(legacy) + ": could not migrate " + std::to_string(failures) +
                            " package version(s) to " + mod_path_text(installed_root()) +
                            "; the old catalog was left in place");
}

// A missing folder counts as an empty one. A bad package costs only a warning and is skipped; just
// a listing error makes the scan fail, and packages stored before it remain.
bool ModPackageManager::scan_root(const fs::path& folder, ModPackageOrigin origin, std::string* error) {
    std::error_code ec;
    if (!fs::exists(folder, ec) || ec) return true;
    for (const fs::path& p : catalog_subfolders(folder, ec)) {
        for (const fs::path& v : catalog_subfolders(p, ec)) {
            fs::path manifest = v / "manifest.toml";
            std::error_code ignored;
            if (!fs::exists(manifest, ignored)) continue;
            ModPackage package;
            std::string why;
            if (!read_manifest(manifest, package, &why)) {
                // The reader's message already starts with the manifest's path.
                scan_warnings.push_back(why);
                continue;
            }
            // Folder names must equal the manifest's own id and version, so two folders under one
            // root cannot claim the same map slot.
            if (package.id != mod_path_text(p.filename()) || package.version != mod_path_text(v.filename())) {
                scan_warnings.push_back(mod_path_text(manifest) + ": package path does not match manifest id/version");
                continue;
            }
            if (std::find(excluded_package_ids.begin(), excluded_package_ids.end(), package.id) !=
                excluded_package_ids.end())
                continue;
            if (!include_developer_features && !strip_developer_features(package)) continue;
            package.origin = origin;
            // The keys are copied out before the package is moved from. An equal id and version
            // from a later root replaces the earlier entry, so an installed copy takes the place
            // of a bundled one.
            std::string id = package.id, version = package.version;
            packages[id][version] = std::move(package);
        }
    }
    if (ec) {
        set_error(error, "cannot scan packages: " + ec.message());
        return false;
    }
    return true;
}

// Returns whether any feature is left; on false the caller drops the package without a warning. A
// package that had no features to begin with is dropped the same way.
bool ModPackageManager::strip_developer_features(ModPackage& package) {
    std::set<std::string> dev;
    for (const auto& f : package.features)
        if (f.channel == ModChannel::developer) dev.insert(f.id);
    if (dev.empty()) return !package.features.empty();
    // Records name their feature by id, so everything owned by a removed feature has to go with it
    // or it would point at a feature that no longer exists.
    auto owned = [&](const auto& record) { return dev.count(record.feature) != 0; };
    std::erase_if(package.features, [&](const ModFeature& f) { return dev.count(f.id) != 0; });
    std::erase_if(package.options, owned);
    std::erase_if(package.constraints, owned);
    std::erase_if(package.requirements, owned);
    std::erase_if(package.patches, owned);
    std::erase_if(package.overlays, owned);
    std::erase_if(package.plugins, owned);
    std::erase_if(package.resources, owned);
    return !package.features.empty();
}

}  // namespace PSXVantroV4
