// The presentation GPU: a second drawing path over the renderer's own
// primitive program that draws a frame described elsewhere (triangles over a
// table of states) into a surface of its own, textured from snapshots of the
// raw VRAM texture. Snapshots live in two reference-counted pools; a copy of
// an unchanged VRAM is shared, not made again. Every GL state the unit
// touches is saved and put back, so the renderer's assumptions hold.
#include <SDL.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/env_registry.h"
#include "gpu/gpu_backend.h"
#include "gpu/render_ring.h"
#include "present/frame/plat_openxr.h"
#include "present/opengl/gl_present.h"
#include "present/opengl/gl_present_display_rate.h"
#include "present/opengl/gl_present_internal.h"
#include "psx_png_stored.h"
#include "present/frame/present.h"
#include "present/scene/presentation.h"

namespace {

using gl::PrimVertex;

// GL enum values the unit needs under its own names. Most are glGet queries that state_save uses
// to read the current state; kPackTarget and kUnpackTarget are buffer binding points, and the last
// two are the glClientWaitSync results that count as finished.
constexpr GLenum kDrawFb = 0x8CA6, kReadFb = 0x8CAA, kVaoBinding = 0x85B5, kArrayBinding = 0x8894,
                 kActiveTexture = 0x84E0, kViewport = 0x0BA2, kScissorBox = 0x0C10, kColorMask = 0x0C23,
                 kDepthWrite = 0x0B72, kDepthFuncQ = 0x0B74, kStencilFuncQ = 0x0B92, kStencilRef = 0x0B97,
                 kStencilValueMask = 0x0B93, kStencilWriteMask = 0x0B98, kStencilFail = 0x0B94,
                 kStencilPassDepthFail = 0x0B95, kStencilPassDepthPass = 0x0B96, kStencilClear = 0x0B91,
                 kBlendSrcRgb = 0x80C9, kBlendDstRgb = 0x80C8, kBlendSrcA = 0x80CB, kBlendDstA = 0x80CA,
                 kBlendEqRgb = 0x8009, kBlendEqA = 0x883D, kPackTarget = 0x88EB, kUnpackTarget = 0x88EC,
                 kPackBinding = 0x88ED, kUnpackBinding = 0x88EF, kRenderbufferBinding = 0x8CA7,
                 kFramebufferSrgb = 0x8DB9, kRasterizerDiscard = 0x8C89, kAlreadySignaled = 0x911A,
                 kConditionSatisfied = 0x911C;

// Both pools have a fixed size and nothing is evicted: once every slot of a pool is referenced, a
// new snapshot gets id 0. kMaxPending limits the queued asynchronous captures of each kind
// separately.
constexpr int kVersions = 16, kHistory = 64, kMaxPending = 4;
// kBatchMax counts triangles, so one batched draw carries at most 128 * 3 = 384 vertices.
constexpr uint32_t kMaxStates = 65536, kMaxTriangles = 262144, kBatchMax = 128;
constexpr uint16_t kOpCapture = 43;
// A reference count that reaches this value stays there. Retain and sharing refuse to raise it and
// release does not lower it, so the count can't wrap to 0 and make a slot in use look free.
constexpr uint32_t kSaturated = 0xFFFFFFFFu;

// refs decides whether a slot is free. A slot at 0 keeps its old id, epoch, texture and
// framebuffer, so the GL objects can be reused; code that looks a snapshot up must therefore test
// refs as well as id.
struct Slot {
    uint64_t id = 0, epoch = 0;
    GLuint tex = 0, fbo = 0;
    uint32_t refs = 0;
};

struct Pgpu {
    void* ctx = nullptr;  // the context the names below belong to
    Slot versions[kVersions], history[kHistory];
    // Shared by both pools and never set back, not even when the context changes, so an id names
    // one snapshot only and a stale one can't match a later picture.
    uint64_t next_id = 1;
    GLuint fbo = 0, color = 0, stencil = 0, vao = 0, vbo = 0;
    int scale = 0;
    bool output = false, marks = false;
    // Moves on each finished render and each time the surface is rebuilt. It starts at 1, which
    // leaves 0 free to mean that there is no output.
    uint64_t output_version = 1;
    GLsync fence = nullptr;
    PgpuProvider provider = nullptr;
    void* provider_user = nullptr;
    int wide_w = 0, wide_off = 0;
    bool in_provider = false;
    PgpuDisplayPrepareFn display_prepare = nullptr;
    PgpuHistoryShutdownFn history_preserve = nullptr;
    // Raised by the thread that queues a capture and lowered by the one that replays it, hence
    // atomic.
    std::atomic<int> pending_history{0}, pending_captures{0};
    std::atomic<uint64_t> st[7] = {};  // renders, tris, draws, stencil images, depth clears, singles, semis
    bool sep_looked = false, sep_ok = false;
    std::vector<PrimVertex> verts;
};
Pgpu s;

// Indices into Pgpu::st, and so also the order in which psx_presentation_gpu_stats hands the seven
// counters out.
enum Stat { kRenders, kTris, kDraws, kStencilImages, kDepthClears, kSingles, kSemis };

// ---- GL state save and restore ----------------------------------------

struct Saved {
    // tex holds the 2D bindings of units 0 to 2. The pixel-store settings are not kept here, so
    // each function that reads pixels sets the pack alignment back to 4 itself.
    GLint draw_fb, read_fb, prog, vao, array, active, tex[3], viewport[4], scissor[4], colour_mask[4], depth_mask,
        depth_func, stencil_func, stencil_ref, stencil_vmask, stencil_wmask, stencil_fail, stencil_zfail, stencil_zpass,
        stencil_clear, blend[4], eq[2], pack, unpack, rb;
    GLboolean on[7];
};
// Saved::on is indexed by position in this table. Saving and restoring both walk it, so a
// capability added here also needs the array and both loops made longer.
const GLenum kCaps[7] = {GL_BLEND,     GL_STENCIL_TEST,  GL_DEPTH_TEST,     GL_SCISSOR_TEST,
                         GL_CULL_FACE, kFramebufferSrgb, kRasterizerDiscard};

// Pairs with state_restore around every piece of GL work in this unit. The active unit is read
// before the loop, because the loop has to switch units to ask for each binding, and is put back
// after it.
void state_save(Saved& v) {
    p_glGetIntegerv(kDrawFb, &v.draw_fb);
    p_glGetIntegerv(kReadFb, &v.read_fb);
    p_glGetIntegerv(GL_CURRENT_PROGRAM, &v.prog);
    p_glGetIntegerv(kVaoBinding, &v.vao);
    p_glGetIntegerv(kArrayBinding, &v.array);
    p_glGetIntegerv(kActiveTexture, &v.active);
    for (int i = 0; i < 3; i++) {
        p_glActiveTexture(GL_TEXTURE0 + i);
        p_glGetIntegerv(GL_TEXTURE_BINDING_2D, &v.tex[i]);
    }
    p_glActiveTexture(GLenum(v.active));
    p_glGetIntegerv(kViewport, v.viewport);
    p_glGetIntegerv(kScissorBox, v.scissor);
    p_glGetIntegerv(kColorMask, v.colour_mask);
    p_glGetIntegerv(kDepthWrite, &v.depth_mask);
    p_glGetIntegerv(kDepthFuncQ, &v.depth_func);
    p_glGetIntegerv(kStencilFuncQ, &v.stencil_func);
    p_glGetIntegerv(kStencilRef, &v.stencil_ref);
    p_glGetIntegerv(kStencilValueMask, &v.stencil_vmask);
    p_glGetIntegerv(kStencilWriteMask, &v.stencil_wmask);
    p_glGetIntegerv(kStencilFail, &v.stencil_fail);
    p_glGetIntegerv(kStencilPassDepthFail, &v.stencil_zfail);
    p_glGetIntegerv(kStencilPassDepthPass, &v.stencil_zpass);
    p_glGetIntegerv(kStencilClear, &v.stencil_clear);
    p_glGetIntegerv(kBlendSrcRgb, &v.blend[0]);
    p_glGetIntegerv(kBlendDstRgb, &v.blend[1]);
    p_glGetIntegerv(kBlendSrcA, &v.blend[2]);
    p_glGetIntegerv(kBlendDstA, &v.blend[3]);
    p_glGetIntegerv(kBlendEqRgb, &v.eq[0]);
    p_glGetIntegerv(kBlendEqA, &v.eq[1]);
    p_glGetIntegerv(kPackBinding, &v.pack);
    p_glGetIntegerv(kUnpackBinding, &v.unpack);
    p_glGetIntegerv(kRenderbufferBinding, &v.rb);
    for (int i = 0; i < 7; i++) v.on[i] = gl::glcap_enabled(kCaps[i]);
}

// Every early return after state_save has to pass through here too. The active unit is set only
// after the three texture bindings, since binding them moves it.
void state_restore(const Saved& v) {
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(v.draw_fb));
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(v.read_fb));
    p_glUseProgram(GLuint(v.prog));
    p_glBindVertexArray(GLuint(v.vao));
    p_glBindBuffer(GL_ARRAY_BUFFER, GLuint(v.array));
    for (int i = 0; i < 3; i++) {
        p_glActiveTexture(GL_TEXTURE0 + i);
        p_glBindTexture(GL_TEXTURE_2D, GLuint(v.tex[i]));
    }
    p_glActiveTexture(GLenum(v.active));
    p_glViewport(v.viewport[0], v.viewport[1], v.viewport[2], v.viewport[3]);
    p_glScissor(v.scissor[0], v.scissor[1], v.scissor[2], v.scissor[3]);
    p_glColorMask(GLboolean(v.colour_mask[0]), GLboolean(v.colour_mask[1]), GLboolean(v.colour_mask[2]),
                  GLboolean(v.colour_mask[3]));
    p_glDepthMask(GLboolean(v.depth_mask));
    p_glDepthFunc(GLenum(v.depth_func));
    p_glStencilFunc(GLenum(v.stencil_func), v.stencil_ref, GLuint(v.stencil_vmask));
    p_glStencilMask(GLuint(v.stencil_wmask));
    p_glStencilOp(GLenum(v.stencil_fail), GLenum(v.stencil_zfail), GLenum(v.stencil_zpass));
    p_glClearStencil(v.stencil_clear);
    p_glBlendFuncSeparate(GLenum(v.blend[0]), GLenum(v.blend[1]), GLenum(v.blend[2]), GLenum(v.blend[3]));
    p_glBlendEquationSeparate(GLenum(v.eq[0]), GLenum(v.eq[1]));
    p_glBindBuffer(kPackTarget, GLuint(v.pack));
    p_glBindBuffer(kUnpackTarget, GLuint(v.unpack));
    p_glBindRenderbuffer(GL_RENDERBUFFER, GLuint(v.rb));
    for (int i = 0; i < 7; i++) {
        if (v.on[i]) gl::glcap_enable(kCaps[i]);
        else gl::glcap_disable(kCaps[i]);
    }
}

