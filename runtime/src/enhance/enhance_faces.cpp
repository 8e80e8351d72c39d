/*
 * Both slot tables start zeroed, so calls made before registration find empty slots.
 */
#include "enhance/enhance_faces.h"
#include "enhance/enhance_session_face.h"

constinit EnhanceGlFace g_enhance_gl_face = {};

void enhance_gl_face_set(const EnhanceGlFace* face) { g_enhance_gl_face = face ? *face : EnhanceGlFace{}; }

constinit EnhanceSessionFace g_enhance_session_face = {};
