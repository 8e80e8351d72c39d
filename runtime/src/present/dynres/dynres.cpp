// The frame controller of dynamic resolution. Frames collect into windows
// of about half a second of frame periods; each closed window's load (the
// scalable work's share of the periods) decides a step down when busy, a
// step up after enough headroom, or nothing. A step is watched for two
// windows: a down step that did not lower the load is undone and further
// down steps are blocked for a doubling time; a level stepped down from
// soon after reaching it is blocked from being reached again for a while.
#include "present/dynres/dynres.h"
#include "present/dynres/dynres_common.h"

#include <algorithm>
#include <cstring>

namespace {

// Stands for an event that has not happened: it lies so far back that a wait measured from it is
// already over.
constexpr double kNever = -1e9;

// Drops the open window and all that builds on consecutive windows. The load of -1 fails the
// two-window busy test, and clearing the watch means an interrupted step is not judged. A pending
// undo is not touched here.
void reset_window(DynresController* c) {
    c->w_period = c->w_busy = c->w_interval = 0;
    c->w_frames = c->w_late = 0;
    c->prev_load = -1;
    c->headroom = 0;
    c->up_ready = 0;
    c->watching = 0;
}

// Keeps the pointer, not a copy, so the reason must be a string that outlives the controller, such
// as a literal.
void decide(DynresController* c, double now, const char* reason) {
    c->reason = reason;
    c->reason_time = now;
}

void watch(DynresController* c, int from, int to, bool down, double before) {
    dynres_common::watch(c, from, to, down, before, dynres_predict(c, before, from, to));
}

// Taken between window ends, so frames already in the open window were measured at the old level.
void step_up(DynresController* c, double now, int to, double before) {
    watch(c, c->level, to, false, before);
    c->level = to;
    c->up_time[to] = now;
    c->last_change = now;
    c->last_up = 1;
    c->headroom = 0;
    c->up_ready = 0;
    c->prev_load = -1;
    c->ups++;
    decide(c, now, "headroom");
}

// Goes to the highest lower level whose predicted load meets the target, or to the floor when none
// does. With a target of 0.8 and predictions of 0.85 one level down and 0.7 two levels down, it
// drops two levels at once.
void step_down(DynresController* c, double now, double load, const char* reason) {
    int target = c->floor;
    for (int i = c->level - 1; i >= c->floor; i--)
        if (dynres_predict(c, load, c->level, i) <= c->p.down_target_load) {
            target = i;
            break;
        }
    const int from = c->level;
    dynres_common::leave_level(c, now, from, kNever);
    watch(c, from, target, true, load);
    c->level = target;
    c->last_down = c->last_change = now;
    c->last_up = 0;
    c->headroom = 0;
    c->up_ready = 0;
    c->prev_load = -1;
    c->downs++;
    decide(c, now, reason);
}

// The order matters: a watched step is judged first, a pending undo then holds back other
// decisions, and only after that are busy and headroom tested. The divisor is above zero because
// dynres_sample rejects periods that are not.
int32_t close_window(DynresController* c, double now) {
    const DynresParams& p = c->p;
    const double period_sum = c->w_period;
    const double load = c->w_busy / c->w_period;
    const double rate = c->w_interval > 0 ? c->w_frames / c->w_interval : 0;
    const int late = c->w_late;
    c->last_load = load, c->last_rate = rate, c->last_late = late, c->last_closed = 1;
    c->windows++;
    c->w_period = c->w_busy = c->w_interval = 0;
    c->w_frames = c->w_late = 0;

    bool first_after_step;
    if (dynres_common::watch_ends(c, first_after_step)) {
        const double before = c->watch_load_before, reduction = before - c->watch_predicted;
        // With a load of 0.95 before, 0.75 predicted and a share of 0.5, the load must fall by at
        // least 0.1; a fall to only 0.87 counts as ineffective.
        if (c->watch_down && reduction > 0 && reduction * p.down_effect_share > before - load) {
            // Not resolution-bound: undo, and keep down steps off for a doubling time.
            dynres_common::block_down(c, now, c->last_ineffective);
            // Set only after block_down was given the time of the previous ineffective step.
            c->last_ineffective = now;
            c->undo_level = c->watch_from;
            c->undo_time = now + p.undo_delay_s;
            decide(c, now, "down step did not lower the load (not resolution-bound)");
        } else {
            dynres_common::learn_share(c, load, before);
        }
    }
    // Until the undo is due, each closed window ends here, so no other step is decided on a level
    // about to change.
    if (c->undo_level > 0) {
        if (now >= c->undo_time) {
            const int target = std::clamp(c->undo_level, c->floor, c->ceiling);
            if (target != c->level) {
                c->level = target;
                c->undos++;
                c->last_change = now;
                // An undo raises the level, so the next step up waits the settling time of an up
                // step.
                c->last_up = 1;
                c->prev_load = -1;
                c->headroom = 0;
                c->up_ready = 0;
                decide(c, now, "undo");
            }
            c->undo_level = 0;
        }
        return c->level;
    }
    dynres_common::expire_up_block(c, now, kNever);
    const double prev = c->prev_load;
    c->prev_load = load;
    if (first_after_step) return c->level;

    // Late frames make one window enough; without them two windows in a row must exceed the higher
    // limit. By default 0.91 with one late frame is not busy, while 0.93 twice is.
    const bool busy =
        (load >= p.busy_load && late >= p.busy_late_frames) || (load > p.busy2_load && prev > p.busy2_load);
    if (busy) {
        c->headroom = 0;
        c->up_ready = 0;
        // Many late frames override the wait since the last down step, but not the block set by an
        // ineffective one.
        if (c->level > c->floor && now >= c->down_blocked_until &&
            (now - c->last_down >= p.down_interval_s || late >= p.down_late_override))
            step_down(c, now, load, late < p.busy_late_frames ? "busy for two windows" : "busy with late frames");
        return c->level;
    }
    // Leaving at the ceiling also keeps the level + 1 used below within range.
    if (c->level >= c->ceiling) {
        c->headroom = 0;
        c->up_ready = 0;
        return c->level;
    }
    // Headroom is counted in seconds of unbroken good windows: one late frame or too high a
    // prediction for the next level starts it again from zero.
    if (late > 0) c->headroom = 0;
    else if (dynres_predict(c, load, c->level, c->level + 1) <= p.up_load) c->headroom += period_sum;
    else c->headroom = 0;
    const double settle = c->last_up ? p.settle_after_up_s : p.settle_after_down_s;
    // Only permits the step; dynres_sample takes it on a frame with enough time left.
    c->up_ready = c->headroom >= p.headroom_s - 1e-9 && now - c->last_change >= settle &&
        now >= c->up_blocked_until[c->level + 1];
    return c->level;
}

}  // namespace

