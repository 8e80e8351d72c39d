// Self-relaunch and the Windows command-line quoting that survives the
// standard Windows argument splitter (kept as a pure utility).
#pragma once
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Quotes one argument (null counts as empty) into buf (capacity cap, always
// NUL-terminated when cap > 0). Returns the full quoted length without the
// NUL, also when buf was too small; a null buf only measures.
size_t psx_win_cmdline_quote(const char* arg, char* buf, size_t cap);
// Joins quoted arguments with single spaces into a malloc'd line (free it
// with free); an empty string for argc <= 0; null only when out of memory.
char* psx_win_cmdline_join(int argc, const char* const* argv);
// Starts this executable again with argv (as main received it) followed by
// extra, and ends this process with status 0 without exit handlers. The
// caller shuts the runtime down first. Returns only when the relaunch failed.
void psx_relaunch_self_with(int argc, char** argv, const char* const* extra, int extra_count);
void psx_relaunch_self(int argc, char** argv);

#ifdef __cplusplus
}
#endif
