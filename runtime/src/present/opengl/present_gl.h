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
// Presents the displayed area in the window: the scaled surface, CPU pixels
// for a 24-bit display, or black once for a disabled one.
void present_gl_frame(void);
// A frame that presents nothing (headless, outside a capture's frames) still
// keeps the high-resolution window's tile over the displayed columns, so the
// marks drawn there meanwhile are in it when a present comes.
void present_gl_keep_display_tile(void);
// Presents the picture on screen again while the guest is held: the held
// image, or, when a change to the present (the gamma, say) dropped it, the
// displayed frame, which the surface still holds.
void present_gl_redraw_held(void);
// The next disabled display presents black again (state loads, pauses).
void present_gl_reset(void);
