// The post-processing chain as the present paths see it: the source of the
// picture just drawn, the chain run over the window before the overlay, and
// the pending internal-scale step taken after a present.
#pragma once
#include "present/opengl/gl_present_internal.h"

namespace glp {

// The picture's source: a texture (and its framebuffer, 0 when none) of
// tex_w x tex_h texels, the rectangle of it the picture shows (y the top
// row) and, when the picture is plain VRAM, the VRAM rectangle.
void post_note_source(GLuint fbo, GLuint tex, int tex_w, int tex_h, int sx, int sy, int sw, int sh,
                      const Rect* vram = nullptr);
// postfx_masks.cpp: a mask of the picture's area. empty: nothing in it is
// marked (the texture is cleared); box: where marks may be, area pixels,
// GL rows, half-open (x0, y0, x1, y1).
struct MaskView {
    GLuint tex = 0;
    bool empty = false;
    int box[4] = {0, 0, 0, 0};
};
void post_masks_frame(void);  // a new frame: masks are built again once
void post_masks_done(void);   // the run is over: the source note is used up
// The glow mask (which 0) or the 3D mask (1) at w x h; false when there is
// none (no source this frame and none before). allowed 0 keeps the last one.
bool post_mask(int which, bool allowed, int w, int h, MaskView* out);
// The picture's screen depth (GTE units, 0 where nothing 3D is) at w x h,
// R32F; false when there is none. allowed 0 keeps the last one.
bool post_depth(bool allowed, int w, int h, GLuint* out);
// A loaded effect reads depth, so the present paths note depth sources too.
bool post_depth_wanted(void);
// Runs the enabled effects over the picture rectangle in the window.
void post_run(int kind, const Rect& src, const Rect& view);
// True while an effect animates, so an unchanged picture is still drawn.
bool post_wants_every_frame(void);
// Bloom, a user preset or post anti-aliasing is on.
bool post_any_effect(void);
// Applies a pending internal-scale change when this thread owns GL.
void post_dynres_step(void);
// Runs so far: 0 bloom, 1 anti-aliasing, 2 pass programs built.
uint64_t post_runs(int which);

}  // namespace glp