// ---- Drawing possible ---------------------------------------------------

// Names of an earlier context died with it.
void forget_context_names(void) {
    // The names are dropped without glDelete calls: in a new context the same numbers may belong
    // to other objects. Ids that callers still hold stop resolving, because the slots are now
    // empty.
    for (auto& sl : s.versions) sl = Slot{};
    for (auto& sl : s.history) sl = Slot{};
    s.fbo = s.color = s.stencil = s.vao = s.vbo = 0;
    s.scale = 0;
    s.output = s.marks = false;
    s.fence = nullptr;
    s.sep_looked = s.sep_ok = false;
}

// The gate in front of the GL work, and also the place where a change of context is noticed. It
// must run before any stored name is used, as it clears names from another context and sets the
// renderer's shutdown hook. The answer about the stencil entry points is kept until the context
// changes.
bool drawing_possible(void) {
    if (!gl::context().ctx || !gl::context().raster_ok || gr_backend() != 1) return false;
    if (s.ctx != gl::context().ctx) {
        forget_context_names();
        s.ctx = gl::context().ctx;
        gl::present_shutdown = glp::present_shutdown_all;
    }
    if (!s.sep_looked) {
        // The per-face stencil entry points are part of 2.0; a driver that
        // cannot give them is one we do not draw on.
        s.sep_looked = true;
        s.sep_ok = SDL_GL_GetProcAddress("glStencilFuncSeparate") && SDL_GL_GetProcAddress("glStencilMaskSeparate") &&
            SDL_GL_GetProcAddress("glStencilOpSeparate");
    }
    return s.sep_ok;
}

// Entry points such as render, retain and release call this before they read the shared state or
// touch GL. A new entry point that does either should keep that order.
void take(const char* label) { gr_render_thread_take(label); }

// ---- Snapshot pools -----------------------------------------------------

