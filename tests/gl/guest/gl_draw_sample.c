/* Every frame: draws into VRAM outside the display (a fill and a rectangle
 * that moves a column a frame, at word (512, 0)) and then shows what it drew
 * with a raw 15-bit sprite, as a game renders into a texture and samples it;
 * then waits for the vertical blank. */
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
    u32 n;
    I_MASK = 0;
    GP1 = 0x00000000; /* reset */
    GP1 = 0x08000001; /* 320x240, NTSC, 15-bit */
    GP1 = 0x06C60260; /* horizontal display range */
    GP1 = 0x07040010; /* vertical display range */
    GP1 = 0x05000000; /* display area at VRAM 0,0 */
    GP1 = 0x03000000; /* display on */
    for (n = 0;; n++) {
        gp0(0xE1000508); /* 15-bit texture page at (512, 0), drawing into the display allowed */
        gp0(0xE3000000);
        gp0(0xE4000000 | (511u << 10) | 1023u);
        gp0(0xE5000000);
        rect(0x02102030, 0, 0, 320, 240);                   /* fill: the background */
        rect(0x02604020, 512, 0, 64, 64);                   /* fill: the texture's ground */
        rect(0x6020C0F0, 512 + (n & 31), 8 + (n & 15), 24, 24); /* drawn into the texture */
        gp0(0x65808080);                                    /* raw sprite of the texture */
        GP0 = (80u << 16) | 120u;
        GP0 = 0;
        GP0 = (64u << 16) | 64u;
        I_STAT = ~1u;
        while (!(I_STAT & 1)) {
        }
    }
    return 0;
}
