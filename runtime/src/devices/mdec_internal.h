// Private state of the MDEC, shared by the decoder and its state section.
#pragma once
#include <cstdint>

#include "psx_mdec.h"

namespace mdec {

constexpr int64_t NO_COLOR_DECODE = -1000;
constexpr int OUT15_SLOTS = 16;

// A colour decode fed through the data register by the CPU runs through the
// decoder's stages one 8x8 block at a time (mdec_pipe.cpp): a 32-word input
// FIFO handed to the run-length decoder whole, a one-block slot, the
// converter that writes a luminance block's pixels into a 17-word output FIFO.
struct MdecPipe {
    uint8_t on;        // this decode runs through the stages
    uint8_t slot;      // the slot holds block `block` - 1
    uint8_t stalled;   // block `block` is decoded and waits for the slot
    uint8_t conv;      // the converter holds a luminance block
    uint8_t pushed;    // words of it written into the output FIFO
    uint8_t fifo_out;  // words in the output FIFO
    uint16_t taken;    // parameter words handed to the run-length decoder
    uint16_t block;    // block the run-length decoder is on, counted from the decode's start
};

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
    MdecPipe pipe;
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

// The staged colour decode (mdec_pipe.cpp).
void pipe_forget_cursor();
void pipe_step();
uint32_t pipe_status();
bool pipe_output_pending();
bool pipe_input_ready();
uint32_t pipe_read_word();
// Appends the pixels of luminance block k (2..5) of the macroblock whose data
// starts at halfword mb_hw (mdec_decoder.cpp).
void emit_color_block(uint32_t mb_hw, int k);
// Ends a staged decode whose output has all been read.
void finish_staged_decode();

}  // namespace mdec
