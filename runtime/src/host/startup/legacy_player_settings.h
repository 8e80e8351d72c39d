// Player settings an older settings.toml kept for features that are mods now:
// moved once into the mod selection (mods/state.toml beside the file), after
// which the file says so and the old key is dropped.
#pragma once
#include <filesystem>
#include <string>

namespace PSXVantroV4 {

struct UserSettings;

// The file's settings as read (loaded) hold a legacy value not yet moved.
bool holds_legacy_player_settings(const UserSettings& loaded);
// Moves the legacy values of loaded, the file's settings as read, and marks
// the file; the file is to be read again after. False with the reason in
// *error when a value could not be moved: the file then keeps it, so the next
// start tries again.
bool preserve_legacy_player_settings(const std::filesystem::path& settings_path, UserSettings loaded,
                                     std::string* error);

}  // namespace PSXVantroV4
