// The GPU's record of image transfers through GP0: the first 128 CPU-to-VRAM
// uploads of the run and a ring of the last 256 VRAM-to-CPU reads, each with
// the guest context that started it.
#pragma once
#include <cstdint>

struct GpuA0Record {
    uint16_t x, y, w, h;
    uint32_t first[2], words;
    uint32_t func, sp, ra, s1, s2, a0, a1, frame;
    uint32_t stack[10];
};

struct GpuC0Record {
    uint16_t x, y, w, h;
    uint32_t func, sp, s1, first[2], words, frame;
};

extern "C" {
// The decoder's notes: a transfer opens, and each word it moves.
void gpu_xfer_a0_open(uint32_t x, uint32_t y, uint32_t w, uint32_t h);
void gpu_xfer_a0_word(uint32_t word);
void gpu_xfer_c0_open(uint32_t x, uint32_t y, uint32_t w, uint32_t h);
void gpu_xfer_c0_word(uint32_t word);

int32_t gpu_get_a0_count(void);
int gpu_get_a0_record(int32_t i, GpuA0Record* out);
uint64_t gpu_get_c0_total(void);
// i = 0 is the oldest read still held.
int gpu_get_c0_record(int32_t i, GpuC0Record* out);
}
