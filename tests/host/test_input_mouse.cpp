// The local mouse policy: capture on an allowed click, timed events, stale
// frames releasing the capture, relative motion in 1/256 pixel units.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "host/input/local_mouse.h"

namespace {

// Global because the policy's event callback gets no user pointer. Only the kind of each event is
// kept, and SetUp clears the list for every test.
std::vector<uint32_t> g_events;
int allow_all(uint32_t) { return 1; }
void record(const DEREviMouseEvent* e) { g_events.push_back(e->kind); }
void no_sample(uint64_t, DEREviMouseSample*) {}

constexpr uint64_t MS = 1000000ull;

class LocalMouseTest : public ::testing::Test {
  protected:
    psx::LocalMousePolicy p;
    int captures = 0, suppressed = 0;
    void SetUp() override {
        g_events.clear();
        p.cb.user = this;
        // Counts only the requests to turn the capture on, and reports success each time, so the
        // policy goes on to hold the capture.
        p.cb.capture = [](void* u, bool on) {
            static_cast<LocalMouseTest*>(u)->captures += on ? 1 : 0;
            return true;
        };
        p.cb.suppress = [](void* u, psx::MouseControl) { ++static_cast<LocalMouseTest*>(u)->suppressed; };
        const DEREviMousePolicy rec{32, 1, allow_all, record, no_sample};
        ASSERT_TRUE(p.install(rec));
        EXPECT_FALSE(p.install(rec)) << "one policy at a time";
    }
    psx::LocalMouseHost live_host() {
        psx::LocalMouseHost h;
        h.live = h.focused = h.pad_connected = h.pad_analog = true;
        return h;
    }
    // The update comes first because the click is judged against the host state and frame time it
    // supplies. A failed ASSERT in here leaves only this helper, and the calling test carries on.
    void capture_at(uint64_t now) {
        p.update(now, live_host());
        ASSERT_TRUE(p.control(now, now, psx::MC_LEFT, true, false));
        ASSERT_TRUE(p.captured);
    }
};

TEST_F(LocalMouseTest, StaleFramesReleaseTheCaptureWithAReset) {
    capture_at(1000 * MS);
    EXPECT_EQ(captures, 1);
    EXPECT_EQ(suppressed, 1) << "the click's key bind stays off for the game";
    g_events.clear();
    p.update(1100 * MS, live_host());
    EXPECT_TRUE(p.captured);
    // The limit runs from the previous update, not from the click: 1100 to 1400 is 300 ms, while
    // the step from 1000 to 1100 was only 100 ms.
    p.update(1400 * MS, live_host());
    EXPECT_FALSE(p.captured) << "more than 250 ms between frames";
    EXPECT_EQ(g_events, (std::vector<uint32_t>{0}));
}

TEST_F(LocalMouseTest, MotionOutOfTimeNeverReachesTheModuleAndEscapeIsConsumed) {
    capture_at(2000 * MS);
    g_events.clear();
    p.motion(2001 * MS, 2001 * MS, 3, 4);
    EXPECT_EQ(g_events, (std::vector<uint32_t>{2}));
    g_events.clear();
    // The first time is the event's own stamp and the second is when it is handled. Handling at
    // 2002 is in time, but the stamp of 1900 lies before the capture at 2000.
    p.motion(1900 * MS, 2002 * MS, 3, 4);
    EXPECT_EQ(std::count(g_events.begin(), g_events.end(), 2u), 0) << "stamped before the capture started";
    // Left has to go up first, so that the click in capture_at is a new press.
    p.control(2003 * MS, 2003 * MS, psx::MC_LEFT, false, false);
    capture_at(2003 * MS);
    EXPECT_TRUE(p.control(2004 * MS, 2004 * MS, psx::MC_ESCAPE, true, false));
    EXPECT_FALSE(p.captured);
}

TEST_F(LocalMouseTest, RelativeMotionCarriesTheFraction) {
    p.relative_input = true;
    capture_at(3000 * MS);
    p.motion(3001 * MS, 3001 * MS, 0.3, 0);
    p.motion(3002 * MS, 3002 * MS, 0.3, 0);
    int out[2];
    p.take_relative(out);
    // Each move alone gives 0.3 x 256 = 76.8, so truncating both would add up to 152. Adding first
    // gives 153.6, hence 153.
    EXPECT_EQ(out[0], 153) << "0.6 x 256 truncated";
    // Taking the motion leaves the running sum as it was. The comparison has a tolerance because
    // 0.3 has no exact binary form.
    EXPECT_NEAR(p.accum_x, 0.6, 1e-9);
}

TEST_F(LocalMouseTest, HoldBoundToAPadButtonNeverHolds) {
    psx::LocalMouseHost h = live_host();
    h.hold_bound = true;
    int notices = 0;
    p.cb.notice = [](void* u, const char*) { ++*static_cast<int*>(u); };
    // The user pointer now points to a plain counter. The capture and suppress callbacks from
    // SetUp cast it to the fixture, so both are replaced before the first click can call them.
    p.cb.user = &notices;
    p.cb.capture = [](void*, bool) { return true; };
    p.cb.suppress = nullptr;
    // Does the steps of capture_at by hand, because that helper passes a host without hold_bound.
    p.update(4000 * MS, h);
    ASSERT_TRUE(p.control(4000 * MS, 4000 * MS, psx::MC_LEFT, true, false));
    p.update(4001 * MS, h);
    g_events.clear();
    p.control(4002 * MS, 4002 * MS, psx::MC_RIGHT, true, false);
    EXPECT_TRUE(g_events.empty()) << "no hold event";
    EXPECT_EQ(notices, 1) << "the notice shows once";
}

}  // namespace
