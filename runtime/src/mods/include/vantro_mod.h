// The generic mod library's flat interface: a mod context, a bound plan and
// the transactional byte-patch engine. Every call answers 1 or 0 (apply also
// -1 when memory could not be restored) and lets no exception out.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct vmod_context vmod_context;

// One guarded byte patch: the guard bytes must be in memory before the write.
typedef struct vmod_patch {
    const char* region;
    uint64_t address;
    const uint8_t* expected;
    const uint8_t* replacement;
    uint64_t size;
} vmod_patch;

// The engine's way into memory; every int result means success when non-zero.
typedef struct vmod_transaction {
    void* user;
    const char* game_id;
    const char* rom_sha256;
    int (*begin)(void* user);
    int (*read)(void* user, const char* region, uint64_t address, uint8_t* out, uint64_t size);
    int (*write)(void* user, const char* region, uint64_t address, const uint8_t* bytes, uint64_t size);
    int (*claim_hook)(void* user, const char* hook);
    void (*end)(void* user, int committed);
} vmod_transaction;

vmod_context* vmod_create(void);
void vmod_destroy(vmod_context* context);
int vmod_bind_plan(vmod_context* context, const char* game_id, const char* rom_sha256, const char* identity);
// 1 all written and claimed; 0 nothing changed; -1 a rollback left bytes unrestored.
int vmod_apply(vmod_context* context, const vmod_patch* patches, uint64_t patch_count, const char* const* hooks,
               uint64_t hook_count, const vmod_transaction* transaction, uint8_t identity_out[32]);
const char* vmod_error(vmod_context* context);

// The rest of the runtime: catalog, selection, commit, plugins and queries.
// Texts handed out belong to the context until it next changes its catalog,
// selection or validation.
typedef struct vmod_feature {
    const char* package_id;
    const char* feature_id;
    const char* name;
    const char* description;
    int32_t enabled;
} vmod_feature;

typedef struct vmod_diagnostic {
    const char* package_id;
    const char* feature_id;
    const char* other_package_id;
    const char* other_feature_id;
    const char* code;
    const char* message;
} vmod_diagnostic;

int vmod_sha256_bytes(const void* data, uint64_t size, uint8_t out[32]);
int vmod_initialize(vmod_context* context, const char* mods_root, const char* game_id, const char* rom_sha256);
int vmod_install(vmod_context* context, const char* archive_path);
int vmod_enable(vmod_context* context, const char* package_id, const char* feature_id, int32_t enabled);
int vmod_option_set(vmod_context* context, const char* package_id, const char* feature_id, const char* option_id,
                    const char* value);
int vmod_resource_set(vmod_context* context, const char* package_id, const char* feature_id, const char* resource_id,
                      const char* path);
int vmod_commit(vmod_context* context, const char* source_image_path);
void vmod_identity(vmod_context* context, uint8_t out[32]);
int vmod_register_plugin(vmod_context* context, const char* plugin_id, const char* exclusive, void (*activate)(void));
// 1 when committed and every activation function returned; 0 otherwise.
int vmod_activate(vmod_context* context);
int vmod_option_get(vmod_context* context, const char* option_id, char* out, uint32_t capacity);
int vmod_asset_get(vmod_context* context, const char* relative_path, char* out, uint32_t capacity);
int vmod_resource_get(vmod_context* context, const char* resource_id, char* out, uint32_t capacity);
uint64_t vmod_feature_count(vmod_context* context);
int vmod_feature_at(vmod_context* context, uint64_t index, vmod_feature* out);
uint64_t vmod_diagnostic_count(vmod_context* context);
int vmod_diagnostic_at(vmod_context* context, uint64_t index, vmod_diagnostic* out);

#ifdef __cplusplus
}
#endif
