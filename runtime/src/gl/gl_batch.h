// The primitive batch: the vertices waiting for one draw and what they share.
// Filled and drawn by gl_batch.cpp, emptied when the context or the
// coherence state is reset; the other files read it through batcher().
#pragma once
#include <vector>

#include "gl/gl_types.h"

namespace gl {

struct Batch {
    std::vector<PrimVertex> verts;
    BatchKey key;
    int batch_x0 = 1 << 30, batch_x1 = -(1 << 30);  // columns the batch's primitives reach, unclipped
    bool batch_flat = false;                        // the batch holds untextured primitives
};

extern Batch batch_state;
inline const Batch& batcher() { return batch_state; }

}  // namespace gl
