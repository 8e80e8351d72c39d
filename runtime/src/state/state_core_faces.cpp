// Fills the slots the CPU core asks of the machine states, before main.
#include "psx_state.h"
#include "psx_state_links.h"
#include "state/savestate_slots.h"
#include "state/selfcheck.h"

// Named by the layer's registration point (*_fills.cpp), so this unit and its filled slots are always there.
extern "C" const int state_core_faces_filled = 1;

namespace {

const bool s_state_links_filled = [] {
    g_psx_state_links = {&g_psx_savestate_pending, boot_state_trigger_capture, psx_hle_scheduler_enabled};
    return true;
}();

}  // namespace
