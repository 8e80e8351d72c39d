// The decoder's side of precision geometry: what it calls right before a
// triangle draw. Private to runtime/src/gpu.
#pragma once
#include <cstdint>

// i0..i2: word numbers in gp0_cmd_buf of the triangle's vertex words in draw
// order; xs, ys: the three screen positions the decoder will draw (drawing
// offset applied). Leaves the precise, perspective and depth state set for
// the next triangle draw.
void prepare_precise_triangle(int i0, int i1, int i2, const int* xs, const int* ys);
void prepare_texture_triangle(int i0, int i1, int i2);
// 1 when the textured polygon in gp0_cmd_buf was drawn or discarded through
// its attached projections and the decoder must not draw it.
int native_wide_projective_draw(void);
// 1 when the triangle of vertices i, 1, j of the polygon in gp0_cmd_buf is
// too large only because the guest clamped far X values: under native-wide
// projection correction each vertex's precise X lies at or past its clamp.
int native_wide_clamp_rescued(int i, int j);
// How many of the four corners of the quad in gp0_cmd_buf (vertex words 1,
// 3, 5, 7) precise geometry knows; 0 while no correction wants them or the
// packet's guest address is unknown.
int precise_quad_corners(void);
