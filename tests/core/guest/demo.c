/* The bundled demo: three Gouraud-shaded triangles turn around the middle of
 * a 320x240 screen for 90 frames, redrawn after each vertical blank (polled
 * in I_STAT), while a sieve counts the primes below 10000 a slice per frame.
 * main returns the count (1229) in v0. */
#include "psx.h"

#define FRAMES 90
#define SIEVE_N 10000
#define SIEVE_SLICE 120

static u8 composite[SIEVE_N];
static u32 sieve_next = 2;
static u32 primes = 0;

/* sin(i * 2pi / 64) * 4096 for a quarter turn; the rest by symmetry. */
static const s32 quarter_sin[17] = {0,    401,  799,  1189, 1567, 1931, 2276, 2598, 2896,
                                    3166, 3406, 3612, 3784, 3920, 4017, 4076, 4096};

static s32 sin64(u32 a) {
    a &= 63;
    if (a < 16) return quarter_sin[a];
    if (a < 32) return quarter_sin[32 - a];
    if (a < 48) return -quarter_sin[a - 32];
    return -quarter_sin[64 - a];
}
static s32 cos64(u32 a) { return sin64(a + 16); }

/* A command's first word waits until the GPU takes a command (GPUSTAT bit
 * 26); its parameter words follow at once, as the GPU's FIFO holds them. */
static void gp0(u32 w) {
    while (!(GPUSTAT & (1u << 26))) {}
    GP0 = w;
}
static void gp0_param(u32 w) { GP0 = w; }

static void screen_setup(void) {
    GP1 = 0x00000000; /* reset */
    GP1 = 0x08000001; /* 320x240, NTSC, 15-bit */
    GP1 = 0x06C60260; /* horizontal display range */
    GP1 = 0x07040010; /* vertical display range */
    GP1 = 0x05000000; /* display area at VRAM 0,0 */
    gp0(0xE1000600);  /* dither, draw into the displayed area */
    gp0(0xE3000000);  /* drawing area 0,0 .. 319,239 */
    gp0(0xE4000000 | (239 << 10) | 319);
    gp0(0xE5000000);  /* no drawing offset */
    GP1 = 0x03000000; /* display on */
}

static void clear_screen(u32 bgr) {
    gp0(0x02000000 | bgr);
    gp0_param(0x00000000);
    gp0_param((240u << 16) | 320u);
}

static u32 vertex(s32 x, s32 y) { return ((u32)(y & 0x7FF) << 16) | (u32)(x & 0x7FF); }

/* One triangle of radius r around (cx, cy), turned by angle a (64 steps a turn). */
static void triangle(s32 cx, s32 cy, s32 r, u32 a, const u32 colours[3]) {
    u32 i;
    gp0(0x30000000 | colours[0]);
    for (i = 0; i < 3; i++) {
        const u32 t = a + i * 21;
        const s32 x = cx + ((cos64(t) * r) >> 12);
        const s32 y = cy + ((sin64(t) * r) >> 12);
        if (i) gp0_param(colours[i]);
        gp0_param(vertex(x, y));
    }
}

static void sieve_step(void) {
    u32 n = 0;
    while (sieve_next < SIEVE_N && n < SIEVE_SLICE) {
        const u32 p = sieve_next++;
        n++;
        if (composite[p]) continue;
        primes++;
        for (u32 m = p * p; m < SIEVE_N; m += p) composite[m] = 1;
    }
}

static void wait_vblank(void) {
    while (!(I_STAT & 1)) {}
    I_STAT = ~1u; /* acknowledge VBLANK only */
}

int main(void) {
    static const u32 warm[3] = {0x0000FF, 0x00FFFF, 0x0080FF};
    static const u32 cool[3] = {0xFF0000, 0xFFFF00, 0xFF4080};
    static const u32 green[3] = {0x00FF00, 0x80FF80, 0x004000};
    u32 frame;

    I_MASK = 0;
    I_STAT = 0;
    screen_setup();
    for (frame = 0; frame < FRAMES; frame++) {
        wait_vblank();
        clear_screen(0x201008);
        triangle(160, 120, 100, frame, cool);
        triangle(90, 150, 50, 64 - (frame & 63), warm);
        triangle(235, 80, 45, frame * 2, green);
        sieve_step();
    }
    while (sieve_next < SIEVE_N) sieve_step();
    return (int)primes;
}
