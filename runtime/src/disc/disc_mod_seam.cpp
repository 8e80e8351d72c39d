/*
 * Gives the linker a fallback for each hook, so the disc layer can call them without checking for
 * presence. Each can be overridden separately. The sector count passes through unchanged, since 0
 * would mean an empty disc.
 */
#include "disc/disc_mod_seam.h"

#define DISC_WEAK __attribute__((weak))

DISC_WEAK uint32_t mod_runtime_disc_extent_start() { return 0; }
DISC_WEAK uint32_t mod_runtime_disc_sector_count(uint32_t disc_sectors) { return disc_sectors; }
DISC_WEAK int mod_runtime_read_disc_extent(uint32_t, int, uint8_t*, size_t) { return 0; }
DISC_WEAK void mod_runtime_patch_disc_sector(uint32_t, int, uint8_t*, size_t) {}
DISC_WEAK int mod_runtime_cdda_track_count() { return 0; }
DISC_WEAK uint32_t mod_runtime_cdda_track_start(int) { return 0; }
DISC_WEAK int mod_runtime_read_cdda_sector(uint32_t, uint8_t*, size_t, uint32_t*) { return 0; }
DISC_WEAK uint64_t host_span_begin() { return 0; }
DISC_WEAK void host_span_end(int, uint64_t, uint64_t) {}
