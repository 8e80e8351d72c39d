/* Talks to the card on port 1, then switches interrupt-mask bits the way a
 * driver hands the port over: bit 10 alone, bit 7 on, bit 7 kept while bit 10
 * goes, bit 7 off. Leaves 1 at 0x80100000 and waits to be asked. */
#include "sio_guest.h"

static u8 sector[128];

int main(void) {
    I_MASK = 0;
    card_read(0, sector);
    I_MASK = 0x400;
    I_MASK = 0x480;
    I_MASK = 0x080;
    I_MASK = 0x000;
    IO32(0x80100000) = 1;
    for (;;) {}
    return 0;
}
