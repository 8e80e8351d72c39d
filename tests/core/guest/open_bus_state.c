/* What an unmapped expansion read finds after a pause: a store nothing takes
 * leaves its value on the slow bus, a spin of register work follows (a
 * state saved during it must keep the bus's value), then an expansion 1
 * word read. Words at 0x80100000: what the read found, 1 once done, the
 * spin's result. */
#include "psx.h"

#define OUT ((volatile u32*)0x80100000)

int main(void) {
    u32 i, x = 1;
    I_MASK = 0;
    OUT[1] = 0;
    IO32(0x1F802100) = 0x5AA5C33Cu;              /* expansion 2: nothing answers */
    for (i = 0; i < 2000000; ++i) x = x * 3 + i; /* no bus access but RAM's */
    OUT[0] = IO32(0x1F000000);
    OUT[2] = x;
    OUT[1] = 1;
    return 0;
}
