// The end of every drawn GL present: the overlay, screenshots and shot
// bursts, the hold capture, and the swap, either on this thread (with the
// frame queue bound and the vsync fallback) or handed to the present thread,
// which blits the finished slot to the window on a second, shared context.
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "common/env_registry.h"
#include "common/json_writer.h"
#include "common/log.h"
#include "gl/gl_renderer.h"
#include "gpu/gpu_backend.h"
#include "gpu/present_thread.h"
#include "present/opengl/gl_present.h"
#include "present/opengl/gl_present_display_rate.h"
#include "present/opengl/gl_present_internal.h"
#include "present/opengl/gl_present_post.h"
#include "psx_png_stored.h"
#include "present/frame/present.h"
#include "present/frame/present_telemetry.h"
#include "present/scene/presentation.h"
#include "psx_env_flag.h"
#include "psx_latency_ring.h"
#include "state/capture_cli.h"
#include "psx_env_number.h"

namespace glp {

namespace {

// The draw callback gets the user pointer and the window size at each swap. Either callback may be
// null, and both are tested before use.
struct Overlay {
    GlPresentOverlayFn draw = nullptr;
    int (*needs)(void*) = nullptr;
    void* user = nullptr;
};
Overlay s_overlay;

// length is the number of frames per request, 0 meaning single shots. Frames stay in memory until
// the burst ends, and they all share the one size w x h.
struct Burst {
    int read = 0, length = 0, index = 0, w = 0, h = 0;
    bool running = false, generated_only = false;
    std::string path;
    std::vector<std::vector<uint8_t>> frames;
};
Burst s_burst;

// The -1 values mean that the environment has not been read yet. fences holds the oldest swap
// first. gaps counts the milliseconds between swaps, with the last entry taking everything of 63
// ms or more.
struct SwapState {
    int queue_limit = -1;
    std::deque<GLsync> fences;
    uint64_t waits = 0, wait_us = 0, timeouts = 0;
    int slow_swaps = 0;
    int timing = -1;
    uint64_t last_swap_ms = 0;
    uint64_t gaps[64] = {};
};
SwapState s_swap;

// One picture on its way to the window. The render side raises gen when it makes the texture anew;
// pt_gen records which one the present thread's framebuffer is attached to.
struct PtSlot {
    GLuint tex = 0, rb = 0, fbo = 0;
    int w = 0, h = 0;
    uint32_t gen = 0;
    // The present thread's side: framebuffer objects are not shared.
    GLuint pt_fbo = 0;
    uint32_t pt_gen = 0;
};

// want is the request and running the actual state. tried limits the automatic start to one
// attempt per request, and raising interval_gen tells the present thread to set its swap interval
// again.
struct PresentThreadGl {
    bool want = false;
    int slots = 3;
    bool running = false, tried = false;
    SDL_GLContext ctx = nullptr;
    GLenum format = GL_RGBA8;
    PtSlot slot[4];
    int interval_gen = 0, pt_interval_gen = -1;
};
PresentThreadGl s_pt;

// The window (or the present-thread slot) as top-down RGB.
bool read_window(int w, int h, std::vector<uint8_t>* out) {
    std::vector<uint8_t> raw;
    // A failed allocation costs the picture, not the program: callers see false and report the
    // shot as failed.
    try {
        raw.resize(size_t(w) * size_t(h) * 3);
        out->resize(raw.size());
    } catch (const std::bad_alloc&) { return false; }
    bind_window_fb(GL_READ_FRAMEBUFFER);
    // RGB rows are packed without padding. At the default alignment of 4, a width of 1366 would
    // turn 4098 bytes into 4100 per row and overrun the buffer.
    p_glPixelStorei(GL_PACK_ALIGNMENT, 1);
    p_glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    p_glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, raw.data());
    p_glPixelStorei(GL_PACK_ALIGNMENT, 4);
    const size_t row = size_t(w) * 3;
    // GL returns the bottom row first, so the rows are copied in reverse order.
    for (int y = 0; y < h; y++) std::memcpy(out->data() + size_t(y) * row, raw.data() + size_t(h - 1 - y) * row, row);
    return true;
}

int burst_length(void) {
    // The environment is read on the first call only; shots_reread_env clears the flag to have it
    // read again.
    if (!s_burst.read) {
        s_burst.read = 1;
        const char* e = psx_env_get("PSX_PRESENT_SHOT_BURST");
        s_burst.length = e ? int(psx_env_number("PSX_PRESENT_SHOT_BURST", 0, 240, 0)) : 0;
        s_burst.generated_only = psx_env_on("PSX_PRESENT_SHOT_GENERATED");
    }
    return s_burst.length;
}

bool shots_generated_only(void) {
    // Called for its side effect, since it is what fills generated_only.
    burst_length();
    return s_burst.generated_only;
}

// Writes whatever frames were collected and answers the request once. An incomplete burst still
// leaves its files, but it is reported as failed, and so is one with a file that could not be
// written.
void burst_finish(bool complete) {
    bool ok = complete;
    char name[600];
    for (size_t i = 0; i < s_burst.frames.size(); i++) {
        // The fourth frame of a burst with the path "shot" becomes "shot_03_r_f0.png".
        std::snprintf(name, sizeof name, "%s_%02d_%c_f%llu.png", s_burst.path.c_str(), int(i), 'r', 0ull);
        if (png_write_rgb_stored(name, s_burst.frames[i].data(), s_burst.w, s_burst.h) != 1) ok = false;
    }
    s_burst.frames.clear();
    s_burst.index = 0;
    s_burst.running = false;
    p.bursts++;
    present_shot_done(ok ? 1 : 0);
}

void take_shots(int W, int H) {
    const int burst = burst_length();
    char path[512];
    if (burst == 0) {
        // The setting is tested first, so under generated-only no request is taken here.
        if (shots_generated_only() || !present_shot_take(path, sizeof path)) return;
        std::vector<uint8_t> rgb;
        const bool ok = read_window(W, H, &rgb) && png_write_rgb_stored(path, rgb.data(), W, H) == 1;
        p.shots++;
        present_shot_done(ok ? 1 : 0);
        return;
    }
    if (!s_burst.running) {
        // A request starts the burst and this same present supplies its first frame. Each later
        // present adds one, so a length of 3 spans three presents.
        if (!present_shot_take(path, sizeof path)) return;
        s_burst.running = true;
        s_burst.path = path;
        s_burst.w = W, s_burst.h = H;
        s_burst.frames.clear();
        s_burst.index = 0;
    } else if (W != s_burst.w || H != s_burst.h) {
        // The frames are written with one common size, so a resized window ends the burst early.
        burst_finish(false);
        return;
    }
    std::vector<uint8_t> rgb;
    if (!read_window(W, H, &rgb)) {
        burst_finish(false);
        return;
    }
    s_burst.frames.push_back(std::move(rgb));
    if (++s_burst.index >= burst) burst_finish(true);
}

// An offline capture keeps what the window shows, as a screenshot would.
void capture_window(int W, int H) {
    // Static so that the buffer's memory is reused from one captured frame to the next.
    static std::vector<uint8_t> rgb;
    if (read_window(W, H, &rgb)) psx_capture_store_frame(rgb.data(), W, H);
}

int frame_queue_limit(void) {
    if (s_swap.queue_limit >= 0) return s_swap.queue_limit;
    const char* e = psx_env_get("PSX_GL_FRAME_QUEUE");
    // Unset or empty means a limit of 1. Without the three sync functions no fence can be waited
    // on, so the limit becomes 0 and queueing is left to the driver.
    int limit = !e || !*e ? 1 : int(psx_env_number("PSX_GL_FRAME_QUEUE", 0, 3, 1));
    if (!p_glFenceSync || !p_glClientWaitSync || !p_glDeleteSync) limit = 0;
    s_swap.queue_limit = limit;
    if (limit > 0) PSX_I(MAIN, "OpenGL frame queue: at most %d\n", limit);
    else PSX_I(MAIN, "OpenGL frame queue: driver default (0)\n");
    return limit;
}

// ---- Present thread, GL side ----

// A colour texture with a depth-stencil buffer at W x H, as a window's.
void make_window_target(GLuint* tex, GLuint* rb, GLuint* fbo, GLenum format, int W, int H, const char* what) {
    // The active unit's texture binding is saved and put back, but the framebuffer binding ends at
    // 0, so callers bind their target after this returns.
    GLint tex_binding = 0;
    p_glGetIntegerv(GL_TEXTURE_BINDING_2D, &tex_binding);
    // Old objects are deleted only if their names are set, so the same call serves the first
    // creation and every change of size.
    if (*fbo) p_glDeleteFramebuffers(1, fbo);
    if (*tex) p_glDeleteTextures(1, tex);
    if (*rb) p_glDeleteRenderbuffers(1, rb);
    p_glGenTextures(1, tex);
    p_glBindTexture(GL_TEXTURE_2D, *tex);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    p_glTexImage2D(GL_TEXTURE_2D, 0, GLint(format), W, H, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    p_glGenRenderbuffers(1, rb);
    p_glBindRenderbuffer(GL_RENDERBUFFER, *rb);
    p_glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, W, H);
    p_glBindRenderbuffer(GL_RENDERBUFFER, 0);
    p_glGenFramebuffers(1, fbo);
    p_glBindFramebuffer(GL_FRAMEBUFFER, *fbo);
    p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, *tex, 0);
    p_glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, *rb);
    if (p_glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        PSX_I(MAIN, "%s: framebuffer incomplete\n", what);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    p_glBindTexture(GL_TEXTURE_2D, GLuint(tex_binding));
}

