// What the GPU fills of the coprocessor's face.
// The one registration point of this layer's fillers: each row names a face,
// the unit that fills it and the slots it fills, and the list below keeps
// every filler unit in the program (the link names only this list).
#include "common/face_check.h"
#include "psx_gte_faces.h"

extern "C" const int gpu_gte_faces_filled;

extern "C" const void* const gpu_fills[] = {
    &gpu_gte_faces_filled,
};

namespace {

PSX_FACE_FILL const FaceFill s_gte("psx_gte_faces.h", "gpu/gpu_gte_faces.cpp", &gpu_gte_faces_filled, &g_psx_gte_faces,
                                   sizeof g_psx_gte_faces,
                                   {PSX_FACE_SLOT(PsxGteFaces, render_projective),
                                    PSX_FACE_SLOT(PsxGteFaces, precision_rederive),
                                    PSX_FACE_SLOT(PsxGteFaces, texture_correction_set)});

}  // namespace
