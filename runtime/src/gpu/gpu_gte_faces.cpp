// Fills the coprocessor's renderer slots (psx_gte_faces.h), before main.
#include "psx_gpu_precision.h"
#include "psx_gte_faces.h"

// Named by the layer's registration point (*_fills.cpp), so this unit and its filled slots are always there.
extern "C" const int gpu_gte_faces_filled = 1;

namespace {

const bool s_filled = [] {
    PsxGteFaces& f = g_psx_gte_faces;
    f.render_projective = gpu_render_projective_enabled;
    f.precision_rederive = gpu_pgxp_rederive_enable;
    f.texture_correction_set = gpu_texture_correction_set;
    return true;
}();

}  // namespace
