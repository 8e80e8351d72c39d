// Fills the coprocessor's counter slot (psx_gte_faces.h), before main.
#include "mods/runtime/mod_runtime.h"
#include "psx_gte_faces.h"

// Named by the layer's registration point (*_fills.cpp), so this unit and its filled slot are always there.
extern "C" const int mod_gte_faces_filled = 1;

namespace {

const bool s_filled = [] {
    g_psx_gte_faces.counter_add = psx_mod_counter_add;
    return true;
}();

}  // namespace
