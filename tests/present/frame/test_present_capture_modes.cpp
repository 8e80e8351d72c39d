// A capture is the picture the window shows, headless included: the product
// captures one frame headless, in a hidden window and (under Xvfb) in a
// mapped window, at 4:3 and 16:9 sizes, at 1x and under the high-resolution
// window, with the CRT colour table and with bloom, and the pictures agree;
// a 4:3 picture in a 16:9 frame has black bars beside it.
#include <cstdlib>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "../../xvfb_test_util.h"
#include "tests/enhance/enhance_product_util.h"

using namespace enhance_test;

namespace {

// Each test calls set_up() first and skips itself on false, because the runs need the product, the
// discs and the package to be in dir already.
struct PresentCaptureModes : ProductDir {
    // The widescreen module, off until KW1_WIDESCREEN asks for an aspect.
    bool set_up() {
        // A false return leaves the two still-picture discs and the package unmade, so nothing may
        // be captured after it.
        if (!set_up_disc("demo.iso", "demo.exe", "demo")) return false;
        // Each guest executable is stored under the boot name that SYSTEM.CNF gives, so
        // present_glow.iso and present_bands.iso start on their own, and capture() picks between
        // them by file name alone.
        for (const char* g : {"present_glow", "present_bands"})
            make_iso(std::string(g) + ".iso",
                     {{"SLUS_000.01", slurp(fs::path(PSXV_GUEST_DIR) / (std::string(g) + ".exe"))},
                      {"SYSTEM.CNF", "BOOT = cdrom:\\SLUS_000.01;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFFF0\r\n"}});
        package("kw1",
                "format_version = 14\nid = \"kw1\"\nversion = \"1.0.0\"\nname = \"K\"\n[[target]]\ngame_id = \"*\"\n"
                "[[feature]]\nid = \"main\"\nname = \"Main\"\ndefault_enabled = true\n"
                "[[plugin]]\nfeature = \"main\"\nid = \"kw1.widescreen\"\n");
        return true;
    }
};

// Runs the product as a child process in the test directory and returns the picture of frame 400,
// the one frame it asks for and also the frame it exits at. The env text goes into the shell line
// unquoted so that it splits into several K=V assignments; a value with a space in it would break
// the command. An empty size leaves --capture-size out. Runs overlap in time, so name has to be
// unique within a test, or two of them would write the same frame_000400.png.
Image capture(PresentCaptureModes& t, const std::string& disc, const std::string& env, const std::string& mode,
              const std::string& size, const std::string& name) {
    // The disc is given relative to the cd. timeout ends a stuck run after 600 seconds and kills
    // it 5 seconds later, which shows as a non-zero status.
    const RunResult r =
        run("cd " + quote(t.dir) + " && env -u DISPLAY SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy " + env +
            " timeout -k 5 600 ./psxvantro --disc " + disc + " --no-launcher " + mode +
            (size.empty() ? "" : " --capture-size " + size) + " --capture-out " + quote(t.dir / name) +
            " --capture-from 400 --capture-to 400 --exit-at-frame 400 2>&1");
    // EXPECT and not ASSERT: ASSERT returns without a value, which a function returning an Image
    // can't do. After a failed run the caller's size checks are what stop the test.
    EXPECT_EQ(r.status, 0) << r.out;
    return load_png(t.dir / name / "frame_000400.png");
}

// Pixels that differ at all, and by more than 8 levels in a channel.
struct Diff {
    // A pixel in over8 is in any as well, so over8 is never the larger.
    int any = 0, over8 = 0;
};
// Judges a pixel by its worst channel: (10, 10, 10) against (12, 10, 19) differs by 9, so it adds
// one to both counts. The buffers are walked as flat RGB triples without regard to rows, so
// pictures of different widths would be compared out of step; callers check sizes beforehand.
Diff differing(const Image& a, const Image& b) {
    Diff d;
    // The walk ends with the shorter buffer. An empty picture therefore gives zero differences,
    // the same answer as two equal pictures.
    for (size_t i = 0; i + 2 < a.px.size() && i + 2 < b.px.size(); i += 3) {
        int m = 0;
        for (int c = 0; c < 3; c++) m = std::max(m, std::abs(int(a.px[i + c]) - int(b.px[i + c])));
        d.any += m > 0;
        d.over8 += m > 8;
    }
    return d;
}

// Counts the pixels that aren't black in the columns from x0 up to but not including x1, over the
// full height. An empty range gives 0.
int lit_in_columns(const Image& im, int x0, int x1) {
    int n = 0;
    for (int y = 0; y < im.h; y++)
        for (int x = x0; x < x1; x++) n += im.at(x, y) != 0;
    return n;
}

// One picture to take in both modes. The members are bare pointers, so strings built at run time
// must be named variables that outlive the call; c_str() of a temporary would dangle.
struct Mode {
    const char* guest;
    const char* env;
    // Written as WIDTHxHEIGHT: it is passed to the product as it is and parsed again for the
    // expected size.
    const char* size;
    bool bars;  // a 4:3 picture in a wider frame
};

// These settings end in a space so that they can be joined to others in any order.
constexpr const char* kHiRes = "PSX_INTERNAL_RESOLUTION=960 PSX_GL_HIRES_WINDOW=1 ";
constexpr const char* kWide = "KW1_WIDESCREEN=16:9 ";

// Each frame headless and in a hidden window: the same size, the same
// picture but for llvmpipe rounding a channel by a level or two along edges.
void expect_pairs_equal(PresentCaptureModes& t, const std::vector<Mode>& modes, const std::string& renderer) {
    // Numbers the output directories within one call, and the renderer's name separates two calls
    // in one test: windowopengl0 and headlessopengl0, then windowsoftware0 and headlesssoftware0.
    int index = 0;
    for (const Mode& m : modes) {
        const std::string label = std::string(m.guest) + " " + m.env + m.size + " " + renderer;
        // gtest keeps traces per thread, so the label is added to failures of the checks here and
        // of the headless run, but not to those raised inside the hidden window's async call.
        SCOPED_TRACE(label);
        const std::string env = "PSX_RENDERER=" + renderer + " " + m.env;
        const std::string disc = std::string(m.guest) + ".iso", tag = renderer + std::to_string(index++);
        // Both product runs go at once. The lambda holds references to env, disc and tag, which
        // stay valid because the future is declared after them and its destructor waits for the
        // run.
        auto hidden = std::async(std::launch::async,
                                 [&] { return capture(t, disc, env, "--hidden-window", m.size, "window" + tag); });
        const Image headless = capture(t, disc, env, "--headless", m.size, "headless" + tag);
        const Image window = hidden.get();
        int w = 0, h = 0;
        // The sizes are asserted before any pixel is compared, since differing() would accept an
        // empty picture. A failed ASSERT leaves this function, so the modes after it aren't run.
        ASSERT_EQ(std::sscanf(m.size, "%dx%d", &w, &h), 2);
        ASSERT_EQ(headless.w, w);
        ASSERT_EQ(headless.h, h);
        ASSERT_EQ(window.w, w);
        ASSERT_EQ(window.h, h);
        const Diff d = differing(headless, window);
        EXPECT_EQ(d.over8, 0);
        // One pixel in 400 may be off by a little: 2304 of them at 1280x720, 1728 at 960x720.
        EXPECT_LE(d.any, w * h / 400);
        // Two black pictures would agree perfectly, so at least a twentieth of the frame has to be
        // lit: more than 46080 pixels at 1280x720.
        EXPECT_GT(lit_in_columns(headless, 0, w), w * h / 20);
        if (m.bars) {
            // At 1280x720 the 4:3 picture is 720 * 4 / 3 = 960 wide, which leaves bars of 160. One
            // column on each side of an edge is left unjudged: columns 0 to 158 and 1121 to 1279
            // must be black, and the light is counted in 161 to 1118.
            const int bar = (w - h * 4 / 3) / 2;
            EXPECT_EQ(lit_in_columns(headless, 0, bar - 1), 0);
            EXPECT_EQ(lit_in_columns(headless, w - bar + 1, w), 0);
            EXPECT_GT(lit_in_columns(headless, bar + 1, w - bar - 1), w * h / 20);
        }
    }
}

// A few pairs per test: each pair takes a while on a loaded machine.
TEST_F(PresentCaptureModes, HeadlessCapturesEqualTheHiddenWindowAt4By3) {
    if (!set_up()) GTEST_SKIP() << "the built-in BIOS image is not part of this build";
    // Named, not a temporary, because the modes keep only its c_str().
    const std::string crt = "PSX_SCREEN=crt ";
    // 960x720 is itself 4:3 and has no bars; 1280x720 leaves 160 columns on each side.
    expect_pairs_equal(*this,
                       {{"demo", "", "960x720", false},
                        {"demo", "", "1280x720", true},
                        {"demo", crt.c_str(), "1280x720", true},
                        {"present_glow", "PSX_BLOOM=1 ", "960x720", false}},
                       "opengl");
    // The software presenter's bars and colour table, in both modes.
    expect_pairs_equal(*this, {{"demo", crt.c_str(), "1280x720", true}}, "software");
}

TEST_F(PresentCaptureModes, HeadlessCapturesEqualTheHiddenWindowAt4By3HighResolution) {
    if (!set_up()) GTEST_SKIP() << "the built-in BIOS image is not part of this build";
    const std::string crt_hires = std::string("PSX_SCREEN=crt ") + kHiRes,
                      bloom_hires = std::string("PSX_BLOOM=1 ") + kHiRes;
    expect_pairs_equal(
        *this, {{"demo", crt_hires.c_str(), "960x720", false}, {"present_glow", bloom_hires.c_str(), "1280x720", true}},
        "opengl");
}

TEST_F(PresentCaptureModes, HeadlessCapturesEqualTheHiddenWindowAt16By9) {
    if (!set_up()) GTEST_SKIP() << "the built-in BIOS image is not part of this build";
    // No bars are expected at 1280x720 here, since the widescreen picture has the frame's own
    // shape. The bloom mode also turns the render thread on, so that path is compared too.
    const std::string wide_crt = std::string(kWide) + "PSX_SCREEN=crt ",
                      wide_bloom = std::string(kWide) + "PSX_BLOOM=1 PSX_RENDER_THREAD=1 ";
    expect_pairs_equal(
        *this, {{"demo", wide_crt.c_str(), "1280x720", false}, {"present_glow", wide_bloom.c_str(), "1280x720", false}},
        "opengl");
}

TEST_F(PresentCaptureModes, HeadlessCapturesEqualTheHiddenWindowAt16By9HighResolution) {
    if (!set_up()) GTEST_SKIP() << "the built-in BIOS image is not part of this build";
    const std::string wide_hires = std::string(kWide) + kHiRes, wide_hires_crt = wide_hires + "PSX_SCREEN=crt ";
    // The bars flag speaks of side bars only. At 960x720 the frame is narrower than the 16:9
    // picture, so that mode checks agreement between the two runs and nothing about borders.
    expect_pairs_equal(
        *this, {{"demo", wide_hires.c_str(), "1280x720", false}, {"demo", wide_hires_crt.c_str(), "960x720", false}},
        "opengl");
}

// The effects reach the headless capture: CRT colours and the glow change it.
TEST_F(PresentCaptureModes, HeadlessCapturesCarryTheColourTableAndTheGlow) {
    if (!set_up()) GTEST_SKIP() << "the built-in BIOS image is not part of this build";
    // The three runs share this base and differ in one setting each, so a changed pixel can be put
    // down to that setting.
    const std::string base = "PSX_RENDERER=opengl PSX_INTERNAL_RESOLUTION=240 ";
    auto plain_run = std::async(
        std::launch::async, [&] { return capture(*this, "present_glow.iso", base, "--headless", "640x480", "plain"); });
    auto crt_run = std::async(std::launch::async, [&] {
        return capture(*this, "present_glow.iso", base + "PSX_SCREEN=crt", "--headless", "640x480", "crt");
    });
    const Image bloom = capture(*this, "present_glow.iso", base + "PSX_BLOOM=1", "--headless", "640x480", "bloom");
    const Image plain = plain_run.get(), crt = crt_run.get();
    ASSERT_EQ(plain.w, 640);
    ASSERT_EQ(bloom.w, 640);
    ASSERT_EQ(crt.w, 640);
    // The guest's additive rectangle at 2x: x 360..559, rows 120..359; the rest does not glow.
    int glowing = 0, elsewhere = 0;
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++) {
            // The guest draws the additive rectangle at (180, 60), 100 by 120, and 640x480 doubles
            // a 320x240 display, which gives these bounds.
            const bool inside = x >= 360 && x < 560 && y >= 120 && y < 360;
            (inside ? glowing : elsewhere) += plain.at(x, y) != bloom.at(x, y);
        }
    // Nine tenths of the rectangle's 48000 pixels, 43200, must change.
    EXPECT_GT(glowing, 200 * 240 * 9 / 10);
    // The opaque rectangle has the same colour and lies outside the bounds, so a glow chosen by
    // brightness alone would fail here, as would one that spills over the edges.
    EXPECT_EQ(elsewhere, 0);
    // The colour table has to move more than a quarter of the frame, 76800 pixels, by a clearly
    // visible step.
    EXPECT_GT(differing(plain, crt).over8, 640 * 480 / 4);
}

