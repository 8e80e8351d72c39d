// The generic runtime's catalog below <root>/packages, its selection file
// state.toml and initialisation.
#include <fstream>
#include <istream>
#include <sstream>

#include "common/text.h"
#include "mods/vmod/vmod_runtime.h"

namespace VantroMod {

namespace fs = std::filesystem;

namespace {

bool scan_fail(std::string& error, const std::string& message) {
    error = message;
    return false;
}

}  // namespace

// Rebuilds the catalog from packages/<id>/<version>/manifest.toml. It is cleared first and filled
// as folders are read, so a failure leaves it empty or partial and callers must not go on using
// it.
bool scan(Runtime& r, std::string& error) {
    r.catalog.clear();
    std::error_code ec;
    fs::create_directories(r.root, ec);
    if (ec) return scan_fail(error, "cannot create mods root: " + ec.message());
    const fs::path packages = r.root / "packages";
    if (is_link(packages) || !inside(r.root, packages))
        return scan_fail(error, "package catalog must be inside the mods directory");
    fs::create_directories(packages, ec);
    if (ec) return scan_fail(error, "cannot create mods directory: " + ec.message());
    // Lists a folder completely before its entries are examined. It shares ec with the code around
    // it, so the message after a failed listing can use ec directly.
    auto listing = [&](const fs::path& dir, std::vector<fs::directory_entry>& out) {
        out.clear();
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) out.push_back(*it);
        return !ec;
    };
    std::vector<fs::directory_entry> ids, versions;
    if (!listing(packages, ids)) return scan_fail(error, "cannot scan mods directory: " + ec.message());
    for (const auto& id : ids) {
        // Tested before is_directory, which follows links and would accept a link to a folder.
        if (id.is_symlink(ec)) return scan_fail(error, "package directories cannot be links");
        // Stray files beside the package folders are ignored, not treated as errors.
        if (!id.is_directory(ec)) continue;
        if (!listing(id.path(), versions)) return scan_fail(error, "cannot scan mods directory: " + ec.message());
        for (const auto& v : versions) {
            if (v.is_symlink(ec)) return scan_fail(error, "package versions cannot be links");
            if (!v.is_directory(ec)) continue;
            const fs::path manifest = v.path() / "manifest.toml";
            if (is_link(manifest)) return scan_fail(error, "manifest cannot be a link");
            // A version folder without a manifest is skipped, whereas a manifest that cannot be
            // read fails the whole scan.
            if (!fs::is_regular_file(manifest, ec)) continue;
            Package p;
            if (!read_manifest(manifest, p, error)) return false;
            // The folder names must equal the manifest's id and version, so a package foo at 1.0
            // has to be in packages/foo/1.0. This also means no two folders can claim the same
            // catalog slot.
            if (id.path().filename().string() != p.id || v.path().filename().string() != p.version)
                return scan_fail(error, "package directory does not match manifest: " + path_utf8(manifest));
            p.directory = v.path();
            std::string pid = p.id, version = p.version;
            r.catalog[pid][version] = std::move(p);
        }
    }
    return true;
}

// A small line reader for what state_text writes, not a full TOML parser. Lines it does not
// recognise are skipped without an error. The order of keys matters: a table's id lines must come
// before the values that belong to them.
void read_state(Runtime& r, std::istream& in) {
    enum class Section { none, package, feature, values, resource } section = Section::none;
    std::string package, feature, resource, raw;
    // Both helpers use operator[], so calling one creates the entry if it is missing; that is why
    // some calls below ignore the result.
    auto package_entry = [&]() -> PackageSelection& { return r.selection[package]; };
    auto feature_entry = [&]() -> FeatureSelection& { return r.selection[package].features[feature]; };
    while (std::getline(in, raw)) {
        std::string t = text_trim(strip_comment(raw));
        if (t == "[[package]]" || t == "[[feature]]" || t == "[[resource]]") {
            section = t == "[[package]]" ? Section::package : t == "[[feature]]" ? Section::feature : Section::resource;
            package.clear();
            // Each new table forgets the names of the one before, so a table lacking its ids
            // cannot change the previous package or feature.
            feature.clear();
            resource.clear();
            continue;
        }
        if (t == "[feature.values]") {
            // Unlike the tables above, this header keeps package and feature, because the values
            // belong to the feature just read.
            section = Section::values;
            continue;
        }
        // Splits at the first equals sign, so a value such as "a=b" keeps its own.
        size_t eq = t.find('=');
        if (eq == std::string::npos) continue;
        const std::string k = text_trim(std::string_view(t).substr(0, eq));
        const std::string v = text_trim(std::string_view(t).substr(eq + 1));
        std::string s;
        bool b = false;
        switch (section) {
        // The format_version line comes before any table, lands here and is ignored.
        case Section::none: break;
        case Section::package:
            if (k == "id" && parse_string(v, s)) {
                package = s;
                // The id alone creates a selection; its version stays as constructed until a
                // version line follows.
                package_entry();
            } else if (k == "version" && !package.empty() && parse_string(v, s)) {
                package_entry().version = s;
            }
            break;
        case Section::feature:
        case Section::resource:
            if (k == "package_id" && parse_string(v, s)) {
                package = s;
                package_entry();
            } else if (k == (section == Section::feature ? "id" : "feature_id") && parse_string(v, s)) {
                // A feature table names its feature with id, a resource table with feature_id. The
                // entry is created only once the package is known.
                feature = s;
                if (!package.empty()) feature_entry();
            } else if (section == Section::feature && k == "enabled" && parse_bool(v, b)) {
                if (!package.empty() && !feature.empty()) {
                    feature_entry().enabled = b;
                    // Set for any readable enabled line, true or false, so an explicit "off" is
                    // recorded as a choice too.
                    feature_entry().user_set = true;
                }
            } else if (section == Section::resource && k == "id" && parse_string(v, s)) {
                resource = s;
                // A resource table may omit feature_id; the feature is then the first in the
                // selected package that declares this resource id. That lookup needs the catalog
                // and the package's version, so scan must run before this reader and the package
                // tables must come first in the file.
                if (!package.empty() && feature.empty())
                    if (const Package* p = selected_package(r, package))
                        for (const Resource& res : p->resources)
                            if (res.id == resource) {
                                feature = res.feature;
                                break;
                            }
                if (!package.empty() && !feature.empty()) feature_entry().resources[resource];
            } else if (section == Section::resource && k == "path" && parse_string(v, s)) {
                // A path line that comes before its id is dropped, because the resource name is
                // still empty.
                if (!package.empty() && !feature.empty() && !resource.empty()) feature_entry().resources[resource] = s;
            }
            break;
        case Section::values:
            if (!package.empty() && !feature.empty() && parse_string(v, s)) feature_entry().values[k] = s;
            break;
        }
    }
}

