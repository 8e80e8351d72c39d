/* Interrupts across a thread switch: the program unmasks the vertical
 * blank, leaves the critical section and counts vertical-blank events
 * (mark mode, B0:08/0C/0B); then it opens a thread (B0:0E), hands it the CPU
 * (B0:10), the thread hands it back, and it counts events again. Last it
 * reads a file from its disc through the kernel (B0:32/34/36), which needs
 * the CD's interrupts. Its console line (A0:3F) carries SR before and after
 * the round trip, both counts, the read's length and the file's first and
 * last words; with no disc the read answers -1. */
#include "guest_kcall.h"

#define WANT_EVENTS 5u
#define SPIN_LIMIT 40000000u

/* A B0 call with four arguments: the number sits on the stack, where the
 * fifth argument goes. */
__asm__(
    ".set push\n.set noreorder\n.text\n.globl bcall4\nbcall4:\n"
    "  lw $t1, 16($sp)\n  li $t0, 0xB0\n  jr $t0\n  nop\n.set pop\n");
extern u32 bcall4(u32 a0, u32 a1, u32 a2, u32 a3, u32 number);

static u32 sr(void) {
    u32 v;
    __asm__ volatile("mfc0 %0, $12\n nop" : "=r"(v));
    return v;
}

static void leave_critical(void) { __asm__ volatile("li $a0, 2\n syscall\n nop" ::: "a0", "v0", "memory"); }

static u32 events_seen(u32 ev) {
    u32 n = 0;
    for (u32 spins = 0; n < WANT_EVENTS && spins < SPIN_LIMIT; spins++)
        if (kcall(ev, 0, 0xB0, 0x0B) == 1) n++;
    return n;
}

static u32 main_thread_back;
static u8 worker_stack[2048] __attribute__((aligned(8)));

static void worker_main(void) {
    for (;;) {
        main_thread_back++;
        kcall(0xFF000000u, 0, 0xB0, 0x10);
    }
}

static u32 buf[512];

int main(void) {
    const u32 ev = bcall4(0xF2000003u, 2, 0x2000, 0, 0x08);
    kcall(ev, 0, 0xB0, 0x0C);
    I_MASK |= 1;
    leave_critical();
    const u32 sr_before = sr();
    const u32 before = events_seen(ev);

    const u32 th = kcall((u32)worker_main, (u32)(worker_stack + sizeof worker_stack - 16), 0xB0, 0x0E);
    kcall(th, 0, 0xB0, 0x10);
    const u32 sr_after = sr();
    const u32 after = events_seen(ev);

    s32 got = -1;
    const s32 fd = (s32)kcall((u32) "cdrom:\\DATA.BIN;1", 1, 0xB0, 0x32);
    if (fd >= 0) {
        got = (s32)bcall4((u32)fd, (u32)buf, sizeof buf, 0, 0x34);
        kcall((u32)fd, 0, 0xB0, 0x36);
    }
    kcall((u32) "threadvb sr=%08x", sr_before, 0xA0, 0x3F);
    kcall((u32) " back_sr=%08x", sr_after, 0xA0, 0x3F);
    kcall((u32) " events=%d", before, 0xA0, 0x3F);
    kcall((u32) "/%d", after, 0xA0, 0x3F);
    kcall((u32) " switched=%d", main_thread_back, 0xA0, 0x3F);
    kcall((u32) " fd=%d", (u32)fd, 0xA0, 0x3F);
    kcall((u32) " read=%d", (u32)got, 0xA0, 0x3F);
    kcall((u32) " first=%08x", buf[0], 0xA0, 0x3F);
    kcall((u32) " last=%08x\n", buf[511], 0xA0, 0x3F);
    return 0x600D;
}
