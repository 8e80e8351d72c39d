// The launcher's small services for its host: the launcher switches of a
// command line, a game version text, text paths registered for mods' text
// options, the interface language, and the filters over the mods' features
// and packages. All run on the launcher's thread.
#pragma once
#include <stdint.h>

#include "vantro_launcher_mods.h"

extern "C" {

// A text option's file kinds: a description and up to 8 patterns ("*.pfx").
typedef struct VantroLauncherCModTextPaths {
    char path[128];
    int32_t extra_count;
    char extras[8][64];
} VantroLauncherCModTextPaths;

// Removes --launcher, --no-launcher and --skip-launcher (up to a "--"): 1 launcher, 2 skip, 0 none; the last wins.
int vantro_launcher_parse_cli_args(int* argc, char** argv);
int vantro_launcher_cli_should_skip(int result, int skip_by_default);
const char* vantro_launcher_set_game_version(const char* text);
const char* vantro_launcher_get_game_version(void);
// With paths: adds or replaces the entry of that key; without: removes it. 1 on success.
int vantro_launcher_register_mod_text_path_v1(const void* owner, const char* package, const char* feature,
                                              const char* option, const VantroLauncherCModTextPaths* paths);
int vantro_launcher_get_mod_text_path_v1(const void* owner, const char* package, const char* feature,
                                         const char* option, VantroLauncherCModTextPaths* out);
void vantro_launcher_unregister_mod_text_paths(const void* owner);
}

// A text option's value written through the provider (feature-level with a feature id,
// else package-level); 1 when the provider took it.
int launcher_mod_text_path_set(const VantroLauncherCModProvider* p, const char* package, const char* feature,
                               const char* option, const char* path);
const char* launcher_i18n_language(void);
int launcher_mod_feature_concealed(const VantroLauncherCModProvider* p, const VantroLauncherCModFeature* f);
int launcher_mod_feature_listed(const VantroLauncherCModProvider* p, const VantroLauncherCModFeature* f);
int launcher_mod_package_listed(const VantroLauncherCModProvider* p, const char* package);
int launcher_mod_listed_feature_count(const VantroLauncherCModProvider* p);
