/* Uploads an ADPCM block list through DMA channel 4 and keys voice 0 at
   pitch 0x1000, then keeps running so the mixer's output can be recorded.
   The test patches spu_sine_adpcm in the EXE with blocks of its own encoder;
   the first block starts the loop and the last one repeats it. */
#include "spu_guest.h"

#define SINE_BLOCKS 25
#define SPU_DEST 0x1000

/* Aligned for DMA; the marker tells the test where to put the blocks. */
u32 spu_sine_adpcm[SINE_BLOCKS * 4] __attribute__((aligned(16))) = {0x53555053u, 0x21454E49u, 1, 2, 3, 4};

int main(void) {
    SPU_CTRL = 0;
    SPU_KOFF_LO = 0xFFFF;
    SPU_TRANSFER_CTRL = 0x0004;
    SPU_TRANSFER_ADDR = SPU_DEST / 8;
    SPU_CTRL = 0x8020; /* on, DMA write */
    DPCR |= 1u << 19;  /* channel 4 on */
    DMA_MADR(4) = (u32)spu_sine_adpcm;
    DMA_BCR(4) = (SINE_BLOCKS << 16) | 4; /* blocks of 4 words */
    DMA_CHCR(4) = 0x01000201u;
    while (DMA_CHCR(4) & 0x01000000u) {}
    SPU_CTRL = 0x8000;

    SPU_VOICE(0, 0) = 0x3FFF; /* volumes */
    SPU_VOICE(0, 2) = 0x3FFF;
    SPU_VOICE(0, 4) = 0x1000;       /* pitch: one sample a frame */
    SPU_VOICE(0, 6) = SPU_DEST / 8; /* start */
    SPU_VOICE(0, 8) = 0x000F;       /* fastest attack, sustain at full */
    SPU_VOICE(0, 10) = 0x0000;
    SPU_MAIN_L = 0x3FFF;
    SPU_MAIN_R = 0x3FFF;
    SPU_KON_LO = 1;
    for (;;) {}
    return 0;
}
