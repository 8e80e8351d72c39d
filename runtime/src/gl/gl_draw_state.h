// Drawing state as the GPU last set it. Set through the backend's entry
// points (gl_backend.cpp); a projected triangle swaps the semi-transparency
// for its own draw (gl_projected.cpp). The other files read it through
// drawing().
#pragma once
#include <cstdint>

namespace gl {

struct DrawState {
    int clip_x1 = 0, clip_y1 = 0, clip_x2 = 1023, clip_y2 = 511;
    int semi_on = 0, semi_mode = 0, mask_set = 0, mask_check = 0;
    uint32_t twin = 0;
    int filter = 0;
};

extern DrawState draw_state;
inline const DrawState& drawing() { return draw_state; }

}  // namespace gl
