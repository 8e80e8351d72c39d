// The GPU device's face towards the bus, DMA, the interrupt controller and the
// developer tool. The full device lives in runtime/src/gpu.
#pragma once
#include <cstdint>

extern "C" {

// The displayed area (ten 32-bit integers).
struct GpuDisplayInfo {
    int32_t x, y;            // display origin in VRAM
    int32_t width;           // at most 640
    int32_t height;
    int32_t full_height;     // full visible height
    int32_t crop_y;          // vertical crop
    int32_t blank_top;       // blank lines at the top
    int32_t screen_y;        // screen y offset
    int32_t depth24;         // 24-bit colour
    int32_t disabled;        // display disabled
};

int gpu_init(void);
void gpu_write_gp0(uint32_t word);
void gpu_write_gp1(uint32_t word);
uint32_t gpu_read_gpustat(void);
uint32_t gpu_read_gpuread(void);
// Called by the interrupt controller's scheduled events once per frame period.
void gpu_vblank_tick(void);
void gpu_get_display_info(GpuDisplayInfo* out);
// GPU clock cycles per dot for the current horizontal resolution (10, 8, 5, 4
// or 7); the root counters' dot-clock source divides the GPU clock by it.
uint32_t gpu_dot_clock_divider(void);
// 1024 x 512 16-bit pixels.
const uint16_t* gpu_get_vram(void);

}  // extern "C"
