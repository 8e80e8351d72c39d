/* The SPU's registers and DMA channel 4 as the sound guests use them. */
#ifndef SPU_GUEST_H
#define SPU_GUEST_H
#include "psx.h"

/* Each DMA channel's registers lie 16 bytes after the previous channel's: DMA_MADR(4) is
   0x1F801080 + 64 = 0x1F8010C0. */
#define DMA_MADR(n) IO32(0x1F801080 + 16 * (n))
#define DMA_BCR(n) IO32(0x1F801084 + 16 * (n))
#define DMA_CHCR(n) IO32(0x1F801088 + 16 * (n))
#define DPCR IO32(0x1F8010F0)

/* v is the voice number and r a byte offset, not a register index: pitch of voice 0 is r = 4. */
#define SPU_VOICE(v, r) IO16(0x1F801C00 + 16 * (v) + (r))
#define SPU_MAIN_L IO16(0x1F801D80)
#define SPU_MAIN_R IO16(0x1F801D82)
#define SPU_KON_LO IO16(0x1F801D88)
#define SPU_KOFF_LO IO16(0x1F801D8C)
#define SPU_IRQ_ADDR IO16(0x1F801DA4)
#define SPU_TRANSFER_ADDR IO16(0x1F801DA6)
#define SPU_CTRL IO16(0x1F801DAA)
#define SPU_TRANSFER_CTRL IO16(0x1F801DAC)
#define SPU_STATUS IO16(0x1F801DAE)

#endif
