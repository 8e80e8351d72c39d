// Extras of other consoles' hosts: MSU-1 packs and their patch, the solar
// sensor, integer scaling and HD packs, the Zapper and peripheral rows.
// Each is gated by the capability the host attached (console_media.h).
#pragma once
#include <stddef.h>

struct LauncherModel;
struct LauncherPeripheralDevice;

bool launcher_model_set_msu1_pack(LauncherModel* m, const char* name);
void launcher_model_toggle_msu1(LauncherModel* m);
void launcher_model_set_msu1_dir(LauncherModel* m, const char* folder);
void launcher_model_apply_msu1_patch(LauncherModel* m);
void launcher_model_skip_msu1_patch(LauncherModel* m);
// games/title.sfc gives games/title.msu1.sfc.
void lm_msu1_target_path(const char* game_path, char out[600]);
void launcher_model_set_solar_zip(LauncherModel* m, const char* text);
void launcher_model_set_solar_country(LauncherModel* m, const char* text);
void launcher_model_set_solar_source(LauncherModel* m, bool live);
void launcher_model_set_solar_manual_step(LauncherModel* m, int step);
void launcher_model_set_solar_full_sun(LauncherModel* m, int level);
void launcher_model_toggle_integer_scale(LauncherModel* m);
void launcher_model_toggle_hdpack(LauncherModel* m);
void launcher_model_set_hdpack_dir(LauncherModel* m, const char* folder);
void launcher_model_toggle_zapper_mouse(LauncherModel* m);
void launcher_model_toggle_zapper_crosshair(LauncherModel* m);
bool launcher_model_set_peripheral(LauncherModel* m, int row, const LauncherPeripheralDevice* device);
