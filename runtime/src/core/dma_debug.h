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
void debug_chcr_read(bool walking);
void debug_list_whole_node(uint32_t words);
void debug_cd_start(uint32_t addr, uint32_t words, const TraceRegs& r);
// Ends the open CD-ROM record; ram_words are the transferred words (may be null).
void debug_cd_end(uint32_t final_addr, uint32_t moved, bool completed, uint32_t dicr, const uint8_t* ram,
                  uint32_t ram_off, uint32_t ram_mask);
void debug_reset();

}  // namespace psx_dma
