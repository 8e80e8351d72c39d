// The dynamic-resolution feed: set-up, one controller sample per host frame,
// the level applied to the renderer, forcing, status and trace.
#include "present/dynres/dynres_feed.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/env_registry.h"
#include "gl/gl_renderer.h"
#include "gpu/gpu_backend.h"
#include "gpu/render_ring.h"
#include "present/dynres/dynres.h"
#include "present/postfx/frame_filters.h"
#include "present/frame/present.h"
#include "present/frame/video_resolution.h"
#include "psx_dispatch.h"
#include "psx_gpu.h"
#include "psx_mdec.h"
#include "platform/plat_file.h"
#include "psx_env_number.h"

int32_t g_video_dynres = 0;
int32_t g_video_dynres_env = -1;
int32_t g_video_dynres_min = 0;
int32_t g_video_dynres_min_env = 0;
int32_t g_video_match_max_lines = 0;

namespace {

struct StepRecord {
    bool pending = false;
    int32_t from = 0, to = 0;
    double ms = 0, interval_ms = 0;
};

struct Feed {
    bool on = false;
    DynresController fc{};
    DynrtController rc{};
    bool sampled = false;
    uint64_t prev_counter = 0, prev_present = 0, prev_wait = 0;
    uint64_t pacer_wait = 0, present_ticks = 0, apply_ticks = 0;
    bool game_started = false;
    int win_w = -1, win_h = -1;
    double pending_load_hold = 0;
    std::string label;
    uint64_t logged_decisions = 0;
    StepRecord step;
    FILE* trace = nullptr;
    double trace_start = 0;
    bool rt_seen = false, rt_header = false;
    uint64_t rt_frames = 0, rt_busy_ns = 0, rt_wait_ns = 0;
    uint64_t rt_costs[6] = {};  // the render thread's cost totals at the last sample
    double rt_cpu_ms_sum = 0, rt_gpu_ms_sum = 0;
    uint64_t rt_cost_frames = 0;
    double cpu_ms = 0, gpu_ms = 0;
    int32_t forced = 0;
};
Feed s;

double now_seconds(void) { return double(SDL_GetPerformanceCounter()) / double(SDL_GetPerformanceFrequency()); }

int32_t renderer_level(void) {
    GlDynresStats st{};
    gl_renderer_dynres_stats(&st);
    return st.level;
}

bool wanted(void) { return (g_video_dynres_env >= 0 ? g_video_dynres_env : g_video_dynres) != 0; }

int32_t ref_lines(void) { return g_video_ref_lines > 0 ? g_video_ref_lines : 240; }

void trace_line(const char* text) {
    if (!s.trace) return;
    std::fputs(text, s.trace);
    std::fflush(s.trace);
}

uint64_t decisions(bool rt) { return rt ? s.rc.downs + s.rc.ups + s.rc.undos : s.fc.downs + s.fc.ups + s.fc.undos; }

void controllers_init(int32_t floor, int32_t ceiling, int32_t start) {
    DynresParams fp;
    dynres_default_params(&fp);
    dynres_init(&s.fc, &fp, floor, ceiling, start);
    DynrtParams rp;
    dynrt_default_params(&rp);
    dynrt_init(&s.rc, &rp, floor, ceiling, start);
}

uint64_t ring_wait_ns(const RenderRingStats& st) { return st.backpressure_wait_ns + st.full_wait_ns; }

}  // namespace

