// The OpenGL 3.3 core entry points the renderer uses, reached through one
// table loaded from the context with SDL_GL_GetProcAddress (no loader
// library). Every entry point is a p_-prefixed pointer; the X-lists below are
// the table, in loading order.
#pragma once
#include <cstddef>
#include <cstdint>

// Declares the OpenGL types, constants and function pointers by hand, so code that includes this
// needs no system GL header. Each X-list applies a given macro to its entries as (return type,
// name, argument list); the same lists produce the extern declarations here and the definitions,
// loading and clearing in the source file, which keeps the four in step. gl_api_load has to fill
// the table before a p_ pointer is called, and gl_api_clear puts it back to null. The pointers are
// plain globals, so the program has one loaded table at a time.
typedef unsigned int GLenum;
typedef unsigned int GLuint;
typedef int GLint;
typedef int GLsizei;
typedef unsigned char GLboolean;
typedef unsigned int GLbitfield;
typedef float GLfloat;
typedef double GLdouble;
typedef char GLchar;
typedef unsigned char GLubyte;
typedef ptrdiff_t GLsizeiptr;
typedef ptrdiff_t GLintptr;
// Timer query results are in nanoseconds: a 32-bit value would wrap after about 4.29 seconds
// (4,294,967,296 ns), hence the 64-bit form that glGetQueryObjectui64v fills.
typedef uint64_t GLuint64;
// Opaque handle: the struct is not defined here, so code can hold, pass and compare the pointer
// but not look inside it.
typedef struct __GLsync* GLsync;

