// The launcher window under Xvfb: a copy of the program with its pictures in
// a folder of its own, run with an automation script; screenshots are read
// back as pictures for pixel probes.
#pragma once
#include <gtest/gtest.h>
#include <stb/stb_image.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "../xvfb_test_util.h"

namespace fs = std::filesystem;

namespace launcher_test {

inline std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

inline bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct Picture {
    int w = 0, h = 0;
    unsigned char* px = nullptr;
    explicit Picture(const fs::path& p) {
        int n = 0;
        px = stbi_load(p.c_str(), &w, &h, &n, 3);
    }
    ~Picture() { stbi_image_free(px); }
    uint32_t at(int x, int y) const {
        const unsigned char* p = px + (size_t(y) * w + x) * 3;
        return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    }
    // Pixels within tol of rgb on every channel inside [x0, x1) x [y0, y1).
    int count_near(int x0, int y0, int x1, int y1, uint32_t rgb, int tol = 12) const {
        int n = 0;
        for (int y = std::max(0, y0); y < std::min(h, y1); ++y)
            for (int x = std::max(0, x0); x < std::min(w, x1); ++x) {
                const uint32_t c = at(x, y);
                bool near = true;
                for (int s = 0; s < 24; s += 8)
                    near = near && std::abs(int((c >> s) & 255) - int((rgb >> s) & 255)) <= tol;
                n += near;
            }
        return n;
    }
    // Mean brightness of a rectangle (0..255).
    double brightness(int x0, int y0, int x1, int y1) const {
        double sum = 0;
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x, ++n) {
                const uint32_t c = at(x, y);
                sum += ((c >> 16) + ((c >> 8) & 255) + (c & 255)) / 3.0;
            }
        return n ? sum / n : 0;
    }
};

struct LauncherWindow : ::testing::Test {
    fs::path dir;
    void SetUp() override {
        if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
        const fs::path builtin = fs::path(PSXV_MAIN_BIN).parent_path() / "bios" / "diraruvo.bin";
        if (!fs::exists(builtin)) GTEST_SKIP() << "the built-in BIOS image is not part of this build";
        dir = fs::temp_directory_path() /
            ("psxv-launcher-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
             std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "bios");
        fs::copy_file(PSXV_MAIN_BIN, dir / "psxvantro");
        fs::copy_file(builtin, dir / "bios" / "diraruvo.bin");
        // The launcher's pictures, drawn when the project was built.
        fs::copy(PSXV_ASSETS_DIR, dir / "assets", fs::copy_options::recursive);
        write("game.toml", "[game]\nname = \"Demo\"\nserial = \"SLUS_123.45\"\n");
        make_iso("x.iso", "SLUS_123.45", fs::path(PSXV_GUEST_DIR) / "session_picture.exe");
    }
    void TearDown() override {
        if (!dir.empty() && !std::getenv("KEEP_TEST_DIR")) fs::remove_all(dir);
    }
    void write(const std::string& name, const std::string& text) {
        fs::create_directories((dir / name).parent_path());
        std::ofstream(dir / name, std::ios::binary) << text;
    }
    void make_iso(const std::string& name, const std::string& boot, const fs::path& exe) {
        const fs::path src = dir / (name + ".d");
        write(name + ".d/SYSTEM.CNF", "BOOT = cdrom:\\" + boot + ";1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFF00\r\n");
        if (exe.empty()) write(name + ".d/" + boot, std::string(4096, 'x'));
        else fs::copy_file(exe, src / boot);
        fs::create_directories((dir / name).parent_path());
        const std::string cmd =
            "xorriso -as mkisofs -quiet -o '" + (dir / name).string() + "' '" + src.string() + "' 2>/dev/null";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    // Runs the program with a launcher script under its own X server; returns its log. The exit
    // status goes to a file of its own: a rebuild helper that the launcher leaves running shares
    // run.log's write offset and would write over a line appended after the launcher ended.
    std::string run(const std::string& script, const std::string& args, int* status, const std::string& beside = "",
                    int limit_s = 120) {
        return start(script, "--launcher " + args, status, beside, limit_s);
    }
    // The same with the command line as given; as_player: the launcher opens as settings and
    // options say, not as the test runner's PSX_NO_LAUNCHER would have it.
    bool as_player = false;
    // Shell run before the program starts (a window manager it must find at start-up).
    std::string before;
    std::string start(const std::string& script, const std::string& args, int* status, const std::string& beside = "",
                      int limit_s = 120) {
        const std::string cmd = "cd '" + dir.string() + "' && rm -f run.log status.txt && " +
            (as_player ? "unset PSX_NO_LAUNCHER && " : "") + "SDL_AUDIODRIVER=dummy TVR_SCRIPT='" + script +
            "' timeout -k 5 " + std::to_string(limit_s) + " " +
            xvfb_test::xvfb_run(xvfb_test::Displays::Launcher, "1280x800") + "sh -c '" + before + "./psxvantro " +
            args + " > run.log 2>&1 & p=$!; " + beside + " wait $p; echo $? > status.txt' > xvfb.log 2>&1";
        const int st = std::system(cmd.c_str());
        std::string log = slurp(dir / "run.log");
        const std::string code = slurp(dir / "status.txt");
        *status = WIFEXITED(st) && !code.empty() ? std::atoi(code.c_str()) : -1;
        // No status: the X server or the time limit ended the run; say which.
        if (*status == -1) log += "\n[xvfb-run exit " + std::to_string(st) + "]\n" + slurp(dir / "xvfb.log");
        return log;
    }
};

}  // namespace launcher_test
