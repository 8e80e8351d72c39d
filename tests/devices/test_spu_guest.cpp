// A bare-metal program uploads an ADPCM sine through DMA channel 4 and keys
// voice 0; psxv-dev run-exe --wav records the mix, and sox measures it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "../disc/player_disc_util.h"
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
    std::ofstream(patched, std::ios::binary)
        .write(reinterpret_cast<const char*>(exe.data()), std::streamsize(exe.size()));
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

namespace {

// Over the last `span` frames of a 16-bit stereo WAV: the longest stretch
// of near-silent frames and the left channel's sign changes.
struct Gaps {
    size_t frames = 0, longest_quiet = 0, crossings = 0;
};

Gaps quiet_stretches(const std::vector<uint8_t>& wav, size_t span) {
    Gaps g;
    if (wav.size() < 44) return g;
    const size_t n = (wav.size() - 44) / 4;
    g.frames = n;
    size_t run = 0;
    int last = 0;
    for (size_t i = n > span ? n - span : 0; i < n; i++) {
        const uint8_t* f = &wav[44 + 4 * i];
        const int l = int16_t(f[0] | f[1] << 8), r = int16_t(f[2] | f[3] << 8);
        run = (std::abs(l) < 2000 && std::abs(r) < 2000) ? run + 1 : 0;
        g.longest_quiet = std::max(g.longest_quiet, run);
        if ((l > 0 && last < 0) || (l < 0 && last > 0)) g.crossings++;
        if (l != 0) last = l;
    }
    return g;
}

// From a disc through the player's binary, headless with a WAV capture: a
// guest whose frames last four vertical blanks, with the SPU's interrupt on
// (so the pump also runs between blanks), plays its tone without a gap.
TEST(SpuGuest, ALongFrameGuestsToneIsCapturedWithoutAGap) {
    if (!disc_test::have_builtin_bios()) GTEST_SKIP() << "no built-in BIOS image";
    disc_test::ScratchDir scratch;
    const fs::path& dir = scratch.p;
    ASSERT_TRUE(disc_test::make_player_disc(dir, "spu_long_frames.exe", "SLUS_777.02"));
    const std::string log = run("cd '" + dir.string() + "' && env -u DISPLAY SDL_AUDIODRIVER=dummy timeout -k 5 120 " +
                                "./psxvantro --disc x.iso --headless --capture-wav out.wav --exit-at-frame 900 2>&1");
    const std::vector<uint8_t> wav = read_file(dir / "out.wav");
    // The program starts some six seconds in, after the BIOS; the last eight are its tone.
    const Gaps g = quiet_stretches(wav, 8 * 44100);
    EXPECT_GT(g.frames, size_t(14 * 44100)) << log;
    EXPECT_EQ(g.longest_quiet, 0u) << log;
    // A square wave of 28 samples a period.
    EXPECT_NEAR(double(g.crossings) / 2 / 8, 44100.0 / 28, 2.0) << log;
}

}  // namespace
