/* Writes a pad poll's first two bytes and reads the data register at once,
   without waiting for the byte to be clocked. Results at 0x80100000: the two
   bytes read. */
#include "sio_guest.h"

#define RESULT ((volatile u8*)0x80100000)

int main(void) {
    sio_begin();
    SIO_DATA = 0x01;
    RESULT[0] = SIO_DATA;
    SIO_DATA = 0x42;
    RESULT[1] = SIO_DATA;
    sio_end();
    return 0;
}
