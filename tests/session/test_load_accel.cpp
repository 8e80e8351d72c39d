// Load acceleration at session start: a mod's request turns it on with the
// line that says so, the title's opt-out keeps it off, and the next session
// starts from the title's values again.
#include <gtest/gtest.h>

#include "host/session_mod_setters.h"
#include "host/startup/session_reset.h"
#include "host/startup/title_handout.h"
#include "present/host_frame_load.h"
#include "psx_audio.h"
#include "session_test_util.h"

using namespace session_test;

namespace {

// Each row is one session start: stale globals, a reset from the title's values, an optional
// request, then the apply step. The request has to follow the reset, and the capture surrounds
// only the apply call, so its output can be compared whole, newline included.
TEST(LoadAccelStart, ModRequestOptOutAndTheNextSessionsReset) {
    struct Case {
        const char* what;
        bool title_sink;
        int32_t multiplier, release;  // the mod's request; -1: none
        bool optout;
        const char* line;
        int32_t enabled, wall, release_after, sink;
    };
    // The sink depends on the request as well as the title: 8x turns it on although the title has
    // it off, uncapped (multiplier 0) leaves it off, and 1x keeps the title's 1. Where no request
    // takes effect, the last four numbers are the reset state.
    const Case cases[] = {
        {"no mod", false, -1, -1, false, "", 0, 0, 6, 0},
        {"no mod, title sink", true, -1, -1, false, "", 0, 0, 6, 1},
        {"8x", false, 8, 0, false, "psxvantro: mod selected 8x load acceleration (0 release frames)\n", 1, 8, 0, 1},
        {"uncapped", false, 0, 12, false, "psxvantro: mod selected uncapped load acceleration (12 release frames)\n", 1, 0,
         12, 0},
        {"1x keeps the title's sink", true, 1, 60, false,
         "psxvantro: mod selected 1x load acceleration (60 release frames)\n", 1, 1, 60, 1},
        {"opted out", false, 8, 0, true,
         "psxvantro: Fast Loading is off for this title (game.toml [runtime] fast_loading_optout)\n", 0, 0, 6, 0},
        {"opted out without a request", false, -1, -1, true, "", 0, 0, 6, 0},
    };
    for (const Case& c : cases) {
        // A previous session left acceleration on: the reset puts the title's state back.
        g_turbo_loads_enabled = 1;
        g_turbo_load_wall_multiplier = 4;
        // Differs from the 6 that the reset must give, so a reset that skipped this field would
        // fail below.
        g_turbo_load_release_frames = 30;
        g_turbo_audio_sink_enabled = 1;
        TitleValues title;
        title.turbo_audio_sink = c.title_sink;
        ASSERT_TRUE(reset_session_state(false, title)) << c.what;
        EXPECT_EQ(g_turbo_loads_enabled, 0) << c.what;
        EXPECT_EQ(g_turbo_load_release_frames, 6) << c.what;
        EXPECT_EQ(g_turbo_audio_sink_enabled, c.title_sink ? 1 : 0) << c.what;
        // 0 is a real request, for uncapped, so only a negative value means none. The last row
        // expects no output, so the 8x request of the row before must be gone by then.
        if (c.multiplier >= 0) ASSERT_EQ(psx_mod_set_load_acceleration(uint32_t(c.multiplier), uint32_t(c.release)), 1);
        testing::internal::CaptureStdout();
        apply_mod_load_acceleration(c.optout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line) << c.what;
        EXPECT_EQ(g_turbo_loads_enabled, c.enabled) << c.what;
        EXPECT_EQ(g_turbo_load_wall_multiplier, c.wall) << c.what;
        EXPECT_EQ(g_turbo_load_release_frames, c.release_after) << c.what;
        EXPECT_EQ(g_turbo_audio_sink_enabled, c.sink) << c.what;
    }
    // These globals outlive the test, so both resets run once more for tests that follow in the
    // same process.
    psx_mod_host_setters_reset();
    ASSERT_TRUE(reset_session_state(false, TitleValues{}));
}

// The product with the built-in fast-loading package installed beside it.
struct LoadAccelRun : SessionDir {
    // The choice list holds just the given value, which is also its default, and the feature is
    // enabled by default, so the manifest alone carries the selection.
    void install_fast_loading(const std::string& multiplier, bool uncapped) {
        write("mods/installed/psx.enhancement.fast-loading/1.0.0/manifest.toml",
              "format_version = 14\nid = \"psx.enhancement.fast-loading\"\nversion = \"1.0.0\"\nname = \"Fast\"\n"
              "[[target]]\ngame_id = \"*\"\n[[feature]]\nid = \"fast-loading\"\nname = \"F\"\ndefault_enabled = true\n"
              "[[option]]\nfeature = \"fast-loading\"\nid = \"uncapped\"\nlabel = \"L\"\ntype = \"boolean\"\n"
              "default = \"" + std::string(uncapped ? "true" : "false") + "\"\n"
              "[[option]]\nfeature = \"fast-loading\"\nid = \"multiplier\"\nlabel = \"L\"\ntype = \"choice\"\n"
              "default = \"" + multiplier + "\"\n[[option.choice]]\nvalue = \"" + multiplier + "\"\nlabel = \"M\"\n"
              "[[plugin]]\nfeature = \"fast-loading\"\nid = \"psx.fast-loading\"\n");
    }
};

TEST_F(LoadAccelRun, SessionStartLines) {
    const std::string on8 = "psxvantro: mod selected 8x load acceleration (0 release frames)";
    const std::string uncapped = "psxvantro: mod selected uncapped load acceleration (0 release frames)";
    const std::string off = "psxvantro: Fast Loading is off for this title (game.toml [runtime] fast_loading_optout)";
    struct Case {
        const char* what;
        const char* multiplier;  // nullptr: no package
        bool uncapped, optout;
        const std::string* line;
    };
    // The uncapped row still passes 8 as its multiplier, so it also checks that the boolean option
    // wins over the choice.
    const Case cases[] = {
        {"no mod", nullptr, false, false, nullptr},
        {"8x", "8", false, false, &on8},
        {"uncapped", "8", true, false, &uncapped},
        {"opted out", "8", false, true, &off},
    };
    for (const Case& c : cases) {
        // The rows share one directory; without this, an earlier row's package would still be
        // installed. Rewriting game.toml likewise drops an earlier opt-out.
        fs::remove_all(dir / "mods");
        if (c.multiplier) install_fast_loading(c.multiplier, c.uncapped);
        write("game.toml", std::string("[game]\nname = \"Demo\"\nserial = \"SLUS_123.45\"\n") +
                               (c.optout ? "[runtime]\nfast_loading_optout = true\n" : ""));
        ProgramRun r = run("--headless --exit-at-frame 3");
        ASSERT_EQ(r.status, 0) << c.what << "\n" << r.out;
        // Compares addresses, not text: the string the row points to must appear and the other two
        // must not. With a null line, as in the first row, all three must be absent.
        for (const std::string* l : {&on8, &uncapped, &off})
            EXPECT_EQ(has(r.out, *l), l == c.line) << c.what << ": " << *l << "\n" << r.out;
    }
}

}  // namespace
