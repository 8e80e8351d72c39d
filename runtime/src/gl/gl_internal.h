// What the present and debug code outside this folder use of the renderer's
// private side: the files' face, the parts of the state, and one view that
// names the fields they reach.
#pragma once
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

#include "gl/gl_coherence.h"
#include "gl/gl_context.h"
#include "gl/gl_counters.h"
#include "gl/gl_depth24.h"
#include "gl/gl_module.h"
#include "gl/gl_programs.h"
#include "gl/gl_settings.h"
#include "gl/gl_surfaces.h"
#include "gl/gl_upload.h"

struct SDL_Window;

namespace gl {

// The fields the code outside this folder reaches, by one name each; the
// files of this folder name the parts themselves.
struct Outside {
    SDL_Window*& win = ctx_state.win;
    void*& ctx = ctx_state.ctx;
    bool& raster_ok = ctx_state.raster_ok;
    int& scale = ctx_state.scale;
    int& max_dim = ctx_state.max_dim;
    GLuint& raw_tex = surf_state.raw_tex;
    GLuint& hr_fbo = surf_state.hr_fbo;
    GLuint& hr_rb = surf_state.hr_rb;
    GLuint& raw_fbo = surf_state.raw_fbo;
    GLuint& empty_vao = prog_state.empty_vao;
    GLuint& prim_prog = prog_state.prim_prog;
    GLint& prim_uStpPass = prog_state.prim_uStpPass;
    GLint& prim_uCpersp = prog_state.prim_uCpersp;
    GLint& prim_uZbias = prog_state.prim_uZbias;
    GLint& prim_uShift = prog_state.prim_uShift;
    GLint& prim_uXoff = prog_state.prim_uXoff;
    GLint& prim_uXhalf = prog_state.prim_uXhalf;
    Settings& set = settings_state;
    Counters& stats = counters;
    BlockGrid& present_dirty = coh_state.present_dirty;
    UploadDiag& up_diag = upload_state.up_diag;
    Depth24& d24 = d24_state;
};
inline constexpr Outside g{};

}  // namespace gl
