// The kinds of the GPU and presentation timeline's events: the GPU and the
// bus note theirs through the device observer, the presentation keeps the ring.
#pragma once

extern "C" {

enum PsxGpuTimelineKind : int {
    PSX_GTL_VBLANK = 1,
    PSX_GTL_DISP_START,
    PSX_GTL_DRAW_AREA,
    PSX_GTL_LL_START,
    PSX_GTL_LL_END,
    PSX_GTL_PRESENT,
    PSX_GTL_PRESENT_SKIP,
    PSX_GTL_DISP_CAPTURE,
    PSX_GTL_FILL,
};

}  // extern "C"
