/* A program for the debug server that never ends: after each vertical blank
 * (polled in I_STAT) it clears a 320x240 screen and draws three shaded
 * triangles, the second moving one pixel right a frame. */
#include "psx.h"

static void gp0(u32 w) {
    while (!(GPUSTAT & (1u << 26))) {}
    GP0 = w;
}

static u32 vertex(s32 x, s32 y) { return ((u32)(y & 0x7FF) << 16) | (u32)(x & 0x7FF); }

static void triangle(s32 x0, s32 y0, s32 x1, s32 y1, s32 x2, s32 y2) {
    gp0(0x300000FFu); /* shaded triangle, first colour red */
    GP0 = vertex(x0, y0);
    GP0 = 0x0000FF00u;
    GP0 = vertex(x1, y1);
    GP0 = 0x00FF0000u;
    GP0 = vertex(x2, y2);
}

int main(void) {
    u32 frame = 0;
    I_MASK = 0;
    I_STAT = 0;
    GP1 = 0x00000000; /* reset */
    GP1 = 0x08000001; /* 320x240, NTSC, 15-bit */
    GP1 = 0x06C60260; /* horizontal display range */
    GP1 = 0x07040010; /* vertical display range */
    gp0(0xE1000400u); /* drawing to the display allowed */
    gp0(0xE3000000u); /* drawing area 0,0 .. 319,239 */
    gp0(0xE403BD3Fu);
    gp0(0xE5000000u);
    GP1 = 0x03000000; /* display on */
    for (;;) {
        while (!(I_STAT & 1)) {}
        I_STAT = ~1u;
        gp0(0x02000000u); /* clear */
        GP0 = 0;
        GP0 = 0x00F00140u;
        triangle(10, 10, 100, 20, 40, 90);
        triangle(120 + (s32)(frame & 63), 100, 200 + (s32)(frame & 63), 110, 150 + (s32)(frame & 63), 200);
        triangle(250, 30, 310, 60, 270, 120);
        frame++;
    }
    return 0;
}
