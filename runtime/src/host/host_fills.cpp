// What the host fills of the modules', the presentation's, the diagnostics' and the states' faces.
// The one registration point of this layer's fillers: each row names a face,
// the unit that fills it and the slots it fills, and the list below keeps
// every filler unit in the program (the link names only this list).
#include "common/face_check.h"
#include "debug/debug_host_face.h"
#include "enhance/enhance_session_face.h"
#include "present/frame/present_host_face.h"
#include "psx_host_notices.h"

extern "C" const int host_faces_filled;
extern "C" const int host_debug_faces_filled;

extern "C" const void* const host_fills[] = {
    &host_faces_filled,
    &host_debug_faces_filled,
};

namespace {

PSX_FACE_FILL const FaceFill s_session("enhance/enhance_session_face.h", "host/host_faces.cpp", &host_faces_filled,
                                       &g_enhance_session_face, sizeof g_enhance_session_face,
                                       {PSX_FACE_SLOT(EnhanceSessionFace, set_side_fill),
                                        PSX_FACE_SLOT(EnhanceSessionFace, pause_push),
                                        PSX_FACE_SLOT(EnhanceSessionFace, set_local_mouse_policy),
                                        PSX_FACE_SLOT(EnhanceSessionFace, set_local_mouse_persistent_capture),
                                        PSX_FACE_SLOT(EnhanceSessionFace, set_local_mouse_capture_across_transitions),
                                        PSX_FACE_SLOT(EnhanceSessionFace, set_local_mouse_relative_input)});
PSX_FACE_FILL const FaceFill s_present("present/frame/present_host_face.h", "host/host_faces.cpp", &host_faces_filled,
                                       &g_present_host_face, sizeof g_present_host_face);
PSX_FACE_FILL const FaceFill s_debug("debug/debug_host_face.h", "host/debug_commands/host_debug_faces.cpp",
                                     &host_debug_faces_filled, &g_debug_host_face, sizeof g_debug_host_face);
// The OSD's unit is in the program for its own callers.
PSX_FACE_FILL const FaceFill s_notices("psx_host_notices.h", "host/menu/osd.cpp", nullptr, &g_psx_host_notices,
                                       sizeof g_psx_host_notices);

}  // namespace
