// Placeholder DMA controller and root counters until they are built: registers
// read 0 and no transfer or count ever happens.
#include "psx_dma.h"
#include "psx_timers.h"

extern "C" {
void dma_init(void) {}
uint32_t dma_read(uint32_t) { return 0; }
void dma_write(uint32_t, uint32_t) {}
void dma_advance(uint32_t) {}
uint32_t dma_cycles_to_irq(void) { return 0xFFFFFFFFu; }
int dma_cdrom_transfer_active(void) { return 0; }
int dma_host_cdrom_write(uint32_t, const uint8_t*, uint32_t, int32_t) { return 0; }

void timers_init(void) {}
uint32_t timers_read(uint32_t) { return 0; }
void timers_write(uint32_t, uint32_t) {}
void timers_advance(uint32_t) {}
uint32_t timers_cycles_to_irq(void) { return 0xFFFFFFFFu; }
}
