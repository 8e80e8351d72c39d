// Rewind at session start: the player's settings and the PSX_REWIND family
// reach the history the session arms, seen from outside in its log line.
#include "session_test_util.h"

using namespace session_test;

namespace {

struct RewindSession : SessionDir {
    // A disc whose boot file is a PS-X EXE header with this entry PC: the key rewind is armed with.
    void make_exe_disc(const std::string& name, uint32_t entry) {
        std::string head(2048, '\0');
        head.replace(0, 8, "PS-X EXE");
        for (int i = 0; i < 4; ++i) {
            head[size_t(0x10 + i)] = char(entry >> (8 * i));
            head[size_t(0x18 + i)] = char(entry >> (8 * i));
        }
        head[0x1D] = 0x08;  // 2 KiB of text
        const fs::path src = dir / (name + ".d");
        write(name + ".d/SYSTEM.CNF", "BOOT = cdrom:\\SLUS_123.45;1\r\nTCB = 4\r\n");
        write(name + ".d/SLUS_123.45", head + std::string(2048, '\0'));
        const std::string cmd = "xorriso -as mkisofs -quiet -o '" + (dir / name).string() + "' '" + src.string() + "' 2>/dev/null";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
};

TEST_F(RewindSession, SettingsAndEnvironmentReachTheHistory) {
    make_exe_disc("exe.iso", 0x80010000u);
    struct Case {
        const char* name;
        const char* settings;  // settings.toml, empty for none
        const char* env;       // variables before the program
        const char* disc;
        const char* expect;    // the configuration line's values, or null: rewind stays off
    };
    const Case cases[] = {
        {"nothing asked", "", "", "exe.iso", nullptr},
        {"settings on", "[runtime]\nrewind = true\n", "", "exe.iso", "interval=15 fmv=4 depth=50 ~12.5s"},
        {"settings values", "[runtime]\nrewind = true\nrewind_depth = 150\nrewind_interval = 8\n", "", "exe.iso",
         "interval=8 fmv=4 depth=150 ~20.0s"},
        {"settings off", "[runtime]\nrewind = false\nrewind_depth = 200\n", "", "exe.iso", nullptr},
        {"environment over settings off", "[runtime]\nrewind = false\nrewind_depth = 100\n", "PSX_REWIND=1",
         "exe.iso", "interval=15 fmv=4 depth=100 ~25.0s"},
        {"environment off over settings on", "[runtime]\nrewind = true\n", "PSX_REWIND=0", "exe.iso", nullptr},
        {"environment values", "",
         "PSX_REWIND=1 PSX_REWIND_DEPTH=1000 PSX_REWIND_INTERVAL=10 PSX_REWIND_FMV_INTERVAL=0", "exe.iso",
         "interval=8 fmv=1 depth=200 ~26.7s"},
        {"environment depth below the least", "", "PSX_REWIND=1 PSX_REWIND_DEPTH=3", "exe.iso",
         "interval=15 fmv=4 depth=50 ~12.5s"},
        {"no program entry", "[runtime]\nrewind = true\n", "PSX_REWIND=1", "x.iso", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir / "settings.toml");
        if (*c.settings) write("settings.toml", c.settings);
        const std::string cmd = std::string("env -u DISPLAY -u WAYLAND_DISPLAY -u PSX_REWIND -u PSX_REWIND_DEPTH "
                                            "-u PSX_REWIND_INTERVAL -u PSX_REWIND_FMV_INTERVAL ") +
                                c.env + " ./psxvantro --disc " + c.disc +
                                " --bios bios/session_rom.bin --headless --exit-at-frame 30";
        ProgramRun r = shell(cmd);
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(has(r.out, "psxvantro: session torn down")) << r.out;
        if (c.expect) {
            EXPECT_TRUE(has(r.out, std::string("psxvantro: rewind on (") + c.expect + ") \xE2\x80\x94 F8 / View / L3"))
                << r.out;
        } else {
            EXPECT_FALSE(has(r.out, "psxvantro: rewind on")) << r.out;
        }
    }
}

}  // namespace
