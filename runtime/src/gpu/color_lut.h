// Display colour tables: 15-bit console colour to 8-bit host RGB, by plain
// bit expansion or through a model of a television screen (phosphor
// primaries, tube gamma, gain and black lift) re-expressed in the host's
// sRGB or Display P3 space. Evaluated once into a table.
#pragma once
#include <cstdint>

extern "C" {

enum : int32_t { kScreenRaw = 0, kScreenCrt = 1, kScreenComposite = 2, kScreenTrinitron = 3 };

struct ColorLutParams {
    int32_t kind;
    double gamma_strength;  // 0..1 moves the tube gamma from 2.4 towards 2.8; negative: the kind's default
    int32_t wide_gamut;     // 1: Display P3 target, else sRGB
};

// 32768 RGB triples, then a pass-through flag byte.
struct ColorLut {
    uint8_t bytes[98305];
};

int32_t screen_kind_from_name(const char* name, int32_t* out);
ColorLut* color_lut_create(const ColorLutParams* params);
void color_lut_destroy(ColorLut* table);
int32_t color_lut_is_passthrough(const ColorLut* table);
void color_lut_map555(const ColorLut* table, uint16_t value, uint8_t* r, uint8_t* g, uint8_t* b);
}
