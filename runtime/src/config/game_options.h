// game_options.toml: single guest-RAM values the runtime keeps for the player
// across runs, and the one in-place edit of the title's game.toml.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace PSXVantroV4 {

struct GameOption {
    std::string name;
    uint32_t addr = 0;
    int32_t size = 0;            // 1 or 2 bytes
    uint32_t init_store_pc = 0;  // 0 when the file names none
    bool has_range = false;
    int64_t min = 0;
    int64_t max = 0;
};

struct GameOptions {
    std::vector<GameOption> options;  // file order, duplicates kept
};

// All or nothing: throws with a one-line message on any bad entry; a missing
// file gives an empty list.
GameOptions load_game_options(const std::filesystem::path& path);

// Sets "key = true|false" in [controller] of game.toml, editing the text line
// by line so comments, order and other tables survive. False when nothing
// was written (no key, a file that exists but cannot be read, a failed write).
bool upsert_game_toml_controller_bool(const std::filesystem::path& path, const char* key, bool value);

}  // namespace PSXVantroV4
