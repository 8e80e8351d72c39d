/* Times DMA transfers of 8 KB as a program on the console would: root
 * counter 1 on the system clock from the CHCR store until its busy bit
 * clears. Words at 0x80100000:
 *   0 the ordering-table clear of 2,048 entries (block mode);
 *   1 2,048 words to the sound unit in block mode, counted by root counter 2
 *     on the system clock / 8 (longer than counter 1 can count);
 *   2 2,048 words to the GPU in block mode, no chopping;
 *   3 the same chopped in DMA windows of 16 words and CPU windows of 64 cycles;
 *   4 an ordering-table start without its trigger bit: 1 while it stays busy;
 *   5 a CPU loop alone, 6 the same loop right after starting a GPU list of
 *     64 nodes of 15 words (1,024 words with the headers);
 *   7 2,048 words to the GPU in slice mode, 512 blocks of 4 words;
 *   8 2,048 words to the GPU chopped in DMA windows of 1 word and CPU windows
 *     of 128 cycles, counted by root counter 2 on the system clock / 8;
 *   9, 10 the poll turns and cycles of 256 words to the sound unit in slice
 *     mode, 16 blocks of 16 words; 11, 12 the same from the sound unit;
 *   13 to 16 the chopped transfer of word 3 with 0 to 3 turns of a loop
 *     between the CHCR store and the poll loop.
 * Then a list of one fill node, which reaches the idle GPU whole. */
#include "psx.h"

#define T1_VALUE IO32(0x1F801110)
#define T1_MODE IO32(0x1F801114)
#define T2_VALUE IO32(0x1F801120)
#define T2_MODE IO32(0x1F801124)
#define DMA_MADR(n) IO32(0x1F801080 + 16 * (n))
#define DMA_BCR(n) IO32(0x1F801084 + 16 * (n))
#define DMA_CHCR(n) IO32(0x1F801088 + 16 * (n))
#define DPCR IO32(0x1F8010F0)
#define DICR IO32(0x1F8010F4)
#define SPU_CNT IO16(0x1F801DAA)
#define SPU_ADDR IO16(0x1F801DA6)
#define SPU_STAT IO16(0x1F801DAE)
#define OUT ((volatile u32*)0x80100000)
#define WORDS 2048
#define BUSY 0x01000000u
#define NODES 64
#define NODE_WORDS 15

static u32 buf[WORDS];
static u32 list[NODES * (NODE_WORDS + 1)];

static u32 timed_by(volatile u32* counter, int ch, u32 chcr) {
    u32 t0 = *counter;
    DMA_CHCR(ch) = chcr;
    while (DMA_CHCR(ch) & BUSY) {}
    return (*counter - t0) & 0xFFFF;
}
#define timed(ch, chcr) timed_by(&T1_VALUE, ch, chcr)

/* The turns of a poll loop while the sound unit's channel is busy with a
 * slice transfer (SPUCNT set to cnt first), and in *cycles its time. */
static u32 slice_turns(u32 cnt, u32 chcr, volatile u32* cycles) {
    u32 t0, turns = 0;
    SPU_ADDR = 0x200;
    SPU_CNT = cnt;
    DMA_MADR(4) = (u32)buf;
    DMA_BCR(4) = (16u << 16) | 16u;
    t0 = T1_VALUE;
    DMA_CHCR(4) = chcr;
    while (DMA_CHCR(4) & BUSY) turns++;
    *cycles = (T1_VALUE - t0) & 0xFFFF;
    SPU_CNT = 0xC000;
    return turns;
}

#define CHOPPED (0x11000001u | 0x100u | (4u << 16) | (6u << 20))

/* The chopped transfer timed with k turns of work between its start and the
 * poll loop, which shift the loop's turns against the transfer's end. */
static u32 chopped_after(u32 k) {
    u32 t0, j;
    DMA_MADR(2) = (u32)buf;
    DMA_BCR(2) = WORDS;
    t0 = T1_VALUE;
    DMA_CHCR(2) = CHOPPED;
    for (j = 0; j < k; j++) __asm__ volatile("");
    while (DMA_CHCR(2) & BUSY) {}
    return (T1_VALUE - t0) & 0xFFFF;
}

