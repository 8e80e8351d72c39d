// What the renderer fills of the enhancements' and the GPU's faces.
// The one registration point of this layer's fillers: each row names a face,
// the unit that fills it and the slots it fills, and the list below keeps
// every filler unit in the program (the link names only this list).
#include "common/face_check.h"
#include "enhance/enhance_faces.h"
#include "gpu/gpu_mod_face.h"

extern "C" const int gl_faces_filled;

extern "C" const void* const gl_fills[] = {
    &gl_faces_filled,
};

namespace {

PSX_FACE_FILL const FaceFill s_enhance("enhance/enhance_faces.h", "gl/gl_faces.cpp", &gl_faces_filled,
                                       &g_enhance_gl_face, sizeof g_enhance_gl_face);
PSX_FACE_FILL const FaceFill s_gpu("gpu/gpu_mod_face.h", "gl/gl_faces.cpp", &gl_faces_filled, &g_gpu_mod_face,
                                   sizeof g_gpu_mod_face,
                                   {PSX_FACE_SLOT(GpuModFace, gl_renderer_select_texture_bank),
                                    PSX_FACE_SLOT(GpuModFace, gl_renderer_select_texture_bank_live_clut)});

}  // namespace
