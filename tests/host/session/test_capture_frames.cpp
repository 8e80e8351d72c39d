// Which pictures a capture writes, headless and in a window: the frames it
// takes are the same pictures whichever of the other frames it also takes.
#include "session_test_util.h"
#include "../../xvfb_test_util.h"

using namespace session_test;

namespace {

using CaptureFrames = SessionDir;

// The demo program moves its picture every frame, so a capture that kept an
// earlier or a later frame's picture under a frame's name shows here. The
// window's software present captures the same pictures as the headless run.
TEST_F(CaptureFrames, ASparseCaptureWritesTheEveryFrameCapturesPictures) {
    fs::copy_file(DEMO_ROM, dir / "bios" / "demo_rom.bin");
    const std::string headless = "env -u DISPLAY ./psxvantro --headless",
                      window = xvfb_test::xvfb_run(xvfb_test::Displays::Session) + "./psxvantro";
    auto capture = [&](const std::string& road, const std::string& out, const std::string& args) {
        ProgramRun r = shell(road + " --disc x.iso --bios bios/demo_rom.bin --capture-out " + out + " " + args);
        EXPECT_EQ(r.status, 0) << road << " " << args << "\n" << r.out;
    };
    capture(headless, "all", "--capture-from 20 --capture-to 40");
    const std::vector<std::string> all = files("all");
    ASSERT_EQ(all.size(), 21u);
    for (size_t i = 1; i < all.size(); i++)
        EXPECT_NE(read_file(dir / "all" / all[i]), read_file(dir / "all" / all[i - 1])) << all[i];

    struct Case {
        const std::string& road;
        const char* args;
        std::vector<std::string> frames;
    } cases[] = {
        {headless,
         "--capture-from 20 --capture-to 40 --capture-every 7",
         {"frame_000020.png", "frame_000027.png", "frame_000034.png"}},
        {headless, "--capture-from 23 --capture-to 40 --capture-every 30", {"frame_000023.png"}},
        {headless, "--capture-from 31 --capture-to 33 --capture-every 2", {"frame_000031.png", "frame_000033.png"}},
        {window,
         "--capture-from 21 --capture-to 40 --capture-every 6",
         {"frame_000021.png", "frame_000027.png", "frame_000033.png", "frame_000039.png"}},
        {window, "--capture-from 20 --capture-to 22", {"frame_000020.png", "frame_000021.png", "frame_000022.png"}},
    };
    for (const Case& c : cases) {
        fs::remove_all(dir / "some");
        capture(c.road, "some", c.args);
        EXPECT_EQ(files("some"), c.frames) << c.road << " " << c.args;
        for (const std::string& f : files("some"))
            EXPECT_EQ(read_file(dir / "some" / f), read_file(dir / "all" / f)) << c.road << " " << c.args << ": " << f;
    }
}

}  // namespace
