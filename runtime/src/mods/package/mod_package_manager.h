// The mod package manager: the catalog of shipped and installed package
// versions below one mods root, the user's selection and its state.toml,
// ZIP installation and resolution into one plan.
#pragma once
#include <set>
#include <tuple>

#include "mods/package/mod_package.h"
#include "mods/package/mod_resolution.h"

namespace PSXVantroV4 {

// Holds the package catalog and the user's selections, and declares the rules that turn them into
// a plan for one game image. Catalog, selections and generated resource defaults are public
// members, so resolution sees whatever was last put there. Resolution is const and works on a
// separate map of effective selections, which leaves the saved ones as they were. The free
// functions take a package and a selection explicitly, so the same rules serve saved and effective
// selections alike. A plan points back into the catalog, so the catalog entries it names have to
// outlive it.
struct ModPrepareContext {
    // Not owned: the package record has to outlive the context. It is null until the caller fills
    // it in.
    const ModPackage* package = nullptr;
    std::string feature_id;
    std::filesystem::path source_disc;
    std::filesystem::path cache_dir;
    std::filesystem::path game_dir;
    std::map<std::string, std::filesystem::path> inputs;
    std::function<bool(float, const std::string&)> progress;
};

class ModPackageManager {
  public:
    using ResourceKey = std::tuple<std::string, std::string, std::string>;
    using Progress = std::function<bool(float, const std::string&)>;

    // Only stores the path; nothing is read from disk here. With the default empty root the two
    // folders below become the relative paths "installed" and "bundled".
    explicit ModPackageManager(std::filesystem::path root = {}) : root(std::move(root)) {}

    // Built from root on each call, so a changed root takes effect at once and no stored copy can
    // go stale.
    std::filesystem::path installed_root() const { return root / "installed"; }
    std::filesystem::path bundled_root() const { return root / "bundled"; }

    // Catalog.
    void set_root(std::filesystem::path new_root);
    bool scan(std::string* error);
    // Static, with the record passed by non-const reference, so it works on a package that is not
    // in the catalog yet.
    static bool strip_developer_features(ModPackage& package);
    static bool read_manifest(const std::filesystem::path& path, ModPackage& out, std::string* error);
    bool install_archive(const std::filesystem::path& archive, std::string* package_id, std::string* version,
                         std::string* error);

    // Selection file.
    bool save_state(std::string* error) const;
    bool load_state(std::string* error);
    // The selection from the text of a state file (path names it in messages).
    bool load_state_text(const std::string& text, const std::filesystem::path& path, std::string* error);
    bool quick_visible(const std::string& package_id, const std::string& feature_id) const;
    bool set_quick_visible(const std::string& package_id, const std::string& feature_id, bool visible,
                           std::string* error);
    const ModFeature* selected_feature(const std::string& package_id, const std::string& feature_id) const;
    static std::string quote_toml(std::string_view text);

    // Selection editing; memory only, the caller saves.
    bool remove_version(const std::string& package_id, const std::string& version, std::string* error);
    bool set_enabled(const std::string& package_id, bool enabled, std::string* error);
    bool select_version(const std::string& package_id, const std::string& version, std::string* error);
    bool set_option(const std::string& package_id, const std::string& option_id, const std::string& value,
                    std::string* error);
    bool set_feature_enabled(const std::string& package_id, const std::string& feature_id, bool enabled,
                             std::string* error);
    bool set_feature_option(const std::string& package_id, const std::string& feature_id, const std::string& option_id,
                            const std::string& value, std::string* error);
    bool set_feature_resource_path(const std::string& package_id, const std::string& feature_id,
                                   const std::string& resource_id, const std::filesystem::path& path,
                                   std::string* error);
    bool set_generated_feature_resource_default(const std::string& package_id, const std::string& feature_id,
                                                const std::string& resource_id, const std::filesystem::path& path,
                                                std::string* error = nullptr);
    // Resolution passes this result to effective_resource_path as the generated default for a plan
    // resource.
    std::filesystem::path generated_resource_default(const std::string& package_id, const std::string& feature_id,
                                                     const std::string& resource_id) const;

