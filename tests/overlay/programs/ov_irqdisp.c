/* An interrupt dispatcher as a program built with the console's libraries
 * has one, under a game loop. Its start-up takes the vertical blank and the
 * root counters' acknowledgement from the kernel (C0:0A), hooks the end of
 * the kernel's exception walk (B0:19) with a jump buffer whose return
 * address is the dispatcher and whose stack is its own, and starts root
 * counter 2 at a thousand interrupts a second. Every interrupt then reaches
 * the dispatcher on that stack: it runs the callbacks registered for each
 * source pending (the vertical blank's, the counter's) until none is, and
 * ends in ReturnFromException (B0:17), which resumes the interrupted code
 * and never returns to its caller. The loop does a frame's work and waits
 * for the next vertical blank, the wait and part of the work in a routine it
 * writes into RAM each frame with that frame's seed and runs uncached (so
 * that no unit ever matches it, and the interpreter takes most interrupts); every 512 frames it
 * prints the counts and sums, and after FRAMES frames it prints them once
 * more and returns. */
#include "ov_tty.h"

#ifndef FRAMES
#define FRAMES 3000
#endif
#define T2_MODE IO32(0x1F801124)
#define T2_TARGET IO32(0x1F801128)
#define SOURCES 11
#define SRC_VBLANK 0
#define SRC_RCNT2 6

/* The kernel calls, each a stub as the console's libraries have them. */
#define KSTUB(name, vec, num) \
    ".globl " #name "\n" #name ":\n  addiu $t2, $zero, " #vec "\n  jr $t2\n  addiu $t1, $zero, " #num "\n"
__asm__(".set push\n.set noreorder\n.text\n" KSTUB(ReturnFromException, 0xB0, 0x17) KSTUB(ResetEntryInt, 0xB0, 0x18)
            KSTUB(HookEntryInt, 0xB0, 0x19) KSTUB(ChangeClearRCnt, 0xC0, 0x0A) ".set pop\n");
void ReturnFromException(void);
void ResetEntryInt(void);
void HookEntryInt(u32* jmpbuf);
u32 ChangeClearRCnt(u32 counter, u32 flag);

/* The routine the game writes each frame: v0 = seed, a0 turns mixing it,
 * then the wait until the word at a1 is no longer a2. */
__asm__(
    ".set push\n.set noreorder\n.text\n.globl spin_tmpl\n.globl spin_tmpl_end\nspin_tmpl:\n"
    "  addiu $v0, $zero, 0\n1:\n  addiu $a0, $a0, -1\n  sll $t0, $v0, 1\n  xor $v0, $t0, $a0\n"
    "  bgtz $a0, 1b\n  nop\n2:\n  lw $t1, 0($a1)\n  nop\n  beq $t1, $a2, 2b\n  nop\n  jr $ra\n  nop\n"
    "spin_tmpl_end:\n.set pop\n");
extern u32 spin_tmpl[], spin_tmpl_end[];

static u32 sys(u32 code) {
    register u32 a0 __asm__("$a0") = code;
    register u32 v0 __asm__("$v0");
    __asm__ volatile("syscall" : "=r"(v0) : "r"(a0) : "memory");
    return v0;
}
static void EnterCriticalSection(void) { sys(1); }
static void ExitCriticalSection(void) { sys(2); }

/* ---- The library's side: callbacks and the dispatcher ---- */

typedef void (*Callback)(void);
static Callback callbacks[SOURCES];
static u32 dispatch_jmpbuf[12];   /* ra, sp, fp, s0..s7, gp */
static u32 dispatch_stack[0x400]; /* the dispatcher's own stack */
static volatile u32 dispatch_count;
static volatile u32 unserved;

static void intr_dispatch(void) {
    u32 pending, bit;
    dispatch_count++;
    while ((pending = I_STAT & I_MASK) != 0) {
        for (bit = 0; bit < SOURCES; bit++) {
            if (!(pending & (1u << bit))) continue;
            I_STAT = ~(1u << bit);
            if (callbacks[bit]) callbacks[bit]();
            else unserved++;
        }
    }
    ReturnFromException();
}

static Callback InterruptCallback(u32 source, Callback f) {
    Callback old = callbacks[source];
    callbacks[source] = f;
    if (f) I_MASK |= 1u << source;
    else I_MASK &= ~(1u << source);
    return old;
}

