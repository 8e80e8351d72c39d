/* More than a software GL driver can draw at a high internal resolution: at
 * every vertical blank, 64 semi-transparent rectangles over the whole screen. */
#include "psx_screen.h"

int main(void) {
    u32 frame = 0;
    screen_on();
    for (;;) {
        wait_vblank();
        frame++;
        for (u32 i = 0; i < 64; ++i) {
            gp0(0x62000000u | ((frame + i) * 0x030507u & 0xFFFFFFu)); /* a semi-transparent rectangle */
            GP0 = 0;
            GP0 = (240u << 16) | 320u;
        }
        *(volatile u32*)0x80100000u = frame;
    }
    return 0;
}