GLuint pt_target_fbo(void) {
    // Without a current slot the answer is 0, the window's own framebuffer.
    const int cur = pt_current();
    if (cur < 0) return 0;
    PtSlot& s = s_pt.slot[cur];
    int W = 0, H = 0;
    window_size(&W, &H);
    // A window without area would give a texture without storage and an incomplete framebuffer, so
    // each side is at least 1.
    W = std::max(W, 1), H = std::max(H, 1);
    if (s.fbo && s.w == W && s.h == H) return s.fbo;
    make_window_target(&s.tex, &s.rb, &s.fbo, s_pt.format, W, H, "present thread slot");
    s.w = W, s.h = H;
    // The present thread compares this count with its own and attaches the new texture. The name
    // alone would not do, since GL may hand out a deleted one again.
    s.gen++;
    return s.fbo;
}

// A headless capture's window: the present draws into this framebuffer and
// the capture reads it back. The session sets its size before each present.
struct OffscreenWindow {
    // A width above 0 is what switches the capture window on. The made sizes below record what the
    // textures were last built for.
    std::atomic<int> w{0}, h{0};
    std::atomic<bool> fill{false};
    GLuint tex = 0, rb = 0, fbo = 0;
    int made_w = 0, made_h = 0;
};
OffscreenWindow s_off;

