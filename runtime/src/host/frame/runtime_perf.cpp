#include "host/frame/runtime_perf.h"

#include <SDL.h>
#include <pthread.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/env_registry.h"
#include "common/log.h"
#include "psx_exit_trace.h"
#include "gl/gl_render_pass.h"
#include "gl/gl_renderer.h"
#include "host/input/debug_input.h"
#include "present/frame/plat_openxr.h"
#include "host/frame/host_frame.h"
#include "psx_audio.h"
#include "psx_dirty_ram.h"
#include "psx_overlay.h"
#include "psx_overlay_capture.h"
#include "psx_spu.h"
#include "psx_startup_utils.h"
#include "psx_thread_fibers.h"

namespace {

constexpr uint32_t kDefaultIntervalMs = 5000, kMinIntervalMs = 250, kMaxIntervalMs = 600000;

struct OverlaySnap {
    int32_t loads = 0, unregistered = 0, revalidations = 0;
    uint32_t invalidations = 0;
    uint64_t native = 0, interp = 0, stale = 0;
    uint64_t shadow = 0, divergences = 0;
    uint32_t first_div = 0;
    uint32_t triggers = 0;
    int overlays = 0;
    uint64_t last_delta = 0;
};

struct Snapshot {
    uint64_t counter = 0, frame = 0;
    uint64_t guest_work = 0, pacer = 0, canonical = 0, autocapture = 0, provider_poll = 0;
    uint64_t dirty_insns = 0, dirty_dispatches = 0;
    OverlaySnap ov;
};

struct PerfState {
    bool read = false;
    uint64_t freq = 1;
    uint32_t interval_ms = kDefaultIntervalMs;
    bool bench_armed = false, bench_started = false, bench_done = false;
    uint64_t bench_start = 0, bench_end = 0;
    Snapshot bench0;
};
PerfState s_perf;

// What the cadence line differs against.
struct LineMemory {
    bool have = false;
    Snapshot last;
    uint64_t spu_frames = 0, underruns = 0, overflows = 0;
    uint64_t gl[5] = {};
};
LineMemory s_line;

// A whole decimal number and nothing after it.
bool parse_u64(const char* s, size_t len, uint64_t* out) {
    if (len == 0 || len > 19) return false;
    uint64_t v = 0;
    for (size_t i = 0; i < len; i++) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + uint64_t(s[i] - '0');
    }
    *out = v;
    return true;
}

void read_interval(const char* v) {
    if (!v) return;
    errno = 0;
    char* end = nullptr;
    const long ms = std::strtol(v, &end, 10);
    if (!*v || end == v || *end || errno == ERANGE) {
        PSX_W(MAIN, "ignoring invalid PSX_RUNTIME_PERF_DIAG_MS='%s'\n", v);
        return;
    }
    s_perf.interval_ms = ms < long(kMinIntervalMs) ? kMinIntervalMs
        : ms > long(kMaxIntervalMs)                ? kMaxIntervalMs
                                                   : uint32_t(ms);
}

void read_bench_window(const char* v) {
    if (!v) return;
    const char* colon = std::strchr(v, ':');
    uint64_t a = 0, b = 0;
    if (!colon || !parse_u64(v, size_t(colon - v), &a) || !parse_u64(colon + 1, std::strlen(colon + 1), &b) || a < 1 ||
        b <= a) {
        PSX_W(MAIN, "ignoring invalid PSX_BENCH_WINDOW='%s' (expected start:end, start >= 1, end > start)\n", v);
        return;
    }
    s_perf.bench_armed = true;
    s_perf.bench_start = a;
    s_perf.bench_end = b;
}

