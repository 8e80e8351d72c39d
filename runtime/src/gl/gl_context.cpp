// The renderer's GL context and what lives as long as it: the entry points,
// the internal scale chosen from the driver's limits, the VRAM surfaces, the
// vertex arrays and the programs.
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "common/env_registry.h"
#include "common/log.h"
#include "gl/gl_batch.h"
#include "gl/gl_coherence.h"
#include "gl/gl_context.h"
#include "gl/gl_module.h"
#include "gl/gl_programs.h"
#include "gl/gl_renderer.h"
#include "gl/gl_settings.h"
#include "gl/gl_surfaces.h"
#include "gpu/gpu_backend.h"
#include "gpu/sw_raster.h"
#include "psx_env_number.h"

namespace gl {

// Creates the GL context, picks a scale that the driver and the memory budget allow, builds the
// surfaces, arrays and programs, and then registers the renderer with the GPU backend layer. The
// order is fixed: entry points are loaded before any GL call, limits are read before the scale is
// chosen, and raster_ok is set once everything exists. A failure after the context is made goes
// through fail, which removes it again. Shutdown runs the other way, saving GPU drawing into the
// CPU copy while the context still lives. The state is shared through ctx_state, surf_state and
// prog_state.
Context ctx_state;
Surfaces surf_state;

namespace {

// At 16 the scaled surface is 16384 by 8192 pixels.
constexpr int kMaxScale = 16;
// 2048 MiB. By the sum in choose_scale, scale 16 needs 1024 MiB, so the default budget by itself
// does not lower a scale.
constexpr uint64_t kDefaultBudget = 2147483648ull;

void* resolve(const char* name) { return SDL_GL_GetProcAddress(name); }

}  // namespace

// Made on unit 3, so the units the programs sample (0 to 2) keep their
// textures when a surface is made while drawing goes on.
GLuint make_texture(GLint ifmt, int w, int h, GLenum fmt, GLenum type) {
    GLuint t = 0;
    p_glGenTextures(1, &t);
    p_glActiveTexture(GL_TEXTURE0 + 3);
    p_glBindTexture(GL_TEXTURE_2D, t);
    // No mipmaps are made and GL's default minifying filter expects them, so without these
    // settings the texture would be incomplete. Integer formats such as GL_R16UI also allow
    // nothing but nearest filtering.
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    p_glTexImage2D(GL_TEXTURE_2D, 0, ifmt, w, h, 0, fmt, type, nullptr);
    p_glBindTexture(GL_TEXTURE_2D, 0);
    p_glActiveTexture(GL_TEXTURE0);
    return t;
}

// Returns 0 when the combination is not renderable, with the framebuffer already deleted; the
// attachments stay the caller's. A depth_stencil_rb of 0 means colour alone. Framebuffer 0 is
// bound on return either way.
GLuint make_fbo(GLuint colour, GLuint depth_stencil_rb) {
    GLuint f = 0;
    p_glGenFramebuffers(1, &f);
    p_glBindFramebuffer(GL_FRAMEBUFFER, f);
    p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
    if (depth_stencil_rb)
        p_glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth_stencil_rb);
    GLenum st = p_glCheckFramebufferStatus(GL_FRAMEBUFFER);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (st != GL_FRAMEBUFFER_COMPLETE) {
        PSX_E(MAIN, "GL FBO incomplete (0x%X)\n", st);
        p_glDeleteFramebuffers(1, &f);
        return 0;
    }
    return f;
}

// Each name is tested, so a set that was only partly made can be dropped too, and the reset to
// zeros lets it be dropped again without effect.
void SurfaceSet::drop(void) {
    if (fbo) p_glDeleteFramebuffers(1, &fbo);
    if (scratch_fbo) p_glDeleteFramebuffers(1, &scratch_fbo);
    if (rb) p_glDeleteRenderbuffers(1, &rb);
    if (tex) p_glDeleteTextures(1, &tex);
    if (scratch_tex) p_glDeleteTextures(1, &scratch_tex);
    *this = SurfaceSet{};
}

