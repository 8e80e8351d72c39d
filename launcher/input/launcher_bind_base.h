// What the binding front-end and its per-console pages share, below both:
// where the binding files are, the labels the screens show for keys, and a
// player's source record.
#pragma once
#include <stdint.h>

struct LauncherModel;

struct LauncherGamepadInfo {
    int32_t instance;
    char name[64];  // SDL's name, numbered "(2)", "(3)" after the first pad of the same name
    char guid[40];
    char identity[65];  // stable across reconnects where SDL gives a device path or serial; else empty
};

// The files the host named; empty ones mean config.ini and the console's own binds file.
void launcher_bind_paths_set(const char* config_path, const char* binds_path, const char* binds_default);
const char* launcher_binds_path(void);
const char* launcher_config_path(void);
const char* psx_input_ini_path(void);

const char* scancode_label(int32_t code);
// Where UI button i of the console lives in the generic keyboard file: table[i], *count entries.
const int* active_kb_index(const LauncherModel* m, int* count);
// A player's key labels (player from 1) from the generic keyboard file.
void launcher_binds_generic_key_labels(LauncherModel* m, int player);

// A player's source (player from 0; 0 none, 1 keyboard, 2 gamepad, 3 mouse, 4 light gun) written into
// the model without refilling its labels; the player written, clamped to the eight.
int launcher_model_store_source(LauncherModel* m, int player, int kind, int32_t instance, const char* name,
                                const char* guid);
