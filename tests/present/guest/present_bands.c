/* Eight flat vertical bands of mid-tone colours across a 320x240 display,
 * then an idle loop: a still picture whose left and right edges differ, for
 * the window tests of side fill and gamma. Band i is 40 columns wide with the
 * 5-bit colour (4 + 3i, 20 - 2i, 8 + i). */
#include "psx.h"

static void gp0(u32 w) {
    while (!(GPUSTAT & (1u << 26))) {}
    GP0 = w;
}

int main(void) {
    u32 i;
    GP1 = 0x00000000; /* reset */
    GP1 = 0x08000001; /* 320x240, NTSC, 15-bit */
    GP1 = 0x06C60260; /* horizontal display range */
    GP1 = 0x07040010; /* vertical display range */
    GP1 = 0x05000000; /* display area at VRAM 0,0 */
    gp0(0xE1000400);  /* draw into the displayed area, no dither */
    gp0(0xE3000000);
    gp0(0xE4000000 | (239u << 10) | 319u);
    gp0(0xE5000000);
    for (i = 0; i < 8; i++) {
        const u32 r = (4 + 3 * i) << 3, g = (20 - 2 * i) << 3, b = (8 + i) << 3;
        gp0(0x60000000 | (b << 16) | (g << 8) | r); /* flat rectangle */
        GP0 = 40 * i;
        GP0 = (240u << 16) | 40u;
    }
    GP1 = 0x03000000; /* display on */
    for (;;) {}
    return 0;
}