// Makes one scaled surface with its scratch partner at scale k. On failure whatever was made is
// released and out is empty, so the caller can retry with a smaller k.
bool allocate_surface_set(int k, SurfaceSet& out) {
    // Errors left by earlier calls are drained first, so that the checks below report on these
    // allocations alone.
    while (p_glGetError() != GL_NO_ERROR) {}
    out.tex = make_texture(GL_RGBA8, 1024 * k, 512 * k, GL_RGBA, GL_UNSIGNED_BYTE);
    out.scratch_tex = make_texture(GL_RGBA8, 1024 * k, 512 * k, GL_RGBA, GL_UNSIGNED_BYTE);
    p_glGenRenderbuffers(1, &out.rb);
    p_glBindRenderbuffer(GL_RENDERBUFFER, out.rb);
    p_glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, 1024 * k, 512 * k);
    bool ok = p_glGetError() == GL_NO_ERROR;
    if (ok) {
        out.fbo = make_fbo(out.tex, out.rb);
        out.scratch_fbo = make_fbo(out.scratch_tex, 0);
        ok = out.fbo && out.scratch_fbo;
    }
    if (ok) {
        // New renderbuffer storage has undefined contents. The scissor is off and the stencil mask
        // full because both would limit the clear.
        p_glBindFramebuffer(GL_FRAMEBUFFER, out.fbo);
        p_glDisable(GL_SCISSOR_TEST);
        p_glClearDepth(1.0);
        p_glClearStencil(0);
        p_glStencilMask(0xFF);
        p_glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
        ok = p_glGetError() == GL_NO_ERROR;
    }
    if (!ok) out.drop();
    return ok;
}

namespace {

// Budget from PSX_GL_VRAM_BUDGET_MB: whole decimal text in MiB, "0" for none;
// anything else keeps the default.
uint64_t read_budget(void) {
    // "512" gives 536870912 bytes, while "512MB" stops at the M and keeps the default. The loop
    // ends once the value passes 16777216, so a long run of digits cannot overflow; that largest
    // value shifted by 20 is 2 to the 44.
    const char* e = psx_env_get("PSX_GL_VRAM_BUDGET_MB");
    if (!e || !*e) return kDefaultBudget;
    uint64_t v = 0;
    const char* p = e;
    while (*p >= '0' && *p <= '9' && v <= 16777216ull) v = v * 10 + uint64_t(*p++ - '0');
    if (*p || v > 16777216ull) return kDefaultBudget;
    return v << 20;
}

// Returns the smallest positive limit among texture, renderbuffer and viewport sizes. Zero means
// none was reported, which choose_scale takes as no limit.
int read_limit(void) {
    GLint tex = 0, rb = 0, vp[2] = {0, 0};
    p_glGetIntegerv(GL_MAX_TEXTURE_SIZE, &tex);
    p_glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &rb);
    p_glGetIntegerv(GL_MAX_VIEWPORT_DIMS, vp);
    while (p_glGetError() != GL_NO_ERROR) {}
    int d = 0;
    for (int v : {int(tex), int(rb), int(vp[0]), int(vp[1])})
        if (v > 0 && (d == 0 || v < d)) d = v;
    // The variable can lower the driver's limit but not raise it; it stands alone if the driver
    // gave none.
    if (psx_env_get("PSX_GL_MAX_DIM")) {
        const int v = int(psx_env_number("PSX_GL_MAX_DIM", 0, 1 << 20, 0));
        if (v > 0 && (d == 0 || v < d)) d = v;
    }
    return d;
}

}  // namespace

