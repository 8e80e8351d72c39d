// The menus in the real game window under Xvfb, keys sent with xdotool: the
// game menu over the running picture holds the guest, the save-state menu
// steps, wraps, saves and loads, keys typed behind the one that closes a menu
// reach the game, and the in-game menu of a two-disc game on the OpenGL path
// swaps discs and switches antialiasing on.
#include <cstdlib>
#include <cstring>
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
    return "$P " + args + " --window-title " + title +
        " > run.log 2>&1 & p=$!; "
        "for i in $(seq 150); do id=$(xdotool search --name " +
        title +
        " 2>/dev/null | head -n 1); "
        "[ -n \"$id\" ] && break; sleep 0.1; done; echo id=$id; sleep 1.5; " +
        steps + " kill $p; sleep 1; kill -9 $p 2>/dev/null; wait $p\n";
}

// Polls the shell test until it holds, up to about 15 s; a wait that gives up
// leaves its name in waits.txt, so a failure says which step never came.
std::string wait_until(const std::string& test, const std::string& what) {
    return "ok=; for i in $(seq 150); do if " + test +
        "; then ok=1; break; fi; sleep 0.1; done; "
        "[ -n \"$ok\" ] || echo \"gave up waiting for " +
        what + "\" >> waits.txt; ";
}

// Until a non-empty save-state file with the name part exists and the log says the slot was saved.
std::string wait_for_save(const std::string& part, int slot) {
    return wait_until("[ -n \"$(find . -name '*" + part +
                          "*' -size +0 2>/dev/null)\" ] && "
                          "grep -q \"^savestate: SAVED slot " +
                          std::to_string(slot) + " @\" run.log",
                      "the save of slot " + std::to_string(slot));
}

// The save-state menu's selected card as the window shows it: the fill of the top,
// middle and bottom cards (the 640 x 480 menu doubled), 2B2830 on the selected one.
// Slot 1 is the only one drawn selected on top, slot 12 the only one at the bottom.
constexpr const char* kMenuOnSlot1 = "2B2830 191D27 191D27";
constexpr const char* kMenuOnMiddleSlot = "191D27 2B2830 191D27";
constexpr const char* kMenuOnSlot12 = "191D27 191D27 2B2830";
std::string cards() {
    return "{ import -window $id cards.png && "
           "c=$(convert cards.png -format \"%[hex:p{80,296}] %[hex:p{80,522}] %[hex:p{80,752}]\" info: 2>/dev/null); }";
}
std::string wait_for_cards(const char* want, const std::string& what) {
    return wait_until(cards() + " && [ \"$c\" = \"" + std::string(want) + "\" ]", what);
}
std::string wait_for_menu_closed() {
    return wait_until(cards() + " && [ \"$c\" != \"" + std::string(kMenuOnSlot1) + "\" ] && [ \"$c\" != \"" +
                          kMenuOnMiddleSlot + "\" ] && [ \"$c\" != \"" + kMenuOnSlot12 + "\" ]",
                      "the menu to close");
}

// The game menu's panel edge (accent) in the window, and a wait for the n-th "game menu
// open/closed" line.
const std::string kPanelEdge =
    "{ import -window $id edge.png && "
    "c=$(convert edge.png -format \"%[hex:p{154,480}]\" info: 2>/dev/null); }";
std::string wait_for_menu_lines(const char* what, int n) {
    return wait_until(
        "[ $(grep -c \"game menu " + std::string(what) + " at frame\" run.log) -ge " + std::to_string(n) + " ]",
        std::string("game menu ") + what + " " + std::to_string(n));
}

const std::string kKey = "xdotool key --window $id ";

ProgramRun under_xvfb(SessionDir& d, const std::string& script) {
    d.write("steps.sh", script);
    return d.shell(xvfb_run("1600x1200") + "sh steps.sh", 90);
}

using MenuWindow = SessionDir;