void read_switches() {
    s_perf.read = true;
    const char* on = psx_env_get("PSX_RUNTIME_PERF_DIAG");
    if (!on || !*on || on[0] == '0') return;
    s_perf.freq = SDL_GetPerformanceFrequency();
    if (!s_perf.freq) s_perf.freq = 1;
    read_interval(psx_env_get("PSX_RUNTIME_PERF_DIAG_MS"));
    read_bench_window(psx_env_get("PSX_BENCH_WINDOW"));
    g_runtime_perf.frame_open = 1;
    char bench[64] = "";
    if (s_perf.bench_armed)
        std::snprintf(bench, sizeof bench, ", bench=%llu:%llu", (unsigned long long)s_perf.bench_start,
                      (unsigned long long)s_perf.bench_end);
    PSX_I(MAIN, "runtime perf diagnostics enabled: interval=%u ms%s\n", s_perf.interval_ms, bench);
    std::fflush(stdout);
}

OverlaySnap overlay_snap() {
    OverlaySnap o;
    overlay_loader_get_counters(&o.loads, &o.invalidations, &o.unregistered, &o.native, &o.interp, &o.stale, nullptr,
                                nullptr, nullptr, nullptr, &o.revalidations);
    overlay_loader_get_shadow_summary(&o.shadow, &o.divergences, &o.first_div);
    overlay_autocapture_get_status(nullptr, &o.triggers, &o.last_delta);
    o.overlays = overlay_capture_count();
    return o;
}

Snapshot take_snapshot() {
    Snapshot s;
    s.counter = SDL_GetPerformanceCounter();
    s.frame = s_frame_count;
    const RuntimePerfFrameRecord& r = g_runtime_perf;
    s.guest_work = r.guest_work;
    s.pacer = r.pacer;
    s.canonical = r.canonical;
    s.autocapture = r.autocapture;
    s.provider_poll = r.provider_poll;
    s.dirty_insns = g_dirty_ram_insns_run;
    s.dirty_dispatches = overlay_dirty_window_dispatches();
    s.ov = overlay_snap();
    return s;
}

double ticks_ms(uint64_t ticks) { return double(ticks) * 1000.0 / double(s_perf.freq); }

void bench_tick() {
    if (!s_perf.bench_armed || s_perf.bench_done) return;
    if (!s_perf.bench_started) {
        if (s_frame_count != s_perf.bench_start) return;
        s_perf.bench0 = take_snapshot();
        s_perf.bench_started = true;
        return;
    }
    if (s_frame_count != s_perf.bench_end) return;
    const Snapshot now = take_snapshot();
    const Snapshot& a = s_perf.bench0;
    const double guest = ticks_ms(now.guest_work - a.guest_work);
    std::printf(
        "[BENCH] window=%llu:%llu frames=%llu wall_ms=%.3f guest_work_ms=%.3f pacer_ms=%.3f canonical_ms=%.3f "
        "sim_ms=%.3f autocapture_main_ms=%.3f provider_poll_ms=%.3f dirty_insns=+%llu dirty_dispatches=+%llu "
        "overlay_native=+%llu overlay_interp=+%llu overlay_loads=+%u overlay_invalidations=+%u "
        "overlay_unregistered=+%u overlay_stale=+%llu overlay_revalidations=+%u capture_triggers=+%u "
        "capture_overlays=+%d capture_last_dispatch_delta=%llu\n",
        (unsigned long long)s_perf.bench_start, (unsigned long long)s_perf.bench_end,
        (unsigned long long)(now.frame - a.frame), ticks_ms(now.counter - a.counter), guest,
        ticks_ms(now.pacer - a.pacer), ticks_ms(now.canonical - a.canonical), guest,
        ticks_ms(now.autocapture - a.autocapture), ticks_ms(now.provider_poll - a.provider_poll),
        (unsigned long long)(now.dirty_insns - a.dirty_insns),
        (unsigned long long)(now.dirty_dispatches - a.dirty_dispatches),
        (unsigned long long)(now.ov.native - a.ov.native), (unsigned long long)(now.ov.interp - a.ov.interp),
        unsigned(now.ov.loads - a.ov.loads), now.ov.invalidations - a.ov.invalidations,
        unsigned(now.ov.unregistered - a.ov.unregistered), (unsigned long long)(now.ov.stale - a.ov.stale),
        unsigned(now.ov.revalidations - a.ov.revalidations), now.ov.triggers - a.ov.triggers,
        now.ov.overlays - a.ov.overlays, (unsigned long long)now.ov.last_delta);
    std::fflush(stdout);
    s_perf.bench_done = true;
    const char* exit_now = psx_env_get("PSX_BENCH_EXIT");
    if (exit_now && !std::strcmp(exit_now, "1")) {
        std::printf("[BENCH] self_exit=normal frame=%llu\n", (unsigned long long)s_frame_count);
        std::fflush(stdout);
        psx_crash_trace_set_exit_origin("finite_guest_frame_complete");
        host_frame_request_end(0);
    }
}

