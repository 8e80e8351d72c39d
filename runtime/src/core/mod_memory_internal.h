// The mod memory's arenas and site lists, shared by mod_memory.cpp and the
// tests that hold its state section to its older code.
#pragma once
#include <cstdint>
#include <vector>

#include "psx_mod_memory.h"

namespace psx_mod_mem {

struct ModArena {
    uint8_t* mem;
    uint32_t capacity;
    uint32_t used;
};

struct ModMemoryState {
    ModArena module{nullptr, PSX_MOD_MODULE_BYTES, 0};
    ModArena gpu{nullptr, PSX_MOD_GPU_BYTES, 0};
    std::vector<uint32_t> immediate_sites;
    std::vector<uint32_t> clamp_sites;
    uint8_t selection[PSX_MOD_IMMEDIATE_SELECTORS] = {};
    int netplay = 0;
    int activating = 0;
    uint32_t clamp = 0;
};

extern ModMemoryState s_mod;

}  // namespace psx_mod_mem