// The fixed underlying type lets a constant go to a GLenum parameter without a cast, and flags
// join with | into a GLbitfield. These are enumerators, not macros: a system GL header included
// first would replace the names in this list with its own macros and break the build.
enum : GLenum {
    GL_NO_ERROR = 0,
    GL_TRIANGLES = 0x0004,
    GL_NEVER = 0x0200,
    // copy_once uses this with reference 0 and mask 1 when mask checks are on, so a pixel is
    // written only where stencil bit 0 is clear.
    GL_EQUAL = 0x0202,
    GL_LEQUAL = 0x0203,
    GL_ALWAYS = 0x0207,
    GL_ZERO = 0,
    GL_ONE = 1,
    // Blends with a second fragment output as a per-channel factor. That output gets index 1
    // through glBindFragDataLocationIndexed, which takes effect only at the next glLinkProgram.
    GL_SRC1_COLOR = 0x88F9,
    GL_FUNC_ADD = 0x8006,
    // Destination minus source, each first scaled by its factor: with both factors GL_ONE, a
    // stored 0.75 and a drawn 0.25 give 0.5. On a normalised target such as GL_RGBA8 a negative
    // result is stored as 0.
    GL_FUNC_REVERSE_SUBTRACT = 0x800B,
    GL_KEEP = 0x1E00,
    GL_REPLACE = 0x1E01,
    // Stops at the largest stencil value rather than wrapping: 255 stays 255 in the 8 stencil bits
    // of GL_DEPTH24_STENCIL8.
    GL_INCR = 0x1E02,
    GL_DEPTH_TEST = 0x0B71,
    GL_STENCIL_TEST = 0x0B90,
    GL_BLEND = 0x0BE2,
    // Limits glClear and glBlitFramebuffer as well as draws. That is why glb_fill_rect can clear
    // just a piece of VRAM, and why copy_once turns it off before its blits into the scratch
    // surface.
    GL_SCISSOR_TEST = 0x0C11,
    GL_CULL_FACE = 0x0B44,
    // Enabled in a new context, unlike the other capabilities listed here, so it has to be
    // switched off explicitly where exact channel values matter.
    GL_DITHER = 0x0BD0,
    // Row stride of the source in pixels, not bytes; 0 means the width of the upload. With a
    // stride of 1024, skipping 2 rows and 3 pixels starts 2 * 1024 + 3 = 2051 pixels into the
    // data. These settings stay in force for later uploads until changed.
    GL_UNPACK_ROW_LENGTH = 0x0CF2,
    GL_UNPACK_SKIP_ROWS = 0x0CF3,
    GL_UNPACK_SKIP_PIXELS = 0x0CF4,
    // Source rows start at multiples of this many bytes, 4 by default: three 16-bit texels take 6
    // bytes, so the next row is read from byte 8 unless this is set to 2 or 1.
    GL_UNPACK_ALIGNMENT = 0x0CF5,
    GL_PACK_ROW_LENGTH = 0x0D02,
    GL_PACK_ALIGNMENT = 0x0D05,
    GL_MAX_TEXTURE_SIZE = 0x0D33,
    GL_MAX_VIEWPORT_DIMS = 0x0D3A,
    GL_MAX_RENDERBUFFER_SIZE = 0x84E8,
    GL_TEXTURE_2D = 0x0DE1,
    GL_UNSIGNED_BYTE = 0x1401,
    GL_UNSIGNED_SHORT = 0x1403,
    GL_INT = 0x1404,
    GL_UNSIGNED_INT = 0x1405,
    GL_FLOAT = 0x1406,
    GL_RGBA = 0x1908,
    GL_BGRA = 0x80E1,
    // With GL_BGRA this packs a pixel as the 32-bit word 0xAARRGGBB on either byte order: alpha
    // 0xFF, red 0xF8, green 0x80 and blue 0x08 make 0xFFF88008.
    GL_UNSIGNED_INT_8_8_8_8_REV = 0x8367,
    GL_RGBA8 = 0x8058,
    GL_RED_INTEGER = 0x8D94,
    // Holds a 16-bit word unchanged, with no scaling to 0..1. Uploads need GL_RED_INTEGER, shaders
    // read it through an unsigned integer sampler, and both filters must be nearest, because
    // linear filtering makes an integer texture incomplete.
    GL_R16UI = 0x8234,
    GL_VENDOR = 0x1F00,
    GL_RENDERER = 0x1F01,
    GL_VERSION = 0x1F02,
    GL_NEAREST = 0x2600,
    GL_TEXTURE_MAG_FILTER = 0x2800,
    GL_TEXTURE_MIN_FILTER = 0x2801,
    GL_TEXTURE_WRAP_S = 0x2802,
    GL_TEXTURE_WRAP_T = 0x2803,
    GL_CLAMP_TO_EDGE = 0x812F,
    // Not part of core 3.3 but of the anisotropic filtering extension; without that support, using
    // this name or the limit below raises GL_INVALID_ENUM.
    GL_TEXTURE_MAX_ANISOTROPY = 0x84FE,
    GL_MAX_TEXTURE_MAX_ANISOTROPY = 0x84FF,
    // Units are consecutive, so GL_TEXTURE0 + 1 selects unit 1, as copy_once does. A sampler
    // uniform takes the plain unit number 1, not this constant.
    GL_TEXTURE0 = 0x84C0,
    GL_COLOR_BUFFER_BIT = 0x4000,
    GL_STENCIL_BUFFER_BIT = 0x0400,
    GL_DEPTH_BUFFER_BIT = 0x0100,
    GL_ARRAY_BUFFER = 0x8892,
    GL_PIXEL_UNPACK_BUFFER = 0x88EC,
    GL_STREAM_DRAW = 0x88E0,
    GL_FRAGMENT_SHADER = 0x8B30,
    GL_VERTEX_SHADER = 0x8B31,
    GL_COMPILE_STATUS = 0x8B81,
    GL_LINK_STATUS = 0x8B82,
    // Binding here sets both the read and the draw framebuffer; the two names below set one each,
    // which lets copy_once blit from one surface into another.
    GL_FRAMEBUFFER = 0x8D40,
    GL_READ_FRAMEBUFFER = 0x8CA8,
    GL_DRAW_FRAMEBUFFER = 0x8CA9,
    GL_RENDERBUFFER = 0x8D41,
    GL_COLOR_ATTACHMENT0 = 0x8CE0,
    GL_DEPTH_STENCIL_ATTACHMENT = 0x821A,
    GL_DEPTH24_STENCIL8 = 0x88F0,
    GL_FRAMEBUFFER_COMPLETE = 0x8CD5,
    GL_TIME_ELAPSED = 0x88BF,
    // Asking for this waits until the GPU has finished the query; polling
    // GL_QUERY_RESULT_AVAILABLE first avoids the stall.
    GL_QUERY_RESULT = 0x8866,
    GL_QUERY_RESULT_AVAILABLE = 0x8867,
    GL_TIMESTAMP = 0x8E28,
    GL_SYNC_GPU_COMMANDS_COMPLETE = 0x9117,
    // For glClientWaitSync: it flushes, so that the fence reaches the GPU. Without it or a
    // glFlush, a wait may run to its timeout on a fence that was never submitted. glWaitSync takes
    // flags of 0.
    GL_SYNC_FLUSH_COMMANDS_BIT = 0x00000001,
    GL_CURRENT_PROGRAM = 0x8B8D,
    GL_TEXTURE_BINDING_2D = 0x8069,
};

