// IPS, IPS32 and BPS patches applied to a game image in memory. Every size a
// patch claims is checked before anything is allocated for it.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

// Largest image read and largest output written: a disc image fits, and a
// few bytes of patch can never ask for more.
constexpr uint64_t kRomPatchMaxBytes = 1ull << 30;

enum RomPatchFormat { ROM_PATCH_UNKNOWN = 0, ROM_PATCH_IPS = 1, ROM_PATCH_IPS32 = 2, ROM_PATCH_BPS = 3 };

RomPatchFormat rom_patch_detect(const uint8_t* patch, size_t len);
// The output a patch may grow to for a source of this size.
uint64_t rom_patch_output_limit(uint64_t source_len);
// True with the patched bytes in out; false with the reason in error.
bool rom_patch_apply(const uint8_t* src, size_t src_len, const uint8_t* patch, size_t patch_len,
                     std::vector<uint8_t>& out, std::string& error);
// Reads a whole file of at most limit bytes; false with the reason.
bool rom_patch_read_file(const char* path, uint64_t limit, std::vector<uint8_t>& out, std::string& error);
// Source and patch files to an output file (written whole, then renamed).
bool rom_patch_apply_files(const char* rom, const char* patch, const char* out_path, std::string& error);
