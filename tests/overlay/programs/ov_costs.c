/* What the work a game does costs the CPU, each timed with root counter 2 on
 * the system clock around a loop of N turns and printed as the cycles one
 * operation adds to the same loop without it (hundredths of a cycle): loads
 * and stores to main RAM and the scratchpad, code fetched through the cache,
 * past it (every line missing) and from the uncached segment, MULT, MULTU,
 * DIV and DIVU read back at once, GTE commands read back at once, and DMA
 * transfers the CPU waits for. The loops are assembly, so the program's
 * optimisation level changes only the code around them; both the
 * interpreter and native units must print the same figures. */
#include "ov_tty.h"

/* name(n, a, b): the counter's ticks over n turns of body, a and b in a1
 * and a2 unless setup sets them. The loop starts a block of its own: the
 * cache refills of its block are not on the clock when the first read sees
 * it. */
#define TIMED(name, setup, body)                                                                      \
    __asm__(".set push\n.set noreorder\n.set noat\n.text\n.align 4\n.globl " #name "\n" #name         \
            ":\n"                                                                                     \
            "  lui $t9, 0xBF80\n" setup                                                               \
            "  lw $t8, 0x1120($t9)\n  b 1f\n  nop\n"                                                  \
            "1:\n" body                                                                               \
            "  addiu $a0, $a0, -1\n  bnez $a0, 1b\n  nop\n"                                           \
            "  lw $v0, 0x1120($t9)\n  nop\n  subu $v0, $v0, $t8\n  jr $ra\n  andi $v0, $v0, 0xFFFF\n" \
            ".set pop\n");                                                                            \
    u32 name(u32 n, u32 a, u32 b)

#define RAM_BASE "  lui $a1, 0x8010\n"
#define SCRATCH_BASE "  lui $a1, 0x1F80\n"
#define NOPS8 "  nop\n  nop\n  nop\n  nop\n  nop\n  nop\n  nop\n  nop\n"

TIMED(t_empty, "", "");
TIMED(t_nops8, "", NOPS8);
TIMED(t_lw, RAM_BASE, "  lw $t0, 0($a1)\n");
TIMED(t_lw4, RAM_BASE, "  lw $t0, 0($a1)\n  lw $t1, 4($a1)\n  lw $t2, 8($a1)\n  lw $t3, 12($a1)\n");
TIMED(t_lbu, RAM_BASE, "  lbu $t0, 0($a1)\n");
TIMED(t_sw, RAM_BASE, "  sw $zero, 0($a1)\n");
TIMED(t_sw4, RAM_BASE, "  sw $zero, 0($a1)\n  sw $zero, 4($a1)\n  sw $zero, 8($a1)\n  sw $zero, 12($a1)\n");
TIMED(t_lw_scratch, SCRATCH_BASE, "  lw $t0, 0($a1)\n");
TIMED(t_sw_scratch, SCRATCH_BASE, "  sw $zero, 0($a1)\n");
/* A straight run of 8 KiB, twice the cache: every line misses on every turn. */
TIMED(t_straight, "", ".rept 2048\n  nop\n.endr\n");

/* A multiply or divide of a and b, its low word read at once. */
TIMED(t_mflo, "", "  mflo $t0\n");
TIMED(t_mult, "", "  mult $a1, $a2\n  mflo $t0\n");
TIMED(t_multu, "", "  multu $a1, $a2\n  mflo $t0\n");
TIMED(t_div, "", "  div $zero, $a1, $a2\n  mflo $t0\n");
TIMED(t_divu, "", "  divu $zero, $a1, $a2\n  mflo $t0\n");
/* Work between the operation and its read hides that much of its time. */
TIMED(t_nops8_mflo, "", NOPS8 "  mflo $t0\n");
TIMED(t_div_nops8, "", "  div $zero, $a1, $a2\n" NOPS8 "  mflo $t0\n");
TIMED(t_mult_nops4, "", "  mult $a1, $a2\n  nop\n  nop\n  nop\n  nop\n  mfhi $t0\n");
TIMED(t_nops4_mfhi, "", "  nop\n  nop\n  nop\n  nop\n  mfhi $t0\n");

