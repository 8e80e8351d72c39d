// The flat disc interface of the CD-ROM controller: one handle per mounted
// image, sector, raw and subchannel reads with the mod virtual disc in front,
// and the audio view. 1 is success, 0 failure; a null handle is no disc.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace vantro_image {
class ImageReader;
}
using IsoHandle = vantro_image::ImageReader*;

IsoHandle iso_open(const char* path);
// As iso_open; on failure *error names the image and what is wrong.
IsoHandle iso_open_ex(const char* path, std::string* error);
void iso_close(IsoHandle handle);
int iso_read_sector(IsoHandle handle, uint32_t lba, uint8_t* buffer, size_t length);
int iso_read_raw_sector(IsoHandle handle, uint32_t lba, uint8_t* buffer, size_t length);
int iso_read_subq(IsoHandle handle, uint32_t lba, uint8_t* record, size_t length, int* synthesised);
uint32_t iso_sector_count(IsoHandle handle);
int iso_track_count(IsoHandle handle);
uint32_t iso_track_start_lba(IsoHandle handle, int track);
uint32_t iso_track_pregap_lba(IsoHandle handle, int track);
int iso_track_is_audio(IsoHandle handle, int track);
int iso_cdda_track_count(IsoHandle handle);
uint32_t iso_cdda_track_start_lba(IsoHandle handle, int track);
uint32_t iso_cdda_track_pregap_lba(IsoHandle handle, int track);
int iso_cdda_track_is_audio(IsoHandle handle, int track);
uint32_t iso_cdda_sector_count(IsoHandle handle);
int iso_read_cdda_sector(IsoHandle handle, uint32_t lba, uint8_t* buffer, size_t length);

// The boot executable of a disc image without its 2048-byte header, found
// through boot_path or SYSTEM.CNF; free() the result. Null when not found.
uint8_t* psx_read_disc_boot_image(const char* boot_path, const char* disc_path, size_t* size, std::string* found_path);
