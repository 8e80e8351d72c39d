// The game window's picture from outside, under Xvfb: screenshots of the real
// window at several sizes and in fullscreen, the picture's bounding box fitted
// to the window at 4:3 and centred, its four quadrants the ROM's colours.
#include <cstdlib>
#include <set>

#include "session_test_util.h"

using namespace session_test;

namespace {

// The shells below take display numbers from the session tests' own range
// (xvfb_run), apart from the other folders' window tests.
bool tools_present() { return window_tools_present() && std::system("command -v openbox >/dev/null 2>&1") == 0; }

struct Box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    int w() const { return x1 - x0 + 1; }
    int h() const { return y1 - y0 + 1; }
};

// Everything that is not the black of the bars.
Box picture_box(const Shot& s) {
    Box b;
    for (int y = 0; y < s.h; y++)
        for (int x = 0; x < s.w; x++) {
            const uint32_t c = s.at(x, y);
            if (((c >> 16) & 0xFF) > 24 || ((c >> 8) & 0xFF) > 24 || (c & 0xFF) > 24) {
                b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y);
                b.x1 = std::max(b.x1, x), b.y1 = std::max(b.y1, y);
            }
        }
    return b;
}

// The picture fills the window's width or height at 4:3, centred, and shows the
// ROM's red, green / blue, white quadrants.
void expect_letterboxed(const Shot& s, int want_w, int want_h, const std::string& what) {
    ASSERT_EQ(s.w, want_w) << what << (s.w ? "" : ": no screenshot was taken");
    ASSERT_EQ(s.h, want_h) << what;
    int pw = s.w, ph = s.w * 3 / 4;
    if (ph > s.h) ph = s.h, pw = s.h * 4 / 3;
    const Box b = picture_box(s);
    ASSERT_GE(b.x1, 0) << what << ": the window is black";
    EXPECT_NEAR(b.w(), pw, 2) << what;
    EXPECT_NEAR(b.h(), ph, 2) << what;
    EXPECT_NEAR(b.x0, (s.w - pw) / 2, 2) << what;
    EXPECT_NEAR(b.y0, (s.h - ph) / 2, 2) << what;
    const int qx = b.w() / 4, qy = b.h() / 4;
    EXPECT_EQ(s.at(b.x0 + qx, b.y0 + qy), 0xFF0000u) << what;
    EXPECT_EQ(s.at(b.x1 - qx, b.y0 + qy), 0x00FF00u) << what;
    EXPECT_EQ(s.at(b.x0 + qx, b.y1 - qy), 0x0000FFu) << what;
    EXPECT_EQ(s.at(b.x1 - qx, b.y1 - qy), 0xFFFFFFu) << what;
}

using WindowPicture = SessionDir;

