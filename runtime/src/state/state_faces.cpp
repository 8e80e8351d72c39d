// Fills the built-in modules' slots of the machine state
// (enhance/enhance_session_face.h), before main.
#include "enhance/enhance_session_face.h"
#include "psx_state.h"

// Named by the layer's registration point (*_fills.cpp), so this unit and its filled slots are always there.
extern "C" const int state_faces_filled = 1;

namespace {

const bool s_filled = [] {
    g_enhance_session_face.register_optional_snapshot_provider = psx_mod_register_optional_snapshot_provider;
    g_enhance_session_face.snapshot_provider_registered = psx_mod_snapshot_provider_registered;
    return true;
}();

}  // namespace
