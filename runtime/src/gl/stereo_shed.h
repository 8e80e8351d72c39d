// The stereo shed policy: when stereo pairs cost more than the frame can
// afford, pairs are skipped (the last good pair keeps showing) and every so
// often one goes through as a probe to see whether the cost came down.
#pragma once
#include <cstdint>

extern "C" {

struct StereoShedPolicy {
    int32_t enabled;
    double budget;          // ms one pair may take
    double probe_interval;  // ms a streak may run before a probe
    uint32_t max_streak;
    double hysteresis;
    double average;
    int32_t shedding, probe_pending;
    uint32_t streak;
    uint64_t streak_start, last_pair_time;
    int32_t last_pair_valid;
    uint64_t pairs_noted, sheds;
};

void stereo_shed_policy_init(StereoShedPolicy* p);
void stereo_shed_policy_configure_from_env(StereoShedPolicy* p);
void stereo_shed_policy_set_budget(StereoShedPolicy* p, double ms);
void stereo_shed_policy_reset(StereoShedPolicy* p);
int stereo_shed_policy_should_shed(StereoShedPolicy* p, uint64_t now_ms);
void stereo_shed_policy_note_pair(StereoShedPolicy* p, double pair_ms, uint64_t now_ms, int rendered);
uint32_t stereo_shed_policy_streak_sheds(const StereoShedPolicy* p);
uint32_t stereo_shed_policy_streak_ms(const StereoShedPolicy* p, uint64_t now_ms);
double stereo_shed_policy_avg_ms(const StereoShedPolicy* p);
uint64_t stereo_shed_policy_pair_age_ms(const StereoShedPolicy* p, uint64_t now_ms);

// The budget for pairs of frames_per_pair guest frames: PSX_STEREO_SHED_BUDGET_MS,
// else the mod's, else 80 % of that many guest frames; *source 2, 1 or 0.
double shed_budget_ms(int frames_per_pair, int* source);
double psx_mod_stereo_set_budget_ms(double ms);
void psx_mod_stereo_reset_budget(void);
// The pair geometry the policy was last armed for: 0 the same, 1 changed,
// 2 the first since start-up or a budget reset (both stored).
int stereo_shed_geometry(int frames_per_pair, int w, int h);
// The session's policy (reset by psx_mod_stereo_reset_budget) and the resets counted.
StereoShedPolicy* stereo_shed_policy_session(void);
uint64_t stereo_shed_budget_resets(void);
}
