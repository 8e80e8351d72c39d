/* Shared: the launcher's one way to the mods: a table of operations with fixed-layout
 * records the operations fill. Every operation takes the context word first;
 * texts are NUL-terminated UTF-8; results are 1 success, 0 failure or no such
 * item, or a count. An empty word is an operation the runtime does not offer. */
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Carries mod data across a C boundary through plain records and a table of function pointers. The
// caller takes a count, from a count operation or from a field of a record it already holds, then
// passes an index and its own record for the provider to fill. Records hold their text and numbers
// inline with no pointers, so a filled one stays readable whatever is called next. Changes go back
// as id strings through the same table, with the context word first. Both sides must be built with
// the same layout, since offsets are the whole contract.
typedef struct VantroLauncherCModAuthorLink {
    char name[64];
    char url[256];
} VantroLauncherCModAuthorLink;

typedef struct VantroLauncherCModPackage {
    char id[96];
    char version[32];
    char name[128];
    char author[96];
    // Embedded links, 320 bytes each, so the array always takes 2560 bytes and author_link_count
    // can describe at most 8 of them.
    VantroLauncherCModAuthorLink author_links[8];
    int32_t author_link_count;
    char description[512];
    char license[64];
    char source_name[128];
    char source_url[256];
    char notice[256];
    int32_t enabled;
    int32_t option_count;
    int32_t removable;
    int32_t notice_shown;
} VantroLauncherCModPackage;

// Serves both option_get and feature_option_get, so package options and feature options share one
// layout.
typedef struct VantroLauncherCModOption {
    char id[96];
    char label[128];
    char description[512];
    char group[96];
    // Text whatever the option's type, at most 127 bytes before the terminator; set_option and
    // feature_set_option take a value in the same form.
    char value[128];
    char default_value[128];
    int32_t type;
    // The 64-bit fields need 8-byte alignment: the texts and type end at byte 1092, so four
    // padding bytes precede this one at 1096. Moving type or adding a field before it shifts the
    // rest.
    int64_t minimum;
    int64_t maximum;
    int64_t step;
    int32_t choice_count;
    int32_t disabled;
    int32_t slider;
    int32_t allow_wheel;
    int64_t display_divisor;
} VantroLauncherCModOption;

typedef struct VantroLauncherCModChoice {
    char value[128];
    char label[128];
} VantroLauncherCModChoice;

typedef struct VantroLauncherCModVersion {
    char version[32];
    int32_t selected;
    int32_t removable;
} VantroLauncherCModVersion;

// A feature repeats its package's id, version and name, so a row can be shown without fetching the
// package. Operations on a feature take package_id and the feature's id together.
typedef struct VantroLauncherCModFeature {
    char id[96];
    char package_id[96];
    char package_version[32];
    char package_name[128];
    char name[128];
    char author[96];
    VantroLauncherCModAuthorLink author_links[8];
    int32_t author_link_count;
    char description[512];
    char source_name[128];
    char source_url[256];
    char group[96];
    char status[256];
    int32_t enabled;
    int32_t option_count;
    int32_t blocked;
    int32_t live_camera_notice;
    int32_t hidden;
    int32_t channel;
    int32_t quick;
    int32_t vsync_off;
} VantroLauncherCModFeature;

typedef struct VantroLauncherCModDiagnostic {
    int32_t severity;
    char location[192];
    char message[512];
    char other_package_id[96];
    char other_feature_id[96];
} VantroLauncherCModDiagnostic;

// A placeholder with the size of a function pointer. It takes no context, so it does not fit the
// calling form of the real operations.
typedef void (*VantroLauncherCModReserved)(void);

// One resource of a feature: a file or folder the user supplies.
typedef struct VantroLauncherCModResource {
    char id[96];
    char label[128];
    char description[512];
    // Limits a path read back to 1023 bytes, although feature_resource_set_path takes a string
    // with no size.
    char path[1024];
    char status[256];
    char file_patterns[128];
    char file_description[128];
    int32_t required;
    int32_t ready;
    char format[64];
    int32_t reserved;
} VantroLauncherCModResource;

// A package that could not be loaded: its folder or name, and why.
typedef struct VantroLauncherCModFailedPackage {
    char name[256];
    char reason[512];
} VantroLauncherCModFailedPackage;

// A named set of settings a provider can apply.
typedef struct VantroLauncherCModPreset {
    char id[64];
    char label[96];
    char description[512];
} VantroLauncherCModPreset;

