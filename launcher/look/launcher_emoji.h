// Colour emoji: runs of emoji found in UTF-8 text, drawn as small RGBA images
// from the system's colour emoji font through FreeType, and country flags
// from a sprite sheet.
#pragma once
#include <stddef.h>
#include <stdint.h>

struct EmojiImage {
    int32_t width, height;
    uint8_t* pixels;  // RGBA, straight alpha, rows top first
};

extern "C" {
int vantro_emoji_scan(const char* text, size_t len, size_t start, size_t* run_start, size_t* run_len);
int vantro_emoji_render(const char* bytes, size_t len, int size, EmojiImage* out);
void vantro_emoji_free(EmojiImage* img);
const char* vantro_emoji_backend_name(void);
int vantro_emoji_backend_available(void);
// The FreeType renderer itself (the platform's colour-font renderer here).
int vantro_emoji_render_freetype(const char* bytes, size_t len, int size, EmojiImage* out);
const char* vantro_emoji_freetype_name(void);
int vantro_emoji_flags_load(const char* path);
int vantro_emoji_flags_available(void);
int vantro_emoji_flags_code(const char* bytes, size_t len, char* first, char* second);
int vantro_emoji_flags_has(char first, char second);
int vantro_emoji_flags_render(char first, char second, int height, EmojiImage* out);
}
