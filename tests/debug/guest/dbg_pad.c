/* Polls the pad on port 1 once per vertical blank (interrupts stay off; the
 * I_STAT latch marks the blank) and mirrors its button word in RAM. */
#include "../../devices/guest/sio_guest.h"

volatile u32 dbg_pad_word = 0x12345678;
volatile u32 dbg_pad_frames;

int main(void) {
    I_MASK = 0;
    for (;;) {
        while (!(I_STAT & 1)) {}
        I_STAT = ~1u;
        sio_begin();
        sio_xfer(0x01);
        sio_xfer(0x42);
        sio_xfer(0x00);
        {
            u32 lo = sio_xfer(0x00);
            u32 hi = sio_xfer(0x00);
            dbg_pad_word = lo | (hi << 8);
        }
        sio_end();
        dbg_pad_frames++;
    }
    return 0;
}
