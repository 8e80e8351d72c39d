// Side-loaded guest programs on the built-in BIOS's kernel, through
// psxv-dev run-exe --bios bundled: threads opened, switched and closed
// through the kernel calls.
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

namespace fs = std::filesystem;

namespace {

// Runs a guest program on the bundled BIOS and returns the RAM words it
// left from 0x80100000.
std::vector<uint32_t> run_program(const std::string& exe, uint32_t words) {
    const fs::path dir = fs::temp_directory_path() /
                         ("psxv_kernel_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(dir);
    const fs::path dump = dir / "out.bin";
    const std::string cmd = "timeout 60 '" PSXV_DEV_BIN "' run-exe '" PSXV_GUEST_DIR "/" + exe +
                            "' --bios bundled --ram-dump 0x80100000:" + std::to_string(4 * words) + ":'" +
                            dump.string() + "' > /dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::ifstream in(dump, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<uint32_t> out(words, 0);
    if (bytes.size() == 4 * words) std::memcpy(out.data(), bytes.data(), bytes.size());
    else ADD_FAILURE() << "no RAM dump from " << exe;
    fs::remove_all(dir);
    return out;
}

TEST(KernelSideload, AThreadSwitchReturnsToTheCallerWithItsRegisters) {
    const std::vector<uint32_t> r = run_program("kernel_threads.exe", 24);
    EXPECT_EQ(r[0], 0xFF000001u) << "thread 1, the first free block";
    EXPECT_EQ(r[1], 1u) << "the switch back answers 1";
    for (uint32_t i = 0; i < 8; i++) EXPECT_EQ(r[2 + i], 0x50000000u + 0x01010000u * i) << "s" << i;
    EXPECT_EQ(r[10], 0x5E0E0000u) << "fp";
    EXPECT_EQ(r[11], 0x5C0C0000u) << "gp";
    EXPECT_EQ(r[12], r[20]) << "sp";
    EXPECT_EQ(r[13], r[21]) << "ra: back after the call";
    EXPECT_EQ(r[14], 1u) << "the close";
    EXPECT_EQ(r[16], r[17]) << "the thread starts with sp = fp";
    EXPECT_NE(r[16], r[12]) << "on its own stack";
    EXPECT_EQ(r[18], 0x6C0C0000u) << "and its own gp";
}

}  // namespace
