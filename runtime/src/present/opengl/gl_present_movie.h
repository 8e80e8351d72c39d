// Reconstruction of 24-bit movie frames for the CPU-pixel present.
#pragma once
#include <cstdint>

#include "present/opengl/gl_present_internal.h"

namespace glp {

// The 4x reconstructed texture of the frame (reused for the same bytes), or
// 0 when reconstruction is unavailable: the caller samples bicubic instead.
GLuint movie_reconstruct(const uint32_t* pixels, int w, int h);
// A present that did not use the reconstruction: the next one starts anew.
void movie_invalidate(void);
// A GPU timing bracket of kind 0 (present) or 1 (upload): the slot, -1 when
// timing is off or every slot waits for its result.
int movie_gpu_begin(int kind);
void movie_gpu_end(int slot);
// The debug override of the movie filter (-1 none) and the filter in force.
int movie_filter_override(void);
void movie_set_filter_override(int mode);
int movie_filter_in_force(void);

}  // namespace glp

extern "C" void gl_renderer_fmv_reconstruct_counts(uint64_t* updates, uint64_t* hits);
