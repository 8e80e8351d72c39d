// The host frame's load acceleration rules that need no drive: the sound rule
// that holds a load back while the game is audible, and the present throttle.
#include <gtest/gtest.h>

#include <vector>

#include "host/frame/host_frame_load.h"

namespace {

constexpr double kNtscMs = 16.71756897203326;

TEST(LoadSoundRule, WaitsForQuietOnceAudioWasHeard) {
    struct Step {
        uint64_t frame;
        int32_t peak;
        bool allowed;
    };
    struct Case {
        const char* what;
        int32_t quiet_ms;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        // 500 ms at 59.83 Hz is 30 frames of quiet.
        {"quiet from the start", 500, {{1, 0, true}, {2, 31, true}}},
        {"heard, then 30 quiet frames",
         500,
         {{10, 32, false}, {11, 0, false}, {39, 0, false}, {40, 0, true}, {41, 5, true}}},
        {"sound again restarts the wait", 500, {{10, 500, false}, {40, 0, true}, {41, 40, false}, {71, 0, true}}},
        {"no quiet time still needs one frame", 0, {{5, 32, false}, {6, 0, true}, {7, 32, false}}},
        {"100 ms rounds to 6 frames", 100, {{1, 32, false}, {6, 0, false}, {7, 0, true}}},
    };
    for (const Case& c : cases) {
        LoadSoundRule rule;
        for (const Step& s : c.steps)
            EXPECT_EQ(load_sound_rule_allows(&rule, s.frame, s.peak, c.quiet_ms, kNtscMs), s.allowed)
                << c.what << " at frame " << s.frame;
    }
}

TEST(LoadPresentThrottle, KeepsItsCadenceAndStartsAgainAfterAGap) {
    struct Step {
        uint64_t now;
        bool presents;
        uint64_t last_after;
    };
    // Interval 100 ticks.
    const std::vector<Step> steps = {
        {1000, true, 1000},  // no present before: at once
        {1050, false, 1000}, {1099, false, 1000},
        {1120, true, 1100},  // on cadence: advanced by the interval, not to now
        {1199, false, 1100}, {1210, true, 1200},
        {1500, true, 1500},  // more than two intervals later: from now
        {1600, true, 1600},
    };
    uint64_t last = 0;
    for (const Step& s : steps) {
        EXPECT_EQ(load_present_throttle(&last, s.now, 100), s.presents) << s.now;
        EXPECT_EQ(last, s.last_after) << s.now;
    }
}

}  // namespace
