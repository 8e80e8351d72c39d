/* A workload that stands for a 3D game: built at -O0 like a game's C code,
 * it runs a world of entities through a few hundred KB of generated game
 * logic (direct calls and a table of function pointers), turns each one's
 * model with the GTE every frame (RTPT, NCLIP, AVSZ3), sorts textured
 * triangles into an ordering table cleared by DMA channel 6 and hands the
 * list to the GPU by DMA channel 2, double-buffered, one frame per vertical
 * blank. It never ends: runs stop at a frame count.
 * Built with FRAME_CLOCK=N it keeps a game's own clock instead: root counter
 * 2 on the system clock / 8 times each frame's work, from the vertical blank
 * to the list's end, counter 1 counting lines tells how often the 16 bits of
 * counter 2 wrapped, and every 60 frames it prints the last frame's figure
 * and the sum of the 60 through the BIOS's putchar; after N frames it ends. */
#include "gte.h"
#include "logic.h"
#ifdef FRAME_CLOCK
#include "ov_tty.h"
#endif

#define OT_LEN 1024
#define MAX_PRIMS 1400
#define WORDS_PER_PRIM 8

static u32 ot[2][OT_LEN];
static u32 prims[2][MAX_PRIMS * WORDS_PER_PRIM];
static u32 prim_count;
u32 game_frame;
Entity world[ENTITY_COUNT];

/* sin(i * 2pi / 256) * 4096 over a quarter turn, filled at start-up from a
 * short recurrence so no table is carried in the program. */
static short sin_table[256];

static void make_sin_table(void) {
    /* Second-order recurrence s[n+1] = 2cos(d) s[n] - s[n-1], d = 2pi/256. */
    int s0 = 0, s1 = 100; /* 4096 * sin(2pi/256) = 100.5 */
    const int k = 8190;   /* 4096 * 2cos(2pi/256), 12-bit */
    int i;
    sin_table[0] = 0;
    sin_table[1] = 100;
    for (i = 2; i <= 64; i++) {
        int s2 = ((k * s1) >> 12) - s0;
        s0 = s1;
        s1 = s2;
        sin_table[i] = (short)(s2 > 4096 ? 4096 : s2);
    }
    sin_table[64] = 4096;
    for (i = 65; i < 128; i++) sin_table[i] = sin_table[128 - i];
    for (i = 128; i < 256; i++) sin_table[i] = (short)-sin_table[i - 128];
}

int isin(int a) { return sin_table[a & 255]; }
int icos(int a) { return sin_table[(a + 64) & 255]; }

static void gp0(u32 w) {
    while (!(GPUSTAT & (1u << 26))) {}
    GP0 = w;
}

static void wait_vblank(void) {
    while (!(I_STAT & 1)) {}
    I_STAT = ~1u;
}

static void wait_dma(volatile u32* chcr) {
    while (*chcr & (1u << 24)) {}
}

static void upload_texture(void) {
    /* A 64x64 15-bit texture at VRAM (640, 0): a checker of two tones with a
     * border, so turned polygons show their mapping. */
    u32 x, y;
    gp0(0xA0000000);
    GP0 = (0u << 16) | 640u;
    GP0 = (64u << 16) | 64u;
    for (y = 0; y < 64; y++) {
        for (x = 0; x < 64; x += 2) {
            u32 px[2], i;
            for (i = 0; i < 2; i++) {
                u32 xx = x + i;
                u32 edge = xx < 2 || y < 2 || xx > 61 || y > 61;
                u32 check = ((xx >> 3) ^ (y >> 3)) & 1;
                px[i] = edge ? 0x7FFF : check ? (0x1F << 10) | (8 << 5) | 4 : (4 << 10) | (20 << 5) | 31;
            }
            while (!(GPUSTAT & (1u << 28))) {}
            GP0 = px[0] | (px[1] << 16);
        }
    }
}

static void screen_setup(void) {
    GP1 = 0x00000000;
    GP1 = 0x08000001; /* 320x240, NTSC, 15-bit */
    GP1 = 0x06C60260;
    GP1 = 0x07040010;
    GP1 = 0x05000000;
    GP1 = 0x03000000;
    gp0(0xE1000600);
}

static void set_draw_buffer(u32 buf) {
    const u32 y0 = buf ? 240 : 0;
    gp0(0xE3000000 | (y0 << 10));
    gp0(0xE4000000 | ((y0 + 239) << 10) | 319);
    gp0(0xE5000000 | (y0 << 11));
    gp0(0x02000000 | 0x301808);
    GP0 = y0 << 16;
    GP0 = (240u << 16) | 320u;
}

static void clear_ot(u32 buf) {
    D6_MADR = (u32)&ot[buf][OT_LEN - 1];
    D6_BCR = OT_LEN;
    D6_CHCR = 0x11000002;
    wait_dma(&D6_CHCR);
}

static void send_ot(u32 buf) {
    while (!(GPUSTAT & (1u << 26))) {}
    GP1 = 0x04000002;
    D2_MADR = (u32)&ot[buf][OT_LEN - 1];
    D2_BCR = 0;
    D2_CHCR = 0x01000401;
    wait_dma(&D2_CHCR);
}

void entity_matrix(const Entity* e, Matrix* m) {
    const int sy = isin(e->ry), cy = icos(e->ry);
    const int sx = isin(e->rx), cx = icos(e->rx);
    /* Ry * Rx, 4.12 fixed point. */
    m->m[0][0] = (short)cy;
    m->m[0][1] = (short)((sy * sx) >> 12);
    m->m[0][2] = (short)((sy * cx) >> 12);
    m->m[1][0] = 0;
    m->m[1][1] = (short)cx;
    m->m[1][2] = (short)-sx;
    m->m[2][0] = (short)-sy;
    m->m[2][1] = (short)((cy * sx) >> 12);
    m->m[2][2] = (short)((cy * cx) >> 12);
    m->t[0] = e->x;
    m->t[1] = e->y;
    m->t[2] = e->z;
}

