/* A program for the debug server: a marker in its data, a red rectangle on
 * a 320x240 display, then a loop forever with interrupts off that counts
 * its passes and stores a word every pass. */
#include "psx.h"

const u8 dbg_marker[16] = {0xDE, 0xAD, 0xBE, 0xEF, 0x01, 0x23, 0x45, 0x67,
                           0x89, 0xAB, 0xCD, 0xEF, 0x5A, 0xA5, 0x00, 0xFF};
volatile u32 dbg_counter;

static void gp0_wait(void) {
    while (!(GPUSTAT & 0x04000000)) {}
}

int main(void) {
    GP1 = 0x00000000; /* reset */
    GP1 = 0x08000001; /* 320x240, 15-bit, NTSC */
    GP1 = 0x05000000; /* display origin 0,0 */
    GP1 = 0x06C60260; /* horizontal range */
    GP1 = 0x07042018; /* vertical range */
    gp0_wait();
    GP0 = 0x02000000; /* fill: black background */
    GP0 = 0x00000000;
    GP0 = 0x00F00140;
    gp0_wait();
    GP0 = 0x020000FF; /* fill: red rectangle */
    GP0 = 0x00400040; /* x 64, y 64 */
    GP0 = 0x00400040; /* 64 x 64 */
    GP1 = 0x03000000; /* display on */
    for (;;) dbg_counter++;
    return 0;
}
