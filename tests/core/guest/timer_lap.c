/* Times the lap of a root counter that resets at its target, as a program on
 * the console would: counter 2 on the system clock / 8 with target 20 and
 * reset at target, its reached-target bit polled 100 times, the span counted
 * by counter 1 on the system clock. Returns the span in cycles: 100 laps of
 * (20 + 2) x 8 = 17,600 on the console, where the count shows 0 for two counts. */
#include "psx.h"

#define T1_VALUE IO32(0x1F801110)
#define T1_MODE IO32(0x1F801114)
#define T2_MODE IO32(0x1F801124)
#define T2_TARGET IO32(0x1F801128)
#define REACHED_TARGET 0x0800u

static void next_lap(void) {
    while (!(T2_MODE & REACHED_TARGET)) {}
}

int main(void) {
    u32 t0, i;
    I_MASK = 0;
    T2_TARGET = 20;
    T2_MODE = 0x0208; /* reset at target, system clock / 8 */
    T1_MODE = 0;
    next_lap();
    t0 = T1_VALUE & 0xFFFF;
    for (i = 0; i < 100; i++) next_lap();
    return (int)(((T1_VALUE & 0xFFFF) - t0) & 0xFFFF);
}
