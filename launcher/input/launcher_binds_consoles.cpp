/*
 * Finds a profile by its exact id, puts the model on it and loads its bindings; an unknown id
 * leaves the model as it was.
 */
#include "launcher/input/launcher_binds_consoles.h"

#include <cstring>
#include <string>

#include "launcher/app/launcher_model.h"
#include "launcher/app/launcher_profiles.h"
#include "launcher/input/launcher_binds.h"
#include "launcher/input/launcher_capture.h"

bool launcher_binds_select_console(LauncherModel* m, const char* id, const char* binds_path) {
    if (!m || !id) return false;
    int count = 0;
    const SystemProfile* const* all = launcher_profiles_all(&count);
    const SystemProfile* chosen = nullptr;
    for (int i = 0; i < count && !chosen; ++i)
        if (!std::strcmp(all[i]->key, id)) chosen = all[i];
    if (!chosen) return false;
    // A running capture holds a button number of the old profile, so it ends before the profile
    // changes.
    launcher_model_cancel_capture(m);
    m->profile = chosen;
    // The player limit is only ever lowered here.
    if (chosen->max_players > 0 && chosen->max_players < m->max_players) m->max_players = chosen->max_players;
    if (m->selected_player >= m->max_players) m->selected_player = 0;
    const std::string config = launcher_config_path();
    launcher_binds_load(m, config.c_str(), binds_path);
    return true;
}