// The largest scale from the request down that fits the texture limit and the
// budget; the reasons for a lower scale are kept as bits.
int choose_scale(int req, int max_dim, uint64_t budget, int* reason) {
    *reason = 0;
    int s0 = req < 1 ? 1 : req;
    if (s0 > kMaxScale) {
        s0 = kMaxScale;
        *reason |= 4;
    }
    // With a request of 8, a limit of 4096 and a budget of 100 MiB, scale 8 fails both tests, 5
    // fits the budget at exactly 100 MiB but needs 5120 texels, and 4 passes both. The result is 4
    // with reason bits 1 and 2 set.
    for (int k = s0; k >= 2; k--) {
        bool tex_ok = max_dim <= 0 || 1024 * k <= max_dim;
        // 4 MiB is the size of two RGBA8 textures of 1024 by 512, and it grows with the square of
        // the scale. A budget of 0 turns the test off.
        bool mem_ok = budget == 0 || uint64_t(k) * uint64_t(k) * (4ull << 20) <= budget;
        if (tex_ok && mem_ok) return k;
        if (!tex_ok) *reason |= 1;
        if (!mem_ok) *reason |= 2;
    }
    // Scale 1 is the floor and is returned without being tested.
    return 1;
}

// Both hooks may stay null; they are tested before each call here.
void (*present_replay)(uint16_t op, const void* payload) = nullptr;
void (*present_shutdown)(void) = nullptr;

namespace {

// The driver can refuse a size that passed choose_scale, so each failure tries the next lower
// scale. The scale that worked is stored in both scale and hr_alloc, and may be below the one
// chosen.
bool allocate_surfaces(void) {
    for (int k = ctx_state.scale; k >= 1; k--) {
        SurfaceSet set;
        if (allocate_surface_set(k, set)) {
            surf_state.hr_tex = set.tex, surf_state.hr_rb = set.rb, surf_state.hr_fbo = set.fbo;
            surf_state.scratch_tex = set.scratch_tex, surf_state.scratch_fbo = set.scratch_fbo;
            ctx_state.scale = ctx_state.hr_alloc = k;
            return true;
        }
        if (k < 2) return false;
        PSX_W(MAIN, "GL hr surface %dx%d (%dx) failed to allocate; retrying at %dx\n", 1024 * k, 512 * k, k, k - 1);
        ctx_state.alloc_retries++;
    }
    return false;
}

void create_arrays(void) {
    p_glGenVertexArrays(1, &prog_state.prim_vao);
    p_glGenBuffers(1, &prog_state.prim_vbo);
    p_glBindVertexArray(prog_state.prim_vao);
    // The buffer must be bound before the attribute pointers are set, since each pointer records
    // the buffer bound at that moment.
    p_glBindBuffer(GL_ARRAY_BUFFER, prog_state.prim_vbo);
    const GLsizei stride = sizeof(PrimVertex);
    p_glVertexAttribPointer(0, 2, GL_FLOAT, 0, stride, reinterpret_cast<void*>(offsetof(PrimVertex, x)));
    p_glVertexAttribPointer(1, 2, GL_FLOAT, 0, stride, reinterpret_cast<void*>(offsetof(PrimVertex, u)));
    p_glVertexAttribPointer(2, 3, GL_FLOAT, 0, stride, reinterpret_cast<void*>(offsetof(PrimVertex, r)));
    p_glVertexAttribPointer(3, 4, GL_FLOAT, 0, stride, reinterpret_cast<void*>(offsetof(PrimVertex, flags)));
    p_glVertexAttribPointer(4, 2, GL_FLOAT, 0, stride, reinterpret_cast<void*>(offsetof(PrimVertex, q)));
    p_glVertexAttribIPointer(5, 1, GL_UNSIGNED_INT, stride, reinterpret_cast<void*>(offsetof(PrimVertex, lim)));
    p_glVertexAttribIPointer(6, 2, GL_INT, stride, reinterpret_cast<void*>(offsetof(PrimVertex, org)));
    // Each plane slot is three 32-bit integers, so slot 2 lies 24 bytes into plane and uses
    // location 9.
    for (GLuint k = 0; k < kPlaneSlots; k++)
        p_glVertexAttribIPointer(7 + k, 3, GL_INT, stride,
                                 reinterpret_cast<void*>(offsetof(PrimVertex, plane) + k * sizeof(int32_t[3])));
    for (GLuint i = 0; i < 7 + kPlaneSlots; i++) p_glEnableVertexAttribArray(i);
    // A core profile refuses to draw without a vertex array bound, even when the vertices carry no
    // attributes as in the pack and stencil passes.
    p_glGenVertexArrays(1, &prog_state.empty_vao);
    p_glBindVertexArray(0);
}

// A context can be current on one thread at a time, so a thread has to call this with 0 before
// another can take it over.
void make_current(int acquire) {
    SDL_GL_MakeCurrent(ctx_state.win, acquire ? static_cast<SDL_GLContext>(ctx_state.ctx) : nullptr);
}

// All three holders have to point at the same words, or drawing and uploads would work on
// different copies of VRAM.
void rebind_vram(uint16_t* vram) {
    coh_state.vram = vram;
    sw_renderer_rebind_vram(vram);
    hd_rebind_vram(vram);
}

// Commands not claimed by the first three go to the present code, and are dropped if it has set no
// hook.
void exec_other(uint16_t op, const void* payload) {
    if (op == 29) wide_recovery_exec(payload);
    else if (op == 34) peek_exec(payload);
    else if (op == 36) dyn_exec(payload);
    else if (present_replay) present_replay(op, payload);
}

int threaded_allowed(void) { return cpu_draws() ? 0 : 1; }

// Deletes the context, and with it the GL objects made so far. It always returns false, so its
// callers report 0, and the cleared ctx lets a later call try again. The window is left to whoever
// made it.
bool fail(void) {
    PSX_W(MAIN, "GL pipeline init failed — falling back to software renderer\n");
    SDL_GL_MakeCurrent(ctx_state.win, nullptr);
    SDL_GL_DeleteContext(static_cast<SDL_GLContext>(ctx_state.ctx));
    ctx_state.ctx = nullptr;
    ctx_state.raster_ok = false;
    gl_api_clear();
    return false;
}

}  // namespace

}  // namespace gl

