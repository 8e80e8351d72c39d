// The render thread's diagnostics for the debug server: the ring's counters,
// the latest holds with what took them, and the present thread.
#include <atomic>
#include <cstdio>

#include "gl/gl_renderer.h"
#include "gpu/render_ring.h"
#include "present/opengl/gl_present.h"

namespace {

std::atomic<uint64_t> s_presents{0}, s_presents_stale{0};

// Appends at the current length while there is room; the sum of what the
// formatter wanted either way.
template <typename... A>
int piece(char* buf, int size, int len, const char* fmt, A... a) {
    if (len < 0 || len >= size) return 0;
    const int n = std::snprintf(buf + len, size_t(size - len), fmt, a...);
    return n > 0 ? n : 0;
}

double ms(uint64_t ns) { return double(ns) / 1e6; }

}  // namespace

extern "C" {

void gl_renderer_render_thread_note_present(int stale) { (stale ? s_presents_stale : s_presents).fetch_add(1); }

int gl_renderer_render_thread_json(char* buf, int size) {
    if (!buf || size <= 0) return 0;
    buf[0] = 0;
    RenderRingStats st{};
    rt_get_stats(&st);
    RenderAcquireEvent ev[16] = {};
    const int nev = rt_acquire_events(ev, 16);
    using ull = unsigned long long;
    int len = piece(
        buf, size, 0,
        "\"active\":%d,\"held\":%d,\"max_frames\":%d,\"records\":%llu,\"bytes\":%llu,\"frames_produced\":%llu,"
        "\"frames_consumed\":%llu,\"presents\":%llu,\"presents_stale\":%llu,\"acquires\":%llu,\"releases\":%llu,"
        "\"oversize\":%llu,\"backpressure_waits\":%llu,\"backpressure_ms\":%.3f,\"ring_full_waits\":%llu,"
        "\"ring_full_ms\":%.3f,\"acquire_ms\":%.3f,\"render_busy_ms\":%.3f,\"render_idle_ms\":%.3f,"
        "\"ring_high_water\":%llu,\"recent_acquires\":[",
        rt_running() ? 1 : 0, st.held, st.max_frames_ahead, ull(st.records), ull(st.bytes), ull(st.frames_produced),
        ull(st.frames_consumed), ull(s_presents.load()), ull(s_presents_stale.load()), ull(st.acquires),
        ull(st.releases), ull(st.oversize), ull(st.backpressure_waits), ms(st.backpressure_wait_ns), ull(st.full_waits),
        ms(st.full_wait_ns), ms(st.acquire_wait_ns), ms(st.busy_ns), ms(st.idle_ns), ull(st.high_water));
    for (int i = 0; i < nev; i++)
        len += piece(buf, size, len, "%s{\"frame\":%llu,\"wait_us\":%.1f,\"reason\":\"%s\"}", i ? "," : "",
                     ull(ev[i].frame), double(ev[i].wait_ns) / 1e3, ev[i].label ? ev[i].label : "");
    len += piece(buf, size, len, "],");
    if (len > 0 && len < size) len += gl_renderer_present_thread_json(buf + len, size - len);
    return len;
}

}  // extern "C"
