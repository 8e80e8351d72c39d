// Which register blocks of the I/O page answer an instruction fetch.
#pragma once

#include <cstdint>

namespace psx_io_fetch {

// The DMA controller's registers and the sound unit's answer a fetch with
// what they hold, so code stored there runs; the rest of the page (the
// interrupt controller, the decoder, ...) and the scratchpad raise the
// instruction bus error. Takes a physical address.
constexpr uint32_t DMA_LO = 0x1F801080u, DMA_HI = 0x1F801100u;
constexpr uint32_t SPU_LO = 0x1F801C00u, SPU_HI = 0x1F802000u;
constexpr uint32_t PAGE_BASE = 0x1F801000u, PAGE_BYTES = 0x1000u;

constexpr bool answers(uint32_t phys) { return (phys >= DMA_LO && phys < DMA_HI) || (phys >= SPU_LO && phys < SPU_HI); }

}  // namespace psx_io_fetch
