// Guest programs side-loaded on the built-in BIOS through psxv-dev run-exe
// --bios bundled, their results read back from RAM.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kernel_sideload {

namespace fs = std::filesystem;

// Runs a guest program on the bundled BIOS (with more run-exe options) and
// returns the RAM words it left from 0x80100000.
inline std::vector<uint32_t> run_program(const std::string& exe, uint32_t words, const std::string& options = "") {
    const fs::path dir = fs::temp_directory_path() /
        ("psxv_kernel_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(dir);
    const fs::path dump = dir / "out.bin";
    const std::string cmd = "timeout 60 '" PSXV_DEV_BIN "' run-exe '" PSXV_GUEST_DIR "/" + exe + "' --bios bundled " +
        options + " --ram-dump 0x80100000:" + std::to_string(4 * words) + ":'" + dump.string() + "' > /dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::ifstream in(dump, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<uint32_t> out(words, 0);
    if (bytes.size() == 4 * words) std::memcpy(out.data(), bytes.data(), bytes.size());
    else ADD_FAILURE() << "no RAM dump from " << exe;
    fs::remove_all(dir);
    return out;
}

}  // namespace kernel_sideload