// Any change to the raw VRAM texture moves one of these counters, so their
// sum names its contents.
uint64_t raw_epoch(void) {
    // Works as long as the counters only grow. With 10 draws and 2 uploads the sum is 12, and one
    // more upload makes it 13, so a slot marked 12 is no longer shared. If a counter went back, an
    // old sum could return for different contents.
    const auto& c = gl::stats();
    return c.draws.load() + c.fills.load() + c.copies.load() + c.uploads.load() + c.packs.load();
}

// Searches both pools, so callers need not know which one an id came from. Id 0 and ids whose last
// reference is gone give null.
Slot* find_slot(uint64_t id) {
    if (!id) return nullptr;
    for (auto& sl : s.versions)
        if (sl.id == id && sl.refs) return &sl;
    for (auto& sl : s.history)
        if (sl.id == id && sl.refs) return &sl;
    return nullptr;
}

// Returns a snapshot id that carries one reference for the caller, or 0. Two calls at epoch 40
// give the same id with refs 2, and both callers must release it. At epoch 41 the first
// unreferenced slot is overwritten and gets a new id.
uint64_t snapshot_pool(Slot* pool, int n) {
    if (!drawing_possible()) return 0;
    // Queued draws and unpacked changes have to reach the raw texture before the epoch is read.
    // Otherwise the copy would lack them, and the epoch would name contents that are about to
    // change.
    gl::batch_flush();
    gl::pack_dirty_now();
    const uint64_t epoch = raw_epoch();
    for (int i = 0; i < n; i++) {
        Slot& sl = pool[i];
        // Only a slot still in use is shared. One whose last reference is gone is not revived,
        // even when its epoch matches; the VRAM is copied again under a new id.
        if (sl.id && sl.refs && sl.epoch == epoch) {
            if (sl.refs == kSaturated) return 0;
            sl.refs++;
            return sl.id;
        }
    }
    Slot* sl = nullptr;
    for (int i = 0; i < n && !sl; i++)
        if (!pool[i].refs) sl = &pool[i];
    // Every slot is held by someone, so the caller gets 0 and no snapshot is overwritten.
    if (!sl) return 0;
    Saved sv;
    state_save(sv);
    // Made on a slot's first use and kept after release, so later snapshots in it cost only the
    // blit. If the framebuffer below fails, the texture stays in the slot for the next attempt, as
    // refs is still 0.
    if (!sl->tex) sl->tex = gl::make_texture(GL_R16UI, 1024, 512, GL_RED_INTEGER, GL_UNSIGNED_SHORT);
    if (!sl->fbo) {
        sl->fbo = gl::make_fbo(sl->tex, 0);  // reports an incomplete one
        if (!sl->fbo) {
            state_restore(sv);
            return 0;
        }
    }
    // Blits obey the scissor test, so a rectangle left on by the renderer would cut the copy
    // short.
    p_glDisable(GL_SCISSOR_TEST);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, gl::surf().raw_fbo);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, sl->fbo);
    // Integer textures can only be blitted with GL_NEAREST. Source and target have the same size,
    // so each VRAM halfword is copied as it is.
    p_glBlitFramebuffer(0, 0, 1024, 512, 0, 0, 1024, 512, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    sl->epoch = epoch;
    sl->id = s.next_id++;
    sl->refs = 1;
    state_restore(sv);
    return sl->id;
}

// Deletes whatever the count says, so it is for shutdown only; ids still held by callers no longer
// resolve afterwards.
void delete_slot(Slot& sl) {
    if (sl.fbo) p_glDeleteFramebuffers(1, &sl.fbo);
    if (sl.tex) p_glDeleteTextures(1, &sl.tex);
    sl = Slot{};
}

// ---- Validation -------------------------------------------------------------

bool finite_f(float v) { return std::isfinite(v); }

// Checks one table entry against the ranges the drawing code relies on. semi is -1 for opaque or 0
// to 3 for a blend mode, and the area is inclusive and inside 1024 by 512. An area whose end lies
// before its start passes here, and render skips its triangles.
bool state_ok(const PgpuState& st) {
    if (st.semi < -1 || st.semi > 3 || st.filter > 3 || st.mode > 31 || st.texture_window > 0xFFFFF) return false;
    if (st.area_x0 < 0 || st.area_y0 < 0 || st.area_x1 > 1023 || st.area_y1 > 511) return false;
    if (st.u_min > 255 || st.v_min > 255 || st.u_max > 255 || st.v_max > 255) return false;
    if (st.mode & kPgpuTextured) {
        // Bits 7 and 8 of the texture page select the texel depth, and the value 3 is reserved:
        // 0x180 is refused, 0x100 passes. Page and palette are looked at only for textured states,
        // so others may leave them unset.
        if (((st.texture_page >> 7) & 3) == 3 || st.palette_x > 1023 || st.palette_y > 511) return false;
    }
    return true;
}

// q may be 0, which push_triangle turns into 1. z counts only when the triangle asks for depth,
// and must then be above 0. The finite tests come first because a NaN would slip through the
// comparisons with the limit.
bool vertex_ok(const PgpuVertex& v, bool depth) {
    constexpr double kLimit = 10000000.0;
    if (!std::isfinite(v.x) || !std::isfinite(v.y) || std::fabs(v.x) > kLimit || std::fabs(v.y) > kLimit) return false;
    if (!std::isfinite(v.q) || v.q < 0 || v.q > kLimit) return false;
    if (!finite_f(v.u) || !finite_f(v.v) || !finite_f(v.r) || !finite_f(v.g) || !finite_f(v.b) || !finite_f(v.unused))
        return false;
    if (depth && (!finite_f(v.z) || !(v.z > 0) || v.z > kLimit)) return false;
    return true;
}

// The frame's shape and values; live snapshots are checked apart (they need
// the pools, the rest does not).
bool validate_shape(const PgpuTriangle* tris, uint32_t n, const PgpuState* states, uint32_t ns) {
    // A frame without triangles is valid even with null tables, and then just clears the surface.
    // States that no triangle uses are not checked. The index is compared with ns before the state
    // is read.
    if (ns > kMaxStates) return false;
    if (!n) return true;
    if (n > kMaxTriangles || !tris || !states) return false;
    for (uint32_t i = 0; i < n; i++) {
        const PgpuTriangle& t = tris[i];
        if (t.state >= ns || !state_ok(states[t.state])) return false;
        const bool depth = (t.flags & (kPgpuDepthReset | kPgpuDepth)) != 0;
        for (const auto& v : t.v)
            if (!vertex_ok(v, depth)) return false;
    }
    return true;
}