using gl::batch_state;
using gl::coh_state;
using gl::ctx_state;
using gl::prog_state;
using gl::surf_state;

namespace {
bool s_vendor_nvidia = false;  // the driver of the current context
}

extern "C" {

int gl_renderer_vendor_is_nvidia(void) { return s_vendor_nvidia ? 1 : 0; }

// Has to run before the window is created, because SDL uses these attributes when it picks the
// window's pixel format.
void gl_renderer_configure_attributes(void) {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
}

void gl_renderer_set_requested_scale(int scale) { ctx_state.req_scale = scale < 1 ? 1 : scale; }

// The context stays current on the calling thread when this succeeds. On failure no context is
// left, and the return value is 0.
int gl_renderer_init_context(SDL_Window* window) {
    // A second call makes nothing new and just reports how the existing context stands.
    if (ctx_state.ctx) return ctx_state.raster_ok ? 1 : 0;
    ctx_state.win = window;
    SDL_GLContext ctx = SDL_GL_CreateContext(window);
    if (!ctx) {
        PSX_E(MAIN, "GL context creation failed (%s)\n", SDL_GetError());
        return 0;
    }
    ctx_state.ctx = ctx;
    gl::glcap_reset();
    if (SDL_GL_MakeCurrent(window, ctx) != 0) {
        PSX_E(MAIN, "MakeCurrent failed (%s)\n", SDL_GetError());
        SDL_GL_DeleteContext(ctx);
        ctx_state.ctx = nullptr;
        return 0;
    }
    const char* missing = nullptr;
    // Until this succeeds no p_gl pointer may be called, which is why everything before it goes
    // through SDL.
    if (::gl_api_load(gl::resolve, &missing) != 0) {
        PSX_E(MAIN, "GL entry point %s missing\n", missing ? missing : "?");
        return gl::fail() ? 1 : 0;
    }
    gl::apply_swap_interval();
    p_glDisable(GL_DEPTH_TEST);
    p_glDisable(GL_CULL_FACE);
    p_glDisable(GL_DITHER);
    auto str = [](GLenum e) {
        const GLubyte* s = p_glGetString(e);
        return s ? reinterpret_cast<const char*>(s) : "?";
    };
    PSX_I(MAIN, "OpenGL context created (%s; %s)\n", str(GL_VERSION), str(GL_RENDERER));
    s_vendor_nvidia = std::strstr(str(GL_VENDOR), "NVIDIA") != nullptr;

    ctx_state.max_dim = gl::read_limit();
    ctx_state.max_aniso = 0;
    if (SDL_GL_ExtensionSupported("GL_EXT_texture_filter_anisotropic") ||
        SDL_GL_ExtensionSupported("GL_ARB_texture_filter_anisotropic"))
        p_glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY, &ctx_state.max_aniso);
    ctx_state.budget = gl::read_budget();
    // The request, not the reduced scale, is kept in req_scale, so both can be handed to
    // hiw_decide. If that mode is on, VRAM itself stays at 1x and the output scale comes from
    // out_scale.
    ctx_state.scale =
        gl::choose_scale(ctx_state.req_scale, ctx_state.max_dim, ctx_state.budget, &ctx_state.clamp_reason);
    gl::hiw_decide(ctx_state.req_scale, ctx_state.scale);
    if (gl::hiw_on()) ctx_state.scale = 1;
    else if (ctx_state.scale != ctx_state.req_scale) {
        // The limits that held the scale back, named in one list.
        std::string why;
        for (const auto& [bit, name] : {std::pair{1, "texture limit"}, {2, "memory budget"}, {4, "ceiling"}})
            if (ctx_state.clamp_reason & bit) why += (why.empty() ? "" : ", ") + std::string(name);
        PSX_I(MAIN, "GL internal scale %dx clamped to %dx (%s; GPU max texture %d, budget %llu MiB)\n",
              ctx_state.req_scale, ctx_state.scale, why.empty() ? "limit" : why.c_str(), ctx_state.max_dim,
              static_cast<unsigned long long>(ctx_state.budget >> 20));
    }

    surf_state.raw_tex = gl::make_texture(GL_R16UI, 1024, 512, GL_RED_INTEGER, GL_UNSIGNED_SHORT);
    surf_state.up_tex = gl::make_texture(GL_RGBA8, 1024, 512, GL_RGBA, GL_UNSIGNED_BYTE);
    // May lower the scale once more, so later code must read ctx_state.scale instead of reusing
    // the chosen value.
    if (!gl::allocate_surfaces()) return gl::fail() ? 1 : 0;
    surf_state.raw_fbo = gl::make_fbo(surf_state.raw_tex, 0);
    if (!surf_state.raw_fbo) return gl::fail() ? 1 : 0;
    if (!gl::build_programs()) return gl::fail() ? 1 : 0;
    gl::create_arrays();

    // Units 0 and 2 hold the raw texture and unit 1 the scaled surface; the stencil rebuild
    // borrows unit 1 and restores it.
    p_glActiveTexture(GL_TEXTURE0);
    p_glBindTexture(GL_TEXTURE_2D, surf_state.raw_tex);
    p_glActiveTexture(GL_TEXTURE0 + 1);
    p_glBindTexture(GL_TEXTURE_2D, surf_state.hr_tex);
    p_glActiveTexture(GL_TEXTURE0 + 2);
    p_glBindTexture(GL_TEXTURE_2D, surf_state.raw_tex);
    p_glActiveTexture(GL_TEXTURE0);
    gl::banks_reset();

    // The scaled surface starts with undefined colour, so it is cleared before coh_reset loads the
    // CPU copy into it, if one is attached.
    p_glBindFramebuffer(GL_FRAMEBUFFER, surf_state.hr_fbo);
    p_glDisable(GL_SCISSOR_TEST);
    p_glClearColor(0, 0, 0, 0);
    p_glClearStencil(0);
    p_glStencilMask(0xFF);
    p_glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    gl::coh_reset();
    // Set after the last step that can fail, since read-backs and peeks test this flag before
    // touching the surfaces.
    ctx_state.raster_ok = true;
    gr_register_gl_backend(&GL_BACKEND);
    // Registered by address, so the table is static and outlives this call.
    static const GrGlHooks hooks{&GL_BACKEND,
                                 gl::make_current,
                                 gl::rebind_vram,
                                 gl::exec_other,
                                 gl::threaded_allowed,
                                 gl_renderer_pgxp_render_wanted,
                                 gl_renderer_get_pgxp_depth,
                                 gl::projective_supported,
                                 gl_renderer_draw_projected_triangle,
                                 gl::wide_state,
                                 gl::rth_frame_cost,
                                 gl_renderer_set_pgxp_depth_selective};
    gr_register_gl_hooks(&hooks);
    gl::dyn_context_ready();
    if (gl::hiw_on())
        PSX_I(MAIN,
              "GL GPU pipeline ready (VRAM at 1x, displayed area at %dx, mask-bit stencil, texture "
              "window, GPU copy/upload)\n",
              gl::out_scale());
    else
        PSX_I(MAIN,
              "GL GPU pipeline ready (internal scale %dx, mask-bit stencil, texture window, GPU "
              "copy/upload)\n",
              ctx_state.scale);
    PSX_I(MAIN, "GL textured batching = %s\n", gl_batch_policy_name());
    return 1;
}

