// Where start-up finds the title's and the player's files (game.toml, the
// memory-card folder, the disc to come back to), and what it tells the player
// when one is missing or broken.
#pragma once
#include <filesystem>
#include <string>

#include "config/user_settings.h"

struct StartupOptions;

// Where game.toml was found, or every place it was looked for.
struct GameConfigPlace {
    std::filesystem::path path;  // empty: none found
    std::string searched;        // the places, for the message
    bool from_above = false;
};

GameConfigPlace locate_game_config(const StartupOptions& o, const char* argv0);
// No game.toml: where it was looked for and what it must hold.
std::string missing_game_config_text(const GameConfigPlace& place, const StartupOptions& o, const char* argv0);
// Moves a settings file with a TOML syntax error aside and tells the player.
void set_aside_broken_settings(const std::filesystem::path& path);
// The settings' remembered disc, else the first disc of the set that this program boots.
std::filesystem::path default_disc_path(const PSXVantroV4::UserSettings& settings, const char* argv0);
// Why the memory-card folder cannot hold the cards, after making it; empty when it can.
std::string memcard_folder_fault(const std::filesystem::path& folder);
// The disc a start without --disc comes back to: the player's, else the one last
// played (disc.cfg), preferring one that is still there; empty when none is set.
std::filesystem::path remembered_disc(const PSXVantroV4::UserSettings& settings, const char* argv0);
// A disc that is there and that the start accepts for the title's serial.
bool try_disc(const std::filesystem::path& path, const std::string& expected);
