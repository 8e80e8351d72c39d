// DMA controller: seven channels (0 MDEC in, 1 MDEC out, 2 GPU, 3 CD-ROM,
// 4 SPU, 5 PIO, 6 OTC) at 0x1F801080..0x1F8010FF. Built in runtime/src/core/dma.cpp.
#pragma once
#include <cstdint>

extern "C" {

enum PsxDmaChannel {
    PSX_DMA_MDEC_IN = 0, PSX_DMA_MDEC_OUT = 1, PSX_DMA_GPU = 2, PSX_DMA_CDROM = 3,
    PSX_DMA_SPU = 4, PSX_DMA_PIO = 5, PSX_DMA_OTC = 6, PSX_DMA_CHANNELS = 7
};

void dma_init(void);
uint32_t dma_read(uint32_t paddr);
void dma_write(uint32_t paddr, uint32_t value);
void dma_advance(uint32_t cycles);
uint32_t dma_cycles_to_irq(void);   // all ones = no event
int dma_cdrom_transfer_active(void);
int dma_host_cdrom_write(uint32_t guest_addr, const uint8_t* bytes, uint32_t count, int32_t sector);

}  // extern "C"
