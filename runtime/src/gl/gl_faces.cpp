// Fills the slots the layers below ask of the renderer, before main.
#include "enhance/enhance_faces.h"
#include "gl/gl_renderer.h"
#include "gpu/gpu_mod_face.h"
#include "psx_texture_banks.h"

// Named by the layer's registration point (*_fills.cpp), so this unit and its filled slots are always there.
extern "C" const int gl_faces_filled = 1;

namespace {

const bool s_enhance_filled = [] {
    static const EnhanceGlFace face{gl_renderer_register_hd_texture_hooks,
                                    gl_renderer_clear_hd_texture_cache,
                                    gl_renderer_hd_texture_cached,
                                    gl_renderer_set_hd_texture_mode,
                                    gl_renderer_render_thread_sync,
                                    gl_renderer_get_pgxp_depth,
                                    gl_renderer_set_wide_fast};
    enhance_gl_face_set(&face);
    return true;
}();

const bool s_gpu_filled = [] {
    g_gpu_mod_face.gl_renderer_select_texture_bank = gl_renderer_select_texture_bank;
    g_gpu_mod_face.gl_renderer_select_texture_bank_live_clut = gl_renderer_select_texture_bank_live_clut;
    return true;
}();

}  // namespace