// Writes the selection in the form read_state accepts, with all package tables first so that
// versions are known before any feature or resource is read.
std::string state_text(const Runtime& r) {
    std::ostringstream out;
    out << "format_version = 1\n";
    for (const auto& [id, sel] : r.selection)
        out << "\n[[package]]\nid = " << quote_toml(id) << "\nversion = " << quote_toml(sel.version) << '\n';
    for (const auto& [id, sel] : r.selection)
        for (const auto& [fid, f] : sel.features) {
            out << "\n[[feature]]\npackage_id = " << quote_toml(id) << "\nid = " << quote_toml(fid)
                << "\nenabled = " << (f.enabled ? "true" : "false") << '\n';
            // The values must directly follow their feature table, and before the resources:
            // read_state attaches them to the last feature named, and a resource header clears
            // that name.
            if (!f.values.empty()) {
                out << "\n[feature.values]\n";
                for (const auto& [k, v] : f.values) out << k << " = " << quote_toml(v) << '\n';
            }
            // Resources with an empty path are not written, so they come back from the file as
            // having no entry.
            for (const auto& [rid, path] : f.resources)
                if (!path.empty())
                    out << "\n[[resource]]\npackage_id = " << quote_toml(id) << "\nfeature_id = " << quote_toml(fid)
                        << "\nid = " << quote_toml(rid) << "\npath = " << quote_toml(path) << '\n';
        }
    return out.str();
}

bool mod_runtime_initialize(const fs::path& root, const std::string& game_id, const std::string& rom_sha256,
                            std::string* error) {
    Runtime& r = active();
    // Done while the old state is still in place, before the reset below discards it.
    internal_mod_runtime_deactivate();
    // Plugin registrations and reset callbacks are the two things carried across the reset.
    // Everything else, including catalog, selection and commit result, starts afresh.
    auto plugins = std::move(r.registered_plugins);
    auto resets = std::move(r.reset_callbacks);
    r = Runtime{};
    r.registered_plugins = std::move(plugins);
    r.reset_callbacks = std::move(resets);
    r.root = root;
    r.game_id = game_id;
    r.rom_sha256 = rom_sha256;
    auto fail = [&](const std::string& message) {
        r.last_error = message;
        if (error) *error = message;
        return false;
    };
    // A failure from here on returns before initialized is set, so install and commit refuse to
    // work on the half-built runtime.
    if (game_id.empty() || !valid_sha256(rom_sha256)) return fail("Invalid mod target identity");
    std::string why;
    if (!scan(r, why)) return fail(why);
    r.selection.clear();
    std::error_code ec;
    const fs::path state = root / "state.toml";
    // A missing state file is normal and means an empty selection. A link that points nowhere
    // counts as present, so it fails at the open instead of being taken for a first run.
    if (fs::exists(fs::symlink_status(state, ec))) {
        std::ifstream in(state, std::ios::binary);
        if (!in) return fail("cannot read mod state");
        read_state(r, in);
    }
    // Conflicts do not fail initialisation; they stay in validation for the diagnostic calls, and
    // it is commit that refuses them.
    r.validation = validate(r);
    r.initialized = true;
    r.last_error.clear();
    return true;
}

}  // namespace VantroMod