// Declared at file scope because C would otherwise make the tag local to each prototype below,
// giving unrelated types. Only pointers to it are used here, so the full definition isn't needed.
struct VantroLauncherCSettings;

// Position is the interface: inserting, removing or reordering a member shifts every later one for
// a side built with the old layout.
typedef struct VantroLauncherCModProvider {
    void* context;
    int32_t (*package_count)(void* ctx);
    int32_t (*package_get)(void* ctx, int32_t index, VantroLauncherCModPackage* out);
    // There is no separate count operation for options or choices: the bounds are option_count in
    // the package or feature record and choice_count in the option record.
    int32_t (*option_get)(void* ctx, const char* package_id, int32_t index, VantroLauncherCModOption* out);
    int32_t (*choice_get)(void* ctx, const char* package_id, const char* option_id, int32_t index,
                          VantroLauncherCModChoice* out);
    int32_t (*version_count)(void* ctx, const char* package_id);
    int32_t (*version_get)(void* ctx, const char* package_id, int32_t index, VantroLauncherCModVersion* out);
    int32_t (*install)(void* ctx, const char* archive_path);
    int32_t (*remove)(void* ctx, const char* package_id, const char* version);
    int32_t (*enable)(void* ctx, const char* package_id, int32_t enabled);
    int32_t (*select)(void* ctx, const char* package_id, const char* version);
    int32_t (*set_option)(void* ctx, const char* package_id, const char* option_id, const char* value);
    int32_t (*commit)(void* ctx, const char* disc_path);
    // Returns text by pointer, with no caller buffer, so the storage is the provider's.
    const char* (*error)(void* ctx);
    int32_t (*feature_count)(void* ctx);
    int32_t (*feature_get)(void* ctx, int32_t index, VantroLauncherCModFeature* out);
    int32_t (*feature_option_get)(void* ctx, const char* package_id, const char* feature_id, int32_t index,
                                  VantroLauncherCModOption* out);
    int32_t (*feature_choice_get)(void* ctx, const char* package_id, const char* feature_id, const char* option_id,
                                  int32_t index, VantroLauncherCModChoice* out);
    int32_t (*feature_enable)(void* ctx, const char* package_id, const char* feature_id, int32_t enabled);
    int32_t (*feature_set_option)(void* ctx, const char* package_id, const char* feature_id, const char* option_id,
                                  const char* value);
    int32_t (*diagnostic_count)(void* ctx, const char* package_id, const char* feature_id);
    int32_t (*diagnostic_get)(void* ctx, const char* package_id, const char* feature_id, int32_t index,
                              VantroLauncherCModDiagnostic* out);
    // Holds words 23 and 24, which keeps commit_netplay at word 25.
    VantroLauncherCModReserved reserved_a[2];
    int32_t (*commit_netplay)(void* ctx, const char* disc_path);
    int32_t (*feature_resource_count)(void* ctx, const char* package_id, const char* feature_id);
    int32_t (*feature_resource_get)(void* ctx, const char* package_id, const char* feature_id, int32_t index,
                                    VantroLauncherCModResource* out);
    int32_t (*feature_resource_set_path)(void* ctx, const char* package_id, const char* feature_id,
                                         const char* resource_id, const char* path);
    int32_t (*failed_package_count)(void* ctx);
    int32_t (*failed_package_get)(void* ctx, int32_t index, VantroLauncherCModFailedPackage* out);
    // Plain data among the operations: the two 32-bit flags together fill one 8-byte word, the
    // 31st.
    int32_t hide_hidden_features;
    int32_t second_flag;
    VantroLauncherCModReserved reserved_c[2];
    int32_t (*feature_set_quick)(void* ctx, const char* package_id, const char* feature_id, int32_t visible);
    VantroLauncherCModReserved reserved_d[3];
    int32_t (*preset_count)(void* ctx);
    int32_t (*preset_get)(void* ctx, int32_t index, VantroLauncherCModPreset* out);
    // The id of the preset the settings match, or null.
    const char* (*preset_current)(void* ctx, const struct VantroLauncherCSettings* settings);
    // Takes the settings writable, where preset_current only reads them.
    int32_t (*preset_apply)(void* ctx, const char* preset_id, struct VantroLauncherCSettings* settings);
} VantroLauncherCModProvider;

#ifdef __cplusplus
}
// Holds only with 8-byte pointers: 40 pointer-sized members plus the two flags sharing one word
// make 41. With 4-byte pointers the flags would take two words, giving 42. C builds skip this
// check.
static_assert(sizeof(VantroLauncherCModProvider) == 41 * sizeof(void*), "the launcher's table is 41 words");
#endif
