/* Saves sector 0x40 through the SIO byte protocol, tries a write with a
   wrong checksum to 0x41, reads 0x40 back and polls the pad. Results at
   0x80100000: good end byte, bad end byte, read end byte, read-back match,
   pad ID, pad buttons low and high, acknowledges seen in the poll. */
#include "sio_guest.h"

#define RESULT ((volatile u8*)0x80100000)

static u8 pattern[128];
static u8 back[128];

int main(void) {
    int i, same = 1, acks = 0;
    u8 id, lo, hi;
    for (i = 0; i < 128; ++i) pattern[i] = (u8)(i * 7 + 0x35);
    RESULT[0] = card_write(0x40, pattern, 0);
    RESULT[1] = card_write(0x41, pattern, 1);
    RESULT[2] = card_read(0x40, back);
    for (i = 0; i < 128; ++i)
        if (back[i] != pattern[i]) same = 0;
    RESULT[3] = (u8)same;
    sio_begin();
    sio_xfer(0x01);
    acks += sio_last_ack;
    id = sio_xfer(0x42);
    acks += sio_last_ack;
    sio_xfer(0x00);
    acks += sio_last_ack;
    lo = sio_xfer(0x00);
    acks += sio_last_ack;
    hi = sio_xfer(0x00);
    acks += sio_last_ack;
    sio_end();
    RESULT[4] = id;
    RESULT[5] = lo;
    RESULT[6] = hi;
    RESULT[7] = (u8)acks;
    return 0;
}
