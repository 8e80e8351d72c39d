// What the recorders fill of the core's, the devices', the renderer's, the disc's and the native units' faces.
// The one registration point of this layer's fillers: each row names a face,
// the unit that fills it and the slots it fills, and the list below keeps
// every filler unit in the program (the link names only this list).
#include "common/face_check.h"
#include "disc/disc_faces.h"
#include "gl/gl_frame_trace.h"
#include "overlay/overlay_debug_face.h"
#include "psx_core_observer.h"
#include "psx_device_observer.h"
#include "psx_frame_trace.h"
#include "psx_machine_links.h"

extern "C" const int debug_core_faces_filled;
extern "C" const int overlay_debug_faces_filled;

extern "C" const void* const debug_fills[] = {
    &debug_core_faces_filled,
    reinterpret_cast<const void*>(&psx_frame_trace_enabled),
    &overlay_debug_faces_filled,
};

namespace {

PSX_FACE_FILL const FaceFill s_core("psx_core_observer.h", "debug/traces/debug_core_faces.cpp",
                                    &debug_core_faces_filled, &g_psx_core_observer, sizeof g_psx_core_observer);
PSX_FACE_FILL const FaceFill s_machine("psx_machine_links.h", "debug/traces/debug_core_faces.cpp",
                                       &debug_core_faces_filled, &g_psx_machine_links, sizeof g_psx_machine_links,
                                       {PSX_FACE_SLOT(PsxMachineLinks, irq_raised),
                                        PSX_FACE_SLOT(PsxMachineLinks, vblank_note)});
PSX_FACE_FILL const FaceFill s_frames("gl/gl_frame_trace.h", "debug/traces/frame_trace.cpp",
                                      reinterpret_cast<const void*>(&psx_frame_trace_enabled), &g_gl_frame_trace,
                                      sizeof g_gl_frame_trace);
PSX_FACE_FILL const FaceFill s_units("overlay/overlay_debug_face.h", "debug/traces/overlay_debug_faces.cpp",
                                     &overlay_debug_faces_filled, &g_overlay_debug_face, sizeof g_overlay_debug_face);
// The event hooks' and the span recorder's units are in the program for their own callers.
PSX_FACE_FILL const FaceFill s_devices("psx_device_observer.h", "debug/traces/debug_event_hooks.cpp", nullptr,
                                       &g_psx_device_observer, sizeof g_psx_device_observer);
PSX_FACE_FILL const FaceFill s_spans("disc/disc_faces.h", "debug/traces/debug_host_spans.cpp", nullptr,
                                     &g_disc_span_face, sizeof g_disc_span_face);

}  // namespace
