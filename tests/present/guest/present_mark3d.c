/* A still picture for the 3D-mask tests: on a dark background, two
 * triangles the GTE projects (RTPT, screen positions stored with SWC2 into a
 * packet and sent by a DMA linked list, so the renderer knows their precise
 * positions and depths) in the left half, and in the right half 2D shapes of
 * the same colour: a rectangle, a sprite-sized rectangle and a triangle
 * written straight to GP0. Then an idle loop. */
#include "present_gpu.h"

#define DPCR IO32(0x1F8010F0)
#define D2_MADR IO32(0x1F8010A0)
#define D2_BCR IO32(0x1F8010A4)
#define D2_CHCR IO32(0x1F8010A8)

static volatile u32 packets[16] __attribute__((aligned(4)));

/* Vertex k of the three RTPT takes, as (x, y) in the low word and z in the high one. */
static void load_vertices(const u32* xy, const u32* z) {
    __asm__ volatile(
        "mtc2 %0, $0\n\tmtc2 %1, $1\n\tmtc2 %2, $2\n\tmtc2 %3, $3\n\tmtc2 %4, $4\n\tmtc2 %5, $5\n\tnop\n\tnop"
        :
        : "r"(xy[0]), "r"(z[0]), "r"(xy[1]), "r"(z[1]), "r"(xy[2]), "r"(z[2]));
}

/* RTPT, then the three screen positions stored straight into the packet. */
static void project_into(volatile u32* at) {
    __asm__ volatile("cop2 0x0080030\n\tnop\n\tnop\n\tswc2 $12, 0(%0)\n\tswc2 $13, 4(%0)\n\tswc2 $14, 8(%0)"
                     :
                     : "r"(at)
                     : "memory");
}

int main(void) {
    u32 sr;
    __asm__ volatile("mfc0 %0, $12" : "=r"(sr));
    sr |= 0x40000000u; /* the GTE usable */
    __asm__ volatile("mtc0 %0, $12\n\tnop" : : "r"(sr));
    /* Identity rotation, no translation, screen centre (160, 120), H = 200. */
    __asm__ volatile(
        "li $8, 0x1000\n\tctc2 $8, $0\n\tctc2 $0, $1\n\tctc2 $8, $2\n\tctc2 $0, $3\n\tctc2 $8, $4\n\t"
        "ctc2 $0, $5\n\tctc2 $0, $6\n\tctc2 $0, $7\n\t"
        "lui $8, 160\n\tctc2 $8, $24\n\tlui $8, 120\n\tctc2 $8, $25\n\tli $8, 200\n\tctc2 $8, $26"
        :
        :
        : "$8");

    display_and_background(0xE1000400); /* no dither */

    /* Two triangles, 400 and 500 units away: x (-280..-40) / 2, y (-160..160) / 2
     * at the first, the second further away and lower. */
    static const u32 xy1[3] = {0xFF60FEE8u, 0xFF60FFD8u, 0x00A0FEE8u}; /* (-280,-160) (-40,-160) (-280,160) */
    static const u32 z1[3] = {400, 400, 400};
    static const u32 xy2[3] = {0x0028FFD8u, 0x00C8FFD8u, 0x00C8FEE8u}; /* (-40,40) (-40,200) (-280,200) */
    static const u32 z2[3] = {500, 500, 500};

    /* Node 0 at packets[0]: a flat white triangle; node 1 at packets[8]: another. */
    packets[0] = 0x04000000u | ((u32)&packets[8] & 0x00FFFFFFu);
    packets[1] = 0x20E0E0E0u;
    load_vertices(xy1, z1);
    project_into(&packets[2]);
    packets[8] = 0x04FFFFFFu;
    packets[9] = 0x20E0E0E0u;
    load_vertices(xy2, z2);
    project_into(&packets[10]);

    GP1 = 0x04000002; /* DMA to GP0 */
    DPCR |= 0x0800;
    D2_MADR = (u32)&packets[0] & 0x00FFFFFFu;
    D2_BCR = 0;
    D2_CHCR = 0x01000401; /* linked list from RAM, start */
    while (D2_CHCR & 0x01000000u) {}
    GP1 = 0x04000001;

    /* The 2D shapes, same colour, in the right half. */
    rect(0x60E0E0E0, 180, 30, 120, 50); /* rectangle */
    rect(0x60E0E0E0, 200, 100, 16, 16); /* sprite-sized */
    gp0(0x20E0E0E0);                    /* triangle */
    GP0 = (140u << 16) | 180u;
    GP0 = (140u << 16) | 300u;
    GP0 = (220u << 16) | 180u;

    GP1 = 0x03000000; /* display on */
    for (;;) {}
    return 0;
}
