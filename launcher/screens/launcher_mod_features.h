// The Mods view's features page: every selectable feature of the installed
// packages in groups, a detail pane with the feature's options, files and
// diagnostics, the resource pickers, the Quick Mods card, and the routines
// they share (list order, package search, author links, folder URLs).
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "vantro_launcher_mods.h"

struct LauncherModel;
struct LauncherTheme;

struct ModFeatureListItem {
    int index;
    VantroLauncherCModFeature feature;
};

// Packages whose features the PlayStation settings pages show instead.
bool mod_feature_builtin_package(const char* package_id);
bool mod_feature_less(const ModFeatureListItem& a, const ModFeatureListItem& b);
bool mod_text_matches(const char* query, const VantroLauncherCModPackage& p);
// A folder as a file URL; false with the reason when it is no folder.
bool launcher_directory_url(const char* path, std::string* url, std::string* error);
std::string launcher_directory_path_url(const std::string& absolute);
void draw_mod_features(LauncherModel* m, const LauncherTheme* t);
void draw_linkified_mod_author(const char* text, const VantroLauncherCModAuthorLink* links, int count,
                               const LauncherTheme* t);
void draw_quick_mods(LauncherModel* m);
// The features the Quick Mods card lists.
int launcher_quick_mod_count(LauncherModel* m);
// The Disable all action: every listed feature off, or none when one refuses.
void mod_features_disable_all(LauncherModel* m);
// The install picker's patterns and their description: every package kind the runtime takes.
const std::vector<std::string>& launcher_mod_package_patterns();
const char* launcher_mod_package_description();
