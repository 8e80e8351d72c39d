// Driving psxv-dev run-exe from a test: one run with its output in a log.
#pragma once
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../disc/disc_test_util.h"

namespace run_exe_util {

inline std::vector<uint8_t> slurp(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// The run's exit status, -1 when it did not exit.
inline int run_exe(const std::string& args, const std::filesystem::path& log) {
    const std::string cmd =
        std::string("timeout 120 '") + PSXV_DEV_BIN + "' run-exe " + args + " > " + disc_test::q(log) + " 2>&1";
    const int st = std::system(cmd.c_str());
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// The demo disc: the demo program named by its SYSTEM.CNF, as an ISO image
// made in dir. Empty when the image could not be made.
inline std::filesystem::path make_demo_disc(const std::filesystem::path& dir) {
    const std::filesystem::path disc = dir / "disc";
    std::filesystem::create_directories(disc);
    std::filesystem::copy_file(std::filesystem::path(PSXV_GUEST_DIR) / "demo.exe", disc / "SLUS_000.01");
    std::ofstream(disc / "SYSTEM.CNF")
        << "BOOT = cdrom:\\SLUS_000.01;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFFF0\r\n";
    const std::filesystem::path iso = dir / "demo.iso";
    const std::string cmd =
        "xorriso -as mkisofs -quiet -V PSXV_DEMO -o " + disc_test::q(iso) + " " + disc_test::q(disc) + " 2>/dev/null";
    return std::system(cmd.c_str()) == 0 ? iso : std::filesystem::path();
}

// The demo disc booted by the built-in BIOS to each of the frames twice, with
// the environment switch `env` at 0 and at 1: the state images and pictures
// must be the same, byte for byte.
inline void expect_demo_boot_same_either_way(const char* env) {
    disc_test::ScratchDir tmp;
    const std::filesystem::path iso = make_demo_disc(tmp.p);
    ASSERT_FALSE(iso.empty());
    const std::filesystem::path log = tmp.p / "log";
    for (int frames : {150, 400}) {
        std::vector<uint8_t> state[2], png[2];
        for (int on = 0; on < 2; ++on) {
            const std::filesystem::path st = tmp.p / "s.pst", pic = tmp.p / "s.png";
            setenv(env, on ? "1" : "0", 1);
            const int rc =
                run_exe("--bios bundled --disc " + disc_test::q(iso) + " --frames " + std::to_string(frames) +
                            " --save-state " + disc_test::q(st) + " --display-png " + disc_test::q(pic),
                        log);
            unsetenv(env);
            ASSERT_EQ(rc, 0) << env << "=" << on << ", frame " << frames;
            state[on] = slurp(st);
            png[on] = slurp(pic);
        }
        ASSERT_GT(state[0].size(), 36u);
        EXPECT_TRUE(state[0] == state[1]) << "state images differ at frame " << frames << " (" << env << ")";
        EXPECT_TRUE(png[0] == png[1]) << "pictures differ at frame " << frames << " (" << env << ")";
    }
}

}  // namespace run_exe_util