// The software presenter's native-wide picture goes through the screen
// kind's colour table too, as the OpenGL one does.
TEST_F(PresentCaptureModes, TheSoftwareWidePictureCarriesTheColourTable) {
    if (!set_up()) GTEST_SKIP() << "the built-in BIOS image is not part of this build";
    const std::string sw = std::string("PSX_RENDERER=software ") + kWide;
    auto plain_run =
        std::async(std::launch::async, [&] { return capture(*this, "demo.iso", sw, "--headless", "1280x720", "p"); });
    auto gl_run = std::async(std::launch::async, [&] {
        return capture(*this, "demo.iso", std::string("PSX_RENDERER=opengl PSX_SCREEN=crt ") + kWide, "--headless",
                       "1280x720", "g");
    });
    const Image crt = capture(*this, "demo.iso", sw + "PSX_SCREEN=crt ", "--headless", "1280x720", "c");
    const Image plain = plain_run.get(), gl = gl_run.get();
    // The sample further down is pixel (20, 20) at byte offset (20 * 1280 + 20) * 3 = 76860, which
    // is right only for pictures 1280 wide.
    ASSERT_EQ(crt.w, 1280);
    ASSERT_EQ(plain.w, 1280);
    ASSERT_EQ(gl.w, 1280);
    EXPECT_GT(differing(plain, crt).any, 1280 * 720 / 2);
    // The background, away from the triangles, is the table's colour in both presenters.
    for (int c = 0; c < 3; c++)
        EXPECT_NEAR(int(crt.px[(20 * 1280 + 20) * 3 + c]), int(gl.px[(20 * 1280 + 20) * 3 + c]), 2) << c;
}