// Indexes the state table without a bounds check, so validate_shape must have accepted the frame
// first.
bool snapshots_live(const PgpuTriangle* tris, uint32_t n, const PgpuState* states) {
    for (uint32_t i = 0; i < n; i++) {
        const PgpuState& st = states[tris[i].state];
        if ((st.mode & kPgpuTextured) && !find_slot(st.snapshot)) return false;
    }
    return true;
}

// ---- Rendering --------------------------------------------------------------

float depth_near(void) {
    // Read once, on first use, so later changes to the variable have no effect. Text that is not a
    // number parses as 0 and, like a negative value, falls back to 1024.
    static const float near_z = [] {
        const char* e = psx_env_get("PSX_PGXP_DEPTH_NEAR");
        const float v = e ? float(std::atof(e)) : 1024.0f;
        return v > 0 ? v : 1024.0f;
    }();
    return near_z;
}

// Picks the mode that is handed to the renderer's depth_begin and depth_end; 0 means no depth.
// Semi-transparent triangles always get 0, and a reset gives 3 whatever the depth setting says.
// Otherwise the nearest vertex decides: with the default limit, depths 900, 2000 and 3000 give 0
// because 900 is below 1024.
int depth_mode(const PgpuTriangle& t, const PgpuState& st) {
    if (st.semi >= 0) return 0;
    if (t.flags & kPgpuDepthReset) return 3;
    if ((t.flags & kPgpuDepth) && gl::settings().pgxp_depth) {
        const float zmin = std::fmin(t.v[0].z, std::fmin(t.v[1].z, t.v[2].z));
        return zmin >= depth_near() ? 1 : 0;
    }
    return 0;
}

float mean_z(const PgpuTriangle& t) { return (t.v[0].z + t.v[1].z + t.v[2].z) / 3.0f; }

// Makes the surface for scale n, or keeps the one that already fits. The new objects are complete
// before the old ones are deleted, so a failure leaves the previous output intact. This changes
// texture and renderbuffer bindings, so the caller must have saved the state.
bool ensure_output(int n) {
    if (s.fbo && s.scale == n) return true;
    GLint max_tex = 0;
    p_glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_tex);
    // Testing the width is enough, as the height is half of it. With a limit of 16384, scale 16
    // just fits and 17 would need 17408.
    if (n < 1 || (max_tex > 0 && 1024 * n > max_tex)) return false;
    const GLuint colour = gl::make_texture(GL_RGBA8, 1024 * n, 512 * n, GL_RGBA, GL_UNSIGNED_BYTE);
    GLuint rb = 0;
    p_glGenRenderbuffers(1, &rb);
    p_glBindRenderbuffer(GL_RENDERBUFFER, rb);
    p_glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, 1024 * n, 512 * n);
    const GLuint fbo = gl::make_fbo(colour, rb);  // reports an incomplete one
    if (!fbo) {
        p_glDeleteTextures(1, &colour);
        p_glDeleteRenderbuffers(1, &rb);
        return false;
    }
    // The fence belongs to the picture that is about to be deleted. The version moves below for
    // the same reason: nobody may take the new, still undrawn surface for the old picture.
    if (s.fence && p_glDeleteSync) p_glDeleteSync(s.fence);
    s.fence = nullptr;
    if (s.fbo) p_glDeleteFramebuffers(1, &s.fbo);
    if (s.color) p_glDeleteTextures(1, &s.color);
    if (s.stencil) p_glDeleteRenderbuffers(1, &s.stencil);
    s.output_version++;
    s.output = false;
    s.fbo = fbo, s.color = colour, s.stencil = rb, s.scale = n;
    return true;
}

void ensure_buffers(void) {
    // Returns without binding anything when the objects exist, so render binds the vertex array
    // and the buffer itself afterwards.
    if (s.vao) return;
    p_glGenVertexArrays(1, &s.vao);
    p_glGenBuffers(1, &s.vbo);
    p_glBindVertexArray(s.vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, s.vbo);
    const GLsizei stride = sizeof(PrimVertex);
    for (GLuint i = 0; i < 5; i++) p_glEnableVertexAttribArray(i);
    p_glVertexAttribPointer(0, 2, GL_FLOAT, 0, stride, reinterpret_cast<void*>(offsetof(PrimVertex, x)));
    p_glVertexAttribPointer(1, 2, GL_FLOAT, 0, stride, reinterpret_cast<void*>(offsetof(PrimVertex, u)));
    p_glVertexAttribPointer(2, 3, GL_FLOAT, 0, stride, reinterpret_cast<void*>(offsetof(PrimVertex, r)));
    // Four floats are read from flags onward, and two from q in the next call, so these attributes
    // run on into the fields that follow. Reordering PrimVertex would feed the program wrong
    // values.
    p_glVertexAttribPointer(3, 4, GL_FLOAT, 0, stride, reinterpret_cast<void*>(offsetof(PrimVertex, flags)));
    p_glVertexAttribPointer(4, 2, GL_FLOAT, 0, stride, reinterpret_cast<void*>(offsetof(PrimVertex, q)));
}

// One triangle as three of the renderer's primitive vertices: colours in its
// 5-bit units (16 leaves a texel unmodulated), flags as the decoder sets them.
void push_triangle(const PgpuTriangle& t, const PgpuState& st, int dmode) {
    // Page, palette, texture window and flags travel in every vertex, not in uniforms. This is
    // what lets render put triangles with different states of that kind into one draw.
    const bool textured = (st.mode & kPgpuTextured) != 0;
    int flags = textured ? gl::kFlagTextured : 0;
    if (st.semi >= 0) flags |= gl::kFlagSemi | (st.semi << gl::kFlagModeShift);
    if (st.mode & kPgpuSetMask) flags |= gl::kFlagMaskSet;
    const bool raw = textured && (st.mode & kPgpuRaw);
    if (raw) flags |= gl::kFlagRaw;
    // The state marks what the draw mode dithers; a raw texture never is.
    if ((st.mode & kPgpuDither) && !raw) flags |= gl::kFlagDither;
    const bool affine = (t.flags & kPgpuAffine) != 0;
    for (const auto& v : t.v) {
        PrimVertex pv;
        pv.x = float(v.x), pv.y = float(v.y);
        pv.u = v.u, pv.v = v.v;
        // An input of 128/255 gives 16, the neutral value, and 1.0 gives 31.875.
        pv.r = v.r * 255.0f / 8.0f, pv.g = v.g * 255.0f / 8.0f, pv.b = v.b * 255.0f / 8.0f;
        pv.flags = float(flags);
        pv.page = float(st.texture_page & 0x1FF);
        // The palette position becomes one number: x 320, y 480 gives 480 * 1024 + 320 = 491840.
        // The largest, 524287, is still exact in a float, and so is the widest texture window of
        // 0xFFFFF.
        pv.clut = float(st.palette_y * 1024 + st.palette_x);
        pv.twin = float(st.texture_window);
        // An equal q at all three corners makes the texture mapping affine, so 1 serves both the
        // affine flag and a missing q.
        pv.q = (affine || v.q <= 0) ? 1.0f : float(v.q);
        // Without a depth mode z is replaced by 0, since validation does not look at the z of a
        // triangle that asks for no depth.
        pv.z = dmode ? v.z : 0.0f;
        s.verts.push_back(pv);
    }
}

