/* The CD-ROM controller's registers and DMA channel 3, and the three steps
 * every guest that drives the drive repeats: wait for an interrupt, read its
 * response, ack it, send a command with its parameters. */
#ifndef PSX_CD_H
#define PSX_CD_H
#include "psx.h"

#define CD_INDEX IO8(0x1F801800)
#define CD_REG1 IO8(0x1F801801)
#define CD_REG2 IO8(0x1F801802)
#define CD_REG3 IO8(0x1F801803)
#define DPCR IO32(0x1F8010F0)
#define D3_MADR IO32(0x1F8010B0)
#define D3_BCR IO32(0x1F8010B4)
#define D3_CHCR IO32(0x1F8010B8)
#define IRQ_CDROM 4u

static u8 wait_int(void) {
    u32 spins = 0;
    CD_INDEX = 1;
    while ((CD_REG3 & 7) == 0)
        if (++spins > 20000000u) return 0;
    return CD_REG3 & 7;
}

static void ack(void) {
    CD_INDEX = 1;
    CD_REG3 = 0x1F;
    I_STAT = ~IRQ_CDROM;
}

/* The response bytes of the interrupt raised, at most 16; their count. */
static int response_bytes(volatile u8* to) {
    int n = 0;
    CD_INDEX = 1;
    while ((CD_INDEX & 0x20) && n < 16) to[n++] = CD_REG1;
    return n;
}

static void command(u8 code, const u8* params, int n) {
    int i;
    CD_INDEX = 0;
    for (i = 0; i < n; i++) CD_REG2 = params[i];
    CD_REG1 = code;
}

#endif
