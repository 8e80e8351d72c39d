/* A still picture for the bloom tests of copies and uploads: on a dark
 * background three bright rectangles of one colour. The left one is drawn
 * additive semi-transparent (it glows); the middle one is a VRAM copy of the
 * left one (it glows too); the right one was drawn additive as well, then
 * written over with the same colour by a CPU transfer (it does not glow).
 * Then an idle loop. */
#include "present_gpu.h"

int main(void) {
    display_and_background(0xE1000420); /* no dither, additive blending */
    rect(0x62E0E0E0, 20, 60, 80, 120);  /* additive: (28, 28, 28) + (2, 2, 2) */
    rect(0x62E0E0E0, 220, 60, 80, 120); /* the same, to be written over */
    gp0(0x80000000);                    /* copy the left one to the middle */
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
    for (;;) {}
    return 0;
}
