/* Reads one sector the way a game does: Setloc 00:02:16, ReadN, wait for
 * the data-ready interrupt, BFRD, then DMA channel 3 into RAM at 0x80100000.
 * Returns 0 on success, else the number of the failed step; the scanlines
 * (root counter 1 on hblank) from ReadN to the first INT1 go to 0x80100800. */
#include "psx.h"

#define CD_INDEX IO8(0x1F801800)
#define CD_REG1 IO8(0x1F801801)
#define CD_REG2 IO8(0x1F801802)
#define CD_REG3 IO8(0x1F801803)
#define DPCR IO32(0x1F8010F0)
#define D3_MADR IO32(0x1F8010B0)
#define D3_BCR IO32(0x1F8010B4)
#define D3_CHCR IO32(0x1F8010B8)
#define T1_VALUE IO32(0x1F801110)
#define T1_MODE IO32(0x1F801114)
#define LINES_OUT IO32(0x80100800)     /* scanlines from ReadN to its first INT1 */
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

static void command(u8 code, const u8* params, int n) {
    int i;
    CD_INDEX = 0;
    for (i = 0; i < n; i++) CD_REG2 = params[i];
    CD_REG1 = code;
}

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
    T1_MODE = 0x0100;                       /* counter 1 counts hblanks from 0 */
    command(0x06, 0, 0);
    if (wait_int() != 3) return 2;
    stat = first_response();
    if ((stat & 0x42) != 0x42) return 3;   /* seeking, motor on */
    ack();
    if (wait_int() != 1) return 4;
    LINES_OUT = T1_VALUE & 0xFFFF;
    stat = first_response();
    if ((stat & 0x22) != 0x22) return 5;   /* reading, motor on */
    while (!(I_STAT & IRQ_CDROM))
        if (++spins > 1000000u) return 6;   /* the line reaches the controller */
    CD_INDEX = 0;
    CD_REG3 = 0x80;                         /* BFRD: sector data into the FIFO */
    DPCR |= 0x8000u;
    D3_MADR = 0x00100000u;
    D3_BCR = 0x00010200u;                   /* one block of 512 words */
    D3_CHCR = 0x11000000u;
    spins = 0;
    while (D3_CHCR & 0x01000000u)
        if (++spins > 1000000u) return 7;
    ack();
    command(0x09, 0, 0);                    /* Pause */
    if (wait_int() != 3) return 8;
    ack();
    if (wait_int() != 2) return 9;
    ack();
    return 0;
}