// The hidden 64 by 64 window exists to give the context something to attach to; rendering goes to
// the VRAM surfaces, whose size does not depend on it.
int gl_renderer_open_offscreen(int scale) {
    if (ctx_state.ctx) return ctx_state.raster_ok ? 1 : 0;
    if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        PSX_E(MAIN, "GL context creation failed (%s)\n", SDL_GetError());
        return 0;
    }
    gl_renderer_configure_attributes();
    SDL_Window* w = SDL_CreateWindow("psxvantro", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 64, 64,
                                     SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!w) {
        PSX_E(MAIN, "GL context creation failed (%s)\n", SDL_GetError());
        return 0;
    }
    gl_renderer_set_requested_scale(scale);
    // The window was made here, so it is destroyed here, and win is cleared so that nothing keeps
    // the dead pointer.
    if (!gl_renderer_init_context(w)) {
        SDL_DestroyWindow(w);
        ctx_state.win = nullptr;
        return 0;
    }
    // Tells shutdown to destroy the window; one passed to gl_renderer_init_context belongs to its
    // caller.
    ctx_state.own_window = true;
    return 1;
}

// Everything that needs GL comes before the context is deleted, and what follows merely forgets
// names and state. The window goes after its context.
void gl_renderer_shutdown(void) {
    // The render thread hands the context and VRAM back first.
    gr_render_thread_stop();
    if (gl::present_shutdown) gl::present_shutdown();
    gr_register_gl_hooks(nullptr);
    gr_register_gl_backend(nullptr);
    if (ctx_state.ctx) {
        // Drawing that exists only on the GPU would be lost with the context, so it is read back
        // while that is still current.
        if (ctx_state.raster_ok) gl::ensure_cpu_all();
        gl::wide_free_targets();
        gl::hiw_free_tiles();
        gl::hd_release_gl();
        // The CPU copy is whole again: the software rasteriser carries on.
        if (gr_backend() == 1) gr_set_backend(0);
        SDL_GL_MakeCurrent(ctx_state.win, nullptr);
        SDL_GL_DeleteContext(static_cast<SDL_GLContext>(ctx_state.ctx));
        ctx_state.ctx = nullptr;
    }
    gl_api_clear();
    gl::banks_reset();  // their textures went with the context
    gl::dyn_context_lost();
    gl::wide_context_lost();
    gl::hiw_context_lost();
    gl::rth_cost_context_lost();
    gl::pass_context_lost();
    gl::stereo_context_lost();
    gl::marks_context_lost();
    if (ctx_state.own_window && ctx_state.win) SDL_DestroyWindow(ctx_state.win);
    ctx_state.own_window = false;
    ctx_state.win = nullptr;
    ctx_state.raster_ok = false;
    batch_state.verts.clear();
    gl::upload_queue_drop();  // the CPU copy holds those words
    surf_state.up_tex = surf_state.raw_pbo = 0;
    // The names died with the context. Zeroing them keeps a later context from using or deleting
    // objects that merely share the number.
    surf_state.raw_tex = surf_state.raw_fbo = surf_state.hr_tex = surf_state.hr_rb = surf_state.hr_fbo =
        surf_state.scratch_tex = surf_state.scratch_fbo = 0;
    prog_state.prim_prog = prog_state.upload_prog = prog_state.pack_prog = prog_state.copy_prog =
        prog_state.stencil_prog = 0;
    prog_state.prim_vao = prog_state.prim_vbo = prog_state.empty_vao = 0;
}

