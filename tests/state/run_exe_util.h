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

}  // namespace run_exe_util