/* A GTE command and the read of its result right after it. */
TIMED(t_mfc2, "", "  mfc2 $t0, $14\n");
#define GTE_TIMED(name, word) TIMED(name, "", "  cop2 " word "\n  mfc2 $t0, $14\n")
GTE_TIMED(t_rtps, "0x0180001");
GTE_TIMED(t_rtpt, "0x0280030");
GTE_TIMED(t_nclip, "0x1400006");
GTE_TIMED(t_mvmva, "0x0480012");
GTE_TIMED(t_ncds, "0x0E80413");
GTE_TIMED(t_nct, "0x0D80420");
GTE_TIMED(t_ncct, "0x118043F");
GTE_TIMED(t_avsz3, "0x158002D");
GTE_TIMED(t_avsz4, "0x168002E");
GTE_TIMED(t_sqr, "0x0A00428");
GTE_TIMED(t_op, "0x170000C");
GTE_TIMED(t_dpcs, "0x0780010");
GTE_TIMED(t_gpf, "0x190003D");
TIMED(t_nops8_mfc2, "", NOPS8 "  mfc2 $t0, $14\n");
TIMED(t_rtps_nops8, "", "  cop2 0x0180001\n" NOPS8 "  mfc2 $t0, $14\n");

typedef u32 (*Timed)(u32, u32, u32);

/* The second of two runs: the loop's own lines are in the cache. Uncached,
 * the loop runs at its address in the uncached segment, its code fetched
 * past the cache. */
static u32 warm(Timed f, u32 n, u32 a, u32 b, u32 uncached) {
    if (uncached) f = (Timed)((u32)f | 0xA0000000u);
    f(n, a, b);
    return f(n, a, b);
}

/* Prints what one operation adds, in hundredths of a cycle. */
static void report(const char* what, u32 with, u32 without, u32 ops) {
    const u32 d = with > without ? with - without : 0;
    const u32 h = (d * 100u + ops / 2u) / ops;
    put_str("costs ");
    put_str(what);
    PutChar(' ');
    put_dec(h / 100u);
    PutChar('.');
    PutChar((char)('0' + h / 10u % 10u));
    PutChar((char)('0' + h % 10u));
    PutChar('\n');
}

/* What each operation adds to the loop without it: the loop runs n turns of
 * ops operations with a and b as its operands. */