uint64_t spu_output_frames() {
    SpuDebugInfo info{};
    spu_debug_info(&info);
    return info.render_frames;
}

void vr_line() {
    OpenXrStats xr{};
    psx_openxr_stats(&xr);
    if (!xr.running) return;
    StereoStats st{};
    RenderPassStats rp{};
    render_stereo_get_stats(&st);
    render_pass_get_stats(&rp);
    PSX_W(MAIN,
          "VR pairs=%llu shed=%llu empty=%llu failures=%llu avg_pair_ms=%.3f last_pair_ms=%.3f "
          "verify=%llu mismatch=%llu\n",
          (unsigned long long)st.pairs, (unsigned long long)st.shed, (unsigned long long)xr.empty,
          (unsigned long long)xr.failures, st.avg_pair_ms, st.last_pair_ms, (unsigned long long)rp.verify_checks,
          (unsigned long long)rp.verify_mismatch);
}

void cadence_tick() {
    uint64_t gl[5] = {};
    gl_renderer_runtime_diag(gl);  // flushes, rectangles, pixels, conversion and upload ticks
    double fill = 0, corr = 0;
    uint64_t underruns = 0, overflows = 0;
    psx_audio_out_stats(&fill, nullptr, &underruns, &overflows, &corr, nullptr, nullptr);
    const uint64_t spu = spu_output_frames();
    if (!s_line.have) {
        s_line.have = true;
        s_line.last = take_snapshot();
        s_line.spu_frames = spu;
        s_line.underruns = underruns;
        s_line.overflows = overflows;
        std::memcpy(s_line.gl, gl, sizeof gl);
        return;
    }
    const uint64_t now = SDL_GetPerformanceCounter();
    if (now - s_line.last.counter < uint64_t(s_perf.interval_ms) * s_perf.freq / 1000) return;
    const Snapshot cur = take_snapshot();
    const Snapshot& a = s_line.last;
    const double secs = double(cur.counter - a.counter) / double(s_perf.freq);
    auto per_s = [&](uint64_t d) { return secs > 0 ? double(d) / secs : 0.0; };
    auto ms_per_s = [&](uint64_t ticks) { return secs > 0 ? ticks_ms(ticks) / secs : 0.0; };
    uint32_t hot_owner = 0;
    uint64_t hot_calls = 0;
    overlay_loader_take_hot_native(&hot_owner, &hot_calls);
    uint64_t load_total = 0, load_max = 0, load_last = 0;
    overlay_loader_get_load_timing(&load_total, &load_max, &load_last);
    const double guest = ms_per_s(cur.guest_work - a.guest_work);
    PSX_I(MAIN,
          "runtime cadence: guest=%.2f Hz, spu=%.1f Hz, audio_fill=%.1f ms, underruns=+%llu, "
          "overflows=+%llu, corr=%+.5f; GL upload=%.1f calls/s %.1f rect/s %.2f Mpix/s, cpu=%.1f tex=%.1f "
          "draw=%.1f ms/s; work guest=%.1f pacer=%.1f canonical=%.1f sim=%.1f autocapture=%.1f "
          "provider_poll=%.1f ms/s, dirty=%.0f insn/s %.0f dispatch/s; overlay native=+%llu interp=+%llu "
          "hot_native_owner=0x%08X/activations>=+%llu shadow=+%llu div=+%llu first_div=0x%08X loads=+%u "
          "revalidations=+%u load_wall=%.1f ms max=%.1f last=%.1f ms; capture triggers=+%u overlays=+%d "
          "last_dispatch_delta=%llu\n",
          per_s(cur.frame - a.frame), per_s(spu - s_line.spu_frames), fill,
          (unsigned long long)(underruns - s_line.underruns), (unsigned long long)(overflows - s_line.overflows), corr,
          per_s(gl[0] - s_line.gl[0]), per_s(gl[1] - s_line.gl[1]), per_s(gl[2] - s_line.gl[2]) / 1e6,
          ms_per_s(gl[3] - s_line.gl[3]), ms_per_s(gl[4] - s_line.gl[4]), 0.0, guest, ms_per_s(cur.pacer - a.pacer),
          ms_per_s(cur.canonical - a.canonical), guest, ms_per_s(cur.autocapture - a.autocapture),
          ms_per_s(cur.provider_poll - a.provider_poll), per_s(cur.dirty_insns - a.dirty_insns),
          per_s(cur.dirty_dispatches - a.dirty_dispatches), (unsigned long long)(cur.ov.native - a.ov.native),
          (unsigned long long)(cur.ov.interp - a.ov.interp), hot_owner, (unsigned long long)hot_calls,
          (unsigned long long)(cur.ov.shadow - a.ov.shadow),
          (unsigned long long)(cur.ov.divergences - a.ov.divergences), cur.ov.first_div,
          unsigned(cur.ov.loads - a.ov.loads), unsigned(cur.ov.revalidations - a.ov.revalidations),
          double(load_total) / 1000.0, double(load_max) / 1000.0, double(load_last) / 1000.0,
          cur.ov.triggers - a.ov.triggers, cur.ov.overlays - a.ov.overlays, (unsigned long long)cur.ov.last_delta);
    vr_line();
    std::fflush(stdout);
    s_line.last = cur;
    s_line.spu_frames = spu;
    s_line.underruns = underruns;
    s_line.overflows = overflows;
    std::memcpy(s_line.gl, gl, sizeof gl);
}

