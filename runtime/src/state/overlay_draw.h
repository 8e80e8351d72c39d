// The small software drawing kit of the save-state menu and the rewind
// browser: an 8 x 8 bitmap font, filled and outlined rectangles and the pad
// button glyphs, into 32-bit 0xAARRGGBB images, every pixel clipped.
#pragma once
#include <cstdint>

struct OverlayImage {
    uint32_t* px;
    int w, h;
    void put(int x, int y, uint32_t c) const {
        if (x >= 0 && y >= 0 && x < w && y < h) px[y * w + x] = c;
    }
};

// The font's rows for a character, bit 0 the leftmost pixel; lower case as
// upper case, anything else outside space to "Z" as "?".
const uint8_t* overlay_glyph_rows(char ch);
void overlay_fill(const OverlayImage& img, int x, int y, int w, int h, uint32_t c);
void overlay_text(const OverlayImage& img, int x, int y, const char* text, uint32_t c, int scale);
void overlay_outline(const OverlayImage& img, int x, int y, int w, int h, uint32_t c);
// A button glyph at column x around row yc: 'd' D-pad, 'x' cross, 's' square,
// 'o' circle (its hole painted in bg); any other kind draws the D-pad.
void overlay_button(const OverlayImage& img, int x, int yc, char kind, uint32_t bg);
// Hands an overlay's picture out: 1 with it, or 0 with null and zero sizes when img is null.
int overlay_hand_out(const uint32_t* img, int w, int h, const uint32_t** pixels, int* width, int* height);
