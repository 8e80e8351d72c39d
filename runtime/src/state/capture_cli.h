// Command-line side of offline capture and replays. The capture and replay
// engines come later; until then their options are taken from the command
// line and kept, so start-up can tell that a capture run was asked for.
#pragma once
#include <string>

extern "C" {
extern const char* g_replay_cli_path;
extern const char* g_replay_cli_verdict;
extern int g_replay_cli_fast;

// Consumes the capture option at argv[*index] (and its value); non-zero when taken.
int psx_capture_parse_arg(int argc, char** argv, int* index);
int psx_capture_requested(void);
void psx_capture_cli_reset(void);
}
