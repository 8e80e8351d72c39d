/* Plays for ever: at every vertical blank it clears the screen and draws a
 * square whose place and colour follow the frame count, so every frame's
 * picture differs from the ones before it. */
#include "psx_screen.h"

int main(void) {
    u32 frame = 0;
    screen_on();
    for (;;) {
        wait_vblank();
        frame++;
        gp0(0x02000000u | (frame * 0x030507u & 0xFFFFFFu)); /* fill the screen */
        GP0 = 0;                                            /* parameter words need no wait */
        GP0 = (240u << 16) | 320u;
        gp0(0x60000000u | (~frame * 0x0B0D11u & 0xFFFFFFu)); /* a square */
        GP0 = ((frame * 3u % 200u) << 16) | (frame * 7u % 280u);
        GP0 = (32u << 16) | 32u;
        *(volatile u32*)0x80100000u = frame;
    }
    return 0;
}
