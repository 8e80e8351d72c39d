/*
 * Keeps one copy of the presentation's slots.
 */
#include "gl/gl_present_face.h"

// Constant-initialised, so start-up code cannot wipe slots filled before main.
constinit GlPresentFace g_gl_present_face = {};

void gl_present_face_set(const GlPresentFace* face) { g_gl_present_face = face ? *face : GlPresentFace{}; }