// The top of this thread's stack (it grows down), found once.
uintptr_t stack_base() {
    static uintptr_t base = 0;
    static bool tried = false;
    if (tried) return base;
    tried = true;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
    void* addr = nullptr;
    size_t size = 0;
    if (pthread_attr_getstack(&attr, &addr, &size) == 0) base = reinterpret_cast<uintptr_t>(addr) + size;
    pthread_attr_destroy(&attr);
    return base;
}

}  // namespace

int runtime_perf_frame_begin(void) {
    if (!s_perf.read) read_switches();
    RuntimePerfFrameRecord& r = g_runtime_perf;
    if (r.frame_open != 1) return 0;
    const uint64_t now = SDL_GetPerformanceCounter();
    if (r.frame_end && now >= r.frame_end) r.guest_work += now - r.frame_end;
    return 1;
}

uint64_t runtime_perf_section_start(void) { return g_runtime_perf.frame_open == 1 ? SDL_GetPerformanceCounter() : 0; }

void runtime_perf_diag_tick(void) {
    if (g_runtime_perf.frame_open != 1) return;
    bench_tick();
    cadence_tick();
}

void host_frame_stack_sample(void) {
    // A guest thread on its own fiber: its stack, not the host thread's.
    const uintptr_t fiber_top = psx_thread_fibers_stack_top();
    const uintptr_t base = fiber_top ? fiber_top : stack_base();
    const uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    const uint32_t kb = base > here ? uint32_t((base - here) / 1024) : 0;
    stack_profile_sample(uint32_t(s_frame_count), kb);
}