static void ResetCallback(void) {
    u32 i;
    EnterCriticalSection();
    I_MASK = 0;
    I_STAT = 0;
    for (i = 0; i < 4; i++) ChangeClearRCnt(i, 0);
    for (i = 0; i < SOURCES; i++) callbacks[i] = 0;
    dispatch_jmpbuf[0] = (u32)intr_dispatch;
    dispatch_jmpbuf[1] = (u32)&dispatch_stack[0x400 - 4];
    dispatch_jmpbuf[2] = dispatch_jmpbuf[1];
    HookEntryInt(dispatch_jmpbuf);
    ExitCriticalSection();
}

/* ---- The game's side ---- */

static volatile u32 vsyncs;
static volatile u32 ticks;
static volatile u32 tick_mix;
static u32 world[16];

static void on_vblank(void) { vsyncs++; }

/* A thousand times a second: a little work on the counts, as a sound or
 * input driver's tick would do. */
static void on_tick(void) {
    u32 t = ticks + 1;
    ticks = t;
    tick_mix = (tick_mix ^ t) * 0x01000193u + (t >> 3);
}

static u32 spin_code[16];

static u32 spin(u32 frame, u32 turns, volatile u32* word, u32 seen) {
    u32 i, n = (u32)(spin_tmpl_end - spin_tmpl);
    for (i = 0; i < n; i++) spin_code[i] = spin_tmpl[i];
    spin_code[0] |= frame & 0x7FFF;
    /* Run uncached, through KSEG1: no stale line of last frame's code can be fetched. */
    return ((u32(*)(u32, volatile u32*, u32))((u32)spin_code | 0xA0000000u))(turns, word, seen);
}

/* A word loaded in the delay slot of the return, summed by a caller that
 * waits out the load's delay: an interrupt that arrives at the return finds
 * the load in flight, and its handler never comes back through the call. */
__asm__(
    ".set push\n.set noreorder\n.text\n.globl load_word\nload_word:\n  jr $ra\n  lw $v0, 0($a0)\n"
    ".globl sum_words\nsum_words:\n  move $t3, $ra\n  move $v1, $zero\n1:\n  jal load_word\n  nop\n  nop\n"
    "  addu $v1, $v1, $v0\n  addiu $a0, $a0, 4\n  addiu $a1, $a1, -1\n  bgtz $a1, 1b\n  nop\n  jr $t3\n"
    "  move $v0, $v1\n.set pop\n");
u32 sum_words(const u32* w, u32 n);

static u32 step(u32 x, u32 k) { return (x ^ (x >> 7)) * 2654435761u + k; }

static u32 game_frame(u32 frame) {
    u32 i, sum = 0;
    for (i = 0; i < 16; i++) {
        world[i] = step(world[i], frame + i);
        sum += world[i] >> (i & 15);
    }
    return sum;
}

static void report(const char* what, u32 frame, u32 sum) {
    put_str(what);
    put_str(" frame ");
    put_dec(frame);
    put_str(" vsync ");
    put_dec(vsyncs);
    put_str(" dispatch ");
    put_dec(dispatch_count);
    put_str(" unserved ");
    put_dec(unserved);
    put_str(" sum ");
    put_hex(sum);
    PutChar('\n');
}

static void set_status(u32 set) {
    u32 sr;
    __asm__ volatile("mfc0 %0, $12\n nop" : "=r"(sr));
    __asm__ volatile("mtc0 %0, $12\n nop\n nop" : : "r"(sr | set));
}

int main(void) {
    u32 frame, seen, sum = 0;
    put_str("irqdisp start\n");
    ResetCallback();
    set_status(0x400); /* the hardware line, the way a library's start-up leaves it */
    EnterCriticalSection();
    T2_TARGET = 4234; /* system clock / 8: a thousand a second */
    T2_MODE = 0x0258; /* reset at target, interrupt at target, repeat, clock / 8 */
    InterruptCallback(SRC_VBLANK, on_vblank);
    InterruptCallback(SRC_RCNT2, on_tick);
    ExitCriticalSection();
    for (frame = 0; frame < FRAMES; frame++) {
        seen = vsyncs;
        sum ^= spin(frame, 20000, &vsyncs, seen);
        sum += game_frame(frame);
        sum += sum_words(world, 16);
        sum += sum_words(world, 16);
        if ((frame & 511) == 0) report("at", frame, sum);
    }
    EnterCriticalSection();
    InterruptCallback(SRC_RCNT2, 0);
    InterruptCallback(SRC_VBLANK, 0);
    T2_MODE = 0;
    ResetEntryInt();
    ExitCriticalSection();
    report("end", frame, sum);
    put_str("ticks ");
    put_dec(ticks);
    put_str(" mix ");
    put_hex(tick_mix);
    put_str("\nirqdisp done\n");
    return 0;
}
