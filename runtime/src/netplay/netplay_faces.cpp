// Fills the slots through which the renderer (gl/gl_netplay_face.h), the
// coprocessor (psx_gte_faces.h) and the mod runtime
// (mods/runtime/mod_netplay_face.h) ask of the netplay session, before main.
#include "gl/gl_netplay_face.h"
#include "mods/runtime/mod_netplay_face.h"
#include "mods/runtime/netplay_profile.h"
#include "psx_gte_faces.h"
#include "psx_netplay.h"

// Named by the layer's registration point (*_fills.cpp), so this unit and its filled slots are always there.
extern "C" const int netplay_faces_filled = 1;

namespace {

const bool s_filled = [] {
    static const GlNetplayFace face{psx_netplay_active, psx_netplay_is_resimulating, psx_mod_netplay_is_active,
                                    psx_mod_netplay_requires_texture_banks, psx_netplay_local_view_clear};
    gl_netplay_face_set(&face);
    g_psx_gte_faces.netplay_active = psx_netplay_active;
    g_mod_netplay_face = {psx_netplay_active, psx_lobby_match_caps};
    return true;
}();

}  // namespace
