/* Two VRAM uploads by GPU DMA every vertical blank, each holding the CPU:
 * an 8 x 1 one by slice DMA (2 blocks of 2 words from 0x80100100) and a
 * 16 x 1 one by block DMA (8 words from 0x80100200). The frame count is at
 * 0x80100000. */
#include "psx.h"

#define D2_MADR IO32(0x1F8010A0)
#define D2_BCR IO32(0x1F8010A4)
#define D2_CHCR IO32(0x1F8010A8)
#define DPCR IO32(0x1F8010F0)
#define FRAMES IO32(0x80100000)

static void upload(u32 yx, u32 hw, u32 madr, u32 bcr, u32 chcr) {
    while (!(GPUSTAT & 0x04000000)) {}
    GP0 = 0xA0000000;
    GP0 = yx;
    GP0 = hw;
    D2_MADR = madr;
    D2_BCR = bcr;
    D2_CHCR = chcr;
    while (D2_CHCR & 0x01000000) {}
}

int main(void) {
    u32 i;
    I_MASK = 0; /* no interrupts: the blank is polled */
    GP1 = 0x08000001;
    GP1 = 0x03000000;
    GP1 = 0x04000002; /* DMA direction: CPU to GP0 */
    DPCR |= 0x800;
    for (i = 0; i < 128; i++) IO32(0x80100100 + 4 * i) = 0x7C1F03E0;
    for (;;) {
        upload(480 << 16, 0x00010008, 0x00100100, 0x00020002, 0x01000201); /* slice, from RAM */
        upload(481 << 16, 0x00010010, 0x00100200, 8, 0x11000001);          /* block, from RAM */
        FRAMES = FRAMES + 1;
        I_STAT = ~1u;
        while (!(I_STAT & 1)) {}
    }
}
