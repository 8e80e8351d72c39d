/* Every frame: draws into VRAM outside the display (a fill and a rectangle
 * that moves a column a frame, at word (512, 0)) and then shows what it drew
 * with a raw 15-bit sprite, as a game renders into a texture and samples it;
 * then waits for the vertical blank. */
#include "psx.h"

/* A command of three words, once the GPU takes commands. */
static void put3(u32 a, u32 b, u32 c) {
    while (!(GPUSTAT & (1u << 26))) {}
    GP0 = a;
    GP0 = b;
    GP0 = c;
}

int main(void) {
    u32 n;
    I_MASK = 0;
    GP1 = 0x00000000; /* reset */
    GP1 = 0x08000001; /* 320x240, NTSC, 15-bit */
    GP1 = 0x06C60260; /* horizontal display range */
    GP1 = 0x07040010; /* vertical display range */
    GP1 = 0x05000000; /* display area at VRAM 0,0 */
    GP1 = 0x03000000; /* display on */
    for (n = 0;; n++) {
        /* 15-bit texture page at (512, 0); the drawing area is all of VRAM, offset 0 */
        put3(0xE1000508, 0xE3000000, 0xE4000000 | (511u << 10) | 1023u);
        put3(0xE5000000, 0xE6000000, 0xE2000000);
        put3(0x02102030, 0, (240u << 16) | 320u);                                       /* fill: the background */
        put3(0x02604020, 512, (64u << 16) | 64u);                                       /* fill: the texture's ground */
        put3(0x6020C0F0, ((8 + (n & 15)) << 16) | (512 + (n & 31)), (24u << 16) | 24u); /* drawn into it */
        put3(0x65808080, (80u << 16) | 120u, 0); /* raw 64 x 64 sprite of the texture */
        GP0 = (64u << 16) | 64u;
        I_STAT = ~1u;
        while (!(I_STAT & 1)) {}
    }
    return 0;
}
