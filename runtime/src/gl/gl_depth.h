// Per-triangle precision inputs from the GPU decoder, set before a triangle
// and cleared after it: sub-pixel positions, perspective weights, depths.
// Set through the backend's entry points (gl_backend.cpp) and by a projected
// triangle (gl_projected.cpp), applied and cleared by gl_depth.cpp; the other
// files read them through tri().
#pragma once

namespace gl {

struct TriInputs {
    bool pc_valid = false, pq_valid = false, pz_valid = false, puv_valid = false;
    float pu[3] = {}, pv[3] = {};  // projected texel coordinates
    bool lim_valid = false;
    int lim[4] = {};   // the caller's texel limits: lowest u, lowest v, highest u, highest v
    int pz_flags = 0;  // bit 1: selected for depth; bit 2: no depth
    float px[3] = {}, py[3] = {}, q[3] = {}, z[3] = {};
};

extern TriInputs tri_state;
inline const TriInputs& tri() { return tri_state; }

}  // namespace gl
