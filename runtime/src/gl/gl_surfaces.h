// The GPU copies of VRAM: the raw 1x texture, the scaled surface, the scratch
// surface and the upload staging. Made by the context's bring-up
// (gl_context.cpp) and the scale steps (gl_dynres.cpp); the buffered raw
// upload makes its pixel buffer when first asked (gl_upload.cpp). The other
// files read them through surf().
#pragma once
#include "gl/gl_api.h"

namespace gl {

struct Surfaces {
    GLuint up_tex = 0;   // RGBA8 staging of uploaded words, at their VRAM positions
    GLuint raw_pbo = 0;  // pixel-unpack buffer of the buffered raw upload (PSX_GL_PBO_UPLOAD)
    GLuint raw_tex = 0, raw_fbo = 0, hr_tex = 0, hr_rb = 0, hr_fbo = 0, scratch_tex = 0, scratch_fbo = 0;
};

extern Surfaces surf_state;
inline const Surfaces& surf() { return surf_state; }

}  // namespace gl