/* Transforms one model's triangles and sorts the facing ones into the table. */
static void draw_model(u32 buf, const Entity* e) {
    const Model* md = &models[e->model];
    Matrix m;
    u32 i;
    entity_matrix(e, &m);
    gte_set_matrix(&m);
    for (i = 0; i < md->tri_count; i++) {
        const unsigned char* t = md->tris[i];
        const Vertex *a = &md->verts[t[0]], *b = &md->verts[t[1]], *c = &md->verts[t[2]];
        u32* p;
        int nclip;
        u32 otz;
        if (prim_count >= MAX_PRIMS) return;
        gte_lwc(0, &a->x);
        gte_lwc(1, &a->z);
        gte_lwc(2, &b->x);
        gte_lwc(3, &b->z);
        gte_lwc(4, &c->x);
        gte_lwc(5, &c->z);
        gte_cmd(GTE_RTPT);
        gte_cmd(GTE_NCLIP);
        gte_mfc(24, nclip);
        if (nclip <= 0) continue;
        gte_cmd(GTE_AVSZ3);
        gte_mfc(7, otz);
        if (otz == 0 || otz >= OT_LEN) continue;
        p = &prims[buf][prim_count * WORDS_PER_PRIM];
        prim_count++;
        /* Textured triangle, modulated by the entity's tint. */
        p[1] = 0x24000000 | e->tint;
        gte_swc(12, &p[2]);
        p[3] = (0u << 16) | (u32)(t[3] * 8) | ((u32)(t[4] * 8) << 8);
        gte_swc(13, &p[4]);
        p[5] = (0x10Au << 16) | (u32)(t[5] * 8) | ((u32)(t[6] * 8) << 8);
        gte_swc(14, &p[6]);
        p[7] = (u32)(t[7] * 8) | ((u32)(t[8] * 8) << 8);
        p[0] = (7u << 24) | (ot[buf][otz] & 0xFFFFFF);
        ot[buf][otz] = (u32)p & 0xFFFFFF;
    }
}

static void gte_setup(void) {
    u32 sr;
    __asm__ volatile("mfc0 %0, $12\n\tnop" : "=r"(sr));
    sr |= 0x40000000; /* coprocessor 2 usable */
    __asm__ volatile("mtc0 %0, $12\n\tnop" : : "r"(sr));
    gte_ctc(24, 160 << 16); /* OFX */
    gte_ctc(25, 120 << 16); /* OFY */
    gte_ctc(26, 240);       /* H */
    gte_ctc(29, 85);        /* ZSF3: OTZ about a twelfth of the summed depths */
    gte_ctc(30, 64);
}

#ifdef FRAME_CLOCK
/* Counter 2's ticks from (t0, l0) on, the wraps of its 16 bits taken from the
 * lines counted meanwhile (a line is 2152 cycles, 269 ticks). */
static u32 clock_ticks(u32 t0, u32 l0) {
    const u32 t = ((T2_VALUE & 0xFFFF) - t0) & 0xFFFF;
    const s32 lines = (s32)(((T1_VALUE & 0xFFFF) - l0) & 0xFFFF);
    const s32 wraps = (lines * 269 - (s32)t + 32768) >> 16;
    return t + (u32)(wraps > 0 ? wraps : 0) * 65536u;
}

static void clock_report(u32 frame, u32 last, u32 sum) {
    const u32 tenths = sum * 8u / 60u * 100u / 338688u; /* of a millisecond, a frame */
    put_str("game3d_clock frame ");
    put_dec(frame);
    put_str(" work ");
    put_dec(last);
    put_str(" ticks, ");
    put_dec(sum);
    put_str(" over 60 frames, ");
    put_dec(tenths / 10u);
    PutChar('.');
    put_dec(tenths % 10u);
    put_str(" ms a frame\n");
}
#endif

int main(void) {
    u32 buf = 0, i;
#ifdef FRAME_CLOCK
    u32 t0, l0, last = 0, sum = 0;
    put_str("game3d_clock start\n");
    T1_MODE = 0x100; /* lines, free */
    T2_MODE = 0x200; /* the system clock / 8, free */
#endif
    I_MASK = 0;
    I_STAT = 0;
    DPCR |= 0x08000800; /* GPU and OTC channels on */
    make_sin_table();
    gte_setup();
    screen_setup();
    upload_texture();
    world_init(world);
    for (;;) {
        wait_vblank();
#ifdef FRAME_CLOCK
        t0 = T2_VALUE & 0xFFFF;
        l0 = T1_VALUE & 0xFFFF;
#endif
        GP1 = 0x05000000 | ((buf ? 0u : 240u) << 10); /* show the buffer drawn last */
        set_draw_buffer(buf);
        clear_ot(buf);
        prim_count = 0;
        world_update(world, game_frame);
        for (i = 0; i < ENTITY_COUNT; i++)
            if (world[i].visible) draw_model(buf, &world[i]);
        send_ot(buf);
        buf ^= 1;
        game_frame++;
#ifdef FRAME_CLOCK
        last = clock_ticks(t0, l0);
        sum += last;
        if (game_frame % 60 == 0) {
            clock_report(game_frame, last, sum);
            sum = 0;
        }
        if (game_frame == FRAME_CLOCK) break;
#endif
    }
#ifdef FRAME_CLOCK
    put_str("game3d_clock done\n");
#endif
    return 0;
}
