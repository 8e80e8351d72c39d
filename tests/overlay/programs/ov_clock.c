/* A game's frame loop with its own clock: root counter 2 on the system clock
 * / 8 times each frame's work from the vertical blank on, as games show it
 * on screen. The work is a game's: a mesh of vertices turned by the GTE
 * (RTPS) every frame with the angle the frame gives, the screen positions
 * summed and kept in a table, a fixed-point physics step with multiplies and
 * divides over an array of bodies. Every 64 frames, and after FRAMES frames,
 * it prints the frame's work time in counter ticks with the sums; both the
 * interpreter and native units must print the same figures. */
#include "ov_tty.h"

#ifndef FRAMES
#define FRAMES 640
#endif
#define T2_VALUE IO32(0x1F801120)
#define T2_MODE IO32(0x1F801124)
#define VERTS 96
#define BODIES 48

#define CTC2(v, r) __asm__ volatile("ctc2 %0, $" #r "\n nop" : : "r"(v))
#define MTC2(v, r) __asm__ volatile("mtc2 %0, $" #r "\n nop" : : "r"(v))
#define MFC2(r)                                                  \
    ({                                                           \
        u32 v_;                                                  \
        __asm__ volatile("mfc2 %0, $" #r "\n nop" : "=r"(v_) :); \
        v_;                                                      \
    })
#define RTPS() __asm__ volatile(".word 0x4A180001")

static short mesh[VERTS][3];
static u32 screen[VERTS];
static s32 pos[BODIES], vel[BODIES];
static u32 seed = 0x1234567u;

static u32 next_rand(void) {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
}

static void wait_vblank(void) {
    while (!(I_STAT & 1)) {}
    I_STAT = ~1u;
}

/* A rotation about the vertical axis by a small angle a (1.0 = 4096). */
static void set_angle(s32 a) {
    s32 c = 4096 - (a * a) / 8192, s = a;
    CTC2((u32)(c & 0xFFFF), 0);
    CTC2((u32)((-s) << 16), 1);
    CTC2(4096u, 2);
    CTC2((u32)(s & 0xFFFF), 3);
    CTC2((u32)c, 4);
}

static u32 turn_mesh(void) {
    u32 i, sum = 0;
    for (i = 0; i < VERTS; i++) {
        MTC2((u32)(mesh[i][0] & 0xFFFF) | ((u32)mesh[i][1] << 16), 0);
        MTC2((u32)(s32)mesh[i][2], 1);
        RTPS();
        screen[i] = MFC2(14);
        sum += screen[i] ^ (i << 3);
    }
    return sum;
}

static s32 step_bodies(void) {
    u32 i;
    s32 e = 0;
    for (i = 0; i < BODIES; i++) {
        vel[i] -= (pos[i] * 3) / 64;
        pos[i] += vel[i] / 4;
        e += (pos[i] / 16) * (pos[i] / 16) + vel[i] * vel[i] / 256;
    }
    return e;
}

static void report(const char* at, u32 frame, u32 ticks, u32 sum, s32 energy) {
    put_str("clock ");
    put_str(at);
    put_str(" frame ");
    put_dec(frame);
    put_str(" work ");
    put_dec(ticks);
    put_str(" ticks sum ");
    put_hex(sum);
    put_str(" energy ");
    put_hex((u32)energy);
    PutChar('\n');
}

int main(void) {
    u32 i, frame, ticks = 0, sum = 0;
    s32 energy = 0;
    __asm__ volatile("mtc0 %0, $12\n nop" : : "r"(0x40000000u)); /* the GTE on, no interrupts */
    put_str("clock start\n");
    for (i = 0; i < VERTS; i++) {
        mesh[i][0] = (short)((s32)(next_rand() & 1023) - 512);
        mesh[i][1] = (short)((s32)(next_rand() & 1023) - 512);
        mesh[i][2] = (short)(next_rand() & 511);
    }
    for (i = 0; i < BODIES; i++) {
        pos[i] = (s32)(next_rand() & 0xFFFF) - 0x8000;
        vel[i] = 0;
    }
    CTC2(0u, 5);
    CTC2(0u, 6);
    CTC2(2000u, 7);
    CTC2(160u << 16, 24);
    CTC2(120u << 16, 25);
    CTC2(300u, 26);
    T2_MODE = 0x200; /* the system clock / 8, free */
    for (frame = 0; frame < FRAMES; frame++) {
        wait_vblank();
        {
            const u32 t0 = T2_VALUE & 0xFFFF;
            set_angle((s32)(frame & 255) * 4);
            sum += turn_mesh();
            energy = step_bodies();
            ticks = ((T2_VALUE & 0xFFFF) - t0) & 0xFFFF;
        }
        if ((frame & 63) == 0) report("at", frame, ticks, sum, energy);
    }
    report("end", frame, ticks, sum, energy);
    put_str("clock done\n");
    return 0;
}
