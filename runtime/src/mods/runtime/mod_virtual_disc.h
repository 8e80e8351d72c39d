// The virtual disc as the drive and the resident packs see it; the mod
// runtime hands these to the disc layer's slots (disc/disc_faces.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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

namespace PSXVantroV4 {

bool mod_runtime_read_disc_file_sectors(const char* name, uint32_t limit, std::vector<uint8_t>& bytes,
                                        uint32_t* first_sector, uint32_t* size, std::string* error);

// While one is alive on a thread, disc queries of that thread share one image.
struct ModDiscReadSession {
    ModDiscReadSession();
    ~ModDiscReadSession();
    ModDiscReadSession(const ModDiscReadSession&) = delete;
    ModDiscReadSession& operator=(const ModDiscReadSession&) = delete;
};

}  // namespace PSXVantroV4

extern "C" int psx_mod_disc_file_extent(const char* name, uint32_t* first_sector, uint32_t* size);
