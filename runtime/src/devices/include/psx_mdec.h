// The MDEC movie decoder: data register 0x1F801820 and status/control at
// 0x1F801824, DMA channels 0 (in) and 1 (out), the activity queries movie
// detection uses, its machine-state section and debug record. The faces the
// bus and DMA engine call are declared in psx_devices.h.
// Built in runtime/src/devices/mdec_decoder.cpp and mdec_state.cpp.
#pragma once
#include <cstdint>

#include "psx_devices.h"

extern "C" {

uint32_t mdec_dma_read_words(uint32_t* out, uint32_t count);
int mdec_frame_out15_contains(uint32_t guest_addr);
int mdec_recently_active(uint32_t window_units);
int64_t mdec_color_age_cycles(void);
uint32_t mdec_get_decode_count(void);

// Section 15 of the machine state.
uint32_t mdec_snapshot_bytes(void);
void mdec_snapshot_write(uint8_t* buffer);
int mdec_snapshot_validate(const uint8_t* data, uint32_t size);
int mdec_snapshot_read(const uint8_t* data, uint32_t size);

struct MdecDebugState {
    uint32_t command, expected, received, out_len, out_pos, depth, is_signed, bit15, busy, reserved, in_req, out_req,
        last_status, macroblocks, blocks_started, result, consumed, given, in_dma_words, out_words_read, empty_reads;
};
void mdec_debug_get_state(MdecDebugState* out);
uint64_t mdec_debug_get_event_total(void);
// One record of the decoder's trace, as mdec_debug_copy_events writes them.
struct MdecDebugEvent {
    uint64_t seq;
    uint32_t frame, kind, value, command, input_count, expected_halfwords, output_size, output_pos, macroblocks, blocks,
        stop_reason, underruns;
};
uint32_t mdec_debug_copy_events(void* dst, uint32_t max);
void mdec_debug_clear(void);

// The inverse DCT on one transposed coefficient block with a scale table
// (transposed, divided by 8): the definition and the vector path, for the
// self-check, the tests and the benchmarks.
void mdec_idct_reference(const int16_t scale[64], const int16_t coef[64], int16_t pixels[64]);
void mdec_idct_vector(const int16_t scale[64], const int16_t coef[64], int16_t pixels[64]);
// Decodes with the definitions (IDCT and colour rows) instead of the vector
// paths; for measurements only.
void mdec_use_reference_idct(int on);

}  // extern "C"
