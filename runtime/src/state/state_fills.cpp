// What the states fill of the modules' and the CPU core's faces.
// The one registration point of this layer's fillers: each row names a face,
// the unit that fills it and the slots it fills, and the list below keeps
// every filler unit in the program (the link names only this list).
#include "common/face_check.h"
#include "enhance/enhance_session_face.h"
#include "psx_state_links.h"

extern "C" const int state_faces_filled;
extern "C" const int state_core_faces_filled;

extern "C" const void* const state_fills[] = {
    &state_faces_filled,
    &state_core_faces_filled,
};

namespace {

PSX_FACE_FILL const FaceFill s_session("enhance/enhance_session_face.h", "state/state_faces.cpp", &state_faces_filled,
                                       &g_enhance_session_face, sizeof g_enhance_session_face,
                                       {PSX_FACE_SLOT(EnhanceSessionFace, register_optional_snapshot_provider),
                                        PSX_FACE_SLOT(EnhanceSessionFace, snapshot_provider_registered)});
PSX_FACE_FILL const FaceFill s_core("psx_state_links.h", "state/state_core_faces.cpp", &state_core_faces_filled,
                                    &g_psx_state_links, sizeof g_psx_state_links);

}  // namespace
