#include "disc/disc_faces.h"

// Constant-initialised, so a filler's static initialiser may run first.
constinit DiscModFace g_disc_mod_face = {};
constinit DiscSpanFace g_disc_span_face = {};

void disc_mod_face_set(const DiscModFace* face) { g_disc_mod_face = face ? *face : DiscModFace{}; }

void disc_span_face_set(const DiscSpanFace* face) { g_disc_span_face = face ? *face : DiscSpanFace{}; }
