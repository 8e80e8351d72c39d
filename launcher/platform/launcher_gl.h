// The OpenGL 3.3 entry points the launcher's ImGui renderer uses, loaded from
// the launcher's own context through SDL. Included ahead of the ImGui OpenGL
// back end in place of its loader; the renderer's table is separate.
#pragma once
#include <GL/glcorearb.h>

// One list drives both the table and its loader. X is the name of a macro taking a pointer type
// and a function name, and the list applies it to each pair: LauncherGl passes one that declares a
// member, launcher_gl_load passes one that looks the name up. A new row therefore gets its member
// and its lookup by itself, but its plain-name define further down must be added by hand. Each row
// is also a hard requirement, since one name that resolves to null makes the whole load fail.
#define LAUNCHER_GL_FUNCS(X)                                       \
    X(PFNGLACTIVETEXTUREPROC, glActiveTexture)                     \
    X(PFNGLATTACHSHADERPROC, glAttachShader)                       \
    X(PFNGLBINDBUFFERPROC, glBindBuffer)                           \
    X(PFNGLBINDSAMPLERPROC, glBindSampler)                         \
    X(PFNGLBINDTEXTUREPROC, glBindTexture)                         \
    X(PFNGLBINDVERTEXARRAYPROC, glBindVertexArray)                 \
    X(PFNGLBLENDEQUATIONPROC, glBlendEquation)                     \
    X(PFNGLBLENDEQUATIONSEPARATEPROC, glBlendEquationSeparate)     \
    X(PFNGLBLENDFUNCSEPARATEPROC, glBlendFuncSeparate)             \
    X(PFNGLBUFFERDATAPROC, glBufferData)                           \
    X(PFNGLBUFFERSUBDATAPROC, glBufferSubData)                     \
    X(PFNGLCLEARPROC, glClear)                                     \
    X(PFNGLCLEARCOLORPROC, glClearColor)                           \
    X(PFNGLCOMPILESHADERPROC, glCompileShader)                     \
    X(PFNGLCREATEPROGRAMPROC, glCreateProgram)                     \
    X(PFNGLCREATESHADERPROC, glCreateShader)                       \
    X(PFNGLDELETEBUFFERSPROC, glDeleteBuffers)                     \
    X(PFNGLDELETEPROGRAMPROC, glDeleteProgram)                     \
    X(PFNGLDELETESHADERPROC, glDeleteShader)                       \
    X(PFNGLDELETETEXTURESPROC, glDeleteTextures)                   \
    X(PFNGLDELETEVERTEXARRAYSPROC, glDeleteVertexArrays)           \
    X(PFNGLDETACHSHADERPROC, glDetachShader)                       \
    X(PFNGLDISABLEPROC, glDisable)                                 \
    X(PFNGLDRAWELEMENTSPROC, glDrawElements)                       \
    X(PFNGLDRAWELEMENTSBASEVERTEXPROC, glDrawElementsBaseVertex)   \
    X(PFNGLENABLEPROC, glEnable)                                   \
    X(PFNGLENABLEVERTEXATTRIBARRAYPROC, glEnableVertexAttribArray) \
    X(PFNGLFINISHPROC, glFinish)                                   \
    X(PFNGLGENBUFFERSPROC, glGenBuffers)                           \
    X(PFNGLGENTEXTURESPROC, glGenTextures)                         \
    X(PFNGLGENVERTEXARRAYSPROC, glGenVertexArrays)                 \
    X(PFNGLGETATTRIBLOCATIONPROC, glGetAttribLocation)             \
    X(PFNGLGETERRORPROC, glGetError)                               \
    X(PFNGLGETINTEGERVPROC, glGetIntegerv)                         \
    X(PFNGLGETPROGRAMINFOLOGPROC, glGetProgramInfoLog)             \
    X(PFNGLGETPROGRAMIVPROC, glGetProgramiv)                       \
    X(PFNGLGETSHADERINFOLOGPROC, glGetShaderInfoLog)               \
    X(PFNGLGETSHADERIVPROC, glGetShaderiv)                         \
    X(PFNGLGETSTRINGPROC, glGetString)                             \
    X(PFNGLGETSTRINGIPROC, glGetStringi)                           \
    X(PFNGLGETUNIFORMLOCATIONPROC, glGetUniformLocation)           \
    X(PFNGLISENABLEDPROC, glIsEnabled)                             \
    X(PFNGLLINKPROGRAMPROC, glLinkProgram)                         \
    X(PFNGLPIXELSTOREIPROC, glPixelStorei)                         \
    X(PFNGLPOLYGONMODEPROC, glPolygonMode)                         \
    X(PFNGLREADPIXELSPROC, glReadPixels)                           \
    X(PFNGLSCISSORPROC, glScissor)                                 \
    X(PFNGLSHADERSOURCEPROC, glShaderSource)                       \
    X(PFNGLTEXIMAGE2DPROC, glTexImage2D)                           \
    X(PFNGLTEXPARAMETERIPROC, glTexParameteri)                     \
    X(PFNGLUNIFORM1IPROC, glUniform1i)                             \
    X(PFNGLUNIFORMMATRIX4FVPROC, glUniformMatrix4fv)               \
    X(PFNGLUSEPROGRAMPROC, glUseProgram)                           \
    X(PFNGLVERTEXATTRIBPOINTERPROC, glVertexAttribPointer)         \
    X(PFNGLVIEWPORTPROC, glViewport)