#define GLAPIENTRY

// OpenGL 1.1: always present in a 3.3 core context, still loaded here.
#define PSXV_GL_BASE(X)                                                                                              \
    X(void, glEnable, (GLenum cap))                                                                                  \
    X(void, glDisable, (GLenum cap))                                                                                 \
    X(GLboolean, glIsEnabled, (GLenum cap))                                                                          \
    X(GLenum, glGetError, (void))                                                                                    \
    X(const GLubyte*, glGetString, (GLenum name))                                                                    \
    X(void, glGetIntegerv, (GLenum pname, GLint * data))                                                             \
    X(void, glGenTextures, (GLsizei n, GLuint * t))                                                                  \
    X(void, glDeleteTextures, (GLsizei n, const GLuint* t))                                                          \
    X(void, glBindTexture, (GLenum target, GLuint t))                                                                \
    X(void, glTexParameteri, (GLenum target, GLenum pname, GLint v))                                                 \
    X(void, glTexParameterf, (GLenum target, GLenum pname, GLfloat v))                                               \
    X(void, glGetTexParameterfv, (GLenum target, GLenum pname, GLfloat * v))                                         \
    X(void, glGetFloatv, (GLenum pname, GLfloat * data))                                                             \
    X(void, glTexImage2D,                                                                                            \
      (GLenum target, GLint level, GLint ifmt, GLsizei w, GLsizei h, GLint border, GLenum fmt, GLenum type,          \
       const void* px))                                                                                              \
    X(void, glTexSubImage2D,                                                                                         \
      (GLenum target, GLint level, GLint x, GLint y, GLsizei w, GLsizei h, GLenum fmt, GLenum type, const void* px)) \
    X(void, glPixelStorei, (GLenum pname, GLint v))                                                                  \
    X(void, glReadPixels, (GLint x, GLint y, GLsizei w, GLsizei h, GLenum fmt, GLenum type, void* px))               \
    X(void, glViewport, (GLint x, GLint y, GLsizei w, GLsizei h))                                                    \
    X(void, glScissor, (GLint x, GLint y, GLsizei w, GLsizei h))                                                     \
    X(void, glClearColor, (GLfloat r, GLfloat g, GLfloat b, GLfloat a))                                              \
    X(void, glClearStencil, (GLint s))                                                                               \
    X(void, glClear, (GLbitfield mask))                                                                              \
    X(void, glColorMask, (GLboolean r, GLboolean g, GLboolean b, GLboolean a))                                       \
    X(void, glStencilMask, (GLuint m))                                                                               \
    X(void, glDepthFunc, (GLenum func))                                                                              \
    X(void, glDepthMask, (GLboolean on))                                                                             \
    X(void, glClearDepth, (GLdouble d))                                                                              \
    X(void, glStencilFunc, (GLenum func, GLint ref, GLuint mask))                                                    \
    X(void, glStencilOp, (GLenum sfail, GLenum dpfail, GLenum dppass))                                               \
    X(void, glDrawArrays, (GLenum mode, GLint first, GLsizei count))                                                 \
    X(void, glFinish, (void))                                                                                        \
    X(void, glFlush, (void))

