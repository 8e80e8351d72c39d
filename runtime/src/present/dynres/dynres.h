// Dynamic resolution, the frame controller: a pure state machine over time
// in seconds that moves the internal scale (the level) between a floor and a
// ceiling so that the scalable work of a guest frame fits its period. Fed
// one sample per host frame; the level it returns is applied by the caller.
#pragma once
#include <cstdint>

extern "C" {

// Loads are shares of the frame period, so 1.0 fills it, and names ending in _s are seconds. The
// late and gap factors multiply a sample's period: at 60 Hz a late factor of 1.1 makes an interval
// above about 18.3 ms late.
struct DynresParams {
    double window_s, late_factor, gap_factor, gap_hold_s, busy_load;
    int32_t busy_late_frames;
    double busy2_load, down_target_load, down_interval_s;
    int32_t down_late_override;
    double down_effect_share, undo_delay_s, down_block_base_s, down_block_max_s, down_block_reset_s, up_load,
        headroom_s, settle_after_up_s, settle_after_down_s, relapse_window_s, up_block_base_s, up_block_max_s,
        up_block_reset_s, initial_scaled_share, share_rate, initial_step_cost_s;
};

// All times are in seconds. A sample whose period is not positive is ignored, and a negative busy
// time counts as zero. A nonzero skip also throws away the window collected so far.
struct DynresSample {
    double period, interval, busy;
    int32_t skip;
};

// Plain state without owned memory; dynres_init must run before the other calls use it.
struct DynresController {
    DynresParams p;
    int32_t floor, ceiling, level, forced;
    double share;
    // Sums of the open window, cleared when it closes and on a skip, hold or force.
    double w_period, w_busy, w_interval;
    int32_t w_frames, w_late;
    // Results of the window closed last; last_load is also the starting load for a step up.
    double last_load, last_rate;
    int32_t last_late, last_closed;
    // -1 when there is no earlier window to compare with.
    double prev_load;
    double hold_until, headroom;
    int32_t up_ready;
    double last_change, last_down;
    int32_t last_up;
    // Indexed by level, so a ceiling above 32 would run past the end.
    double up_time[33], up_blocked_until[33], up_block[33];
    double down_blocked_until, down_block, last_ineffective;
    int32_t watching, watch_from, watch_to, watch_windows, watch_down;
    double watch_load_before, watch_predicted;
    // Level to return to, or 0 when no undo is pending, so real levels have to be above 0.
    int32_t undo_level;
    // The step cost is a smoothed time in seconds that a frame must have left before the level
    // goes up.
    double undo_time, step_cost;
    uint64_t downs, ups, undos, relapses, windows, held_windows;
    // Not owned: points at the text of the last decision.
    const char* reason;
    double reason_time;
};

// The render-thread controller: the render thread's cost per frame against
// the frame period and the emulation thread's wait on the render ring.
struct DynrtParams {
    double window_s, budget_margin;
    int32_t over_windows;
    double severe_load, queue_over_share, queue_clear_share, guest_bound_interval_factor, guest_bound_cost_factor,
        up_load, headroom_s, up_settle_s, down_effect_share, down_block_base_s, down_block_max_s, down_block_reset_s,
        strike_expiry_s, relapse_window_s, up_block_base_s, up_block_max_s, up_block_reset_s, initial_scaled_share,
        share_rate, gap_factor, gap_hold_s, min_frame_ratio, descent_window_s, descent_load;
};

struct DynrtSample {
    double period, interval;
    int32_t render_frames;
    double render_cost, ring_wait;
    int32_t skip;
    double generated_cost;
};

struct DynrtController {
    DynrtParams p;
    int32_t floor, ceiling, level, forced;
    double share;
    double w_period, w_interval, w_cost, w_wait, w_gen;
    // Samples and frames are counted apart because one sample brings its own number of rendered
    // frames.
    int32_t w_samples, w_frames;
    double last_load, last_bp, last_guest_rate, last_load_nogen;
    int32_t last_closed, guest_bound, over, consecutive_over;
    double hold_until, headroom, last_change, last_down;
    // Sized for levels up to 32, as in DynresController.
    double up_time[33], up_blocked_until[33], up_block[33];
    double down_blocked_until, down_block, last_ineffective_pair;
    int32_t watching, watch_from, watch_to, watch_windows, watch_down;
    double watch_load_before, watch_predicted, watch_bp_before;
    int32_t strike, strike_from;
    double strike_time;
    int32_t descent_armed, descent_fired;
    double descent_deadline;
    uint64_t downs, ups, undos, relapses, windows, held_windows, guest_bound_windows, thin_windows, fast_downs;
    const char* reason;
    double reason_time;
};

void dynrt_default_params(DynrtParams* out);
void dynrt_init(DynrtController* c, const DynrtParams* params, int32_t floor, int32_t ceiling, int32_t start);
int32_t dynrt_sample(DynrtController* c, double now, const DynrtSample* s);
void dynrt_hold(DynrtController* c, double now, double seconds);
int32_t dynrt_force(DynrtController* c, int32_t level);
double dynrt_predict(const DynrtController* c, double load, int32_t from, int32_t to);
double dynrt_up_blocked_s(const DynrtController* c, int32_t level, double now);
void dynrt_arm_descent(DynrtController* c);
int32_t dynrt_descent_target(const DynrtController* c, double load, int32_t level);

void dynres_default_params(DynresParams* out);
// Call this first, then dynres_sample once per host frame, with all times taken from one clock.
void dynres_init(DynresController* c, const DynresParams* params, int32_t floor, int32_t ceiling, int32_t start);
// Returns the level now in force, changed or not. A step down or an undo comes only when a window
// closes, but a step up can come on a frame in between.
int32_t dynres_sample(DynresController* c, double now, const DynresSample* s);
// Discards the open window and any running watch, so frames from before the hold do not mix with
// those after it.
void dynres_hold(DynresController* c, double now, double seconds);
int32_t dynres_force(DynresController* c, int32_t level);
double dynres_predict(const DynresController* c, double load, int32_t from, int32_t to);
double dynres_up_blocked_s(const DynresController* c, int32_t level, double now);
// Feeds the measured time of a level change back into the test that guards the next step up.
void dynres_note_step_cost(DynresController* c, double seconds);
}
