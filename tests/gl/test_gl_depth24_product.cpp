// A movie on a 24-bit display, from outside: the product in a hidden window
// with the OpenGL renderer, with and without the render thread. While the
// movie shows, the emulation thread renders (the picture is scanned out of the
// CPU copy), so the render thread is taken back once when the display turns
// 24-bit and given back after it, not at every frame; the presents before and
// after go through its ring, and every captured frame equals the run without it.
#include <string>

#include "tests/enhance/enhance_product_util.h"

using namespace enhance_test;

namespace {

using GlMovie24 = ProductDir;

// The run's log; the frames go to dir/name, the run report is kept as name.json.
std::string movie_run(GlMovie24& t, const std::string& threaded, const std::string& name) {
    const RunResult r =
        run("cd " + quote(t.dir) +
            " && env -u DISPLAY SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy "
            "PSX_RENDERER=opengl PSX_INTERNAL_RESOLUTION=240 PSX_RENDER_THREAD=" +
            threaded + " timeout -k 5 150 ./psxvantro --disc movie.iso --no-launcher --hidden-window --capture-out " +
            quote(t.dir / name) +
            " --capture-from 400 --capture-to 1150 --capture-every 50 "
            "--exit-at-frame 1150 2>&1 && cp psx_last_run_report.json " +
            name + ".json");
    EXPECT_EQ(r.status, 0) << r.out;
    return r.out;
}

// A member of the run report's render_thread object ("key": n), or -1.
long long thread_figure(const std::string& report, const std::string& key) {
    const size_t at = report.find("\"render_thread\"");
    const size_t k = at == std::string::npos ? at : report.find("\"" + key + "\": ", at);
    return k == std::string::npos ? -1 : std::atoll(report.c_str() + k + key.size() + 4);
}

TEST_F(GlMovie24, TheRenderThreadIsTakenOnceForTheMovieAndTheFramesMatch) {
    if (!set_up_disc("movie.iso", "gl_movie24.exe", "movie"))
        GTEST_SKIP() << "the built-in BIOS image is not part of this build";
    movie_run(*this, "0", "direct");
    const std::string log = movie_run(*this, "1", "threaded");
    ASSERT_NE(log.find("render thread on"), std::string::npos) << log;
    const std::string report = slurp(dir / "threaded.json");
    // The boot takes the thread to set up (2 holds, "init"); the movie from
    // frame 507 to about 990 once. Presents before and after it, the boot's
    // included, are recorded for the render thread.
    EXPECT_NE(report.find("{\"reason\": \"depth24\", \"count\": 1}"), std::string::npos) << report;
    EXPECT_EQ(thread_figure(report, "holds"), 3) << report;
    EXPECT_GT(thread_figure(report, "presents_recorded"), 560) << report;
    int frames = 0, movie = 0;
    const Image first = load_png(dir / "direct" / "frame_000400.png");
    for (int f = 400; f <= 1150; f += 50) {
        char name[32];
        std::snprintf(name, sizeof name, "frame_%06d.png", f);
        const Image a = load_png(dir / "direct" / name), b = load_png(dir / "threaded" / name);
        ASSERT_GT(a.w, 0) << name;
        ASSERT_EQ(b.w, a.w) << name;
        ASSERT_EQ(b.h, a.h) << name;
        EXPECT_TRUE(a.px == b.px) << name;
        frames++;
        movie += a.at(0, 0) != first.at(0, 0);  // the movie's gradient, not the 15-bit background
    }
    EXPECT_EQ(frames, 16);
    EXPECT_GE(movie, 8);
    EXPECT_EQ(first.at(0, 0), load_png(dir / "direct" / "frame_001150.png").at(0, 0));  // the game after the movie
}

}  // namespace
