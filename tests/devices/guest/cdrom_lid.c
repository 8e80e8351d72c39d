/* Waits, with the drive idle, for the notice the drive gives when its lid
 * opens (something outside the program opens it), then asks Getstat.
 * Bytes at 0x80100000: the notice's interrupt code, its byte count and its
 * bytes; at 0x10 Getstat's answer. */
#include "psx_cd.h"

#define OUT ((volatile u8*)0x80100000)

int main(void) {
    I_MASK = 0;
    CD_INDEX = 1;
    while ((CD_REG3 & 7) == 0) {}
    OUT[0] = CD_REG3 & 7;
    OUT[1] = (u8)response_bytes(OUT + 2);
    ack();
    command(0x01, 0, 0);
    if (wait_int() == 0) return 1;
    response_bytes(OUT + 0x10);
    ack();
    return 0;
}