// The mask bit in stencil bit 0: a checking pass draws only where it is
// clear; the pass leaves the bit it writes.
void mask_stencil(bool check, bool writes) {
    // When checking, a pixel at 0 is drawn and, if the pass writes the mask, goes to 1; later
    // checking passes then fail there. Without the check every pixel is drawn and the bit is
    // replaced by 1 or 0, so an unmasked draw also clears an older mark.
    gl::glcap_enable(GL_STENCIL_TEST);
    p_glStencilMask(0x01);
    if (check) {
        p_glStencilFunc(GL_EQUAL, 0, 0x01);
        p_glStencilOp(GL_KEEP, GL_KEEP, writes ? GL_INCR : GL_KEEP);
    } else {
        p_glStencilFunc(GL_ALWAYS, writes ? 1 : 0, 0x01);
        p_glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    }
}

// Pass 0 draws all texels at once, 1 those without STP and 2 those with it. The counter counts
// draw calls, so a textured triangle drawn in two passes adds 2.
void draw_pass(int stp_pass, GLsizei count) {
    p_glUniform1i(gl::progs().prim_uStpPass, stp_pass);
    p_glDrawArrays(GL_TRIANGLES, 0, count);
    s.st[kDraws]++;
}

// The batch's vertices drawn under the state of its first triangle.
void draw_run(const PgpuState& st, int dmode, bool stencil_frame, bool single) {
    // Uploads s.verts, draws them and leaves the list empty for the next run. It expects render to
    // have bound the surface, program, vertex array and buffer.
    const GLsizei count = GLsizei(s.verts.size());
    if (!count) return;
    p_glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(count * sizeof(PrimVertex)), s.verts.data(), GL_STREAM_DRAW);
    const int n = s.scale;
    p_glEnable(GL_SCISSOR_TEST);
    // The area's last column and row belong to it, hence the + 1. For x from 0 to 319 at scale 4
    // the box is 1280 pixels wide.
    p_glScissor(st.area_x0 * n, st.area_y0 * n, (st.area_x1 - st.area_x0 + 1) * n, (st.area_y1 - st.area_y0 + 1) * n);
    if (st.mode & kPgpuTextured) {
        // The same snapshot goes on units 2 and 0, and unit 0 is left active. validate has already
        // made sure that the id is live.
        const Slot* sl = find_slot(st.snapshot);
        p_glActiveTexture(GL_TEXTURE0 + 2);
        p_glBindTexture(GL_TEXTURE_2D, sl ? sl->tex : 0);
        p_glActiveTexture(GL_TEXTURE0);
        p_glBindTexture(GL_TEXTURE_2D, sl ? sl->tex : 0);
    }
    const bool check = (st.mode & kPgpuCheckMask) != 0, set = (st.mode & kPgpuSetMask) != 0;
    const bool semi = st.semi >= 0, subtract = st.semi == 2;
    const bool textured = (st.mode & kPgpuTextured) != 0;
    // Must be closed by depth_end with the same mode and count, after the last pass.
    gl::depth_begin(dmode, count);
    if (textured && single) {
        // Texels without STP are opaque, those with it blend and set the mask.
        gl::glcap_blend(false, false);
        if (stencil_frame) mask_stencil(check, set);
        else gl::glcap_disable(GL_STENCIL_TEST);
        draw_pass(1, count);
        gl::glcap_blend(semi, subtract);
        // The second pass marks the mask even when the state does not set it, because the texels
        // it draws carry the bit themselves.
        if (stencil_frame) mask_stencil(check, true);
        draw_pass(2, count);
    } else {
        // Reached by untextured triangles and by batches. Batches are opaque and occur only in
        // frames without mask checks, so one pass does for them.
        gl::glcap_blend(semi, subtract);
        if (stencil_frame) mask_stencil(check, set);
        else gl::glcap_disable(GL_STENCIL_TEST);
        draw_pass(0, count);
    }
    gl::depth_end(dmode, count);
    s.verts.clear();
}

void depth_clear(void) {
    // glClear obeys both the scissor box and the depth mask, so the box goes off and writing goes
    // on first. draw_run turns the scissor on again for itself.
    p_glDisable(GL_SCISSOR_TEST);
    p_glDepthMask(1);
    p_glClearDepth(1.0);
    p_glClear(GL_DEPTH_BUFFER_BIT);
    p_glDepthMask(0);
    s.st[kDepthClears]++;
}

