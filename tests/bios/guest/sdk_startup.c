/* The start-up a program built with the console's libraries makes, through
 * the kernel calls alone: critical sections, the CD handlers removed
 * (A0:72, A0:73), the vertical blank's acknowledgement taken from the root
 * counters (C0:0A) and from the pad driver (B0:5B), an interrupt handler of
 * its own in the kernel's queue (C0:02) counting vertical blanks, the pads
 * set up, started and read (B0:12, B0:13), the CD handlers back (A0:A2).
 * Each frame it draws one square per step, green when the step did what
 * the console's kernel does and red when not, and the vertical-blank count
 * as a row of bits (white = 1, lowest bit left). Step i's square is at
 * x = 16 + 32i, y = 40, 16x32; bit b's at x = 32 + 16b, y = 120.
 * Results at 0x80100000: word 0 the count, words 1-8 the steps (1 = done). */
#include "psx.h"

enum { STEPS = 8, COUNT_BITS = 12 };
static volatile u32* const out = (volatile u32*)0x80100000;

/* kcall(vector << 8 | number, a0, a1, a2, a3): the kernel call, returning
 * straight here. */
__asm__(
    ".set push\n.set noreorder\n.text\n.globl kcall\nkcall:\n"
    "  andi $t1, $a0, 0xFF\n  srl $t2, $a0, 8\n  or $a0, $a1, $zero\n  or $a1, $a2, $zero\n"
    "  or $a2, $a3, $zero\n  lw $a3, 16($sp)\n  jr $t2\n  nop\n.set pop\n");
extern u32 kcall(u32 fn, u32 a0, u32 a1, u32 a2, u32 a3);

static u32 sys(u32 code) {
    register u32 a0 __asm__("$a0") = code;
    register u32 v0 __asm__("$v0");
    __asm__ volatile("syscall" : "=r"(v0) : "r"(a0) : "memory");
    return v0;
}

static u32 status(void) {
    u32 sr;
    __asm__ volatile("mfc0 %0, $12" : "=r"(sr));
    return sr;
}

static volatile u32 vblanks;

/* The queue entry's first routine: counts and acknowledges the vertical
 * blank, then lets the walk go on. */
static u32 vblank_seen(void) {
    if (I_STAT & I_MASK & 1) {
        vblanks++;
        I_STAT = ~1u;
    }
    return 0;
}
static u32 handler_entry[4] = {0, 0, (u32)vblank_seen, 0}; /* next, second, first, unused */

static u8 pad0[34], pad1[34];

/* Waits until the count passes `past`; 0 when it does not within about half a second. */
static int wait_count(u32 past) {
    for (u32 spin = 0; spin < 3000000; spin++)
        if (vblanks > past) return 1;
    return 0;
}

/* A command's first word once the GPU is ready for one; its parameters follow. */
static void gp0(u32 w) {
    while (!(GPUSTAT & 0x04000000)) {}
    GP0 = w;
}

static void fill(u32 bgr, u32 x, u32 y, u32 w, u32 h) {
    gp0(0x02000000 | bgr);
    GP0 = (y << 16) | x;
    GP0 = (h << 16) | w;
}

static void display_setup(void) {
    GP1 = 0x00000000; /* reset */
    GP1 = 0x08000001; /* 320x240, NTSC, 15-bit */
    GP1 = 0x06C60260;
    GP1 = 0x07040010;
    GP1 = 0x05000000;
    gp0(0xE3000000);
    gp0(0xE403BD3F);
    gp0(0xE5000000);
    GP1 = 0x03000000; /* display on */
}

static void draw(void) {
    fill(0x202020, 0, 0, 320, 240);
    /* Fills go by 16 pixels across. */
    for (u32 i = 0; i < STEPS; i++) fill(out[1 + i] == 1 ? 0x00FF00 : 0x0000FF, 16 + 32 * i, 40, 16, 32);
    const u32 n = vblanks;
    for (u32 b = 0; b < COUNT_BITS; b++) fill((n >> b) & 1 ? 0xFFFFFF : 0x000000, 32 + 16 * b, 120, 16, 32);
}

int main(void) {
    for (u32 i = 0; i <= STEPS; i++) out[i] = 0;
    display_setup();

    const u32 entered = sys(1);
    const u32 sr_in = status();
    /* The CD handlers away, the counters' acknowledgement off, our handler in. */
    kcall(0xA072, 0, 0, 0, 0);
    const u32 a073 = kcall(0xA073, 0, 0, 0, 0);
    const u32 rcnt_flag = kcall(0xC00A, 3, 0, 0, 0);
    kcall(0xC002, 2, (u32)handler_entry, 0, 0);
    I_MASK |= 1; /* the vertical blank's line, off since the kernel's start-up */
    sys(2);
    const u32 sr_out = status();
    (void)entered;
    out[1] = !(sr_in & 1) && (sr_out & 0x401) == 0x401;
    out[2] = a073 == 0;
    out[3] = rcnt_flag == 1;
    out[4] = wait_count(2);

    /* The pads: the buffers registered, the service started, its
     * acknowledgement of the vertical blank taken over. */
    out[5] = kcall(0xB012, (u32)pad0, 34, (u32)pad1, 34) == 1;
    sys(1);
    kcall(0xB013, 0, 0, 0, 0);
    const u32 pad_flag = kcall(0xB05B, 0, 0, 0, 0);
    sys(2);
    out[6] = pad_flag == 1;
    const u32 at = vblanks;
    wait_count(at + 3);
    out[7] = pad0[0] == 0x00 && pad0[1] == 0x41;

    /* The CD handlers back; the count goes on. */
    sys(1);
    kcall(0xA0A2, 0, 0, 0, 0);
    sys(2);
    const u32 back = vblanks;
    out[8] = wait_count(back + 5);

    u32 seen = vblanks;
    for (;;) {
        out[0] = vblanks;
        if (vblanks != seen) {
            seen = vblanks;
            draw();
        }
    }
}
