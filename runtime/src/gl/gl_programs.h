// The renderer's programs, their uniform locations and the vertex arrays they
// draw from. Built by gl_shaders.cpp (the arrays and the teardown by
// gl_context.cpp); the other files read them through progs().
#pragma once
#include "gl/gl_api.h"

namespace gl {

struct Programs {
    GLuint prim_prog = 0, upload_prog = 0, pack_prog = 0, copy_prog = 0, stencil_prog = 0;
    GLint prim_uShift = -1, prim_uStpPass = -1, prim_uVram = -1, prim_uPalette = -1, prim_uCpersp = -1,
          prim_uZbias = -1, prim_uXoff = -1, prim_uXhalf = -1, prim_uXscale = -1, prim_uXcenter = -1, prim_uDither = -1,
          prim_uAccurate = -1, prim_uAniso = -1, prim_uBcls = -1;
    GLint upload_uScale = -1, upload_uUp = -1, upload_uOff = -1, upload_uStpPass = -1;
    GLint pack_uScale = -1, pack_uHr = -1;
    GLint copy_uOff = -1, copy_uMaskset = -1, copy_uSrc = -1;
    GLint stencil_uSrc = -1, stencil_uOff = -1;
    GLuint prim_vao = 0, prim_vbo = 0, empty_vao = 0;
};

extern Programs prog_state;
inline const Programs& progs() { return prog_state; }

}  // namespace gl
