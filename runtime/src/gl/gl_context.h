// The GL context and the internal scale it was brought up at. Set by the
// context's bring-up (gl_context.cpp) and the scale steps (gl_dynres.cpp);
// the other files read it through context().
#pragma once
#include <cstdint>

struct SDL_Window;

namespace gl {

struct Context {
    SDL_Window* win = nullptr;
    void* ctx = nullptr;
    bool own_window = false;
    bool raster_ok = false;
    int req_scale = 1, scale = 1, max_dim = 0, clamp_reason = 0, alloc_retries = 0;
    float max_aniso = 0;  // the driver's anisotropy limit; 0 without anisotropic filtering
    int hr_alloc = 1;     // the scale the scaled surface and the scratch were allocated at (>= scale)
    uint64_t budget = 0;
};

extern Context ctx_state;
inline const Context& context() { return ctx_state; }

}  // namespace gl
