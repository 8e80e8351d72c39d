// Texture packs a feature names as resources: each folder is checked by the
// HD texture subsystem's pack validator, and every verdict is kept for the
// process, since one check reads the whole pack.
#include <map>

#include "enhance/hdtex/hdtex_validate.h"
#include "mods/runtime/mod_runtime_state.h"

namespace PSXVantroV4 {

namespace {

// Decides whether the texture packs of a feature may be used, and with what message.
// texture_install_check walks the feature's resources and asks texture_pack_verdict for each pack,
// which runs the validator only when the cache has no entry or the caller forces it.
// texture_install_forget empties that cache, so the next question reads the packs again.
struct TextureInstallStatus {
    bool ok = false;
    std::string message;
};

std::map<std::string, TextureInstallStatus>& texture_install_status() {
    static std::map<std::string, TextureInstallStatus> cache;
    return cache;
}

TextureInstallStatus validate_pack(const std::string& path, const std::string& game_id) {
    char detail[4096] = {};
    char message[1024] = {};
    const int ok =
        gpu_hd_textures_validate_install(path.c_str(), game_id.c_str(), detail, sizeof detail, message, sizeof message);
    return {ok != 0, message};
}

}  // namespace

bool texture_pack_verdict(const std::string& game_id, const std::string& path, bool force, std::string& message) {
    // The game is part of the key because the same folder can pass for one game and fail for
    // another.
    const std::string key = game_id + "\n" + path;
    auto& cache = texture_install_status();
    auto it = cache.find(key);
    if (it == cache.end() || force) it = cache.insert_or_assign(key, validate_pack(path, game_id)).first;
    message = it->second.message;
    return it->second.ok;
}

void texture_install_forget() { texture_install_status().clear(); }

// Runs the validator on each call and neither reads nor fills the cache.
bool texture_pack_accepts(const std::string& game_id, const std::string& path, std::string& message) {
    const TextureInstallStatus s = validate_pack(path, game_id);
    message = s.message;
    return s.ok;
}

bool texture_install_check(const ModPackage& package, const std::string& feature_id, std::string& error, bool force) {
    const ModPackageManager& manager = mods_state().manager;
    // A feature whose replacements are switched off passes without its packs being looked at.
    if (manager.feature_option_value(package.id, feature_id, "replacements") == "false") return true;
    for (const ModResource& r : package.resources) {
        if (r.feature != feature_id || r.texture_game_id.empty()) continue;
        const std::string path = mod_path_text(manager.feature_resource_path(package.id, feature_id, r.id));
        std::string message;
        // The first failing pack ends the check, and its message becomes the error. On success
        // error is left as it was.
        if (!texture_pack_verdict(r.texture_game_id, path, force, message)) {
            error = message;
            return false;
        }
    }
    return true;
}

}  // namespace PSXVantroV4
