// The present ring: one record per presented frame (what was shown, at what
// size, and the widescreen layer's state then) for the debug server.
#pragma once
#include <cstdint>

extern "C" {

// Kinds: 0 blank, 1 native 4:3, 2 wide, 3 canonical (the display as the
// guest drew it, inside a widened window).
struct PresentRingRecord {
    uint32_t frame;
    uint16_t width, height, present_width, nw_offset;
    uint8_t kind, fallback, game_mode, native_43;
    int32_t since_tag;                   // frames since the layer last tagged a primitive
    uint16_t gte_verts, overhang_prims;  // of the previous frame, saturated
    uint8_t backdrop_fresh;
};
// Writes the next record (fallback 0) and returns it for the caller to amend.
PresentRingRecord* present_ring_commit(uint8_t kind, uint16_t width, uint16_t height, uint16_t present_width);
// The record of this frame's present, from the display and the layer.
void present_ring_record_frame(void);
uint64_t present_ring_total(void);
// 1 and the record while it is held (at most 4096 behind the total).
int present_ring_get(uint64_t seq, PresentRingRecord* out);
}
