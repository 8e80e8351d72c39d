// Rewind seen from outside: the player's settings and the PSX_REWIND family
// reach the history the session arms (its log line); headless, a host pad the
// debug server holds drives the history and the browser, and the server's
// status replies and overlay picture show them; in a real window under Xvfb
// the rewind key opens the browser and a chosen snapshot brings back the
// machine as it was then.
#include <nlohmann/json.hpp>

#include "session_test_util.h"

using namespace session_test;

namespace {

using RewindSession = SessionDir;

TEST_F(RewindSession, SettingsAndEnvironmentReachTheHistory) {
    make_exe_disc("exe.iso", 0x80010000u);
    struct Case {
        const char* name;
        const char* settings;  // settings.toml, empty for none
        const char* env;       // variables before the program
        const char* disc;
        const char* expect;  // the configuration line's values, or null: rewind stays off
    };
    const Case cases[] = {
        {"nothing asked", "", "", "exe.iso", nullptr},
        {"settings on", "[runtime]\nrewind = true\n", "", "exe.iso", "interval=15 fmv=4 depth=50 ~12.5s"},
        {"settings values", "[runtime]\nrewind = true\nrewind_depth = 150\nrewind_interval = 8\n", "", "exe.iso",
         "interval=8 fmv=4 depth=150 ~20.0s"},
        {"settings off", "[runtime]\nrewind = false\nrewind_depth = 200\n", "", "exe.iso", nullptr},
        {"environment over settings off", "[runtime]\nrewind = false\nrewind_depth = 100\n", "PSX_REWIND=1", "exe.iso",
         "interval=15 fmv=4 depth=100 ~25.0s"},
        {"environment off over settings on", "[runtime]\nrewind = true\n", "PSX_REWIND=0", "exe.iso", nullptr},
        {"environment values", "",
         "PSX_REWIND=1 PSX_REWIND_DEPTH=1000 PSX_REWIND_INTERVAL=10 PSX_REWIND_FMV_INTERVAL=0", "exe.iso",
         "interval=8 fmv=1 depth=200 ~26.7s"},
        {"environment depth below the least", "", "PSX_REWIND=1 PSX_REWIND_DEPTH=3", "exe.iso",
         "interval=15 fmv=4 depth=50 ~12.5s"},
        {"no program entry", "[runtime]\nrewind = true\n", "PSX_REWIND=1", "x.iso", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir / "settings.toml");
        if (*c.settings) write("settings.toml", c.settings);
        const std::string cmd = std::string(
                                    "env -u DISPLAY -u WAYLAND_DISPLAY -u PSX_REWIND -u PSX_REWIND_DEPTH "
                                    "-u PSX_REWIND_INTERVAL -u PSX_REWIND_FMV_INTERVAL ") +
            c.env + " ./psxvantro --disc " + c.disc + " --bios bios/session_rom.bin --headless --exit-at-frame 30";
        ProgramRun r = shell(cmd);
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(has(r.out, "psxvantro: session torn down")) << r.out;
        if (c.expect) {
            EXPECT_TRUE(has(r.out, std::string("psxvantro: rewind on (") + c.expect + ") \xE2\x80\x94 F8 / View / L3"))
                << r.out;
        } else {
            EXPECT_FALSE(has(r.out, "psxvantro: rewind on")) << r.out;
        }
    }
}

// The headless product asked over its debug server. Without a host pad no
// frame counts for the history; with one, snapshots come; the pad's rewind
// chord opens the browser (its strip readable as a picture), the pad walks it
// and Cross loads the snapshot chosen, from before a RAM byte was written.
const std::string kHeadlessBrowser = std::string(kDebugAskPrelude) + R"PY(
seen = {}
def status(cmd):
    return json.loads(ask('{"cmd":"%s"}' % cmd))
def until(what, test, seconds=60):
    end = time.time() + seconds
    while not test():
        if time.time() > end:
            seen["gave_up"] = what
            return False
        time.sleep(0.05)
    return True
def host(buttons):
    ask('{"cmd":"set_input","layer":"host","buttons":"%s"}' % buttons)
def byte():
    return json.loads(ask('{"cmd":"read_ram","addr":"0x80100000","len":1}'))["hex"]
wait_listening(60)
time.sleep(1.0)
seen["no_pad"] = status("rewind_status")
host("0xFFFF")
until("snapshots", lambda: status("rewind_status")["snaps"] >= 6)
ask('{"cmd":"clear_input"}')  # the host pad gone: the history stands still
time.sleep(0.3)
seen["closed"] = status("rewind_status")
seen["closed_overlays"] = status("overlay_status")
seen["closed_image"] = json.loads(ask('{"cmd":"overlay_image","panel":"rewind","path":"strip.png"}'))
ask('{"cmd":"write_ram","addr":"0x80100000","val":"0x3C"}')
seen["written"] = byte()
host("0xFFFA")  # Select with R3: the rewind chord
until("the browser", lambda: status("rewind_status")["open"])
time.sleep(0.4)
seen["open"] = status("rewind_status")
seen["open_overlays"] = status("overlay_status")
seen["image"] = json.loads(ask('{"cmd":"overlay_image","panel":"rewind","path":"strip.png"}'))
seen["save_image"] = json.loads(ask('{"cmd":"overlay_image","panel":"save_states","path":"menu.png"}'))
host("0xFFFF")
for i in range(2):  # Left, two presses
    time.sleep(0.1); host("0xFF7F"); time.sleep(0.1); host("0xFFFF")
time.sleep(0.1)
host("0xBFFF")  # Cross
until("the load", lambda: "Rewind loaded" in open(log, errors="replace").read())
ask('{"cmd":"clear_input"}')
seen["after"] = status("rewind_status")
seen["restored"] = byte()
ask('{"cmd":"quit"}')
print(json.dumps(seen))
)PY";

