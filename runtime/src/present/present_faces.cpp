// Fills the slots the layers below ask of the presentation, before main: the
// renderer's (gl/gl_present_face.h).
#include "gl/gl_present_face.h"
#include "present/frame/present.h"
#include "present/opengl/gl_present.h"

// Named in the link so this unit, and with it the filled slots, is always there.
extern "C" const int present_faces_filled = 1;

namespace {

const bool s_renderer_filled = [] {
    static const GlPresentFace face{gl_renderer_invalidate_present, gl_renderer_perf_latest_gpu,
                                    psx_presentation_fast_forward};
    gl_present_face_set(&face);
    return true;
}();

}  // namespace