// A native-wide picture under the high-resolution window has the detail of
// the output scale: as the full-VRAM surface at that scale gives it, not the 1x one.
TEST_F(PresentCaptureModes, TheWidePictureUnderTheHighResolutionWindowHasItsDetail) {
    if (!set_up()) GTEST_SKIP() << "the built-in BIOS image is not part of this build";
    const std::string gl = std::string("PSX_RENDERER=opengl ") + kWide;
    auto one_run =
        std::async(std::launch::async, [&] { return capture(*this, "demo.iso", gl, "--headless", "1280x720", "one"); });
    // The same internal resolution with the high-resolution window off is the reference for full
    // detail; the run above, with neither setting, is the reference for 1x.
    auto full_run = std::async(std::launch::async, [&] {
        return capture(*this, "demo.iso", gl + "PSX_INTERNAL_RESOLUTION=960 PSX_GL_HIRES_WINDOW=0 ", "--headless",
                       "1280x720", "full");
    });
    const Image hiw = capture(*this, "demo.iso", gl + kHiRes, "--headless", "1280x720", "hiw");
    const Image one = one_run.get(), full = full_run.get();
    ASSERT_EQ(hiw.w, 1280);
    ASSERT_EQ(one.w, 1280);
    ASSERT_EQ(full.w, 1280);
    const Diff from_one = differing(hiw, one), from_full = differing(hiw, full);
    // Guards the comparison below: if the setting had no effect, hiw and one would match and there
    // would be no detail to measure.
    EXPECT_GT(from_one.any, 10000);
    // Relative, so it needs no fixed pixel budget: with 5000 strong differences from the 1x
    // picture, fewer than 500 are allowed from the full one. The comparison is strict, so fewer
    // than 10 against the 1x picture fails as well.
    EXPECT_LT(from_full.over8, from_one.over8 / 10) << from_full.over8 << " against " << from_one.over8;
}

