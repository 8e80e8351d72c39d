// The GPU's state section and its render-pass checkpoint
// (gpu/gpu_snapshot.cpp). Emulation thread only.
#pragma once
#include <cstdint>

extern "C" {

// ---- GPU register section (772 bytes; VRAM is a section of its own) ----
uint32_t gpu_snapshot_bytes(void);
void gpu_snapshot_write(uint8_t* buffer);
// 1 when the payload parses whole and the device could hold it; changes nothing.
int gpu_snapshot_validate(const uint8_t* data, uint32_t size);
// Parses into a record of its own, checks it, and only then applies it.
int gpu_snapshot_read(const uint8_t* data, uint32_t size);
// Writes the payload at pos (counting only when pos is null); 0 once an item does not fit.
int gpu_snap_emit(uint8_t* pos, const uint8_t* end, uint32_t* count);
// One render-pass checkpoint at a time: save replaces it, restore consumes it.
int gpu_pass_checkpoint_save(void);
void gpu_pass_checkpoint_restore(void);
uint64_t gpu_pass_state_hash(void);

}  // extern "C"
