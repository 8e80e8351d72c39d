// The frame profile: armed by PSX_FRAME_TRACE (unless PSX_GL_PERF starts
// with 0) where time-elapsed queries exist. Each present is bracketed; four
// buffers of queries rotate so a result is read three presents late and
// never stalls, and the records go into a ring of 256 for the reports.
#include <SDL.h>

#include <algorithm>
#include <cstdlib>

#include "common/env_registry.h"
#include "gl/gl_renderer.h"
#include "present/opengl/gl_present.h"
#include "present/opengl/gl_present_internal.h"

// The host frames so far, kept with the run's notes.
extern "C" uint64_t s_frame_count;

namespace glp {

namespace {

// Times each frame as two back-to-back GPU spans. profile_enter closes the scene query and opens
// the present query; profile_exit closes that one and opens the scene query of the next buffer, so
// the two never overlap, as GL allows one time-elapsed query at a time. The exit also moves the
// oldest buffer's finished record into the ring, which the report functions read newest first. All
// state is in s_pf, and the two calls must come in pairs around a present.
constexpr int kBuffers = 4, kRing = 256;

// Record values: frame total ms, present wall ms, scene GPU ms, present GPU
// ms, mirror GPU ms, primitives, mirror passes, CPU flush ms, CPU wide ms,
// batches, wide sets, FBO creates, wide flag, present index, guest frame.
enum {
    kTotal,
    kWall,
    kSceneGpu,
    kPresentGpu,
    kMirrorGpu,
    kPrims,
    kMirrorPasses,
    kFlush,
    kWide,
    kBatches,
    kWideSets,
    kFboCreates,
    kWideFlag,
    kIndex,
    kFrame,
    kValues
};

// Queries and CPU-side values of one frame, held until the GPU results are collected. scene_open
// tells whether the scene query has been begun and not yet ended.
struct Buffer {
    GLuint scene_q = 0, present_q = 0;
    bool scene_open = false;
    double v[kValues] = {};
};

struct Profile {
    int armed = -1;  // -1 not decided
    void* ctx = nullptr;
    Buffer buf[kBuffers];
    int cur = 0;
    // enter_ticks is nonzero only between profile_enter and profile_exit; last_enter, prims_at and
    // batches_at hold the previous readings that the next frame's differences start from.
    uint64_t presents = 0, enter_ticks = 0, last_enter = 0, prims_at = 0, batches_at = 0;
    double ring[kRing][kValues] = {};
    // Counts every record written, not just those still held; the slot is this number modulo
    // kRing.
    uint64_t ring_total = 0;
};
Profile s_pf;

double ms(uint64_t ticks) { return double(ticks) * 1000.0 / double(SDL_GetPerformanceFrequency()); }

// Decides once and remembers the answer. A context change while armed resets the whole profile and
// decides again in the same call. A "no" stands until profile_reread_env.
bool armed(void) {
    if (s_pf.armed == 1 && s_pf.ctx != gl::context().ctx) s_pf = Profile{};  // names of another context
    if (s_pf.armed < 0) {
        const char* trace = psx_env_get("PSX_FRAME_TRACE");
        const char* perf = psx_env_get("PSX_GL_PERF");
        const bool want = trace && *trace && trace[0] != '0' && !(perf && perf[0] == '0');
        s_pf.armed =
            want && gl::context().ctx && p_glGenQueries && p_glBeginQuery && p_glEndQuery && p_glGetQueryObjectui64v;
        if (s_pf.armed) {
            s_pf.ctx = gl::context().ctx;
            for (auto& b : s_pf.buf) {
                p_glGenQueries(1, &b.scene_q);
                p_glGenQueries(1, &b.present_q);
            }
        }
    }
    return s_pf.armed == 1;
}

// Asking for the result waits until the GPU has it, so this is used on the oldest buffer alone.
uint64_t query_ns(GLuint q) {
    GLuint64 v = 0;
    p_glGetQueryObjectui64v(q, GL_QUERY_RESULT, &v);
    return v;
}

}  // namespace

// The depth call must happen for each present whether or not profiling is armed, so it stays ahead
// of the early return.
void profile_enter(void) {
    // A new frame: the next depth triangle starts from a cleared buffer.
    gl_renderer_depth_frame_start();
    if (!armed()) return;
    const uint64_t now = SDL_GetPerformanceCounter();
    Buffer& b = s_pf.buf[s_pf.cur];
    // Time from one enter to the next, so it covers the present and everything after it. The first
    // frame has no predecessor and records 0.
    b.v[kTotal] = s_pf.last_enter ? ms(now - s_pf.last_enter) : 0;
    s_pf.last_enter = s_pf.enter_ticks = now;
    const uint64_t prims = gl::stats().prims.load(), batches = gl::stats().flushes.load();
    b.v[kPrims] = double(prims - s_pf.prims_at);
    b.v[kBatches] = double(batches - s_pf.batches_at);
    s_pf.prims_at = prims, s_pf.batches_at = batches;
    if (b.scene_open) {
        p_glEndQuery(GL_TIME_ELAPSED);
        b.scene_open = false;
    }
    p_glBeginQuery(GL_TIME_ELAPSED, b.present_q);
}

void profile_exit(int wide) {
    // An exit without a matching enter is ignored. This also covers a context change in between:
    // armed() resets the profile, enter_ticks is 0 again, and no query is ended that was not
    // begun.
    if (!armed() || !s_pf.enter_ticks) return;
    Buffer& b = s_pf.buf[s_pf.cur];
    p_glEndQuery(GL_TIME_ELAPSED);
    b.v[kWall] = ms(SDL_GetPerformanceCounter() - s_pf.enter_ticks);
    b.v[kWideFlag] = wide;
    b.v[kIndex] = double(s_pf.presents);
    b.v[kFrame] = double(s_frame_count);
    s_pf.enter_ticks = 0;
    s_pf.presents++;
    const int next = (s_pf.cur + 1) % kBuffers;
    Buffer& old = s_pf.buf[next];
    // On the fourth exit presents is 4 and next wraps to 0, the buffer filled by the first present
    // three presents earlier. Before that the next buffer holds no frame.
    if (s_pf.presents > 3) {
        double* r = s_pf.ring[s_pf.ring_total % kRing];
        std::copy(old.v, old.v + kValues, r);
        r[kSceneGpu] = double(query_ns(old.scene_q)) / 1e6;
        r[kPresentGpu] = double(query_ns(old.present_q)) / 1e6;
        s_pf.ring_total++;
    }
    s_pf.cur = next;
    // Begins only after the old result was read, since reusing a query discards it. It runs until
    // the next profile_enter.
    p_glBeginQuery(GL_TIME_ELAPSED, old.scene_q);
    old.scene_open = true;
}

// Frees the queries and returns to the undecided state, so the next armed() reads the environment
// again. It ends an open scene query but no present query, so it belongs between presents.
void profile_reread_env(void) {
    if (s_pf.armed == 1 && s_pf.ctx == gl::context().ctx)
        for (auto& b : s_pf.buf) {
            if (b.scene_open) p_glEndQuery(GL_TIME_ELAPSED);
            if (p_glDeleteQueries) {
                p_glDeleteQueries(1, &b.scene_q);
                p_glDeleteQueries(1, &b.present_q);
            }
        }
    s_pf = Profile{};
}

}  // namespace glp

