// The menus in the real game window under Xvfb, keys sent with xdotool: the
// game menu over the running picture holds the guest, the save-state menu
// steps, wraps, saves and loads, and the in-game menu of a two-disc game on
// the OpenGL path swaps discs and switches antialiasing on.
#include <cstdlib>
#include <regex>

#include "session_test_util.h"

using namespace session_test;

namespace {

// The frame numbers of the "game menu open/closed at frame N" lines, in order.
std::vector<long> menu_frames(const std::string& log, const char* what) {
    std::vector<long> out;
    const std::regex re(std::string("game menu ") + what + " at frame ([0-9]+)");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), re); it != std::sregex_iterator(); ++it)
        out.push_back(std::stol((*it)[1]));
    return out;
}

// Waits for the window, then runs the steps; the program is stopped at the end.
std::string window_script(const std::string& args, const std::string& title, const std::string& steps) {
    return "$P " + args + " --window-title " + title + " > run.log 2>&1 & p=$!; "
           "for i in $(seq 150); do id=$(xdotool search --name " + title + " 2>/dev/null | head -n 1); "
           "[ -n \"$id\" ] && break; sleep 0.1; done; echo id=$id; sleep 1.5; " + steps +
           " kill $p; sleep 1; kill -9 $p 2>/dev/null; wait $p\n";
}

// Waits (up to 15 s) until a non-empty save-state file with the name part exists.
std::string wait_for_save(const std::string& part) {
    return "for i in $(seq 150); do [ -n \"$(find . -name '*" + part + "*' -size +0 2>/dev/null)\" ] && break; "
           "sleep 0.1; done; sleep 0.3; ";
}

ProgramRun under_xvfb(SessionDir& d, const std::string& script) {
    d.write("steps.sh", script);
    return d.shell(xvfb_run("1600x1200") + "sh steps.sh", 90);
}

using MenuWindow = SessionDir;

// Disc 1 is the one the program starts with; disc 2 is another image of the same serial.
void two_disc_game(SessionDir& d) {
    d.make_iso("d2.iso", "SLUS_123.45");
    d.write("game.toml", "[game]\nname = \"Demo\"\nserial = \"SLUS_123.45\"\n"
                         "[[game.discs]]\npath = \"x.iso\"\nserial = \"SLUS_123.45\"\n"
                         "[[game.discs]]\npath = \"d2.iso\"\nserial = \"SLUS_123.45\"\n");
}

TEST_F(MenuWindow, GameMenuHoldsTheGuestAndShowsItsPanel) {
    if (!window_tools_present()) GTEST_SKIP() << "xvfb-run, xdotool or ImageMagick's import is not installed";
    const ProgramRun r = under_xvfb(*this, window_script("", "psxv-menu",
        "xdotool key --window $id F10; sleep 1; import -window $id open.png; sleep 0.6; import -window $id later.png; "
        "xdotool key --window $id Escape; sleep 1; xdotool key --window $id F10; sleep 0.5; "
        "xdotool key --window $id F10; sleep 0.5;"));
    ASSERT_TRUE(has(r.out, "id=")) << r.out;
    const std::string log = read_file(dir / "run.log");
    const std::vector<long> opened = menu_frames(log, "open"), closed = menu_frames(log, "closed");
    ASSERT_EQ(opened.size(), 2u) << log;
    ASSERT_EQ(closed.size(), 2u) << log;
    EXPECT_EQ(opened[0], closed[0]) << "the guest ran while the menu was open";
    EXPECT_GT(opened[1], closed[0]) << "the guest did not run on after the menu closed";

    // The 640 x 480 menu image stretched over the 1280 x 960 window: the panel's two-pixel
    // frame (accent), the first section row lit, the menu's dimmed backdrop around it,
    // and no change while the menu stands.
    const Shot s = load_shot(dir / "open.png"), later = load_shot(dir / "later.png");
    ASSERT_EQ(s.w, 1280) << log;
    ASSERT_EQ(s.h, 960);
    EXPECT_EQ(s.at(2 * 77, 480), 0xF9C757u);       // the panel's left edge
    EXPECT_EQ(s.at(2 * 562 + 1, 480), 0xF9C757u);  // its right edge
    EXPECT_EQ(s.at(2 * 100, 2 * 72), 0x39465Au);   // the selected row
    EXPECT_EQ(s.at(40, 480), 0x070A0Du);           // the backdrop, dimmed by 130 / 255
    EXPECT_EQ(s.rgb, later.rgb);
}

