/* A game that clears its one frame buffer with a fill every frame and, for
 * its first 120 frames only, draws a white triangle crossing the right edge
 * of the 4:3 screen (x 280..380); afterwards only a small grey square in the
 * middle. Its frame count is kept at 0x80100000. */
#include "psx.h"

static void gp0_wait(void) {
    while (!(GPUSTAT & 0x04000000)) {}
}

int main(void) {
    u32 frame = 0;
    I_MASK = 0;
    GP1 = 0x00000000;
    GP1 = 0x08000001; /* 320x240, 15-bit, NTSC */
    GP1 = 0x05000000;
    GP1 = 0x06C60260;
    GP1 = 0x07042018;
    GP1 = 0x03000000;
    for (;;) {
        gp0_wait();
        GP0 = 0xE3000000;
        GP0 = 0xE4000000 | (239u << 10) | 319u;
        GP0 = 0xE5000000;
        GP0 = 0x02000000; /* the game's clear: black over its screen */
        GP0 = 0x00000000;
        GP0 = (240u << 16) | 320u;
        gp0_wait();
        if (frame < 120) {
            GP0 = 0x20FFFFFF; /* flat triangle */
            GP0 = (100u << 16) | 280u;
            GP0 = (100u << 16) | 380u;
            GP0 = (140u << 16) | 330u;
        } else {
            GP0 = 0x60808080; /* flat rectangle */
            GP0 = (110u << 16) | 150u;
            GP0 = (20u << 16) | 20u;
        }
        IO32(0x80100000) = ++frame;
        I_STAT = ~1u;
        while (!(I_STAT & 1)) {}
    }
    return 0;
}
