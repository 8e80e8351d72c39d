// Built-in module "kw1.camera-collision": just before the title applies its
// camera record, measure the boom from the followed character to the eye
// against the faces learned from the title's drawing, ease the length shown
// so the camera neither snaps nor pumps, and write the shortened eye back.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/env_registry.h"
#include "cpu_state.h"
#include "mods/builtin/modules/gm_camera.h"
#include "mods/builtin/modules/gm_common.h"
#include "mods/builtin/modules/gm_modules.h"
#include "mods/builtin/modules/gm_reply.h"
#include "mods/builtin/widescreen/ws_kw1_sites.h"
#include "mods/runtime/mod_plugins.h"
#include "common/log.h"

namespace gm {

namespace {

constexpr const char* kPlugin = "kw1.camera-collision";
constexpr uint32_t kGameState = 0x8011BC98u;
constexpr uint32_t kExcludedState = 0x04000400u;
enum Reg { S0 = 16, S1 = 17, GP = 28 };

bool valid_below(uint32_t v, uint32_t bound) { return (v & 0x80000000u) && (v & 3u) == 0 && v < bound; }

double dist2(const double a[3], const double b[3]) {
    const double x = a[0] - b[0], y = a[1] - b[1], z = a[2] - b[2];
    return x * x + y * y + z * z;
}
double len3(const double v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// A negative shown length means there is no earlier boom to ease from, so the next good update
// starts at full length. Clearing box_valid also stops face capture until then.
void reset_outcome(Camera& c) {
    c.fraction = 1.0;
    c.shown = -1.0;
    c.box_valid = 0;
}

// The active camera record through the title's view-pointer chain, or 0.
uint32_t active_camera(uint32_t gp_view) {
    const uint32_t p1 = psx_mod_read_word(gp_view);
    if (!valid_below(p1, 0x801FFFFDu)) return 0;
    const uint32_t p2 = psx_mod_read_word(p1);
    if (!valid_below(p2, 0x801FFFFDu)) return 0;
    // The last value is returned unchecked; checks_pass only compares it with a record pointer it
    // has already validated.
    return psx_mod_read_word(p2);
}

// Whether the title's state lets the module touch this camera record.
bool checks_pass(uint32_t t, uint32_t k, uint32_t gp_view) {
    // The pointers are tested before anything is read through them. The second bound leaves room
    // for the word at k + 32: the highest accepted k is 0x801FFFDC, which puts that word at
    // 0x801FFFFC.
    if (!valid_below(t, 0x801FFED1u) || !valid_below(k, 0x801FFFDDu)) return false;
    if (active_camera(gp_view) != k) return false;
    return psx_mod_read_word(k + 32) == 0 && psx_mod_read_word(kGameState) != kExcludedState;
}

// Limit along a boom from p with vector d: its clear length when something
// blocks it part-way and it stays above the floor, else no limit.
double blocked_length(const double p[3], const double d[3], double min_dist) {
    // With a boom of 500 and a clear fraction of 0.4 the length is 200: a floor of 150 returns
    // 200, a floor of 250 returns no limit. Fractions of 0.1 or less also count as no limit.
    const double t = clear_limit(p, d), l = len3(d) * t;
    return t > 0.1 && t < 1.0 && l >= min_dist ? l : kNoLimit;
}

int32_t trunc_i32(double v) {
    // The negated comparison catches NaN too, which becomes 0; other values outside the range
    // saturate.
    if (!(v > -2147483648.0)) return v != v ? 0 : INT32_MIN;
    if (v >= 2147483647.0) return INT32_MAX;
    return int32_t(v);
}

void steady_hold(Camera& c, const double pivot[3], const double d[3], double L, double prev_shown, double clear,
                 bool clear_ok, double floor, double target, const double* lead) {
    // Growth stays at zero until 20 updates have passed since the last pull, then rises by half a
    // unit per update: 0.5 at 20, and the full 8 from 35 on.
    const double ease = c.since_pull < 20 ? 0.0 : std::fmin((double(c.since_pull) - 19.0) / 2.0, 8.0);
    // The held length follows the title's boom slowly, out by at most the ease and in by at most
    // 15 per update, so s can stay above L for a while.
    const double s = prev_shown <= L ? std::fmin(prev_shown + ease, L) : std::fmax(prev_shown - 15.0, L);
    double v;
    if (s <= L) {
        v = clear_ok ? std::fmin(s, clear) : std::fmin(s, std::fmax(prev_shown - 40.0, floor));
    } else {  // the title pulled its eye in: hold the longer boom while it stays clear
        const double ds[3] = {d[0] * s / L, d[1] * s / L, d[2] * s / L};
        // The limit measured for L says nothing about the stretch beyond it, so the longer boom is
        // measured again.
        v = s * clear_limit(pivot, ds);
        if (c.min_dist > 0 && v < c.min_dist) v = std::fmax(std::fmin(prev_shown, L) - 40.0, c.min_dist);
    }
    if (lead) {
        const double ll = len3(lead);
        if (ll > 32.0) {
            // Swings a boom of the current length toward the predicted direction and shortens
            // early if that way is blocked. The pull is held to 20 units per update and never
            // takes v below half of itself.
            const double r = std::fmax(prev_shown, v);
            const double dl[3] = {lead[0] * r / ll, lead[1] * r / ll, lead[2] * r / ll};
            const double tl = clear_limit(pivot, dl);
            if (tl > 0.1 && tl < 1.0 && r * tl >= c.min_dist)
                v = std::fmin(v, std::fmax(prev_shown - 20.0, std::fmax(v / 2.0, r * tl)));
        }
    }
    // Counts updates in a row with the target within 8 units of the full boom. A larger shortfall
    // restarts the wait before growth.
    c.since_pull = L - target <= 8.0 ? c.since_pull + 1 : 0;
    c.shown = v;
}

// Plans made from earlier look-ahead pull the boom in at the pace rate
// before the obstacle arrives; returns the plan limit.
double pace(Camera& c, const double ahead[7], double prev_shown, double target, double growth) {
    uint32_t kept = 0;
    for (uint32_t i = 0; i < c.plan_count; ++i) {
        const Plan p = c.plans[i];
        const int64_t k = int64_t(p.due) - int64_t(c.updates);
        const bool renewed = k >= 1 && k <= 6 && ahead[k] < kNoLimit;
        // A plan outlives its due update by one, unless a fresh forecast for the same update
        // replaces it.
        if (c.updates < p.due + 2 && !renewed) c.plans[kept++] = p;
    }
    c.plan_count = kept;
    // Two updates in a row without a forecast shorter than the shown boom drop the stored plans,
    // so an obstacle that has gone stops pulling.
    ++c.plan_misses;
    for (int k = 1; k <= 6; ++k)
        if (ahead[k] < prev_shown) c.plan_misses = 0;
    if (c.plan_misses >= 2) c.plan_count = 0;
    for (int k = 1; k <= 6 && c.plan_count < kMaxPlans; ++k)
        if (ahead[k] < kNoLimit) c.plans[c.plan_count++] = Plan{ahead[k], c.updates + uint32_t(k)};
    double lim = 1e9, need = 0.0;
    for (uint32_t i = 0; i < c.plan_count; ++i) {
        const Plan& p = c.plans[i];
        if (!(p.value < prev_shown)) continue;
        // With 300 shown and a plan of 200 due in 4 updates at a pace rate of 10, lim is 240. The
        // even share is 100 / 5 = 20, giving 280, and the cap takes the longer of the two.
        const double steps = p.due > c.updates ? double(p.due - c.updates) : 1.0;
        lim = std::fmin(lim, p.value + c.pace_rate * steps);
        need = std::fmax(need, (prev_shown - p.value) / (steps + 1.0));
    }
    double cap = std::fmax(target / 2.0, std::fmax(prev_shown - need, lim));
    // While the title itself extends the boom by more than 6 units in an update, plans may hold
    // the length but not shorten it.
    if (prev_shown > cap && growth > 6.0) cap = prev_shown;
    c.shown = std::fmin(c.shown, cap);
    return std::trunc(std::fmin(cap, kNoLimit));
}

bool env_on(const char* name, bool dflt) {
    // Only the first character counts: a leading 0 means off and another character means on.
    const char* v = psx_env_get(name);
    return v ? v[0] != '0' : dflt;
}

void env_double(const char* name, double& out) {
    const char* v = psx_env_get(name);
    if (!v || !*v) return;
    char* end = nullptr;
    const double d = std::strtod(v, &end);
    // Text with no leading number, or a number that is not finite, leaves the default in place.
    if (end != v && std::isfinite(d)) out = d;
}

void pick_steady() {
    Camera& c = cam().c;
    c.steady = option_is("camera", "steady");
    // A non-empty environment value outranks the menu option, and still does when option_changed
    // runs this again.
    if (const char* v = psx_env_get("KW1_STEADY_CAMERA"); v && *v) c.steady = v[0] != '0';
}

void activate() {
    static bool command_added = false;
    offer_command(command_added, "kw1_camera", kw1_camera_command);
    CameraModule& m = cam();
    m.c.enabled = env_on("KW1_CAMERA_COLLISION", true) ? 1 : 0;
    m.c.smoothing = env_on("KW1_CAMERA_SMOOTHING", true) ? 1 : 0;
    env_double("KW1_CAMERA_MIN", m.c.min_dist);
    env_double("KW1_CAMERA_PACE", m.c.pace_rate);
    pick_steady();
    // Faces and matrix from before the activation are dropped, so capture waits for the next
    // world_matrix and the next good camera update.
    cache_clear();
    m.c.fraction = 1.0;
    m.c.shown = -1.0;
    m.g.cam_valid = 0;
    PSX_I(KW1, "camera collision %s%s\n", m.c.enabled ? "on" : "off", m.c.steady ? ", steady" : "");
    std::fflush(stdout);
}

int32_t option_changed(const char*, const char*) {
    pick_steady();
    return 1;
}

}  // namespace

void apply_camera(CPUState* cpu, uint32_t) {
    CameraModule& m = cam();
    Camera& c = m.c;
    if (!c.enabled) return;
    ++c.calls;
    c.last_ctl = cpu->gpr[S0];
    c.ctl_gp_view = cpu->gpr[GP] + 284;
    const uint32_t t = cpu->gpr[S0], k = cpu->gpr[S1];
    // A failed check also forgets the easing state, so the boom does not resume from a stale
    // length.
    if (!checks_pass(t, k, c.ctl_gp_view)) return reset_outcome(c);

    double pivot[3], eye[3], d[3];
    read_pos(pivot, t + 156);
    // The character's height is stored with the opposite sign to the eye's, so it is flipped
    // before the two are subtracted.
    pivot[1] = -pivot[1];
    // Must come before gather_faces, which centres its window here; object_face reads it too.
    std::memcpy(c.follow_pivot, pivot, sizeof pivot);
    gather_faces();
    read_pos(eye, k + 20);
    for (int i = 0; i < 3; ++i) d[i] = eye[i] - pivot[i];
    const double L2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    // Only booms from 32 to 1800 units are handled, these being the square roots of the two
    // limits. The lower one also keeps later divisions by L away from zero.
    if (L2 < 1024.0 || L2 > 3240000.0) return reset_outcome(c);

    // A pivot jump of more than 1500 units between updates is treated as a new place, and the
    // learned walls are discarded.
    if (c.clear_request || (c.box_valid && dist2(pivot, c.last_pivot) > 2250000.0)) {
        cache_clear();
        c.clear_request = 0;
    }
    std::memcpy(c.last_pivot, pivot, sizeof pivot);
    // Raised before box_valid is set, so faces captured from now on carry a stamp that is not
    // zero.
    ++c.updates;
    for (int i = 0; i < 3; ++i) {
        c.box_lo[i] = std::fmin(pivot[i], eye[i]) - 512.0;
        c.box_hi[i] = std::fmax(pivot[i], eye[i]) + 512.0;
    }
    c.box_valid = 1;
    const double t0 = clear_limit(pivot, d), L = std::sqrt(L2);

    double ahead[7];
    for (double& a : ahead) a = kNoLimit;
    double pred_limit = kNoLimit, pred_clear = L, dp[3] = {};
    // Look-ahead needs a previous pivot, a shown length and a move of under 200 units; after a
    // bigger jump the extrapolated motion would be meaningless.
    const bool history = c.have_prev && c.shown >= 0 && dist2(pivot, c.prev_pivot) < 40000.0;
    if (!history) {
        c.plan_misses = 0;
        c.plan_count = 0;
    } else {
        // Pivot and eye are extended in a straight line by their last step, 4 updates ahead with
        // smoothing and 2 without. A pivot moving 10 units per update is tested 40 units further
        // on.
        const double kf = c.smoothing ? 4.0 : 2.0;
        double pp[3];
        for (int i = 0; i < 3; ++i) {
            const double mp = pivot[i] - c.prev_pivot[i], me = eye[i] - c.prev_eye[i];
            pp[i] = pivot[i] + kf * mp;
            dp[i] = eye[i] + kf * me - pp[i];
        }
        pred_clear = len3(dp) * clear_limit(pp, dp);
        pred_limit = blocked_length(pp, dp, c.min_dist);
        if (c.pace_rate > 0) {
            if (c.smoothing) {
                // The smoothed path makes one forecast, stored under index 4 to match the factor
                // of 4 above; the other path measures each of the six steps.
                ahead[4] = pred_limit;
            } else {
                for (int s = 1; s <= 6; ++s) {
                    double ps[3], ds[3];
                    for (int i = 0; i < 3; ++i) {
                        ps[i] = pivot[i] + s * (pivot[i] - c.prev_pivot[i]);
                        ds[i] = eye[i] + s * (eye[i] - c.prev_eye[i]) - ps[i];
                    }
                    ahead[s] = blocked_length(ps, ds, c.min_dist);
                }
            }
        }
    }
    // Saved only now, because the look-ahead above still needs the older positions.
    std::memcpy(c.prev_pivot, pivot, sizeof pivot);
    std::memcpy(c.prev_eye, eye, sizeof eye);
    c.have_prev = 1;
    if (c.snap_request) {
        std::memcpy(c.snap_faces, m.g.faces, sizeof(Face) * m.g.face_count);
        c.snap_count = m.g.face_count;
        std::memcpy(c.snap_pivot, pivot, sizeof pivot);
        std::memcpy(c.snap_eye, eye, sizeof eye);
        c.snap_request = 0;
    }

    const double prev_shown = c.shown;
    ++c.runs;
    if (t0 < 1.0) ++c.hits;
    // True when the last boom shown was within half a unit of the title's own length. An unblocked
    // camera may then follow its target directly, without the settling delay.
    const bool was_clear = c.prev_len >= 0 && prev_shown >= 0 ? prev_shown >= c.prev_len - 0.5 : true;
    const double growth = c.prev_len < 0 ? 0.0 : L - c.prev_len;
    const double clear = t0 * L;
    const bool clear_ok = clear >= c.min_dist || c.min_dist <= 0;
    const double floor = std::fmin(L, c.min_dist);
    // If the clear length is under the minimum, the minimum or the full boom, whichever is
    // shorter, becomes the target even though something is in the way.
    double target = clear_ok ? clear : floor;

    if (!c.smoothing) {
        target = std::fmin(target, std::fmax(target / 2.0, pred_clear));
        if (c.shown < 0) c.shown = L;
        if (c.shown > target) {
            c.shown = std::fmax(c.shown - 30.0, target);
            c.settle = 0;
        } else {
            // The boom grows back only from the fifth update in a row that asks for it, so a brief
            // gap between obstacles does not make it pump.
            if (c.settle++ >= 4) c.shown = std::fmin(c.shown + 24.0, target);
            if (target < c.shown + 1.0) c.settle = 0;
        }
    } else {
        // Used only with pacing off; otherwise the same forecast reaches the boom through pace.
        if (c.pace_rate <= 0 && pred_limit < target && growth < 6.0)
            target = std::fmin(target, std::fmax(target / 2.0, pred_limit));
        if (c.shown < 0) c.shown = L;
        if (c.shown > target) {
            c.shown = std::fmax(c.shown - 40.0, target);
            c.settle = 0;
        } else if (was_clear) {
            c.shown = target;
        } else {
            bool grow;
            if (growth > 6.0) {
                // When the title extends its boom by itself the wait is skipped, and the growth
                // keeps ahead of it: an extension of 20 allows 32 units this update.
                c.settle = 5;
                grow = true;
            } else {
                grow = c.settle++ >= 4;
            }
            if (grow) c.shown = std::fmin(c.shown + std::fmax(growth + 12.0, 24.0), target);
            if (target < c.shown + 1.0) c.settle = 0;
        }
    }
    // A wall outranks the easing. The 30 or 40 unit steps above therefore show only when the
    // target lies below the measured clear length or comes from the floor.
    if (clear_ok) c.shown = std::fmin(c.shown, clear);
    c.prev_len = L;

    if (c.steady && prev_shown >= 0 && std::fabs(L - prev_shown) < 400.0) {
        double lead[3];
        // Doubling the predicted change looks twice as far ahead as dp, so 8 updates with
        // smoothing and 4 without.
        for (int i = 0; i < 3; ++i) lead[i] = d[i] + 2.0 * (dp[i] - d[i]);
        steady_hold(c, pivot, d, L, prev_shown, clear, clear_ok, floor, target, history ? lead : nullptr);
    }
    double plan_limit = kNoLimit;
    if (c.pace_rate > 0 && prev_shown >= 0) {
        plan_limit = pace(c, ahead, prev_shown, target, growth);
    } else {
        c.plan_misses = 0;
        c.plan_count = 0;
    }
    // While the title is shortening its boom by more than 6 units, the shown boom does not grow
    // against it.
    if (prev_shown >= 0 && prev_shown < c.shown && growth < -6.0) c.shown = prev_shown;
    // Applied after easing, holding and pacing, so none of them can leave the boom under the
    // minimum.
    if (c.min_dist > 0) c.shown = std::fmax(c.shown, std::fmin(L, c.min_dist));
    double frac = c.shown / L;
    // Steady mode may exceed 1, which is how it holds a boom longer than the title's after the eye
    // was pulled in.
    if (!c.steady) frac = std::fmin(frac, 1.0);

    int32_t* tr = c.trace[(c.runs - 1) % kTraceSlots];
    const double predicted = std::fmin(c.smoothing ? pred_limit : pred_clear, kNoLimit);
    const double head[] = {double(c.runs - 1), L,        target,   c.shown,  predicted, ahead[1],
                           ahead[2],           ahead[3], ahead[4], ahead[5], ahead[6],  plan_limit};
    for (int i = 0; i < 12; ++i) tr[i] = trunc_i32(head[i]);
    // Replaces the saturated value from the loop, so the run number converts straight from the
    // counter.
    tr[0] = int32_t(c.runs - 1);
    for (int i = 0; i < 3; ++i) {
        tr[12 + i] = trunc_i32(pivot[i]);
        tr[15 + i] = trunc_i32(eye[i]);
        tr[18 + i] = trunc_i32(m.g.drawn_eye[i]);
    }

    c.fraction = frac;
    // A forced fraction replaces the result only here; the trace above keeps the computed lengths.
    if (c.force_fraction > 0) c.fraction = frac = c.force_fraction;
    // The title's eye stays untouched when the change would be negligible. With enabled at 2 the
    // module measures and traces but does not write.
    if (std::fabs(frac - 1.0) >= 0.0001 && c.enabled != 2)
        for (int i = 0; i < 3; ++i)
            psx_mod_write_word(k + 20 + 4 * uint32_t(i), uint32_t(trunc_i32(std::round(pivot[i] + d[i] * frac))));
}

}  // namespace gm

extern "C" int kw1_register_camera_collision(void) {
    using namespace PSXVantroV4;
    static const ws::Kw1Hook k_hooks[] = {
        {ws::KW1_CC_APPLY_CAMERA, gm::apply_camera}, {ws::KW1_CC_WORLD_MATRIX, gm::world_matrix},
        {ws::KW1_NC_POLYGON, gm::render_face},       {ws::KW1_SM_OBJECT_ENTRY, gm::object_begin},
        {ws::KW1_NC_OBJECT_TRI, gm::object_face},
    };
    int ok = psx_mod_register_activation_plugin(gm::kPlugin, gm::activate);
    // Combining with &= and not && lets each registration run even after an earlier one has
    // failed.
    ok &= psx_mod_register_option_changed_plugin(gm::kPlugin, gm::option_changed);
    ok &= ws::register_kw1_hooks(gm::kPlugin, k_hooks, sizeof k_hooks / sizeof k_hooks[0]);
    return ok;
}
