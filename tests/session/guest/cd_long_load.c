/* A game's long load: ReadN at double speed over many sectors, each taken
 * into RAM by DMA as a game does, then Pause and an idle loop. */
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
#define SECTORS 1500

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

static void command(u8 code, const u8* params, int n) {
    int i;
    CD_INDEX = 0;
    for (i = 0; i < n; i++) CD_REG2 = params[i];
    CD_REG1 = code;
}

int main(void) {
    static const u8 loc[3] = {0x00, 0x02, 0x20};
    static const u8 mode[1] = {0x80};
    u32 n, spins;
    I_MASK = 0;
    command(0x0E, mode, 1);
    if (wait_int() == 3) ack();
    command(0x02, loc, 3);
    if (wait_int() == 3) ack();
    command(0x06, 0, 0);
    if (wait_int() == 3) ack();
    DPCR |= 0x8000u;
    for (n = 0; n < SECTORS; n++) {
        if (wait_int() != 1) break;
        CD_INDEX = 0;
        CD_REG3 = 0x80;                     /* BFRD: sector data into the FIFO */
        D3_MADR = 0x00100000u;
        D3_BCR = 0x00010200u;               /* one block of 512 words */
        D3_CHCR = 0x11000000u;
        spins = 0;
        while ((D3_CHCR & 0x01000000u) && ++spins < 1000000u) {
        }
        ack();
    }
    command(0x09, 0, 0);                    /* Pause */
    if (wait_int() == 3) ack();
    if (wait_int() == 2) ack();
    for (;;) {
    }
    return 0;
}
