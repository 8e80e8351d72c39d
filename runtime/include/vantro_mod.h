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

#ifdef __cplusplus
}
#endif