// The start line gives the look in force: the environment's over the settings.
TEST_F(PresentCaptureModes, TheStartLineGivesTheEnvironmentsLook) {
    if (!set_up()) GTEST_SKIP() << "the built-in BIOS image is not part of this build";
    // Captures nothing and stops at frame 5, because only the text printed by the run is examined.
    const RunResult r = run("cd " + quote(dir) +
                            " && env -u DISPLAY SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy PSX_RENDERER=opengl "
                            "PSX_AA_MODE=fxaa PSX_BLOOM=1 timeout -k 5 600 ./psxvantro --disc demo.iso --no-launcher "
                            "--headless --exit-at-frame 5 2>&1");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("post anti-aliasing 1, bloom 1.00,"), std::string::npos) << r.out;
}

// Without a requested size the headless capture is the displayed area at the
// output scale, each texel as it is (nothing is scaled, so nothing is
// smoothed): the software renderer's scan-out but for triangle edges, and a
// native-wide picture fills its wider frame.
TEST_F(PresentCaptureModes, TheDefaultHeadlessCaptureIsTheDisplayedArea) {
    if (!set_up()) GTEST_SKIP() << "the built-in BIOS image is not part of this build";
    auto sw_run = std::async(std::launch::async, [&] {
        return capture(*this, "demo.iso", "PSX_RENDERER=software", "--headless", "", "software");
    });
    const Image gl1 = capture(*this, "demo.iso", "PSX_RENDERER=opengl", "--headless", "", "gl1");
    // Waiting here before the next pair starts keeps this test to two product runs at a time.
    const Image sw = sw_run.get();
    auto wide_run = std::async(std::launch::async, [&] {
        return capture(*this, "demo.iso", std::string("PSX_RENDERER=opengl ") + kWide + kHiRes, "--headless", "",
                       "wide4");
    });
    const Image gl4 =
        capture(*this, "demo.iso", "PSX_RENDERER=opengl PSX_INTERNAL_RESOLUTION=960", "--headless", "", "gl4");
    const Image wide4 = wide_run.get();
    EXPECT_EQ(gl1.w, 320);
    EXPECT_EQ(gl1.h, 240);
    // An internal resolution of 960 is 4 times 240 lines, so 320x240 becomes 1280x960.
    EXPECT_EQ(gl4.w, 1280);
    EXPECT_EQ(gl4.h, 960);
    // 240 lines at 16:9 are 426 whole columns, and 4 * 426 = 1704.
    EXPECT_EQ(wide4.w, 1704);
    EXPECT_EQ(wide4.h, 960);
    // The wide picture fills its frame: lit towards both ends.
    EXPECT_GT(lit_in_columns(wide4, 0, 852), 852 * 960 / 4);
    // Each half is counted separately, and each needs a quarter of its pixels lit, so a picture
    // pushed to one side fails.
    EXPECT_GT(lit_in_columns(wide4, 852, 1704), 852 * 960 / 4);
    ASSERT_EQ(sw.w, 320);
    // One pixel in a hundred, 768 in all, may differ strongly.
    EXPECT_LE(differing(gl1, sw).over8, 320 * 240 / 100);
}