int gl_renderer_ready(void) { return ctx_state.ctx && ctx_state.raster_ok ? 1 : 0; }
uint64_t gl_renderer_wide_triangle_recovery_count(void) { return gl::wide_recovery_count(); }
int gl_renderer_scale(void) { return ctx_state.scale; }
int gl_renderer_output_scale(void) { return gl::out_scale(); }
int gl_renderer_hires_window(void) { return gl::hiw_on() ? 1 : 0; }

// A native-wide picture is a texture of the wanted width at the scale: where
// the GPU cannot hold that many columns the aspect narrows to what fits.
int gl_renderer_fit_wide_aspect(int native_w, int* num, int* den) {
    // Returns 1 when the aspect was changed and 0 when it was left as it was, be it because it
    // fits or because the input or limit is unusable.
    if (ctx_state.max_dim <= 0 || !ctx_state.raster_ok || !num || !den || native_w <= 0) return 0;
    const int scale = std::max({gl::out_scale(), ctx_state.scale, 1});
    // The number of native columns one texture can hold. If even the 512 rows do not fit at this
    // scale, 1 forces the 4:3 result below.
    const int64_t cap = int64_t(512) * scale > ctx_state.max_dim ? 1 : std::max(1, ctx_state.max_dim / scale);
    int64_t wanted = native_w;
    const int64_t n = *num, d = *den;
    // An aspect wider than 4:3 adds equal columns on both sides, rounded to the nearest. For 320
    // at 16:9 that is (320 * 12 + 36) / 72 = 53 a side, so 426 in all.
    if (n > 0 && d > 0 && 3 * n > 4 * d)
        wanted = native_w + 2 * ((int64_t(native_w) * (3 * n - 4 * d) + 4 * d) / (8 * d));
    if (wanted <= cap) return 0;
    // No room is left beyond the native width, so the picture falls back to plain 4:3.
    if (cap - 1 <= native_w) {
        *num = 4, *den = 3;
        return 1;
    }
    // Aims one column under the cap to leave room for rounding. With 320 columns and a cap of 512
    // the ratio is 2044 to 960; Euclid's loop finds 4, giving 511:240, and the width formula above
    // then yields exactly 512.
    int64_t a = 4 * (cap - 1), b = 3 * int64_t(native_w);
    int64_t x = a, y = b;
    while (y) {
        const int64_t t = x % y;
        x = y;
        y = t;
    }
    *num = int(a / x), *den = int(b / x);
    return 1;
}

}  // extern "C"
