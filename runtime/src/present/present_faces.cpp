// Fills the slots the layers below ask of the presentation, before main: the
// renderer's (gl/gl_present_face.h), the smooth-motion module's GPU and the
// built-in modules' displayed aspect. It also keeps the presentation's own
// slots the host fills (present/frame/present_host_face.h).
#include "enhance/enhance_session_face.h"
#include "mods/builtin/smooth/sm_scene.h"
#include "mods/builtin/smooth/sm_state.h"
#include "gl/gl_present_face.h"
#include "present/frame/present.h"
#include "present/frame/present_host_face.h"
#include "present/opengl/gl_present.h"
#include "present/scene/presentation.h"

// Named by the layer's registration point (*_fills.cpp), so this unit and its filled slots are always there.
extern "C" const int present_faces_filled = 1;

constinit PresentHostFace g_present_host_face = {};

namespace {

const bool s_renderer_filled = [] {
    static const GlPresentFace face{gl_renderer_invalidate_present, gl_renderer_perf_latest_gpu,
                                    psx_presentation_fast_forward};
    gl_present_face_set(&face);
    return true;
}();

const bool s_scene_filled = [] {
    static const sm::SceneGpu gpu{psx_presentation_gpu_snapshot_async, psx_presentation_gpu_release,
                                  psx_presentation_gpu_render,         psx_presentation_gpu_wide_layout,
                                  psx_presentation_gpu_write_png,      psx_presentation_gpu_set_provider};
    kw1_scene_set_presentation_gpu(&gpu);
    return true;
}();

const bool s_session_filled = [] {
    g_enhance_session_face.set_fixed_display_aspect = psx_mod_set_fixed_display_aspect;
    g_enhance_session_face.set_adaptive_display_aspect = psx_mod_set_adaptive_display_aspect;
    g_enhance_session_face.display_aspect = [](uint32_t* num, uint32_t* den) {
        *num = g_video_aspect_num;
        *den = g_video_aspect_den;
    };
    return true;
}();

}  // namespace
