// Private state of the MDEC, shared by the decoder and its state section.
#pragma once
#include <cstdint>

#include "psx_mdec.h"

namespace mdec {

constexpr int64_t NO_COLOR_DECODE = -1000;
constexpr int OUT15_SLOTS = 16;

struct MdecState {
    uint32_t command;
    uint32_t expected, received;
    int16_t* in;
    uint32_t in_cap;
    uint8_t* out;
    uint32_t out_len, out_pos, out_cap;
    uint8_t qy[64], qc[64];
    int16_t scale[64];
    uint8_t bit15, is_signed, depth, block, busy, reserved, in_req, out_req;
    uint32_t last_status;
    uint32_t macroblocks, blocks_started, result, consumed, given;
    uint32_t in_dma_words, out_words_read, empty_reads;
};

struct Out15Slot {
    uint32_t start, end;
    uint64_t stamp;
};

extern MdecState s_mdec;
extern uint32_t g_decode_count;
extern int64_t g_last_color_decode_cycle;
extern Out15Slot s_out15[OUT15_SLOTS];

bool ensure_input_capacity(uint32_t halfwords);
bool ensure_output_capacity(uint32_t bytes);

}  // namespace mdec