extern "C" {

int32_t dynres_floor_level(int32_t id, int32_t display_lines, int32_t match_max_lines, int32_t ref, int32_t ceiling) {
    if (ref <= 0) ref = 240;
    int32_t level = 1;
    if (id <= -101 && id >= -132) {
        level = -(id + 100);
    } else if (id == -1 || id == -2) {
        int32_t lines = display_lines;
        if (match_max_lines > 0) lines = std::min(lines, match_max_lines);
        level = lines > ref ? (lines + ref - 1) / ref : 1;
    } else if (id >= 2) {
        level = id > ref ? (id + ref - 1) / ref : 1;
    }
    return std::clamp(level, 1, std::max(1, ceiling));
}

void dynres_setup(void) {
    if (s.trace) std::fclose(s.trace);
    s = Feed{};
    if (psx_env_get("PSX_DYNRES")) g_video_dynres_env = psx_env_number("PSX_DYNRES", 0, 1, 0) != 0;
    if (const char* e = psx_env_get("PSX_DYNRES_MIN"); e && *e) psx_ir_parse(e, &g_video_dynres_min_env);
    if (!gl_renderer_ready()) return;
    gl_renderer_set_dynamic_resolution(wanted() ? 1 : 0);
    const int32_t ceiling = gl_renderer_dynamic_resolution_ceiling();
    if (ceiling <= 1) {
        if (wanted())
            std::printf(
                "psxvantro: dynamic resolution off: the internal scale is fixed here (1x, the "
                "high-resolution window, or dual raster)\n");
        return;
    }
    const int32_t choice = g_video_dynres_min_env ? g_video_dynres_min_env : g_video_dynres_min;
    int32_t t = psx_video_internal_res_in_force();
    if (t == -2) t = -1;
    const int32_t id = choice == -1 ? (t ? t : -1) : choice;
    SDL_DisplayMode mode{};
    const int display_lines = SDL_WasInit(SDL_INIT_VIDEO) && SDL_GetCurrentDisplayMode(0, &mode) == 0 ? mode.h : 0;
    const int32_t floor = dynres_floor_level(id, display_lines, g_video_match_max_lines, ref_lines(), ceiling);
    controllers_init(floor, ceiling, ceiling);
    s.on = floor < ceiling;
    if (const int force = int(psx_env_number("PSX_DYNRES_FORCE", 0, 64, 0)); force > 0) {
        s.on = true;
        s.forced = force;
        const int32_t level = dynres_force(&s.fc, s.forced);
        dynrt_force(&s.rc, s.forced);
        gl_renderer_step_internal_scale_now(level);
    }
    if (const char* e = psx_env_get("PSX_DYNRES_TRACE"); e && *e) {
        s.trace = plat_file_fopen_log(e, false);
        trace_line("t_s,level,load,late,vblank_hz,decision\n");
    }
    s.trace_start = now_seconds();
    std::printf("psxvantro: dynamic resolution %s: %dx..%dx (%d..%d lines)\n", s.on ? "on" : "inert (floor = ceiling)",
                floor, ceiling, floor * ref_lines(), ceiling * ref_lines());
}

void dynres_apply_level(int32_t level) {
    const int32_t from = renderer_level();
    if (level == from || level <= 0) return;
    const uint64_t t0 = SDL_GetPerformanceCounter();
    if (!gl_renderer_step_internal_scale_now(level)) return;
    const uint64_t dt = SDL_GetPerformanceCounter() - t0;
    const double sec = double(dt) / double(SDL_GetPerformanceFrequency());
    dynres_note_step_cost(&s.fc, sec);
    s.apply_ticks += dt;
    s.step = StepRecord{true, from, level, sec * 1000.0, 0};
}

int32_t psx_dynres_force(int32_t level) {
    if (!s.on) return -1;
    const int32_t answer = s.rt_seen ? dynrt_force(&s.rc, level) : dynres_force(&s.fc, level);
    dynres_apply_level(answer);
    return answer;
}

void psx_dynres_summary(int32_t* enabled, int32_t* level, int32_t* floor, int32_t* ceiling) {
    GlDynresStats st{};
    gl_renderer_dynres_stats(&st);
    if (enabled) *enabled = s.on;
    if (level) *level = st.level;
    if (floor) *floor = s.on ? s.fc.floor : 0;
    if (ceiling) *ceiling = st.ceiling;
}

double psx_dynres_load(void) {
    if (!s.on) return 0;
    return s.rt_seen ? s.rc.last_load : s.fc.last_load;
}

int psx_dynres_status_json(char* buf, int32_t size) {
    if (!buf || size <= 0) return 0;
    GlDynresStats st{};
    gl_renderer_dynres_stats(&st);
    const double now = now_seconds();
    char blocked[256] = "";
    int used = 0;
    const bool rt = s.rt_seen;
    const int32_t lo = rt ? s.rc.floor : s.fc.floor, hi = rt ? s.rc.ceiling : s.fc.ceiling;
    for (int32_t l = lo; s.on && l <= hi && used < 232; l++) {
        const double b = rt ? dynrt_up_blocked_s(&s.rc, l, now) : dynres_up_blocked_s(&s.fc, l, now);
        if (b > 0)
            used +=
                std::snprintf(blocked + used, sizeof blocked - size_t(used), "%s\"%d\":%.1f", used ? "," : "", l, b);
        used = std::min(used, int(sizeof blocked) - 1);
    }
    const char* hold = s.label.c_str();
    if (rt) {
        const DynrtController& c = s.rc;
        uint64_t costs[6] = {};
        gl_renderer_render_thread_costs(costs);
        return std::snprintf(
            buf, size_t(size),
            "\"mode\":\"render_thread\",\"enabled\":%d,\"requested\":%d,\"ceiling\":%d,\"floor\":%d,\"level\":%d,"
            "\"internal_lines\":%d,\"forced\":%d,\"load\":%.3f,\"budget\":%.3f,\"bp_share\":%.3f,\"guest_hz\":%.2f,"
            "\"cpu_ms\":%.3f,\"gpu_ms\":%.3f,\"guest_bound\":%d,\"over\":%d,\"scaled_share\":%.3f,\"hold\":\"%s\","
            "\"hold_s\":%.2f,\"last_reason\":\"%s\",\"downs\":%llu,\"ups\":%llu,\"undos\":%llu,\"relapses\":%llu,"
            "\"windows\":%llu,\"held_windows\":%llu,\"guest_bound_windows\":%llu,\"thin_windows\":%llu,"
            "\"steps\":%llu,\"last_from\":%d,\"last_to\":%d,\"last_ms\":%.3f,\"frames_measured\":%llu,"
            "\"gpu_frames\":%llu,\"frames_dropped\":%llu,\"down_blocked_s\":%.1f,\"up_blocked\":{%s},"
            "\"fast_downs\":%llu,\"descent_armed\":%d",
            s.on, wanted(), st.ceiling, s.on ? c.floor : 0, st.level, st.level * ref_lines(), c.forced, c.last_load,
            1 - c.p.budget_margin, c.last_bp, c.last_guest_rate, s.cpu_ms, s.gpu_ms, c.guest_bound, c.over, c.share,
            hold, std::max(0.0, c.hold_until - now), c.reason ? c.reason : "", (unsigned long long)c.downs,
            (unsigned long long)c.ups, (unsigned long long)c.undos, (unsigned long long)c.relapses,
            (unsigned long long)c.windows, (unsigned long long)c.held_windows,
            (unsigned long long)c.guest_bound_windows, (unsigned long long)c.thin_windows, (unsigned long long)st.steps,
            st.last_from, st.last_to, st.last_ms, (unsigned long long)costs[0], (unsigned long long)costs[4],
            (unsigned long long)costs[5], std::max(0.0, c.down_blocked_until - now), blocked,
            (unsigned long long)c.fast_downs, c.descent_armed);
    }
    const DynresController& c = s.fc;
    return std::snprintf(
        buf, size_t(size),
        "\"enabled\":%d,\"requested\":%d,\"ceiling\":%d,\"floor\":%d,\"level\":%d,\"internal_lines\":%d,"
        "\"forced\":%d,\"load\":%.3f,\"late\":%d,\"vblank_hz\":%.2f,\"scaled_share\":%.3f,\"hold\":\"%s\","
        "\"hold_s\":%.2f,\"last_reason\":\"%s\",\"downs\":%llu,\"ups\":%llu,\"undos\":%llu,\"relapses\":%llu,"
        "\"windows\":%llu,\"held_windows\":%llu,\"steps\":%llu,\"deferred\":%llu,\"last_from\":%d,\"last_to\":%d,"
        "\"last_ms\":%.3f,\"last_interval_ms\":%.3f,\"last_prep_ms\":%.3f,\"last_seed_ms\":%.3f,"
        "\"last_rects_ms\":%.3f,\"last_wide_ms\":%.3f,\"hr_reallocs\":%llu,\"wide_reallocs\":%llu,"
        "\"step_cost_ms\":%.3f,\"down_blocked_s\":%.1f,\"up_blocked\":{%s}",
        s.on, wanted(), st.ceiling, s.on ? c.floor : 0, st.level, st.level * ref_lines(), c.forced, c.last_load,
        c.last_late, c.last_rate, c.share, hold, std::max(0.0, c.hold_until - now), c.reason ? c.reason : "",
        (unsigned long long)c.downs, (unsigned long long)c.ups, (unsigned long long)c.undos,
        (unsigned long long)c.relapses, (unsigned long long)c.windows, (unsigned long long)c.held_windows,
        (unsigned long long)st.steps, (unsigned long long)st.deferred, st.last_from, st.last_to, st.last_ms,
        s.step.interval_ms, 0.0, 0.0, 0.0, 0.0, (unsigned long long)st.hr_reallocs, 0ull, c.step_cost * 1000.0,
        std::max(0.0, c.down_blocked_until - now), blocked);
}

void dynres_note_pacer_wait(uint64_t ticks) { s.pacer_wait += ticks; }
void dynres_note_present_ticks(uint64_t ticks) { s.present_ticks += ticks; }
void dynres_note_state_load(double hold_s) { s.pending_load_hold = std::max(s.pending_load_hold, hold_s); }

void dynres_feed_frame(void) { dynres_feed_frame_at(SDL_GetPerformanceCounter(), SDL_GetPerformanceFrequency()); }

void dynres_feed_frame_at(uint64_t counter, uint64_t freq) {
    if (!s.on || !gl_renderer_ready() || !freq) return;
    if (!s.sampled) {
        s.sampled = true;
        s.prev_counter = counter, s.prev_present = s.present_ticks, s.prev_wait = s.pacer_wait;
        return;
    }
    const double f = double(freq), P = g_frame_period_ms / 1000.0;
    const double t = double(counter - s.prev_counter) / f;
    const double w = double(s.pacer_wait - s.prev_wait) / f;
    // A stalled interval keeps its present time: it is not frame work.
    const double u = t <= s.fc.p.late_factor * P ? double(s.present_ticks - s.prev_present) / f : 0.0;
    const double a = double(s.apply_ticks) / f;
    s.apply_ticks = 0;
    const double busy = t - w - u - a;
    const double now_s = double(counter) / f;
    s.prev_counter = counter, s.prev_present = s.present_ticks, s.prev_wait = s.pacer_wait;
    char line[256];
    if (s.step.pending) {
        s.step.pending = false;
        s.step.interval_ms = 1000.0 * t;
        std::snprintf(line, sizeof line, "%.3f,%d,,,,step %d->%d %.2f ms interval %.2f ms\n", now_s - s.trace_start,
                      s.step.to, s.step.from, s.step.to, s.step.ms, s.step.interval_ms);
        trace_line(line);
    }
    // What the controllers must not judge: boot, movies, fast forward, a
    // resize, a state load.
    const char* label = nullptr;
    double hold = 0;
    bool skip = false;
    const bool started = fntrace_is_game_started() != 0;
    GpuDisplayInfo di{};
    gpu_get_display_info(&di);
    if (!started) {
        label = "boot", skip = true;
    } else if (!s.game_started) {
        label = "game entry", hold = 5;
    } else if (di.depth24 || di.disabled || mdec_recently_active(2)) {
        label = "FMV or no display", hold = 1, skip = true;
    } else if (psx_presentation_fast_forward()) {
        label = "fast-forward", hold = 1, skip = true;
    }
    s.game_started = started;
    if (SDL_Window* win = gl_renderer_window()) {
        int ww = 0, wh = 0;
        SDL_GetWindowSizeInPixels(win, &ww, &wh);
        if (s.win_w >= 0 && (ww != s.win_w || wh != s.win_h)) label = "window resize", hold = std::max(hold, 1.0);
        s.win_w = ww, s.win_h = wh;
    }
    bool priority = !skip && hold > 0 && label && !std::strcmp(label, "game entry");
    if (s.pending_load_hold > 0) {
        label = "savestate load";
        if (s.pending_load_hold > hold) {
            priority = !skip;
            hold = s.pending_load_hold;
        }
        s.pending_load_hold = 0;
    }
    const bool rt = gl_renderer_render_thread_active() != 0;
    if (rt != s.rt_seen) {
        s.rt_seen = rt;
        gl_renderer_render_thread_measure(rt ? 1 : 0);
        const int32_t level = renderer_level();
        if (rt) {
            const DynrtParams p = s.rc.p;
            dynrt_init(&s.rc, &p, s.rc.floor, s.rc.ceiling, level);
            if (s.forced) dynrt_force(&s.rc, s.forced);
            RenderRingStats st{};
            rt_get_stats(&st);
            s.rt_frames = st.frames_consumed, s.rt_busy_ns = st.busy_ns, s.rt_wait_ns = ring_wait_ns(st);
            gl_renderer_render_thread_costs(s.rt_costs);
            if (!label) label = "render thread started";
        } else {
            const DynresParams p = s.fc.p;
            dynres_init(&s.fc, &p, s.fc.floor, s.fc.ceiling, level);
            if (s.forced) dynres_force(&s.fc, s.forced);
            if (!label) label = "render thread stopped";
        }
        hold = std::max(hold, 1.0);
    }
    int32_t level;
    if (rt) {
        DynrtController& c = s.rc;
        if (label &&
            (!std::strcmp(label, "savestate load") || !std::strcmp(label, "game entry") ||
             !std::strcmp(label, "window resize")))
            dynrt_arm_descent(&c);
        if (hold > 0) dynrt_hold(&c, now_s, priority ? std::min(hold, 0.5) : hold);
        if (label) s.label = label;
        else if (now_s > c.hold_until) s.label.clear();
        RenderRingStats st{};
        rt_get_stats(&st);
        DynrtSample smp{};
        smp.period = P, smp.interval = t;
        uint64_t costs[6] = {};
        gl_renderer_render_thread_costs(costs);
        smp.render_frames = int32_t(st.frames_consumed - s.rt_frames);
        // The measured frame cost; the ring's busy time until a frame was measured.
        smp.render_cost = costs[0] != s.rt_costs[0] ? double(costs[1] - s.rt_costs[1]) / 1e9
                                                    : double(st.busy_ns - s.rt_busy_ns) / 1e9;
        smp.ring_wait = double(ring_wait_ns(st) - s.rt_wait_ns) / 1e9;
        smp.skip = skip;
        s.rt_cpu_ms_sum += double(costs[2] - s.rt_costs[2]) / 1e6;
        s.rt_gpu_ms_sum += double(costs[3] - s.rt_costs[3]) / 1e6;
        s.rt_cost_frames += costs[0] - s.rt_costs[0];
        std::copy(costs, costs + 6, s.rt_costs);
        s.rt_frames = st.frames_consumed, s.rt_busy_ns = st.busy_ns, s.rt_wait_ns = ring_wait_ns(st);
        const int32_t before = c.level;
        level = dynrt_sample(&c, now_s, &smp);
        if (level < before) gl_renderer_frame_gen_hold();
        if (decisions(true) != s.logged_decisions) {
            s.logged_decisions = decisions(true);
            if (!s.rt_header) {
                s.rt_header = true;
                trace_line("# render thread: t_s,level,load,bp_share,guest_hz,cpu_ms,gpu_ms,guest_bound,decision\n");
            }
            s.cpu_ms = s.rt_cost_frames ? s.rt_cpu_ms_sum / double(s.rt_cost_frames) : 0;
            s.gpu_ms = s.rt_cost_frames ? s.rt_gpu_ms_sum / double(s.rt_cost_frames) : 0;
            std::snprintf(line, sizeof line, "%.3f,%d,%.3f,%.3f,%.2f,%.2f,%.2f,%d,%s\n", now_s - s.trace_start, level,
                          c.last_load, c.last_bp, c.last_guest_rate, s.cpu_ms, s.gpu_ms, c.guest_bound,
                          c.reason_time == now_s && c.reason ? c.reason : "");
            trace_line(line);
            s.rt_cpu_ms_sum = s.rt_gpu_ms_sum = 0, s.rt_cost_frames = 0;
        }
    } else {
        DynresController& c = s.fc;
        if (hold > 0) dynres_hold(&c, now_s, hold);
        if (label) s.label = label;
        else if (now_s > c.hold_until) s.label.clear();
        DynresSample smp{P, t, busy, skip ? 1 : 0};
        level = dynres_sample(&c, now_s, &smp);
        if (decisions(false) != s.logged_decisions) {
            s.logged_decisions = decisions(false);
            std::snprintf(line, sizeof line, "%.3f,%d,%.3f,%d,%.2f,%s\n", now_s - s.trace_start, level, c.last_load,
                          c.last_late, c.last_rate, c.reason_time == now_s && c.reason ? c.reason : "");
            trace_line(line);
        }
    }
    dynres_apply_level(level);
}

}  // extern "C"
