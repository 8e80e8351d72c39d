// Fills the coprocessor's slot for a unit's compared run (psx_gte_faces.h),
// before main.
#include "psx_gte_faces.h"
#include "psx_overlay.h"

// Named by the layer's registration point (*_fills.cpp), so this unit and its filled slot are always there.
extern "C" const int overlay_gte_faces_filled = 1;

namespace {

const bool s_filled = [] {
    g_psx_gte_faces.shadow_diff_active = psx_overlay_shadow_diff_active;
    return true;
}();

}  // namespace