// gl_api_load counts a null entry from this list as missing. The argument list sits in its own
// parentheses so that its commas do not split the macro's arguments. A signature must match the
// real function exactly: the resolver's result is cast without a check, so a wrong type compiles
// and then misbehaves when called.
#define PSXV_GL_REQUIRED(X)                                                                                           \
    X(GLuint, glCreateShader, (GLenum type))                                                                          \
    X(void, glShaderSource, (GLuint s, GLsizei n, const GLchar* const* str, const GLint* len))                        \
    X(void, glCompileShader, (GLuint s))                                                                              \
    X(void, glGetShaderiv, (GLuint s, GLenum pname, GLint * v))                                                       \
    X(void, glGetShaderInfoLog, (GLuint s, GLsizei max, GLsizei * len, GLchar * log))                                 \
    X(void, glDeleteShader, (GLuint s))                                                                               \
    X(GLuint, glCreateProgram, (void))                                                                                \
    X(void, glAttachShader, (GLuint p, GLuint s))                                                                     \
    X(void, glLinkProgram, (GLuint p))                                                                                \
    X(void, glGetProgramiv, (GLuint p, GLenum pname, GLint * v))                                                      \
    X(void, glGetProgramInfoLog, (GLuint p, GLsizei max, GLsizei * len, GLchar * log))                                \
    X(void, glUseProgram, (GLuint p))                                                                                 \
    X(GLint, glGetUniformLocation, (GLuint p, const GLchar* name))                                                    \
    X(void, glUniform1i, (GLint loc, GLint v))                                                                        \
    X(void, glUniform1f, (GLint loc, GLfloat v))                                                                      \
    X(void, glUniform2i, (GLint loc, GLint a, GLint b))                                                               \
    X(void, glUniform4i, (GLint loc, GLint a, GLint b, GLint c, GLint d))                                             \
    X(void, glUniform2f, (GLint loc, GLfloat a, GLfloat b))                                                           \
    X(void, glUniform4f, (GLint loc, GLfloat a, GLfloat b, GLfloat c, GLfloat d))                                     \
    X(void, glUniform3f, (GLint loc, GLfloat a, GLfloat b, GLfloat c))                                                \
    X(void, glUniform4fv, (GLint loc, GLsizei n, const GLfloat* v))                                                   \
    X(void, glBlendColor, (GLfloat r, GLfloat g, GLfloat b, GLfloat a))                                               \
    X(void, glBlendFuncSeparate, (GLenum sc, GLenum dc, GLenum sa, GLenum da))                                        \
    X(void, glBlendEquationSeparate, (GLenum c, GLenum a))                                                            \
    X(void, glGenVertexArrays, (GLsizei n, GLuint * a))                                                               \
    X(void, glBindVertexArray, (GLuint a))                                                                            \
    X(void, glActiveTexture, (GLenum unit))                                                                           \
    X(void, glGenBuffers, (GLsizei n, GLuint * b))                                                                    \
    X(void, glGenerateMipmap, (GLenum target))                                                                        \
    X(void, glDeleteBuffers, (GLsizei n, const GLuint* b))                                                            \
    X(void, glDeleteVertexArrays, (GLsizei n, const GLuint* a))                                                       \
    X(void, glBindBuffer, (GLenum target, GLuint b))                                                                  \
    X(void, glBufferData, (GLenum target, GLsizeiptr size, const void* data, GLenum usage))                           \
    X(void, glVertexAttribPointer, (GLuint i, GLint n, GLenum type, GLboolean norm, GLsizei stride, const void* off)) \
    X(void, glVertexAttribIPointer, (GLuint i, GLint n, GLenum type, GLsizei stride, const void* off))                \
    X(void, glEnableVertexAttribArray, (GLuint i))                                                                    \
    X(void, glBindFragDataLocationIndexed, (GLuint p, GLuint colour, GLuint index, const GLchar* name))               \
    X(void, glGenFramebuffers, (GLsizei n, GLuint * f))                                                               \
    X(void, glBindFramebuffer, (GLenum target, GLuint f))                                                             \
    X(void, glDeleteFramebuffers, (GLsizei n, const GLuint* f))                                                       \
    X(void, glFramebufferTexture2D, (GLenum target, GLenum att, GLenum textarget, GLuint t, GLint level))             \
    X(GLenum, glCheckFramebufferStatus, (GLenum target))                                                              \
    X(void, glBlitFramebuffer,                                                                                        \
      (GLint sx0, GLint sy0, GLint sx1, GLint sy1, GLint dx0, GLint dy0, GLint dx1, GLint dy1, GLbitfield mask,       \
       GLenum filter))                                                                                                \
    X(void, glGenRenderbuffers, (GLsizei n, GLuint * r))                                                              \
    X(void, glDeleteRenderbuffers, (GLsizei n, const GLuint* r))                                                      \
    X(void, glBindRenderbuffer, (GLenum target, GLuint r))                                                            \
    X(void, glRenderbufferStorage, (GLenum target, GLenum fmt, GLsizei w, GLsizei h))                                 \
    X(void, glFramebufferRenderbuffer, (GLenum target, GLenum att, GLenum rbtarget, GLuint r))

