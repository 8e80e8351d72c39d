// The player settings as settings.toml held them before the launcher opened:
// what the launcher's rows are judged against when it closes.
#pragma once
#include <filesystem>

#include "config/user_settings.h"

// Reads the file again and records each player-setting row it holds (by id,
// in the file's words); a missing or unreadable file records none.
void player_settings_baseline(const std::filesystem::path& settings_path);
// True when a row of settings differs from the baseline: set, cleared or changed.
bool player_settings_differ_from_baseline(const PSXVantroV4::UserSettings& settings);
