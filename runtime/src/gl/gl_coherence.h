// The CPU copy of VRAM and what keeps it and the GPU surfaces coherent: which
// blocks each side drew that the other has not taken yet, and whether the
// mask stencil still follows the surface's alpha. Every path that writes VRAM
// marks it here; gl_coherence.cpp packs, reads back and rebuilds by it.
#pragma once
#include <cstdint>

#include "gl/gl_types.h"

namespace gl {

struct Coherence {
    uint16_t* vram = nullptr;
    BlockGrid pack_dirty;     // drawn in the scaled surface, not yet packed into the raw texture
    BlockGrid cpu_dirty;      // drawn on the GPU, not yet read back into the CPU copy
    BlockGrid present_dirty;  // changed since it was last presented (the present's skip rule)
    // While the CPU copy is drawn by the software rasteriser: drawing that
    // only the GPU surfaces hold (replacement textures), until a fill or an
    // upload writes the same words to both.
    BlockGrid gpu_only;
    bool stencil_valid = true;
    // What made the stencil stale, inclusive native x0, y0, x1, y1; empty
    // (x0 > x1) with the stencil stale means all of it.
    int stencil_box[4] = {1, 1, 0, 0};
};

extern Coherence coh_state;

}  // namespace gl
