// The OpenGL window's look from outside, under Xvfb: a still picture of eight
// coloured bands in a 1280x720 window, 4:3 with bars beside it. The title's
// widescreen module chooses the side fill (mirror, stretch, repeat); the bars
// must show the picture's edge at half brightness as each mode lays it out,
// a present gamma set through the debug server must brighten the picture, and
// a CRT screen kind must colour it as the software presenter's table does.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "../../xvfb_test_util.h"
#include "gpu/color_lut.h"
#include "tests/enhance/enhance_product_util.h"

using namespace enhance_test;

namespace {

int channel(const Image& s, int x, int y, int c) { return int(s.at(x, y) >> (16 - 8 * c)) & 0xFF; }

// Band i of the guest's picture: 40 columns of the 5-bit colour (4 + 3i, 20 - 2i, 8 + i),
// shown as 8-bit by k * 255 / 31.
int band_channel(int band, int c) {
    const int k = c == 0 ? 4 + 3 * band : c == 1 ? 20 - 2 * band : 8 + band;
    return int(std::lround(k * 255.0 / 31.0));
}

// Starts one program per side-fill mode on one X server, their windows one above
// the other; for each, once the picture shows with its bars filled (a band at
// column 560, the bar's colour at column 140), a shot. The first run then gets
// gamma 2 and a second shot once that shows. A loaded machine takes longer to
// get there; the waits end on the picture, their limits only on a hang.
constexpr const char* kDriver = R"PY(
import os, socket, subprocess, sys, time
modes = sys.argv[1:]
def free_port():
    s = socket.socket(); s.bind(("127.0.0.1", 0)); p = s.getsockname()[1]; s.close(); return p
def ask(port, line):
    s = socket.create_connection(("127.0.0.1", port), timeout=20)
    s.sendall(line.encode() + b"\n")
    r = b""
    while True:
        d = s.recv(65536)
        if not d: break
        r += d
    s.close()
    return r.decode().strip()
def start(mode):
    for attempt in range(6):
        port = free_port()
        log = open(mode + ".log", "w")
        env = dict(os.environ, KW1_WIDESCREEN="16:9", KW1_SIDE_FILL=mode, SDL_AUDIODRIVER="dummy", PSX_RENDERER="opengl")
        if mode == "crt": env.update(KW1_SIDE_FILL="black", PSX_SCREEN="crt")
        p = subprocess.Popen(["./psxvantro", "--disc", "bands.iso", "--no-launcher", "--window-title", "psxv-look-" + mode,
                              "--debug-port", str(port)], stdout=log, stderr=subprocess.STDOUT, env=env)
        end = time.time() + 60
        while time.time() < end:
            text = open(mode + ".log", errors="replace").read()
            if "LISTENING on 127.0.0.1:%d\n" % port in text: return p, port
            if "bind(%d) FAILED" % port in text or p.poll() is not None: break
            time.sleep(0.1)
        p.kill(); p.wait()
    sys.exit("no debug server for " + mode)
def window(mode):
    r = subprocess.run(["xdotool", "search", "--name", "psxv-look-" + mode], capture_output=True, text=True)
    ids = r.stdout.split()
    return ids[-1] if ids else None
def pixel(png, x, y):
    r = subprocess.run(["convert", png, "-format", "%%[hex:p{%d,%d}]" % (x, y), "info:"], capture_output=True, text=True)
    return r.stdout.strip()
def near(got, want):
    return len(got) == 6 and all(abs(int(got[i:i + 2], 16) - int(want[i:i + 2], 16)) <= 3 for i in (0, 2, 4))
def shoot_until(mode, png, want, bar):
    end = time.time() + 120
    while time.time() < end:
        w = window(mode)
        if w and subprocess.run(["timeout", "20", "import", "-window", w, png]).returncode == 0:
            if near(pixel(png, 560, 360), want) and near(pixel(png, 140, 360), bar): return True
        time.sleep(0.3)
    print("timed out waiting for", want, "and bar", bar, "in", png, "(last", pixel(png, 560, 360), pixel(png, 140, 360), ")")
    return False
runs = {m: start(m) for m in modes}
# One window above the other: a covered window's shot shows what covers it.
for i, (m, (p, port)) in enumerate(runs.items()):
    print(ask(port, '{"cmd":"ws_nw","on":0}'))
    print(ask(port, '{"cmd":"window_size","w":1280,"h":720}'))
    end = time.time() + 30
    while not window(m) and time.time() < end: time.sleep(0.1)
    subprocess.run(["xdotool", "windowmove", window(m) or "0", "0", str(760 * i)])
plain, bright = os.environ["BAND3"], os.environ["BAND3_GAMMA"]
for m, (p, port) in runs.items():
    shoot_until(m, m + ".png", os.environ.get("BAND3_" + m, plain), os.environ["BAR_" + m])
p, port = runs[modes[0]]
print(ask(port, '{"cmd":"post_gamma","pct":200}'))
shoot_until(modes[0], "gamma.png", bright, os.environ["BAR_GAMMA"])
for m, (p, port) in runs.items():
    p.kill(); p.wait()
)PY";