TEST_F(RewindSession, AHostPadDrivesTheHistoryAndTheBrowserHeadless) {
    make_exe_disc("exe.iso", 0x80010000u);
    write("browser.py", kHeadlessBrowser);
    const ProgramRun r = shell(
        "port=$(python3 -c \"import socket; s=socket.socket(); s.bind((\\\"127.0.0.1\\\", 0)); "
        "print(s.getsockname()[1])\"); env -u DISPLAY -u WAYLAND_DISPLAY -u PSX_REWIND_DEPTH -u PSX_REWIND_INTERVAL "
        "PSX_REWIND=1 PSX_DIAG_DIR=. ./psxvantro --disc exe.iso --bios bios/session_rom.bin --headless "
        "--debug-port $port > run.log 2>&1 & p=$!; python3 browser.py $port run.log > seen.json; wait $p",
        120);
    const std::string log = read_file(dir / "run.log"), text = read_file(dir / "seen.json");
    ASSERT_EQ(r.status, 0) << r.out << log;
    const nlohmann::json seen = nlohmann::json::parse(text, nullptr, false);
    ASSERT_TRUE(seen.is_object()) << text << log;
    EXPECT_FALSE(seen.contains("gave_up")) << text << log;
    EXPECT_EQ(seen["no_pad"]["enabled"], true) << text;
    EXPECT_EQ(seen["no_pad"]["snaps"], 0) << "no frame counts without a host pad";
    EXPECT_EQ(seen["closed"]["open"], false) << text;
    EXPECT_EQ(seen["closed_overlays"]["rewind_open"], false) << text;
    EXPECT_EQ(seen["closed_overlays"]["save_menu_open"], false) << text;
    EXPECT_EQ(seen["closed_image"]["error"], "overlay is not open") << text;
    EXPECT_EQ(seen["open"]["open"], true) << text;
    EXPECT_EQ(seen["open"]["title_blocked"], false) << text;
    EXPECT_EQ(seen["open"]["snaps"], seen["closed"]["snaps"]) << "opening takes no snapshot";
    EXPECT_EQ(seen["open_overlays"]["rewind_open"], true) << text;
    EXPECT_EQ(seen["open_overlays"]["rewind_blocked"], false) << text;
    EXPECT_EQ(seen["image"]["width"], 640) << text;
    EXPECT_EQ(seen["image"]["height"], 176) << text;
    EXPECT_EQ(seen["save_image"]["error"], "overlay is not open") << text;
    // The strip's own background beside its film strip, as the browser draws it.
    const Shot strip = load_shot(dir / "strip.png");
    ASSERT_EQ(strip.w, 640) << log;
    EXPECT_EQ(strip.at(600, 140), 0x101218u);
    EXPECT_TRUE(has(log, "psxvantro: Rewind\n")) << log;
    EXPECT_TRUE(has(log, "psxvantro: Rewind loaded")) << log;
    EXPECT_EQ(seen["after"]["open"], false) << text;
    EXPECT_EQ(seen["written"], "3c") << text;
    EXPECT_NE(seen["restored"], "3c") << "the machine of a snapshot taken before the write";
}

