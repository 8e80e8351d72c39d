/* A steady tone from a guest whose frames last four vertical blanks: one
 * looping ADPCM block (a square wave, 28 samples a period) on voice 0, the
 * SPU's interrupt enabled at an address no voice reaches, then a main loop
 * that waits out four blanks a frame and does its frame's work at the end. */
#include "spu_guest.h"

#define SPU_DEST 0x1000

/* Shift 0, filter 0; loop start, end and repeat; 14 samples high, 14 low. */
static u32 block[4] __attribute__((aligned(16))) = {0x77770700u, 0x77777777u, 0x88888877u, 0x88888888u};

volatile u32 frames;

int main(void) {
    SPU_CTRL = 0;
    SPU_KOFF_LO = 0xFFFF;
    SPU_TRANSFER_CTRL = 0x0004;
    SPU_TRANSFER_ADDR = SPU_DEST / 8;
    SPU_CTRL = 0x8020;
    DPCR |= 1u << 19;
    DMA_MADR(4) = (u32)block;
    DMA_BCR(4) = (1u << 16) | 4;
    DMA_CHCR(4) = 0x01000201u;
    while (DMA_CHCR(4) & 0x01000000u) {}
    SPU_IRQ_ADDR = 0x7000 / 8;
    SPU_CTRL = 0xC040; /* on, unmuted, interrupt enabled */

    SPU_VOICE(0, 0) = 0x3FFF;
    SPU_VOICE(0, 2) = 0x3FFF;
    SPU_VOICE(0, 4) = 0x1000;
    SPU_VOICE(0, 6) = SPU_DEST / 8;
    SPU_VOICE(0, 8) = 0x000F;
    SPU_VOICE(0, 10) = 0x0000;
    SPU_MAIN_L = 0x3FFF;
    SPU_MAIN_R = 0x3FFF;
    SPU_KON_LO = 1;
    for (;;) {
        for (int blanks = 0; blanks < 4; blanks++) {
            while (!(I_STAT & 1)) {}
            I_STAT = ~1u;
        }
        frames++;
        SPU_VOICE(0, 0) = 0x3FFF;
    }
    return 0;
}
