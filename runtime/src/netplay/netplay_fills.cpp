// What the netplay layer fills of the renderer's, the mods' and the coprocessor's faces.
// The one registration point of this layer's fillers: each row names a face,
// the unit that fills it and the slots it fills, and the list below keeps
// every filler unit in the program (the link names only this list).
#include "common/face_check.h"
#include "gl/gl_netplay_face.h"
#include "mods/runtime/mod_netplay_face.h"
#include "psx_gte_faces.h"

extern "C" const int netplay_faces_filled;

extern "C" const void* const netplay_fills[] = {
    &netplay_faces_filled,
};

namespace {

PSX_FACE_FILL const FaceFill s_gl("gl/gl_netplay_face.h", "netplay/netplay_faces.cpp", &netplay_faces_filled,
                                  &g_gl_netplay_face, sizeof g_gl_netplay_face);
PSX_FACE_FILL const FaceFill s_mods("mods/runtime/mod_netplay_face.h", "netplay/netplay_faces.cpp",
                                    &netplay_faces_filled, &g_mod_netplay_face, sizeof g_mod_netplay_face);
PSX_FACE_FILL const FaceFill s_gte("psx_gte_faces.h", "netplay/netplay_faces.cpp", &netplay_faces_filled,
                                   &g_psx_gte_faces, sizeof g_psx_gte_faces,
                                   {PSX_FACE_SLOT(PsxGteFaces, netplay_active)});

}  // namespace