using glp::s_pf;

extern "C" {

// Fills out, which must hold 18 doubles, with averages and maxima over the ring and returns the
// number of records used. A negative filter takes all records, otherwise the wide flag must equal
// it. With no match out stays zeroed and the result is 0.
int gl_renderer_perf_aggregate(int filter, double* out) {
    if (!out) return 0;
    std::fill(out, out + 18, 0.0);
    if (s_pf.armed != 1 || !s_pf.ring_total) return 0;
    const uint64_t n_all = std::min<uint64_t>(s_pf.ring_total, glp::kRing);
    int n = 0;
    double sum[glp::kValues] = {}, mx[glp::kValues] = {}, emu = 0;
    for (uint64_t i = 0; i < n_all; i++) {
        // Newest first: with 300 records written, i = 0 reads slot 299 % 256 = 43.
        const double* r = s_pf.ring[(s_pf.ring_total - 1 - i) % glp::kRing];
        if (filter >= 0 && int(r[glp::kWideFlag]) != filter) continue;
        n++;
        for (int k = 0; k < glp::kValues; k++) sum[k] += r[k], mx[k] = std::max(mx[k], r[k]);
        // Frame time spent outside the present, e.g. 16.7 - 2.0 = 14.7 ms. The clamp matters for a
        // first frame, whose total is 0.
        emu += std::max(0.0, r[glp::kTotal] - r[glp::kWall]);
    }
    if (!n) return 0;
    using namespace glp;
    const double values[18] = {double(n),
                               sum[kTotal] / n,
                               mx[kTotal],
                               emu / n,
                               sum[kWall] / n,
                               sum[kSceneGpu] / n,
                               mx[kSceneGpu],
                               sum[kPresentGpu] / n,
                               mx[kPresentGpu],
                               sum[kPrims] / n,
                               sum[kMirrorGpu] / n,
                               mx[kMirrorGpu],
                               sum[kMirrorPasses] / n,
                               sum[kFlush] / n,
                               sum[kWide] / n,
                               sum[kBatches] / n,
                               sum[kWideSets] / n,
                               sum[kFboCreates] / n};
    std::copy(values, values + 18, out);
    return n;
}

// Reports the newest record; each output may be null. age is in guest frames since that present
// and is held within 0 to 0xFFFFFFFF.
int gl_renderer_perf_latest_gpu(double* scene_ms, double* present_gpu_ms, uint32_t* age) {
    if (s_pf.armed != 1 || !s_pf.ring_total) return 0;
    const double* r = s_pf.ring[(s_pf.ring_total - 1) % glp::kRing];
    if (scene_ms) *scene_ms = r[glp::kSceneGpu];
    if (present_gpu_ms) *present_gpu_ms = r[glp::kPresentGpu];
    if (age) {
        const double frames = double(s_frame_count) - r[glp::kFrame];
        *age = frames <= 0 ? 0 : frames >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(frames);
    }
    return 1;
}

}  // extern "C"