// In the window, after some frames: F8 opens the browser (not "Rewind is off"), holding Left walks
// back to the oldest snapshot, Return loads it, and a RAM byte the debug server wrote after that
// snapshot reads as it was before the write.
TEST_F(RewindSession, RewindKeyInTheWindowBringsBackAnEarlierMachine) {
    if (!window_tools_present()) GTEST_SKIP() << "xvfb-run, xdotool or ImageMagick's import is not installed";
    make_exe_disc("exe.iso", 0x80010000u);
    const std::string dbg =
        "dbg() { python3 -c 'import socket,sys; s=socket.create_connection((\"127.0.0.1\",int(sys.argv[1])),5); "
        "s.settimeout(10); s.sendall((sys.argv[2]+\"\\n\").encode()); print(s.recv(4096).decode().strip())' "
        "$PORT \"$1\"; }; ";
    const auto wait_until = [](const std::string& test, const std::string& what) {
        return "ok=; for i in $(seq 150); do if " + test +
            "; then ok=1; break; fi; sleep 0.1; done; "
            "[ -n \"$ok\" ] || echo \"gave up waiting for " +
            what + "\" >> waits.txt; ";
    };
    const std::string poke = R"(dbg '{"cmd":"write_ram","id":1,"addr":"0x80100000","val":"0x)";
    const std::string peek = R"(dbg '{"cmd":"read_ram","id":2,"addr":"0x80100000","len":1}')";
    const std::string key = "xdotool key --window $id ";
    write("steps.sh",
          dbg +
              "PORT=$((20000 + $$ % 20000)); "
              "env -u PSX_REWIND_DEPTH -u PSX_REWIND_INTERVAL PSX_REWIND=1 ./psxvantro --disc exe.iso "
              "--bios bios/session_rom.bin --no-launcher --window-title psxv-rewind --debug-port $PORT > run.log 2>&1 "
              "& p=$!; "
              "for i in $(seq 150); do id=$(xdotool search --name psxv-rewind 2>/dev/null | head -n 1); "
              "[ -n \"$id\" ] && break; sleep 0.1; done; echo id=$id; " +
              wait_until("grep -q 'debug server LISTENING' run.log", "the debug server") + "sleep 1; " + poke +
              "A5\"}' > w1.txt; sleep 1.5; " + poke + "3C\"}' > w2.txt; " + peek + " > before.txt; sleep 0.5; " + key +
              "F8; " + wait_until("grep -q '^psxvantro: Rewind$' run.log", "the browser") +
              "sleep 0.5; import -window $id open.png; "
              "xdotool keydown --window $id Left; sleep 4; xdotool keyup --window $id Left; sleep 0.2; "
              "xdotool keydown --window $id Return; sleep 0.3; xdotool keyup --window $id Return; " +
              wait_until("grep -q 'Rewind loaded' run.log", "the load") + "sleep 0.3; " + peek +
              " > after.txt; kill $p; sleep 1; kill -9 $p 2>/dev/null; wait $p\n");
    const ProgramRun r = shell(xvfb_run("1600x1200") + "sh steps.sh", 90);
    ASSERT_TRUE(has(r.out, "id=")) << r.out;
    const std::string log = read_file(dir / "run.log");
    if (has(log, "debug server bind(")) GTEST_SKIP() << "the debug server's port was taken";
    EXPECT_EQ(read_file(dir / "waits.txt"), "") << log;
    EXPECT_TRUE(has(log, "psxvantro: rewind on (interval=15 fmv=4 depth=50 ~12.5s)")) << log;
    EXPECT_FALSE(has(log, "Rewind is off")) << log;
    EXPECT_TRUE(has(read_file(dir / "before.txt"), "\"hex\":\"3c\"")) << read_file(dir / "before.txt");
    // The oldest snapshot was taken in the first frames, before either write.
    EXPECT_TRUE(has(read_file(dir / "after.txt"), "\"hex\":\"00\"")) << read_file(dir / "after.txt") << log;
    // The browser's strip over the bottom of the picture: its dark panel, not the blue quadrant.
    const Shot open = load_shot(dir / "open.png");
    ASSERT_GT(open.h, 40) << log;
    const uint32_t strip = open.at(open.w * 400 / 640, open.h - 4);  // below the hints, right of CLOSE
    EXPECT_NE(strip, 0x0000FFu) << std::hex << strip;
    EXPECT_LT(strip & 0xFF, 0x80u) << std::hex << strip;
}

}  // namespace