// Without a window manager: the window at its start size and after two resizes (wider and
// taller than 4:3); with one: started fullscreen and switched back to a window with Alt+Enter.
TEST_F(WindowPicture, PictureIsLetterboxedToTheWindowAtEverySize) {
    if (!tools_present()) GTEST_SKIP() << "xvfb-run, xdotool, ImageMagick's import or openbox is not installed";
    // The window is looked up again before every shot; a shot of a window that is gone
    // would hold the display, so each one has a time limit.
    // Each script's limit is above the sum of its waits, and both fit the test's own limit:
    // a script cut off early would leave its later shots untaken.
    const std::string find =
        "shot() { w=$1; [ $w = root ] || w=$(xdotool search --name psxv-picture 2>/dev/null | tail -n 1); "
        "timeout 20 import -window $w $2; }; "
        // A loaded machine can take a while to lay the window out again and to draw it at
        // its new size: wait for its size, then shoot until the shot is the picture fitted
        // to that size (the four quadrants' colours and black bars), or 30 s have passed.
        "settle() { end=$(($(date +%s) + 15)); while [ $(date +%s) -lt $end ]; do "
        "xdotool getwindowgeometry $id 2>/dev/null | grep -q \"Geometry: $1\" && break; sleep 0.1; done; }; "
        "fitted() { w=$1; h=$2; pw=$w; ph=$((w * 3 / 4)); if [ $ph -gt $h ]; then ph=$h; pw=$((h * 4 / 3)); fi; "
        "x0=$(((w - pw) / 2)); y0=$(((h - ph) / 2)); "
        "want=\"${w}x$h FF0000 00FF00 0000FF FFFFFF\"; "
        "f=\"%wx%h %[hex:p{$((x0 + pw / 4)),$((y0 + ph / 4))}] %[hex:p{$((x0 + pw * 3 / 4)),$((y0 + ph / 4))}]\"; "
        "f=\"$f %[hex:p{$((x0 + pw / 4)),$((y0 + ph * 3 / 4))}] %[hex:p{$((x0 + pw * 3 / 4)),$((y0 + ph * 3 / 4))}]\"; "
        // Just inside two corners as well: a smaller picture centred in the shot has the
        // right quadrant colours and bars too.
        "f=\"$f %[hex:p{$((x0 + 4)),$((y0 + 4))}] %[hex:p{$((x0 + pw - 5)),$((y0 + ph - 5))}]\"; "
        "want=\"$want FF0000 FFFFFF\"; "
        "if [ $x0 -gt 2 ]; then f=\"$f %[hex:p{$((x0 / 2)),$((h / 2))}]\"; want=\"$want 000000\"; fi; "
        "if [ $y0 -gt 2 ]; then f=\"$f %[hex:p{$((w / 2)),$((y0 / 2))}]\"; want=\"$want 000000\"; fi; "
        "[ \"$(convert $3 -format \"$f\" info: 2>/dev/null)\" = \"$want\" ]; }; "
        "shotfit() { end=$(($(date +%s) + 30)); while :; do shot $1 $2 && fitted $3 $4 $2 && break; "
        "[ $(date +%s) -ge $end ] && break; sleep 0.2; done; }; "
        // A loaded machine can take well over ten seconds to start the program and map its
        // window: wait for the window itself, by the clock, and say when it never came.
        "end=$(($(date +%s) + 45)); while :; do id=$(xdotool search --name psxv-picture 2>/dev/null | head -n 1); "
        "[ -n \"$id\" ] && break; [ $(date +%s) -ge $end ] && break; sleep 0.1; done; "
        "[ -n \"$id\" ] || { echo no window; kill -9 $p; exit 1; }; echo id=$id; ";
    write("windowed.sh",
          "$P --window-title psxv-picture > run.log 2>&1 & p=$!; " + find +
              "shotfit win start.png 1280 960; "
              "xdotool windowsize $id 1000 500; settle 1000x500; shotfit win wide.png 1000 500; "
              "xdotool windowsize $id 500 900; settle 500x900; shotfit win tall.png 500 900; "
              "kill $p; sleep 1; kill -9 $p 2>/dev/null; wait $p\n");
    ProgramRun r = shell(xvfb_run("1600x1200") + "sh windowed.sh", 150);
    ASSERT_TRUE(has(r.out, "id=")) << r.out << read_file(dir / "run.log");
    expect_letterboxed(load_shot(dir / "start.png"), 1280, 960, "start");
    expect_letterboxed(load_shot(dir / "wide.png"), 1000, 500, "1000x500");
    expect_letterboxed(load_shot(dir / "tall.png"), 500, 900, "500x900");

    // Fullscreen from the settings, under a window manager that grants it: the screen's
    // size, pillarboxed; Alt+Enter gives the window back. The manager may be there before
    // the program or take the window over once it is shown (a desktop still starting):
    // either way the window is made fullscreen.
    const std::string manager =
        "openbox >/dev/null 2>&1 & wm=$!; end=$(($(date +%s) + 20)); "
        "until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do "
        "[ $(date +%s) -ge $end ] && { echo no window manager; kill $wm $p; exit 1; }; sleep 0.1; done; ";
    const std::string program = "$P --window-title psxv-picture > run.log 2>&1 & p=$!; " + find;
    const std::string shown =
        "end=$(($(date +%s) + 20)); until xwininfo -id $id 2>/dev/null | grep -q IsViewable; do "
        "[ $(date +%s) -ge $end ] && break; sleep 0.1; done; ";
    const struct {
        const char* name;
        std::string start;
    } orders[] = {{"manager first", manager + program},
                  {"manager after the window is shown", program + shown + manager}};
    for (const auto& o : orders) {
        SCOPED_TRACE(o.name);
        fs::remove(dir / "full.png");
        fs::remove(dir / "back.png");
        // Alt+Enter saves the windowed choice: each run starts from the same settings.
        write("settings.toml", "[video]\nwindow_width = 800\nfullscreen = 1\n");
        write("fullscreen.sh",
              o.start +
                  "settle 1920x1080; shotfit root full.png 1920 1080; "
                  "xdotool key --window $id alt+Return; settle 800x600; "
                  // The window's size comes before its first picture at that size.
                  "shotfit win back.png 800 600; "
                  "kill $p; sleep 1; kill -9 $p 2>/dev/null; wait $p; kill $wm\n");
        r = shell(xvfb_run("1920x1080") + "sh fullscreen.sh", 145);
        ASSERT_TRUE(has(r.out, "id=")) << r.out << read_file(dir / "run.log");
        expect_letterboxed(load_shot(dir / "full.png"), 1920, 1080, "fullscreen");
        expect_letterboxed(load_shot(dir / "back.png"), 800, 600, "back to the window");
    }
}

}  // namespace

