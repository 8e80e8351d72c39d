/* A still picture for the bloom tests: on a dark background, two bright
 * rectangles of the same colour side by side, the left one opaque, the right
 * one additive semi-transparent (which glows), then an idle loop. Over the
 * background (2, 2, 2) the additive one shows (28, 28, 28) + (2, 2, 2). */
#include "psx.h"

static void gp0(u32 w) {
    while (!(GPUSTAT & (1u << 26))) {
    }
    GP0 = w;
}

static void rect(u32 cmd, u32 x, u32 y, u32 w, u32 h) {
    gp0(cmd);
    GP0 = (y << 16) | x;
    GP0 = (h << 16) | w;
}

int main(void) {
    GP1 = 0x00000000; /* reset */
    GP1 = 0x08000001; /* 320x240, NTSC, 15-bit */
    GP1 = 0x06C60260; /* horizontal display range */
    GP1 = 0x07040010; /* vertical display range */
    GP1 = 0x05000000; /* display area at VRAM 0,0 */
    gp0(0xE1000420);  /* draw into the displayed area, no dither, additive blending */
    gp0(0xE3000000);
    gp0(0xE4000000 | (239u << 10) | 319u);
    gp0(0xE5000000);
    rect(0x02101010, 0, 0, 320, 240);        /* fill: background (2, 2, 2) */
    rect(0x60E0E0E0, 40, 60, 100, 120);      /* opaque flat rectangle (28, 28, 28) */
    rect(0x62E0E0E0, 180, 60, 100, 120);     /* the same, semi-transparent */
    GP1 = 0x03000000; /* display on */
    for (;;) {
    }
    return 0;
}
