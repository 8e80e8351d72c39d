/* What a program reads back of the GPU's status and flip bits, by the ports
 * alone: GPUSTAT bit 13 after a non-interlaced display mode, bit 15 from
 * GP0(E1h) bit 11 before and after GP1(09h) allows it, and a raw textured
 * 4x3 rectangle drawn with each of E1h's flip settings (bits 12, 13), read
 * back through GPUREAD. Words at 0x80100000: the status words (5), then per
 * flip setting 6 words of pixels. */
#include "psx.h"

#define STAT_READY_CMD (1u << 26)
#define STAT_READY_SEND (1u << 27)
#define STAT_READY_WORD (1u << 28)
#define OUT ((volatile u32*)0x80100000)

static void gp0(u32 w) {
    while (!(GPUSTAT & STAT_READY_WORD)) {}
    GP0 = w;
}

static void idle(void) {
    while (!(GPUSTAT & STAT_READY_CMD)) {}
}

int main(void) {
    int u, v, k, i;
    GP1 = 0x00000000u; /* reset */
    GP1 = 0x08000000u; /* 256 wide, 240 lines, not interlaced */
    OUT[0] = GPUSTAT;
    gp0(0xE1000800u); /* texture disable, not allowed yet */
    idle();
    OUT[1] = GPUSTAT;
    GP1 = 0x09000001u;
    gp0(0xE1000800u);
    idle();
    OUT[2] = GPUSTAT;
    gp0(0xE1000000u);
    idle();
    OUT[3] = GPUSTAT;
    GP1 = 0x00000000u;
    gp0(0xE1000800u);
    idle();
    OUT[4] = GPUSTAT;

    gp0(0xE3000000u); /* the whole of VRAM to draw in, no offset */
    gp0(0xE407FFFFu);
    gp0(0xE5000000u);
    /* A 16x16 15-bit texture at page x 64: texel (u, v) = 0x8000 | v << 5 | u. */
    gp0(0xA0000000u);
    gp0(64u);
    gp0((16u << 16) | 16u);
    for (v = 0; v < 16; v++)
        for (u = 0; u < 16; u += 2)
            gp0((0x8000u | (u32)v << 5 | (u32)u) | (0x8000u | (u32)v << 5 | (u32)(u + 1)) << 16);
    for (k = 0; k < 4; k++) {
        gp0(0x02000000u); /* clear the target */
        gp0(100u << 16);
        gp0((4u << 16) | 16u);
        gp0(0xE1000101u | (u32)k << 12); /* page x 64, 15-bit, the flip bits */
        gp0(0x65000000u);                /* raw textured rectangle, U 8, V 6, 4x3 */
        gp0(100u << 16);
        gp0((6u << 8) | 8u);
        gp0((3u << 16) | 4u);
        idle();
        gp0(0xC0000000u); /* read the 4x3 back */
        gp0(100u << 16);
        gp0((3u << 16) | 4u);
        for (i = 0; i < 6; i++) {
            while (!(GPUSTAT & STAT_READY_SEND)) {}
            OUT[5 + 6 * k + i] = GPUREAD;
        }
    }
    return 0;
}