bool offscreen_on(void) { return s_off.w.load(std::memory_order_relaxed) > 0; }

GLuint offscreen_fbo(void) {
    const int W = s_off.w.load(), H = s_off.h.load();
    if (s_off.fbo && s_off.made_w == W && s_off.made_h == H) return s_off.fbo;
    make_window_target(&s_off.tex, &s_off.rb, &s_off.fbo, GL_RGBA8, W, H, "capture window");
    s_off.made_w = W, s_off.made_h = H;
    return s_off.fbo;
}

int pt_cb_ctx(void*, int on) {
    // A context can be current on one thread only, so the start code must have released this one
    // before it is taken here. Resetting the generation makes the first present set the swap
    // interval.
    if (on) {
        if (SDL_GL_MakeCurrent(gl::context().win, s_pt.ctx) != 0) return 0;
        s_pt.pt_interval_gen = -1;
        return 1;
    }
    // These framebuffers exist only in this context, so they are deleted while it is still
    // current. Releasing the context afterwards lets the stopping thread delete it.
    for (auto& s : s_pt.slot) {
        if (s.pt_fbo) p_glDeleteFramebuffers(1, &s.pt_fbo);
        s.pt_fbo = 0;
        s.pt_gen = 0;
    }
    p_glFinish();
    SDL_GL_MakeCurrent(gl::context().win, nullptr);
    return 1;
}

