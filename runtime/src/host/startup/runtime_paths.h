// Executable-relative paths and the one-line sidecar files (bios.cfg,
// disc.cfg). Every relative path a person typed is anchored on the
// executable's folder, never on the current directory.
#pragma once
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

// The running executable's path ("" when it cannot be read in full).
std::string running_executable_path();
fs::path exe_dir_from_argv(const char* argv0);
fs::path resolve_existing_runtime_path(const std::string& name, const char* argv0);
fs::path find_upward(const fs::path& start, const fs::path& rel);
// True when a non-empty path names an existing entry of any kind.
bool path_entry_exists(const fs::path& path);

fs::path sidecar_cfg_path(const char* argv0, const std::string& name);
fs::path read_cached_path(const char* argv0, const std::string& name);
void write_cached_path(const char* argv0, const std::string& name, const fs::path& path);
fs::path anchor_on_exe_dir(const char* argv0, const fs::path& path);
fs::path anchor_card_path(const char* argv0, const fs::path& path);

// The executable's file name without ".exe"; it names the executable's own "<stem>.game.toml".
std::string game_config_stem(const char* argv0);
// For a path a person typed that is missing: how a relative one was read, and the
// working folder's file of that name when there is one. Empty for an absolute path.
std::string relative_path_note(const char* argv0, const fs::path& typed);

// Overrides the executable folder (tests and tools that stand in for the program).
void runtime_paths_set_exe_dir_for_testing(const fs::path& dir);
