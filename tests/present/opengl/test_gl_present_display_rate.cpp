// Display-rate presentation without a GL context or threads: a stand-in
// environment (clock, present thread, ring, window, prepare hook, draw and
// swap) drives the arm and the render ring's tick through their decisions.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "gl/gl_renderer.h"
#include "present/opengl/gl_present_display_rate.h"

namespace {

using glp::DisplayEnv;
using glp::DisplaySample;
using glp::DisplayTiming;

// All times are in nanoseconds. kFrame is one guest frame at 60 Hz, and kStart is well above zero
// because a time of 0 means "nothing armed" or "no further tick".
constexpr uint64_t kMs = 1000000, kStart = 1000 * kMs, kFrame = 16666667;

// The defaults describe a system in which a frame can be armed, prepared and shown, so a test
// changes just the field whose effect it checks.
struct Fake {
    uint64_t now = kStart, epoch = 5, output = 7, prepare_cost = 1 * kMs, tick_at = 0;
    int present_thread = 1, render_thread = 1, capture = 0, pending = 0, room = 1, ready = 1;
    int w = 1280, h = 960, pgpu_scale = 3, out_scale = 3;
    bool hook = true;
    int prepares = 0, draws = 0, swaps = 0;
    double phase = 0;
    std::function<void()> on_draw;
};
// The lambdas in kFakeEnv capture nothing and reach their state through this one global. Assigning
// Fake{} resets the clock, switches and counters, but not the sample held by the code under test.
Fake f;

// Moves the clock by its own cost, so the tick measures a prepare that takes time. The returned
// handle becomes the sample's output; 0 stands for nothing to show.
uint64_t prepare(void*, double phase) {
    f.prepares++;
    f.phase = phase;
    f.now += f.prepare_cost;
    return f.output;
}

// Initialised by position: several entries have the same signature, so a changed member order in
// DisplayEnv could swap two of them without a compile error.
const DisplayEnv kFakeEnv{
    [] { return f.now; },
    [] { return f.present_thread; },
    [] { return f.render_thread; },
    [] { return f.capture; },
    [] { return f.pending; },
    [] { return f.room; },
    [] { return f.epoch; },
    [](void** user) -> PgpuDisplayPrepareFn {
        *user = nullptr;
        return f.hook ? prepare : nullptr;
    },
    [](uint64_t) { return f.ready; },
    [](int* w, int* h) { *w = f.w, *h = f.h; },
    [] { return f.pgpu_scale; },
    [] { return f.out_scale; },
    [](const DisplaySample&, int, int) {
        f.draws++;
        // Runs inside the draw, so a test can change the system after the tick's first checks and
        // before its swap.
        if (f.on_draw) f.on_draw();
    },
    [] { f.swaps++; },
    [](uint64_t ns) { f.tick_at = ns; },
};

class DisplayRate : public ::testing::Test {
  protected:
    void SetUp() override {
        f = Fake{};
        glp::display_env_set(&kFakeEnv);
        glp::display_cancel();
    }
    // The sample is cancelled while the fake environment is still installed; only then is the
    // environment taken away.
    void TearDown() override {
        glp::display_cancel();
        glp::display_replay_timing(nullptr);
        glp::display_env_set(nullptr);
    }
    // The present of a guest frame of 16.7 ms on a panel of the given period.
    static void arm(uint64_t period) {
        // Carries the current epoch, so a later f.epoch++ makes this window stale.
        const DisplayTiming t{kStart, kStart + kFrame, period, f.epoch};
        glp::display_replay_timing(&t);
        const int pos[2] = {10, 20};
        presentation_display_arm(320, 240, 1, 1, pos);
        // The pointer is withdrawn before t goes out of scope.
        glp::display_replay_timing(nullptr);
    }
    static bool armed() { return glp::display_sample().timing.next_ns != 0; }
    // Returns the time at which to tick again, or 0 when nothing is left to do.
    static uint64_t tick() { return glp::presentation_display_tick(nullptr, f.now); }
};

TEST_F(DisplayRate, AnArmedFrameGetsOneInBetweenPictureAtEachPanelRefresh) {
    // Integer division gives 4166666 ns, so the fourth refresh falls 3 ns before the frame ends.
    // It must still be left to the real frame.
    const uint64_t period = kFrame / 4;  // a panel four times the guest's rate
    // The counters run on across tests in the same process, so only differences from these values
    // are compared.
    const uint64_t armed0 = glp::display_rate_armed(), sub0 = glp::display_rate_submitted();
    arm(period);
    ASSERT_TRUE(armed());
    const DisplaySample& s = glp::display_sample();
    EXPECT_EQ(glp::display_rate_armed(), armed0 + 1);
    EXPECT_EQ(f.tick_at, f.now) << "the render thread is asked to tick now";
    EXPECT_EQ(s.slot.time, kStart + period);
    EXPECT_EQ(s.slot.deadline, kStart + period + period / 4);
    EXPECT_EQ(s.counter, 1);
    EXPECT_EQ((std::vector<int>(s.src, s.src + 5)), (std::vector<int>{10, 20, 320, 240, 1}));
    EXPECT_EQ(s.win_w, 1280);
    EXPECT_EQ(s.win_h, 960);
    // Refreshes 1, 2 and 3 fall inside the frame; the fourth is the next real frame.
    for (int k = 1; k <= 3; k++) {
        const uint64_t target = kStart + k * period;
        ASSERT_EQ(tick(), target) << k << ": prepared, shown at its refresh";
        EXPECT_EQ(f.prepares, k);
        // The phase runs from 0.5 at the frame's start towards 1 at its end: 0.625, 0.75 and 0.875
        // for the three refreshes.
        EXPECT_NEAR(f.phase, 0.5 + 0.5 * double(k * period) / double(kFrame), 1e-9);
        f.now = target - 1;
        EXPECT_EQ(tick(), target) << "not before its time";
        f.now = target;
        const uint64_t next = tick();
        EXPECT_EQ(f.swaps, k);
        // After a swap the tick asks to be called again at once, to prepare the next refresh;
        // after the third it returns 0.
        EXPECT_EQ(next, k < 3 ? f.now : 0u) << k;
        EXPECT_EQ(armed(), k < 3);
    }
    EXPECT_EQ(glp::display_rate_submitted(), sub0 + 3);
    EXPECT_EQ(f.draws, 3);
}

TEST_F(DisplayRate, NoArmWithoutAHookThePresentThreadTheRenderThreadOrRoomInTheFrame) {
    // Each row breaks one condition. In the last, a 12 ms period puts the first refresh 4.67 ms
    // before the next frame, less than the 6 ms that half a period requires.
    const struct {
        const char* what;
        std::function<void()> set;
        uint64_t period;
    } cases[] = {
        {"no prepare hook", [] { f.hook = false; }, kFrame / 2},
        {"present thread off", [] { f.present_thread = 0; }, kFrame / 2},
        {"not the render thread", [] { f.render_thread = 0; }, kFrame / 2},
        {"a panel as slow as the guest", [] {}, kFrame},
        {"less than half a period left", [] {}, 12 * kMs},
    };
    for (const auto& c : cases) {
        f = Fake{};
        c.set();
        arm(c.period);
        EXPECT_FALSE(armed()) << c.what;
    }
    // A frame without a window from the host frame arms nothing either.
    f = Fake{};
    const int pos[2] = {0, 0};
    presentation_display_arm(320, 240, 0, 0, pos);
    EXPECT_FALSE(armed());
}

TEST_F(DisplayRate, TheTickCancelsWaitsOrGoesOnAsTheSystemChanges) {
    const uint64_t period = kFrame / 2;
    // Where the tick stands when the change comes: 0 before the picture is
    // prepared, 1 with it prepared and due, 2 while it is drawn.
    enum Result { kCancel, kRetry, kShown };
    // Cancel drops the sample for good, while retry keeps it for conditions that may pass, such as
    // a full queue. Waiting frames give a retry before the draw but a cancel during it.
    const struct {
        const char* what;
        int stage;
        std::function<void()> change;
        Result want;
    } cases[] = {
        {"present thread stopped", 0, [] { f.present_thread = 0; }, kCancel},
        {"a menu took the input", 0, [] { f.capture = 1; }, kCancel},
        {"display rate invalidated", 0, [] { f.epoch++; }, kCancel},
        {"past the deadline", 1, [] { f.now += period / 4 + 1; }, kCancel},
        {"real frames waiting", 0, [] { f.pending = 1; }, kRetry},
        {"real frames waiting", 1, [] { f.pending = 1; }, kRetry},
        {"no free present slot", 1, [] { f.room = 0; }, kRetry},
        {"picture not finished", 1, [] { f.ready = 0; }, kRetry},
        {"window resized", 1, [] { f.w = 800; }, kCancel},
        {"internal scale changed", 1, [] { f.out_scale = 2; }, kCancel},
        {"real frame arrived while drawing", 2, [] { f.pending = 1; }, kCancel},
        {"deadline passed while drawing", 2, [] { f.now += period; }, kCancel},
        {"nothing changes", 1, [] {}, kShown},
    };
    for (const auto& c : cases) {
        f = Fake{};
        arm(period);
        ASSERT_TRUE(armed()) << c.what;
        // The first tick only prepares. Moving the clock to the refresh makes the picture due, so
        // the next tick would show it if nothing changed.
        if (c.stage >= 1) {
            ASSERT_EQ(tick(), kStart + period) << c.what;
            f.now = kStart + period;
        }
        if (c.stage == 2) f.on_draw = c.change;
        else c.change();
        // The declarators are evaluated left to right, so before holds the clock after the change
        // but ahead of the tick.
        const uint64_t before = f.now, r = tick();
        switch (c.want) {
        case kCancel:
            EXPECT_EQ(r, 0u) << c.what;
            EXPECT_FALSE(armed()) << c.what;
            EXPECT_EQ(glp::display_sample().output, 0u) << c.what;
            break;
        case kRetry:
            // A retry comes 250 µs later.
            EXPECT_EQ(r, before + 250000) << c.what;
            EXPECT_TRUE(armed()) << c.what;
            break;
        case kShown: EXPECT_EQ(f.swaps, 1) << c.what; break;
        }
        // Holds for changes made during the draw too: the picture has been drawn, but the swap is
        // withheld.
        if (c.want != kShown) { EXPECT_EQ(f.swaps, 0) << c.what; }
    }
}

TEST_F(DisplayRate, ThePrepareBudgetFollowsTheHookAndALateFrameIsDropped) {
    const uint64_t period = kFrame / 2;
    // A hook of 1 ms against the 2 ms floor: (1 + 7 * 2) / 8 ms.
    arm(period);
    ASSERT_EQ(tick(), kStart + period);
    // Gives 1.875 ms: one eighth of the new cost and seven eighths of the old budget.
    EXPECT_EQ(glp::display_prepare_ns(), (1 * kMs + 7 * 2 * kMs) / 8);
    // Too close to the refresh to prepare in time: dropped, and the budget shrinks.
    const uint64_t budget = glp::display_prepare_ns();
    glp::display_cancel();
    f = Fake{};
    arm(period);
    // Leaves 1 ms to the refresh, less than the 1.875 ms budget, so the hook is not called at all.
    f.now = kStart + period - 1 * kMs;
    EXPECT_EQ(tick(), 0u);
    EXPECT_FALSE(armed());
    EXPECT_EQ(f.prepares, 0);
    // 1.875 ms becomes 1.640625 ms. A dropped frame yields no new measurement, so without this
    // step too large a budget would keep dropping frames.
    EXPECT_EQ(glp::display_prepare_ns(), budget * 7 / 8);
    // A hook with nothing to show ends the sample.
    f = Fake{};
    f.output = 0;
    arm(period);
    EXPECT_EQ(tick(), 0u);
    EXPECT_FALSE(armed());
    // A real frame cancels what is pending.
    f = Fake{};
    arm(period);
    ASSERT_NE(tick(), 0u);
    // The picture is already prepared here, so the cancel must discard it along with the timing.
    glp::display_cancel();
    EXPECT_FALSE(armed());
    EXPECT_EQ(tick(), 0u);
}

TEST_F(DisplayRate, TheHostFramesWindowRidesWithOneRecordedPresent) {
    gl_renderer_set_display_rate_timing(100, 200, 8);
    DisplayTiming t{};
    glp::display_timing_take(&t);
    EXPECT_EQ(t.frame_ns, 100u);
    EXPECT_EQ(t.next_ns, 200u);
    EXPECT_EQ(t.period_ns, 8u);
    EXPECT_EQ(t.epoch, gl_renderer_display_rate_epoch());
    // The second take clears next_ns, so one host window cannot serve two presents.
    glp::display_timing_take(&t);
    EXPECT_EQ(t.next_ns, 0u) << "taken once";
    // An invalidated display rate gives the next window a new epoch.
    gl_renderer_invalidate_display_rate();
    gl_renderer_set_display_rate_timing(100, 200, 8);
    DisplayTiming u{};
    glp::display_timing_take(&u);
    // t went through the second take as well, so this also needs that take to leave the earlier
    // epoch in it.
    EXPECT_EQ(u.epoch, t.epoch + 1);
}

}  // namespace
