/* Times loads from each slow region as a program on the console would: root
 * counter 1 on the system clock around 64 loads of one width, less the same
 * run of 64 nops, each run made twice so the second finds its code cached.
 * The memory control first gets the values the BIOS sets at boot. Words at
 * 0x80100000: for BIOS ROM, expansion 2, CD-ROM, the sound unit and main RAM,
 * the extra cycles of 64 byte, halfword and word loads (15 words), then the
 * same for ROM under a common delay of 0x132C (3 words); then what an
 * unmapped expansion 1 halfword read finds right after a read of the sound
 * unit's control register, and a word read after a store to expansion 2
 * (2 words); the extra cycles of the scratchpad and the cache control (6
 * words); a word and a halfword read of expansion 2; the CD-ROM's status
 * read as a word after a halfword store to it, and after a byte store
 * (4 words); the extra cycles of expansion 3 (3 words); then those of the
 * I/O page's registers with no delay register of their own: DPCR, the pad
 * port's and the serial port's status, RAM size, I_STAT, counter 0's value,
 * GPUSTAT and the MDEC's status (3 words each); last the extra cycles of 64
 * pairs of partial-word loads of the sound unit's control register and the
 * halfword above it, at an odd halfword as a word read of it compiles (1 word). */
#include "bus_timing.h"

/* Branches around the run keep the counter's reads out of its straight line. */
#define RUN(s) "b 1f\nnop\n1:\n" X64(s) "b 2f\nnop\n2:\n"

static u32 ram_word = 0x12345678u;

static u32 nops(void) {
    u32 t0 = T1_VALUE;
    __asm__ volatile(RUN("nop\n"));
    return (T1_VALUE - t0) & 0xFFFF;
}

#define TIMED(name, insn)                                              \
    static u32 name(u32 a) {                                           \
        u32 t0 = T1_VALUE;                                             \
        __asm__ volatile(RUN(insn " $t0, 0(%0)\n") : : "r"(a) : "t0"); \
        return (T1_VALUE - t0) & 0xFFFF;                               \
    }
TIMED(bytes, "lbu")
TIMED(halves, "lhu")
TIMED(words, "lw")

static u32 pairs(u32 a) {
    u32 t0 = T1_VALUE;
    __asm__ volatile(RUN("lwl $t0, 3(%0)\nlwr $t0, 0(%0)\n") : : "r"(a) : "t0");
    return (T1_VALUE - t0) & 0xFFFF;
}

int main(void) {
    boot_delays();
    region(OUT + 0, 0xBFC00000u);
    region(OUT + 3, 0x1F802000u);
    region(OUT + 6, 0x1F801800u);
    region(OUT + 9, 0x1F801DACu);
    region(OUT + 12, (u32)&ram_word);
    MEMCTRL(8) = 0x0000132Cu;
    region(OUT + 15, 0xBFC00000u);
    MEMCTRL(8) = 0x00031125u;
    IO16(0x1F801DAA) = 0xC001;
    (void)IO16(0x1F801DAA);
    OUT[18] = IO16(0x1F000000);
    IO32(0x1F802100) = 0x5AA5C33Cu; /* nothing takes it but the bus */
    OUT[19] = IO32(0x1F000000);
    IO16(0x1F801DAA) = 0;
    region(OUT + 20, 0x1F800000u);
    region(OUT + 23, 0xFFFE0130u);
    OUT[26] = IO32(0x1F802000);
    OUT[27] = IO16(0x1F802000);
    /* An 8-bit bus: each byte of a wider access goes to the one register. */
    IO16(0x1F801800) = 0x5601; /* the index: 1, then 0x56 & 3 = 2 */
    OUT[28] = IO32(0x1F801800);
    IO8(0x1F801800) = 0;
    OUT[29] = IO32(0x1F801800);
    region(OUT + 30, 0x1FA00000u);
    {
        static const u32 io[] = {0x1F8010F0u, 0x1F801044u, 0x1F801054u, 0x1F801060u,
                                 0x1F801070u, 0x1F801100u, 0x1F801814u, 0x1F801824u};
        u32 i;
        for (i = 0; i < sizeof io / sizeof io[0]; i++) region(OUT + 33 + 3 * i, io[i]);
    }
    OUT[57] = extra(pairs, 0x1F801DAAu);
    return 0;
}
