// Mod feature options drawn with the control their type asks for (a tick, a
// choice, a whole number, a text or path, key bindings) and written back
// through the mod provider; a package's features as folding groups; the
// runtime's own settings sorted into the PlayStation settings page's cards.
#pragma once
#include <functional>
#include <string>

#include "vantro_launcher_mods.h"

struct LauncherModel;
struct LauncherTheme;

// While a binding option waits for its input: takes the key, mouse button or wheel movement.
bool mod_binding_capture_event(const union SDL_Event& e);
void draw_mod_feature_option(LauncherModel* m, const VantroLauncherCModFeature& f, const VantroLauncherCModOption& o);
void psx_package_group(LauncherModel* m, const char* package_id);
// Options of the runtime-settings feature that fall in a card (or a group); the count, drawn when draw is set.
int psx_runtime_rows(LauncherModel* m, const char* feature_id, const char* card, const char* group, bool draw);
// The card an ungrouped runtime option belongs to.
const char* psx_runtime_card_of(const char* feature_id, const char* key, bool pgxp_feature_listed);
void change_mod_feature(LauncherModel* m, const VantroLauncherCModFeature& f, bool enable);
void mod_note_error(LauncherModel* m);
bool launcher_mod_feature_listed(const LauncherModel* m, const VantroLauncherCModFeature& f);
// The edits of the controls, without drawing: the value text a control would write.
std::string mod_integer_commit(long long typed, long long minimum, long long maximum, long long step);
long long mod_integer_read(const char* text, long long minimum, long long maximum);
std::string mod_binding_join(const std::string slots[3]);
void mod_binding_split(const char* value, std::string slots[3]);
// A mod resource: a folder, or else a file.
bool mod_resource_is_directory(const VantroLauncherCModResource& r);
// Picks a file or folder for a resource and stores it; done (path or null, stored) runs once at the end.
void pick_mod_feature_resource(LauncherModel* m, const char* package_id, const char* feature_id,
                               const VantroLauncherCModResource& r, std::function<void(const char*, bool)> done);
// Asks, one after the other, for each required resource without a path from index first on.
void prompt_missing_mod_resources(LauncherModel* m, const char* package_id, const char* feature_id, int first);
