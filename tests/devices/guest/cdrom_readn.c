/* Reads one sector the way a game does: Setloc 00:02:16, ReadN, wait for
 * the data-ready interrupt, BFRD, then DMA channel 3 into RAM at 0x80100000.
 * Returns 0 on success, else the number of the failed step; the scanlines
 * (root counter 1 on hblank) from ReadN to the first INT1 go to 0x80100800. */
#include "psx_cd.h"

#define T1_VALUE IO32(0x1F801110)
#define T1_MODE IO32(0x1F801114)
#define LINES_OUT IO32(0x80100800) /* scanlines from ReadN to its first INT1 */

static u8 first_response(void) {
    CD_INDEX = 1;
    return CD_REG1;
}

int main(void) {
    static const u8 loc[3] = {0x00, 0x02, 0x16};
    u8 stat;
    u32 spins = 0;
    I_MASK = 0;
    command(0x02, loc, 3);
    if (wait_int() != 3) return 1;
    ack();
    T1_MODE = 0x0100; /* counter 1 counts hblanks from 0 */
    command(0x06, 0, 0);
    if (wait_int() != 3) return 2;
    stat = first_response();
    if ((stat & 0x42) != 0x42) return 3; /* seeking, motor on */
    ack();
    if (wait_int() != 1) return 4;
    LINES_OUT = T1_VALUE & 0xFFFF;
    stat = first_response();
    if ((stat & 0x22) != 0x22) return 5; /* reading, motor on */
    while (!(I_STAT & IRQ_CDROM))
        if (++spins > 1000000u) return 6; /* the line reaches the controller */
    CD_INDEX = 0;
    CD_REG3 = 0x80; /* BFRD: sector data into the FIFO */
    DPCR |= 0x8000u;
    D3_MADR = 0x00100000u;
    D3_BCR = 0x00010200u; /* one block of 512 words */
    D3_CHCR = 0x11000000u;
    spins = 0;
    while (D3_CHCR & 0x01000000u)
        if (++spins > 1000000u) return 7;
    ack();
    command(0x09, 0, 0); /* Pause */
    if (wait_int() != 3) return 8;
    ack();
    if (wait_int() != 2) return 9;
    ack();
    return 0;
}
