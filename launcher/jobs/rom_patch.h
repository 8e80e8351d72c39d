// IPS, IPS32 and BPS patches applied to a game image in memory. Every size a
// patch claims is checked before anything is allocated for it.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

// Largest image read and largest output written: a disc image fits, and a
// few bytes of patch can never ask for more.
constexpr uint64_t kRomPatchMaxBytes = 1ull << 30;

enum RomPatchFormat { ROM_PATCH_UNKNOWN = 0, ROM_PATCH_IPS = 1, ROM_PATCH_IPS32 = 2, ROM_PATCH_BPS = 3 };

RomPatchFormat rom_patch_detect(const uint8_t* patch, size_t len);
// One BPS variable-length number at i (advanced past it), read before end; false when malformed.
bool rom_patch_bps_number(const uint8_t* p, size_t end, size_t& i, uint64_t& value);
// The output a patch may grow to for a source of this size.
uint64_t rom_patch_output_limit(uint64_t source_len);
// True with the patched bytes in out; false with the reason in error.
bool rom_patch_apply(const uint8_t* src, size_t src_len, const uint8_t* patch, size_t patch_len,
                     std::vector<uint8_t>& out, std::string& error);
// Reads a whole file of at most limit bytes; false with the reason.
bool rom_patch_read_file(const char* path, uint64_t limit, std::vector<uint8_t>& out, std::string& error);
// Source and patch files to an output file (written whole, then renamed).
bool rom_patch_apply_files(const char* rom, const char* patch, const char* out_path, std::string& error);

// Told the share done (0..1) now and then; false stops the patching.
using RomPatchProgress = std::function<bool(float)>;
struct RomPatchStreamResult {
    uint32_t crc;
    uint8_t sha1[20];
    uint64_t size;
};
// The patch applied from the source file to out_path in pieces, through "out_path.tmp"
// renamed when whole; false with the reason, and nothing left behind.
bool rom_patch_stream(const char* source, const char* patch, const char* out_path, const RomPatchProgress& progress,
                      RomPatchStreamResult* result, std::string& error);

// A patch applied to the data track a disc image names (a .cue's first file, or the image
// itself) into cache_dir; for a cue, a cue sheet naming the patched track comes beside it.
// path is what to start: the new cue or the patched image.
struct LauncherPatchedDisc {
    char path[512];
    char sha1[41];
    char crc[9];
};
bool launcher_patch_disc(const char* image, const char* patch, const char* cache_dir, const RomPatchProgress& progress,
                         LauncherPatchedDisc* out, std::string& error);
// The file a patch of this image changes: a cue's first FILE, else the image; "" for an unreadable cue.
std::string launcher_patch_disc_track(const char* image);
