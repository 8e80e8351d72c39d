/* Waits for eight vertical blanks by polling I_STAT, with a masked root
 * counter interrupt landing between them, and reads the free-running system
 * clock counter as each wait ends. main returns the counts folded together,
 * so a wait that ends one poll late or early shows in v0. */
#include "psx.h"

#define T2_VALUE IO32(0x1F801120)
#define T2_MODE IO32(0x1F801124)
#define T2_TARGET IO32(0x1F801128)
#define T1_MODE IO32(0x1F801114)
#define T1_TARGET IO32(0x1F801118)

int main(void) {
    u32 sum = 0, frame;
    I_MASK = 0;
    I_STAT = 0;
    T2_MODE = 0x0000; /* system clock, free running */
    T1_TARGET = 0x3001;
    T1_MODE = 0x0058; /* system clock to a target: line 5 rises, masked */
    for (frame = 1; frame <= 8; frame++) {
        while (!(I_STAT & 1)) {}
        sum = sum * 31 + T2_VALUE;
        I_STAT = ~1u;
        /* The counter line comes and goes while nobody waits for it. */
        while (!(I_STAT & 0x20)) {}
        sum = sum * 31 + T2_VALUE;
        I_STAT = ~0x20u;
    }
    return (int)sum;
}
