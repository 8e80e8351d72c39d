// The command line: one pass over argv into the start-up options, with the
// path fetcher that rejoins paths split at spaces, and the usage text.
#pragma once
#include <deque>
#include <string>

#include "netplay/netplay.h"

struct StartupOptions {
    std::string bios_path = "bios/DiraRUVO.BIN";
    bool bios_from_cli = false;
    std::string game_config_path;
    std::string disc_path;
    std::string memcard_dir;
    int debug_port = -1;
    int renderer = -1;  // 0 software, 1 opengl, 2 vulkan
    std::string window_title;
    bool launcher_wanted = false;
    bool launcher_refused = false;
    int game_mode = -1;  // 1 on, 0 off, -1 auto
    bool disc_check = false;
    bool no_launcher = false;
    bool headless = false;
    bool headless_opengl = false;
    bool hidden_window = false;
    PsxNetplayConfig netplay{};
    // Owns the texts that replay and capture globals point into.
    std::deque<std::string> kept;
    // Messages written while parsing (each already ends in a newline).
    std::string diagnostics;
    // The first argument that could not be taken, as one sentence; the start ends with status 2.
    std::string error;
};

// Fills opts from argv[1..]; a wrong argument leaves its sentence in opts.error.
// Diagnostics also go to stderr when echo is set.
void parse_command_line(int argc, char** argv, StartupOptions& opts, bool echo = true);

// True when argv asks for the usage text ("--help" or "-h").
bool command_line_wants_help(int argc, char** argv);
// The usage text: every option this build takes, and how paths are read.
std::string command_line_usage(const char* argv0);

// The path-value fetcher: the longest join of argv[*index..] with single spaces
// that names an existing entry, stopping before any "--" argument; else argv[*index].
std::string fetch_path_arg(int argc, char** argv, int* index);
