// Fills the GPU's slots for module texture banks and counters, before main.
#include "gpu/gpu_mod_face.h"
#include "mods/runtime/mod_texture_banks.h"
#include "mods/runtime/mod_runtime.h"

// Named by the layer's registration point (*_fills.cpp), so this unit and its filled slots are always there.
extern "C" const int mod_gpu_face_filled = 1;

namespace {

const bool s_filled = [] {
    g_gpu_mod_face.mod_texture_packet_bank = mod_texture_packet_bank;
    g_gpu_mod_face.mod_texture_packet_precision = mod_texture_packet_precision;
    g_gpu_mod_face.psx_mod_counter_add = psx_mod_counter_add;
    return true;
}();

}  // namespace
