// The dynamic-resolution frame controller driven by a synthetic load trace
// at 60 frames a second: the cost of a frame is a fixed part plus a part
// that grows with the pixel count (level squared), and the scene changes
// over time. The decisions are written as a trace CSV and checked in order.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "present/dynres/dynres.h"

namespace {

struct Phase {
    double until;       // seconds
    double fixed, per;  // load = fixed + per * level^2 (share of the period)
    double late_every;  // a late frame every this many seconds, 0 none
};

struct Decision {
    double t;
    int from, to;
    std::string reason;
};

std::vector<Decision> run(DynresController* c, const std::vector<Phase>& phases, std::string* csv) {
    std::vector<Decision> out;
    const double period = 1.0 / 60;
    const char* last_reason = c->reason;
    double last_reason_time = c->reason_time;
    *csv = "t_s,level,load,late,vblank_hz,decision\n";
    double t = 0, next_late = 0;
    size_t ph = 0;
    while (ph < phases.size()) {
        const Phase& P = phases[ph];
        const double load = P.fixed + P.per * c->level * c->level;
        double interval = period;
        if (P.late_every > 0 && t >= next_late) {
            interval = period * 1.5;
            next_late = t + P.late_every;
        }
        t += interval;
        const DynresSample s{period, interval, load * period, 0};
        const int before = c->level;
        const uint64_t windows = c->windows;
        const int after = dynres_sample(c, t, &s);
        const bool decided = c->reason != last_reason || c->reason_time != last_reason_time;
        if (c->windows != windows || decided) {
            char row[160];
            std::snprintf(row, sizeof row, "%.3f,%d,%.3f,%d,%.2f,%s\n", t, after, c->last_load, c->last_late,
                          c->last_rate, decided ? c->reason : "");
            *csv += row;
        }
        if (after != before || decided) {
            out.push_back({t, before, after, c->reason});
            last_reason = c->reason;
            last_reason_time = c->reason_time;
        }
        if (t >= P.until) ph++;
    }
    return out;
}

TEST(Dynres, ALoadTraceStepsDownUpRelapsesAndUndoesAnIneffectiveStep) {
    DynresController c;
    dynres_init(&c, nullptr, 1, 4, 4);
    EXPECT_EQ(c.level, 4);
    EXPECT_STREQ(c.reason, "start");
    // Heavy: 0.95 at level 4 with 60 % of it scaling; then light; then heavy
    // again at once (a relapse); then a load that no level changes.
    const std::vector<Phase> trace = {
        {3.0, 0.38, 0.57 / 16, 0},   // 0.95 at 4, 0.70 at 3
        {14.0, 0.20, 0.30 / 9, 0},   // 0.50 at 3, 0.73 at 4
        {20.0, 0.38, 0.57 / 16, 0},  // heavy again
        {45.0, 0.95, 0.0, 0},        // not resolution-bound
    };
    std::string csv;
    const auto d = run(&c, trace, &csv);
    ASSERT_FALSE(d.empty());
    std::string seq;
    for (const auto& x : d) seq += std::to_string(x.from) + ">" + std::to_string(x.to) + " " + x.reason + "\n";
    // Busy for two windows at 4 steps to 3 (the highest level predicted at or below 0.8).
    EXPECT_EQ(d[0].reason, "busy for two windows") << seq;
    EXPECT_EQ(d[0].from, 4);
    EXPECT_EQ(d[0].to, 3);
    EXPECT_NEAR(d[0].t, 1.0, 0.05);  // the second window
    // Six headroom windows and five settling seconds later: back up to 4.
    size_t i = 1;
    while (i < d.size() && d[i].reason != "headroom") i++;
    ASSERT_LT(i, d.size()) << seq;
    EXPECT_EQ(d[i].to, 4);
    EXPECT_GE(d[i].t, d[0].t + 5.0);
    // Heavy again within ten seconds of reaching 4: a relapse blocks level 4.
    size_t j = i + 1;
    while (j < d.size() && d[j].to != 3) j++;
    ASSERT_LT(j, d.size()) << seq;
    EXPECT_EQ(c.relapses, 1u) << seq;
    // The load that no level changes: the down step is undone and down steps are blocked.
    size_t k = j + 1;
    while (k < d.size() && d[k].reason != "down step did not lower the load (not resolution-bound)") k++;
    ASSERT_LT(k, d.size()) << seq;
    size_t u = k + 1;
    while (u < d.size() && d[u].reason != "undo") u++;
    ASSERT_LT(u, d.size()) << seq;
    EXPECT_NEAR(d[u].t - d[k].t, 1.0, 0.55);  // undone after the delay, at a window's close
    EXPECT_GE(c.undos, 1u);
    // The first block is 30 s: no further down step within it.
    for (size_t n = u + 1; n < d.size(); n++) {
        if (d[n].to < d[n].from) { EXPECT_GE(d[n].t, d[k].t + 30.0) << seq; }
    }
    EXPECT_GE(c.down_block, 60.0);
    // The trace: a row per closed window and per decision, named where it was taken.
    EXPECT_EQ(csv.rfind("t_s,level,load,late,vblank_hz,decision\n", 0), 0u);
    EXPECT_NE(csv.find(",busy for two windows\n"), std::string::npos);
    EXPECT_NE(csv.find(",headroom\n"), std::string::npos);
    EXPECT_NE(csv.find(",undo\n"), std::string::npos);
    if (const char* out = std::getenv("PSX_DYNRES_TEST_CSV")) {
        if (FILE* f = std::fopen(out, "w")) {
            std::fputs(csv.c_str(), f);
            std::fclose(f);
        }
    }
}

TEST(Dynres, LateFramesPredictionForcingAndHolds) {
    DynresController c;
    dynres_init(&c, nullptr, 1, 4, 4);
    // 0.9 with two late frames in one window steps down at once.
    const double period = 1.0 / 60;
    double t = 0;
    for (int f = 0; f < 30; f++) {
        const double interval = f < 2 ? period * 1.2 : period;
        t += interval;
        const DynresSample s{period, interval, 0.9 * period, 0};
        dynres_sample(&c, t, &s);
    }
    EXPECT_EQ(c.level, 3);
    EXPECT_STREQ(c.reason, "busy with late frames");
    // 4 -> 3 with share 0.6 predicts 0.7375 of the load.
    EXPECT_NEAR(dynres_predict(&c, 1.0, 4, 3), 0.7375, 1e-12);
    EXPECT_EQ(dynres_predict(&c, 0.5, 0, 3), 0.5);
    // Forcing clamps and stops sampling; releasing returns the level.
    EXPECT_EQ(dynres_force(&c, 9), 4);
    const DynresSample heavy{period, period, 2 * period, 0};
    for (int f = 0; f < 100; f++) EXPECT_EQ(dynres_sample(&c, t += period, &heavy), 4);
    EXPECT_EQ(dynres_force(&c, 0), 4);
    EXPECT_STREQ(c.reason, "force released");
    // A gap holds for a second: nothing counts until it is over.
    const DynresSample gap{period, 5 * period, 0, 0};
    dynres_sample(&c, t += 5 * period, &gap);
    EXPECT_STREQ(c.reason, "gap");
    const uint64_t w = c.windows;
    for (int f = 0; f < 50; f++) dynres_sample(&c, t += period, &heavy);  // under a second
    EXPECT_EQ(c.windows, w);
    EXPECT_EQ(dynres_sample(&c, t, nullptr), c.level);
    dynres_note_step_cost(&c, 0.014);
    EXPECT_NEAR(c.step_cost, 0.004 + 0.3 * 0.010, 1e-12);
}

// The render-thread controller, one quarter-second window (15 frames) at a
// time: cost per frame = load x period, ring wait = bp x interval.
struct RtFeed {
    DynrtController c;
    double t = 0;
    int window(double load, double bp = 0, int frames_per_sample = 1) {
        const double period = 1.0 / 60;
        int level = c.level;
        for (int i = 0; i < 15; i++) {
            t += period;
            const DynrtSample s{period, period, frames_per_sample, load * period * frames_per_sample, bp * period,
                                0,      0};
            level = dynrt_sample(&c, t, &s);
        }
        return level;
    }
};

TEST(DynresRenderThread, SevereLoadStepsAtOnceModerateNeedsTwoWindowsThinWindowsNothing) {
    const struct {
        double load, bp;
        int windows_to_step;
        const char* reason;
    } cases[] = {{1.05, 0, 1, "render cost over the interval"},
                 {0.5, 0.06, 1, "queue full (render thread behind)"},
                 {0.9, 0, 2, "render cost over budget"}};
    for (const auto& k : cases) {
        RtFeed f;
        DynrtParams p;
        dynrt_default_params(&p);
        p.descent_window_s = 0;  // no fast descent here
        dynrt_init(&f.c, &p, 1, 4, 4);
        int w = 0;
        while (f.c.level == 4 && w < 5) {
            f.window(k.load, k.bp);
            w++;
        }
        EXPECT_EQ(w, k.windows_to_step) << k.reason;
        EXPECT_EQ(f.c.level, 3) << k.reason;
        EXPECT_STREQ(f.c.reason, k.reason);
    }
    // A window in which the render thread finished fewer frames than half the samples changes nothing.
    RtFeed f;
    dynrt_init(&f.c, nullptr, 1, 4, 4);
    for (int i = 0; i < 4; i++) f.window(2.0, 0.2, 0);
    EXPECT_EQ(f.c.level, 4);
    EXPECT_EQ(f.c.thin_windows, 4u);
}

TEST(DynresRenderThread, FastDescentStrikesAndHeadroom) {
    RtFeed f;
    dynrt_init(&f.c, nullptr, 1, 4, 4);
    EXPECT_EQ(dynrt_descent_target(&f.c, 1.6, 4), 2);
    // Load 1.6 at level 4: straight to 2.
    f.window(1.6);
    EXPECT_EQ(f.c.level, 2);
    EXPECT_EQ(f.c.fast_downs, 1u);
    EXPECT_STREQ(f.c.reason, "fast descent (predicted from area)");
    // A cost that does not follow the level: one strike, then undone and blocked.
    RtFeed g;
    DynrtParams p;
    dynrt_default_params(&p);
    p.descent_window_s = 0;
    dynrt_init(&g.c, &p, 1, 4, 4);
    g.window(1.1);  // 4 -> 3
    ASSERT_EQ(g.c.level, 3);
    g.window(1.1);  // first window after the step: no decision
    g.window(1.1);  // judged: one strike; still over, so 3 -> 2
    EXPECT_EQ(g.c.level, 2);
    g.window(1.1);
    g.window(1.1);  // the second ineffective step: undone to 4 and blocked
    EXPECT_EQ(g.c.level, 4);
    EXPECT_STREQ(g.c.reason, "two down steps did not lower the cost: undone, down steps blocked");
    EXPECT_EQ(g.c.undos, 1u);
    EXPECT_GT(g.c.down_blocked_until, g.t + 19);
    // Light load: three seconds of headroom and two since the last change step up.
    RtFeed h;
    dynrt_init(&h.c, nullptr, 1, 4, 2);
    int windows = 0;
    while (h.c.level == 2 && windows < 40) {
        h.window(0.3);
        windows++;
    }
    EXPECT_EQ(h.c.level, 3);
    EXPECT_STREQ(h.c.reason, "headroom");
    EXPECT_EQ(windows, 12);  // 12 windows of 0.25 s
    EXPECT_EQ(dynrt_force(&h.c, 0), 3);
    EXPECT_EQ(dynrt_force(&h.c, 9), 4);
}

}  // namespace