// Draws a frame that has already been validated, in the given order. It clears the surface, scans
// the frame for what it needs, then walks the triangles in runs and ends with a new fence and
// output version. False means the surface could not be made, and an earlier output is then still
// valid.
bool render(const PgpuTriangle* tris, uint32_t nt, const PgpuState* states) {
    Saved sv;
    state_save(sv);
    // With a buffer bound here, GL would take the pointer of a texture upload as an offset into
    // that buffer.
    p_glBindBuffer(kUnpackTarget, 0);
    p_glActiveTexture(GL_TEXTURE0);
    const int n = gl::out_scale();
    if (!ensure_output(n)) {
        state_restore(sv);
        return false;
    }
    ensure_buffers();
    p_glBindFramebuffer(GL_FRAMEBUFFER, s.fbo);
    p_glViewport(0, 0, 1024 * n, 512 * n);
    for (GLenum c :
         {GLenum(GL_SCISSOR_TEST), GLenum(GL_DEPTH_TEST), GLenum(GL_CULL_FACE), kFramebufferSrgb, kRasterizerDiscard})
        p_glDisable(c);
    p_glDepthMask(0);
    // Clears obey the colour and stencil write masks, so both are opened before glClear.
    p_glColorMask(1, 1, 1, 1);
    p_glStencilMask(0xFF);
    p_glClearColor(0, 0, 0, 0);
    p_glClearStencil(0);
    p_glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    // The renderer's program in a neutral state for this surface.
    p_glUseProgram(gl::progs().prim_prog);
    // Half an output pixel less 1/64: 0.484375 at scale 1 and 0.109375 at scale 4.
    p_glUniform1f(gl::progs().prim_uShift, 0.5f / float(n) - 0.015625f);
    p_glUniform1f(gl::progs().prim_uXoff, 0.0f);
    p_glUniform1f(gl::progs().prim_uXhalf, 512.0f);
    p_glUniform1f(gl::progs().prim_uZbias, 0.0f);
    p_glUniform1i(gl::progs().prim_uCpersp, gl::settings().pgxp_cpersp);
    p_glBindVertexArray(s.vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, s.vbo);

    bool stencil_frame = false, any_depth = false;
    // This must be known before the first draw. A triangle that checks the mask depends on the
    // bits left by earlier ones, so a single checking state makes every draw of the frame keep the
    // stencil up to date, which also rules out batching.
    for (uint32_t i = 0; i < nt; i++) {
        const PgpuState& st = states[tris[i].state];
        if (st.mode & kPgpuCheckMask) stencil_frame = true;
        if (depth_mode(tris[i], st)) any_depth = true;
    }
    s.st[kRenders]++;
    s.st[kTris] += nt;
    if (stencil_frame) s.st[kStencilImages]++;
    if (any_depth) depth_clear();
    const float threshold = gl::settings().pgxp_depth_threshold;
    bool depth_written = false;
    float last_mean = 0;
    // A depth triangle clears first after a break or a jump in depth.
    auto depth_step = [&](const PgpuTriangle& t, int dmode) {
        // Only a step away from the viewer counts. With a threshold of 3000 and a last mean of
        // 2000, a triangle at 5200 clears the depth buffer, while one at 4000 or at 500 does not.
        const bool jump = dmode && threshold > 0 && depth_written && mean_z(t) - last_mean >= threshold;
        // The break flag works on triangles without depth too. The buffer then counts as
        // unwritten, so a second break does not clear it again.
        if ((depth_written && (t.flags & kPgpuDepthBreak)) || jump) {
            depth_clear();
            depth_written = dmode != 0;
        } else if (dmode) {
            depth_written = true;
        }
        if (dmode) last_mean = mean_z(t);
    };
    s.verts.clear();
    for (uint32_t i = 0; i < nt;) {
        const PgpuTriangle& t0 = tris[i];
        const PgpuState& st = states[t0.state];
        const int dmode = depth_mode(t0, st);
        // Comes before the test for an empty area, so a break carried by a skipped triangle still
        // takes effect.
        depth_step(t0, dmode);
        if (st.area_x1 < st.area_x0 || st.area_y1 < st.area_y0) {
            i++;
            continue;
        }
        const bool textured = (st.mode & kPgpuTextured) != 0;
        const bool opaque = st.semi < 0;
        push_triangle(t0, st, dmode);
        uint32_t j = i + 1;
        // Only neighbouring opaque textured triangles are joined, so the drawing order stays as
        // given. They must share what draw_run sets once per run: snapshot, mask setting and area.
        // Page, palette and window may differ because they are in the vertices.
        if (textured && opaque && !stencil_frame) {
            while (j < nt && j - i < kBatchMax) {
                const PgpuTriangle& t = tris[j];
                const PgpuState& o = states[t.state];
                if (!(o.mode & kPgpuTextured) || o.semi >= 0 || o.snapshot != st.snapshot ||
                    ((o.mode ^ st.mode) & kPgpuSetMask) || o.area_x0 != st.area_x0 || o.area_y0 != st.area_y0 ||
                    o.area_x1 != st.area_x1 || o.area_y1 != st.area_y1 || (t.flags & kPgpuDepthBreak))
                    break;
                const int dm = depth_mode(t, o);
                if (dm != dmode) break;
                // A clear can't happen in the middle of a draw, so a triangle that would cause one
                // ends the batch and starts the next. Inside a batch depth_step therefore only
                // keeps the records up to date.
                if (dm && threshold > 0 && mean_z(t) - last_mean >= threshold) break;
                depth_step(t, dm);
                push_triangle(t, o, dm);
                j++;
            }
            draw_run(st, dmode, false, false);
        } else {
            // Counts triangles that took this path, not batches that happen to hold one triangle.
            s.st[kSingles]++;
            if (!opaque) s.st[kSemis]++;
            draw_run(st, dmode, stencil_frame, true);
        }
        i = j;
    }
    s.marks = false;  // no 3D marks are wanted by this build's post-processing
    if (p_glFenceSync) {
        // Only the newest picture's fence is kept. It is made after the last draw, so its signal
        // covers the whole frame.
        if (s.fence && p_glDeleteSync) p_glDeleteSync(s.fence);
        s.fence = p_glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    }
    s.output_version++;
    s.output = true;
    state_restore(sv);
    return true;
}

// The rectangle is in native pixels and the result in output pixels, so dst needs w * n * h * n *
// 4 bytes. Rows follow each other without padding.
bool read_output(uint8_t* dst, int x, int y, int w, int h, int n) {
    Saved sv;
    state_save(sv);
    p_glBindBuffer(kPackTarget, 0);
    p_glPixelStorei(GL_PACK_ALIGNMENT, 1);
    p_glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s.fbo);
    p_glReadPixels(x * n, y * n, w * n, h * n, GL_RGBA, GL_UNSIGNED_BYTE, dst);
    p_glPixelStorei(GL_PACK_ALIGNMENT, 4);
    state_restore(sv);
    return true;
}

// The old snapshot is released first, so its slot can take the new copy even when the pool is
// full. It is gone even if the copy fails, and the callback then receives 0.
void capture_now(PgpuSnapshotFn cb, void* user, uint64_t old_id, bool history) {
    if (old_id) psx_presentation_gpu_release(old_id);
    const uint64_t id = history ? snapshot_pool(s.history, kHistory) : psx_presentation_gpu_snapshot();
    cb(user, id);
}

