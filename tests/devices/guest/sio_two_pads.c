/* Polls both controller ports once a vertical blank with the plain byte
   exchange: port 1's five answer bytes at 0x80100000, port 2's at 0x80100008,
   the count of polls at 0x80100010. */
#include "sio_guest.h"

#define OUT ((volatile u8*)0x80100000)
#define POLLS IO32(0x80100010)

static void poll_port(u16 select, volatile u8* out) {
    static const u8 cmd[5] = {0x01, 0x42, 0x00, 0x00, 0x00};
    int i;
    SIO_MODE = 0x000D;
    SIO_BAUD = 0x0088;
    SIO_CTRL = select;
    for (i = 0; i < 5; ++i) out[i] = sio_xfer(cmd[i]);
    sio_end();
}

int main(void) {
    I_MASK = 0;
    POLLS = 0;
    for (;;) {
        while (!(I_STAT & 1)) {}
        I_STAT = ~1u;
        poll_port(SIO_SELECT_PORT1, OUT);
        poll_port(0x3003, OUT + 8);
        POLLS = POLLS + 1;
    }
    return 0;
}