// Holds one typed pointer per row of the list, with the member spelled exactly like the GL
// function. The loader relies on that spelling, because it turns the same token into both the
// member access and the string it looks up.
struct LauncherGl {
// A row such as `X(PFNGLCLEARPROC, glClear)` becomes the member `PFNGLCLEARPROC glClear;`.
#define LAUNCHER_GL_MEMBER(type, name) type name;
    LAUNCHER_GL_FUNCS(LAUNCHER_GL_MEMBER)
#undef LAUNCHER_GL_MEMBER
};
// As a global it starts out with null pointers, so launcher_gl_load must have returned true before
// anything calls through it. A failed load leaves the rows before the missing one filled and that
// one null. The pointers come from the context that is current during the load, so make the
// launcher's context current first.
extern LauncherGl g_launcher_gl;

// Loads every entry point from the current context; false names the first missing one.
bool launcher_gl_load(const char** missing);

#ifndef LAUNCHER_GL_NO_NAMES
// From here on, a plain GL call in an including source goes through the table: `glClear(mask)`
// becomes `g_launcher_gl.glClear(mask)`. The preprocessor does not expand a name again inside its
// own expansion, so the member name survives. These defines must stay below the struct, or its
// member declarations would be rewritten too. Because they replace the bare token everywhere, a
// source that has its own members with these names must define LAUNCHER_GL_NO_NAMES before the
// include, as the loader does.
#define glActiveTexture g_launcher_gl.glActiveTexture
#define glAttachShader g_launcher_gl.glAttachShader
#define glBindBuffer g_launcher_gl.glBindBuffer
// Sampler objects joined core OpenGL in 3.3, so this row needs at least the version that
// launcher_platform_open asks for.
#define glBindSampler g_launcher_gl.glBindSampler
#define glBindTexture g_launcher_gl.glBindTexture
#define glBindVertexArray g_launcher_gl.glBindVertexArray
#define glBlendEquation g_launcher_gl.glBlendEquation
#define glBlendEquationSeparate g_launcher_gl.glBlendEquationSeparate
#define glBlendFuncSeparate g_launcher_gl.glBlendFuncSeparate
#define glBufferData g_launcher_gl.glBufferData
#define glBufferSubData g_launcher_gl.glBufferSubData
#define glClear g_launcher_gl.glClear
#define glClearColor g_launcher_gl.glClearColor
#define glCompileShader g_launcher_gl.glCompileShader
#define glCreateProgram g_launcher_gl.glCreateProgram
#define glCreateShader g_launcher_gl.glCreateShader
#define glDeleteBuffers g_launcher_gl.glDeleteBuffers
#define glDeleteProgram g_launcher_gl.glDeleteProgram
#define glDeleteShader g_launcher_gl.glDeleteShader
#define glDeleteTextures g_launcher_gl.glDeleteTextures
#define glDeleteVertexArrays g_launcher_gl.glDeleteVertexArrays
#define glDetachShader g_launcher_gl.glDetachShader
#define glDisable g_launcher_gl.glDisable
#define glDrawElements g_launcher_gl.glDrawElements
// Adds a base to each index before fetching the vertex, so 16-bit indices can reach vertices
// beyond the first 65536 of a buffer.
#define glDrawElementsBaseVertex g_launcher_gl.glDrawElementsBaseVertex
#define glEnable g_launcher_gl.glEnable
#define glEnableVertexAttribArray g_launcher_gl.glEnableVertexAttribArray
#define glFinish g_launcher_gl.glFinish
#define glGenBuffers g_launcher_gl.glGenBuffers
#define glGenTextures g_launcher_gl.glGenTextures
#define glGenVertexArrays g_launcher_gl.glGenVertexArrays
#define glGetAttribLocation g_launcher_gl.glGetAttribLocation
#define glGetError g_launcher_gl.glGetError
#define glGetIntegerv g_launcher_gl.glGetIntegerv
#define glGetProgramInfoLog g_launcher_gl.glGetProgramInfoLog
#define glGetProgramiv g_launcher_gl.glGetProgramiv
#define glGetShaderInfoLog g_launcher_gl.glGetShaderInfoLog
#define glGetShaderiv g_launcher_gl.glGetShaderiv
#define glGetString g_launcher_gl.glGetString
// A core profile lists its extensions one at a time through this call, as glGetString no longer
// accepts GL_EXTENSIONS there.
#define glGetStringi g_launcher_gl.glGetStringi
#define glGetUniformLocation g_launcher_gl.glGetUniformLocation
#define glIsEnabled g_launcher_gl.glIsEnabled
#define glLinkProgram g_launcher_gl.glLinkProgram
#define glPixelStorei g_launcher_gl.glPixelStorei
#define glPolygonMode g_launcher_gl.glPolygonMode
#define glReadPixels g_launcher_gl.glReadPixels
#define glScissor g_launcher_gl.glScissor
#define glShaderSource g_launcher_gl.glShaderSource
#define glTexImage2D g_launcher_gl.glTexImage2D
#define glTexParameteri g_launcher_gl.glTexParameteri
#define glUniform1i g_launcher_gl.glUniform1i
#define glUniformMatrix4fv g_launcher_gl.glUniformMatrix4fv
#define glUseProgram g_launcher_gl.glUseProgram
#define glVertexAttribPointer g_launcher_gl.glVertexAttribPointer
#define glViewport g_launcher_gl.glViewport
#endif
