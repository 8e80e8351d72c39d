/* Reads a sector by DMA in each data mode: Setmode 0x00 (2,048 bytes a
 * sector), then Setmode 0x20 (the 2,340 bytes after the sync). Leaves 0xD0 at
 * 0x80100000 when done, the failed step's number in the next byte, then waits. */
#include "psx_cd.h"

#define RESULT IO32(0x80100000)

static int read_one(u8 mode, u32 words, int step) {
    static const u8 loc[3] = {0x00, 0x02, 0x16};
    u32 spins = 0;
    command(0x0E, &mode, 1); /* Setmode */
    if (wait_int() != 3) return step + 1;
    ack();
    command(0x02, loc, 3); /* Setloc */
    if (wait_int() != 3) return step + 2;
    ack();
    command(0x06, 0, 0); /* ReadN */
    if (wait_int() != 3) return step + 3;
    ack();
    if (wait_int() != 1) return step + 4;
    CD_INDEX = 0;
    CD_REG3 = 0x80; /* BFRD */
    D3_MADR = 0x00110000u;
    D3_BCR = 0x00010000u | words;
    D3_CHCR = 0x11000000u;
    while (D3_CHCR & 0x01000000u)
        if (++spins > 1000000u) return step + 5;
    ack();
    command(0x09, 0, 0); /* Pause */
    if (wait_int() != 3) return step + 6;
    ack();
    if (wait_int() != 2) return step + 7;
    ack();
    return 0;
}

int main(void) {
    int r;
    I_MASK = 0;
    DPCR |= 0x8000u;
    r = read_one(0x00, 512, 0);
    if (!r) r = read_one(0x20, 585, 10);
    RESULT = 0xD0u | ((u32)r << 8);
    for (;;) {}
    return 0;
}
