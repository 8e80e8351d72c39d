// The binding front-end's branches for the consoles other than the
// PlayStation: the N64, NES, Genesis and Game Boy runners' own files, the
// SNES control lists in config.ini, and the generic keyboard file every
// other console shares. launcher_binds.cpp hands them every operation whose
// profile is not a PlayStation one.
#pragma once
#include <stdint.h>

struct LauncherModel;

// Result of an operation offered here: not this console's, saved, or kept
// for the session only because its file could not be written.
enum { CONSOLE_BINDS_NOT_MINE = -1, CONSOLE_BINDS_FAILED = 0, CONSOLE_BINDS_SAVED = 1 };

// The console's keyboard binds file when the host names none.
const char* console_binds_default_file(const LauncherModel* m);
// Opens the console's stores; given is the binds path as the host passed it.
void console_binds_open(LauncherModel* m, const char* given);
// Refills one player's labels; false when the console is not one of these.
bool console_binds_reload_player(LauncherModel* m, int player);
int console_binds_set_button(LauncherModel* m, int player, int button, int32_t key);
int console_binds_set_button_slot(LauncherModel* m, int player, int button, int slot, int32_t key);
int console_binds_set_pad_button(LauncherModel* m, int player, int button, int kind, int index, int direction);
int console_binds_reset_player(LauncherModel* m, int player);

// The console profile tests of the branches (exact ids; 0 without a profile).
int is_snes_profile(const LauncherModel* m);
int is_n64_profile(const LauncherModel* m);
int is_genesis_profile(const LauncherModel* m);
int is_gb_profile(const LauncherModel* m);
int is_gba_profile(const LauncherModel* m);
