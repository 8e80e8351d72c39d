/* A game that plays a movie: 150 frames of a 15-bit picture (a flat
 * background and a rectangle that moves a column a frame), then 240 frames on
 * a 24-bit display whose 480x240-word picture is written by the CPU every
 * frame, each frame a different gradient, then the 15-bit picture again,
 * forever. Each phase waits for the vertical blank (the I_STAT latch). */
#include "psx.h"

static void gp0(u32 w) {
    while (!(GPUSTAT & (1u << 26))) {}
    GP0 = w;
}

static void vblank(void) {
    I_STAT = ~1u;
    while (!(I_STAT & 1)) {}
}

static void display15(void) {
    GP1 = 0x08000001; /* 320x240, NTSC, 15-bit */
    GP1 = 0x05000000; /* display area at VRAM 0,0 */
}

static void frame15(u32 n) {
    gp0(0x02203040); /* fill: the background */
    GP0 = 0;
    GP0 = (240u << 16) | 320u;
    gp0(0x60F0A020); /* flat rectangle that moves */
    GP0 = (80u << 16) | (n % 240u);
    GP0 = (60u << 16) | 80u;
}

/* One movie frame: 240 rows of 480 words, three bytes a pixel; rows and
 * columns shade with the frame number. */
static void frame24(u32 n) {
    u32 x, y;
    gp0(0x01000000); /* clear the cache */
    gp0(0xA0000000);
    GP0 = 0;
    GP0 = (240u << 16) | 480u;
    for (y = 0; y < 240; y++)
        for (x = 0; x < 240; x++)
            GP0 = ((x + n) & 0xFF) | ((y & 0xFF) << 8) | (((x ^ y) + 3 * n) & 0xFF) << 16 | ((x * 2 + n) & 0xFF) << 24;
}

int main(void) {
    u32 n;
    GP1 = 0x00000000; /* reset */
    display15();
    GP1 = 0x06C60260; /* horizontal display range */
    GP1 = 0x07040010; /* vertical display range */
    gp0(0xE1000400);  /* draw into the displayed area, no dither */
    gp0(0xE3000000);
    gp0(0xE4000000 | (239u << 10) | 319u);
    gp0(0xE5000000);
    GP1 = 0x03000000; /* display on */
    for (n = 0; n < 150; n++) {
        frame15(n);
        vblank();
    }
    GP1 = 0x08000011; /* 320x240, NTSC, 24-bit */
    for (n = 0; n < 240; n++) {
        frame24(n);
        vblank();
    }
    for (display15();; n++) {
        frame15(n);
        vblank();
    }
    return 0;
}