// A mapped window under Xvfb: once the still guest is held by the debug
// pause, its present shot is the picture a headless capture of that size
// takes.
constexpr const char* kWindowDriver = R"PY(
import os, socket, subprocess, sys, time
name, disc, w, h = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
extra = dict(a.split("=", 1) for a in sys.argv[5:])
def free_port():
    s = socket.socket(); s.bind(("127.0.0.1", 0)); p = s.getsockname()[1]; s.close(); return p
def ask(port, line):
    s = socket.create_connection(("127.0.0.1", port), timeout=20)
    s.sendall(line.encode() + b"\n")
    r = b""
    while not r.endswith(b"\n"):
        d = s.recv(65536)
        if not d: break
        r += d
    s.close()
    return r.decode().strip()
env = dict(os.environ, SDL_AUDIODRIVER="dummy", PSX_RENDERER="opengl", PSX_X_DEBUG_PAUSE="1", **extra)
log = name + ".log"
for attempt in range(6):
    port = free_port()
    p = subprocess.Popen(["./psxvantro", "--disc", disc, "--no-launcher", "--window-title", "psxv-cap-" + name,
                          "--debug-port", str(port)], stdout=open(log, "w"), stderr=subprocess.STDOUT, env=env)
    end = time.time() + 60
    up = False
    while time.time() < end and not up:
        text = open(log, errors="replace").read()
        up = "LISTENING on 127.0.0.1:%d\n" % port in text
        if "bind(%d) FAILED" % port in text or p.poll() is not None: break
        time.sleep(0.1)
    if up: break
    p.kill(); p.wait()
