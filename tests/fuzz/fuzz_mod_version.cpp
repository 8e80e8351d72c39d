// A package version: whatever the text, the ordering stays consistent, and a
// version the manifest reader accepts names exactly one folder inside
// installed/<id>.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_util.h"
#include "mods/package/mod_package_manager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace PSXVantroV4;
    namespace fs = std::filesystem;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const size_t cut = text.find('\n');
    const std::string a = text.substr(0, cut), b = cut == std::string::npos ? a : text.substr(cut + 1);
    if (compare_semver(a, a) != 0 || compare_semver(a, b) != -compare_semver(b, a)) std::abort();
    const SemanticVersion v = parse_semver(a);
    if (v.valid && (a.find_first_of("/\\:") != std::string::npos || a.find('\0') != std::string::npos)) std::abort();

    // Through the manifest reader as a TOML literal string (which has no escapes).
    if (a.find_first_of("'\n\r") != std::string::npos) return 0;
    const std::string manifest = "format_version = 14\nid = \"demo\"\nversion = '" + a + "'" +
        "\nname = \"Demo\"\n[[target]]\ngame_id = \"*\"\n[[feature]]\nid = \"main\"\nname = \"Main\"\n";
    const std::string path =
        fuzz::write_scratch("manifest.toml", reinterpret_cast<const uint8_t*>(manifest.data()), manifest.size());
    ModPackage package;
    std::string error;
    if (!ModPackageManager::read_manifest(path, package, &error)) {
        if (error.empty()) std::abort();
        return 0;
    }
    if (!parse_semver(package.version).valid) std::abort();
    const fs::path installed = fs::path("/m/installed") / "demo";
    const fs::path folder =
        (installed / fs::path(std::u8string(package.version.begin(), package.version.end()))).lexically_normal();
    if (folder.parent_path() != installed || folder.filename() == "." || folder.filename() == "..") std::abort();
    return 0;
}
