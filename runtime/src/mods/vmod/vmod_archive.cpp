// .vmod archives for the generic runtime: the package manager's ZIP reader
// and inflate under stricter name rules (no links, no names that collide on a
// case-blind file system, no names a Windows folder could not hold), unpacked
// into a private staging folder and renamed into packages/<id>/<version>.
#include <chrono>
#include <fstream>

#include "mods/vmod/vmod_runtime.h"

namespace VantroMod {

namespace fs = std::filesystem;

namespace {

// 256 MiB, a limit on the archive file as stored on disk, not on what it unpacks to.
constexpr uint64_t archive_max_bytes = 268435456;

// Windows reserves device names whatever extension follows, so the test looks at the part before
// the first dot: "CON.txt" and "com1.tar.gz" are both refused, while "com0" and "com10" pass.
bool reserved_device(std::string_view element) {
    std::string base(element.substr(0, element.find('.')));
    for (char& c : base)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (base == "con" || base == "prn" || base == "aux" || base == "nul") return true;
    return base.size() == 4 && (base.compare(0, 3, "com") == 0 || base.compare(0, 3, "lpt") == 0) && base[3] >= '1' &&
        base[3] <= '9';
}

}  // namespace

// Accepts relative names with forward slashes, for files or, with one trailing slash, folders.
// parse_zip hands it to the ZIP reader as the name rule.
bool safe_archive_name(std::string_view name) {
    if (name.empty() || name.size() > 512 || name[0] == '/' || name[0] == '\\') return false;
    // Refuses drive prefixes such as "C:"; OR with 0x20 folds an ASCII letter to lower case.
    if (name.size() >= 2 && name[1] == ':' && ((name[0] | 0x20) >= 'a' && (name[0] | 0x20) <= 'z')) return false;
    // The cast to unsigned keeps UTF-8 bytes above 0x7F from looking like negative control codes,
    // so such names pass.
    for (char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || std::string_view("\"*:<>?\\|").find(c) != std::string_view::npos)
            return false;
    // Removes just one slash, the directory marker. "a//" becomes "a/", whose second element is
    // empty and is refused below.
    if (name.back() == '/') name.remove_suffix(1);
    if (name.empty()) return false;
    size_t start = 0;
    while (true) {
        size_t slash = name.find('/', start);
        std::string_view e = name.substr(start, slash == std::string_view::npos ? name.npos : slash - start);
        // Windows drops trailing dots and spaces, so "a." and "a" could land on the same file; "."
        // and ".." would change the folder the path points to.
        if (e.empty() || e == "." || e == ".." || e.back() == ' ' || e.back() == '.' || reserved_device(e))
            return false;
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

bool parse_zip(const std::vector<uint8_t>& archive, std::vector<ZipEntry>& entries, std::string* error) {
    // Entries are gathered in a local list, so a refused archive leaves the caller's list
    // untouched.
    std::vector<ZipEntry> found;
    PSXVantroV4::ZipNameRules rules;
    rules.safe_name = safe_archive_name;
    rules.refuse_links = true;
    rules.refuse_case_duplicates = true;
    // Reading no entries at all is fine here; the install asks for its manifest.
    if (!PSXVantroV4::zip_read_entries(archive, found, rules, error)) return false;
    entries.insert(entries.end(), found.begin(), found.end());
    return true;
}

bool extract_zip(const std::vector<uint8_t>& archive, const std::vector<ZipEntry>& entries, const fs::path& destination,
                 std::string* error) {
    std::error_code ec;
    // An existing folder is not an error here, which matters because install_archive has already
    // created the staging folder.
    fs::create_directories(destination, ec);
    if (ec) {
        if (error) *error = "cannot create staging directory: " + ec.message();
        return false;
    }
    return PSXVantroV4::zip_extract_entries(archive, entries, destination, error);
}

bool install_archive(Runtime& r, const fs::path& path, std::string* package_id, std::string* version,
                     std::string* error) {
    auto fail = [&](const std::string& message) {
        if (error) *error = message;
        return false;
    };
    // The comparison is case-sensitive, so "pack.VMOD" is refused.
    if (path.extension() != ".vmod") return fail("Vantro mod archives must use the .vmod extension");
    // Opening at the end makes tellg give the file size, so the limit is applied before the buffer
    // is allocated.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return fail("cannot open " + path_utf8(path));
    std::streamoff size = in.tellg();
    if (size < 0) return fail("cannot read " + path_utf8(path));
    if (uint64_t(size) > archive_max_bytes) return fail("archive is too large");
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return fail("cannot read " + path_utf8(path));

    std::vector<ZipEntry> entries;
    if (!parse_zip(bytes, entries, error)) return false;
    bool manifest = false;
    // The manifest must be a file at the root with exactly this name; "mod/manifest.toml" does not
    // count.
    for (const ZipEntry& e : entries) manifest = manifest || (!e.directory && e.name == "manifest.toml");
    if (!manifest) return fail("archive has no root manifest.toml");

    const auto ticks =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    // Staging sits below the mods root so the final rename stays within one folder tree. It is
    // outside packages, so scan does not look at it.
    const fs::path staging = r.root / (".staging-" + std::to_string(uint64_t(ticks)));
    std::error_code ec;
    // create_directory returns false for a folder that already exists, so a leftover folder with
    // the same name is refused rather than reused.
    if (!inside(r.root, staging) || !fs::create_directory(staging, ec) || ec)
        return fail("cannot create a private staging directory");
    // From here on failures must go through cleanup instead of fail, or the staging folder would
    // stay behind. The link test comes before remove_all, so a staging path that has become a link
    // is left alone.
    auto cleanup = [&](const std::string& message) {
        std::error_code ignored;
        if (!is_link(staging) && inside(r.root, staging)) fs::remove_all(staging, ignored);
        return fail(message);
    };
    std::string why;
    if (!extract_zip(bytes, entries, staging, &why)) return cleanup(why);
    Package p;
    // The id and version that name the destination come from the manifest, not from the archive's
    // file name.
    if (!read_manifest(staging / "manifest.toml", p, why)) return cleanup(why);
    const fs::path packages = r.root / "packages";
    const fs::path dest = packages / utf8_path(p.id) / utf8_path(p.version);
    if (is_link(packages) || is_link(packages / utf8_path(p.id)) || !inside(packages, dest))
        return cleanup("package destination escapes the catalog");
    // symlink_status does not follow links, so even a dangling link at the destination counts as
    // already installed.
    if (fs::exists(fs::symlink_status(dest, ec))) return cleanup(p.id + " " + p.version + " is already installed");
    // Just the parent is created, because the rename supplies the version folder itself. The
    // package appears in the catalog complete, with no half-unpacked stage visible to a scan.
    fs::create_directories(dest.parent_path(), ec);
    if (!ec) fs::rename(staging, dest, ec);
    if (ec) return cleanup("cannot publish installed package: " + ec.message());
    if (package_id) *package_id = p.id;
    if (version) *version = p.version;
    return true;
}

}  // namespace VantroMod

bool internal_mod_install_archive(const char* archive_path) {
    using namespace VantroMod;
    Runtime& r = active();
    // A null path or a runtime that is not initialised fails without setting a message.
    if (!archive_path || !r.initialized) return false;
    std::string id, version;
    if (!install_archive(r, utf8_path(archive_path), &id, &version, &r.last_error)) return false;
    // The catalog is rebuilt from disk, so a problem in another installed package can fail the
    // call even though this one has been unpacked.
    if (!scan(r, r.last_error)) return false;
    Runtime& now = active();
    // The new version becomes the selected one in memory; state.toml is not written until the next
    // commit. Identity and active_validation still describe the last commit.
    now.selection[id].version = version;
    now.validation = validate(now);
    now.last_error.clear();
    return true;
}