else:
    sys.exit("no debug server for " + name)
ask(port, '{"cmd":"window_size","w":%d,"h":%d}' % (w, h))
end = time.time() + 450
while True:
    r = ask(port, '{"cmd":"frame"}')
    if '"frame":' in r and int(r.split('"frame":')[1].split(",")[0].split("}")[0]) >= 420: break
    if time.time() > end: sys.exit("frame 420 not reached for " + name + ": " + r)
    time.sleep(0.2)
r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "psxv-cap-" + name], capture_output=True, text=True)
print("MAPPED " + name + " " + ("yes" if r.stdout.split() else "no"))
ask(port, '{"cmd":"pause"}')
time.sleep(0.5)
# The shot is the window, messages included: on a slow machine the notice
# that says so covers the picture's top for a while. The shot is taken once
# no message shows, and again if one came up meanwhile.
def osd_clear():
    return "no host OSD text image" in ask(port, '{"cmd":"host_osd_shot","path":"%s_osd.png"}' % name)
# Held, the shot is taken before the answer: the count is read before asking.
def seq():
    return int(ask(port, '{"cmd":"present_shot_seq"}').split('"seq":')[1].split(",")[0])
end = time.time() + 120
while True:
    while not osd_clear():
        if time.time() > end: sys.exit("the on-screen message stays for " + name)
        time.sleep(0.2)
    before = seq()
    print("SHOT " + name + " " + ask(port, '{"cmd":"present_shot","path":"%s.png"}' % name))
    while seq() <= before:
        if time.time() > end: sys.exit("no present shot for " + name)
        time.sleep(0.1)
    if osd_clear(): break
