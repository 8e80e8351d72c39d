// The render thread's diagnostics for the debug server: the ring's counters,
// the latest holds with what took them, and the present thread.
#include <atomic>

#include "common/json_writer.h"
#include "gl/gl_renderer.h"
#include "gpu/render_ring.h"
#include "present/opengl/gl_present.h"

namespace {

// Keeps two process-wide present counts and writes them into a JSON object the caller has already
// opened, next to a snapshot of the ring's statistics, its recent acquires and the present
// thread's own members.
std::atomic<uint64_t> s_presents{0}, s_presents_stale{0};

double ms(uint64_t ns) { return double(ns) / 1e6; }

}  // namespace

extern "C" {

// A stale present adds to the stale count only, so the total is the sum of both. The increments
// are atomic, so no present is lost when calls overlap.
void gl_renderer_render_thread_note_present(int stale) { (stale ? s_presents_stale : s_presents).fetch_add(1); }

}  // extern "C"

void gl_renderer_render_thread_json(JsonWriter& w) {
    RenderRingStats st{};
    rt_get_stats(&st);
    // Room for 16 events; the loop below stops at the count returned, so unfilled entries are not
    // written.
    RenderAcquireEvent ev[16] = {};
    const int nev = rt_acquire_events(ev, 16);
    w.member("active", rt_running() ? 1 : 0).member("held", st.held).member("max_frames", st.max_frames_ahead);
    w.member("records", st.records).member("bytes", st.bytes).member("frames_produced", st.frames_produced);
    w.member("frames_consumed", st.frames_consumed).member("presents", uint64_t(s_presents.load()));
    w.member("presents_stale", uint64_t(s_presents_stale.load())).member("acquires", st.acquires);
    w.member("releases", st.releases).member("oversize", st.oversize);
    w.member("backpressure_waits", st.backpressure_waits).key("backpressure_ms").num(ms(st.backpressure_wait_ns), 3);
    w.member("ring_full_waits", st.full_waits).key("ring_full_ms").num(ms(st.full_wait_ns), 3);
    w.key("acquire_ms").num(ms(st.acquire_wait_ns), 3).key("render_busy_ms").num(ms(st.busy_ns), 3);
    w.key("render_idle_ms").num(ms(st.idle_ns), 3).member("ring_high_water", st.high_water);
    w.key("recent_acquires").begin_array();
    for (int i = 0; i < nev; i++) {
        w.begin_object().member("frame", uint64_t(ev[i].frame)).key("wait_us").num(double(ev[i].wait_ns) / 1e3, 1);
        // A null label is written as an empty string, which keeps the member in each entry.
        w.member("reason", ev[i].label ? ev[i].label : "").end_object();
    }
    w.end_array();
    gl_renderer_present_thread_json(w);
}
