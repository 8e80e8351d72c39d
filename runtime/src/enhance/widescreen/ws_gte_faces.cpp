// Fills the coprocessor's widescreen slots (psx_gte_faces.h), before main.
#include "psx_gte_faces.h"
#include "psx_widescreen.h"

// Named by the layer's registration point (*_fills.cpp), so this unit and its filled slots are always there.
extern "C" const int ws_gte_faces_filled = 1;

namespace {

const bool s_filled = [] {
    PsxGteFaces& f = g_psx_gte_faces;
    f.ws_note_project = psx_ws_note_gte_project;
    f.ws_present_native_43 = gpu_ws_present_native_43;
    f.ws_note_sxy = gpu_ws_note_gte_sxy;
    f.ws_precise_nclip = gpu_ws_precise_nclip_enabled;
    return true;
}();

}  // namespace