TEST_F(MenuWindow, SaveStateMenuWrapsSavesAndLoads) {
    if (!window_tools_present()) GTEST_SKIP() << "xvfb-run, xdotool or ImageMagick's import is not installed";
    // Slot 0 left to 11 and saved; reopened on 11, right wraps to 0, saved; reopened, loaded.
    // The first two keys reach a stopped program, as keys typed during a slow frame do: both
    // come in one batch, and the one behind the key that opens the menu is still the menu's.
    const ProgramRun r = under_xvfb(*this, window_script("", "psxv-states",
        "kill -STOP $p; xdotool key --window $id F7; xdotool key --window $id Left; sleep 0.3; kill -CONT $p; sleep 0.5; "
        "xdotool key --window $id shift+Return; " + wait_for_save("_slot11.") +
        "xdotool key --window $id F7; sleep 1; xdotool key --window $id Right; sleep 0.5; "
        "xdotool key --window $id shift+Return; " + wait_for_save("_slot00.") +
        "xdotool key --window $id F7; sleep 1; xdotool key --window $id Return; "
        "for i in $(seq 300); do xdotool getwindowname $id > title.txt; grep -q 'Loaded slot 1' title.txt && break; "
        "sleep 0.1; done;"));
    ASSERT_TRUE(has(r.out, "id=")) << r.out;
    bool slot11 = false, slot0 = false;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        const std::string n = e.path().filename().string();
        slot11 |= has(n, "_slot11.") && fs::file_size(e.path()) > 0;
        slot0 |= has(n, "_slot00.") && fs::file_size(e.path()) > 0;
    }
    const std::string log = read_file(dir / "run.log");
    EXPECT_TRUE(slot11) << log;
    EXPECT_TRUE(slot0) << log;
    EXPECT_TRUE(has(read_file(dir / "title.txt"), "Loaded slot 1")) << read_file(dir / "title.txt") << log;
}

// Opens the built-in menu of a two-disc game on the OpenGL path (a shot of it in
// menu.png once it shows), sends the keys, then the closing steps; the run's log.
std::string in_game_menu_run(SessionDir& d, const std::string& title, const std::string& keys, const std::string& after) {
    two_disc_game(d);
    const ProgramRun r = under_xvfb(d, window_script("--renderer opengl", title,
        "xdotool key --window $id F10; "
        // The shot once the menu dims the picture (the red corner darker), however long a loaded
        // machine takes to draw it.
        "for i in $(seq 100); do sleep 0.2; import -window $id menu.png; "
        "[ \"$(convert menu.png -format \"%[fx:int(255*p{10,10}.r)]\" info:)\" -lt 200 ] && break; done; "
        "for k in " + keys + "; do xdotool key --window $id $k; sleep 0.25; done; " + after + " sleep 1;"));
    EXPECT_TRUE(has(r.out, "id=")) << r.out;
    const std::string log = read_file(d.dir / "run.log");
    EXPECT_TRUE(has(log, "in-game menu ready (vantro-ui)")) << log;
    return log;
}

TEST_F(MenuWindow, InGameMenuOfATwoDiscGameSwapsDiscs) {
    if (!window_tools_present()) GTEST_SKIP() << "xvfb-run, xdotool or ImageMagick's import is not installed";
    // Sections: Display, Audio, System, Graphics, Disc; the Disc page: Selected disc, Insert.
    const std::string log = in_game_menu_run(*this, "psxv-discs", "Down Down Down Down Return Right Down Return", "");
    EXPECT_TRUE(has(log, "disc tray holds 2 discs (disc 1 mounted)")) << log;
    EXPECT_TRUE(has(log, "in-game menu disc 2 -> 0")) << log;
    // The ImGui menu over the picture: the game dimmed by 150 / 255 around it (the red
    // quadrant's corner), the menu's dark panels in the middle.
    const Shot s = load_shot(dir / "menu.png");
    ASSERT_GT(s.w, 0) << log;
    const uint32_t corner = s.at(10, 10), middle = s.at(s.w / 2, s.h / 2);
    EXPECT_NEAR(int(corner >> 16), 0x68, 3) << std::hex << corner;  // 248 or 255, dimmed
    EXPECT_LT(int(corner & 0xFFFF), 4) << std::hex << corner;
    EXPECT_LT(int(middle >> 16), 0x40) << std::hex << middle;
    EXPECT_LT(int((middle >> 8) & 0xFF), 0x40) << std::hex << middle;
    EXPECT_LT(int(middle & 0xFF), 0x50) << std::hex << middle;
}

TEST_F(MenuWindow, InGameMenuAntialiasingRowReachesTheRenderer) {
    if (!window_tools_present()) GTEST_SKIP() << "xvfb-run, xdotool or ImageMagick's import is not installed";
    // Graphics: Renderer, Render thread, Present thread, VSync, Internal resolution and
    // PGXP (unavailable without their packages), Antialiasing; Right picks FXAA, and
    // the pause service hands it to the renderer.
    const std::string log = in_game_menu_run(*this, "psxv-aa", "Down Down Down Return Down Down Down Down Down Down Right",
                                             "xdotool key --window $id Escape; sleep 0.3; xdotool key --window $id Escape; "
                                             "for i in $(seq 100); do grep -q 'menu antialiasing' run.log && break; "
                                             "sleep 0.1; done;");
    EXPECT_TRUE(has(log, "in-game menu antialiasing 1, dithering")) << log;
}

}  // namespace
