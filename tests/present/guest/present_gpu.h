/* GPU helpers of the presentation guests: commands when the GPU is ready,
 * rectangles, and a 320x240 15-bit display of VRAM (0, 0) drawn into. */
#ifndef PSXV_PRESENT_GPU_H
#define PSXV_PRESENT_GPU_H
#include "psx.h"

static void gp0(u32 w) {
    while (!(GPUSTAT & (1u << 26))) {}
    GP0 = w;
}

static void rect(u32 cmd, u32 x, u32 y, u32 w, u32 h) {
    gp0(cmd);
    GP0 = (y << 16) | x;
    GP0 = (h << 16) | w;
}

/* The display set up (still off) and the drawing area on it, with the draw
 * mode word (E1h) given; then the background (2, 2, 2). */
static void display_and_background(u32 draw_mode) {
    GP1 = 0x00000000; /* reset */
    GP1 = 0x08000001; /* 320x240, NTSC, 15-bit */
    GP1 = 0x06C60260; /* horizontal display range */
    GP1 = 0x07040010; /* vertical display range */
    GP1 = 0x05000000; /* display area at VRAM 0,0 */
    gp0(draw_mode);
    gp0(0xE3000000);
    gp0(0xE4000000 | (239u << 10) | 319u);
    gp0(0xE5000000);
    rect(0x02101010, 0, 0, 320, 240);
}
#endif
