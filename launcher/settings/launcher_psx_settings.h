// The PlayStation settings pages (general, display, PGXP) and the Display
// page's picture presets.
#pragma once
#include "vantro_launcher_mods.h"

struct LauncherModel;
struct LauncherTheme;

struct PsxPresetValue {
    const char* package;
    const char* feature;  // null: any feature of the package
    const char* key;
    const char* faithful;
    const char* best;  // null: Best leaves the option alone
};

void draw_psx_settings_page(LauncherModel* m, const LauncherTheme* t, int page);
void psx_settings_card(LauncherModel* m, const LauncherTheme* t, const char* title);
bool psx_preset_entry(LauncherModel* m, const PsxPresetValue& row, VantroLauncherCModFeature* f,
                      VantroLauncherCModOption* o);
bool psx_preset_available(LauncherModel* m);
// "Faithful", "Best" or "Custom".
const char* psx_preset_state(LauncherModel* m);
void psx_apply_preset(LauncherModel* m, bool best);
