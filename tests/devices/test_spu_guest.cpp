// A bare-metal program uploads an ADPCM sine through DMA channel 4 and keys
// voice 0; psxv-dev run-exe --wav records the mix, and sox measures it.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "spu_test_util.h"

namespace {

namespace fs = std::filesystem;
using namespace spu_test;

std::string run(const std::string& cmd) {
    std::string out;
    std::FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    std::array<char, 512> buf;
    while (std::fgets(buf.data(), int(buf.size()), p)) out += buf.data();
    pclose(p);
    return out;
}

double sox_rough_frequency(const std::string& wav) {
    const std::string out = run("sox '" + wav + "' -n remix 1 stat 2>&1");
    const size_t at = out.find("Rough   frequency:");
    if (at == std::string::npos) return -1;
    return std::stod(out.substr(at + 18));
}

std::vector<uint8_t> read_file(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

TEST(SpuGuest, DmaUploadedSineKeyedAtPitch1000PlaysAtItsFrequency) {
    // 441 Hz: 100 samples a period, 7 periods in 25 looping blocks.
    constexpr size_t BLOCKS = 25;
    const std::vector<uint8_t> adpcm = adpcm_encode(sine(BLOCKS * 28, 100.0, 12000.0), loop_flags(BLOCKS));
    std::vector<uint8_t> exe = read_file(fs::path(PSXV_GUEST_DIR) / "spu_sine.exe");
    const char marker[] = "SPUSINE!";
    auto it = std::search(exe.begin(), exe.end(), marker, marker + 8);
    ASSERT_NE(it, exe.end()) << "the program's sample buffer";
    ASSERT_LE(size_t(std::distance(it, exe.end())), exe.size());
    std::copy(adpcm.begin(), adpcm.end(), it);

    const fs::path dir = fs::temp_directory_path() / ("psxv_spu_guest_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path patched = dir / "sine.exe", wav = dir / "out.wav";
    std::ofstream(patched, std::ios::binary).write(reinterpret_cast<const char*>(exe.data()), std::streamsize(exe.size()));
    const std::string cmd = std::string("timeout 60 '") + PSXV_DEV_BIN + "' run-exe '" + patched.string() +
                            "' --frames 90 --wav '" + wav.string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;

    const std::vector<uint8_t> bytes = read_file(wav);
    ASSERT_GE(bytes.size(), 44u);
    uint32_t rate, data;
    uint16_t channels, bits;
    std::memcpy(&channels, &bytes[22], 2);
    std::memcpy(&rate, &bytes[24], 4);
    std::memcpy(&bits, &bytes[34], 2);
    std::memcpy(&data, &bytes[40], 4);
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(rate, 44100u);
    EXPECT_EQ(bits, 16);
    EXPECT_EQ(data + 44u, bytes.size());
    // 90 frames of 566,204 cycles at 768 cycles per sample.
    EXPECT_NEAR(double(data / 4), 90.0 * 566204 / 768, 2.0);

    const double f = sox_rough_frequency(wav.string());
    EXPECT_NEAR(f, 441.0, 441.0 * 0.02) << "sox rough frequency";
    if (!std::getenv("PSXV_KEEP")) fs::remove_all(dir);
}

}  // namespace
