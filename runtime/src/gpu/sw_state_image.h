// The software rasteriser's state image "PSXSWS1". Private to runtime/src/gpu
// and its tests.
#pragma once
#include <cstdint>

extern "C" {
uint32_t sw_state_size(void);
// 1 when the image was written (cap must hold sw_state_size() bytes).
int sw_state_save(uint8_t* dst, uint32_t cap);
// 1 when the image was checked and applied; 0 leaves the rasteriser unchanged.
int sw_state_load(const uint8_t* src, uint32_t len);
}
