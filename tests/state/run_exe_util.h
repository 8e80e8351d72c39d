// Driving psxv-dev run-exe from a test: one run with its output in a log.
#pragma once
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
    const std::string cmd = std::string("timeout 120 '") + PSXV_DEV_BIN + "' run-exe " + args + " > " +
                            disc_test::q(log) + " 2>&1";
    const int st = std::system(cmd.c_str());
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// The demo disc: the demo program named by its SYSTEM.CNF, as an ISO image
// made in dir. Empty when the image could not be made.
inline std::filesystem::path make_demo_disc(const std::filesystem::path& dir) {
    const std::filesystem::path disc = dir / "disc";
    std::filesystem::create_directories(disc);
    std::filesystem::copy_file(std::filesystem::path(PSXV_GUEST_DIR) / "demo.exe", disc / "SLUS_000.01");
    std::ofstream(disc / "SYSTEM.CNF") << "BOOT = cdrom:\\SLUS_000.01;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFFF0\r\n";
    const std::filesystem::path iso = dir / "demo.iso";
    const std::string cmd = "xorriso -as mkisofs -quiet -V PSXV_DEMO -o " + disc_test::q(iso) + " " + disc_test::q(disc) +
                            " 2>/dev/null";
    return std::system(cmd.c_str()) == 0 ? iso : std::filesystem::path();
}

}  // namespace run_exe_util
