// Reconstruction of 24-bit movie frames for the CPU-pixel present.
#pragma once
#include <cstdint>

#include "present/gl_present_internal.h"

namespace glp {

// The 4x reconstructed texture of the frame (reused for the same bytes), or
// 0 when reconstruction is unavailable: the caller samples bicubic instead.
GLuint movie_reconstruct(const uint32_t* pixels, int w, int h);
// A present that did not use the reconstruction: the next one starts anew.
void movie_invalidate(void);

}  // namespace glp

extern "C" void gl_renderer_fmv_reconstruct_counts(uint64_t* updates, uint64_t* hits);
