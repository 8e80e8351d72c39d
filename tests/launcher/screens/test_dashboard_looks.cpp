// What the dashboard and the Display page show where the player looks: a grey
// Play without the bright ring of a pressable one, the placeholder picture that
// opens no gallery, an empty Quick Mods card that says what fills it, a cover
// too large to show named under the picture, and a slider's value beside it.
#include <cstdint>

#include "../launcher_window_util.h"

using namespace launcher_test;

namespace {

constexpr uint32_t kFocusRing = 0x38E1E6, kText = 0xE8ECF5, kMuted = 0x7E8AA3;

// A PNG of the given size whose pixels are never read: the launcher judges the header.
std::string png_header(uint32_t w, uint32_t h) {
    const auto be = [](uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
    std::string ihdr = "IHDR" + be(w) + be(h) + std::string{8, 2, 0, 0, 0};
    return std::string("\x89PNG\r\n\x1a\n", 8) + be(13) + ihdr + be(0);
}

TEST_F(LauncherWindow, TheDashboardSaysWhatItShows) {
    write("artwork/SLUS-12345/front.png", png_header(5000, 4000));
    int status = -1;
    const std::string log =
        run("wait:3;shot:nodisc.png;click:224,216;wait:2;dump;close-dialogs;rom:" + (dir / "x.iso").string() +
                ";wait:2;dump;scroll:2000;wait:2;shot:scrolled.png;view:settings;settings-tab:1;wait:2;"
                "shot:display.png;quit",
            "", &status);
    ASSERT_EQ(status, 0) << log;
    const Picture nodisc(dir / "nodisc.png"), scrolled(dir / "scrolled.png"), display(dir / "display.png");
    ASSERT_NE(nodisc.px, nullptr) << log;
    ASSERT_NE(display.px, nullptr) << log;
    // No disc: Play is grey, and no focus ring lights it.
    EXPECT_LT(nodisc.count_near(nodisc.w - 250, nodisc.h - 95, nodisc.w, nodisc.h - 25, kFocusRing, 40), 20);
    // A click on the placeholder picture opens nothing.
    EXPECT_TRUE(has(log, "[dbg] cover gallery open=0 note=\n")) << log;
    // The cover of the disc's serial is too large to show: the panel says so, not only standard error.
    EXPECT_TRUE(has(log, "[dbg] cover gallery open=0 note=front.png is 5000x4000, larger than the launcher shows"))
        << log;
    // The empty Quick Mods card holds its note (muted text) at the end of the dashboard.
    EXPECT_GT(scrolled.count_near(460, 540, 880, 600, kMuted, 30), 150) << "the Quick Mods card's note";
    // The anisotropic filtering slider (1 of 1..16): the frame holds no digit, its value stands beside it.
    EXPECT_LT(display.count_near(670, 440, 815, 466, kText, 40), 5) << "a digit under the slider's grab";
    EXPECT_GT(display.count_near(828, 440, 880, 466, kText, 40), 8) << "the value beside the slider";
}

}  // namespace