uint64_t pt_cb_present(void*, int slot, uint64_t fence) {
    if (s_pt.pt_interval_gen != s_pt.interval_gen) {
        s_pt.pt_interval_gen = s_pt.interval_gen;
        const int want = psx_present_vsync_disabled() ? 0 : gl_renderer_swap_interval();
        // A negative interval asks for adaptive vsync. Where that is refused, ordinary vsync is
        // used instead.
        if (SDL_GL_SetSwapInterval(want) != 0 && want < 0) SDL_GL_SetSwapInterval(1);
    }
    if (fence) {
        GLsync f = reinterpret_cast<GLsync>(fence);
        // The GPU waits here, not the thread, until the renderer's commands for this slot are
        // done; without it the blit could read a half-drawn picture. GL keeps a deleted fence
        // alive until the waits on it have ended.
        p_glWaitSync(f, 0, ~0ull);
        p_glDeleteSync(f);
    }
    PtSlot& s = s_pt.slot[slot];
    if (!s.pt_fbo || s.pt_gen != s.gen) {
        if (!s.pt_fbo) p_glGenFramebuffers(1, &s.pt_fbo);
        p_glBindFramebuffer(GL_FRAMEBUFFER, s.pt_fbo);
        p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s.tex, 0);
        s.pt_gen = s.gen;
    }
    int W = 0, H = 0;
    // The window may have changed size since the slot was drawn. Equal sizes are copied texel for
    // texel; otherwise the picture is stretched over a cleared window for that frame.
    window_size(&W, &H);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s.pt_fbo);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    p_glDisable(GL_SCISSOR_TEST);
    if (s.w == W && s.h == H) {
        p_glBlitFramebuffer(0, 0, s.w, s.h, 0, 0, W, H, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    } else {
        p_glViewport(0, 0, W, H);
        p_glClearColor(0, 0, 0, 1);
        p_glClear(GL_COLOR_BUFFER_BIT);
        p_glBlitFramebuffer(0, 0, s.w, s.h, 0, 0, W, H, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    }
    // Placed after the blit, so it marks when the GPU has finished reading the slot and its
    // texture can be drawn over again.
    GLsync done = p_glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    gl_window_swap();
    return reinterpret_cast<uint64_t>(done);
}

void pt_cb_dispose(void*, uint64_t fence) {
    // Sync objects are shared between the two contexts, so either side may delete them.
    if (fence) p_glDeleteSync(reinterpret_cast<GLsync>(fence));
}

}  // namespace

