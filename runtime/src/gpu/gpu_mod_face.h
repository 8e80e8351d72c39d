// What the GPU asks of the mod runtime and the OpenGL renderer above it: the
// texture bank a module's packet names and the precise trailer after it, the
// renderer's bank selection for its draw, and the runtime's named counters.
// The mod runtime fills its slots (mods/runtime/mod_gpu_face.cpp) and the
// renderer its own (gl/gl_faces.cpp) before main; until then, and in a
// program without them, a packet names no bank, a bank is refused and a
// count is dropped. Emulation thread only.
#pragma once
#include <cstdint>

struct GpuModFace {
    uint32_t (*mod_texture_packet_bank)(uint32_t address, const uint32_t* words, int word_count);
    int (*mod_texture_packet_precision)(uint32_t address, float weights[3], float positions[6]);
    void (*psx_mod_counter_add)(const char* name, uint32_t amount);
    int (*gl_renderer_select_texture_bank)(int bank);
    int (*gl_renderer_select_texture_bank_live_clut)(int bank);
};

// Each filler sets the slots it serves.
extern GpuModFace g_gpu_mod_face;
