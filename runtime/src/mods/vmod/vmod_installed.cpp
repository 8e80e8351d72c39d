// The .vmod catalog as the launcher and psxv-dev list it: each installed
// version read on its own, so one unreadable manifest is named and the others
// still listed; and the removal of one installed version.
#include <algorithm>
#include <fstream>

#include "mods/vmod/vmod_runtime.h"
#include "mods/vmod/vmod_session.h"

namespace PSXVantroV4 {

namespace fs = std::filesystem;

namespace {

// Lists and removes package versions stored as packages/id/version below the session root. Listing
// walks both folder levels through folders, which skips links, gives an empty list for an
// unreadable directory and sorts by path, so "1.10" comes before "1.9". Each manifest is read into
// a fresh Package, and the user's state serves only to tell whether it is enabled. Removal builds
// the same path from id and version and checks it before deleting.
std::vector<fs::path> folders(const fs::path& dir) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (!it->is_symlink(ec) && it->is_directory(ec)) out.push_back(it->path());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

// failed may be null; refused manifests are then left out without a word.
std::vector<VmodInstalled> vmod_installed_packages(const fs::path& mods_root, std::vector<std::string>* failed) {
    VantroMod::Runtime r;
    r.root = vmod_session_root(mods_root);
    std::ifstream state(r.root / "state.toml", std::ios::binary);
    if (state) VantroMod::read_state(r, state);
    std::vector<VmodInstalled> out;
    for (const fs::path& id : folders(r.root / "packages")) {
        for (const fs::path& v : folders(id)) {
            const fs::path manifest = v / "manifest.toml";
            std::error_code ec;
            // symlink_status does not follow links, so a linked manifest is passed over like a
            // missing one, with no entry in failed.
            if (!fs::is_regular_file(fs::symlink_status(manifest, ec))) continue;
            VantroMod::Package p;
            std::string why;
            if (!VantroMod::read_manifest(manifest, p, why)) {
                if (failed) failed->push_back(VantroMod::path_utf8(manifest) + ": " + why);
                continue;
            }
            // vmod_remove_package finds a version by its folder names, so a listed id and version
            // must equal them.
            if (id.filename().string() != p.id || v.filename().string() != p.version) {
                if (failed)
                    failed->push_back(VantroMod::path_utf8(manifest) +
                                      ": its folder does not match the manifest's id and version");
                continue;
            }
            VmodInstalled& e = out.emplace_back();
            e.id = p.id, e.version = p.version, e.name = p.name.empty() ? p.id : p.name;
            e.author = p.author, e.description = p.description, e.license = p.license;
            // One feature in force is enough to mark the whole version enabled.
            for (const auto& f : p.features) e.enabled = VantroMod::in_force(r, p, f) || e.enabled;
        }
    }
    return out;
}

bool vmod_remove_package(const fs::path& mods_root, const std::string& id, const std::string& version,
                         std::string* error) {
    const fs::path packages = vmod_session_root(mods_root) / "packages";
    const fs::path dest = packages / VantroMod::utf8_path(id) / VantroMod::utf8_path(version);
    std::error_code ec;
    // An id such as ".." could lead out of packages, hence the inside test. The link tests keep
    // the deletion from working through a linked folder, and inside also fails when packages does
    // not exist.
    if (id.empty() || version.empty() || !VantroMod::inside(packages, dest) ||
        VantroMod::is_link(packages / VantroMod::utf8_path(id)) || VantroMod::is_link(dest) ||
        !fs::is_directory(fs::symlink_status(dest, ec))) {
        if (error) *error = "no .vmod package " + id + " " + version + " is installed";
        return false;
    }
    fs::remove_all(dest, ec);
    if (ec) {
        if (error) *error = "cannot remove " + VantroMod::path_utf8(dest) + ": " + ec.message();
        return false;
    }
    // The package's folder goes too once no version is left in it.
    fs::remove(dest.parent_path(), ec);
    // ec is ignored here: fs::remove refuses a folder that still holds another version, and that
    // is no failure.
    return true;
}

}  // namespace PSXVantroV4