static const struct {
    const char* what;
    Timed with, without;
    u32 n, ops, a, b, uncached;
} rows[] = {
    {"insn_cached", t_nops8, t_empty, 100, 800, 0, 0, 0},
    {"insn_uncached", t_nops8, t_empty, 100, 800, 0, 0, 1},
    {"insn_line_miss", t_straight, t_empty, 1, 2048, 0, 0, 0},
    {"ram_lw", t_lw, t_empty, 100, 100, 0, 0, 0},
    {"ram_lw_x4", t_lw4, t_empty, 100, 400, 0, 0, 0},
    {"ram_lbu", t_lbu, t_empty, 100, 100, 0, 0, 0},
    {"ram_sw", t_sw, t_empty, 100, 100, 0, 0, 0},
    {"ram_sw_x4", t_sw4, t_empty, 100, 400, 0, 0, 0},
    {"scratch_lw", t_lw_scratch, t_empty, 100, 100, 0, 0, 0},
    {"scratch_sw", t_sw_scratch, t_empty, 100, 100, 0, 0, 0},
    {"mult_small", t_mult, t_mflo, 100, 100, 100, 3, 0},
    {"mult_small_neg", t_mult, t_mflo, 100, 100, (u32)-100, 3, 0},
    {"mult_mid", t_mult, t_mflo, 100, 100, 0x12345, 3, 0},
    {"mult_big", t_mult, t_mflo, 100, 100, 0x12345678, 3, 0},
    {"mult_big_neg", t_mult, t_mflo, 100, 100, 0x80000000u, 3, 0},
    {"multu_small", t_multu, t_mflo, 100, 100, 100, 3, 0},
    {"multu_big", t_multu, t_mflo, 100, 100, 0x92345678u, 3, 0},
    {"div", t_div, t_mflo, 100, 100, 0x12345678, 7, 0},
    {"divu", t_divu, t_mflo, 100, 100, 0x92345678u, 7, 0},
    {"div_by_zero", t_div, t_mflo, 100, 100, 5, 0, 0},
    {"div_8_insns_between", t_div_nops8, t_nops8_mflo, 100, 100, 0x12345678, 7, 0},
    {"mult_big_4_insns_between", t_mult_nops4, t_nops4_mfhi, 100, 100, 0x12345678, 3, 0},
    {"gte_rtps", t_rtps, t_mfc2, 100, 100, 0, 0, 0},
    {"gte_rtpt", t_rtpt, t_mfc2, 100, 100, 0, 0, 0},
    {"gte_nclip", t_nclip, t_mfc2, 100, 100, 0, 0, 0},
    {"gte_mvmva", t_mvmva, t_mfc2, 100, 100, 0, 0, 0},
    {"gte_ncds", t_ncds, t_mfc2, 100, 100, 0, 0, 0},
    {"gte_nct", t_nct, t_mfc2, 100, 100, 0, 0, 0},
    {"gte_ncct", t_ncct, t_mfc2, 100, 100, 0, 0, 0},
    {"gte_avsz3", t_avsz3, t_mfc2, 100, 100, 0, 0, 0},
    {"gte_avsz4", t_avsz4, t_mfc2, 100, 100, 0, 0, 0},
    {"gte_sqr", t_sqr, t_mfc2, 100, 100, 0, 0, 0},
    {"gte_op", t_op, t_mfc2, 100, 100, 0, 0, 0},
    {"gte_dpcs", t_dpcs, t_mfc2, 100, 100, 0, 0, 0},
    {"gte_gpf", t_gpf, t_mfc2, 100, 100, 0, 0, 0},
    {"gte_rtps_8_insns_between", t_rtps_nops8, t_nops8_mfc2, 100, 100, 0, 0, 0},
};

/* Cycles from a channel's start to its end as the CPU sees it polling. */
static u32 dma_wait(volatile u32* chcr, u32 start) {
    const u32 t0 = T2_VALUE;
    *chcr = start;
    while (*chcr & (1u << 24)) {}
    return (T2_VALUE - t0) & 0xFFFF;
}

static u32 ot[1024];
static u32 block[2048];

static void gte_setup(void) {
    __asm__ volatile("mtc0 %0, $12\n nop" : : "r"(0x40000000u)); /* the GTE on, no interrupts */
    __asm__ volatile("ctc2 %0, $0\n ctc2 $zero, $1\n ctc2 %0, $2\n ctc2 $zero, $3\n ctc2 %0, $4\n nop"
                     :
                     : "r"(0x1000u));
    __asm__ volatile("ctc2 %0, $7\n ctc2 %1, $26\n nop" : : "r"(1000u), "r"(300u));
}

int main(void) {
    u32 i;
    put_str("costs start\n");
    gte_setup();
    T2_MODE = 0; /* the system clock, free */
    for (i = 0; i < sizeof rows / sizeof rows[0]; i++)
        report(rows[i].what, warm(rows[i].with, rows[i].n, rows[i].a, rows[i].b, rows[i].uncached),
               warm(rows[i].without, rows[i].n, rows[i].a, rows[i].b, rows[i].uncached), rows[i].ops);
    DPCR |= 0x08000800; /* GPU and OTC channels on */
    D6_MADR = (u32)&ot[1023];
    D6_BCR = 1024;
    report("dma_otc_1024_words", dma_wait(&D6_CHCR, 0x11000002), 0, 1);
    for (i = 0; i < 2048; i++) block[i] = 0;
    GP1 = 0x04000002; /* DMA to GP0 */
    GP0 = 0xA0000000; /* an image of 64 x 64 into VRAM, its words by DMA */
    GP0 = 0;
    GP0 = (64u << 16) | 64u;
    D2_MADR = (u32)block;
    D2_BCR = (128u << 16) | 16u;
    report("dma_gpu_2048_words_blocks_of_16", dma_wait(&D2_CHCR, 0x01000201), 0, 1);
    put_str("costs done\n");
    return 0;
}
