// What the native units fill of the CPU's and the coprocessor's faces.
// The one registration point of this layer's fillers: each row names a face,
// the unit that fills it and the slots it fills, and the list below keeps
// every filler unit in the program (the link names only this list).
#include "common/face_check.h"
#include "psx_gte_faces.h"
#include "psx_unit_links.h"

extern "C" const int overlay_faces_filled;
extern "C" const int overlay_gte_faces_filled;

extern "C" const void* const overlay_fills[] = {
    &overlay_faces_filled,
    &overlay_gte_faces_filled,
};

namespace {

PSX_FACE_FILL const FaceFill s_units("psx_unit_links.h", "overlay/overlay_faces.cpp", &overlay_faces_filled,
                                     &g_psx_unit_links, sizeof g_psx_unit_links);
PSX_FACE_FILL const FaceFill s_gte("psx_gte_faces.h", "overlay/overlay_gte_faces.cpp", &overlay_gte_faces_filled,
                                   &g_psx_gte_faces, sizeof g_psx_gte_faces,
                                   {PSX_FACE_SLOT(PsxGteFaces, shadow_diff_active)});

}  // namespace
