/* A still picture for the bloom tests: on a dark background, two bright
 * rectangles of the same colour side by side, the left one opaque, the right
 * one additive semi-transparent (which glows), then an idle loop. Over the
 * background (2, 2, 2) the additive one shows (28, 28, 28) + (2, 2, 2). */
#include "present_gpu.h"

int main(void) {
    display_and_background(0xE1000420);  /* no dither, additive blending */
    rect(0x60E0E0E0, 40, 60, 100, 120);  /* opaque flat rectangle (28, 28, 28) */
    rect(0x62E0E0E0, 180, 60, 100, 120); /* the same, semi-transparent */
    GP1 = 0x03000000;                    /* display on */
    for (;;) {}
    return 0;
}
