// The stereo shed policy: a moving average of pair time against a budget,
// shed streaks limited in length and time, probe pairs and hysteresis.
#include "gl/stereo_shed.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/env_registry.h"
#include "psx_clock.h"

namespace {

// Decides, before each stereo pair, whether to skip it, judging by the measured cost of the pairs
// that went through. stereo_shed_policy_should_shed gives the answer, and
// stereo_shed_policy_note_pair must then report the time of a pair that ran, because that moves
// the average and settles a probe. The session's policy, the mod's budget and the last geometry
// are shared file state, cleared together by psx_mod_stereo_reset_budget. shed_budget_ms just
// computes a budget; the caller hands it to the policy.
StereoShedPolicy s_session = [] {
    StereoShedPolicy p;
    stereo_shed_policy_init(&p);
    return p;
}();
double s_mod_budget = 0;
uint64_t s_budget_resets = 0;

struct Geometry {
    int period = 0, w = 0, h = 0;
    bool valid = false;
};
Geometry s_geom;

// A decimal number, or the fallback when the text is not one.
double number_or(const char* text, double fallback) {
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    // Trailing text is ignored, so "12ms" reads as 12; infinity and NaN give the fallback.
    return end == text || !std::isfinite(v) ? fallback : v;
}

double clampd(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

extern "C" {

void stereo_shed_policy_init(StereoShedPolicy* p) {
    if (!p) return;
    std::memset(p, 0, sizeof *p);
    p->enabled = 1;
    p->probe_interval = 250;
    p->max_streak = 8;
    p->hysteresis = 0.9;
}

void stereo_shed_policy_configure_from_env(StereoShedPolicy* p) {
    if (!p) return;
    // An empty value, or one that starts with 0, turns shedding off.
    if (const char* e = psx_env_get("PSX_STEREO_SHED")) p->enabled = *e && e[0] != '0';
    if (const char* e = psx_env_get("PSX_STEREO_SHED_PROBE_MS")) p->probe_interval = clampd(number_or(e, 10), 10, 5000);
    if (const char* e = psx_env_get("PSX_STEREO_SHED_MAX_STREAK")) {
        const long v = std::strtol(e, nullptr, 0);
        p->max_streak = v < 2 ? 1 : (v > 240 ? 240 : uint32_t(v));
    }
    if (const char* e = psx_env_get("PSX_STEREO_SHED_HYSTERESIS")) p->hysteresis = clampd(number_or(e, 0.5), 0.5, 1);
}

void stereo_shed_policy_set_budget(StereoShedPolicy* p, double ms) {
    if (p) p->budget = ms > 0 ? ms : 0;
}

void stereo_shed_policy_reset(StereoShedPolicy* p) {
    if (!p) return;
    // The settings, the budget, the total of sheds and the last rendered pair's time survive a
    // reset.
    p->average = 0;
    p->shedding = p->probe_pending = 0;
    p->streak = 0;
    p->streak_start = 0;
    p->pairs_noted = 0;
}

int stereo_shed_policy_should_shed(StereoShedPolicy* p, uint64_t now) {
    if (!p || !p->enabled) return 0;
    if (p->average > p->budget) {
        if (!p->shedding) p->shedding = 1, p->streak = 0, p->streak_start = now;
    } else {
        // Between the two limits the state stays as it was, so a cost near the budget does not
        // flip it at each pair. With a budget of 20 and hysteresis 0.9, shedding starts above 20
        // and ends below 18.
        if (p->budget * p->hysteresis > p->average) {
            p->shedding = 0, p->streak = 0;
            return 0;
        }
        if (!p->shedding) return 0;
    }
    const uint64_t ran = now >= p->streak_start ? now - p->streak_start : 0;
    // With the initial settings a streak gives eight sheds and the ninth call goes through as a
    // probe, or sooner once 250 ms have passed.
    if (p->streak < p->max_streak && double(ran) < std::floor(p->probe_interval)) {
        p->streak++;
        p->sheds++;
        return 1;
    }
    p->probe_pending = 1, p->streak = 0, p->streak_start = now;
    return 0;
}

void stereo_shed_policy_note_pair(StereoShedPolicy* p, double ms, uint64_t now, int rendered) {
    if (!p) return;
    if (!(ms > 0)) ms = 0;
    if (p->probe_pending) {
        p->probe_pending = 0;
        // A probe replaces the average instead of blending in. At an average of 30 and a budget of
        // 20, a probe of 15 ends the shedding at once, where blending would leave 28.5.
        p->average = ms;
        if (ms <= p->budget) p->shedding = 0, p->streak = 0;
    } else {
        p->average = p->pairs_noted ? 0.1 * ms + 0.9 * p->average : ms;
    }
    p->pairs_noted++;
    // A pair that was not rendered still counts in the average but does not renew the pair age.
    if (rendered) p->last_pair_time = now, p->last_pair_valid = 1;
}

uint32_t stereo_shed_policy_streak_sheds(const StereoShedPolicy* p) { return p ? p->streak : 0; }

uint32_t stereo_shed_policy_streak_ms(const StereoShedPolicy* p, uint64_t now) {
    if (!p || !p->shedding || now < p->streak_start) return 0;
    const uint64_t d = now - p->streak_start;
    return d > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(d);
}

double stereo_shed_policy_avg_ms(const StereoShedPolicy* p) { return p ? p->average : 0; }

uint64_t stereo_shed_policy_pair_age_ms(const StereoShedPolicy* p, uint64_t now) {
    if (!p || !p->last_pair_valid || now < p->last_pair_time) return 0;
    return now - p->last_pair_time;
}

double shed_budget_ms(int frames_per_pair, int* source) {
    // The environment is read at the first call and kept for the life of the process.
    static const double env = [] {
        const char* e = psx_env_get("PSX_STEREO_SHED_BUDGET_MS");
        const double v = e ? number_or(e, 0) : 0;
        return v > 0 && v < 1000 ? v : 0.0;
    }();
    int src = 0;
    double ms = 0;
    // The last case turns cycles into milliseconds: 677376 cycles are 20 ms, so two frames per
    // pair give 40 ms and a budget of 32.
    if (env > 0) src = 2, ms = env;
    else if (s_mod_budget > 0) src = 1, ms = s_mod_budget;
    else ms = double(g_psx_vblank_cycles) * frames_per_pair / 33868.8 * 0.8;
    if (source) *source = src;
    return ms;
}

double psx_mod_stereo_set_budget_ms(double ms) {
    s_mod_budget = ms > 0 && ms < 1000 ? ms : 0;
    return ms;
}

int stereo_shed_geometry(int frames_per_pair, int w, int h) {
    if (s_geom.valid && s_geom.period == frames_per_pair && s_geom.w == w && s_geom.h == h) return 0;
    const int first = s_geom.valid ? 1 : 2;
    s_geom = Geometry{frames_per_pair, w, h, true};
    return first;
}

void psx_mod_stereo_reset_budget(void) {
    stereo_shed_policy_reset(&s_session);
    // Clearing the geometry makes the next stereo_shed_geometry call return 2, even for an
    // unchanged size.
    s_geom.valid = false;
    s_mod_budget = 0;
    s_budget_resets++;
}

StereoShedPolicy* stereo_shed_policy_session(void) { return &s_session; }
uint64_t stereo_shed_budget_resets(void) { return s_budget_resets; }

}  // extern "C"