// Returns 1 when the callback has run or the request is queued. On 0 the callback is not called
// and old_id is not released, so the caller still owns it.
int snapshot_async(PgpuSnapshotFn cb, void* user, uint64_t old_id, bool history) {
    if (!cb) return 0;
    if (rt_running() && !rt_held() && !rt_on_render_thread()) {
        std::atomic<int>& pending = history ? s.pending_history : s.pending_captures;
        if (pending.load() >= kMaxPending) return 0;
        glp::replay_install();
        // Three 8-byte words take bytes 0 to 23 and the flag 24 to 27, in a payload of 32.
        // presentation_gpu_capture_record reads the same layout, so both must change together.
        void* dst = rt_cmd_begin(kOpCapture, 0, 32);
        if (!dst) return 0;
        uint64_t words[3] = {uint64_t(reinterpret_cast<uintptr_t>(cb)), uint64_t(reinterpret_cast<uintptr_t>(user)),
                             old_id};
        const uint32_t flag = history ? 1 : 0;
        std::memcpy(dst, words, sizeof words);
        std::memcpy(static_cast<uint8_t*>(dst) + 24, &flag, 4);
        // Counted before the commit, because the render thread may run the record, and lower the
        // count, as soon as it is visible.
        pending++;
        rt_cmd_commit();
        rt_kick();
        return 1;
    }
    if (!drawing_possible()) return 0;
    // On this path the callback runs before the function returns, so the caller must be ready for
    // it by the time it makes the request.
    capture_now(cb, user, old_id, history);
    return 1;
}

}  // namespace

extern "C" {

void psx_presentation_gpu_set_provider(PgpuProvider provider, void* user) {
    take("presentation_provider");
    s.provider = provider;
    s.provider_user = provider ? user : nullptr;
}

// Gives real values only while presentation_gpu_source is inside the provider's call. At other
// times, or for a picture that is not wide, both outputs are 0 and so is the result.
int psx_presentation_gpu_wide_layout(int* width, int* offset) {
    if (width) *width = s.in_provider ? s.wide_w : 0;
    if (offset) *offset = s.in_provider ? s.wide_off : 0;
    return s.in_provider && s.wide_w ? 1 : 0;
}

// Asks the provider to draw and passes its picture on only if it fits this present exactly. On 0
// the output arguments are left untouched, and the caller has to show its own picture.
int presentation_gpu_source(int dx, int dy, int dw, int dh, int wide_w, int wide_off, int repeat, int32_t* rect,
                            uint32_t* fbo, uint32_t* texture, int* scale) {
    if (!s.provider || !drawing_possible() || psx_openxr_session_active()) return 0;
    const int show_w = wide_w ? wide_w : dw;
    if (show_w > 1024) return 0;
    s.wide_w = wide_w, s.wide_off = wide_w ? wide_off : 0;
    s.in_provider = true;
    // Tells the provider how pressing the present is: 0 for a first showing, 1 for a repeat, 2 for
    // a repeat while the host is late.
    const int late = !repeat ? 0 : (psx_present_host_late() ? 2 : 1);
    // The negative origin marks the rectangle as unfilled, so a provider that reports success
    // without setting it is turned down below.
    int32_t r[4] = {-1, -1, 0, 0};
    const int drawn = s.provider(s.provider_user, dx, dy, dw, dh, late, r);
    s.in_provider = false;
    s.wide_w = s.wide_off = 0;
    // The size must be the one asked for: with a display 320 wide and a wide layout of 427, only
    // 427 is accepted. The scale is compared because the output may date from before a change of
    // the renderer's scale.
    if (!drawn || !s.output || r[0] < 0 || r[1] < 0 || r[2] != show_w || r[3] != dh || r[1] + dh > 512 ||
        r[0] + show_w > 1024 || s.scale != gl::out_scale())
        return 0;
    if (rect) std::memcpy(rect, r, sizeof r);
    if (fbo) *fbo = s.fbo;
    if (texture) *texture = s.color;
    if (scale) *scale = s.scale;
    return 1;
}

int presentation_gpu_validate(const PgpuTriangle* tris, uint32_t n, const PgpuState* states, uint32_t ns) {
    // The order matters: the snapshot check uses state indices that only the shape check has
    // proved to be in range.
    return validate_shape(tris, n, states, ns) && snapshots_live(tris, n, states) ? 1 : 0;
}

int psx_presentation_gpu_render(const PgpuTriangle* tris, uint32_t n, const PgpuState* states, uint32_t ns) {
    take("presentation_render");
    // drawing_possible goes first because it empties the pools when the context has changed; ids
    // from the old context then fail validation.
    if (!drawing_possible() || !presentation_gpu_validate(tris, n, states, ns)) return 0;
    return render(tris, n, states) ? 1 : 0;
}

uint64_t psx_presentation_gpu_snapshot(void) {
    take("presentation_snapshot");
    return snapshot_pool(s.versions, kVersions);
}

int psx_presentation_gpu_snapshot_async(PgpuSnapshotFn callback, void* user) {
    return snapshot_async(callback, user, 0, false);
}

int psx_presentation_gpu_history_replace_async(uint64_t old_id, PgpuSnapshotFn callback, void* user) {
    return snapshot_async(callback, user, old_id, true);
}

// Counterpart of the queued path in snapshot_async. The pending count drops only after the
// callback has returned, so a request in progress still counts towards the limit.
void presentation_gpu_capture_record(const void* payload) {
    uint64_t words[3];
    uint32_t flag = 0;
    std::memcpy(words, payload, sizeof words);
    std::memcpy(&flag, static_cast<const uint8_t*>(payload) + 24, 4);
    auto cb = reinterpret_cast<PgpuSnapshotFn>(uintptr_t(words[0]));
    capture_now(cb, reinterpret_cast<void*>(uintptr_t(words[1])), words[2], flag != 0);
    (flag ? s.pending_history : s.pending_captures)--;
}

void psx_presentation_gpu_history_set_shutdown(PgpuHistoryShutdownFn callback) { s.history_preserve = callback; }

// Works only while somebody still holds a reference; an id whose count has reached 0 can't be
// brought back.
int psx_presentation_gpu_retain(uint64_t id) {
    take("presentation_retain");
    Slot* sl = find_slot(id);
    if (!sl || sl->refs == kSaturated) return 0;
    sl->refs++;
    return 1;
}

// Lowers the count only. The GL objects stay for the slot's next snapshot, and unknown ids, 0
// included, are ignored.
void psx_presentation_gpu_release(uint64_t id) {
    take("presentation_release");
    Slot* sl = find_slot(id);
    if (sl && sl->refs != kSaturated) sl->refs--;
}

// The buffer must hold 1024 * 512 halfwords, which is 1 MiB. Rows are packed without gaps.
int psx_presentation_gpu_snapshot_read_vram(uint64_t id, uint16_t* buffer) {
    take("history_export");
    if (!buffer || !drawing_possible()) return 0;
    const Slot* sl = find_slot(id);
    if (!sl) return 0;
    Saved sv;
    state_save(sv);
    p_glBindBuffer(kPackTarget, 0);
    p_glPixelStorei(GL_PACK_ALIGNMENT, 1);
    p_glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, sl->fbo);
    p_glReadPixels(0, 0, 1024, 512, GL_RED_INTEGER, GL_UNSIGNED_SHORT, buffer);
    p_glPixelStorei(GL_PACK_ALIGNMENT, 4);
    state_restore(sv);
    return 1;
}

