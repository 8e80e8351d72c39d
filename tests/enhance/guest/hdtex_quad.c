/* Every frame: a 16-entry palette at (0, 480), a 16 x 16 4-bit texture at word
 * (640, 0) and a raw textured quad over (32, 32)..(96, 96) showing all of it,
 * a 16 x 1 fill at (0, 300) in a colour that counts the frames (so VRAM
 * differs from frame to frame), then a wait for the vertical blank with
 * interrupts masked. */
#include "psx.h"

/* The texture goes up in this many uploads of equal rows. */
#ifndef TEXTURE_PARTS
#define TEXTURE_PARTS 1
#endif

static void gp0_wait(void) {
    while (!(GPUSTAT & 0x04000000)) {}
}

static void word_wait(void) {
    while (!(GPUSTAT & 0x10000000)) {}
}

static void upload(u32 x, u32 y, u32 w, u32 h, const u16* words, u32 n) {
    u32 i;
    gp0_wait();
    GP0 = 0xA0000000;
    GP0 = (y << 16) | x;
    GP0 = (h << 16) | w;
    for (i = 0; i < n; i += 2) {
        word_wait();
        GP0 = words[i] | ((u32)words[i + 1] << 16);
    }
}

static u16 clut[16];
static u16 tex[64];

int main(void) {
    u32 i, t, y, frame = 0;
    for (i = 0; i < 16; i++) clut[i] = (u16)(i == 0 ? 0x8000 : (i << 10) | (31 - i) | 0x8000);
    for (y = 0; y < 16; y++)
        for (i = 0; i < 4; i++) {
            u16 w = 0;
            for (t = 0; t < 4; t++) w |= (u16)((1 + ((i * 4 + t + y) % 15)) << (4 * t));
            tex[y * 4 + i] = w;
        }
    I_MASK = 0;
    GP1 = 0x00000000;
    GP1 = 0x08000001; /* 320x240, 15-bit, NTSC */
    GP1 = 0x05000000;
    GP1 = 0x06C60260;
    GP1 = 0x07042018;
    GP1 = 0x03000000;
    for (;;) {
        gp0_wait();
        GP0 = 0xE3000000;
        GP0 = 0xE4000000 | (511u << 10) | 1023u;
        GP0 = 0xE5000000;
        GP0 = 0x02000000; /* clear the screen area */
        GP0 = 0x00000000;
        GP0 = (256u << 16) | 320u;
        upload(0, 480, 16, 1, clut, 16);
        for (i = 0; i < TEXTURE_PARTS; i++)
            upload(640, i * (16 / TEXTURE_PARTS), 4, 16 / TEXTURE_PARTS, tex + i * (64 / TEXTURE_PARTS),
                   64 / TEXTURE_PARTS);
        gp0_wait();
        GP0 = 0x2D808080; /* raw four-point textured polygon */
        GP0 = (32u << 16) | 32u;
        GP0 = ((480u << 6) << 16) | 0x0000;
        GP0 = (32u << 16) | 96u;
        GP0 = (10u << 16) | 0x0010;
        GP0 = (96u << 16) | 32u;
        GP0 = 0x1000;
        GP0 = (96u << 16) | 96u;
        GP0 = 0x1010;
        gp0_wait();
        GP0 = 0x02000000 | (++frame & 0xFFFFFF);
        GP0 = (300u << 16) | 0u;
        GP0 = (1u << 16) | 16u;
        I_STAT = ~1u;
        while (!(I_STAT & 1)) {}
    }
    return 0;
}