// The bar column t of a 1280x720 window with the picture at x = 160, 960 wide, shows
// picture column (in 320 guest columns) by the mode's rule; -1 near a band's edge.
double bar_source(const std::string& mode, int t) {
    const double x = 160, w = 960;
    const double n = std::floor((t + 0.5 - x) / w), a = (t + 0.5 - x) / w - n;
    double f = a;
    if (mode == "mirror" && (int(n) & 1)) f = 1 - a;
    if (mode == "stretch") f = n < 0 ? 0.0 : 1.0;
    return std::clamp(f * 320.0, 0.0, 319.9);
}

using PresentLookWindow = ProductDir;

TEST_F(PresentLookWindow, SideFillGammaAndScreenKindChangeTheWindowsPicture) {
    if (std::system("command -v xvfb-run >/dev/null 2>&1 && command -v xdotool >/dev/null 2>&1 && "
                    "command -v import >/dev/null 2>&1 && command -v xorriso >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "xvfb-run, xdotool, ImageMagick or xorriso is not installed";
    if (!set_up_disc("bands.iso", "present_bands.exe", "bands"))
        GTEST_SKIP() << "the built-in BIOS image is not part of this build";
    package("kw1",
            "format_version = 14\nid = \"kw1\"\nversion = \"1.0.0\"\nname = \"K\"\n[[target]]\ngame_id = \"*\"\n"
            "[[feature]]\nid = \"main\"\nname = \"Main\"\ndefault_enabled = true\n"
            "[[plugin]]\nfeature = \"main\"\nid = \"kw1.widescreen\"\n");
    std::ofstream(dir / "drive.py") << kDriver;
    // Band 3 at the window's column 560, plain and with gamma 2.
    char plain[8], bright[8];
    std::snprintf(plain, sizeof plain, "%02X%02X%02X", band_channel(3, 0), band_channel(3, 1), band_channel(3, 2));
    auto lifted = [](int c) { return int(std::lround(255.0 * std::sqrt(c / 255.0))); };
    uint8_t crt[8][3];
    ColorLutParams params{kScreenCrt, -1.0, 0};
    ColorLut* table = color_lut_create(&params);
    ASSERT_NE(table, nullptr);
    for (int band = 0; band < 8; band++) {
        const uint16_t v = uint16_t(4 + 3 * band) | uint16_t(20 - 2 * band) << 5 | uint16_t(8 + band) << 10;
        color_lut_map555(table, v, &crt[band][0], &crt[band][1], &crt[band][2]);
    }
    color_lut_destroy(table);
    char crt3[8];
    std::snprintf(crt3, sizeof crt3, "%02X%02X%02X", crt[3][0], crt[3][1], crt[3][2]);
    std::snprintf(bright, sizeof bright, "%02X%02X%02X", lifted(band_channel(3, 0)), lifted(band_channel(3, 1)),
                  lifted(band_channel(3, 2)));
    // The bar at column 140 by each mode's rule at half brightness (the screen kind's bars are black),
    // and the first mode's with gamma 2: the picture a shot waits for.
    auto half = [](int a, int b, int c) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%02lX%02lX%02lX", std::lround(a / 2.0), std::lround(b / 2.0),
                      std::lround(c / 2.0));
        return std::string(hex);
    };
    std::string bars = " BAR_crt=000000";
    for (const std::string mode : {"mirror", "stretch", "repeat"}) {
        const int band = int(bar_source(mode, 140) / 40.0);
        bars += " BAR_" + mode + "=" + half(band_channel(band, 0), band_channel(band, 1), band_channel(band, 2));
    }
    const int first_bar = int(bar_source("mirror", 140) / 40.0);
    bars += " BAR_GAMMA=" +
        half(lifted(band_channel(first_bar, 0)), lifted(band_channel(first_bar, 1)),
             lifted(band_channel(first_bar, 2)));
    const std::string cmd = "cd '" + dir.string() + "' && BAND3=" + plain + " BAND3_GAMMA=" + bright +
        " BAND3_crt=" + crt3 + bars + " timeout -k 5 280 " +
        xvfb_test::xvfb_run(xvfb_test::Displays::Present, "1280x3040") +
        "python3 drive.py mirror stretch repeat crt > drive.txt 2>&1";
    std::system(cmd.c_str());
    const std::string out = slurp(dir / "drive.txt");

    const int y = 360;
    for (const std::string mode : {"mirror", "stretch", "repeat"}) {
        SCOPED_TRACE(mode);
        const Image s = load_png(dir / (mode + ".png"));
        ASSERT_EQ(s.w, 1280) << out << slurp(dir / (mode + ".log"));
        ASSERT_EQ(s.h, 720) << out;
        int checked = 0;
        for (int t = 2; t < 1280; t += 7) {
            if (t >= 160 && t < 1120) continue;
            const double src = bar_source(mode, t);
            // Stay clear of the edges between bands: sampling may fall either side.
            const double edge = std::round(src / 40.0) * 40.0;
            if (edge > 0 && edge < 320 && std::fabs(src - edge) < 1.0) continue;
            const int band = int(src / 40.0);
            for (int c = 0; c < 3; c++)
                EXPECT_NEAR(channel(s, t, y, c), band_channel(band, c) / 2.0, 3.0)
                    << "column " << t << " band " << band << " channel " << c;
            checked++;
        }
        EXPECT_GT(checked, 30);
        for (int band = 0; band < 8; band++)
            for (int c = 0; c < 3; c++)
                EXPECT_NEAR(channel(s, 160 + band * 120 + 60, y, c), band_channel(band, c), 2) << band;
    }
    // The screen kind's colours, as the software presenter's table gives them; black bars.
    const Image c = load_png(dir / "crt.png");
    ASSERT_EQ(c.w, 1280) << out << slurp(dir / "crt.log");
    for (int band = 0; band < 8; band++)
        for (int ch = 0; ch < 3; ch++)
            EXPECT_NEAR(channel(c, 160 + band * 120 + 60, y, ch), crt[band][ch], 1) << "crt, band " << band;
    EXPECT_EQ(c.at(80, y), 0u);
    const Image g = load_png(dir / "gamma.png");
    ASSERT_EQ(g.w, 1280) << out;
    for (int band = 0; band < 8; band++)
        for (int c = 0; c < 3; c++) {
            const double want = 255.0 * std::sqrt(band_channel(band, c) / 255.0);
            EXPECT_NEAR(channel(g, 160 + band * 120 + 60, y, c), want, 2.0) << "gamma, band " << band;
            // The bars dim the corrected picture.
            EXPECT_NEAR(channel(g, 140, y, c), 255.0 * std::sqrt(band_channel(0, c) / 255.0) / 2.0, 3.0)
                << "gamma, bar";
        }
}

}  // namespace
