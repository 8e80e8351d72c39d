// The host frame's load acceleration: once per frame it decides whether the
// guest is loading from the disc and may run faster than real time, holds
// back while the game is still audible, and notes each change of the load
// state for the debug server.
#pragma once
#include <cstdint>

extern "C" {

// Set at session start from a mod's request (cleared by the session reset).
extern int32_t g_turbo_loads_enabled;
extern int32_t g_turbo_load_wall_multiplier;  // pacing while engaged: 0 uncapped, 2.. the period divided
extern int32_t g_turbo_load_release_frames;   // frames the gate stays engaged after the load's last activity
extern uint64_t g_turbo_loads_frames;         // frames run engaged

}  // extern "C"

// The sound rule's memory: whether the run was ever audible, and when last.
struct LoadSoundRule {
    bool heard = false;
    uint64_t last_audible_frame = 0;
};
// Applies the rule for an engaged frame with this frame's output peak:
// true while acceleration may stay engaged (nothing heard yet, or quiet for
// quiet_ms); false holds it back.
bool load_sound_rule_allows(LoadSoundRule* rule, uint64_t frame, int32_t peak, int32_t quiet_ms, double period_ms);

struct HostLoadAccel {
    bool engaged;
    bool sound_rule;  // the sound rule was applied this frame
    bool loading;     // the game has started and loads from the disc
};
// The frame's step, after s_frame_count was advanced: gate, mod predicate and
// force, sound rule, the engaged flag for other subsystems, the transition ring.
HostLoadAccel host_frame_load_accel_step(void);
// The audio update's fast-forward sink: with audio sync on, the frame's sound
// is discarded while a skipped boot runs or while fast forward runs faster
// than real time.
bool host_frame_fast_forward_sink(bool fast_forward);
// The last step's answer.
const HostLoadAccel& host_frame_load_accel(void);
// A new session: gate, sound rule and transition memory start over.
void host_frame_load_accel_reset(void);

// The present throttle while engaged: interval_ticks apart at most, keeping a
// steady cadence. last is the previous throttled present (0 none); true when
// this frame presents, with last advanced.
bool load_present_throttle(uint64_t* last, uint64_t now, uint64_t interval_ticks);
// PSX_TURBO_LOAD_PRESENT_MS, read once: 0 means one frame period.
double load_present_interval_ms(void);
