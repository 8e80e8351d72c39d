// Fills the built-in modules' slots of the host (enhance/enhance_session_face.h),
// before main: the side fill, a pause and the local mouse; and the
// presentation's (present/frame/present_host_face.h): the OSD and the menus' picture.
#include "enhance/enhance_session_face.h"
#include "host/input/local_mouse.h"
#include "host/menu/disc_tray.h"
#include "host/menu/osd.h"
#include "host/session_mod_setters.h"
#include "present/frame/present_host_face.h"
#include "present/frame/session_services.h"

// Named by the layer's registration point (*_fills.cpp), so this unit and its filled slots are always there.
extern "C" const int host_faces_filled = 1;

namespace {

const bool s_filled = [] {
    g_enhance_session_face.set_side_fill = psx_mod_set_side_fill;
    g_enhance_session_face.pause_push = psx_host_pause_push;
    g_enhance_session_face.set_local_mouse_policy = psx_mod_set_local_mouse_policy;
    g_enhance_session_face.set_local_mouse_persistent_capture = psx_mod_set_local_mouse_persistent_capture;
    g_enhance_session_face.set_local_mouse_capture_across_transitions =
        psx_mod_set_local_mouse_capture_across_transitions;
    g_enhance_session_face.set_local_mouse_relative_input = psx_mod_set_local_mouse_relative_input;
    return true;
}();

const bool s_present_filled = [] {
    g_present_host_face.osd_image = host_osd_image;
    g_present_host_face.osd_volume_image = host_osd_volume_image;
    g_present_host_face.menu_image = psx_host_menu_overlay_image;
    g_present_host_face.osd_present_done = host_osd_present_done;
    g_present_host_face.osd_needs_present = host_osd_needs_present;
    g_present_host_face.osd_draw_sdl = host_osd_draw_sdl;
    return true;
}();

}  // namespace
