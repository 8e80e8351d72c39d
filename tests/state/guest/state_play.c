/* Plays for ever: at every vertical blank it clears the screen and draws a
 * square whose place and colour follow the frame count, so every frame's
 * picture differs from the ones before it. */
#include "psx.h"

static void gp0(u32 w) {
    while (!(GPUSTAT & 0x04000000u)) {}
    GP0 = w;
}

int main(void) {
    u32 frame = 0;
    GP1 = 0x00000000u; /* reset */
    GP1 = 0x08000001u; /* 320 x 240, NTSC, 15-bit */
    GP1 = 0x06C60260u; /* horizontal display range */
    GP1 = 0x07042018u; /* vertical display range */
    GP1 = 0x05000000u; /* display area at 0,0 */
    gp0(0xE3000000u);  /* drawing area 0,0 .. */
    gp0(0xE4000000u | (239u << 10) | 319u);
    gp0(0xE5000000u);
    GP1 = 0x03000000u; /* display on */
    I_MASK = 0;
    I_STAT = 0;
    for (;;) {
        while (!(I_STAT & 1)) {}
        I_STAT = ~1u;
        frame++;
        gp0(0x02000000u | (frame * 0x030507u & 0xFFFFFFu)); /* fill the screen */
        GP0 = 0;                                            /* parameter words need no wait */
        GP0 = (240u << 16) | 320u;
        gp0(0x60000000u | (~frame * 0x0B0D11u & 0xFFFFFFu)); /* a square */
        GP0 = ((frame * 3u % 200u) << 16) | (frame * 7u % 280u);
        GP0 = (32u << 16) | 32u;
        *(volatile u32*)0x80100000u = frame;
    }
    return 0;
}
