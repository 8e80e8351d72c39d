// Fills the renderer's slots of the netplay session (gl/gl_netplay_face.h)
// and the coprocessor's (psx_gte_faces.h), before main.
#include "gl/gl_netplay_face.h"
#include "netplay/netplay_profile.h"
#include "psx_gte_faces.h"
#include "psx_netplay.h"

// Named in the link so this unit, and with it the filled slots, is always there.
extern "C" const int netplay_faces_filled = 1;

namespace {

const bool s_filled = [] {
    static const GlNetplayFace face{psx_netplay_active, psx_netplay_is_resimulating, psx_mod_netplay_is_active,
                                    psx_mod_netplay_requires_texture_banks, psx_netplay_local_view_clear};
    gl_netplay_face_set(&face);
    g_psx_gte_faces.netplay_active = psx_netplay_active;
    return true;
}();

}  // namespace