static u32 spin(void) {
    u32 t0 = T1_VALUE;
    u32 i;
    for (i = 0; i < 1000; i++) __asm__ volatile("");
    return (T1_VALUE - t0) & 0xFFFF;
}

int main(void) {
    int i, k;
    I_MASK = 0;
    IO32(0x1F801014) = 0x200931E1u; /* the sound unit's delays as the BIOS sets them */
    IO32(0x1F801020) = 0x00031125u;
    DICR = 0;
    DPCR = 0x0BBBBBBBu; /* every channel on */
    T1_MODE = 0;
    T2_MODE = 0x0200; /* system clock / 8 */

    DMA_MADR(6) = (u32)&buf[WORDS - 1];
    DMA_BCR(6) = WORDS;
    OUT[0] = timed(6, 0x11000002u);

    SPU_CNT = 0xC000; /* on, unmuted, no transfer */
    while (SPU_STAT & 0x30) {}
    SPU_ADDR = 0x200;
    SPU_CNT = 0xC020; /* DMA write */
    DMA_MADR(4) = (u32)buf;
    DMA_BCR(4) = WORDS;
    OUT[1] = timed_by(&T2_VALUE, 4, 0x11000001u);
    SPU_CNT = 0xC000;

    /* 1 KB each way in slice mode, 16 blocks of 16 words. */
    OUT[9] = slice_turns(0xC020, 0x01000201u, &OUT[10]);
    OUT[11] = slice_turns(0xC030, 0x01000200u, &OUT[12]);

    for (i = 0; i < WORDS; i++) buf[i] = 0; /* GP0 nops */
    GP1 = 0x04000002u;                      /* DMA to GP0 */
    DMA_MADR(2) = (u32)buf;
    DMA_BCR(2) = WORDS;
    OUT[2] = timed(2, 0x11000001u);
    DMA_MADR(2) = (u32)buf;
    DMA_BCR(2) = WORDS;
    OUT[3] = timed(2, CHOPPED);
    chopped_after(0); /* its code in the cache */
    for (i = 0; i < 4; i++) OUT[13 + i] = chopped_after(i);
    DMA_MADR(2) = (u32)buf;
    DMA_BCR(2) = (512u << 16) | 4u;
    OUT[7] = timed(2, 0x01000201u);
    DMA_MADR(2) = (u32)buf;
    DMA_BCR(2) = WORDS;
    OUT[8] = timed_by(&T2_VALUE, 2, 0x11000001u | 0x100u | (7u << 20));

    DMA_MADR(6) = (u32)&buf[15];
    DMA_BCR(6) = 16;
    DMA_CHCR(6) = 0x01000002u;
    for (i = 0; i < 100; i++) __asm__ volatile("");
    OUT[4] = (DMA_CHCR(6) & BUSY) ? 1 : 0;
    DMA_CHCR(6) = 0x11000002u; /* the trigger starts it */
    while (DMA_CHCR(6) & BUSY) {}

    for (k = 0; k < NODES; k++) {
        u32* n = &list[k * (NODE_WORDS + 1)];
        n[0] = (NODE_WORDS << 24) | (k + 1 < NODES ? ((u32)(n + NODE_WORDS + 1) & 0xFFFFFF) : 0xFFFFFF);
        for (i = 1; i <= NODE_WORDS; i++) n[i] = 0;
    }
    spin();
    OUT[5] = spin();
    DMA_MADR(2) = (u32)list;
    DMA_BCR(2) = 0;
    DMA_CHCR(2) = 0x01000401u;
    OUT[6] = spin();
    while (DMA_CHCR(2) & BUSY) {}

    /* One fill reaching the idle GPU: its node goes over in one piece. */
    list[0] = (3u << 24) | 0xFFFFFF;
    list[1] = 0x02000000u;
    list[2] = 0;
    list[3] = (16u << 16) | 16u;
    DMA_MADR(2) = (u32)list;
    DMA_CHCR(2) = 0x01000401u;
    while (DMA_CHCR(2) & BUSY) {}
    return 0;
}
