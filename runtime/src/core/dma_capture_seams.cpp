// Overlay capture is told about every DMA into main RAM. Until overlay capture
// exists the notes go nowhere; it replaces this file with its own definitions.
#include "psx_dma.h"

extern "C" {
void overlay_capture_before_dma(uint32_t, uint32_t) {}
void overlay_capture_on_dma(uint32_t, uint32_t, const uint8_t*) {}
}
