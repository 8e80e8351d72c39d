// The program with a mod: the demo disc booted by the built-in BIOS, with a
// package whose guarded main-executable write turns one triangle's colours
// magenta at the first dispatch of the entry point; a guard changed by one
// byte refuses the whole plan and the picture stays stock.
#include <stb/stb_image.h>

#include <cstdio>
#include <cstring>

#include "../mods_runtime_util.h"

using namespace mods_test;

namespace {

// Runs the real program as a child process against small discs and mod packages made for each
// test, then judges it by exit status, log text and, in some tests, one pixel of a captured frame.
// SetUp lays out a private copy of the program and its BIOS and turns the place of the triangle's
// colours in the executable into the guest address that the manifests name. A test then writes its
// package or selection, starts the program through run_briefly, run_demo or a script, and reads
// the log. Runs reuse run.log, so it has to be read before the next start.
struct DemoRun : RuntimeDir {
    // Decimal text, ready to paste into a manifest; it stays empty until SetUp has found the
    // colours.
    std::string green_address;
    fs::path builtin = fs::path(PSXV_MAIN_BIN).parent_path() / "bios" / "diraruvo.bin";

    void SetUp() override {
        RuntimeDir::SetUp();
        // GTEST_SKIP returns from SetUp and gtest then leaves out the test body, so a build
        // without the image reports skips, not failures.
        if (!fs::exists(builtin)) GTEST_SKIP() << "the built-in BIOS image is not part of this build";
        const std::string exe = slurp(fs::path(PSXV_GUEST_DIR) / "demo.exe");
        // The green triangle's three vertex colours in the program's data.
        const std::string green("\x00\xFF\x00\x00\x80\xFF\x80\x00\x00\x40\x00\x00", 12);
        // The explicit length 12 keeps the zero bytes in the pattern; as a plain C string it would
        // end at its first byte and match at offset 0.
        const size_t at = exe.find(green);
        ASSERT_NE(at, std::string::npos);
        // A second match would leave it open which copy the guest draws from, so the pattern has
        // to be unique.
        ASSERT_EQ(exe.find(green, at + 1), std::string::npos);
        uint32_t t_addr = 0;
        // A PS-X EXE keeps its load address as a little-endian word at 0x18, and its 0x800-byte
        // header is not part of the loaded image. A match at file offset 0x1000 with load address
        // 0x80010000 thus gives 0x80010800, written as 2147551232.
        std::memcpy(&t_addr, exe.data() + 0x18, 4);
        green_address = std::to_string(t_addr + uint32_t(at) - 0x800);

        fs::create_directories(dir / "bios");
        fs::copy_file(PSXV_MAIN_BIN, dir / "psxvantro");
        fs::copy_file(builtin, dir / "bios" / "diraruvo.bin");
        // The disc carries the very bytes searched above, so the address worked out from the file
        // also fits the program the guest loads.
        make_iso("demo.iso",
                 {{"SLUS_000.01", exe},
                  {"SYSTEM.CNF", "BOOT = cdrom:\\SLUS_000.01;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFFF0\r\n"}});
        write_file(dir / "game.toml", "[game]\nname = \"demo\"\nserial = \"SLUS_000.01\"\n");
    }
    // The guard is passed as 24 hex digits for 12 bytes. The replacement has the same length and
    // is ff00ff00 three times: red ff, green 00, blue ff, and the zero fourth byte that the stock
    // entries have too.
    void colour_mod(const std::string& expected) {
        package("magenta",
                "format_version = 14\nid = \"magenta\"\nversion = \"1.0.0\"\nname = \"Magenta\"\n"
                "[[target]]\ngame_id = \"*\"\n[[feature]]\nid = \"main\"\nname = \"Main\"\ndefault_enabled = true\n"
                "[[patch]]\nfeature = \"main\"\ntarget = \"main_exe\"\naddress = " +
                    green_address + "\nexpected = \"" + expected + "\"\nreplace = \"ff00ff00ff00ff00ff00ff00\"\n");
    }
    // A short run with the environment given; its log.
    std::string run_briefly(const std::string& env) {
        // The env text is pasted unquoted ahead of timeout, so it must be empty or NAME=value
        // words. On a hang, timeout sends TERM after 100 seconds and KILL 5 seconds later, and its
        // nonzero status fails the check below instead of blocking the suite.
        const std::string cmd = "cd " + quote(dir) + " && env -u DISPLAY -u PSX_DEBUG_SERVER SDL_AUDIODRIVER=dummy " +
            env +
            " timeout -k 5 100 ./psxvantro --disc demo.iso --headless --exit-at-frame 30 "
            "> run.log 2>&1";
        const int st = std::system(cmd.c_str());
        const std::string log = slurp(dir / "run.log");
        // A gtest ASSERT returns void and would not compile in a function with a result, so this
        // is an EXPECT and the caller gets the log even after a failure.
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << log;
        return log;
    }
    // The green triangle's middle in the frame 420 capture.
    uint32_t run_demo(std::string& log) {
        const std::string cmd = "cd " + quote(dir) +
            " && env -u DISPLAY SDL_AUDIODRIVER=dummy timeout -k 5 200 ./psxvantro "
            "--disc demo.iso --headless --capture-out D --capture-from 420 --capture-to 420 "
            "--exit-at-frame 420 > run.log 2>&1";
        const int st = std::system(cmd.c_str());
        log = slurp(dir / "run.log");
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << log;
        int w = 0, h = 0, n = 0;
        unsigned char* px = stbi_load((dir / "D" / "frame_000420.png").string().c_str(), &w, &h, &n, 3);
        // A missing picture must not pass as either colour. For 0xFFFFFFFF the green byte is 0xFF,
        // too high for magenta(), and rgb >> 16 is 0xFFFF, too high for greenish().
        if (!px) return 0xFFFFFFFFu;
        // Samples x = 235, y = 80. The load above asked for 3 channels, so a pixel is 3 bytes
        // whatever the file holds; at a width of 320 the offset is (80 * 320 + 235) * 3 = 77505.
        const unsigned char* p = px + (size_t(80) * w + 235) * 3;
        const uint32_t rgb = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        stbi_image_free(px);
        return rgb;
    }
};

// A loopback port nothing holds at this moment.
std::string free_port() {
    // Binding to port 0 makes the kernel pick a free port, and the socket closes when Python
    // exits, which leaves the number for the program to bind.
    FILE* pick = popen(
        "python3 -c \"import socket; s=socket.socket(); s.bind(('127.0.0.1', 0)); "
        "print(s.getsockname()[1])\"",
        "r");
    char port[16] = "";
    if (!pick) return {};
    // A child that printed nothing yields the empty string, which the callers assert against.
    // Otherwise the newline is cut below; without one, strcspn lands on the terminator and the
    // write changes nothing.
    if (!std::fgets(port, sizeof port, pick)) port[0] = 0;
    pclose(pick);
    port[std::strcspn(port, "\n")] = 0;
    return port;
}

// Pure magenta ff00ff passes with some margin for rounding. Yellow ffff00, which the rejected disc
// patch would paint, fails on both green and blue.
bool magenta(uint32_t rgb) { return (rgb >> 16) > 0xE0 && ((rgb >> 8) & 0xFF) < 0x20 && (rgb & 0xFF) > 0xE0; }
// Green must lead both other channels by more than 0x40. An even mix of the three stock vertex
// colours is about (42, 191, 42), and 191 exceeds 42 + 64 = 106.
bool greenish(uint32_t rgb) {
    return ((rgb >> 8) & 0xFF) > (rgb >> 16) + 0x40 && ((rgb >> 8) & 0xFF) > (rgb & 0xFF) + 0x40;
}

TEST_F(DemoRun, TheEntryPointAppliesThePlanAndTheCaptureShowsThePatchedColour) {
    colour_mod("00ff000080ff800000400000");
    // With the title's serial, and with none (the game.toml the build puts beside the
    // program): then the disc's own serial is the game the plan is for.
    for (const char* title :
         {"[game]\nname = \"demo\"\nserial = \"SLUS_000.01\"\n", "[game]\nname = \"psxvantro\"\n"}) {
        write_file(dir / "game.toml", title);
        std::string log;
        const uint32_t rgb = run_demo(log);
        // The engine gives this message when it refuses the values a plan is bound to, so finding
        // it would mean that the game or disc identity was not settled before the bind.
        EXPECT_EQ(log.find("Invalid resolved-plan identity"), std::string::npos) << title << log;
        EXPECT_NE(log.find("psxvantro: applied mod plan "), std::string::npos) << title << log;
        // The log only reports success; the pixel shows that the patched bytes were in memory
        // before the triangle was drawn.
        EXPECT_TRUE(magenta(rgb)) << title << std::hex << rgb << "\n" << log;
    }
}

TEST_F(DemoRun, APlanWhoseDiscPartWasRejectedIsNotCalledApplied) {
    // The same bytes on the disc, with a guard one byte off, beside a good RAM patch.
    const std::string iso = slurp(dir / "demo.iso");
    // The position in the image file goes into the manifest unchanged as the disc_user offset, so
    // the disc patch aims at the same 12 bytes that the RAM patch changes after loading.
    const size_t at = iso.find(std::string("\x00\xFF\x00\x00\x80\xFF\x80\x00\x00\x40\x00\x00", 12));
    ASSERT_NE(at, std::string::npos);
    package("both",
            "format_version = 14\nid = \"both\"\nversion = \"1.0.0\"\nname = \"Both\"\n"
            "[[target]]\ngame_id = \"*\"\n[[feature]]\nid = \"main\"\nname = \"Main\"\ndefault_enabled = true\n"
            "[[patch]]\nfeature = \"main\"\ntarget = \"main_exe\"\naddress = " +
                green_address +
                "\nexpected = \"00ff000080ff800000400000\"\nreplace = \"ff00ff00ff00ff00ff00ff00\"\n"
                "[[patch]]\nfeature = \"main\"\ntarget = \"disc_user\"\noffset = " +
                std::to_string(at) +
                "\nexpected = \"01ff000080ff800000400000\"\nreplace = \"ffff0000ffff0000ffff0000\"\n");
    std::string log;
    const uint32_t rgb = run_demo(log);
    EXPECT_NE(log.find("expected-byte guard failed; disc overlay disabled"), std::string::npos) << log;
    EXPECT_NE(log.find("psxvantro: applied the RAM patches of mod plan "), std::string::npos) << log;
    EXPECT_NE(log.find("; its disc part was rejected\n"), std::string::npos) << log;
    // This text is not a part of the "applied the RAM patches of mod plan" line expected above, so
    // the two outcomes cannot be mistaken for each other.
    EXPECT_EQ(log.find("psxvantro: applied mod plan "), std::string::npos) << log;
    // The colour tells which patch took effect: the RAM patch writes magenta, while the disc patch
    // would have written yellow.
    EXPECT_TRUE(magenta(rgb)) << std::hex << rgb << "\n" << log;
}

TEST_F(DemoRun, AModsFileBesideTheProgramStopsOnlyAStartWithMods) {
    // A plain file occupies the name of the folder, so creating the directory fails at start-up.
    write_file(dir / "mods", "not a folder");
    std::string log = run_briefly("");
    EXPECT_NE(log.find("psxvantro: the mods folder is unusable (cannot create mods directory: "), std::string::npos)
        << log;
    EXPECT_NE(log.find("); starting without mods\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("start refused"), std::string::npos) << log;
    // With a package selected the start is still refused, with the reason.
    fs::remove(dir / "mods");
    colour_mod("00ff000080ff800000400000");
    // The selection cannot be saved: no file may grow (the log goes through a pipe).
    const std::string cmd = "cd " + quote(dir) +
        " && (trap '' XFSZ; ulimit -f 0; exec env -u DISPLAY "
        "SDL_AUDIODRIVER=dummy timeout -k 5 100 ./psxvantro --disc demo.iso --headless "
        "--exit-at-frame 30) 2>&1 | cat > run.log; exit ${PIPESTATUS[0]}";
    // Ignoring XFSZ, which survives exec, turns a write over the limit into an error return
    // instead of a fatal signal. The zero limit binds only the subshell, so cat outside it can
    // still write run.log, and PIPESTATUS[0] returns the program's status rather than cat's.
    // PIPESTATUS belongs to bash, while std::system uses sh, hence the script file.
    write_file(dir / "no_room.sh", cmd);
    const int st = std::system(("bash " + quote(dir / "no_room.sh")).c_str());
    log = slurp(dir / "run.log");
    // Exactly 1 is the program's own refusal; a timeout would give 124 and a crash another value.
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 1) << log;
    EXPECT_NE(log.find("psxvantro: cannot launch with selected mods: "), std::string::npos) << log;
}

// Starts from one folder at once each save the selection through a temporary
// of their own: none removes another's, so every start plays.
TEST_F(DemoRun, StartsAtOnceFromOneFolderAllSaveTheirSelection) {
    colour_mod("00ff000080ff800000400000");
    // Occupies an obvious temporary name with foreign text; a start that wrote or renamed through
    // this name would change or remove it.
    write_file(mods / "state.toml.tmp", "another program's");
    std::string log = run_briefly("");
    EXPECT_EQ(slurp(mods / "state.toml.tmp"), "another program's") << log;
    // Cleared away so that the scan for .tmp names at the end can find only what the eight starts
    // left behind.
    fs::remove(mods / "state.toml.tmp");
    std::string cmd = "cd " + quote(dir) +
        " && for i in 1 2 3 4 5 6 7 8; do (env -u DISPLAY -u PSX_DEBUG_SERVER "
        "SDL_AUDIODRIVER=dummy timeout -k 5 100 ./psxvantro --disc demo.iso --headless --exit-at-frame 2 "
        "> p$i.log 2>&1; echo $? > p$i.status) & done; wait";
    // A bare wait returns 0 whatever its children returned, so this shows only that the shell ran;
    // the status files carry the result of each start.
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    for (int i = 1; i <= 8; i++) {
        const std::string n = std::to_string(i);
        EXPECT_EQ(slurp(dir / ("p" + n + ".status")), "0\n") << slurp(dir / ("p" + n + ".log"));
    }
    for (const auto& e : fs::directory_iterator(mods))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

// What a headless start says about mods it cannot use names the fault, not a
// launcher button: a .vmod made for another disc, a folder for a selection file.
TEST_F(DemoRun, AStartSaysWhyItsModsAreNotUsed) {
    // The digest is well formed but made up, so the package parses and installs, and the mismatch
    // with the disc comes to light only at the start.
    write_file(dir / "vsrc" / "manifest.toml",
               "format_version = 1\nid = \"frame-look\"\nversion = \"1.0\"\nname = \"Frame look\"\n[[target]]\n"
               "game_id = \"SLUS_000.01\"\nrom_sha256 = \"" +
                   std::string(64, 'a') +
                   "\"\n[[feature]]\nid = \"main\"\n"
                   "name = \"Main\"\ndefault_enabled = true\n[[plugin]]\nid = \"psx.bezel\"\nfeature = \"main\"\n");
    // Zipping from inside vsrc puts manifest.toml at the root of the archive, with no folder in
    // front of its name.
    ASSERT_EQ(run("cd " + quote(dir / "vsrc") + " && zip -q -X ../look.vmod manifest.toml").status, 0);
    RunResult in = run(std::string(PSXV_DEV_BIN) + " mods install " + quote(mods) + " " + quote(dir / "look.vmod"));
    ASSERT_EQ(in.status, 0) << in.out;
    std::string log = run_briefly("");
    EXPECT_NE(log.find("psxvantro: .vmod packages not activated: frame-look/main: This feature does not support the "
                       "selected stock ROM.\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("before Play"), std::string::npos) << log;
    // The path has to be free first: create_directories cannot make a folder where a regular file
    // stands.
    fs::remove(mods / "state.toml");
    fs::create_directories(mods / "state.toml");
    log = run_briefly("");
    EXPECT_NE(log.find("psxvantro: mods unavailable: " + (mods / "state.toml").string() + " is a folder, not a file\n"),
              std::string::npos)
        << log;
}

TEST_F(DemoRun, AGuardOneByteOffRejectsThePlanAndRamStaysStock) {
    // The first guard byte is 01 where the program holds 00; the other eleven match, so a single
    // byte decides.
    colour_mod("01ff000080ff800000400000");
    std::string log;
    const uint32_t rgb = run_demo(log);
    EXPECT_NE(log.find("psxvantro: guarded mod transaction rejected: Expected-byte guard failed"), std::string::npos)
        << log;
    EXPECT_EQ(log.find("applied mod plan"), std::string::npos) << log;
    EXPECT_TRUE(greenish(rgb)) << std::hex << rgb << "\n" << log;
}

TEST_F(DemoRun, AModCannotOpenTheDebugServerOnlyTheUserCan) {
    package("dbg",
            "format_version = 14\nid = \"dbg\"\nversion = \"1.0.0\"\nname = \"Dbg\"\n"
            "[[target]]\ngame_id = \"*\"\n[[feature]]\nid = \"main\"\nname = \"Main\"\ndefault_enabled = true\n"
            "[[plugin]]\nfeature = \"main\"\nid = \"psx.debug-server\"\n");
    // The title's port, one nothing holds at this moment.
    const std::string port = free_port();
    ASSERT_FALSE(port.empty());
    write_file(
        dir / "game.toml",
        "[game]\nname = \"demo\"\nserial = \"SLUS_000.01\"\n[runtime]\ndebug_port = " + std::string(port) + "\n");
    // The run is held (SIGSTOP) once start-up has decided, and the port is tried while it stands.
    write_file(dir / "probe.py",
               "import os, signal, socket, subprocess, sys, time\n"
               "env = dict(os.environ, SDL_AUDIODRIVER='dummy')\n"
               "env.pop('DISPLAY', None)\n"
               "env.pop('PSX_DEBUG_SERVER', None)\n"
               "if sys.argv[1]: env['PSX_DEBUG_SERVER'] = sys.argv[1]\n"
               "log = open('run.log', 'w')\n"
               "p = subprocess.Popen(['./psxvantro', '--disc', 'demo.iso', '--headless', '--exit-at-frame', '300'],\n"
               "                     stdout=log, stderr=subprocess.STDOUT, env=env)\n"
               "marks = ('it stays off', 'debug server LISTENING')\n"
               "for _ in range(6000):\n"
               "    text = open('run.log').read()\n"
               "    if any(m in text for m in marks) or p.poll() is not None: break\n"
               "    time.sleep(0.02)\n"
               "if p.poll() is None: p.send_signal(signal.SIGSTOP)\n"
               "s = socket.socket()\n"
               "print('open' if s.connect_ex(('127.0.0.1', int(sys.argv[2]))) == 0 else 'closed')\n"
               "s.close()\n"
               "p.kill()\n"
               "p.wait()\n");
    // The quotes keep an empty value as an argument of its own, and the script then leaves
    // PSX_DEBUG_SERVER unset. The text 0 is a non-empty string in Python, so it is passed on as a
    // real setting; unset and 0 are thus separate cases.
    const auto probe = [&](const std::string& env_value, std::string& log) {
        RunResult r = run("cd " + quote(dir) + " && timeout -k 5 120 python3 probe.py '" + env_value + "' " + port);
        log = slurp(dir / "run.log");
        return r.out;
    };
    std::string log;
    // The plan asks, the user has not: no port, and the run says so in one line.
    EXPECT_EQ(probe("", log), "closed\n") << log;
    EXPECT_NE(log.find("psxvantro: a mod's psx.debug-server plugin asks for the debug server; it stays off "
                       "(PSX_DEBUG_SERVER=1 or --debug-port switches it on)\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("debug server LISTENING"), std::string::npos) << log;
    // The user's switch opens it on the title's port, on the loopback address.
    EXPECT_EQ(probe("1", log), "open\n") << log;
    EXPECT_NE(log.find("debug server LISTENING on 127.0.0.1:" + std::string(port) + "\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("it stays off"), std::string::npos) << log;
    // The user's switch off wins over everything.
    EXPECT_EQ(probe("0", log), "closed\n") << log;
    EXPECT_EQ(log.find("debug server LISTENING"), std::string::npos) << log;
}

TEST_F(DemoRun, AVmodInstalledByTheToolRunsItsFrameHookOncePerFrame) {
    // A disc that draws for ever, so the debug server can be asked while it plays.
    make_iso("play.iso",
             {{"SLUS_000.01", slurp(fs::path(PSXV_GUEST_DIR) / "state_play.exe")},
              {"SYSTEM.CNF", "BOOT = cdrom:\\SLUS_000.01;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFFF0\r\n"}});
    // Taken from the finished image, because the manifest must name the digest of the exact disc
    // that is played.
    const std::string disc_sha = sha256_of(dir / "play.iso");
    write_file(dir / "vsrc" / "manifest.toml",
               "format_version = 1\nid = \"frame-look\"\nversion = \"1.0\"\nname = \"Frame look\"\n[[target]]\n"
               "game_id = \"SLUS_000.01\"\nrom_sha256 = \"" +
                   disc_sha +
                   "\"\n[[feature]]\nid = \"main\"\nname = \"Main\"\n"
                   "default_enabled = true\n[[plugin]]\nid = \"psx.bezel\"\nfeature = \"main\"\n");
    RunResult z = run("cd " + quote(dir / "vsrc") + " && zip -q -X ../look.vmod manifest.toml");
    ASSERT_EQ(z.status, 0) << z.out;
    RunResult in = run(std::string(PSXV_DEV_BIN) + " mods install " + quote(mods) + " " + quote(dir / "look.vmod"));
    ASSERT_EQ(in.status, 0) << in.out;
    EXPECT_NE(in.out.find("installed frame-look 1.0 (.vmod)"), std::string::npos) << in.out;

    const std::string port = free_port();
    ASSERT_FALSE(port.empty());
    write_file(dir / "game.toml", "[game]\nname = \"play\"\n[runtime]\ndebug_port = " + std::string(port) + "\n");
    // Two readings of the counter while the game plays, then quit.
    write_file(dir / "ask.py",
               "import json, os, socket, subprocess, sys, time\n"
               "env = dict(os.environ, SDL_AUDIODRIVER='dummy', PSX_DEBUG_SERVER='1')\n"
               "env.pop('DISPLAY', None)\n"
               "log = open('run.log', 'w')\n"
               "p = subprocess.Popen(['./psxvantro', '--disc', 'play.iso', '--headless'], stdout=log,\n"
               "                     stderr=subprocess.STDOUT, env=env)\n"
               "def ask(line):\n"
               "    s = socket.create_connection(('127.0.0.1', int(sys.argv[1])), timeout=20)\n"
               "    s.sendall(line.encode() + b'\\n')\n"
               "    data = b''\n"
               "    while True:\n"
               "        d = s.recv(65536)\n"
               "        if not d: break\n"
               "        data += d\n"
               "    return json.loads(data.decode().splitlines()[0])\n"
               "def hook():\n"
               "    r = ask('{\"cmd\":\"mod_counters\",\"id\":1}')\n"
               "    return r['frame'], [c for c in r['counters'] if c['name'] == 'vmod.frame.psx.bezel']\n"
               "try:\n"
               "    for _ in range(600):\n"
               "        if 'LISTENING' in open('run.log').read() or p.poll() is not None: break\n"
               "        time.sleep(0.05)\n"
               "    first = hook()\n"
               "    for _ in range(600):\n"
               "        second = hook()\n"
               "        if second[1] and first[1] and second[1][0]['count'] > first[1][0]['count'] + 10: break\n"
               "        time.sleep(0.05)\n"
               "    print(json.dumps([first, second]))\n"
               "finally:\n"
               "    try: ask('{\"cmd\":\"quit\",\"id\":2}')\n"
               "    except OSError: pass\n"
               "    try: p.wait(10)\n"
               "    except subprocess.TimeoutExpired: p.kill(); p.wait()\n");
    RunResult r = run("cd " + quote(dir) + " && timeout -k 5 100 python3 ask.py " + port);
    const std::string log = slurp(dir / "run.log");
    ASSERT_EQ(r.status, 0) << r.out << log;
    EXPECT_NE(log.find("psxvantro: .vmod plan active: 1 plugin(s): psx.bezel\n"), std::string::npos) << log;
    // [[frame, [counter]], [frame, [counter]]]: the hook counted every guest frame, no more, no fewer.
    unsigned long long f1 = 0, c1 = 0, l1 = 0, f2 = 0, c2 = 0, l2 = 0;
    // Matches the default output of json.dumps: tuples become arrays, separators are a comma or
    // colon plus a space, and keys keep the order of the reply. An empty counter list stops sscanf
    // early, so fewer than 6 conversions also means that the hook was never counted.
    const char* fmt =
        "[[%llu, [{\"name\": \"vmod.frame.psx.bezel\", \"count\": %llu, \"last_frame\": %llu}]], "
        "[%llu, [{\"name\": \"vmod.frame.psx.bezel\", \"count\": %llu, \"last_frame\": %llu}]]]";
    ASSERT_EQ(std::sscanf(r.out.c_str(), fmt, &f1, &c1, &l1, &f2, &c2, &l2), 6) << r.out << log;
    EXPECT_GT(c2, c1 + 10) << r.out;
    // Equal values mean one call per frame since the first: after frame 37 the count must be 37,
    // and a skipped or doubled call would part the two for good.
    EXPECT_EQ(c1, l1) << r.out;
    EXPECT_EQ(c2, l2) << r.out;
}

}  // namespace
