// The render thread for a GPU renderer: the replay that runs the recorded
// backend calls on the render thread, its start and stop, and the frame
// boundary, where a hold taken since the last one ends. While the render
// thread runs the renderer draws into a private copy of VRAM, so the
// emulation thread's writes into the public buffer never race with replayed
// transfers; at each release the public buffer is copied into it.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "common/env_registry.h"
#include "common/log.h"
#include "gpu/gpu_render_thread.h"
#include "gpu/gpu_state.h"
#include "gpu/gpu_ws_face.h"
#include "gpu/render_ring.h"
#include "gpu/sw_raster.h"
#include "platform/plat_file.h"
#include "psx_gpu.h"
#include "psx_gpu_precision.h"
#include "psx_ws_gpu.h"

namespace rth {
RenderThread s_rt;
}  // namespace rth

using namespace rth;

namespace {

// Render thread only: the tags of the record being replayed, and the
// widescreen context as last recorded.
int s_replay_tags = 0;
int s_ws_flat = 0, s_ws_full = 0;

std::atomic<uint64_t> s_presents[3];  // recorded, replayed, stale

// Whether the software rasteriser may run threaded: at 1x, without
// native-wide surfaces (neither has a private copy) and without HD texture
// hooks, which read the public buffer as the drawing goes.
bool sw_threaded_allowed() {
    return sw_renderer_scale() == 1 && sw_wide_width() <= 0 && !gr_hd_texture_hooks_registered();
}

// Whether rendering may run threaded: no 24-bit frame is displayed, and the
// GL renderer is the backend in no mode that draws on the CPU side, or the
// software rasteriser is.
bool threaded_allowed() {
    if (gpu_display_is_depth24()) return false;
    if (s_rt.sw) return gr_backend() == 0 && sw_threaded_allowed();
    if (gr_backend() != 1 || !s_rt.hooks.table) return false;
    return !s_rt.hooks.threaded_allowed || s_rt.hooks.threaded_allowed();
}

void sw_context(int) {}

GrGlHooks sw_hooks() {
    GrGlHooks h{};
    h.table = &SW_BACKEND;
    h.make_current = sw_context;
    h.rebind_vram = sw_renderer_rebind_vram;
    return h;
}

// Leaving the software thread: the public buffer takes what it drew.
void sw_thread_done(void) {
    if (!s_rt.sw) return;
    s_rt.hooks.rebind_vram(s_rt.pub);
    s_rt.hooks = s_rt.gl_hooks;
    s_rt.sw = false;
}

// One recorded call, its words turned back into the slot's arguments.
template <bool Optional, typename... A, size_t... I>
void replay_words(void (*fn)(A...), const int32_t* w, std::index_sequence<I...>) {
    (void)w;  // a call without arguments reads none
    if constexpr (Optional) {
        if (!fn) return;
    }
    fn(gr_from_word<A>(w[I])...);
}
template <bool Optional, typename... A>
void replay(void (*fn)(A...), const int32_t* w) {
    replay_words<Optional>(fn, w, std::index_sequence_for<A...>{});
}

// The replay: one recorded call, on the render thread.
void rth_exec(void*, const RenderRecordHeader* h, const void* payload) {
    const int32_t* w = static_cast<const int32_t*>(payload);
    const GpuRendererBackend* t = T();
    s_replay_tags = h->flags;
    if (s_rt.hooks.frame_cost) {
        if (h->op == kFrameCost) {
            s_rt.hooks.frame_cost(GR_COST_BOUNDARY);
            return;
        }
        s_rt.hooks.frame_cost(GR_COST_RECORD);
    }
    switch (h->op) {
#define RTH_REPLAY_REC(name, need)              \
    case Rec::name:                             \
        replay<GR_OPTIONAL_##need>(t->name, w); \
        break;
#define RTH_REPLAY_RECX RTH_REPLAY_REC
#define RTH_REPLAY_HOLD(name, need)
#define RTH_REPLAY_OWN(name, need)
#define RTH_REPLAY_NONE(name, need)
#define RTH_REPLAY(name, R, need, gr, rt, ...) RTH_REPLAY_##rt(name, need)
        GR_BACKEND_OPS(RTH_REPLAY)
#undef RTH_REPLAY
#undef RTH_REPLAY_NONE
#undef RTH_REPLAY_OWN
#undef RTH_REPLAY_HOLD
#undef RTH_REPLAY_RECX
#undef RTH_REPLAY_REC
    case Rec::vram_transfer_in:
        t->vram_transfer_in(w[0], w[1], w[2], w[3], reinterpret_cast<const uint16_t*>(w + 4));
        break;
    case Rec::hd_texture_note: gr_hd_texture_run_note(w[0], w[1], w[2], w[3], w[4], w[5], w[6]); break;
    case kWideContext: s_ws_flat = w[0], s_ws_full = w[1]; break;
    case kProjectedTri: {
        const auto* r = static_cast<const ProjectedRecord*>(payload);
        if (s_rt.hooks.draw_projected)
            s_rt.hooks.draw_projected(r->v, uint16_t(r->page), uint16_t(r->clut_x), uint16_t(r->clut_y), r->raw,
                                      r->semi, r->perspective);
        break;
    }
    default:
        if (s_rt.hooks.exec_other) s_rt.hooks.exec_other(h->op, payload);
        break;
    }
    s_replay_tags = 0;
}

void rth_context(void*, int acquire) {
    if (!acquire && s_rt.hooks.frame_cost && rt_on_render_thread()) s_rt.hooks.frame_cost(GR_COST_CONTEXT_AWAY);
    if (s_rt.hooks.make_current) s_rt.hooks.make_current(acquire);
}

// The presenter's in-between pictures, set whenever it comes.
std::atomic<uint64_t (*)(void*, uint64_t)> s_tick{nullptr};

uint64_t rth_tick(void* user, uint64_t now) {
    const auto tick = s_tick.load();
    return tick ? tick(user, now) : 0;
}

// Private copy := public buffer, and the renderer draws into it.
void bind_private(void) {
    std::memcpy(s_rt.priv.data(), s_rt.pub, 1024 * 512 * 2);
    if (s_rt.hooks.rebind_vram) s_rt.hooks.rebind_vram(s_rt.priv.data());
}

// PSX_GL_VRAM_HASH_LOG: one line per frame, "frame N hash", of the whole
// VRAM as the renderer has it; a check that threaded and direct rendering
// agree.
void hash_frame(void) {
    if (!s_rt.hash_log_read) {
        s_rt.hash_log_read = 1;
        const char* p = psx_env_get("PSX_GL_VRAM_HASH_LOG");
        if (p && *p) {
            s_rt.hash_log = plat_file_fopen_log(p, false);
            if (!s_rt.hash_log) PSX_W(MAIN, "PSX_GL_VRAM_HASH_LOG=%s cannot be written\n", p);
        }
    }
    if (!s_rt.hash_log) return;
    static std::vector<uint16_t> tmp(1024 * 512);
    gr_vram_transfer_out(0, 0, 1024, 512, tmp.data());
    uint64_t h = 0xcbf29ce484222325ull;
    for (uint16_t v : tmp) {
        h = (h ^ (v & 0xFF)) * 0x100000001b3ull;
        h = (h ^ (v >> 8)) * 0x100000001b3ull;
    }
    std::fprintf(s_rt.hash_log, "frame %llu %016llx\n", static_cast<unsigned long long>(s_rt.frame),
                 static_cast<unsigned long long>(h));
    std::fflush(s_rt.hash_log);
}

// Starts the thread for the OpenGL renderer, or (sw) for the software
// rasteriser; 0 where rendering may not be threaded.
int start_thread(int frames_ahead, bool sw) {
    if (rt_running()) return 1;
    if (sw) {
        if (gr_backend() != 0 || gpu_display_is_depth24() || !sw_threaded_allowed()) return 0;
        s_rt.gl_hooks = s_rt.hooks;
        s_rt.hooks = sw_hooks();
        s_rt.sw = true;
    }
    if (!threaded_allowed() || !s_rt.hooks.make_current || !s_rt.hooks.rebind_vram) {
        sw_thread_done();
        return 0;
    }
    s_rt.pub = g_gpu.vram;
    s_rt.priv.assign(1024 * 512, 0);
    std::memset(s_rt.maybe_drawn, 0xFF, sizeof s_rt.maybe_drawn);
    mirror_from_renderer();
    s_rt.ws_sent[0] = s_rt.ws_sent[1] = -1;
    for (RenderThread::LastState& l : s_rt.last) l.valid = false;
    bind_private();
    const int n = frames_ahead < 1 ? 1 : frames_ahead > 8 ? 8 : frames_ahead;
    RenderRingConfig cfg{32ull << 20, n, rth_exec, rth_context, nullptr, rth_tick};
    // The software rasteriser's records come in short runs: a long poll
    // between them burns a core for little.
    rt_set_idle_polls(s_rt.sw ? 64 : 0);
    if (!rt_start(&cfg)) {
        s_rt.hooks.rebind_vram(s_rt.pub);
        sw_thread_done();
        gr_refresh_backend();
        PSX_W(MAIN, "render thread could not start; rendering stays on the emulation thread\n");
        return 0;
    }
    gr_refresh_backend();
    PSX_I(MAIN, "render thread started\n");
    return 1;
}

}  // namespace

