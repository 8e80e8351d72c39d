/* Clears an ordering table with DMA channel 6, links a fill packet into it,
   sends the list to the GPU with channel 2 and reads the filled pixels back
   through GPUREAD. main returns 0, or the number of the first check that
   failed; the table stays at dma_ot for a RAM dump. */
#include "psx.h"

#define DMA_MADR(n) IO32(0x1F801080 + 16 * (n))
#define DMA_BCR(n) IO32(0x1F801084 + 16 * (n))
#define DMA_CHCR(n) IO32(0x1F801088 + 16 * (n))
#define DPCR IO32(0x1F8010F0)
#define DICR IO32(0x1F8010F4)
#define OT_LEN 16
#define LIST_END 0x00FFFFFFu

u32 dma_ot[OT_LEN];
u32 dma_packet[4];

static void wait_idle(int ch) {
    while (DMA_CHCR(ch) & 0x01000000u) {}
}

int main(void) {
    int i;
    DPCR |= (1u << 27) | (1u << 11);             /* channels 6 and 2 on */
    DICR = (1u << 23) | (1u << 18) | (1u << 22); /* interrupts of both */
    I_STAT = 0;

    DMA_MADR(6) = (u32)&dma_ot[OT_LEN - 1];
    DMA_BCR(6) = OT_LEN;
    DMA_CHCR(6) = 0x11000002u;
    wait_idle(6);
    if (dma_ot[0] != LIST_END) return 1;
    for (i = 1; i < OT_LEN; i++)
        if (dma_ot[i] != (((u32)&dma_ot[i - 1]) & 0xFFFFFFu)) return 2;
    if (!(DICR & (1u << 30))) return 3;          /* channel 6 flag */
    DICR = (1u << 23) | (1u << 18) | (1u << 30); /* acknowledge it */

    /* A 16x2 fill at (0,0) in pure red, linked between entries 5 and 4. */
    dma_packet[0] = (3u << 24) | (dma_ot[5] & 0xFFFFFFu);
    dma_packet[1] = 0x020000FFu;
    dma_packet[2] = 0x00000000u;
    dma_packet[3] = 0x00020010u;
    dma_ot[5] = ((u32)dma_packet) & 0xFFFFFFu;

    GP1 = 0x04000002u; /* DMA direction: CPU to GP0 */
    DMA_MADR(2) = (u32)&dma_ot[OT_LEN - 1];
    DMA_BCR(2) = 0;
    DMA_CHCR(2) = 0x01000401u;
    wait_idle(2);
    if (DMA_MADR(2) != LIST_END) return 4;
    if (!(DICR & (1u << 26))) return 5; /* channel 2 flag */
    if (!(I_STAT & 8u)) return 6;       /* the DMA line */

    GP0 = 0xC0000000u; /* VRAM to CPU: 2x1 at (0,0) */
    GP0 = 0x00000000u;
    GP0 = 0x00010002u;
    if (GPUREAD != 0x001F001Fu) return 7;
    return 0;
}
