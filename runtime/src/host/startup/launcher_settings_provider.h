// The launcher's mod table with the player settings of settings.toml added
// as the features of package "psx.runtime.settings" ("general" and
// "display"): their options read the player's values and write accepted
// ones back into the settings record, which start-up saves after the launcher.
#pragma once
#include <map>
#include <string>

#include "config/user_settings.h"
#include "vantro_launcher_mods.h"

struct LauncherSettingsProvider {
    VantroLauncherCModProvider table{};
    const VantroLauncherCModProvider* inner = nullptr;
    PSXVantroV4::UserSettings* settings = nullptr;
    bool changed = false;
    std::string error;
    // What the game uses for a row left unset, by id, in the file's own words; a row shows it.
    std::map<std::string, std::string> game_values;
};

// Fills p->table over inner (which may be null) and settings; p must outlive the launcher run.
void launcher_settings_provider_init(LauncherSettingsProvider* p, const VantroLauncherCModProvider* inner,
                                     PSXVantroV4::UserSettings* settings);
