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
#include "common/json_writer.h"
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
#include "common/log.h"

int32_t g_video_dynres = 0;
int32_t g_video_dynres_env = -1;
int32_t g_video_dynres_min = 0;
int32_t g_video_dynres_min_env = 0;
int32_t g_video_match_max_lines = 0;

namespace {

// The last applied step, held over to the next sample, because only that sample knows how long the
// interval containing the step was.
struct StepRecord {
    bool pending = false;
    int32_t from = 0, to = 0;
    double ms = 0, interval_ms = 0;
};

// Everything the feed keeps between frames. dynres_setup replaces it whole, which returns the
// counters to zero and makes the next sample take fresh baselines. Both controllers live here at
// once; rt_seen picks the one that is sampled and reported.
struct Feed {
    bool on = false;
    DynresController fc{};
    DynrtController rc{};
    bool sampled = false;
    uint64_t prev_counter = 0, prev_present = 0, prev_wait = 0;
    // pacer_wait and present_ticks are running totals that a sample compares with prev_wait and
    // prev_present; apply_ticks is instead emptied by the sample that reads it.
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
    // Level from PSX_DYNRES_FORCE, 0 for none. It is kept here because dynrt_init clears the
    // controller's own copy.
    int32_t forced = 0;
};
Feed s;

double now_seconds(void) { return double(SDL_GetPerformanceCounter()) / double(SDL_GetPerformanceFrequency()); }

// Asks the renderer rather than a controller, because a step can be refused and leave the two
// apart.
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

// Serves as a change detector: a step down, a step up or an undo moves the sum away from
// logged_decisions.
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

// Line counts round up: with ref 240, id 720 gives (720 + 239) / 240 = 3 and id 1080 gives 1319 /
// 240 = 5, before the clamp to the ceiling. Ids outside the three handled ranges, such as 0 or 1,
// give level 1.
int32_t dynres_floor_level(int32_t id, int32_t display_lines, int32_t match_max_lines, int32_t ref, int32_t ceiling) {
    if (ref <= 0) ref = 240;
    int32_t level = 1;
    if (id <= -101 && id >= -132) {
        level = -(id + 100);
    } else if (id == -1 || id == -2) {
        // An unknown display height arrives as 0 and ends at level 1. With 1080 lines and a match
        // limit of 720, lines becomes 720 and the level 3.
        int32_t lines = display_lines;
        if (match_max_lines > 0) lines = std::min(lines, match_max_lines);
        level = lines > ref ? (lines + ref - 1) / ref : 1;
    } else if (id >= 2) {
        level = id > ref ? (id + ref - 1) / ref : 1;
    }
    return std::clamp(level, 1, std::max(1, ceiling));
}

// Each early return leaves s.on false, and the feed then does nothing per frame. The environment
// is read before the renderer check, so the overrides are in place even when the renderer is not
// ready.
void dynres_setup(void) {
    // Closed before the state is replaced, since s holds the pointer to the open trace.
    if (s.trace) std::fclose(s.trace);
    s = Feed{};
    if (psx_env_get("PSX_DYNRES")) g_video_dynres_env = psx_env_number("PSX_DYNRES", 0, 1, 0) != 0;
    if (const char* e = psx_env_get("PSX_DYNRES_MIN"); e && *e) psx_ir_parse(e, &g_video_dynres_min_env);
    if (!gl_renderer_ready()) return;
    gl_renderer_set_dynamic_resolution(wanted() ? 1 : 0);
    const int32_t ceiling = gl_renderer_dynamic_resolution_ceiling();
    if (ceiling <= 1) {
        if (wanted())
            PSX_I(MAIN,
                  "dynamic resolution off: the internal scale is fixed here (1x, the "
                  "high-resolution window, or dual raster)\n");
        return;
    }
    const int32_t choice = g_video_dynres_min_env ? g_video_dynres_min_env : g_video_dynres_min;
    // A floor choice of -1 follows the internal resolution in force. If that is 0, the floor falls
    // back to -1, the display's lines; another choice is used as it stands.
    int32_t t = psx_video_internal_res_in_force();
    if (t == -2) t = -1;
    const int32_t id = choice == -1 ? (t ? t : -1) : choice;
    SDL_DisplayMode mode{};
    const int display_lines = SDL_WasInit(SDL_INIT_VIDEO) && SDL_GetCurrentDisplayMode(0, &mode) == 0 ? mode.h : 0;
    const int32_t floor = dynres_floor_level(id, display_lines, g_video_match_max_lines, ref_lines(), ceiling);
    // Both controllers start at the ceiling with the same bounds, so the feed can change between
    // them later without working the range out again.
    controllers_init(floor, ceiling, ceiling);
    s.on = floor < ceiling;
    // Forcing turns the feed on even when the range is a single level. Both controllers are forced
    // so that the level holds whichever of them is sampled, and the renderer gets the controller's
    // answer, not the raw number.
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
    PSX_I(MAIN, "dynamic resolution %s: %dx..%dx (%d..%d lines)\n", s.on ? "on" : "inert (floor = ceiling)", floor,
          ceiling, floor * ref_lines(), ceiling * ref_lines());
}

// Compares with the renderer's real level, so a refused step is tried again on the next sample as
// long as the controller still answers that level. The time taken goes two ways: to the frame
// controller as the cost of a step, and into apply_ticks so that the next sample does not count it
// as frame work.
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

// Answers -1 while the feed is off. Only the controller in use is forced; with the render-thread
// controller a level of 0 or less releases the force and keeps the current level.
int32_t psx_dynres_force(int32_t level) {
    if (!s.on) return -1;
    const int32_t answer = s.rt_seen ? dynrt_force(&s.rc, level) : dynres_force(&s.fc, level);
    dynres_apply_level(answer);
    return answer;
}

// A null pointer skips its value. The floor can come from the frame controller in both modes
// because the two share their bounds; level and ceiling are the renderer's own.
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

}  // extern "C"

