// What the widescreen layer fills of the coprocessor's and the GPU's faces.
// The one registration point of this layer's fillers: each row names a face,
// the unit that fills it and the slots it fills, and the list below keeps
// every filler unit in the program (the link names only this list).
#include "common/face_check.h"
#include "gpu/gpu_ws_face.h"
#include "psx_gte_faces.h"

extern "C" const int ws_gte_faces_filled;
extern "C" const int ws_gpu_face_filled;

extern "C" const void* const enhance_fills[] = {
    &ws_gte_faces_filled,
    &ws_gpu_face_filled,
};

namespace {

PSX_FACE_FILL const FaceFill s_gte("psx_gte_faces.h", "enhance/widescreen/ws_gte_faces.cpp", &ws_gte_faces_filled,
                                   &g_psx_gte_faces, sizeof g_psx_gte_faces,
                                   {PSX_FACE_SLOT(PsxGteFaces, ws_note_project),
                                    PSX_FACE_SLOT(PsxGteFaces, ws_present_native_43),
                                    PSX_FACE_SLOT(PsxGteFaces, ws_note_sxy),
                                    PSX_FACE_SLOT(PsxGteFaces, ws_precise_nclip)});
PSX_FACE_FILL const FaceFill s_gpu("gpu/gpu_ws_face.h", "enhance/widescreen/ws_gpu_face.cpp", &ws_gpu_face_filled,
                                   &g_gpu_ws_face, sizeof g_gpu_ws_face);

}  // namespace