// Copies the finished picture into a texture that outlives the swap. It has to run before the
// swap, after which the back buffer's contents are undefined.
void hold_capture_drawable(void) {
    int W = 0, H = 0;
    window_size(&W, &H);
    if (W <= 0 || H <= 0) return;
    // The texture and its framebuffer are remade only when the window's size changes.
    if (!p.hold_tex || p.hold_w != W || p.hold_h != H) {
        if (p.hold_fbo) p_glDeleteFramebuffers(1, &p.hold_fbo);
        if (p.hold_tex) p_glDeleteTextures(1, &p.hold_tex);
        p_glGenTextures(1, &p.hold_tex);
        p_glActiveTexture(GL_TEXTURE0);
        p_glBindTexture(GL_TEXTURE_2D, p.hold_tex);
        p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        p_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, W, H, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        p_glGenFramebuffers(1, &p.hold_fbo);
        p_glBindFramebuffer(GL_FRAMEBUFFER, p.hold_fbo);
        p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, p.hold_tex, 0);
    }
    bind_window_fb(GL_READ_FRAMEBUFFER);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, p.hold_fbo);
    // The scissor test also clips blits, so leaving it on could copy only part of the window.
    p_glDisable(GL_SCISSOR_TEST);
    p_glBlitFramebuffer(0, 0, W, H, 0, 0, W, H, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    bind_window_fb(GL_FRAMEBUFFER);
    p.hold_kind = 1;
    p.hold_w = W, p.hold_h = H;
}

void swap_reset(void) {
    // present_ready calls this when the context is new: the fences and slot names went with the
    // old one, so they are dropped without GL calls.
    s_swap.fences.clear();
    for (auto& s : s_pt.slot) s = PtSlot{};
}

void shots_reread_env(void) {
    // A running burst counts on the old length, so it is closed as incomplete before the settings
    // are read again.
    if (s_burst.running) burst_finish(false);
    s_burst.read = 0;
}

// The renderer's running draw counts at the last swap (the swapping thread
// writes them, the performance panel reads them).
struct DrawnCounts {
    std::atomic<unsigned long long> prims{0}, batches{0};
};
DrawnCounts s_drawn;

bool capture_reads_window(void) { return psx_capture_wants_readback() != 0; }

bool offscreen_window_size(int* w, int* h) {
    // On false the outputs are left alone, and window_size goes on to ask the real window.
    if (!offscreen_on()) return false;
    *w = s_off.w.load(), *h = s_off.h.load();
    return true;
}

bool offscreen_window_fills(void) { return offscreen_on() && s_off.fill.load(); }

bool overlay_needs_present_live(void) { return s_overlay.needs && s_overlay.needs(s_overlay.user) != 0; }

// The present thread stops first, because stopping it ends the second context's use of shared
// textures and returns drawing to the window.
void present_shutdown_all(void) {
    gl_renderer_present_thread_stop();
    presentation_gpu_shutdown();
    movie_hd_shutdown();
}

}  // namespace glp

using glp::p;

