// What the two dynamic-resolution controllers share: the load predicted at
// another level and the time a level stays blocked from being stepped up to.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>

namespace dynres_common {

// The scaled share of the load grows with the pixel count, the rest stays.
template <class C>
double predict(const C* c, double load, int32_t from, int32_t to) {
    if (from <= 0 || to <= 0) return load;
    return load * ((double(to) * to) / (double(from) * from) * c->share + (1 - c->share));
}

template <class C>
double up_blocked_s(const C* c, int32_t level, double now) {
    if (level < 0 || level > 32) return 0;
    return std::max(0.0, c->up_blocked_until[level] - now);
}

// A step is watched from the window after next: the first window after it
// still holds frames of the old level.
template <class C>
void watch(C* c, int from, int to, bool down, double before, double predicted) {
    c->watching = 1;
    c->watch_from = from, c->watch_to = to, c->watch_windows = 0, c->watch_down = down ? 1 : 0;
    c->watch_load_before = before;
    c->watch_predicted = predicted;
}

// True when the watch ends with this window; first tells the window right
// after the step.
template <class C>
bool watch_ends(C* c, bool& first) {
    first = false;
    if (!c->watching) return false;
    if (c->watch_windows == 0) {
        c->watch_windows = 1;
        first = true;
        return false;
    }
    c->watching = 0;
    return true;
}

// Leaving a level soon after reaching it blocks the way back up for a
// doubling time.
template <class C>
void leave_level(C* c, double now, int from, double never) {
    if (now - c->up_time[from] < c->p.relapse_window_s) {
        c->up_blocked_until[from] = now + c->up_block[from];
        c->up_block[from] = std::min(2 * c->up_block[from], c->p.up_block_max_s);
        c->relapses++;
    }
    c->up_time[from] = never;
}

// An ineffective down step blocks down steps for a time that doubles while
// they keep failing within the reset time of the last.
template <class C>
void block_down(C* c, double now, double last_ineffective) {
    const double block = now - last_ineffective > c->p.down_block_reset_s ? c->p.down_block_base_s : c->down_block;
    c->down_blocked_until = now + block;
    c->down_block = std::min(2 * block, c->p.down_block_max_s);
}

// A step's effect teaches how much of the load scales with the pixels.
template <class C>
void learn_share(C* c, double load, double before) {
    if (before <= 0.05 || c->watch_from == c->watch_to) return;
    const double f = double(c->watch_from), t = double(c->watch_to);
    const double r = std::clamp((load / before - 1) / (t * t / (f * f) - 1), 0.1, 0.95);
    c->share += (r - c->share) * c->p.share_rate;
}

// A level held long enough forgets its step-up block.
template <class C>
void expire_up_block(C* c, double now, double never) {
    if (now - c->up_time[c->level] >= c->p.up_block_reset_s) {
        c->up_block[c->level] = c->p.up_block_base_s;
        c->up_time[c->level] = never;
    }
}

// A hold ignores samples until it ends; the open window counts as held.
template <class C>
void hold(C* c, double now, double seconds, int samples) {
    c->hold_until = std::max(c->hold_until, now + std::max(seconds, 0.0));
    if (samples > 0) c->held_windows++;
}

// Forcing and holding drop the open window (counted as held when it had samples).
template <class C>
int32_t force(C* c, int32_t level, int samples) {
    if (level > 0) {
        c->forced = c->level = std::clamp(level, c->floor, c->ceiling);
        c->reason = "forced";
    } else {
        c->forced = 0;
        c->reason = "force released";
    }
    if (samples > 0) c->held_windows++;
    return c->level;
}

// The tuning both controllers hold alike: how far a sample gap holds the
// window, the step-up blocks and how fast the scaled share is learnt.
template <class P>
void shared_defaults(P* p) {
    p->gap_factor = 4.0;
    p->gap_hold_s = 1.0;
    p->headroom_s = 3.0;
    p->down_effect_share = 0.3;
    p->down_block_reset_s = 300;
    p->relapse_window_s = 10;
    p->up_block_base_s = 10;
    p->up_block_max_s = 160;
    p->up_block_reset_s = 60;
    p->share_rate = 0.3;
}

// The start both controllers share: the levels clamped, every up step and
// the down step unblocked at their base times, nothing changed yet.
template <class C, class P>
void init(C* c, const P* params, void (*defaults)(P*), int32_t floor, int32_t ceiling, int32_t start, double never) {
    std::memset(c, 0, sizeof *c);
    if (params) c->p = *params;
    else defaults(&c->p);
    c->ceiling = std::clamp(ceiling, 1, 32);
    c->floor = std::clamp(floor, 1, c->ceiling);
    c->level = std::min(std::max(c->floor, start), c->ceiling);
    c->share = c->p.initial_scaled_share;
    c->last_change = c->last_down = c->reason_time = c->hold_until = c->down_blocked_until = never;
    for (int i = 0; i < 33; i++) {
        c->up_time[i] = c->up_blocked_until[i] = never;
        c->up_block[i] = c->p.up_block_base_s;
    }
    c->down_block = c->p.down_block_base_s;
    c->reason = "start";
}

}  // namespace dynres_common
