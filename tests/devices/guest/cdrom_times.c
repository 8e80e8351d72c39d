/* Times the drive's answers as a program on the console would: root counter
 * 2 on the system clock / 8 from the command's write to its first response
 * in the flag register (Getstat, Mute, Demute, Setloc, Setmode, ReadN at
 * rest; Pause during a double-speed read; Init), and root counter 1 on
 * hblanks from Pause to its completion. Before a response arrives the
 * status register must show the drive busy with nothing to read.
 * Words at 0x80100000: the six first-response times at rest, the status
 * byte seen right after the Getstat write, the Pause completion in
 * scanlines from its write, then the first responses of that Pause and of
 * Init. */
#include "psx_cd.h"

#define T1_VALUE IO32(0x1F801110)
#define T1_MODE IO32(0x1F801114)
#define T2_VALUE IO32(0x1F801120)
#define T2_MODE IO32(0x1F801124)
#define OUT ((volatile u32*)0x80100000)

static u32 timed(u8 code, const u8* params, int n) {
    u32 t;
    int i;
    CD_INDEX = 0;
    for (i = 0; i < n; i++) CD_REG2 = params[i];
    CD_INDEX = 1;
    T2_MODE = 0x0200; /* count system cycles / 8 from 0 */
    CD_INDEX = 0;
    CD_REG1 = code;
    CD_INDEX = 1;
    while ((CD_REG3 & 7) == 0) {
        if (T2_MODE & 0x1000) return 0xFFFFFFFFu; /* wrapped: far too late */
    }
    t = (T2_VALUE & 0xFFFF) * 8;
    ack();
    return t;
}

int main(void) {
    static const u8 loc[3] = {0x00, 0x02, 0x16};
    static const u8 mode = 0x80;
    u32 spins = 0;
    I_MASK = 0;
    OUT[0] = timed(0x01, 0, 0);
    OUT[1] = timed(0x0B, 0, 0);
    OUT[2] = timed(0x0C, 0, 0);
    OUT[3] = timed(0x02, loc, 3);
    OUT[4] = timed(0x0E, &mode, 1);
    OUT[5] = timed(0x06, 0, 0);
    CD_INDEX = 0;
    CD_REG1 = 0x01;
    OUT[6] = CD_INDEX; /* busy, no response yet */
    wait_int();
    ack();
    while (wait_int() != 1) { /* a sector of the read */
        ack();
        if (++spins > 4) return 1;
    }
    ack();
    T1_MODE = 0x0100; /* scanlines from the Pause */
    OUT[8] = timed(0x09, 0, 0);
    if (OUT[8] == 0xFFFFFFFFu) return 2;
    if (wait_int() != 2) return 3;
    OUT[7] = T1_VALUE & 0xFFFF;
    ack();
    OUT[9] = timed(0x0A, 0, 0);
    if (wait_int() != 2) return 4;
    ack();
    return 0;
}
