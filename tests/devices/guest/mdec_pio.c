/* Drives the movie decoder by the CPU alone, as a program that uses no DMA:
 * the status word after a reset and around a quantisation command, then an
 * 8-bit decode of two blocks of quantisation scale 0 fed word by word, with
 * the status seen once the first block's words are in (its output is there
 * before the second block is written), and the 32 output words read from the
 * data register; then, with both request enables on, the status while idle,
 * while a command waits for its words and once it has them. Words at
 * 0x80100000: the three status words, the status after the first block, the
 * count of words read, the output words, then the three request statuses. */
#include "psx.h"

#define MDEC_DATA IO32(0x1F801820)
#define MDEC_CTRL IO32(0x1F801824)
#define OUT ((volatile u32*)0x80100000)

int main(void) {
    int i, n;
    MDEC_CTRL = 0x80000000u; /* reset */
    OUT[0] = MDEC_CTRL;
    MDEC_DATA = 0x40000000u; /* quantisation, luminance only: 16 words of 3 */
    OUT[1] = MDEC_CTRL;
    for (i = 0; i < 16; i++) MDEC_DATA = 0x03030303u;
    OUT[2] = MDEC_CTRL;
    MDEC_DATA = 0x60000000u; /* the scale table, any shape */
    for (i = 0; i < 64; i += 2) {
        u32 a = (u32)(((i * 37) % 97 - 48) * 64) & 0xFFFF, b = (u32)((((i + 1) * 37) % 97 - 48) * 64) & 0xFFFF;
        MDEC_DATA = a | b << 16;
    }
    MDEC_DATA = 0x2C000004u; /* 8-bit signed, four words */
    MDEC_DATA = 0x04320004u; /* scale 0: DC 4, then 50 at k = 2 */
    MDEC_DATA = 0xFE00FE00u;
    OUT[3] = MDEC_CTRL;
    MDEC_DATA = 0x04320004u;
    MDEC_DATA = 0xFE00FE00u;
    for (n = 0; n < 64 && !(MDEC_CTRL & 0x80000000u); n++) OUT[5 + n] = MDEC_DATA;
    OUT[4] = (u32)n;
    MDEC_CTRL = 0x60000000u; /* request enables, no reset */
    OUT[37] = MDEC_CTRL;
    MDEC_DATA = 0x40000000u;
    OUT[38] = MDEC_CTRL;
    for (i = 0; i < 16; i++) MDEC_DATA = 0x03030303u;
    OUT[39] = MDEC_CTRL;
    return 0;
}
