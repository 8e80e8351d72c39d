// Replacement file names: the key record of the replacements pack kind, its
// name grammar, and the XXH3 hashes of guest VRAM that identify textures.
#pragma once
#include <cstdint>
#include <string>

struct ReplTextureKey {
    uint64_t hash;
    uint64_t palette_hash;
    uint16_t source_width;   // VRAM words
    uint16_t source_height;  // lines
    uint16_t offset_x;       // texels
    uint16_t offset_y;
    uint16_t width;  // texels
    uint16_t height;
    uint8_t kind;    // 0 texupload, 1 texpage
    uint8_t format;  // 0 P4, 1 P8, 2 C16
    uint8_t semi_transparent;
    uint8_t palette_min;
    uint8_t palette_max;
};

constexpr uint64_t kVramWords = 0x80000;

extern "C" {
int repl_texture_parse_name(const char* name, ReplTextureKey* key_out);
int repl_texture_format_name(const ReplTextureKey* key, char* buffer, uint64_t size);
uint64_t repl_texture_hash_words_le(const uint16_t* words, uint64_t count);
uint64_t repl_texture_hash_rect(const uint16_t* vram, uint64_t vram_words, uint16_t x, uint16_t y, uint16_t width,
                                uint16_t height);
}

namespace hdtex {
bool valid_key(const ReplTextureKey& key);
std::string stem(const ReplTextureKey& key);
// The last extension of a path (ASCII folded) is .png, .jpg, .jpeg or .webp.
bool image_extension(const std::string& path);
// A whole-token unsigned number in base 10 or 16 that fits max.
bool number(const std::string& token, int base, uint64_t max, uint64_t* out);
bool dimensions(const std::string& token, uint16_t* w, uint16_t* h);
// Texels per VRAM word shift for a format (2, 1, 0).
inline int format_shift(int format) { return format == 0 ? 2 : format == 1 ? 1 : 0; }
}  // namespace hdtex