    // Queries.
    const ModPackage* selected_package(const std::string& package_id) const;
    std::vector<std::string> dormant_selections() const;
    bool feature_enabled(const std::string& package_id, const std::string& feature_id) const;
    bool feature_implicitly_enabled(const std::string& package_id, const std::string& feature_id) const;
    std::vector<ModResolution::ImplicitFeature> implicit_features() const;
    // The three lists are outputs beside the returned map. Resolution passes its own implicit
    // features, diagnostics and errors here, so one entry in messages is enough to stop a plan
    // from being built.
    std::map<std::string, ModSelection> effective_selections(std::vector<ModResolution::ImplicitFeature>* implicit,
                                                             std::vector<ModResolution::Diagnostic>* diagnostics,
                                                             std::vector<std::string>* messages) const;
    std::string feature_option_value(const std::string& package_id, const std::string& feature_id,
                                     const std::string& option_id) const;
    // Takes a finished resolution instead of the saved state. The selections in a resolution are
    // filled only on success; after a failure that map is empty, and ok tells the two cases apart.
    std::string feature_option_value(const ModResolution& resolution, const std::string& package_id,
                                     const std::string& feature_id, const std::string& option_id) const;
    bool feature_resource_active(const std::string& package_id, const std::string& feature_id,
                                 const std::string& resource_id) const;
    std::filesystem::path feature_resource_path(const std::string& package_id, const std::string& feature_id,
                                                const std::string& resource_id) const;

    // Resolution and media preparation.
    ModResolution resolve(const std::string& game_id, const std::string& exe_sha256, const std::string& disc_sha256,
                          bool defer_prepared_media) const;
    bool prepare_resources(const std::string& game_id, const std::filesystem::path& source_disc,
                           const std::filesystem::path& cache_dir, std::string* error, bool use_alternate,
                           const Progress& progress);

    // The key is three strings because a resource id is unique only within its feature, and
    // lookups name package, feature and resource together.
    std::map<ResourceKey, std::filesystem::path> generated_resource_defaults;
    std::filesystem::path root;
    bool include_developer_features = false;
    std::vector<std::string> scan_warnings;
    // Package id, then version text, then the record. The inner map sorts versions as text, which
    // puts "10.0.0" before "9.0.0", so its last entry is not necessarily the newest and
    // find_selected has to compare semantically. Plans keep raw pointers to these records, so
    // erasing or replacing an entry invalidates plans that name it.
    ModCatalog packages;
    std::vector<std::string> excluded_package_ids;
    // Keyed by package id. An entry may name a package that the catalog lacks: resolution walks
    // the catalog, so such an entry adds neither content nor an error during activation.
    std::map<std::string, ModSelection> selections;
    std::map<std::string, bool> quick_mods;
    std::map<std::string, std::filesystem::path> sources;

  private:
    void migrate_legacy_root();
    // The origin is a parameter so that one routine can serve both the bundled and the installed
    // folder.
    bool scan_root(const std::filesystem::path& folder, ModPackageOrigin origin, std::string* error);
};

// Selection rules shared by editing, queries and resolution.
const ModFeatureSelection* find_feature_selection(const ModPackage& package, const ModSelection& selection,
                                                  const std::string& feature_id);
// Resolution asks this about each feature of a package. One enabled feature is enough for the
// package to be considered, and a feature that is off contributes no overlays, plugins or
// resources.
bool mod_feature_enabled_in(const ModPackage& package, const ModSelection& selection, const ModFeature& feature);
std::string effective_option_value(const ModPackage& package, const ModSelection& selection,
                                   const std::string& feature_id, const std::string& option_id);
// feature_id gives the feature in whose context the conditions are read. Derived discs carry no
// feature of their own, so resolution passes "legacy" for them.
bool conditions_match(const ModPackage& package, const ModSelection& selection, const std::string& feature_id,
                      const ModConditions& conditions);
bool runtime_constraint_satisfied(const ModPackage& package, const ModSelection& selection,
                                  const ModConstraint& constraint, std::string* message);
// On failure feature_out and message say what broke. Validation joins them into "package/feature:
// message".
bool package_constraints_satisfied(const ModPackage& package, const ModSelection& selection, std::string* feature_out,
                                   std::string* message);
// The selection is changed in place, so a caller that may need to back out has to work on a copy.
bool apply_feature_requirements(const ModPackage& package, ModSelection& selection, const std::string& feature_id,
                                std::set<std::string>& under_way, std::string* message);
void cascade_unsatisfied_feature_requirements(const ModPackage& package, ModSelection& selection);
// An empty result means that no file is chosen. Resolution treats that as an error only for a
// required resource or when an overlay needs the bytes.
std::filesystem::path effective_resource_path(const ModPackage& package, const ModSelection& selection,
                                              const std::string& feature_id, const std::string& resource_id,
                                              const std::filesystem::path& generated_default);
std::filesystem::path canonical_contained_path(const std::filesystem::path& root,
                                               const std::filesystem::path& candidate);
std::string mod_feature_status_text(const std::filesystem::path& game_folder, std::string_view status_file);

// Patch writes of one active declarative package, appended to the resolution.
void mod_patch_writes(const ModPackage& package, const ModSelection& selection, ModResolution& resolution);

}  // namespace PSXVantroV4
