/* Writes a pattern to card sector 0x40, then reads it back without pause:
   good reads count at 0x80100000, bad ones (wrong data or end byte) at
   0x80100004. A state saved at any moment lands inside a read. */
#include "sio_guest.h"

#define GOOD IO32(0x80100000)
#define BAD IO32(0x80100004)

static u8 pattern[128], got[128];

int main(void) {
    int i;
    I_MASK = 0;
    GOOD = 0;
    BAD = 0;
    for (i = 0; i < 128; ++i) pattern[i] = (u8)(i * 7 + 0x35);
    if (card_write(0x40, pattern, 0) != 0x47) BAD = BAD + 1;
    for (;;) {
        u8 end = card_read(0x40, got);
        int same = end == 0x47;
        for (i = 0; i < 128; ++i)
            if (got[i] != pattern[i]) same = 0;
        if (same) GOOD = GOOD + 1;
        else BAD = BAD + 1;
    }
    return 0;
}
