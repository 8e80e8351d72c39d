/* A 24-bit display that changes its height every tenth vertical blank,
   240 rows and 224 in turn: blanks seen at 0x80100000, height changes at
   0x80100004. */
#include "psx.h"

#define BLANKS IO32(0x80100000)
#define CHANGES IO32(0x80100004)

static void vrange(u32 rows) { GP1 = 0x07000000u | 16u | ((16u + rows) << 10); }

int main(void) {
    u32 n = 0;
    I_MASK = 0;
    BLANKS = 0;
    CHANGES = 0;
    GP1 = 0x05000000u;
    GP1 = 0x06000000u | 0x260u | (0xC60u << 12);
    GP1 = 0x08000000u | 0x11u; /* 320 wide, 24-bit, NTSC */
    vrange(240);
    GP1 = 0x03000000u;
    for (;;) {
        while (!(I_STAT & 1)) {}
        I_STAT = ~1u;
        BLANKS = ++n;
        if (n % 10 == 0) {
            vrange((n / 10) & 1 ? 224 : 240);
            CHANGES = CHANGES + 1;
        }
    }
    return 0;
}
