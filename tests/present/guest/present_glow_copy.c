/* A still picture for the bloom tests of copies and uploads: on a dark
 * background three bright rectangles of one colour. The left one is drawn
 * additive semi-transparent (it glows); the middle one is a VRAM copy of the
 * left one (it glows too); the right one was drawn additive as well, then
 * written over with the same colour by a CPU transfer (it does not glow).
 * Then an idle loop. */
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
    GP1 = 0x06C60260;
    GP1 = 0x07040010;
    GP1 = 0x05000000;
    gp0(0xE1000420); /* draw into the displayed area, no dither, additive blending */
    gp0(0xE3000000);
    gp0(0xE4000000 | (239u << 10) | 319u);
    gp0(0xE5000000);
    rect(0x02101010, 0, 0, 320, 240);    /* background (2, 2, 2) */
    rect(0x62E0E0E0, 20, 60, 80, 120);   /* additive: (28, 28, 28) + (2, 2, 2) */
    rect(0x62E0E0E0, 220, 60, 80, 120);  /* the same, to be written over */
    gp0(0x80000000);                     /* copy the left one to the middle */
    GP0 = (60u << 16) | 20u;
    GP0 = (60u << 16) | 120u;
    GP0 = (120u << 16) | 80u;
    gp0(0xA0000000); /* the right one's colour from the CPU */
    GP0 = (60u << 16) | 220u;
    GP0 = (120u << 16) | 80u;
    {
        const u32 c = 30u | (30u << 5) | (30u << 10);
        for (u32 i = 0; i < 80u * 120u / 2u; i++) GP0 = c | (c << 16);
    }
    GP1 = 0x03000000; /* display on */
    for (;;) {
    }
    return 0;
}
