// What a frame costs the render thread: from its first record to the frame
// boundary record, the time the thread worked (its idle waits and the window
// swaps taken out) and, with timer queries, the GPU time between two
// timestamps. A frame during which the thread gave its context away is
// dropped. The dynamic-resolution controller of the render thread reads the
// totals.
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "common/env_registry.h"
#include "gl/gl_context.h"
#include "gl/gl_module.h"
#include "gl/gl_renderer.h"
#include "gpu/gpu_backend.h"
#include "gpu/render_ring.h"

namespace {

constexpr int kSlots = 8;

struct Cost {
    std::atomic<int> want{0};
    int qok = -1;  // timestamps usable: -1 not decided yet
    void* qctx = nullptr;
    bool open = false, taint = false;
    GLuint q[kSlots][2] = {};
    uint64_t slot_cpu[kSlots] = {};
    int head = 0, tail = 0;
    uint64_t t0 = 0, idle0 = 0, swap0 = 0;
    std::atomic<uint64_t> frames{0}, cost_ns{0}, cpu_ns{0}, gpu_ns{0}, gpu_frames{0}, dropped{0};
    std::atomic<uint64_t> swap_ns{0};
};
Cost s_c;

uint64_t now_ns(void) {
    const uint64_t f = SDL_GetPerformanceFrequency();
    const uint64_t t = SDL_GetPerformanceCounter();
    return f ? uint64_t((unsigned __int128)t * 1000000000u / f) : 0;
}

bool queries(void) {
    if (s_c.qok == 1 && s_c.qctx != gl::context().ctx) s_c.qok = -1;  // names of another context
    if (s_c.qok < 0) {
        const char* e = psx_env_get("PSX_DYNRES_GPU_TIMER");
        const bool have = p_glGenQueries && p_glQueryCounter && p_glGetQueryObjectui64v && p_glGetQueryObjectiv;
        s_c.qok = have && !(e && e[0] == '0') ? 1 : 0;
        if (s_c.qok) {
            p_glGenQueries(kSlots * 2, &s_c.q[0][0]);
            s_c.qctx = gl::context().ctx;
            s_c.head = s_c.tail = 0;
        }
    }
    return s_c.qok == 1;
}

void add(std::atomic<uint64_t>& a, uint64_t v) { a.fetch_add(v, std::memory_order_relaxed); }

void open_frame(void) {
    s_c.open = true;
    s_c.taint = false;
    s_c.t0 = now_ns();
    s_c.idle0 = rt_render_idle_ns();
    s_c.swap0 = s_c.swap_ns.load(std::memory_order_relaxed);
    if (queries() && s_c.head - s_c.tail < kSlots) p_glQueryCounter(s_c.q[s_c.head % kSlots][0], GL_TIMESTAMP);
}

void harvest(void) {
    while (s_c.tail != s_c.head) {
        GLuint* q = s_c.q[s_c.tail % kSlots];
        GLint ready = 0;
        p_glGetQueryObjectiv(q[1], GL_QUERY_RESULT_AVAILABLE, &ready);
        if (!ready) return;
        GLuint64 a = 0, b = 0;
        p_glGetQueryObjectui64v(q[0], GL_QUERY_RESULT, &a);
        p_glGetQueryObjectui64v(q[1], GL_QUERY_RESULT, &b);
        const uint64_t cpu = s_c.slot_cpu[s_c.tail % kSlots], gpu = b > a ? b - a : 0;
        add(s_c.cpu_ns, cpu), add(s_c.gpu_ns, gpu), add(s_c.gpu_frames, 1), add(s_c.cost_ns, std::max(cpu, gpu));
        add(s_c.frames, 1);
        s_c.tail++;
    }
}

void close_frame(void) {
    if (!s_c.open) return;
    s_c.open = false;
    const bool timed = s_c.qok == 1 && s_c.qctx == gl::context().ctx && s_c.head - s_c.tail < kSlots;
    if (s_c.taint) {
        // The context went to the emulation thread: this frame and the
        // timestamps still in flight say nothing about the render thread.
        s_c.tail = s_c.head;
        add(s_c.dropped, 1);
        return;
    }
    const uint64_t t = now_ns();
    const uint64_t idle = rt_render_idle_ns() - s_c.idle0;
    const uint64_t swaps = s_c.swap_ns.load(std::memory_order_relaxed) - s_c.swap0;
    const uint64_t spent = t - s_c.t0, away = idle + swaps;
    const uint64_t cpu = spent > away ? spent - away : 0;
    if (timed) {
        p_glQueryCounter(s_c.q[s_c.head % kSlots][1], GL_TIMESTAMP);
        s_c.slot_cpu[s_c.head % kSlots] = cpu;
        s_c.head++;
        harvest();
    } else {
        add(s_c.cpu_ns, cpu), add(s_c.cost_ns, cpu), add(s_c.frames, 1);
    }
}

}  // namespace

namespace gl {

int rth_frame_cost(int event) {
    switch (event) {
    case GR_COST_RECORD:
        if (!s_c.open && s_c.want.load(std::memory_order_relaxed)) open_frame();
        return 1;
    case GR_COST_BOUNDARY: close_frame(); return 1;
    case GR_COST_CONTEXT_AWAY:
        if (s_c.open) s_c.taint = true;
        return 1;
    case GR_COST_WANTED: return s_c.want.load(std::memory_order_relaxed);
    default: return 0;
    }
}

void rth_cost_context_lost(void) {
    s_c.open = false;
    s_c.qok = -1;
    s_c.qctx = nullptr;
    s_c.head = s_c.tail = 0;
}

}  // namespace gl

extern "C" {

int gl_renderer_render_thread_measure(int on) { return s_c.want.exchange(on ? 1 : 0); }

void gl_renderer_render_thread_costs(uint64_t out[6]) {
    if (!out) return;
    out[0] = s_c.frames.load(), out[1] = s_c.cost_ns.load(), out[2] = s_c.cpu_ns.load();
    out[3] = s_c.gpu_ns.load(), out[4] = s_c.gpu_frames.load(), out[5] = s_c.dropped.load();
}

void gl_renderer_note_swap_ns(uint64_t ns) { add(s_c.swap_ns, ns); }

}  // extern "C"
