/* Times stores as a program on the console would: root counter 1 on the
 * system clock around 64 stores of one width, less the same run of 64 nops,
 * each run made twice so the second finds its code cached; the counter's
 * read waits for the stores still queued. The memory control first gets the
 * values the BIOS sets at boot. Words at 0x80100000: the extra cycles of 64
 * byte, halfword and word stores to BIOS ROM, expansion 2 and the sound unit
 * (9 words); 64 byte stores to the CD-ROM's index register, to main RAM and
 * to I_MASK (3 words); then 4 and 8 word stores to the sound unit followed by
 * 64 nops, less the 64 nops alone (2 words): the queue takes four. */
#include "bus_timing.h"

/* Branches around the run keep the counter's reads out of its straight line. */
#define RUN(s) "b 1f\nnop\n1:\n" s "b 2f\nnop\n2:\n"

static u32 ram_word;

static u32 nops(void) {
    u32 t0 = T1_VALUE;
    __asm__ volatile(RUN(X64("nop\n")));
    return (T1_VALUE - t0) & 0xFFFF;
}

#define TIMED(name, body)                                  \
    static u32 name(u32 a) {                               \
        u32 t0 = T1_VALUE;                                 \
        __asm__ volatile(RUN(body) : : "r"(a) : "memory"); \
        return (T1_VALUE - t0) & 0xFFFF;                   \
    }
TIMED(bytes, X64("sb $zero, 0(%0)\n"))
TIMED(halves, X64("sh $zero, 0(%0)\n"))
TIMED(words, X64("sw $zero, 0(%0)\n"))
/* A few stores, then (past a branch) 64 nops while the queue empties. */
TIMED(four_then_nops, X4("sw $zero, 0(%0)\n") "b 3f\nnop\n3:\n" X64("nop\n"))
TIMED(eight_then_nops, X4("sw $zero, 0(%0)\n") X4("sw $zero, 0(%0)\n") "b 3f\nnop\n3:\n" X64("nop\n"))

int main(void) {
    boot_delays();
    region(OUT + 0, 0xBFC00000u);
    region(OUT + 3, 0x1F802100u);
    region(OUT + 6, 0x1F801C00u);       /* voice 0's volume: 0 */
    OUT[9] = extra(bytes, 0x1F801800u); /* index 0 */
    OUT[10] = extra(bytes, (u32)&ram_word);
    OUT[11] = extra(bytes, 0x1F801074u);
    OUT[12] = extra(four_then_nops, 0x1F801C00u);
    OUT[13] = extra(eight_then_nops, 0x1F801C00u);
    return 0;
}
