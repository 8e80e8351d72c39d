// The game-options service: the values game_options.toml names are read from
// guest RAM at exit into a saved-values file, and put back on the next run
// once the game has stored its own first value there.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Arms count fields (parallel arrays; a field with min and max both 0 takes
// any value its size holds) and reads the saved values of path. 0 fields
// disarm the service.
void game_options_configure(int count, const uint32_t* addrs, const int32_t* sizes, const char* const* names,
                            const int64_t* mins, const int64_t* maxs, const char* path);
// Writes the fields' values to the saved-values file (an exit handler). A
// field the game has not yet written keeps the value that was loaded.
void game_options_save_now(void);
// Once per vertical blank after the game started: puts a saved value back the
// first time the game's own value differs from what RAM held at its start.
// apply false (replay playback, netplay) only follows the game's writes.
void game_options_vblank(bool game_started, bool apply);
// The debug reply's object: count, have_file, fopen, matched, rejected,
// version_rejected, format_version, path and the fields.
std::string game_options_status_json();
