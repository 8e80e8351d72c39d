// The 24-bit display mode and the scan-out band: what the transfers it did
// not upload covered. Followed by gl_depth24.cpp; the other files read it
// through d24().
#pragma once
#include <cstdint>

#include "gl/gl_types.h"

namespace gl {

struct Depth24 {
    bool on = false, band_valid = false;
    UpRect band{0, 0, -1, -1};
    uint64_t entered = 0, left = 0, skipped = 0;
};

extern Depth24 d24_state;
inline const Depth24& d24() { return d24_state; }

}  // namespace gl
