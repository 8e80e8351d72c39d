/*
 * Keeps the single slot table, replaced whole, so slots from different fillers never mix.
 */
#include "gl/gl_netplay_face.h"

constinit GlNetplayFace g_gl_netplay_face = {};

void gl_netplay_face_set(const GlNetplayFace* face) { g_gl_netplay_face = face ? *face : GlNetplayFace{}; }
