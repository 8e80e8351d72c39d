/* A 320 x 240 screen shown from VRAM 0,0 with drawing over the whole of it,
 * the vertical blank interrupt masked but flagged, for programs that draw at
 * every blank. */
#pragma once
#include "psx.h"

static void gp0(u32 w) {
    while (!(GPUSTAT & 0x04000000u)) {}
    GP0 = w;
}

static void screen_on(void) {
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
}

/* Waits for the next vertical blank and acknowledges it. */
static void wait_vblank(void) {
    while (!(I_STAT & 1)) {}
    I_STAT = ~1u;
}
