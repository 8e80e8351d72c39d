/*
 * Remembers which player-setting rows a settings file held and later tells whether other settings
 * hold the same ones. Both sides go through rows_of, so they are compared in the same form. The
 * baseline lives in file-wide state, so player_settings_baseline must run before the comparison,
 * which would otherwise be made against an empty map.
 */
#include "config/player_settings_baseline.h"

#include <map>
#include <string>
#include <system_error>

#include "config/player_settings.h"

namespace fs = std::filesystem;

namespace {

fs::path s_player_settings_path;
std::map<std::string, std::string> s_player_setting_values;

// The row's value, when the settings hold one, into values under its id.
void configure_row(const PSXVantroV4::PlayerSettingSpec& row, const PSXVantroV4::UserSettings& settings,
                   std::map<std::string, std::string>& values) {
    const std::string id = PSXVantroV4::player_setting_id(row);
    std::string value;
    if (PSXVantroV4::player_setting_typed_get(settings, id, value)) values[id] = value;
}

std::map<std::string, std::string> rows_of(const PSXVantroV4::UserSettings& settings) {
    std::map<std::string, std::string> values;
    for (size_t r = 0; r < PSXVantroV4::kExtraPlayerSettingsCount; ++r)
        configure_row(PSXVantroV4::kExtraPlayerSettings[r], settings, values);
    return values;
}

}  // namespace

void player_settings_baseline(const fs::path& settings_path) {
    s_player_settings_path = settings_path;
    // Emptied before the file test, so a later call with a missing file keeps no rows from an
    // earlier one.
    s_player_setting_values.clear();
    std::error_code ec;
    // Anything but a file there was reported when the settings were read.
    if (!fs::is_regular_file(settings_path, ec)) return;
    s_player_setting_values = rows_of(PSXVantroV4::load_user_settings(settings_path));
}

bool player_settings_differ_from_baseline(const PSXVantroV4::UserSettings& settings) {
    return rows_of(settings) != s_player_setting_values;
}