p.kill(); p.wait()
)PY";

TEST_F(PresentCaptureModes, AMappedWindowShowsTheHeadlessCapture) {
    // Checked before set_up() so that no disc is built for a test that can't run.
    if (std::system("command -v xvfb-run >/dev/null 2>&1 && command -v xdotool >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "xvfb-run or xdotool is not installed";
    if (!set_up()) GTEST_SKIP() << "the built-in BIOS image is not part of this build";
    // The name ties one case together: it is the driver's window title, log and shot name, and
    // part of the headless run's directory.
    struct Case {
        const char* name;
        const char* guest;
        int w, h;
        std::string env;  // the driver's K=V arguments
    };
    // The guests are still pictures because the two sides stop at different times: the headless
    // capture is frame 400, while the driver pauses at some frame from 420 on.
    const std::vector<Case> cases = {
        {"crt43", "present_bands", 1280, 720, "PSX_SCREEN=crt"},
        {"wide", "present_bands", 1280, 720, "KW1_WIDESCREEN=16:9 PSX_INTERNAL_RESOLUTION=960 PSX_GL_HIRES_WINDOW=1"},
        {"bloom", "present_glow", 1280, 960, "PSX_BLOOM=1"},
    };
    // The temporary stream closes at the end of the statement, so the script is complete on disk
    // before a shell starts it.
    std::ofstream(dir / "window.py") << kWindowDriver;
    std::string drivers;
    // Each driver ends in & and so runs beside the others on one display. The text is later put
    // between single quotes for sh -c, so no field of a case may contain one.
    for (const Case& c : cases)
        drivers += "python3 window.py " + std::string(c.name) + " " + c.guest + ".iso " + std::to_string(c.w) + " " +
            std::to_string(c.h) + " " + c.env + " & ";
    std::vector<std::future<Image>> headless;
    // The lambda refers to an element of cases, which is const and declared before the futures, so
    // the element outlives every run.
    for (const Case& c : cases)
        headless.push_back(std::async(std::launch::async, [&] {
            return capture(*this, std::string(c.guest) + ".iso", "PSX_RENDERER=opengl " + c.env, "--headless",
                           std::to_string(c.w) + "x" + std::to_string(c.h), std::string("headless_") + c.name);
        }));
    // A plain wait returns 0 whatever the drivers returned, so a driver that gave up is noticed by
    // its missing MAPPED line or shot, with its message in r.out.
    const RunResult r =
        run("cd " + quote(dir) + " && timeout -k 5 550 " +
            xvfb_test::xvfb_run(xvfb_test::Displays::Present, "1600x1200") + "sh -c '" + drivers + "wait' 2>&1");
    for (size_t i = 0; i < cases.size(); i++) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const Image cap = headless[i].get();
        EXPECT_NE(r.out.find(std::string("MAPPED ") + c.name + " yes"), std::string::npos) << r.out;
        // The driver asks for a bare file name, and the shot is looked for in the diagnostics
        // directory below the test's own.
        const Image shot = load_png(dir / "diagnostics" / (std::string(c.name) + ".png"));
        // Comes before the pixel comparison because a shot that couldn't be loaded must not pass
        // as equal. The driver's log is added to the message, as it holds the product's output.
        ASSERT_EQ(shot.w, c.w) << r.out << slurp(dir / (std::string(c.name) + ".log"));
        ASSERT_EQ(shot.h, c.h);
        ASSERT_EQ(cap.w, c.w);
        const Diff d = differing(cap, shot);
        EXPECT_EQ(d.over8, 0);
        EXPECT_LE(d.any, c.w * c.h / 400);
    }
}

}  // namespace
