/* A game with a HUD over a 3D scene, sent as an ordering table by DMA every
 * frame: the far slot holds a world triangle whose corners the GTE projects
 * (x -120..120 around the centre, 1 pixel per unit), the front slot three
 * 40 x 16 HUD boxes: red at the top left (x 8), green at the top right
 * (x 272) and white at the bottom centre (x 140). The frame count is kept at
 * 0x80100000. */
#include "psx.h"

#define D2_MADR IO32(0x1F8010A0)
#define D2_BCR IO32(0x1F8010A4)
#define D2_CHCR IO32(0x1F8010A8)
#define DPCR IO32(0x1F8010F0)

static u32 ot[3];
static u32 world[5];
static u32 hud[10];

static void gp0_wait(void) {
    while (!(GPUSTAT & 0x04000000)) {}
}

static void gte_setup(void) {
    const u32 one = 0x1000, z = 1000, ofs_x = 160u << 16, ofs_y = 120u << 16, h = 1000;
    __asm__ volatile(
        "ctc2 %0, $0\n ctc2 $zero, $1\n ctc2 %0, $2\n ctc2 $zero, $3\n ctc2 %0, $4\n"
        "ctc2 $zero, $5\n ctc2 $zero, $6\n ctc2 %1, $7\n ctc2 %2, $24\n ctc2 %3, $25\n ctc2 %4, $26\n"
        :
        : "r"(one), "r"(z), "r"(ofs_x), "r"(ofs_y), "r"(h));
}

/* The screen position of (x, y, 0), from RTPS. */
static u32 project(int x, int y) {
    u32 sxy;
    const u32 vxy = ((u32)y << 16) | ((u32)x & 0xFFFF);
    __asm__ volatile("mtc2 %1, $0\n mtc2 $zero, $1\n nop\n nop\n .word 0x4A180001\n nop\n nop\n mfc2 %0, $14\n nop\n"
                     : "=r"(sxy)
                     : "r"(vxy));
    return sxy;
}

static u32 link(u32 words, const void* next) { return (words << 24) | ((u32)next & 0xFFFFFF); }

int main(void) {
    u32 frame = 0;
    I_MASK = 0;
    GP1 = 0x00000000;
    GP1 = 0x08000001; /* 320x240, 15-bit, NTSC */
    GP1 = 0x05000000;
    GP1 = 0x06C60260;
    GP1 = 0x07042018;
    GP1 = 0x04000002; /* DMA to GP0 */
    GP1 = 0x03000000;
    DPCR |= 0x0800;
    gte_setup();
    for (;;) {
        gp0_wait();
        GP0 = 0xE3000000;
        GP0 = 0xE4000000 | (239u << 10) | 319u;
        GP0 = 0xE5000000;
        GP0 = 0x02000000; /* black over the screen */
        GP0 = 0x00000000;
        GP0 = (240u << 16) | 320u;
        gp0_wait();

        /* far slot -> world triangle -> front slot -> HUD boxes -> end */
        world[0] = link(4, &ot[1]);
        world[1] = 0x20804020;
        world[2] = project(-120, -60);
        world[3] = project(120, -60);
        world[4] = project(0, 90);
        hud[0] = link(9, (const void*)0xFFFFFF);
        hud[1] = 0x600000FF; /* red, top left */
        hud[2] = (8u << 16) | 8u;
        hud[3] = (16u << 16) | 40u;
        hud[4] = 0x6000FF00; /* green, top right */
        hud[5] = (8u << 16) | 272u;
        hud[6] = (16u << 16) | 40u;
        hud[7] = 0x60FFFFFF; /* white, bottom centre */
        hud[8] = (216u << 16) | 140u;
        hud[9] = (16u << 16) | 40u;
        ot[0] = link(0, world);
        ot[1] = link(0, hud);
        D2_MADR = (u32)ot & 0xFFFFFF;
        D2_BCR = 0;
        D2_CHCR = 0x01000401;
        while (D2_CHCR & 0x01000000) {}

        IO32(0x80100000) = ++frame;
        I_STAT = ~1u;
        while (!(I_STAT & 1)) {}
    }
    return 0;
}
