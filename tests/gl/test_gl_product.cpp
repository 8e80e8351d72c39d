// The product with the OpenGL renderer on the demo disc: headless captures
// at internal scale 4 against the software run's, the render thread against
// rendering on the emulation thread (VRAM hash per frame), and the window
// under Xvfb.
#include <gtest/gtest.h>
#include <stb/stb_image.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include <sys/wait.h>

#include "../disc_product_util.h"
#include "../xvfb_test_util.h"

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

struct Image {
    int w = 0, h = 0;
    std::string px;  // RGB
    uint32_t at(int x, int y) const {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(px.data()) + (size_t(y) * w + x) * 3;
        return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    }
};

Image load_png(const fs::path& p) {
    Image im;
    int n = 0;
    unsigned char* d = stbi_load(p.string().c_str(), &im.w, &im.h, &n, 3);
    if (!d) return Image{};
    im.px.assign(reinterpret_cast<char*>(d), size_t(im.w) * im.h * 3);
    stbi_image_free(d);
    return im;
}

// The demo disc beside a copy of the program and its built-in BIOS.
class GlDemo : public ::testing::Test {
  protected:
    fs::path dir;
    void SetUp() override {
        if (!disc_product::bios_built()) GTEST_SKIP() << "the built-in BIOS image is not part of this build";
        dir = fs::temp_directory_path() /
            ("psxv-gl-demo-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
             std::to_string(getpid()));
        ASSERT_TRUE(disc_product::stage(dir, fs::path(PSXV_GUEST_DIR) / "demo.exe", "SLUS_000.01", "psxvantro demo",
                                        "demo.iso"));
    }
    void TearDown() override {
        std::error_code ec;
        if (!dir.empty() && !HasFailure()) fs::remove_all(dir, ec);
    }
    // Runs the program in the folder with the environment and arguments given; the exit status.
    int run(const std::string& env, const std::string& args, const std::string& log, int limit_s = 180) {
        const std::string cmd = "cd '" + dir.string() + "' && env -u DISPLAY SDL_AUDIODRIVER=dummy " + env +
            " timeout -k 5 " + std::to_string(limit_s) + " ./bin/psxvantro --game '" + (dir / "game.toml").string() +
            "' --disc '" + (dir / "demo.iso").string() + "' --memcard-dir '" + (dir / "cards").string() + "' " + args +
            " > " + log + " 2>&1";
        const int st = std::system(cmd.c_str());
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
};

// Frame 390 shows the demo's shaded triangles on a flat background.
TEST_F(GlDemo, HeadlessFramesAtScale4AreFourTimesTheSizeAndMatchTheSoftwareRun) {
    const std::string span = "--headless --capture-from 390 --capture-to 390 --exit-at-frame 390";
    ASSERT_EQ(run("", "--capture-out '" + (dir / "sw").string() + "' " + span, "sw.log"), 0)
        << read_file(dir / "sw.log");
    ASSERT_EQ(run("PSX_RENDERER=opengl PSX_INTERNAL_RESOLUTION=960",
                  "--capture-out '" + (dir / "gl").string() + "' " + span, "gl.log"),
              0)
        << read_file(dir / "gl.log");
    const std::string log = read_file(dir / "gl.log");
    ASSERT_NE(log.find("GL GPU pipeline ready (internal scale 4x"), std::string::npos) << log;
    for (const char* frame : {"frame_000390.png"}) {
        const Image sw = load_png(dir / "sw" / frame), gl = load_png(dir / "gl" / frame);
        ASSERT_GT(sw.w, 0) << frame;
        ASSERT_EQ(gl.w, sw.w * 4) << frame;
        ASSERT_EQ(gl.h, sw.h * 4) << frame;
        // Scaled down by taking each 4x4 block's first pixel: Gouraud colours
        // may step one or two 5-bit levels apart (the interpolation rules
        // differ); anything further is an edge pixel, and those are few.
        int steps = 0, far = 0;
        for (int y = 0; y < sw.h; y++)
            for (int x = 0; x < sw.w; x++) {
                const uint32_t a = sw.at(x, y), b = gl.at(x * 4, y * 4);
                int d = 0;
                for (int k = 0; k < 24; k += 8) d = std::max(d, std::abs(int((a >> k) & 255) - int((b >> k) & 255)));
                steps += d > 0 && d <= 17;
                far += d > 17;
            }
        std::printf("%s: %d pixels one or two colour steps apart, %d further, of %d\n", frame, steps, far, sw.w * sw.h);
        EXPECT_LT(far, sw.w * sw.h / 1000) << frame;
        EXPECT_LT(steps, sw.w * sw.h / 4) << frame;
    }
}

// The software renderer draws at the internal resolution too (up to 4x): the
// frame is four times the size and, sampled once per 4x4 block, the 1x picture
// but for edge pixels and a colour step where the finer Gouraud walk rounds apart.
using SoftwareDemo = GlDemo;
TEST_F(SoftwareDemo, HeadlessFramesAtScale4AreDrawnAtFourTimesTheSize) {
    const std::string span = "--headless --capture-from 390 --capture-to 390 --exit-at-frame 390";
    ASSERT_EQ(run("", "--capture-out '" + (dir / "x1").string() + "' " + span, "x1.log"), 0)
        << read_file(dir / "x1.log");
    ASSERT_EQ(run("PSX_INTERNAL_RESOLUTION=960", "--capture-out '" + (dir / "x4").string() + "' " + span, "x4.log"), 0)
        << read_file(dir / "x4.log");
    ASSERT_NE(read_file(dir / "x4.log").find("4x requested"), std::string::npos) << read_file(dir / "x4.log");
    const Image a = load_png(dir / "x1" / "frame_000390.png"), b = load_png(dir / "x4" / "frame_000390.png");
    ASSERT_GT(a.w, 0);
    ASSERT_EQ(b.w, a.w * 4);
    ASSERT_EQ(b.h, a.h * 4);
    int steps = 0, far = 0, inner = 0;
    for (int y = 0; y < a.h; y++)
        for (int x = 0; x < a.w; x++) {
            int d = 0;
            for (int k = 0; k < 24; k += 8)
                d = std::max(d, std::abs(int((a.at(x, y) >> k) & 255) - int((b.at(x * 4, y * 4) >> k) & 255)));
            steps += d > 0 && d <= 17;
            far += d > 17;
            // A block drawn at 4x holds more than one value somewhere: the picture is not a blown-up 1x one.
            for (int j = 0; j < 16 && !inner; j++) inner = b.at(x * 4 + j % 4, y * 4 + j / 4) != b.at(x * 4, y * 4);
        }
    EXPECT_LT(far, a.w * a.h / 200);
    EXPECT_LT(steps, a.w * a.h / 4);
    EXPECT_TRUE(inner) << "every 4x4 block is one colour: the frame was scaled up, not drawn at 4x";
}

// The high-resolution window forced at 4x: frames at the output size, and
// the picture of the full surface at 4x but for the few pixels where the 1x
// surface's read-back and the window's tiles meet.
TEST_F(GlDemo, HighResolutionWindowFramesAreTheOutputSizeAndTheFullSurfacesPicture) {
    const std::string span = "--headless --capture-from 390 --capture-to 390 --exit-at-frame 390";
    const std::string env = "PSX_RENDERER=opengl PSX_INTERNAL_RESOLUTION=960";
    ASSERT_EQ(run(env, "--capture-out '" + (dir / "full").string() + "' " + span, "full.log"), 0)
        << read_file(dir / "full.log");
    const std::string win_out = "--capture-out '" + (dir / "win").string() + "' ";
    ASSERT_EQ(run(env + " PSX_GL_HIRES_WINDOW=1", win_out + span, "win.log"), 0) << read_file(dir / "win.log");
    const std::string log = read_file(dir / "win.log");
    ASSERT_NE(log.find("(high-resolution window)"), std::string::npos) << log;
    const Image full = load_png(dir / "full" / "frame_000390.png"), win = load_png(dir / "win" / "frame_000390.png");
    ASSERT_EQ(full.w, 1280);
    ASSERT_EQ(win.w, 1280) << log;
    ASSERT_EQ(win.h, 960);
    int off = 0;
    for (int y = 0; y < win.h; y++)
        for (int x = 0; x < win.w; x++) {
            const uint32_t a = full.at(x, y), b = win.at(x, y);
            int d = 0;
            for (int k = 0; k < 24; k += 8) d = std::max(d, std::abs(int((a >> k) & 255) - int((b >> k) & 255)));
            off += d > 8;
        }
    EXPECT_LE(off, win.w * win.h / 100);
}

// Without a usable video driver the OpenGL request falls back to the
// software rasteriser and the run goes on.
TEST_F(GlDemo, AnOpenGlRequestWithoutAContextFallsBackToSoftware) {
    ASSERT_EQ(run("PSX_RENDERER=opengl SDL_VIDEODRIVER=no-such-driver",
                  "--headless --capture-out '" + (dir / "c").string() +
                      "' --capture-from 390 --capture-to 390 "
                      "--exit-at-frame 390",
                  "run.log"),
              0)
        << read_file(dir / "run.log");
    const std::string log = read_file(dir / "run.log");
    EXPECT_NE(log.find("falling back to software"), std::string::npos) << log;
    const Image im = load_png(dir / "c" / "frame_000390.png");
    EXPECT_EQ(im.w, 320);
    EXPECT_EQ(im.h, 240);
}

TEST_F(GlDemo, RenderThreadOnAndOffGiveTheSameVramEveryFrame) {
    const std::string args = "--headless --exit-at-frame 420";
    const std::string env = "PSX_RENDERER=opengl PSX_INTERNAL_RESOLUTION=480 PSX_GL_VRAM_HASH_LOG=";
    ASSERT_EQ(run(env + "direct.txt", args, "direct.log"), 0) << read_file(dir / "direct.log");
    ASSERT_EQ(run(env + "threaded.txt PSX_RENDER_THREAD=1", args, "threaded.log"), 0)
        << read_file(dir / "threaded.log");
    EXPECT_NE(read_file(dir / "threaded.log").find("render thread started"), std::string::npos);
    const std::string a = read_file(dir / "direct.txt"), b = read_file(dir / "threaded.txt");
    std::istringstream lines(a);
    std::string line, first_hash;
    int n = 0, changes = 0;
    while (std::getline(lines, line)) {
        const std::string hash = line.substr(line.rfind(' ') + 1);
        changes += !first_hash.empty() && hash != first_hash;
        if (first_hash.empty()) first_hash = hash;
        n++;
    }
    EXPECT_GE(n, 420);
    EXPECT_GT(changes, 100);  // the picture moves: the hashes say something
    EXPECT_EQ(a, b);
}

// The player's settings ask for the render thread; the frames it may run
// behind come from the environment.
TEST_F(GlDemo, TheSettingsStartTheRenderThread) {
    std::ofstream(dir / "bin" / "settings.toml") << "[video]\nrenderer = \"opengl\"\nrender_thread = true\n";
    ASSERT_EQ(run("PSX_RENDER_THREAD_FRAMES=3", "--headless --exit-at-frame 60", "run.log"), 0)
        << read_file(dir / "run.log");
    const std::string log = read_file(dir / "run.log");
    EXPECT_NE(log.find("render thread on (OpenGL, 3 frame(s) in flight)"), std::string::npos) << log;
}

// A number member of the run report ("key": n), or -1.
long long report_number(const std::string& report, const std::string& key) {
    const size_t at = report.find("\"" + key + "\": ");
    return at == std::string::npos ? -1 : std::atoll(report.c_str() + at + key.size() + 4);
}

// A window with the render and present threads: every present is recorded
// for the render thread and drawn there (the run report counts them), the
// emulation thread takes the render thread back only to set up, and a
// 1280x720 capture is the window's picture: the 4:3 frame between black bars.
TEST_F(GlDemo, AWindowWithTheRenderThreadPresentsThereAndCapturesWhatItShows) {
    if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
    const std::string frame = "--capture-from 390 --capture-to 390 --exit-at-frame 390";
    std::ofstream(dir / "bin" / "settings.toml") << "[video]\nrenderer = \"opengl\"\nantialiasing = false\n";
    ASSERT_EQ(run("", "--headless --capture-out '" + (dir / "plain").string() + "' " + frame, "plain.log"), 0)
        << read_file(dir / "plain.log");
    std::ofstream(dir / "win.sh")
        << "cd '" << dir.string()
        << "'\nunset SDL_VIDEODRIVER\n"
           "SDL_AUDIODRIVER=dummy PSX_RENDER_THREAD=1 PSX_PRESENT_THREAD=1 ./bin/psxvantro --game '"
        << (dir / "game.toml").string() << "' --disc '" << (dir / "demo.iso").string() << "' --memcard-dir '"
        << (dir / "cards").string() << "' --no-launcher --capture-out '" << (dir / "win").string()
        << "' --capture-size 1280x720 " << frame << " > win.log 2>&1\necho status=$? > status.txt\n";
    const std::string cmd = "timeout -k 5 120 " + xvfb_test::xvfb_run(xvfb_test::Displays::Gl, "1280x1024") + "sh '" +
        (dir / "win.sh").string() + "' > /dev/null 2>&1";
    std::system(cmd.c_str());
    const std::string log = read_file(dir / "win.log");
    ASSERT_EQ(read_file(dir / "status.txt"), "status=0\n") << log;
    EXPECT_NE(log.find("render thread on"), std::string::npos) << log;
    EXPECT_NE(log.find("present thread started (3 slots)"), std::string::npos) << log;
    const std::string report = read_file(dir / "psx_last_run_report.json");
    const long long recorded = report_number(report, "presents_recorded");
    EXPECT_GT(recorded, 300) << report;
    EXPECT_GE(report_number(report, "presents_replayed") + report_number(report, "presents_stale"), recorded);
    EXPECT_LT(report_number(report, "holds"), 10) << report;
    const Image plain = load_png(dir / "plain" / "frame_000390.png"), win = load_png(dir / "win" / "frame_000390.png");
    ASSERT_EQ(plain.w, 320);
    ASSERT_EQ(win.w, 1280) << log;
    ASSERT_EQ(win.h, 720);
    int bars = 0, off = 0;
    for (int y = 0; y < 720; y++)
        for (int x = 0; x < 1280; x++) {
            const uint32_t p = win.at(x, y);
            if (x < 160 || x >= 1120) {
                bars += p != 0;
                continue;
            }
            const uint32_t q = plain.at((x - 160) / 3, y / 3);
            int d = 0;
            for (int k = 0; k < 24; k += 8) d = std::max(d, std::abs(int((p >> k) & 255) - int((q >> k) & 255)));
            off += d > 17;
        }
    EXPECT_EQ(bars, 0);
    // The present samples the 320 columns over 960 pixels half a texel in
    // from the edges: neighbouring texels of a dither pattern (one level)
    // and of edges (a few pixels) take each other's place here and there.
    EXPECT_LE(off, 960 * 720 / 200);
}

TEST_F(GlDemo, TheWindowUnderXvfbShowsTheDemo) {
    if (std::system("command -v xvfb-run >/dev/null 2>&1 && command -v import >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "xvfb-run or ImageMagick's import is not installed";
    // Screenshots of the screen while the demo runs in a window at its own
    // pace; it ends by itself after its 90 frames.
    std::ofstream(dir / "win.sh")
        << "cd '" << dir.string()
        << "'\nunset SDL_VIDEODRIVER\n"
           "SDL_AUDIODRIVER=dummy PSX_RENDERER=opengl PSX_INTERNAL_RESOLUTION=480 ./bin/psxvantro --game '"
        << (dir / "game.toml").string() << "' --disc '" << (dir / "demo.iso").string() << "' --memcard-dir '"
        << (dir / "cards").string()
        << "' --no-launcher --window-title psxv-gl-test > win.log 2>&1 & p=$!\n"
           "i=0; while kill -0 $p 2>/dev/null && [ $i -lt 160 ]; do import -window root shot_$i.png 2>/dev/null; "
           "i=$((i+1)); sleep 0.2; done\n"
           "wait $p; echo status=$? > status.txt\n";
    const std::string cmd = "timeout -k 5 120 " + xvfb_test::xvfb_run(xvfb_test::Displays::Gl, "1280x1024") + "sh '" +
        (dir / "win.sh").string() + "' > /dev/null 2>&1";
    std::system(cmd.c_str());
    EXPECT_EQ(read_file(dir / "status.txt"), "status=0\n") << read_file(dir / "win.log");
    EXPECT_NE(read_file(dir / "win.log").find("GL GPU pipeline ready"), std::string::npos)
        << read_file(dir / "win.log");
    // The demo's triangles: red, green and blue corners in one screenshot.
    bool seen = false;
    for (int i = 0; i < 160 && !seen; i++) {
        const Image s = load_png(dir / ("shot_" + std::to_string(i) + ".png"));
        bool red = false, green = false, blue = false;
        for (int y = 0; y < s.h; y += 4)
            for (int x = 0; x < s.w; x += 4) {
                const uint32_t p = s.at(x, y);
                const int r = int(p >> 16), g = int(p >> 8 & 255), b = int(p & 255);
                red |= r > 200 && g < 40 && b < 40;
                green |= g > 200 && r < 40 && b < 40;
                blue |= b > 200 && r < 40 && g < 40;
            }
        seen = red && green && blue;
    }
    EXPECT_TRUE(seen) << read_file(dir / "win.log");
}

}  // namespace
