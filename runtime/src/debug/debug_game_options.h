// The title's game_options.toml as the session loaded it, for the debug reply.
#pragma once
#include <string>

#include "config/game_options.h"

// Start-up hands over the options it loaded (none when the file was refused).
void game_options_debug_note(const PSXVantroV4::GameOptions& options, const std::string& path, bool have_file,
                             bool rejected);
// One JSON object: the file, and each option with its value in guest RAM now.
int game_options_debug_json(char* buf, size_t size);
