// Whether a folder holds one installable replacements pack for the game.
#pragma once
#include <cstddef>

extern "C" int gpu_hd_textures_validate_install(const char* folder, const char* game_id, char* out_path,
                                                size_t out_path_size, char* out_message, size_t out_message_size);
