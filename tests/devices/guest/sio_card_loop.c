/* Saves sector 0x40 over and over, all 0xAA and then all 0xBB, until the
   run is stopped; a save killed half-way must leave the card whole. */
#include "sio_guest.h"

static u8 pattern[128];

int main(void) {
    u32 n;
    int i;
    for (n = 0;; ++n) {
        for (i = 0; i < 128; ++i) pattern[i] = (n & 1) ? 0xBB : 0xAA;
        card_write(0x40, pattern, 0);
    }
    return 0;
}
