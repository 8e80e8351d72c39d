// Player settings that settings.toml carries beside its first-class keys:
// one row per setting, stored in UserSettings::extra_settings as text under
// "section.key".
#pragma once
#include <cstddef>
#include <string>

namespace PSXVantroV4 {

enum PlayerSettingType : int {
    kPlayerSettingBoolean = 0,
    kPlayerSettingInteger = 1,
    kPlayerSettingNumber = 2,
    kPlayerSettingFolder = 3,
    kPlayerSettingChoice = 4,
    kPlayerSettingResolutionFloor = 5,
    kPlayerSettingFilePattern = 6,
};

struct PlayerSettingSpec {
    const char* section;
    const char* key;
    const char* label;
    const char* category;
    int type;        // PlayerSettingType
    double minimum;  // integer and number rows
    double maximum;
    const char* choices;  // comma-separated choices, or the file pattern
    const char* group;    // group heading in the launcher
};

extern const PlayerSettingSpec kExtraPlayerSettings[];
extern const size_t kExtraPlayerSettingsCount;

std::string player_setting_id(const PlayerSettingSpec& row);
bool player_setting_valid(const PlayerSettingSpec& row, const std::string& value);
// The extra row whose id is "section.key", or null.
const PlayerSettingSpec* player_setting_find(const std::string& id);

// Settings-file mode words, any letter case: digital 2, negcon 3, hybrid or analog 1.
int pad_mode_from_settings_string(const std::string& text, int fallback);

}  // namespace PSXVantroV4
