// What the DMA controller tells its diagnostics (runtime/src/core/dma_debug.cpp).
#pragma once
#include <cstdint>

namespace psx_dma {

struct TraceRegs {
    uint32_t madr, bcr, chcr, dpcr, dicr_before, dicr_after, istat_before;
};

// kind 'W' register write (value kept in the first spare word), 'S'
// transfer start, 'C' completion.
void debug_trace(char kind, int ch, uint32_t words, const TraceRegs& r, uint32_t value = 0);
void debug_list_start(uint32_t pc);
void debug_list_start_dropped();
void debug_list_end(uint32_t nodes, uint32_t words, uint64_t cycles);
void debug_list_cancel(uint32_t chcr, uint32_t nodes, uint32_t words, uint64_t cycles);
void debug_chcr_read(bool walking, uint64_t reads = 1);
void debug_list_whole_node(uint32_t words);
// sector_words: what the drive says one sector of its mode takes.
void debug_cd_start(uint32_t addr, uint32_t words, uint32_t sector_words, const TraceRegs& r);
// Ends the open CD-ROM record; ram_words are the transferred words (may be null).
void debug_cd_end(uint32_t final_addr, uint32_t moved, bool completed, uint32_t dicr, const uint8_t* ram,
                  uint32_t ram_off, uint32_t ram_mask);
void debug_reset();

// A hold of the CPU by the GPU channel (a block or slice transfer): the mark
// taken before the wait, then the record once the wait and its drain are done.
struct GpuHoldMark {
    uint64_t cycle, host_us, services, other_requests;
};
struct GpuHoldInfo {
    uint32_t held_cycles, words, steps, madr;
    bool still_active;
};
GpuHoldMark debug_gpu_hold_begin();
void debug_gpu_hold_end(const GpuHoldMark& m, const GpuHoldInfo& h);

}  // namespace psx_dma
