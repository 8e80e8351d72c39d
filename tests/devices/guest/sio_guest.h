/* The SIO0 byte exchange as a game's driver does it: select the port, write
   a byte, wait for the answer, then for the acknowledge pulse. */
#ifndef SIO_GUEST_H
#define SIO_GUEST_H
#include "psx.h"

#define SIO_DATA IO8(0x1F801040)
#define SIO_STAT IO16(0x1F801044)
#define SIO_MODE IO16(0x1F801048)
#define SIO_CTRL IO16(0x1F80104A)
#define SIO_BAUD IO16(0x1F80104E)
#define SIO_SELECT_PORT1 0x1003

static int sio_last_ack;

static void sio_begin(void) {
    SIO_MODE = 0x000D;
    SIO_BAUD = 0x0088;
    SIO_CTRL = SIO_SELECT_PORT1;
}

static void sio_end(void) { SIO_CTRL = 0; }

static u8 sio_xfer(u8 b) {
    u32 guard = 0;
    u8 r;
    int i;
    SIO_DATA = b;
    while (!(SIO_STAT & 2))
        if (++guard > 100000) return 0xEE;
    r = SIO_DATA;
    sio_last_ack = 0;
    for (i = 0; i < 64; ++i)
        if (SIO_STAT & 0x80) {
            sio_last_ack = 1;
            break;
        }
    SIO_CTRL = SIO_CTRL | 0x10;
    I_STAT = ~0x80u;
    return r;
}

/* Writes one sector; returns the card's end byte. */
static u8 card_write(u32 sector, const u8* data, u8 checksum_delta) {
    u8 sum = (u8)((sector >> 8) ^ sector);
    u8 end;
    int i;
    sio_begin();
    sio_xfer(0x81);
    sio_xfer(0x57);
    sio_xfer(0x00);
    sio_xfer(0x00);
    sio_xfer((u8)(sector >> 8));
    sio_xfer((u8)sector);
    for (i = 0; i < 128; ++i) {
        sio_xfer(data[i]);
        sum ^= data[i];
    }
    sio_xfer((u8)(sum + checksum_delta));
    sio_xfer(0x00);
    sio_xfer(0x00);
    end = sio_xfer(0x00);
    sio_end();
    return end;
}

/* Reads one sector into out; returns the end byte. */
static u8 card_read(u32 sector, u8* out) {
    u8 end;
    int i;
    sio_begin();
    sio_xfer(0x81);
    sio_xfer(0x52);
    sio_xfer(0x00);
    sio_xfer(0x00);
    sio_xfer((u8)(sector >> 8));
    sio_xfer((u8)sector);
    for (i = 0; i < 4; ++i) sio_xfer(0x00);
    for (i = 0; i < 128; ++i) out[i] = sio_xfer(0x00);
    sio_xfer(0x00);
    end = sio_xfer(0x00);
    sio_end();
    return end;
}
#endif
