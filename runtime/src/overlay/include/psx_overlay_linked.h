/* Game code linked into the program instead of loaded from the unit cache: a
 * product build compiles the translated boot program with the runtime, and
 * its module registers itself before main. The loader takes it as one more
 * unit library (same manifest, same candidates) when it initialises. */
#ifndef PSX_OVERLAY_LINKED_H
#define PSX_OVERLAY_LINKED_H
#include "psx_overlay_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PsxLinkedEntry {
    uint32_t addr; /* the entry's address as the manifest names it */
    PsxUnitEntryFn fn;
} PsxLinkedEntry;

typedef struct PsxLinkedModule {
    uint32_t abi_tag; /* PSX_OVERLAY_ABI_TAG of the header the module was built with */
    PsxUnitInitFn init;
    PsxUnitFlushFn flush;
    const char* manifest; /* the range manifest's text */
    size_t manifest_len;
    const PsxLinkedEntry* entries;
    int count;
    const char* name; /* for the loader's messages */
} PsxLinkedModule;

/* Called from the module's constructor; the record must outlive the program. */
void psx_overlay_link_module(const PsxLinkedModule* module);
/* How many modules the program links. */
int psx_overlay_linked_module_count(void);

#ifdef __cplusplus
}
#endif
#endif
