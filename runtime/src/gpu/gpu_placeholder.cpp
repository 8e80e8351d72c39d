// Placeholder GPU until the device is built: GPUSTAT reports ready for
// commands, DMA and VRAM reads, so guest polling loops finish.
#include "psx_gpu.h"

#include <cstring>

namespace {
uint16_t s_vram[1024 * 512];
}

extern "C" {
int gpu_init(void) { std::memset(s_vram, 0, sizeof s_vram); return 1; }
void gpu_write_gp0(uint32_t) {}
void gpu_write_gp1(uint32_t) {}
uint32_t gpu_read_gpustat(void) { return 0x1C000000u; }
uint32_t gpu_read_gpuread(void) { return 0; }
void gpu_vblank_tick(void) {}
void gpu_get_display_info(GpuDisplayInfo* out) {
    if (out) { std::memset(out, 0, sizeof *out); out->width = 320; out->height = 240; }
}
uint32_t gpu_dot_clock_divider(void) { return 8; }
const uint16_t* gpu_get_vram(void) { return s_vram; }
}
