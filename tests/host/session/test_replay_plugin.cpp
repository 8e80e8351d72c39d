// The built-in replay plugin from outside: a mod plan that enables it has the
// product record its run from power-on, as the replay front end does when asked.
#include "session_test_util.h"

using namespace session_test;

namespace {

// A mod plan whose feature carries the built-in "psx.playable-replays" plugin
// records the run from power-on; the same package with that feature off
// records nothing.
TEST_F(SessionDir, TheReplayPluginOfAModPlanRecordsFromPowerOn) {
    struct Case {
        const char* name;
        bool enabled;
    };
    for (const Case c : {Case{"feature on", true}, Case{"feature off", false}}) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir / "mods");
        fs::remove_all(dir / "sessionrombin");
        write("mods/installed/rec/1.0.0/manifest.toml",
              std::string("format_version = 14\nid = \"rec\"\nversion = \"1.0.0\"\nname = \"Rec\"\n[[target]]\n"
                          "game_id = \"*\"\n[[feature]]\nid = \"main\"\nname = \"Main\"\ndefault_enabled = ") +
                  (c.enabled ? "true" : "false") + "\n[[plugin]]\nfeature = \"main\"\nid = \"psx.playable-replays\"\n");
        const ProgramRun rec = shell(
            "env -u DISPLAY -u WAYLAND_DISPLAY -u PSX_REPLAY_RECORD_BOOT PSX_REPLAY_RECORD_FRAMES=120 "
            "PSX_REPLAY_EXIT_AT_END=1 $P --headless --exit-at-frame 300",
            90);
        EXPECT_EQ(rec.status, 0) << rec.out;
        size_t replays = 0;
        std::error_code ec;
        for (auto& e : fs::recursive_directory_iterator(dir, ec))
            if (e.path().extension() == ".psxrpl") {
                ++replays;
                fs::remove(e.path(), ec);
            }
        if (c.enabled) {
            EXPECT_TRUE(has(rec.out, "power_on=1")) << rec.out;
            EXPECT_EQ(replays, 1u) << rec.out;
        } else {
            EXPECT_FALSE(has(rec.out, "replay_recording:")) << rec.out;
            EXPECT_EQ(replays, 0u) << rec.out;
        }
    }
}

}  // namespace