extern "C" {

void gl_present_set_overlay(GlPresentOverlayFn draw, int (*needs_present)(void*), void* user) {
    glp::s_overlay = glp::Overlay{draw, needs_present, user};
}

// The capture window comes first, then the present thread's slot, then the real window as 0.
// Asking can create or resize the target, so a current GL context is needed.
unsigned gl_present_target_fbo(void) {
    if (glp::offscreen_on()) return glp::offscreen_fbo();
    return glp::s_pt.running ? glp::pt_target_fbo() : 0;
}

void gl_present_offscreen_window(int width, int height, int fill) {
    const bool on = width > 0 && height > 0;
    glp::s_off.fill = on && fill != 0;
    glp::s_off.h = on ? height : 0;
    // The width is stored last because offscreen_on tests it: by the time it turns positive, the
    // height and the fill flag are already set.
    glp::s_off.w = on ? width : 0;
}

void gl_swap_with_osd(void) {
    int W = 0, H = 0;
    glp::window_size(&W, &H);
    // The overlay is drawn before the shots and the capture, so that they contain it. All of them
    // come before the swap, while the back buffer still holds this frame.
    if (W > 0 && H > 0 && glp::s_overlay.draw) {
        glp::bind_window_fb(GL_FRAMEBUFFER);
        p_glDisable(GL_SCISSOR_TEST);
        gl::glcap_disable(GL_BLEND);
        p_glViewport(0, 0, W, H);
        glp::s_overlay.draw(glp::s_overlay.user, W, H);
        glp::restore_renderer_state();
    }
    if (W > 0 && H > 0) glp::take_shots(W, H);
    if (W > 0 && H > 0 && glp::capture_reads_window()) glp::capture_window(W, H);
    glp::s_drawn.prims = gl::stats().prims.load(std::memory_order_relaxed);
    glp::s_drawn.batches = gl::stats().flushes.load(std::memory_order_relaxed);
    gl_present_swap();
}

void gl_renderer_draw_counts(unsigned long long* prims, unsigned long long* batches) {
    if (prims) *prims = glp::s_drawn.prims.load();
    if (batches) *batches = glp::s_drawn.batches.load();
}

void gl_present_swap(void) {
    using namespace glp;
    // The capture's window has nothing to show it.
    if (offscreen_on()) return;
    if (!s_pt.running && s_pt.want && !s_pt.tried) {
        // Started by the first swap, on the thread that owns the context:
        // this frame is in the window already, the next one goes to a slot.
        s_pt.tried = true;
        gl_window_swap();
        gl_renderer_present_thread_start();
        return;
    }
    if (!s_pt.running) {
        gl_window_swap();
        return;
    }
    // Makes sure the current slot has a texture of the window's size even if nothing asked for it
    // during this frame.
    pt_target_fbo();
    GLsync f = p_glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    // The fence has to reach the GPU before another context waits for it; an unflushed one might
    // never be signalled.
    p_glFlush();
    uint64_t left = 0;
    // Hands the slot over together with its fence. If a fence comes back in left, the GPU waits
    // for it below before anything new is drawn.
    pt_submit(reinterpret_cast<uint64_t>(f), &left, nullptr);
    if (left) {
        GLsync l = reinterpret_cast<GLsync>(left);
        p_glWaitSync(l, 0, ~0ull);
        p_glDeleteSync(l);
    }
    // Whatever was bound to the old slot now stands for the new one.
    GLint draw = 0, read = 0;
    // Only bindings that point at a slot are moved; another framebuffer the renderer has bound
    // stays as it is.
    p_glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    p_glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    for (const auto& s : s_pt.slot) {
        if (s.fbo && GLuint(draw) == s.fbo) bind_window_fb(GL_DRAW_FRAMEBUFFER);
        if (s.fbo && GLuint(read) == s.fbo) bind_window_fb(GL_READ_FRAMEBUFFER);
    }
}

// Runs on whichever thread shows the window: the render side without a present thread, otherwise
// the present thread through pt_cb_present.
void gl_window_swap(void) {
    using namespace glp;
    if (!gl::context().win) return;
    const uint64_t t0 = SDL_GetTicks64();
    latency_ring_mark(2);
    const uint64_t c0 = SDL_GetPerformanceCounter();
    SDL_GL_SwapWindow(gl::context().win);
    gl_renderer_note_swap_ns((SDL_GetPerformanceCounter() - c0) * 1000000000ull / SDL_GetPerformanceFrequency());
    latency_ring_mark(3);
    psx_video_telemetry_present(1);
    const uint64_t t1 = SDL_GetTicks64();
    // A swap of over 250 ms with vsync on counts as blocked. The count is not reset by quick
    // swaps, so the third slow one in a run turns vsync off; if the driver refuses, the next slow
    // swap tries again.
    if (t1 - t0 > 250 && !psx_present_vsync_disabled() && SDL_GL_GetSwapInterval() != 0) {
        if (++s_swap.slow_swaps >= 3 && SDL_GL_SetSwapInterval(0) == 0) {
            psx_present_disable_vsync();
            // Makes pt_cb_present apply the interval again on its next call.
            s_pt.interval_gen++;
            PSX_I(MAIN, "OpenGL swap blocked repeatedly; disabled driver vsync\n");
        }
    }
    const int limit = frame_queue_limit();
    if (limit > 0) {
        s_swap.fences.push_back(p_glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0));
        // With a limit of 1 the second swap holds two fences and waits for the first, so the CPU
        // runs at most one frame ahead of the GPU.
        while (int(s_swap.fences.size()) > limit) {
            GLsync f = s_swap.fences.front();
            s_swap.fences.pop_front();
            const uint64_t w0 = SDL_GetPerformanceCounter();
            // The flush bit sends the fence out if it is still queued. The wait ends after 100 ms
            // at the latest, and the fence is dropped even then, so a stuck GPU slows presents
            // without stopping them.
            const GLenum r = p_glClientWaitSync(f, GL_SYNC_FLUSH_COMMANDS_BIT, 100000000ull);
            s_swap.waits++;
            s_swap.wait_us += (SDL_GetPerformanceCounter() - w0) * 1000000ull / SDL_GetPerformanceFrequency();
            if (r == GL_TIMEOUT_EXPIRED || r == GL_WAIT_FAILED) s_swap.timeouts++;
            p_glDeleteSync(f);
        }
    }
    if (s_swap.timing < 0) { s_swap.timing = psx_env_flag("PSX_PRESENT_TIMING"); }
    if (s_swap.timing == 1) {
        // A gap of 17 ms adds to entry 17 and one of 200 ms to entry 63. The first swap has no
        // predecessor and is not counted.
        if (s_swap.last_swap_ms) s_swap.gaps[std::min<uint64_t>(t1 - s_swap.last_swap_ms, 63)]++;
        s_swap.last_swap_ms = t1;
    }
}