namespace {

// F10's game menu under the mouse: a click on a row opens it; its help lines wrap onto
// a second line instead of running off the panel.
TEST_F(WindowPicture, TheGameMenuTakesTheMouseAndWrapsItsHelp) {
    if (!tools_present()) GTEST_SKIP() << "xvfb-run, xdotool, ImageMagick's import or openbox is not installed";
    // 1280 x 960: the menu's 640 x 480 picture at twice its size; the second row (Audio) is
    // 100..130 in it, the help's second line 421..435.
    write("menu.sh",
          "$P --no-launcher --window-title psxv-menu > run.log 2>&1 & p=$!; "
          "for i in $(seq 150); do id=$(xdotool search --name psxv-menu 2>/dev/null | head -n 1); "
          "[ -n \"$id\" ] && break; sleep 0.1; done; sleep 2; "
          "xdotool key --window $id F10; for i in $(seq 100); do grep -q \"game menu open\" run.log && break; sleep "
          "0.1; done; "
          "sleep 1; timeout 20 import -window $id menu.png; "
          "xdotool mousemove --window $id 640 230 click 1; sleep 1; timeout 20 import -window $id audio.png; "
          "kill $p; sleep 1; kill -9 $p 2>/dev/null; wait $p\n");
    ProgramRun r = shell(xvfb_run("1600x1200") + "sh menu.sh", 60);
    const Shot menu = load_shot(dir / "menu.png"), audio = load_shot(dir / "audio.png");
    ASSERT_EQ(menu.w, 1280) << r.out << read_file(dir / "run.log");
    ASSERT_EQ(audio.w, 1280);
    auto lit = [](const Shot& s, int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) n += ((s.at(x, y) >> 8) & 0xFF) > 100;
        return n;
    };
    // Below where the one line used to end (858).
    EXPECT_GT(lit(menu, 80, 860, 1200, 870), 100) << "the help's second line";
    int changed = 0;
    for (int y = 140; y < 260; y++)
        for (int x = 80; x < 1200; x++) changed += menu.at(x, y) != audio.at(x, y);
    EXPECT_GT(changed, 2000) << "the click opened the Audio section\n" << read_file(dir / "run.log");
}

