/* Reads the pad on port 1 at every vertical blank and folds each word into a
 * running sum in RAM, so one different input frame changes the machine from
 * that frame on. */
#include "../../devices/guest/sio_guest.h"

volatile u32 replay_pad_sum;
volatile u32 replay_pad_frames;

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
            replay_pad_sum = replay_pad_sum * 31u + (lo | (hi << 8));
        }
        sio_end();
        replay_pad_frames++;
    }
    return 0;
}