extern "C" {

void dynres_default_params(DynresParams* out) {
    *out = DynresParams{};
    // The shared values go in first so that those below win. The load limits must stay apart: up
    // at 0.75 and down target 0.8 lie below busy at 0.9, or a step could land in a busy level.
    dynres_common::shared_defaults(out);
    out->window_s = 0.5;
    out->late_factor = 1.1;
    out->busy_load = 0.9;
    out->busy_late_frames = 2;
    out->busy2_load = 0.92;
    out->down_target_load = 0.8;
    out->down_interval_s = 2.0;
    out->down_late_override = 6;
    out->undo_delay_s = 1.0;
    out->down_block_base_s = 30;
    out->down_block_max_s = 480;
    out->up_load = 0.75;
    out->settle_after_up_s = 3.0;
    out->settle_after_down_s = 5.0;
    out->initial_scaled_share = 0.6;
    out->initial_step_cost_s = 0.004;
}

void dynres_init(DynresController* c, const DynresParams* params, int32_t floor, int32_t ceiling, int32_t start) {
    dynres_common::init(c, params, dynres_default_params, floor, ceiling, start, kNever);
    c->prev_load = -1;
    c->last_ineffective = c->undo_time = kNever;
    // Read from the controller's own parameters, so it has to follow the common init.
    c->step_cost = c->p.initial_step_cost_s;
}

int32_t dynres_sample(DynresController* c, double now, const DynresSample* s) {
    if (c->forced || !s || s->period <= 0) return c->level;
    if (s->skip || now < c->hold_until) {
        if (c->w_frames > 0) c->held_windows++;
        reset_window(c);
        return c->level;
    }
    // So long an interval says nothing about the load, so the window is dropped and a hold begins.
    if (s->interval > c->p.gap_factor * s->period) {
        dynres_hold(c, now, c->p.gap_hold_s);
        decide(c, now, "gap");
        return c->level;
    }
    const double busy = std::max(s->busy, 0.0);
    // The frame that changes level must have room for the change: at a period of 16.7 ms and a
    // cost of 4 ms, 11 ms of work lets it through and 14 ms does not.
    if (c->up_ready && s->period - busy >= c->step_cost && c->level < c->ceiling) {
        step_up(c, now, c->level + 1, c->last_load);
        return c->level;
    }
    c->w_period += s->period;
    c->w_busy += busy;
    c->w_interval += s->interval;
    c->w_frames++;
    if (s->interval > c->p.late_factor * s->period) c->w_late++;
    // The tolerance absorbs rounding, as 30 periods of 1/60 s may add up to just under 0.5.
    if (c->w_period >= c->p.window_s - 1e-9) return close_window(c, now);
    return c->level;
}

void dynres_hold(DynresController* c, double now, double seconds) {
    // The frame count has to be passed on before the reset clears it.
    dynres_common::hold(c, now, seconds, c->w_frames);
    reset_window(c);
}

int32_t dynres_force(DynresController* c, int32_t level) {
    // A pending undo would otherwise move the level once samples count again.
    if (level > 0) c->undo_level = 0;
    dynres_common::force(c, level, c->w_frames);
    reset_window(c);
    return c->level;
}

double dynres_predict(const DynresController* c, double load, int32_t from, int32_t to) {
    return dynres_common::predict(c, load, from, to);
}

double dynres_up_blocked_s(const DynresController* c, int32_t level, double now) {
    return dynres_common::up_blocked_s(c, level, now);
}

void dynres_note_step_cost(DynresController* c, double seconds) {
    // A moving average: from 4 ms, a measured 10 ms gives 5.8 ms. Zero or negative times are
    // ignored.
    if (seconds > 0) c->step_cost += (seconds - c->step_cost) * 0.3;
}

}  // extern "C"