// A null entry here is neither counted nor named by gl_api_load, so a return of 0 says nothing
// about these. Test a pointer before calling it, and test functions that work together as a group,
// such as glFenceSync and glDeleteSync. Moving an entry to the required list makes the load report
// a failure on contexts without it.
#define PSXV_GL_OPTIONAL(X)                                                                         \
    X(void, glGenQueries, (GLsizei n, GLuint * q))                                                  \
    X(void, glDeleteQueries, (GLsizei n, const GLuint* q))                                          \
    X(void, glBeginQuery, (GLenum target, GLuint q))                                                \
    X(void, glEndQuery, (GLenum target))                                                            \
    X(void, glGetQueryObjectui64v, (GLuint q, GLenum pname, GLuint64 * v))                          \
    X(void, glGetQueryObjectiv, (GLuint q, GLenum pname, GLint * v))                                \
    X(void, glQueryCounter, (GLuint q, GLenum target))                                              \
    X(void, glClearBufferfv, (GLenum buf, GLint drawbuf, const GLfloat* v))                         \
    X(void, glDeleteProgram, (GLuint p))                                                            \
    X(void*, glMapBuffer, (GLenum target, GLenum access))                                           \
    X(GLboolean, glUnmapBuffer, (GLenum target))                                                    \
    X(GLsync, glFenceSync, (GLenum cond, GLbitfield flags))                                         \
    X(void, glWaitSync, (GLsync s, GLbitfield flags, GLuint64 timeout))                             \
    X(void, glDeleteSync, (GLsync s))                                                               \
    X(GLenum, glClientWaitSync, (GLsync s, GLbitfield flags, GLuint64 timeout))                     \
    X(void, glGetActiveUniform,                                                                     \
      (GLuint p, GLuint i, GLsizei max, GLsizei * len, GLint * size, GLenum * type, GLchar * name)) \
    X(void, glGetUniformiv, (GLuint p, GLint loc, GLint * v))                                       \
    X(void, glGetTexLevelParameteriv, (GLenum target, GLint level, GLenum pname, GLint * v))        \
    X(void, glGetTexParameteriv, (GLenum target, GLenum pname, GLint * v))

// For glEnable this gives extern void(* p_glEnable)(GLenum cap); since GLAPIENTRY is empty. The
// macro supplies the semicolon, so the list uses below have none.
#define PSXV_GL_DECLARE(ret, name, args) extern ret(GLAPIENTRY* p_##name) args;
PSXV_GL_BASE(PSXV_GL_DECLARE)
PSXV_GL_REQUIRED(PSXV_GL_DECLARE)
PSXV_GL_OPTIONAL(PSXV_GL_DECLARE)
#undef PSXV_GL_DECLARE

// Loads every entry point through the resolver (SDL_GL_GetProcAddress in the
// product). Returns the number of base and required entry points that are
// missing (0 on success); names the first missing one in *first_missing.
int gl_api_load(void* (*resolve)(const char* name), const char** first_missing);
// Clears the table (after the context is gone).
void gl_api_clear(void);
