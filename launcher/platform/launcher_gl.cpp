/*
 * Owns the table of OpenGL function pointers and fills it by name through SDL, stopping at the
 * first null. Without this define, the header's macros would turn `g_launcher_gl.glClear` into
 * `g_launcher_gl.g_launcher_gl.glClear`.
 */
#define LAUNCHER_GL_NO_NAMES
#include "launcher/platform/launcher_gl.h"

#include <SDL.h>

LauncherGl g_launcher_gl;

bool launcher_gl_load(const char** missing) {
#define LAUNCHER_GL_LOAD(type, name)                                           \
    g_launcher_gl.name = reinterpret_cast<type>(SDL_GL_GetProcAddress(#name)); \
    if (!g_launcher_gl.name) {                                                 \
        if (missing) *missing = #name;                                         \
        return false;                                                          \
    }
    LAUNCHER_GL_FUNCS(LAUNCHER_GL_LOAD)
#undef LAUNCHER_GL_LOAD
    return true;
}
