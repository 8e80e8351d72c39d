// A private folder holding a copy of the session test program, the stand-in
// ROM beside it, a game.toml and a small disc, and helpers to run it.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>

#include <stb/stb_image.h>

#include "../../debug_ask_util.h"
#include "../../xvfb_test_util.h"

namespace session_test {

namespace fs = std::filesystem;

struct ProgramRun {
    int status;  // exit status, or 128 + signal
    std::string out;
};

inline std::string read_file(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

inline bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

using debug_ask::kDebugAskPrelude;

struct SessionDir : ::testing::Test {
    fs::path dir;

    void SetUp() override {
        dir = fs::temp_directory_path() /
            ("psxv-session-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
             std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "bios");
        fs::copy_file(TESTBIOS_BIN, dir / "psxvantro");
        fs::copy_file(SESSION_ROM, dir / "bios" / "session_rom.bin");
        write("game.toml", "[game]\nname = \"Demo\"\nserial = \"SLUS_123.45\"\n");
        make_iso("x.iso", "SLUS_123.45");
    }
    void TearDown() override { fs::remove_all(dir); }

    void write(const std::string& name, const std::string& text) {
        fs::create_directories((dir / name).parent_path());
        std::ofstream(dir / name, std::ios::binary) << text;
    }
    void make_iso(const std::string& name, const std::string& boot) {
        fs::path src = dir / (name + ".d");
        write(name + ".d/SYSTEM.CNF", "BOOT = cdrom:\\" + boot + ";1\r\nTCB = 4\r\n");
        write(name + ".d/" + boot, std::string(4096, 'x'));
        std::string cmd =
            "xorriso -as mkisofs -quiet -o '" + (dir / name).string() + "' '" + src.string() + "' 2>/dev/null";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    // A disc whose boot file is a PS-X EXE header with this entry PC: the key
    // save states and rewind are armed with.
    void make_exe_disc(const std::string& name, uint32_t entry) {
        std::string head(2048, '\0');
        head.replace(0, 8, "PS-X EXE");
        for (int i = 0; i < 4; ++i) {
            head[size_t(0x10 + i)] = char(entry >> (8 * i));
            head[size_t(0x18 + i)] = char(entry >> (8 * i));
        }
        head[0x1D] = 0x08;  // 2 KiB of text
        const fs::path src = dir / (name + ".d");
        write(name + ".d/SYSTEM.CNF", "BOOT = cdrom:\\SLUS_123.45;1\r\nTCB = 4\r\n");
        write(name + ".d/SLUS_123.45", head + std::string(2048, '\0'));
        const std::string cmd =
            "xorriso -as mkisofs -quiet -o '" + (dir / name).string() + "' '" + src.string() + "' 2>/dev/null";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    // Runs a shell command line in the folder; "$P" is the program with the disc and ROM arguments.
    ProgramRun shell(const std::string& script, int limit_s = 60) {
        std::string cmd = "cd '" + dir.string() +
            "' && export P='./psxvantro --disc x.iso --bios bios/session_rom.bin' && "
            "export SDL_AUDIODRIVER=dummy && timeout -k 5 " +
            std::to_string(limit_s) + " sh -c '" + script + "' 2>&1";
        ProgramRun r{-1, {}};
        FILE* p = popen(cmd.c_str(), "r");
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
        int st = pclose(p);
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        return r;
    }
    ProgramRun run(const std::string& args, int limit_s = 60) {
        return shell("env -u DISPLAY -u WAYLAND_DISPLAY $P " + args, limit_s);
    }
    std::string report() { return read_file(dir / "psx_last_run_report.json"); }
    std::vector<std::string> files(const std::string& sub) {
        std::vector<std::string> out;
        std::error_code ec;
        for (auto& e : fs::directory_iterator(dir / sub, ec)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

// The value of a "key": number in the run report, or -1.
inline double report_number(const std::string& report, const std::string& key) {
    size_t at = report.find("\"" + key + "\": ");
    if (at == std::string::npos) return -1;
    return std::atof(report.c_str() + at + key.size() + 4);
}

// A PNG screenshot as RGB, with a pixel reader (0xRRGGBB); empty when unreadable.
struct Shot {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    uint32_t at(int x, int y) const {
        const uint8_t* p = &rgb[(size_t(y) * w + x) * 3];
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
};

inline Shot load_shot(const fs::path& p) {
    Shot s;
    int n = 0;
    if (unsigned char* d = stbi_load(p.string().c_str(), &s.w, &s.h, &n, 3)) {
        s.rgb.assign(d, d + size_t(s.w) * s.h * 3);
        stbi_image_free(d);
    }
    return s;
}

// xvfb-run on a free display of the session tests' range, then the command.
inline std::string xvfb_run(const std::string& screen = "1280x1024") {
    return xvfb_test::xvfb_run(xvfb_test::Displays::Session, screen);
}

// xvfb-run, xdotool and ImageMagick's import, which the window tests drive.
inline bool window_tools_present() {
    return std::system(
               "command -v xvfb-run >/dev/null 2>&1 && command -v xdotool >/dev/null 2>&1 && "
               "command -v import >/dev/null 2>&1") == 0;
}

// Asks a running product's debug server, once its log says it listens on
// the port: argv is the port, the log, then one request per argument; each
// reply goes to standard output on its own line, and the last asks it to quit.
inline const std::string kAskScript = std::string(kDebugAskPrelude) + R"PY(
wait_listening(45)
for line in sys.argv[3:] + ['{"cmd":"quit"}']:
    print(ask(line).strip())
)PY";

// Starts the product headless with the debug server and runs script (a
// kDebugAskPrelude script) with its port, its log and script_args.
inline ProgramRun run_with_script(SessionDir& d, const std::string& script, const std::string& env,
                                  const std::string& args, const std::string& script_args) {
    d.write("ask.py", script);
    // A port free when chosen can be taken before the product binds it: the
    // script then ends with 75 and the run starts again on another port.
    return d.shell(
        "for try in 1 2 3; do "
        "port=$(python3 -c \"import socket; s=socket.socket(); s.bind((\\\"127.0.0.1\\\", 0)); "
        "print(s.getsockname()[1])\"); env -u DISPLAY -u WAYLAND_DISPLAY " +
            env + " $P --headless " + args + " --debug-port $port > run.log 2>&1 & p=$!; python3 ask.py $port run.log" +
            script_args +
            "; if [ $? -eq 75 ] && [ $try -lt 3 ]; then kill $p 2>/dev/null; wait $p; continue; fi; wait $p; st=$?; "
            "break; "
            "done; exit $st",
        90);
}

// Starts the product headless with the debug server, sends each request
// (a JSON object) once it listens and answers the replies, one a line, and
// the product's log in log.
inline ProgramRun ask_product(SessionDir& d, const std::string& env, const std::string& args,
                              const std::vector<std::string>& requests, std::string& log) {
    std::string quoted;
    for (const std::string& q : requests) {
        std::string esc;
        for (char ch : q) esc += ch == '"' ? std::string("\\\"") : std::string(1, ch);
        quoted += " " + esc;
    }
    ProgramRun r = run_with_script(d, kAskScript, env, args, quoted);
    log = read_file(d.dir / "run.log");
    return r;
}

inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = std::min(text.find('\n', at), text.size());
        out.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

}  // namespace session_test
