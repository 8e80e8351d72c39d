// ZIP package installation: every entry unpacked into a private staging
// folder, the manifest read there, then one rename into installed/<id>/<version>.
#include "mods/package/mod_package_manager.h"
#include "mods/package/mod_zip.h"
#include "mods/vmod/vmod_runtime.h"
#include "psx_digest.h"

namespace PSXVantroV4 {

namespace fs = std::filesystem;

namespace {

// Going through u8string makes the bytes read as UTF-8 on every platform; a plain narrow string
// would be taken in the native encoding, which on Windows need not be UTF-8.
fs::path mod_utf8_path(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

}  // namespace

bool ModPackageManager::install_archive(const fs::path& archive_path, std::string* package_id, std::string* version,
                                        std::string* error) {
    ModBytes archive;
    if (!read_file(archive_path, archive, error)) return false;
    std::vector<ZipEntry> entries;
    // The archive is read and its directory parsed before any folder is made, so a file that fails
    // here leaves nothing on disk.
    if (!zip_read_directory(archive, entries, error)) return false;

    std::error_code ec;
    fs::path staging_root = root / ".staging";
    fs::create_directories(staging_root, ec);
    if (ec) return set_error(error, "cannot create install staging root: " + ec.message()), false;
    // The name depends only on the archive's bytes, so a folder left by an interrupted install of
    // the same archive is met again here and reported. symlink_status also notices a dangling
    // link.
    fs::path staging = staging_root / ("install-" + std::to_string(crc32_compute(archive.data(), archive.size())));
    if (fs::exists(fs::symlink_status(staging, ec)))
        return set_error(error, "install staging path already exists; remove " + mod_path_text(staging)), false;
    // create_directory returns false without an error when the folder already exists, hence both
    // tests. These early returns do not delete staging, as this call did not create it.
    if (!fs::create_directory(staging, ec) || ec)
        return set_error(error, "cannot create staging directory: " + (ec ? ec.message() : std::string("exists"))),
               false;

    // For use only between creating staging and the rename, while the folder belongs to this call.
    auto fail = [&](const std::string& message) {
        std::error_code ignored;
        fs::remove_all(staging, ignored);
        set_error(error, message);
        return false;
    };
    std::string why;
    if (!zip_extract_entries(archive, entries, staging, &why)) return fail(why);
    ModPackage package;
    if (!read_manifest(staging / "manifest.toml", package, &why)) return fail(why);
    if (!include_developer_features && !strip_developer_features(package))
        return fail("this package contains only developer-channel features, which are not available in this build");
    fs::path final_dir = installed_root() / mod_utf8_path(package.id) / mod_utf8_path(package.version);
    if (fs::exists(fs::symlink_status(final_dir, ec))) return fail("package version is already installed");
    // Only the parent is created; the version folder itself comes into being through the rename.
    fs::create_directories(final_dir.parent_path(), ec);
    if (ec) return fail("cannot create package directory: " + ec.message());
    // The id and the version come from the archive: the folder they name must
    // stay in installed/, whatever links or names lead elsewhere.
    if (!VantroMod::inside(installed_root(), final_dir) || VantroMod::is_link(final_dir.parent_path()))
        return fail("package folder would lie outside " + mod_path_text(installed_root()));
    fs::rename(staging, final_dir, ec);
    if (ec) return fail("cannot publish installed package: " + ec.message());

    package.directory = final_dir;
    package.origin = ModPackageOrigin::installed;
    // Paths read from the staging copy now live below the final folder.
    for (auto& o : package.overlays)
        if (!o.file.empty()) o.file = final_dir / o.file.lexically_relative(staging);
    // For example, staging/patches/a.bin becomes final_dir/patches/a.bin.
    for (auto& d : package.derived_discs) d.patch = final_dir / d.patch.lexically_relative(staging);
    if (package_id) *package_id = package.id;
    if (version) *version = package.version;
    // std::move is only a cast, so id and version are still intact while they index the map. The
    // caller's copies are taken above, before the package is emptied.
    packages[package.id][package.version] = std::move(package);
    return true;
}

}  // namespace PSXVantroV4
