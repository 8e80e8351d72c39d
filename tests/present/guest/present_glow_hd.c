/* A still picture for the bloom test of HD replacements: on a dark
 * background, a 16 x 16 4-bit texture whose palette sets every texel's STP
 * bit, drawn once as an additive semi-transparent raw quad over
 * (96, 64)..(160, 128), four pixels a texel; then an idle loop. With a
 * replacement image for the texture, the quad is drawn from it. */
#include "present_gpu.h"

/* A CPU-to-VRAM transfer of n words (n even). */
static void upload(u32 x, u32 y, u32 w, u32 h, const u16* words, u32 n) {
    u32 i;
    rect(0xA0000000, x, y, w, h);
    for (i = 0; i < n; i += 2) GP0 = words[i] | ((u32)words[i + 1] << 16);
}

static u16 clut[16];
static u16 tex[64];

int main(void) {
    u32 i, t, y;
    for (i = 0; i < 16; i++) clut[i] = (u16)(0x8000 | (i << 10) | (i << 5) | i);
    for (y = 0; y < 16; y++)
        for (i = 0; i < 4; i++) {
            u16 w = 0;
            for (t = 0; t < 4; t++) w |= (u16)((1 + ((i * 4 + t + y) % 15)) << (4 * t));
            tex[y * 4 + i] = w;
        }
    display_and_background(0xE1000400);
    upload(0, 480, 16, 1, clut, 16);
    upload(640, 0, 4, 16, tex, 64);
    gp0(0x2F808080); /* raw, semi-transparent four-point textured polygon */
    GP0 = (64u << 16) | 96u;
    GP0 = ((480u << 6) << 16) | 0x0000;
    GP0 = (64u << 16) | 160u;
    GP0 = (0x2Au << 16) | 0x0010; /* page at x 640, additive */
    GP0 = (128u << 16) | 96u;
    GP0 = 0x1000;
    GP0 = (128u << 16) | 160u;
    GP0 = 0x1010;
    GP1 = 0x03000000; /* display on */
    for (;;) {}
    return 0;
}