void gl_renderer_set_present_thread(int want, int slots) {
    // Turning the request from off to on allows a new attempt, so this comes before want is
    // overwritten. Nothing starts here; the next gl_present_swap does that.
    if (want && !glp::s_pt.want) glp::s_pt.tried = false;
    glp::s_pt.want = want != 0;
    // The count is held between 2 and 4, the size of the slot array.
    glp::s_pt.slots = slots < 3 ? 2 : slots > 4 ? 4 : slots;
}

int gl_renderer_present_thread_slots(void) { return glp::s_pt.slots; }

int gl_renderer_present_thread_wanted(void) { return glp::s_pt.want ? 1 : 0; }

int gl_renderer_present_thread_start(void) {
    using namespace glp;
    if (s_pt.running) return 1;
    if (!s_pt.want || !gl::context().ctx || !gl::context().win || !present_ready()) return 0;
    // The present context shares the renderer's textures; creating it makes
    // it current, so the renderer's context is made current again.
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 1);
    s_pt.ctx = SDL_GL_CreateContext(gl::context().win);
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
    SDL_GL_MakeCurrent(gl::context().win, static_cast<SDL_GLContext>(gl::context().ctx));
    // The caller keeps presenting on its own thread. tried stays set, so a driver without shared
    // contexts is not asked again at every swap.
    if (!s_pt.ctx) {
        PSX_I(MAIN, "present thread: no shared context (%s); presenting on the render side\n", SDL_GetError());
        return 0;
    }
    int alpha = 0;
    // The slots get an alpha channel if the window has one, and also if the window's format cannot
    // be queried.
    s_pt.format = SDL_GL_GetAttribute(SDL_GL_ALPHA_SIZE, &alpha) != 0 || alpha > 0 ? GL_RGBA8 : GL_RGB8;
    for (auto& s : s_pt.slot) s = PtSlot{};
    const PresentThreadConfig cfg{s_pt.slots, pt_cb_ctx, pt_cb_present, pt_cb_dispose, nullptr};
    // The present thread's context and the renderer's one are current on
    // different threads: the renderer's stays where it is.
    if (!pt_start(&cfg)) {
        SDL_GL_DeleteContext(s_pt.ctx);
        s_pt.ctx = nullptr;
        PSX_E(MAIN, "present thread could not start; presenting on the render side\n");
        return 0;
    }
    // From here on gl_present_target_fbo returns slots, so the flag is set only once the thread
    // has started.
    s_pt.running = true;
    gl::present_shutdown = glp::present_shutdown_all;
    PSX_I(MAIN, "present thread started (%d slots)\n", s_pt.slots);
    return 1;
}

