// What start-up hands the launcher window (the title's game information with
// the host's disc, card and BIOS services, and the player's settings), and
// what a Play brings back.
#pragma once
#include <filesystem>
#include <string>

#include "config/game_config.h"
#include "config/user_settings.h"
#include "host/startup/title_handout.h"

struct LauncherHostChoice {
    std::string disc;  // the game image to start
    std::string bios;  // a BIOS the player set up, or empty
};

// Whether this run may open a window at all: a real display, not a test's
// offscreen or dummy driver.
bool launcher_host_display_present();
// The disc --disc named: the launcher's Play does not remember it in disc.cfg
// (a disc chosen in the launcher is remembered).
void launcher_host_set_command_line_disc(const std::filesystem::path& disc);
// Why the start refused the last Play ("" none): the next launcher run shows it beside Play.
void launcher_host_set_start_refusal(const std::string& why);
// Runs the launcher; on VANTRO_LAUNCHER_PLAY fills choice and lays the
// player's card choices over settings. The title's values give the host
// shortcuts their defaults.
int launcher_host_run(const PSXVantroV4::GameConfig& cfg, PSXVantroV4::UserSettings& settings,
                      const std::filesystem::path& settings_path, const std::filesystem::path& memcard_dir,
                      const std::filesystem::path& initial_disc, const std::filesystem::path& exe_dir,
                      LauncherHostChoice* choice, const TitleValues* title = nullptr);
