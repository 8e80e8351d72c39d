// What the disc access layer asks of the mod runtime's virtual disc and of
// the diagnostics' timing spans. The defaults in disc_mod_seam.cpp are weak
// and inert (no extent, no patches, no replacement audio, no spans); the mod
// runtime and diagnostics override them with their own definitions.
#pragma once
#include <cstddef>
#include <cstdint>

// First LBA of the mod data extent appended after the disc, 0 for none.
uint32_t mod_runtime_disc_extent_start();
// The disc's sector count raised to the end of the mod extent.
uint32_t mod_runtime_disc_sector_count(uint32_t disc_sectors);
// 1 when the extent served the sector (raw: 2352-byte form, else 2048).
int mod_runtime_read_disc_extent(uint32_t lba, int raw, uint8_t* buffer, size_t length);
// Patches a sector read from the disc in place.
void mod_runtime_patch_disc_sector(uint32_t lba, int raw, uint8_t* buffer, size_t length);
// Tracks of the mod audio view (its audio tracks plus the data track), 0 for none.
int mod_runtime_cdda_track_count();
// Start LBA of track n in the mod audio view; n = 0 gives its end.
uint32_t mod_runtime_cdda_track_start(int n);
// 1 served from mod audio, 2 play *source_lba of the mounted disc, 0 failure.
int mod_runtime_read_cdda_sector(uint32_t lba, uint8_t* buffer, size_t length, uint32_t* source_lba);

// Host timing spans of diagnostics; kind 16 is "disc_read".
uint64_t host_span_begin();
void host_span_end(int kind, uint64_t start, uint64_t arg);
