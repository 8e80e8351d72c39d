// Helpers for the generic runtime's tests: a stock image and its digest, a
// manifest for it, and a context that frees itself.
#pragma once
#include <memory>
#include <string>

#include "mods/vmod/vmod_runtime.h"
#include "mods_test_util.h"
#include "psx_digest.h"
#include "vantro_mod.h"

namespace vmod_test {

namespace fs = std::filesystem;

inline const std::string game = "SCUS-00001";

// A stock image and its SHA-256, the target every test manifest names.
struct Stock {
    fs::path path;
    std::string sha;
    explicit Stock(const fs::path& dir) : path(dir / "stock.bin") {
        mods_test::write_file(path, std::string(70000, 'S') + "end");
        VantroMod::sha256_file(path, sha, nullptr);
    }
};

inline std::string manifest(const std::string& id, const std::string& version, const std::string& sha,
                            const std::string& body) {
    return "format_version = 1\nid = \"" + id + "\"\nversion = \"" + version + "\"\nname = \"" + id +
        "\"\n[[target]]\ngame_id = \"" + game + "\"\nrom_sha256 = \"" + sha + "\"\n" + body;
}

inline std::string feature(const std::string& id, bool on, const std::string& extra = "") {
    return "[[feature]]\nid = \"" + id + "\"\nname = \"" + id + "\"\ndefault_enabled = " + (on ? "true" : "false") +
        "\n" + extra;
}

inline std::string plugin(const std::string& id, const std::string& feature_id) {
    return "[[plugin]]\nid = \"" + id + "\"\nfeature = \"" + feature_id + "\"\n";
}

// Installs a package folder straight into the catalog.
inline fs::path put_package(const fs::path& root, const std::string& id, const std::string& version,
                            const std::string& text) {
    fs::path dir = root / "packages" / id / version;
    mods_test::write_file(dir / "manifest.toml", text);
    return dir;
}

struct ContextDeleter {
    void operator()(vmod_context* c) const { vmod_destroy(c); }
};
using Context = std::unique_ptr<vmod_context, ContextDeleter>;
inline Context make_context() { return Context(vmod_create()); }

}  // namespace vmod_test
