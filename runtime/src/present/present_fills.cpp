// What the presentation fills of the renderer's and the modules' faces.
// The one registration point of this layer's fillers: each row names a face,
// the unit that fills it and the slots it fills, and the list below keeps
// every filler unit in the program (the link names only this list).
#include "common/face_check.h"
#include "enhance/enhance_session_face.h"
#include "gl/gl_present_face.h"

extern "C" const int present_faces_filled;

extern "C" const void* const present_fills[] = {
    &present_faces_filled,
};

namespace {

PSX_FACE_FILL const FaceFill s_gl("gl/gl_present_face.h", "present/present_faces.cpp", &present_faces_filled,
                                  &g_gl_present_face, sizeof g_gl_present_face);
PSX_FACE_FILL const FaceFill s_session("enhance/enhance_session_face.h", "present/present_faces.cpp",
                                       &present_faces_filled, &g_enhance_session_face, sizeof g_enhance_session_face,
                                       {PSX_FACE_SLOT(EnhanceSessionFace, set_fixed_display_aspect),
                                        PSX_FACE_SLOT(EnhanceSessionFace, set_adaptive_display_aspect),
                                        PSX_FACE_SLOT(EnhanceSessionFace, display_aspect)});

}  // namespace
