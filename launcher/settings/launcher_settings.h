// config.ini through the settings table: which section and key hold which
// field of the settings record, for the consoles that keep their settings there.
#pragma once
#include "launcher/launcher.h"

int launcher_settings_supported(const VantroLauncherCGameInfo* game);
void launcher_settings_load(VantroLauncherCSettings* settings, const VantroLauncherCGameInfo* game);
void launcher_settings_save(const VantroLauncherCSettings* current, const VantroLauncherCSettings* baseline,
                            const VantroLauncherCGameInfo* game);
