// Paths on POSIX: the running executable and absolute forms of user paths.
#pragma once
#include <string>

// Path of the running executable, read from /proc/self/exe once and kept:
// after a rebuild the link names "... (deleted)", the saved path stays the
// file the user started. Empty when it cannot be read or was too long.
const std::string& plat_path_executable();
// Folder of plat_path_executable(), without a trailing "/"; empty when unknown.
std::string plat_path_executable_dir();
// Lexical absolute form against the current folder (no symlinks resolved);
// false when the current folder cannot be read.
bool plat_path_absolute(const std::string& path, std::string* out);
// A path that always opens the image this process runs, even after the file
// was replaced on disk.
const char* plat_path_running_image();