// Disc 1 is the one the program starts with; disc 2 is another image of the same serial.
void two_disc_game(SessionDir& d) {
    d.make_iso("d2.iso", "SLUS_123.45");
    d.write("game.toml",
            "[game]\nname = \"Demo\"\nserial = \"SLUS_123.45\"\n"
            "[[game.discs]]\npath = \"x.iso\"\nserial = \"SLUS_123.45\"\n"
            "[[game.discs]]\npath = \"d2.iso\"\nserial = \"SLUS_123.45\"\n");
}

TEST_F(MenuWindow, GameMenuHoldsTheGuestAndShowsItsPanel) {
    if (!window_tools_present()) GTEST_SKIP() << "xvfb-run, xdotool or ImageMagick's import is not installed";
    // Each key once the window or the log shows what the one before did; the second
    // opening waits for the game's picture, so the guest has run in between.
    const ProgramRun r = under_xvfb(
        *this,
        window_script("", "psxv-menu",
                      kKey + "F10; " + wait_until(kPanelEdge + " && [ \"$c\" = F9C757 ]", "the menu's panel") +
                          "import -window $id open.png; sleep 0.6; import -window $id later.png; " + kKey + "Escape; " +
                          wait_for_menu_lines("closed", 1) +
                          wait_until(kPanelEdge + " && [ \"$c\" != F9C757 ]", "the game's picture") + kKey + "F10; " +
                          wait_for_menu_lines("open", 2) + kKey + "F10; " + wait_for_menu_lines("closed", 2)));
    ASSERT_TRUE(has(r.out, "id=")) << r.out;
    const std::string log = read_file(dir / "run.log");
    EXPECT_EQ(read_file(dir / "waits.txt"), "") << log;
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

// On OpenGL with the performance display on, the game menu is drawn over its lines:
// the panel's title band (left, under where the lines stand) holds no white text,
// as the software presenter draws it.
TEST_F(MenuWindow, GameMenuOnOpenGLCoversThePerformanceDisplay) {
    if (!window_tools_present()) GTEST_SKIP() << "xvfb-run, xdotool or ImageMagick's import is not installed";
    const ProgramRun r = under_xvfb(
        *this,
        "PSX_FPS_TELEMETRY=1 " +
            window_script("--renderer opengl", "psxv-perf",
                          wait_until("grep -q '^\\[FPS\\] game:' run.log", "the performance display") + kKey + "F10; " +
                              wait_until(kPanelEdge + " && [ \"$c\" = F9C757 ]", "the menu's panel") +
                              "import -window $id open.png;"));
    ASSERT_TRUE(has(r.out, "id=")) << r.out;
    const std::string log = read_file(dir / "run.log");
    EXPECT_EQ(read_file(dir / "waits.txt"), "") << log;
    const Shot s = load_shot(dir / "open.png");
    ASSERT_EQ(s.w, 1280) << log;
    int white = 0, title = 0;
    for (int y = 40; y < 110; ++y)
        for (int x = 160; x < 420; ++x) {
            const uint32_t c = s.at(x, y);
            const int r8 = int(c >> 16), g8 = int((c >> 8) & 255), b8 = int(c & 255);
            white += r8 > 0xC0 && g8 > 0xC0 && b8 > 0xC0;
            title += c == 0xF9C757u;
        }
    EXPECT_EQ(white, 0) << "the performance lines over the menu\n" << log;
    EXPECT_GT(title, 200) << "GAME MENU in the accent";
}

// Every pause loop of the window serves the debug server: a request made
// while the game menu, the save-state menu or the rewind browser holds the
// guest is answered at once, not with the busy line after the call's timeout.
TEST_F(MenuWindow, RequestsAreAnsweredWhileAMenuHoldsTheGuest) {
    if (!window_tools_present()) GTEST_SKIP() << "xvfb-run, xdotool or ImageMagick's import is not installed";
    write("ask.py", std::string(kDebugAskPrelude) + R"PY(
wait_listening(45)
t = time.time()
r = ask(sys.argv[3])
print("%s %.2f %s" % (sys.argv[4], time.time() - t, r.strip()))
)PY");
    // The rewind ring is tied to the disc's program: the disc holds a program header.
    std::string exe(4096, '\0');
    exe.replace(0, 8, "PS-X EXE");
    const uint32_t words[] = {0x80010000u, 0, 0x80010000u, 2048};  // pc, gp, text address, text size
    std::memcpy(&exe[0x10], words, sizeof words);
    write("x.iso.d/SLUS_123.45", exe);
    fs::remove(dir / "x.iso");
    ASSERT_EQ(std::system(("xorriso -as mkisofs -quiet -o '" + (dir / "x.iso").string() + "' '" +
                           (dir / "x.iso.d").string() + "' 2>/dev/null")
                              .c_str()),
              0);
    const std::string port = std::to_string(20000 + getpid() % 20000);
    auto ask = [&](const std::string& what, const std::string& request) {
        return "python3 ask.py " + port + " run.log '" + request + "' " + what + " >> replies.txt; ";
    };
    const ProgramRun r = under_xvfb(
        *this,
        "export PSX_REWIND=1; " +
            window_script(
                "--debug-port " + port, "psxv-poll",
                ask("running", R"({"cmd":"frame"})") + "sleep 2; " + kKey + "F10; " + wait_for_menu_lines("open", 1) +
                    ask("game_menu", R"({"cmd":"frame"})") + kKey + "Escape; " + wait_for_menu_lines("closed", 1) +
                    kKey + "F7; " + wait_for_cards(kMenuOnSlot1, "the save-state menu") +
                    ask("savestate_menu", R"({"cmd":"frame"})") + kKey + "Escape; " + wait_for_menu_closed() + kKey +
                    "F8; sleep 1; " + ask("rewind", R"({"cmd":"rewind_status"})") + kKey + "Escape; sleep 0.5; "));
    ASSERT_TRUE(has(r.out, "id=")) << r.out;
    const std::string log = read_file(dir / "run.log");
    EXPECT_EQ(read_file(dir / "waits.txt"), "") << log;
    const std::string replies = read_file(dir / "replies.txt");
    for (const char* what : {"game_menu", "savestate_menu", "rewind"}) {
        const size_t at = replies.find(std::string(what) + " ");
        ASSERT_NE(at, std::string::npos) << what << "\n" << replies << log;
        const std::string line = replies.substr(at, replies.find('\n', at) - at);
        EXPECT_LT(std::atof(line.c_str() + std::strlen(what) + 1), 10.0) << line;
        EXPECT_TRUE(has(line, "\"ok\":true")) << line;
    }
    EXPECT_TRUE(has(replies, "\"open\":true")) << "the rewind browser was open\n" << replies;
}

TEST_F(MenuWindow, SaveStateMenuWrapsSavesAndLoads) {
    if (!window_tools_present()) GTEST_SKIP() << "xvfb-run, xdotool or ImageMagick's import is not installed";
    // Slot 0 left to 11 and saved; reopened on 11, right wraps to 0, saved; reopened, loaded.
    // The first two keys reach a stopped program, as keys typed during a slow frame do: both
    // come in one batch, and the one behind the key that opens the menu is still the menu's.
    // Every later key waits for the window to show what the key before it did.
    const ProgramRun r =
        under_xvfb(*this,
                   window_script("", "psxv-states",
                                 "kill -STOP $p; " + kKey + "F7; " + kKey + "Left; sleep 0.3; kill -CONT $p; " +
                                     wait_for_cards(kMenuOnSlot12, "the menu on slot 12") + kKey + "shift+Return; " +
                                     wait_for_menu_closed() + wait_for_save("_slot11.", 11) + kKey + "F7; " +
                                     wait_for_cards(kMenuOnSlot12, "the menu reopened on slot 12") + kKey + "Right; " +
                                     wait_for_cards(kMenuOnSlot1, "the menu on slot 1") + kKey + "shift+Return; " +
                                     wait_for_menu_closed() + wait_for_save("_slot00.", 0) + kKey + "F7; " +
                                     wait_for_cards(kMenuOnSlot1, "the menu reopened on slot 1") + kKey + "Return; " +
                                     // The note stays in the title for 2 s: kept as soon as it shows.
                                     wait_until("t=$(xdotool getwindowname $id) && case \"$t\" in *\" - Load\"*) echo "
                                                "\"$t\" > title.txt;; *) false;; esac",
                                                "the load's note in the title")));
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
    EXPECT_EQ(read_file(dir / "waits.txt"), "") << log;
    EXPECT_EQ(read_file(dir / "title.txt"), "psxv-states - Loaded slot 1\n") << log;
    EXPECT_TRUE(has(log, "savestate: LOADED slot 0 -> ")) << log;
}

TEST_F(MenuWindow, KeysBehindTheKeyThatClosesAMenuReachTheGame) {
    if (!window_tools_present()) GTEST_SKIP() << "xvfb-run, xdotool or ImageMagick's import is not installed";
    // Typed into a stopped program, the key that closes a menu and the ones behind it come
    // in one batch: those behind are the game's, so the menu opens again at once. Slot 1
    // saved, F7 reopens on it and Right moves on to slot 2, which is saved; then Escape
    // and F10 on the game menu.
    const ProgramRun r = under_xvfb(
        *this,
        window_script(
            "", "psxv-behind",
            kKey + "F7; " + wait_for_cards(kMenuOnSlot1, "the menu on slot 1") + "kill -STOP $p; " + kKey +
                "shift+Return; " + kKey + "F7; " + kKey + "Right; sleep 0.3; kill -CONT $p; " +
                wait_for_cards(kMenuOnMiddleSlot, "the menu reopened and on slot 2") + kKey + "shift+Return; " +
                wait_for_save("_slot00.", 0) + wait_for_save("_slot01.", 1) + wait_for_menu_closed() + kKey + "F10; " +
                wait_until(kPanelEdge + " && [ \"$c\" = F9C757 ]", "the game menu's panel") + "kill -STOP $p; " + kKey +
                "Escape; " + kKey + "F10; sleep 0.3; kill -CONT $p; " + wait_for_menu_lines("open", 2) +
                wait_until(kPanelEdge + " && [ \"$c\" = F9C757 ]", "the game menu's panel again")));
    ASSERT_TRUE(has(r.out, "id=")) << r.out;
    const std::string log = read_file(dir / "run.log");
    EXPECT_EQ(read_file(dir / "waits.txt"), "") << log;
    EXPECT_TRUE(has(log, "savestate: SAVED slot 0 @")) << log;
    EXPECT_TRUE(has(log, "savestate: SAVED slot 1 @")) << log;
    EXPECT_EQ(menu_frames(log, "open").size(), 2u) << log;
}

// Opens the built-in menu of a two-disc game on the OpenGL path (a shot of it in
// menu.png once it shows), sends the keys, then the closing steps; the run's log.
std::string in_game_menu_run(SessionDir& d, const std::string& title, const std::string& keys,
                             const std::string& after) {
    two_disc_game(d);
    // The red of the corner at (10, 10) in the named shot.
    const auto red = [](const char* shot) {
        return std::string("\"$(import -window $id ") + shot + " && convert " + shot +
            " -format \"%[fx:int(255*p{10,10}.r)]\" info:)\"";
    };
    const ProgramRun r = under_xvfb(
        d,
        window_script("--renderer opengl", title,
                      // The menu opens over the game's picture (the red corner lit), so that a darker
                      // corner afterwards is the menu's dimming, not a guest that has not drawn yet;
                      // both however long a loaded machine takes.
                      wait_until("[ " + red("game.png") + " -ge 200 ]", "the game's picture") +
                          "xdotool key --window $id F10; " + "for i in $(seq 100); do sleep 0.2; [ " + red("menu.png") +
                          " -lt 200 ] && break; done; "
                          "for k in " +
                          keys + "; do xdotool key --window $id $k; sleep 0.25; done; " + after + " sleep 1;"));
    EXPECT_TRUE(has(r.out, "id=")) << r.out;
    const std::string log = read_file(d.dir / "run.log");
    EXPECT_EQ(read_file(d.dir / "waits.txt"), "") << log;
    EXPECT_TRUE(has(log, "in-game menu ready (vantro-ui)")) << log;
    return log;
}

TEST_F(MenuWindow, InGameMenuOfATwoDiscGameSwapsDiscs) {
    if (!window_tools_present()) GTEST_SKIP() << "xvfb-run, xdotool or ImageMagick's import is not installed";
    // Sections: Display, Audio, System, Graphics, Disc; the Disc page: Selected disc, Insert.
    const std::string log = in_game_menu_run(*this, "psxv-discs", "Down Down Down Down Return Right Down Return",
                                             wait_until("grep -q 'in-game menu disc ' run.log", "the disc swap"));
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
    const std::string log =
        in_game_menu_run(*this, "psxv-aa", "Down Down Down Return Down Down Down Down Down Down Right",
                         "xdotool key --window $id Escape; sleep 0.3; xdotool key --window $id Escape; "
                         "for i in $(seq 100); do grep -q 'menu antialiasing' run.log && break; "
                         "sleep 0.1; done;");
    EXPECT_TRUE(has(log, "in-game menu antialiasing 1, dithering")) << log;
}

TEST_F(MenuWindow, RenderThreadChosenInTheMenuSurvivesTheQuickRestarts) {
    if (!window_tools_present()) GTEST_SKIP() << "xvfb-run, xdotool or ImageMagick's import is not installed";
    two_disc_game(*this);
    // Graphics, then Render thread: Right for on, Left for off; closing the menu restarts
    // the game in the same process. Each round waits for the new window, and keeps the
    // command line the program runs with: two restarts show whether it grows.
    const auto red = [](const char* shot) {
        return std::string("\"$(import -window $id ") + shot + " && convert " + shot +
            " -format \"%[fx:int(255*p{10,10}.r)]\" info:)\"";
    };
    std::string steps;
    const char* picks[] = {"Right", "Left"};
    for (int round = 0; round < 2; ++round) {
        const std::string n = std::to_string(round + 1);
        steps += wait_until("[ " + red("game.png") + " -ge 200 ]", "the picture " + n) + kKey + "F10; " +
            "for i in $(seq 100); do sleep 0.2; [ " + red("menu.png") + " -lt 200 ] && break; done; " +
            "for k in Down Down Down Return Down " + picks[round] + " Escape Escape; do " + kKey +
            "$k; sleep 0.2; done; " +
            wait_until("[ $(grep -c 'in-game menu -> relaunch into the game' run.log) -ge " + n + " ]",
                       "relaunch " + n) +
            "old=$id; for i in $(seq 150); do id=$(xdotool search --name psxv-rt 2>/dev/null | head -n 1); "
            "[ -n \"$id\" ] && [ \"$id\" != \"$old\" ] && break; sleep 0.1; done; sleep 0.5; "
            "tr '\\0' '\\n' < /proc/$p/cmdline | wc -l > argv" +
            n + ".txt; cp settings.toml settings" + n + ".txt 2>/dev/null; ";
    }
    const ProgramRun r = under_xvfb(*this, window_script("--renderer opengl", "psxv-rt", steps));
    ASSERT_TRUE(has(r.out, "id=")) << r.out;
    const std::string log = read_file(dir / "run.log");
    EXPECT_EQ(read_file(dir / "waits.txt"), "") << log;
    // On, then off: each restart comes back with the choice, and the file holds it.
    EXPECT_TRUE(has(read_file(dir / "settings1.txt"), "render_thread = true")) << log;
    EXPECT_TRUE(has(read_file(dir / "settings2.txt"), "render_thread = false")) << log;
    std::regex on("render thread on \\(OpenGL");
    EXPECT_EQ(std::distance(std::sregex_iterator(log.begin(), log.end(), on), std::sregex_iterator()), 1) << log;
    // The command line is the same length after every restart.
    const std::string a1 = read_file(dir / "argv1.txt");
    EXPECT_FALSE(a1.empty()) << log;
    EXPECT_EQ(read_file(dir / "argv2.txt"), a1) << log;
}

}  // namespace
