// The game-options service as the debug reply shows it.
#pragma once
#include <cstddef>

// One JSON object: the saved-values file, and each option with its value in guest RAM now.
int game_options_debug_json(char* buf, size_t size);
