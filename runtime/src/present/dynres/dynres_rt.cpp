// The render-thread controller of dynamic resolution. Windows of a quarter
// second compare the render thread's cost per frame with the frame period
// and watch the emulation thread's wait on the render ring (back-pressure).
// Over budget steps down (at once when severe, possibly several levels when
// the fast descent is armed); a down step that did not lower the cost earns
// a strike, a second one is undone and blocks down steps for a doubling time.
#include <algorithm>
#include <cstring>

#include "present/dynres/dynres.h"
#include "present/dynres/dynres_common.h"

namespace {

constexpr double kNever = -1e9;

// Drops the open window, both streaks and the watch. The strike, the blocks and the learnt share
// survive, so a hold does not wipe out what earlier steps taught.
void reset_window(DynrtController* c) {
    c->w_period = c->w_interval = c->w_cost = c->w_wait = c->w_gen = 0;
    c->w_samples = c->w_frames = 0;
    c->consecutive_over = 0;
    c->headroom = 0;
    c->watching = 0;
}

void decide(DynrtController* c, double now, const char* reason) {
    c->reason = reason;
    c->reason_time = now;
}

// The watch and its prediction are set while the old level is still known, for close_window to
// judge later. An up step notes its time of arrival, which leave_level reads to spot a relapse.
void rt_step(DynrtController* c, double now, int to, bool down, double load, double bp, const char* reason) {
    const int from = c->level;
    dynres_common::watch(c, from, to, down, load, dynrt_predict(c, load, from, to));
    c->watch_bp_before = bp;
    if (down) {
        dynres_common::leave_level(c, now, from, kNever);
        c->last_down = now;
        c->downs++;
    } else {
        c->up_time[to] = now;
        c->ups++;
    }
    c->level = to;
    c->last_change = now;
    c->consecutive_over = 0;
    c->headroom = 0;
    decide(c, now, reason);
}

// The sums are copied and cleared first, so each return path leaves an empty window. The order
// after that matters: judge the last step, expire old blocks, and only then decide a new step.
int32_t close_window(DynrtController* c, double now) {
    const DynrtParams& p = c->p;
    const double period_sum = c->w_period, interval_sum = c->w_interval, cost = c->w_cost, wait = c->w_wait,
                 gen = c->w_gen;
    const int samples = c->w_samples, frames = c->w_frames;
    c->w_period = c->w_interval = c->w_cost = c->w_wait = c->w_gen = 0;
    c->w_samples = c->w_frames = 0;
    c->windows++;
    // With a ratio of 0.5, 15 samples need at least 8 rendered frames. A thinner window also ends
    // the watch, so the last step goes unjudged.
    if (frames == 0 || frames < p.min_frame_ratio * samples) {
        c->thin_windows++;
        c->consecutive_over = 0;
        c->headroom = 0;
        c->watching = 0;
        return c->level;
    }
    // 15 samples at 60 Hz give a budget of 16.7 ms; 0.18 s over 15 frames is 12 ms per frame, a
    // load of 0.72.
    const double budget = period_sum / samples, per_frame = cost / frames, load = per_frame / budget;
    const double bp = interval_sum > 0 ? wait / interval_sum : 0;
    c->last_load = load;
    c->last_load_nogen = ((cost - gen) / frames) / budget;
    c->last_bp = bp;
    c->last_guest_rate = interval_sum > 0 ? samples / interval_sum : 0;
    c->last_closed = 1;
    // A deadline of 0 means the clock has not started. It starts at the first window after arming
    // that is not thin, so a hold in between uses none of it.
    if (c->descent_armed && c->descent_deadline == 0) c->descent_deadline = now + p.descent_window_s;
    if (c->descent_armed && now > c->descent_deadline) c->descent_armed = 0;
    const double mean_interval = interval_sum / samples;
    c->guest_bound = 0;
    // The emulation thread is the slow side: with a 16.7 ms budget, a 20 ms interval and an empty
    // queue, a 17 ms cost is under 0.9 * 20 = 18 ms, so the window is guest-bound although its
    // load is above 1.
    if (bp < p.queue_clear_share && mean_interval > p.guest_bound_interval_factor * budget &&
        p.guest_bound_cost_factor * mean_interval > per_frame) {
        c->guest_bound = 1;
        c->guest_bound_windows++;
    }
    bool first_after_step;
    if (dynres_common::watch_ends(c, first_after_step)) {
        const double before = c->watch_load_before, reduction = before - c->watch_predicted;
        const bool queue_cleared = c->watch_bp_before >= p.queue_over_share && bp < p.queue_clear_share;
        // With an effect share of 0.3, a step from load 1.0 predicted to reach 0.7 must remove at
        // least 0.3 * 0.3 = 0.09: 0.95 fails, 0.90 passes. Clearing a full queue counts as success
        // whatever the load.
        if (c->watch_down && reduction > 0 && reduction * p.down_effect_share > before - load && !queue_cleared) {
            c->descent_armed = 0;
            if (c->strike) {
                c->strike = 0;
                // Must run before last_ineffective_pair is set, since it measures the time since
                // the previous pair. The defaults give 20 s, then 40 s if the next pair comes
                // within 300 s, up to 320 s.
                dynres_common::block_down(c, now, c->last_ineffective_pair);
                c->last_ineffective_pair = now;
                // After steps from 6 to 5 and from 5 to 4, the strike holds 6 and the watch 5, so
                // the undo returns to 6.
                const int target = std::clamp(std::max(c->strike_from, c->watch_from), c->floor, c->ceiling);
                if (target != c->level) {
                    c->level = target;
                    c->undos++;
                    c->last_change = now;
                }
                c->consecutive_over = 0;
                c->headroom = 0;
                decide(c, now, "two down steps did not lower the cost: undone, down steps blocked");
                return c->level;
            }
            c->strike = 1;
            c->strike_from = c->watch_from;
            c->strike_time = now;
            decide(c, now, "down step removed less than predicted (one strike)");
        } else {
            if (c->watch_down) c->strike = 0;
            dynres_common::learn_share(c, load, before);
        }
    }
    if (c->strike && now - c->strike_time > p.strike_expiry_s) c->strike = 0;
    dynres_common::expire_up_block(c, now, kNever);
    if (first_after_step) return c->level;

    // A guest-bound window is never over: fewer pixels would not speed up the emulation thread.
    c->over = !c->guest_bound && (bp >= p.queue_over_share || load >= 1 - p.budget_margin);
    if (c->over) {
        c->consecutive_over++;
        c->headroom = 0;
        const bool severe = bp >= p.queue_over_share || load >= p.severe_load;
        if (c->level <= c->floor) {
            decide(c, now, "over budget at the floor");
            return c->level;
        }
        if (now < c->down_blocked_until) return c->level;
        if (!severe && c->consecutive_over < p.over_windows) return c->level;
        int target = c->level - 1;
        const char* reason = bp >= p.queue_over_share ? "queue full (render thread behind)"
            : severe                                  ? "render cost over the interval"
                                                      : "render cost over budget";
        if (c->descent_armed && (load >= p.severe_load || c->consecutive_over >= p.over_windows)) {
            const int d = dynrt_descent_target(c, load, c->level);
            if (d < c->level - 1) {
                target = d;
                c->fast_downs++;
                reason = "fast descent (predicted from area)";
            }
            c->descent_fired = 1;
        }
        rt_step(c, now, target, true, load, bp, reason);
        return c->level;
    }
    c->consecutive_over = 0;
    if (c->descent_fired) c->descent_armed = 0;
    if (c->guest_bound) decide(c, now, "guest-bound (no step)");
    if (c->level >= c->ceiling) {
        c->headroom = 0;
        return c->level;
    }
    // At level 4 with a share of 0.8, going to 5 multiplies the load by 25/16 * 0.8 + 0.2 = 1.45,
    // so 0.48 becomes 0.696 and passes a limit of 0.7, while 0.50 becomes 0.725 and resets the
    // headroom.
    if (bp < p.queue_clear_share && dynrt_predict(c, load, c->level, c->level + 1) <= p.up_load) {
        c->headroom += period_sum;
    } else {
        c->headroom = 0;
        return c->level;
    }
    if (c->headroom >= p.headroom_s - 1e-9 && now - c->last_change >= p.up_settle_s &&
        now >= c->up_blocked_until[c->level + 1]) {
        c->descent_armed = 0;
        rt_step(c, now, c->level + 1, false, load, bp, "headroom");
    }
    return c->level;
}

}  // namespace

