#include "enhance/enhance_faces.h"

constinit EnhanceGlFace g_enhance_gl_face = {};

void enhance_gl_face_set(const EnhanceGlFace* face) { g_enhance_gl_face = face ? *face : EnhanceGlFace{}; }