// Writes one of two layouts, and the render-thread branch returns early. The lambdas hold the
// common parts, so a member added to head, counts or up_blocked appears in both reports.
void psx_dynres_status_json(JsonWriter& w) {
    GlDynresStats st{};
    gl_renderer_dynres_stats(&st);
    const double now = now_seconds();
    const bool rt = s.rt_seen;
    // The levels above the floor that a step up waits for, and the seconds left.
    const auto up_blocked = [&] {
        w.key("up_blocked").begin_object();
        const int32_t lo = rt ? s.rc.floor : s.fc.floor, hi = rt ? s.rc.ceiling : s.fc.ceiling;
        for (int32_t l = lo; s.on && l <= hi; l++) {
            const double b = rt ? dynrt_up_blocked_s(&s.rc, l, now) : dynres_up_blocked_s(&s.fc, l, now);
            if (b > 0) w.key(std::to_string(l)).num(b, 1);
        }
        w.end_object();
    };
    const auto head = [&](int32_t floor, int32_t forced, double load) {
        w.member("enabled", int32_t(s.on)).member("requested", int32_t(wanted()));
        w.member("ceiling", int32_t(st.ceiling)).member("floor", s.on ? floor : 0).member("level", int32_t(st.level));
        w.member("internal_lines", int32_t(st.level * ref_lines())).member("forced", forced);
        w.key("load").num(load, 3);
    };
    const auto counts = [&](const auto& c) {
        w.member("downs", uint64_t(c.downs)).member("ups", uint64_t(c.ups)).member("undos", uint64_t(c.undos));
        w.member("relapses", uint64_t(c.relapses)).member("windows", uint64_t(c.windows));
        w.member("held_windows", uint64_t(c.held_windows));
    };
    const char* hold = s.label.c_str();
    if (rt) {
        const DynrtController& c = s.rc;
        uint64_t costs[6] = {};
        gl_renderer_render_thread_costs(costs);
        w.member("mode", "render_thread");
        head(c.floor, c.forced, c.last_load);
        // The limit as a share of the frame period: a margin of 0.15 reports 0.85, the load at
        // which close_window calls a window over budget.
        w.key("budget").num(1 - c.p.budget_margin, 3).key("bp_share").num(c.last_bp, 3);
        w.key("guest_hz").num(c.last_guest_rate, 2).key("cpu_ms").num(s.cpu_ms, 3).key("gpu_ms").num(s.gpu_ms, 3);
        w.member("guest_bound", int32_t(c.guest_bound)).member("over", int32_t(c.over));
        w.key("scaled_share").num(c.share, 3).member("hold", hold);
        w.key("hold_s").num(std::max(0.0, c.hold_until - now), 2).member("last_reason", c.reason ? c.reason : "");
        counts(c);
        w.member("guest_bound_windows", uint64_t(c.guest_bound_windows));
        w.member("thin_windows", uint64_t(c.thin_windows)).member("steps", uint64_t(st.steps));
        w.member("last_from", int32_t(st.last_from)).member("last_to", int32_t(st.last_to));
        w.key("last_ms").num(st.last_ms, 3).member("frames_measured", uint64_t(costs[0]));
        w.member("gpu_frames", uint64_t(costs[4])).member("frames_dropped", uint64_t(costs[5]));
        w.key("down_blocked_s").num(std::max(0.0, c.down_blocked_until - now), 1);
        up_blocked();
        w.member("fast_downs", uint64_t(c.fast_downs)).member("descent_armed", int32_t(c.descent_armed));
        return;
    }
    const DynresController& c = s.fc;
    head(c.floor, c.forced, c.last_load);
    w.member("late", int32_t(c.last_late)).key("vblank_hz").num(c.last_rate, 2).key("scaled_share").num(c.share, 3);
    w.member("hold", hold).key("hold_s").num(std::max(0.0, c.hold_until - now), 2);
    w.member("last_reason", c.reason ? c.reason : "");
    counts(c);
    w.member("steps", uint64_t(st.steps)).member("deferred", uint64_t(st.deferred));
    w.member("last_from", int32_t(st.last_from)).member("last_to", int32_t(st.last_to));
    w.key("last_ms").num(st.last_ms, 3).key("last_interval_ms").num(s.step.interval_ms, 3);
    for (const char* k : {"last_prep_ms", "last_seed_ms", "last_rects_ms", "last_wide_ms"}) w.key(k).num(0.0, 3);
    w.member("hr_reallocs", uint64_t(st.hr_reallocs)).member("wide_reallocs", uint64_t(0));
    w.key("step_cost_ms").num(c.step_cost * 1000.0, 3);
    w.key("down_blocked_s").num(std::max(0.0, c.down_blocked_until - now), 1);
    up_blocked();
}

