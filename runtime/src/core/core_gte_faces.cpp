// Fills the coprocessor's slot for the mods' GPU DMA window (psx_gte_faces.h),
// before main.
#include "psx_gte_faces.h"
#include "psx_mod_memory.h"

// Named by the layer's registration point (*_fills.cpp), so this unit and its filled slot are always there.
extern "C" const int core_gte_faces_filled = 1;

namespace {

const bool s_filled = [] {
    g_psx_gte_faces.gpu_dma_memory_contains = psx_mod_gpu_dma_memory_contains;
    return true;
}();

}  // namespace