extern "C" {

void dynrt_default_params(DynrtParams* out) {
    *out = DynrtParams{};
    dynres_common::shared_defaults(out);
    out->window_s = 0.25;
    out->budget_margin = 0.15;
    out->over_windows = 2;
    out->severe_load = 1.0;
    out->queue_over_share = 0.05;
    out->queue_clear_share = 0.01;
    out->guest_bound_interval_factor = 1.03;
    out->guest_bound_cost_factor = 0.9;
    out->up_load = 0.7;
    out->up_settle_s = 2.0;
    out->down_block_base_s = 20;
    out->down_block_max_s = 320;
    out->strike_expiry_s = 2.0;
    out->initial_scaled_share = 0.8;
    out->min_frame_ratio = 0.5;
    out->descent_window_s = 6.0;
    out->descent_load = 0.78;
}

void dynrt_init(DynrtController* c, const DynrtParams* params, int32_t floor, int32_t ceiling, int32_t start) {
    dynres_common::init(c, params, dynrt_default_params, floor, ceiling, start, kNever);
    // Has to follow the common init, which clears the whole controller. The descent starts armed,
    // so the first overload may drop several levels.
    c->last_ineffective_pair = c->strike_time = kNever;
    c->descent_armed = c->p.descent_window_s > 0 ? 1 : 0;
}

int32_t dynrt_sample(DynrtController* c, double now, const DynrtSample* s) {
    if (c->forced || !s || s->period <= 0) return c->level;
    if (s->skip || now < c->hold_until) {
        if (c->w_samples > 0) c->held_windows++;
        reset_window(c);
        return c->level;
    }
    // Waiting on the ring is back-pressure to be judged, so it is taken off first; otherwise a
    // badly overloaded render thread could pass for a gap and have its samples dropped.
    if (s->interval - std::max(s->ring_wait, 0.0) > c->p.gap_factor * s->period) {
        dynrt_hold(c, now, c->p.gap_hold_s);
        decide(c, now, "gap");
        return c->level;
    }
    c->w_period += s->period;
    c->w_interval += s->interval;
    c->w_samples++;
    if (s->render_frames > 0 && s->render_cost >= 0) {
        c->w_frames += s->render_frames;
        c->w_cost += s->render_cost;
        c->w_gen += std::min(s->render_cost, std::max(s->generated_cost, 0.0));
    }
    if (s->ring_wait > 0) c->w_wait += s->ring_wait;
    // Fifteen periods of 1/60 s may sum to just under 0.25; the tolerance keeps the window from
    // taking a sixteenth.
    if (c->w_period >= c->p.window_s - 1e-9) return close_window(c, now);
    return c->level;
}

void dynrt_hold(DynrtController* c, double now, double seconds) {
    // Reads the sample count before reset_window clears it; dynrt_force keeps the same order.
    dynres_common::hold(c, now, seconds, c->w_samples);
    reset_window(c);
}

int32_t dynrt_force(DynrtController* c, int32_t level) {
    dynres_common::force(c, level, c->w_samples);
    reset_window(c);
    return c->level;
}

double dynrt_predict(const DynrtController* c, double load, int32_t from, int32_t to) {
    return dynres_common::predict(c, load, from, to);
}

double dynrt_up_blocked_s(const DynrtController* c, int32_t level, double now) {
    return dynres_common::up_blocked_s(c, level, now);
}

void dynrt_arm_descent(DynrtController* c) {
    if (c->p.descent_window_s > 0) {
        c->descent_armed = 1;
        c->descent_deadline = 0;
    }
}

// Scales the load by area alone, without the learnt share. From level 8 at load 1.5, level 7 gives
// 1.15, 6 gives 0.84 and 5 gives 0.59, the first within 0.78, so the answer is 5. If none fits, it
// is the floor.
int32_t dynrt_descent_target(const DynrtController* c, double load, int32_t level) {
    for (int i = level - 1; i > c->floor; i--)
        if (c->p.descent_load >= double(i) * i * load / (double(level) * level)) return i;
    return std::min(c->floor, level);
}

}  // extern "C"
