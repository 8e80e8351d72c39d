// Player settings an older settings.toml kept for features that are mods now:
// moved once into the mod selection (mods/state.toml beside the file), after
// which the file says so and the old key is dropped.
#pragma once
#include <filesystem>
#include <string>

namespace PSXVantroV4 {

// False with the reason in *error when a legacy value could not be moved; the
// file then keeps it, so the next start tries again. A file without legacy
// values, or one already moved, is left as it is.
bool preserve_legacy_player_settings(const std::filesystem::path& settings_path, std::string* error);

}  // namespace PSXVantroV4
