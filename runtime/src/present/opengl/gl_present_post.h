// The post-processing chain as the present paths see it: the source of the
// picture just drawn, the chain run over the window before the overlay, and
// the pending internal-scale step taken after a present.
#pragma once
#include "present/opengl/gl_present_internal.h"

namespace glp {

// The picture's source: a texture (and its framebuffer, 0 when none) of
// tex_w x tex_h texels, and the rectangle of it the picture shows.
void post_note_source(GLuint fbo, GLuint tex, int tex_w, int tex_h, int sx, int sy, int sw, int sh);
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
