/*
 * Moves an old fast-loading switch from the settings file into the mod selection, once. The check
 * decides whether there is anything to move; the move then enables the feature, saves the
 * selection and last marks the settings as migrated.
 */
#include "host/startup/legacy_player_settings.h"

#include <cstdio>

#include "config/user_settings.h"
#include "mods/package/mod_package_manager.h"
#include "common/log.h"

namespace fs = std::filesystem;

namespace PSXVantroV4 {

namespace {

// [video] turbo_loads = true was the host's own fast loading; the fast-loading
// package's feature does that now.
constexpr const char* kFastLoadingPackage = "psx.enhancement.fast-loading";
constexpr const char* kFastLoadingFeature = "fast-loading";

bool fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

}  // namespace

bool holds_legacy_player_settings(const UserSettings& s) {
    return s.load_status == UserSettingsLoad::loaded && !s.legacy_builtin_settings_migrated && s.has_turbo_loads &&
        s.turbo_loads;
}

// Returns true when there is nothing to move. The settings come by value, so the migrated mark
// reaches the file but not the caller's record.
bool preserve_legacy_player_settings(const fs::path& settings_path, UserSettings s, std::string* error) {
    if (error) error->clear();
    if (!holds_legacy_player_settings(s)) return true;
    ModPackageManager mods(settings_path.parent_path() / "mods");
    std::string why;
    if (!mods.scan(&why) || !mods.load_state(&why)) return fail(error, "the mod selection could not be read: " + why);
    if (!mods.set_feature_enabled(kFastLoadingPackage, kFastLoadingFeature, true, &why))
        return fail(error,
                    std::string("[video] turbo_loads = true needs the ") + kFastLoadingPackage +
                        " mod, which is not installed (" + why + ")");
    // The selection is saved before the mark: if the settings write then fails, the file still
    // holds the old switch, and a later start can repeat the move.
    if (!mods.save_state(&why)) return fail(error, "the mod selection could not be saved: " + why);
    // The writer leaves turbo_loads out: the moved value is not read again.
    s.legacy_builtin_settings_migrated = true;
    if (!save_user_settings(settings_path, s))
        return fail(error, "settings.toml could not be written to mark the move; the mod stays selected");
    PSX_I(MAIN, "settings.toml [video] turbo_loads = true moved into the mod selection: %s (%s)\n", kFastLoadingPackage,
          kFastLoadingFeature);
    return true;
}

}  // namespace PSXVantroV4
