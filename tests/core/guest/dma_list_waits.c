/* Sends lists of large triangles to the GPU with channel 2, once a frame:
   the GPU draws slower than the list comes, so the walk spends most of its
   time waiting for room in the FIFO. Meanwhile the CPU polls the channel
   alone (counting, or not), or with GPUSTAT and a root counter, or first
   computes without touching a register. Every other frame the channel's completion interrupt
   is enabled. main returns 0 after FRAMES frames, or the number of the first
   failed check. */
#include "psx.h"

#define DMA_MADR2 IO32(0x1F8010A0)
#define DMA_BCR2 IO32(0x1F8010A4)
#define DMA_CHCR2 IO32(0x1F8010A8)
#define DPCR IO32(0x1F8010F0)
#define DICR IO32(0x1F8010F4)
#define T2_COUNT IO32(0x1F801120)
#define BUSY 0x01000000u
#define LIST_END 0x00FFFFFFu
#define NODES 48
#define FRAMES 12

u32 list[NODES][5];
volatile u32 sink;

static void build(u32 frame) {
    u32 i;
    for (i = 0; i < NODES; i++) {
        const u32 x = (i * 7 + frame * 3) & 127, y = (i * 5) & 63;
        const u32 next = i + 1 < NODES ? ((u32)&list[i + 1][0]) & 0xFFFFFFu : LIST_END;
        list[i][0] = (4u << 24) | next;
        list[i][1] = 0x20000000u | ((i * 0x050301u + frame) & 0xFFFFFFu); /* flat triangle */
        list[i][2] = (y << 16) | x;
        list[i][3] = (y << 16) | (x + 120 + (i & 15));
        list[i][4] = ((y + 90 + (i & 7)) << 16) | x;
    }
}

int main(void) {
    u32 frame, polls = 0;
    DPCR |= 1u << 11;
    GP1 = 0x04000002u; /* DMA direction: CPU to GP0 */
    GP0 = 0xE3000000u; /* drawing area (0,0)-(1023,511) */
    GP0 = 0xE4000000u | (511u << 10) | 1023u;
    GP0 = 0xE5000000u;
    for (frame = 0; frame < FRAMES; frame++) {
        build(frame);
        /* Master and channel 2 enabled on odd frames; the flag acknowledged either way. */
        DICR = (frame & 1) ? (1u << 23) | (1u << 18) | (1u << 26) : (1u << 26);
        I_STAT = 0;
        while (!(I_STAT & 1u)) {}
        DMA_MADR2 = (u32)&list[0][0];
        DMA_BCR2 = 0;
        DMA_CHCR2 = 0x01000401u;
        switch (frame % 4) {
        case 0:
            while (DMA_CHCR2 & BUSY) polls++;
            break;
        case 3: /* each turn like the last: a loop the scheduler may take at once */
            while (DMA_CHCR2 & BUSY) {}
            polls += 100;
            break;
        case 1:
            while (DMA_CHCR2 & BUSY) {
                sink = GPUSTAT + T2_COUNT;
                polls++;
            }
            break;
        default: {
            u32 a = frame, k;
            for (k = 0; k < 3000; k++) a = a * 1103515245u + 12345u;
            sink = a;
            while (!(GPUSTAT & 0x04000000u) || (DMA_CHCR2 & BUSY)) polls++;
        }
        }
        if (DMA_MADR2 != LIST_END) return 1;
        if ((frame & 1) && !(DICR & (1u << 26))) return 2; /* the completion flag */
    }
    if (polls < 100 * FRAMES) return 3; /* the walks outlasted many polls */
    return 0;
}
