/* What the bus timing programs share: root counter 1 and the memory-control
 * registers, the 64-fold runs, the extra cycles of a timed run over the same
 * run of nops (from the second of two runs, so its code is cached), and the
 * delays the BIOS sets at boot. Each program defines nops() and its timed
 * runs bytes(), halves() and words(). */
#ifndef BUS_TIMING_H
#define BUS_TIMING_H
#include "psx.h"

#define T1_VALUE IO32(0x1F801110)
#define T1_MODE IO32(0x1F801114)
#define MEMCTRL(i) IO32(0x1F801000 + 4 * (i))
#define OUT ((volatile u32*)0x80100000)

#define X4(s) s s s s
#define X64(s) X4(X4(X4(s)))

static u32 nops(void);
static u32 bytes(u32 a);
static u32 halves(u32 a);
static u32 words(u32 a);

static u32 extra(u32 (*f)(u32), u32 a) {
    u32 base, t;
    nops();
    base = nops();
    f(a);
    t = f(a);
    return t - base;
}

static void region(volatile u32* out, u32 a) {
    out[0] = extra(bytes, a);
    out[1] = extra(halves, a);
    out[2] = extra(words, a);
}

static void boot_delays(void) {
    I_MASK = 0;
    MEMCTRL(3) = 0x00003022u; /* expansion 3 */
    MEMCTRL(4) = 0x0013243Fu; /* BIOS ROM */
    MEMCTRL(5) = 0x200931E1u; /* sound unit */
    MEMCTRL(6) = 0x00020843u; /* CD-ROM */
    MEMCTRL(7) = 0x00080777u; /* expansion 2 */
    MEMCTRL(8) = 0x00031125u; /* common delay */
    T1_MODE = 0;
}

#endif
