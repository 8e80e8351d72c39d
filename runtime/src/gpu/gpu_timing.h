// GPU command timing: how long each GP0 command keeps the GPU busy, and the
// queue of commands whose words still sit in the 16-word FIFO.
#pragma once
#include <cstdint>

struct GpuTiming {
    uint64_t busy_until;
    uint64_t entry_time[32];
    uint8_t entry_words[32];
    uint32_t head;
    uint32_t count;
    uint64_t remainder;
    uint32_t pal;
    uint32_t queued;  // the words of the queue's entries, kept with them (gpu_timing_recount after a load)
    uint64_t commands;
    uint64_t gpu_cycles;
    uint64_t room_waits;
    uint64_t room_wait_cycles;
};

struct GpuTimingContext {
    int32_t left, top, right, bottom;
    int32_t offset_x, offset_y;
    int32_t check_mask;
    int32_t interlaced;
};

void gpu_timing_reset(GpuTiming* t, uint64_t now);
// Sums the queue's words again, after its entries were written from outside.
void gpu_timing_recount(GpuTiming* t);
void gpu_timing_set_pal(GpuTiming* t, int pal);
void gpu_timing_abort(GpuTiming* t, uint64_t now);
void gpu_timing_command(GpuTiming* t, uint64_t now, uint32_t words, uint32_t gpu_cycles);
uint32_t gpu_timing_fifo_words(GpuTiming* t, uint64_t now, uint32_t base);
int gpu_timing_idle(GpuTiming* t, uint64_t now);
uint32_t gpu_timing_cycles_until_room(GpuTiming* t, uint64_t now, uint32_t words);
uint32_t gpu_timing_command_cost(const uint32_t* w, uint32_t n, const GpuTimingContext* ctx);
uint32_t gpu_timing_line_cost(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
double triangle_pixels(const double* xs, const double* ys, const GpuTimingContext* ctx);
static_assert(sizeof(GpuTiming) == 352, "the timing record is 352 bytes");