void gl_renderer_present_thread_stop(void) {
    using namespace glp;
    if (!s_pt.running) return;
    // The thread has to let go of its context before that is deleted below. The slots' own objects
    // are deleted here, in the renderer's context, where they were made.
    pt_stop();
    s_pt.running = false;
    for (auto& s : s_pt.slot) {
        if (s.fbo) p_glDeleteFramebuffers(1, &s.fbo);
        if (s.tex) p_glDeleteTextures(1, &s.tex);
        if (s.rb) p_glDeleteRenderbuffers(1, &s.rb);
        s = PtSlot{};
    }
    SDL_GL_DeleteContext(s_pt.ctx);
    s_pt.ctx = nullptr;
    SDL_GL_MakeCurrent(gl::context().win, static_cast<SDL_GLContext>(gl::context().ctx));
    // With running cleared, the next present draws straight into the window again.
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

int gl_renderer_present_thread_active(void) { return glp::s_pt.running ? 1 : 0; }

// The interval in force: the stored one while the present thread swaps (it
// owns the window then), else what the window system says; -2 without a context.
int gl_renderer_get_swap_interval(void) {
    gr_render_thread_take("get_swap_interval");
    if (!gl::context().ctx) return -2;
    if (glp::s_pt.running) return gl_renderer_swap_interval();
    // SDL can report the interval only for a context that is current on the calling thread.
    if (!SDL_GL_GetCurrentContext()) return -2;
    return SDL_GL_GetSwapInterval();
}

// Writes two members without the enclosing braces. snprintf returns the length it needed, so a
// result of size or more means the text was cut; the n < size tests keep the remaining room from
// turning negative.
int gl_renderer_swap_timing_json(char* buf, int size) {
    if (!buf || size <= 0) return 0;
    int n = std::snprintf(buf, size_t(size), "\"measured\":%d,\"gap_ms\":[", glp::s_swap.timing == 1 ? 1 : 0);
    for (int i = 0; i < 64 && n < size; i++)
        n += std::snprintf(buf + n, size_t(size - n), "%s%llu", i ? "," : "",
                           static_cast<unsigned long long>(glp::s_swap.gaps[i]));
    if (n < size) n += std::snprintf(buf + n, size_t(size - n), "]");
    return n;
}

}  // extern "C"

void gl_renderer_frame_queue_json(JsonWriter& w) {
    // The limit reads -1 until the first window swap has looked it up.
    w.member("limit", int32_t(glp::s_swap.queue_limit)).member("waits", uint64_t(glp::s_swap.waits));
    w.member("wait_us", uint64_t(glp::s_swap.wait_us)).member("timeouts", uint64_t(glp::s_swap.timeouts));
}

void gl_renderer_present_thread_json(JsonWriter& w) {
    PresentThreadStats st{};
    pt_get_stats(&st);
    // Nanoseconds are divided down to milliseconds: 600 presents taking 1.2e9 ns in total average
    // 2.0 ms. Before the first present the average is 0, which avoids dividing by zero.
    const double avg = st.presents ? double(st.present_ns) / double(st.presents) / 1e6 : 0.0;
    w.key("present_thread").begin_object().member("active", glp::s_pt.running ? 1 : 0).member("slots", st.slots);
    w.member("submits", st.submits).member("presents", st.presents).member("waits", st.waits);
    w.key("wait_ms").num(double(st.wait_ns) / 1e6, 3).key("swap_ms_avg").num(avg, 3);
    w.key("swap_ms_max").num(double(st.present_ns_max) / 1e6, 3).member("queued_high", st.queued_high);
    w.member("display_rate_armed", uint64_t(glp::display_rate_armed()));
    w.member("display_rate_submitted", uint64_t(glp::display_rate_submitted())).end_object();
}
