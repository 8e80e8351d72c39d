// The OpenGL renderer's side of presentation, beside the software path: the
// display scanned out at the internal scale (for captures and frame reads)
// and a minimal window present of the scaled surface.
#pragma once

struct PsxScanout;

// True when the OpenGL renderer draws the picture.
bool present_gl_active(void);
// The displayed area at the renderer's internal scale (a 24-bit display at
// 1x from the CPU copy). False when OpenGL is not active or nothing could be
// read; the caller then scans out the software way.
bool present_gl_scan_display(PsxScanout* out);
// Presents the displayed area of the scaled surface in the window.
void present_gl_frame(void);
