// The stereo shed policy: streaks limited by count and time, probe pairs,
// hysteresis, the environment's settings and the budget sources.
#include <gtest/gtest.h>

#include <cstdlib>

#include "gl/stereo_shed.h"
#include "psx_clock.h"

namespace {

StereoShedPolicy over_budget(double avg) {
    StereoShedPolicy p;
    stereo_shed_policy_init(&p);
    stereo_shed_policy_set_budget(&p, 10);
    stereo_shed_policy_note_pair(&p, avg, 0, 1);
    return p;
}

TEST(StereoShed, StreaksEndByCountOrTimeAndProbesDecide) {
    StereoShedPolicy p = over_budget(12);
    for (int i = 0; i < 8; i++) EXPECT_EQ(stereo_shed_policy_should_shed(&p, 1000 + i), 1) << i;
    EXPECT_EQ(stereo_shed_policy_streak_sheds(&p), 8u);
    EXPECT_EQ(stereo_shed_policy_should_shed(&p, 1010), 0);  // the probe
    stereo_shed_policy_note_pair(&p, 11, 1011, 1);           // still over: the streak goes on
    EXPECT_EQ(stereo_shed_policy_should_shed(&p, 1012), 1);
    EXPECT_EQ(stereo_shed_policy_streak_ms(&p, 1012), 2u);  // restarted at the probe
    // 250 ms end a streak before eight pairs do.
    EXPECT_EQ(stereo_shed_policy_should_shed(&p, 1010 + 249), 1);
    EXPECT_EQ(stereo_shed_policy_should_shed(&p, 1010 + 250), 0);
    stereo_shed_policy_note_pair(&p, 9, 1261, 1);  // a probe within the budget ends it
    EXPECT_EQ(stereo_shed_policy_should_shed(&p, 1262), 0);
    EXPECT_EQ(stereo_shed_policy_streak_ms(&p, 1262), 0u);
    EXPECT_EQ(stereo_shed_policy_pair_age_ms(&p, 1300), 39u);
    EXPECT_EQ(p.sheds, 10u);
}

TEST(StereoShed, HysteresisKeepsOrEndsAStreak) {
    StereoShedPolicy p = over_budget(12);
    ASSERT_EQ(stereo_shed_policy_should_shed(&p, 0), 1);
    p.average = 9.5;  // below the budget, above 0.9 of it
    EXPECT_EQ(stereo_shed_policy_should_shed(&p, 1), 1);
    EXPECT_EQ(p.shedding, 1);
    p.average = 8.9;
    EXPECT_EQ(stereo_shed_policy_should_shed(&p, 2), 0);
    EXPECT_EQ(p.shedding, 0);
    // Averaging: a tenth of each new pair once one was noted.
    stereo_shed_policy_reset(&p);
    stereo_shed_policy_note_pair(&p, 20, 3, 0);
    stereo_shed_policy_note_pair(&p, 10, 4, 0);
    EXPECT_DOUBLE_EQ(stereo_shed_policy_avg_ms(&p), 19.0);
    EXPECT_EQ(stereo_shed_policy_should_shed(nullptr, 0), 0);
}

TEST(StereoShed, EnvironmentAndBudgetSources) {
    const struct {
        const char* value;
        uint32_t want;
    } streaks[] = {{"0", 1}, {"1", 1}, {"1000", 240}, {"0x10", 16}, {"12", 12}};
    for (const auto& c : streaks) {
        setenv("PSX_STEREO_SHED_MAX_STREAK", c.value, 1);
        StereoShedPolicy p;
        stereo_shed_policy_init(&p);
        stereo_shed_policy_configure_from_env(&p);
        EXPECT_EQ(p.max_streak, c.want) << c.value;
    }
    unsetenv("PSX_STEREO_SHED_MAX_STREAK");
    setenv("PSX_STEREO_SHED", "0", 1);
    setenv("PSX_STEREO_SHED_PROBE_MS", "x", 1);
    setenv("PSX_STEREO_SHED_HYSTERESIS", "2", 1);
    StereoShedPolicy p = over_budget(50);
    stereo_shed_policy_configure_from_env(&p);
    EXPECT_EQ(stereo_shed_policy_should_shed(&p, 5), 0);  // never sheds
    EXPECT_DOUBLE_EQ(p.probe_interval, 10);
    EXPECT_DOUBLE_EQ(p.hysteresis, 1);
    stereo_shed_policy_note_pair(&p, 50, 6, 1);
    EXPECT_DOUBLE_EQ(stereo_shed_policy_avg_ms(&p), 50);  // the average is still kept
    unsetenv("PSX_STEREO_SHED");
    unsetenv("PSX_STEREO_SHED_PROBE_MS");
    unsetenv("PSX_STEREO_SHED_HYSTERESIS");

    if (std::getenv("PSX_STEREO_SHED_BUDGET_MS")) GTEST_SKIP() << "the environment sets the budget";
    const uint32_t saved = g_psx_vblank_cycles;
    g_psx_vblank_cycles = 566204;
    int src = -1;
    EXPECT_NEAR(shed_budget_ms(1, &src), 13.374, 0.001);
    EXPECT_EQ(src, 0);
    EXPECT_NEAR(shed_budget_ms(2, &src), 26.748, 0.001);
    EXPECT_EQ(psx_mod_stereo_set_budget_ms(1000), 1000);  // out of range: cleared
    EXPECT_NEAR(shed_budget_ms(1, &src), 13.374, 0.001);
    psx_mod_stereo_set_budget_ms(7.5);
    EXPECT_DOUBLE_EQ(shed_budget_ms(1, &src), 7.5);
    EXPECT_EQ(src, 1);
    const uint64_t resets = stereo_shed_budget_resets();
    psx_mod_stereo_reset_budget();
    EXPECT_EQ(stereo_shed_budget_resets(), resets + 1);
    EXPECT_EQ(shed_budget_ms(1, &src), shed_budget_ms(1, nullptr));
    EXPECT_EQ(src, 0);
    g_psx_vblank_cycles = saved;
}

}  // namespace