uint64_t psx_presentation_gpu_output_version(void) {
    take("presentation_output_version");
    return s.output ? s.output_version : 0;
}

// Polls with a timeout of 0 and so never waits. A version overtaken by a newer render reports 0
// from then on, and without sync objects the current one counts as ready at once.
int psx_presentation_gpu_output_ready(uint64_t version) {
    take("presentation_output_ready");
    if (!s.output || version != s.output_version) return 0;
    if (!s.fence || !p_glClientWaitSync) return 1;
    const GLenum r = p_glClientWaitSync(s.fence, 0, 0);
    return r == kAlreadySignaled || r == kConditionSatisfied ? 1 : 0;
}

void psx_presentation_gpu_set_display_rate(PgpuDisplayPrepareFn callback) {
    take("presentation_display_rate");
    s.display_prepare = callback;
    glp::display_cancel();
}

PgpuDisplayPrepareFn presentation_gpu_display_hook(void** user) {
    if (user) *user = s.provider_user;
    return s.display_prepare;
}

int presentation_gpu_display_surface(uint32_t* texture) {
    if (texture) *texture = s.output ? s.color : 0;
    return s.output ? s.scale : 0;
}

void psx_presentation_gpu_acquire(void) { take("presentation_owner"); }

void psx_presentation_gpu_stats(uint64_t* out) {
    if (!out) return;
    for (int i = 0; i < 7; i++) out[i] = s.st[i].load();
}

// Gives native-size pixels whatever the output scale: 320 by 240 needs 320 * 240 * 4 = 307200
// bytes. The product is formed in 64 bits before it is compared with size.
int psx_presentation_gpu_read_rgba(uint8_t* buffer, uint64_t size, int x, int y, int w, int h) {
    take("presentation_read");
    if (!buffer || !drawing_possible() || !s.output || x < 0 || y < 0 || w < 1 || h < 1 || x + w > 1024 ||
        y + h > 512 || uint64_t(w) * uint64_t(h) * 4 > size)
        return 0;
    const int n = s.scale;
    if (n == 1) return read_output(buffer, x, y, w, h, 1) ? 1 : 0;
    // Native size from a larger output: one sample per native pixel.
    Saved sv;
    state_save(sv);
    const GLuint tex = gl::make_texture(GL_RGBA8, w, h, GL_RGBA, GL_UNSIGNED_BYTE);
    const GLuint fbo = gl::make_fbo(tex, 0);
    bool ok = fbo != 0;
    if (ok) {
        p_glDisable(GL_SCISSOR_TEST);
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s.fbo);
        p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
        // The GPU shrinks the rectangle to w by h first, so only native pixels are read back. The
        // scissor is off here as it would clip the blit.
        p_glBlitFramebuffer(x * n, y * n, (x + w) * n, (y + h) * n, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        p_glBindBuffer(kPackTarget, 0);
        p_glPixelStorei(GL_PACK_ALIGNMENT, 1);
        p_glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
        p_glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, buffer);
        p_glPixelStorei(GL_PACK_ALIGNMENT, 4);
        p_glDeleteFramebuffers(1, &fbo);
    }
    p_glDeleteTextures(1, &tex);
    state_restore(sv);
    return ok ? 1 : 0;
}

// Unlike the RGBA read, this keeps the internal scale: 320 by 240 at scale 4 becomes a 1280 by 960
// image. Alpha is dropped.
int psx_presentation_gpu_write_png(const char* path, int x, int y, int w, int h) {
    take("presentation_write_png");
    if (!path || w <= 0 || h <= 0 || x < 0 || y < 0 || x + w > 1024 || y + h > 512) return 0;
    if (!drawing_possible() || !s.output || s.scale < 1) return 0;
    const int n = s.scale, W = w * n, H = h * n;
    std::vector<uint8_t> rgba(size_t(W) * H * 4), rgb(size_t(W) * H * 3);
    if (!read_output(rgba.data(), x, y, w, h, n)) return 0;
    for (size_t i = 0, k = size_t(W) * H; i < k; i++)
        for (int c = 0; c < 3; c++) rgb[i * 3 + c] = rgba[i * 4 + c];
    return png_write_rgb_stored(path, rgb.data(), W, H) ? 1 : 0;
}

int psx_presentation_gpu_test_versions(void) { return 0; }

void presentation_gpu_shutdown(void) {
    // Runs before any slot is deleted, so the callback can still read the snapshots it wants to
    // keep.
    if (s.history_preserve) s.history_preserve();
    // Names are deleted only in the context that made them; for any other they are just forgotten
    // below.
    if (gl::context().ctx && s.ctx == gl::context().ctx) {
        if (s.fence && p_glDeleteSync) p_glDeleteSync(s.fence);
        for (auto& sl : s.versions) delete_slot(sl);
        for (auto& sl : s.history) delete_slot(sl);
        if (s.fbo) p_glDeleteFramebuffers(1, &s.fbo);
        if (s.color) p_glDeleteTextures(1, &s.color);
        if (s.stencil) p_glDeleteRenderbuffers(1, &s.stencil);
        if (s.vbo) p_glDeleteBuffers(1, &s.vbo);
        if (s.vao) p_glDeleteVertexArrays(1, &s.vao);
    }
    forget_context_names();
    // With no owner recorded, the next drawing_possible treats whatever context it finds as new.
    s.ctx = nullptr;
}

}  // extern "C"
