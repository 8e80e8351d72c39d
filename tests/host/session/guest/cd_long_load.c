/* A game's long load: ReadN at double speed over many sectors, each taken
 * into RAM by DMA as a game does, then Pause and an idle loop. */
#include "psx_cd.h"

#define SECTORS 1500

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
        CD_REG3 = 0x80; /* BFRD: sector data into the FIFO */
        D3_MADR = 0x00100000u;
        D3_BCR = 0x00010200u; /* one block of 512 words */
        D3_CHCR = 0x11000000u;
        spins = 0;
        while ((D3_CHCR & 0x01000000u) && ++spins < 1000000u) {}
        ack();
    }
    command(0x09, 0, 0); /* Pause */
    if (wait_int() == 3) ack();
    if (wait_int() == 2) ack();
    for (;;) {}
    return 0;
}
