/* The root counters' sync modes, measured as a program on the console would.
 * Words at 0x80100000, one per case:
 *  0 counter 0, pause in hblank: its count while counter 2 counts 40,000
 *  1 counter 0, reset at hblank: the largest count seen over 40,000 cycles
 *  2 counter 0, reset at hblank and pause outside it: the largest count
 *  3 counter 0, pause until an hblank: the count before the first hblank
 *    (low half) and its count 40,000 cycles after (high half)
 *  4 counter 1 on hblanks, pause in vblank: lines counted over one frame
 *  5 counter 1 on hblanks, reset at vblank: the largest count over a frame
 *  6 counter 1 on hblanks, reset at vblank, pause outside: the largest count
 *  7 counter 1 on hblanks, pause until vblank: the count just before the
 *    vblank (low half) and 40 lines after it (high half)
 *  8..11 counter 2 in sync modes 0 to 3: its count while counter 0 counts 4,000
 * 12..14 target interrupts over one frame (I_STAT polled): counter 0 reset
 *    at hblank with target 1000, counter 0 counting only in hblank with
 *    target 400, counter 1 on hblanks reset at vblank with target 100
 * 15, 16 counter 0 on the dot clock at 320 dots a line (divider 8), reset
 *    at hblank and counting only in it: the largest count over 40,000 cycles
 * Frames are timed by the vblank bit of I_STAT. */
#include "psx.h"

#define T_VALUE(i) IO32(0x1F801100 + 16 * (i))
#define T_MODE(i) IO32(0x1F801104 + 16 * (i))
#define OUT ((volatile u32*)0x80100000)
#define VBLANK 1u

static u32 count(int i) { return T_VALUE(i) & 0xFFFF; }

static void next_vblank(void) {
    I_STAT = ~VBLANK;
    while (!(I_STAT & VBLANK)) {}
}

/* Counter i's count when counter `by` (started with it) reaches `span`. */
static u32 over(int i, u32 mode, int by, u32 span) {
    T_MODE(by) = 0;
    T_MODE(i) = mode;
    while (count(by) < span) {}
    return count(i);
}

/* The largest count of counter i over `span` cycles of counter 2. */
static u32 largest(int i, u32 mode, u32 span) {
    u32 top = 0, v;
    T_MODE(2) = 0;
    T_MODE(i) = mode;
    while (count(2) < span) {
        v = count(i);
        if (v > top) top = v;
    }
    return top;
}

/* The largest count of counter i over one frame. */
static u32 largest_in_frame(int i, u32 mode) {
    u32 top = 0, v;
    next_vblank();
    T_MODE(i) = mode;
    I_STAT = ~VBLANK;
    while (!(I_STAT & VBLANK)) {
        v = count(i);
        if (v > top) top = v;
    }
    next_vblank();
    return top;
}

/* Counter i's interrupt requests over one frame, the mode repeating at its target. */
static u32 irqs_in_frame(int i, u32 mode, u32 target) {
    u32 n = 0, bit = 1u << (4 + i);
    next_vblank();
    IO32(0x1F801108 + 16 * i) = target;
    T_MODE(i) = mode | 0x0050;
    I_STAT = ~(VBLANK | bit);
    while (!(I_STAT & VBLANK)) {
        if (I_STAT & bit) {
            I_STAT = ~bit;
            n++;
        }
    }
    T_MODE(i) = 0;
    return n;
}

int main(void) {
    u32 before, i;
    I_MASK = 0;
    OUT[0] = over(0, 0x0001, 2, 40000);
    OUT[1] = largest(0, 0x0003, 40000);
    OUT[2] = largest(0, 0x0005, 40000);
    T_MODE(0) = 0x0007;
    before = count(0);
    T_MODE(2) = 0;
    while (count(2) < 40000) {}
    OUT[3] = before | count(0) << 16;

    next_vblank();
    T_MODE(1) = 0x0101;
    next_vblank();
    OUT[4] = count(1);
    OUT[5] = largest_in_frame(1, 0x0103);
    OUT[6] = largest_in_frame(1, 0x0105);
    next_vblank();
    /* Out of the vblank first, then wait for the next; 40 lines after it. */
    T_MODE(0) = 0x0100;
    while (count(0) < 60000) {}
    T_MODE(1) = 0x0107;
    I_STAT = ~VBLANK;
    while (!(I_STAT & VBLANK)) before = count(1);
    T_MODE(2) = 0x0200; /* system clock / 8 */
    while (count(2) < 40 * 2152 / 8) {}
    OUT[7] = before | count(1) << 16;

    for (i = 0; i < 4; i++) OUT[8 + i] = over(2, 0x0001 | i << 1, 0, 4000);
    OUT[12] = irqs_in_frame(0, 0x0003, 1000);
    OUT[13] = irqs_in_frame(0, 0x0005, 400);
    OUT[14] = irqs_in_frame(1, 0x0103, 100);
    GP1 = 0x08000001;
    OUT[15] = largest(0, 0x0103, 40000);
    OUT[16] = largest(0, 0x0105, 40000);
    return 0;
}
