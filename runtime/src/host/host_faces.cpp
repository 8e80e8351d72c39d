// Fills the built-in modules' slots of the host (enhance/enhance_session_face.h),
// before main: the side fill, a pause and the local mouse.
#include "enhance/enhance_session_face.h"
#include "host/input/local_mouse.h"
#include "host/session_mod_setters.h"
#include "host/session_services.h"

// Named in the link so this unit, and with it the filled slots, is always there.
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

}  // namespace
