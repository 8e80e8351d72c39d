/* A world triangle whose left corner the GTE projects past the screen's left
 * clamp (x -1040, stored as -1024), so its drawn width looks like 1204 pixels,
 * more than the GPU draws. RTPT stores the three screen positions into a
 * packet that a DMA linked list sends, again on every pass, so precision
 * geometry knows where the clamped corner really lies. The pass count is kept
 * at 0x80100000. */
#include "psx.h"

#define DPCR IO32(0x1F8010F0)
#define D2_MADR IO32(0x1F8010A0)
#define D2_BCR IO32(0x1F8010A4)
#define D2_CHCR IO32(0x1F8010A8)
#define PASSES IO32(0x80100000)

static volatile u32 packet[8] __attribute__((aligned(4)));

static void gp0(u32 w) {
    while (!(GPUSTAT & (1u << 26))) {}
    GP0 = w;
}

int main(void) {
    static const u32 xy[3] = {0x0000F6A0u, 0xFFB00000u, 0x00500028u}; /* (-2400,0) (0,-80) (40,80) */
    static const u32 z = 400;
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
    GP1 = 0x00000000;
    GP1 = 0x08000001; /* 320x240, NTSC, 15-bit */
    GP1 = 0x06C60260;
    GP1 = 0x07040010;
    GP1 = 0x05000000;
    GP1 = 0x03000000;
    DPCR |= 0x0800;
    PASSES = 0;
    for (;;) {
        gp0(0xE1000400);
        gp0(0xE3000000);
        gp0(0xE4000000 | (239u << 10) | 319u);
        gp0(0xE5000000);
        gp0(0x02101010); /* the background */
        GP0 = 0;
        GP0 = (240u << 16) | 320u;
        packet[0] = 0x04FFFFFFu;
        packet[1] = 0x20E0E0E0u;
        __asm__ volatile(
            "mtc2 %0, $0\n\tmtc2 %1, $1\n\tmtc2 %2, $2\n\tmtc2 %3, $3\n\tmtc2 %4, $4\n\tmtc2 %5, $5\n\tnop\n\tnop"
            :
            : "r"(xy[0]), "r"(z), "r"(xy[1]), "r"(z), "r"(xy[2]), "r"(z));
        __asm__ volatile("cop2 0x0280030\n\tnop\n\tnop\n\tswc2 $12, 0(%0)\n\tswc2 $13, 4(%0)\n\tswc2 $14, 8(%0)"
                         :
                         : "r"(&packet[2])
                         : "memory");
        while (!(GPUSTAT & (1u << 26))) {}
        GP1 = 0x04000002; /* DMA to GP0 */
        D2_MADR = (u32)&packet[0] & 0x00FFFFFFu;
        D2_BCR = 0;
        D2_CHCR = 0x01000401; /* linked list from RAM, start */
        while (D2_CHCR & 0x01000000u) {}
        GP1 = 0x04000001;
        PASSES = PASSES + 1;
        for (volatile int i = 0; i < 20000; ++i) {}
    }
    return 0;
}
