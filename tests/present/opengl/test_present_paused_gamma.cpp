// A change to the present while the debug server holds the guest: the gamma
// drops the held picture, and the screenshot taken next must still be the
// picture on screen, now with the new gamma, not a black frame.
#include <cmath>
#include <fstream>
#include <string>

#include "tests/enhance/enhance_product_util.h"

using namespace enhance_test;

namespace {

// The test writes this Python script into its folder, runs it and learns from its printed replies
// where the two screenshots lie. The script starts the program on an offscreen display, waits
// until the guest reaches frame 420, pauses it, takes one shot, sets the gamma and takes another.
// The tags it prints, PLAIN and GAMMA, must match those given to shot_path. The plain shot then
// serves as the reference, so no band colour is written down here.
constexpr const char* kDriver = R"PY(
import os, socket, subprocess, sys, time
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
env = dict(os.environ, SDL_VIDEODRIVER="offscreen", SDL_AUDIODRIVER="dummy", PSX_RENDERER="opengl", PSX_X_DEBUG_PAUSE="1")
env.pop("DISPLAY", None)
for attempt in range(6):
    port = free_port()
    p = subprocess.Popen(["./psxvantro", "--disc", "bands.iso", "--no-launcher", "--hidden-window",
                          "--debug-port", str(port)], stdout=open("run.log", "w"), stderr=subprocess.STDOUT, env=env)
    end = time.time() + 60
    up = False
    while time.time() < end and not up:
        text = open("run.log", errors="replace").read()
        up = "LISTENING on 127.0.0.1:%d\n" % port in text
        if "bind(%d) FAILED" % port in text or p.poll() is not None: break
        time.sleep(0.1)
    if up: break
    p.kill(); p.wait()
else:
    sys.exit("no debug server")
end = time.time() + 150
while time.time() < end:
    r = ask(port, '{"cmd":"frame"}')
    if '"frame":' in r and int(r.split('"frame":')[1].split(",")[0].split("}")[0]) >= 420: break
    time.sleep(0.2)
def seq():
    return int(ask(port, '{"cmd":"present_shot_seq"}').split('"seq":')[1].split(",")[0])
# Held, the shot is taken before the answer: the count is read before asking.
def shot(tag, name):
    before = seq()
    print(tag + " " + ask(port, '{"cmd":"present_shot","path":"%s"}' % name))
    end = time.time() + 120
    while seq() <= before:
        if time.time() > end: sys.exit("no present shot " + name)
        time.sleep(0.1)
print(ask(port, '{"cmd":"pause"}'))
time.sleep(0.5)
shot("PLAIN", "plain.png")
print(ask(port, '{"cmd":"post_gamma","pct":200}'))
shot("GAMMA", "gamma.png")
p.kill(); p.wait()
)PY";

// Takes the first path field after the tag and returns its text up to the next quote. A missing
// tag or field gives an empty string, which the width check in the test turns into a failure.
std::string shot_path(const std::string& out, const std::string& tag) {
    const size_t at = out.find(tag + " ");
    if (at == std::string::npos) return {};
    const size_t p = out.find("\"path\":\"", at);
    if (p == std::string::npos) return {};
    // The 8 is the length of the searched text, both of its quotes and the colon included.
    const size_t e = out.find('"', p + 8);
    return out.substr(p + 8, e - p - 8);
}

// Channel 0 sits in bits 16 to 23, channel 1 in 8 to 15 and channel 2 in 0 to 7; the mask drops
// whatever lies above.
int channel(const Image& s, int x, int y, int c) { return int(s.at(x, y) >> (16 - 8 * c)) & 0xFF; }

using PresentPausedGamma = ProductDir;

TEST_F(PresentPausedGamma, AScreenshotAfterAGammaChangeIsThePictureWithTheGamma) {
    if (!set_up_disc("bands.iso", "present_bands.exe", "bands"))
        GTEST_SKIP() << "the built-in BIOS image is not part of this build";
    std::ofstream(dir / "drive.py") << kDriver;
    // The script's exit status is not checked: if it gives up early, a path is missing, and its
    // error text is in r.out through 2>&1.
    const RunResult r = run("cd " + quote(dir) + " && timeout -k 5 250 python3 drive.py 2>&1");
    const std::string log = slurp(dir / "run.log");
    const Image plain = load_png(shot_path(r.out, "PLAIN")), gamma = load_png(shot_path(r.out, "GAMMA"));
    ASSERT_GT(plain.w, 0) << r.out << log;
    // Both shots are read at the same coordinates below, so their sizes must agree first.
    ASSERT_EQ(gamma.w, plain.w) << r.out << log;
    ASSERT_EQ(gamma.h, plain.h);
    // Eight bands across the picture: the middle of each, brightened as sqrt.
    int lifted = 0;
    for (int band = 0; band < 8; band++) {
        // Each band is an eighth of the width: at 640 pixels the samples fall at 40, 120 and so on
        // up to 600.
        const int x = plain.w * (2 * band + 1) / 16, y = plain.h / 2;
        for (int c = 0; c < 3; c++) {
            // 200 percent is gamma 2, an exponent of one half: a plain 64 should become about 128.
            const double want = 255.0 * std::sqrt(channel(plain, x, y, c) / 255.0);
            EXPECT_NEAR(channel(gamma, x, y, c), want, 3.0) << "band " << band << " channel " << c;
            lifted += channel(gamma, x, y, c) > channel(plain, x, y, c) + 8;
        }
    }
    // Two black shots would pass the square root check, since 0 maps to 0, so more than half of
    // the 24 samples must also rise by over 8.
    EXPECT_GT(lifted, 12) << r.out << log;
}

}  // namespace