extern "C" {

void dynres_note_pacer_wait(uint64_t ticks) { s.pacer_wait += ticks; }
void dynres_note_present_ticks(uint64_t ticks) { s.present_ticks += ticks; }
// Several loads between two samples leave the longest hold, not the sum.
void dynres_note_state_load(double hold_s) { s.pending_load_hold = std::max(s.pending_load_hold, hold_s); }

void dynres_feed_frame(void) { dynres_feed_frame_at(SDL_GetPerformanceCounter(), SDL_GetPerformanceFrequency()); }

// The first call only stores baselines. Later calls split the interval since the last one, work
// out whether it may be judged, restart the controller if the render thread came or went, sample
// the one in use and apply its level. Counter values must not go backwards, since the differences
// are unsigned.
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
    // The previous call applied its step after taking its counter value, so that time lies inside
    // this interval.
    const double a = double(s.apply_ticks) / f;
    s.apply_ticks = 0;
    // What is left is the frame's own work: an interval of 16.7 ms with 5 ms of pacing, 2 ms of
    // presenting and 1 ms of stepping leaves 8.7 ms.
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
    // At most one case applies, in this order. skip keeps this sample out of the window, while
    // hold keeps out the following seconds too; game entry lasts for a single sample, so it relies
    // on its hold alone.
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
    // Marks holds that the render-thread controller may shorten. A resize in the same frame has
    // replaced the label, which takes the priority away.
    bool priority = !skip && hold > 0 && label && !std::strcmp(label, "game entry");
    // A load takes the label in any case, but its seconds count only when longer than the hold
    // found so far: 3 s replace the 1 s of a movie, 0.5 s do not.
    if (s.pending_load_hold > 0) {
        label = "savestate load";
        if (s.pending_load_hold > hold) {
            priority = !skip;
            hold = s.pending_load_hold;
        }
        s.pending_load_hold = 0;
    }
    const bool rt = gl_renderer_render_thread_active() != 0;
    // The controller taking over restarts at the renderer's current level with its old tuning and
    // bounds; what it learnt in an earlier run is dropped.
    if (rt != s.rt_seen) {
        s.rt_seen = rt;
        gl_renderer_render_thread_measure(rt ? 1 : 0);
        const int32_t level = renderer_level();
        if (rt) {
            // A copy is needed: dynrt_init clears the controller before it reads the parameters,
            // so a pointer into s.rc would hand it zeros.
            const DynrtParams p = s.rc.p;
            dynrt_init(&s.rc, &p, s.rc.floor, s.rc.ceiling, level);
            if (s.forced) dynrt_force(&s.rc, s.forced);
            RenderRingStats st{};
            rt_get_stats(&st);
            // Without fresh baselines the next differences would cover work done before the
            // switch.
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
        // These events can move the load far at once, so several levels may be dropped in one step
        // afterwards.
        if (label &&
            (!std::strcmp(label, "savestate load") || !std::strcmp(label, "game entry") ||
             !std::strcmp(label, "window resize")))
            dynrt_arm_descent(&c);
        // A 5 s game-entry hold becomes 0.5 s here, while the frame controller below gets the full
        // 5 s.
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
        gl_renderer_frame_gen_costs(&smp.generated_cost, nullptr, nullptr);
        s.rt_cpu_ms_sum += double(costs[2] - s.rt_costs[2]) / 1e6;
        s.rt_gpu_ms_sum += double(costs[3] - s.rt_costs[3]) / 1e6;
        s.rt_cost_frames += costs[0] - s.rt_costs[0];
        std::copy(costs, costs + 6, s.rt_costs);
        // Moved on by held samples too, so that work done during a hold is not charged to the
        // first sample after it.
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
            // The exact comparison of reason_time works because the controller stores the very
            // now_s it was given; an older reason prints as empty.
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
    // Runs for held and skipped samples too, which lets a step that the renderer refused go
    // through later.
    dynres_apply_level(level);
}

}  // extern "C"