extern "C" {

void gr_set_render_tick(uint64_t (*tick)(void* user, uint64_t now_ns)) { s_tick.store(tick); }

void gr_register_gl_hooks(const GrGlHooks* hooks) {
    if (hooks) s_rt.hooks = *hooks;
    else s_rt.hooks = GrGlHooks{};
    // A module may have switched selective depth on before the renderer came up.
    if (hooks && psx_mod_selective_depth_enabled()) gr_gl_set_pgxp_depth_selective(1);
}

void gr_gl_set_pgxp_depth_selective(int on) {
    if (s_rt.hooks.set_pgxp_depth_selective) s_rt.hooks.set_pgxp_depth_selective(on);
}

int gr_gl_pgxp_render_wanted(void) { return s_rt.hooks.pgxp_render_wanted ? s_rt.hooks.pgxp_render_wanted() : 0; }
int gr_gl_pgxp_depth(void) { return s_rt.hooks.pgxp_depth ? s_rt.hooks.pgxp_depth() : 0; }
void gr_render_thread_request(int on) { gr_render_thread_request_frames(on, s_rt.frames_ahead); }

void gr_render_thread_request_frames(int on, int frames_ahead) {
    s_rt.requested = on != 0;
    s_rt.tried = false;
    s_rt.frames_ahead = frames_ahead;
}

int gr_render_thread_requested(void) { return s_rt.requested ? 1 : 0; }

// The OpenGL renderer's start is its own; the software rasteriser's hands
// its hooks over first.
int gr_render_thread_start(void) {
    if (gr_backend() == 0) return start_thread(s_rt.frames_ahead, true);
    return gl_renderer_render_thread_start(s_rt.frames_ahead);
}

int gl_renderer_render_thread_start(int frames_ahead) { return start_thread(frames_ahead, false); }

void gr_render_thread_stop(void) {
    if (!rt_running()) return;
    take_for_vram("stop");
    rt_stop();
    if (s_rt.hooks.rebind_vram) s_rt.hooks.rebind_vram(s_rt.pub);
    sw_thread_done();
    gr_refresh_backend();
}

void gr_render_thread_take_vram(const char* label) {
    if (rt_running() && !rt_on_render_thread()) take_for_vram(label);
}

int gr_render_thread_running(void) { return rt_running(); }
int gr_render_thread_software(void) { return rt_running() && s_rt.sw ? 1 : 0; }
int gl_renderer_render_thread_active(void) { return rt_running(); }

// Once per vertical blank, on the emulation thread. A requested start is
// tried once, at the first boundary with the GL renderer in place.
void gr_render_thread_frame_boundary(void) {
    s_rt.frame++;
    hash_frame();
    if (!rt_running()) {
        if (s_rt.requested && !s_rt.tried && (gr_backend() == 1 || gr_backend() == 0)) {
            s_rt.tried = true;
            if (gr_render_thread_start())
                PSX_I(MAIN, "render thread on (%s, %d frame(s) in flight)\n", s_rt.sw ? "software" : "OpenGL",
                      s_rt.frames_ahead);
            else
                PSX_W(MAIN,
                      "render thread requested but not started (needs the OpenGL backend "
                      "without netplay, frame interpolation or a 24-bit display, or the software one at 1x "
                      "without native-wide surfaces)\n");
        }
        return;
    }
    const bool allowed = threaded_allowed();
    // An upload still open keeps its words in the public buffer alone.
    const bool upload_open = s_rt.sw && g_gpu.gp0_state == GP0_CPU_TO_VRAM;
    if (rt_held() && allowed && !upload_open) {
        // Everything drawn was read back where it was asked for; whatever is
        // still dirty stays marked on the renderer's side.
        mirror_from_renderer();
        bind_private();
        rt_release();
    } else if (!rt_held() && !allowed) {
        take("ineligible");
    }
    if (!rt_held() && s_rt.hooks.frame_cost && s_rt.hooks.frame_cost(GR_COST_WANTED)) {
        if (void* p = rt_cmd_begin(kFrameCost, 0, sizeof(int32_t))) {
            std::memset(p, 0, sizeof(int32_t));
            rt_cmd_commit();
        }
    }
    rt_frame_end();
}

int gr_render_thread_prim_tags(void) { return rt_on_render_thread() ? s_replay_tags : 0; }

int gr_ws_flat_backdrop(void) {
    return rt_on_render_thread() ? s_ws_flat : (g_gpu_ws_face.gpu_ws_nw_flat_backdrop_enabled() ? 1 : 0);
}

int gr_ws_full_composite(void) {
    return rt_on_render_thread() ? s_ws_full : (g_gpu_ws_face.gpu_ws_background_requires_full_composite() ? 1 : 0);
}

void gr_render_thread_count_present(int what) {
    if (what >= 0 && what < 3) s_presents[what].fetch_add(1, std::memory_order_relaxed);
}

void gr_render_thread_present_counts(uint64_t* recorded, uint64_t* replayed, uint64_t* stale) {
    if (recorded) *recorded = s_presents[0].load(std::memory_order_relaxed);
    if (replayed) *replayed = s_presents[1].load(std::memory_order_relaxed);
    if (stale) *stale = s_presents[2].load(std::memory_order_relaxed);
}

}  // extern "C"
