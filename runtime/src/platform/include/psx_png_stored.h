// PNG files without compression: stored deflate blocks keep the present and
// capture paths short. Built in runtime/src/platform/png_stored.cpp.
#pragma once
#include <cstdint>
#include <cstdio>

// One chunk: big-endian length, type, data, CRC-32 over type and data.
void png_chunk(std::FILE* f, const char type[4], const uint8_t* data, uint32_t length);
// Top-down rows of 3 (RGB) or 4 (RGBA) bytes a pixel into an open file;
// false when an allocation or a write failed.
bool png_write_stored(std::FILE* f, const uint8_t* pixels, int width, int height, int channels);
// A top-down 24-bit RGB picture; 1 on success, 0 when the file could not be written.
int png_write_rgb_stored(const char* path, const uint8_t* rgb, int width, int height);