// F5 in the window: the quick save is named by the disc's program (its entry point) and
// the disc's identity, and the window title carries the note for a while. Two discs whose
// programs start at one address, under a game.toml that takes any disc, keep their own.
TEST_F(WindowPicture, QuickSavesAreTheDiscsOwnAndNotedInTheTitle) {
    if (!tools_present()) GTEST_SKIP() << "xvfb-run, xdotool, ImageMagick's import or openbox is not installed";
    const fs::path main_bin = PSXV_MAIN_BIN, builtin = main_bin.parent_path() / "bios" / "diraruvo.bin";
    if (!fs::exists(builtin)) GTEST_SKIP() << "the built-in BIOS image is not part of this build";
    fs::remove(dir / "psxvantro");
    fs::copy_file(main_bin, dir / "psxvantro");
    fs::copy_file(builtin, dir / "bios" / "diraruvo.bin");
    write("game.toml", "[game]\nname = \"Demo\"\n");
    const std::string exe = read_file(fs::path(PSXV_GUEST_DIR) / "session_picture.exe");
    ASSERT_GE(exe.size(), 0x800u);
    const uint32_t entry =
        uint8_t(exe[0x10]) | uint8_t(exe[0x11]) << 8 | uint8_t(exe[0x12]) << 16 | uint32_t(uint8_t(exe[0x13])) << 24;
    for (const char* serial : {"SLUS_111.11", "SLUS_222.22"}) {
        const std::string d = std::string(serial).substr(5, 3) + ".d";
        write(d + "/SYSTEM.CNF", std::string("BOOT = cdrom:\\") + serial + ";1\r\nTCB = 4\r\n");
        write(d + "/" + serial, exe);
        ASSERT_EQ(std::system(("xorriso -as mkisofs -quiet -o '" + (dir / (d.substr(0, 3) + ".iso")).string() + "' '" +
                               (dir / d).string() + "' 2>/dev/null")
                                  .c_str()),
                  0);
    }
    // One run: the disc, its window, a key, then the title while the note lasts and after it.
    write("quick.sh",
          "./psxvantro --no-launcher --disc $1.iso --window-title psxv-quick > $1-$3.log 2>&1 & p=$!; "
          "for i in $(seq 150); do id=$(xdotool search --name psxv-quick 2>/dev/null | head -n 1); "
          "[ -n \"$id\" ] && break; sleep 0.1; done; sleep 2; "
          // The note shows once the state is written or read, which a loaded machine can delay: watch the title.
          "xdotool key --window $id $2; for i in $(seq 60); do sleep 0.1; xdotool getwindowname $id > $1-$3.during; "
          "grep -q \"Quick\" $1-$3.during && break; done; "
          "for i in $(seq 100); do sleep 0.1; xdotool getwindowname $id > $1-$3.after; "
          "grep -q \"Quick\" $1-$3.after || break; done; "
          "kill $p; sleep 1; kill -9 $p 2>/dev/null; wait $p\n");
    ProgramRun r = shell(xvfb_run("1600x1200") +
                             "sh -c \"sh quick.sh 111 F5 save; sh quick.sh 222 shift+F5 load; sh quick.sh 222 F5 save; "
                             "sh quick.sh 111 shift+F5 load\"",
                         150);
    EXPECT_TRUE(has(read_file(dir / "111-save.during"), "psxv-quick - Quick saved")) << read_file(dir / "111-save.log");
    EXPECT_EQ(read_file(dir / "111-save.after"), "psxv-quick\n");
    EXPECT_FALSE(has(read_file(dir / "222-load.log"), "LOADED")) << "the other disc has no quick save\n"
                                                                 << read_file(dir / "222-load.log");
    EXPECT_TRUE(has(read_file(dir / "222-save.during"), "psxv-quick - Quick saved")) << read_file(dir / "222-save.log");
    EXPECT_TRUE(has(read_file(dir / "111-load.during"), "psxv-quick - Quick loaded"))
        << read_file(dir / "111-load.log");
    char prefix[24];
    std::snprintf(prefix, sizeof prefix, "state_%08X_", entry);
    std::set<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        const std::string n = e.path().filename().string();
        if (n.rfind(prefix, 0) == 0 && n.size() > 10 && n.compare(n.size() - 10, 10, "_quick.pst") == 0 &&
            fs::file_size(e.path()))
            names.insert(n);
    }
    EXPECT_EQ(names.size(), 2u) << "one quick save per disc\n" << read_file(dir / "222-save.log");
    EXPECT_NE(entry, 0u);
}

}  // namespace
