/*
 * Checks the window icon lookup and the audio device layer on top of SDL. The icon tests build
 * small folder trees and see which file is picked, once inside a helper program started from its
 * own folder. The audio tests run on SDL's dummy driver, where a device either pulls data through
 * a callback or has data pushed into a queue. The last test plays a tone through the disk driver
 * in a child process and has sox measure the file.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <SDL.h>
#include <stb/stb_image_write.h>

#include "host/sdl_glue.h"
#include "host_test_util.h"
#include "psx_sdl_glue.h"

using host_test::read_file;
using host_test::run_capture;
using host_test::ScratchDir;
using host_test::write_file;

namespace {

namespace fs = std::filesystem;

// The files are added from the lowest priority to the highest, so each new one has to win over
// those already there: ../assets first, then the program folder, then its own assets folder.
TEST(WindowIcon, CandidateOrder) {
    ScratchDir dir;
    std::string base = dir.file("bin");
    fs::create_directories(base);
    EXPECT_EQ(sdl_glue_icon_candidate(base), "");
    fs::create_directories(dir.file("assets"));
    write_file(dir.file("assets/psxvantro.png"), "x");
    // Both sides are normalized because the candidate may reach the parent folder through "..".
    EXPECT_EQ(fs::path(sdl_glue_icon_candidate(base)).lexically_normal(), fs::path(dir.file("assets/psxvantro.png")));
    write_file(base + "/psxvantro.png", "x");
    EXPECT_EQ(sdl_glue_icon_candidate(base), base + "/psxvantro.png");
    fs::create_directories(base + "/assets");
    write_file(base + "/assets/psxvantro.png", "x");
    EXPECT_EQ(sdl_glue_icon_candidate(base), base + "/assets/psxvantro.png");
    // A folder of that name is not an icon.
    fs::remove(base + "/assets/psxvantro.png");
    fs::create_directory(base + "/assets/psxvantro.png");
    EXPECT_EQ(sdl_glue_icon_candidate(base), base + "/psxvantro.png");
}

TEST(WindowIcon, ApplyIgnoresNullWindowAndPathIsStable) {
    psx_apply_window_icon(nullptr, nullptr);
    // The two results are compared as pointers, so the second call must return the same stored
    // string although its argument differs.
    const char* a = psx_window_icon_path("/nonexistent/prog");
    const char* b = psx_window_icon_path(nullptr);
    EXPECT_EQ(a, b);  // computed once
}

// A copy of the helper in a fresh folder finds the icon in ../assets from its
// own executable folder (not from the current folder) and applies it.
TEST(WindowIcon, LookupFromExecutableFolderAndApply) {
    ScratchDir dir;
    fs::create_directories(dir.file("bin"));
    fs::create_directories(dir.file("assets"));
    std::string exe = dir.file("bin/helper");
    fs::copy_file(HOST_HELPER_BIN, exe);
    // A real 16 by 16 image with four bytes per pixel is needed because the helper also applies
    // the icon; the order test only needs files that exist.
    std::vector<uint8_t> rgba(16 * 16 * 4, 0x80);
    ASSERT_NE(stbi_write_png(dir.file("assets/psxvantro.png").c_str(), 16, 16, 4, rgba.data(), 16 * 4), 0);
    std::string out;
    ASSERT_EQ(run_capture({exe, "icon"}, &out, 30), 0) << out;
    EXPECT_EQ(fs::path(out.substr(0, out.find('\n'))).lexically_normal(), fs::path(dir.file("assets/psxvantro.png")));
}

// The driver member is constructed before SetUp runs and destroyed after TearDown, so SDL sees the
// dummy driver for the whole life of the subsystem. TearDown closes the device before the
// subsystem goes away, and that also works when a test has closed it already.
class AudioGlue : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError(); }
    void TearDown() override {
        psx_sdl_audio_close();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    // The variable, not a hint: a driver named in the environment wins over a hint.
    host_test::ScopedEnv driver{"SDL_AUDIODRIVER", "dummy"};
    // The callback chooses the path: with one the device pulls its data, with null the data is
    // queued.
    static PsxAudioSpec make_audio_spec(PsxAudioCallback cb, void* user) {
        PsxAudioSpec s{};
        s.freq = 44100;
        s.format = 0x8010;
        s.channels = 2;
        s.samples = 1024;
        s.mode_flag = 1;
        s.callback = cb;
        s.userdata = user;
        return s;
    }
};

struct Pieces {
    std::vector<int> sizes;
};

// Notes the length of each request and fills it with a nonzero byte, so served bytes differ from a
// zeroed buffer. The device keeps the pointer to Pieces, which therefore has to outlive it.
void record_pieces(void* user, uint8_t* stream, int len) {
    static_cast<Pieces*>(user)->sizes.push_back(len);
    std::memset(stream, 0x11, size_t(len));
}

TEST_F(AudioGlue, PullPathServesRequestsIn16KiBPieces) {
    Pieces pieces;
    PsxAudioSpec want = make_audio_spec(record_pieces, &pieces), have;
    // The 0xFF fill shows that the open call writes the fields itself, including the null callback
    // and the zero mode_flag.
    std::memset(&have, 0xFF, sizeof have);
    uint32_t dev = psx_sdl_audio_open(&want, &have);
    ASSERT_NE(dev, 0u) << SDL_GetError();
    EXPECT_EQ(have.freq, 44100);
    EXPECT_EQ(have.format, 0x8010);
    EXPECT_EQ(have.channels, 2);
    EXPECT_EQ(have.samples, 1024);
    EXPECT_EQ(have.callback, nullptr);
    EXPECT_EQ(have.mode_flag, 0u);
    EXPECT_EQ(psx_sdl_audio_open(&want, nullptr), 0u);  // one device at a time

    // Paused: SDL does not call the feed, so we can drive it alone.
    std::vector<uint8_t> buf(20000, 0);
    psx_sdl_audio_lock(dev);
    sdl_glue_audio_feed(nullptr, buf.data(), int(buf.size()));
    psx_sdl_audio_unlock(dev);
    // A request of 20000 bytes is cut at 16384, which leaves 3616 for the second piece.
    EXPECT_EQ(pieces.sizes, (std::vector<int>{16384, 3616}));
    EXPECT_EQ(buf.front(), 0x11);
    EXPECT_EQ(buf.back(), 0x11);
    EXPECT_EQ(psx_sdl_audio_queue(dev, buf.data(), 4), -1);  // no queue on a pull device

    psx_sdl_audio_close();
    // A second close must do nothing, as the fixture's TearDown closes once more.
    psx_sdl_audio_close();
    // After close the feed leaves silence and nothing else works.
    std::memset(buf.data(), 0x55, buf.size());
    sdl_glue_audio_feed(nullptr, buf.data(), 100);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(buf[99], 0);
    EXPECT_EQ(psx_sdl_audio_queue(dev, buf.data(), 4), -1);
    EXPECT_EQ(psx_sdl_audio_resume(dev), -1);
    EXPECT_EQ(psx_sdl_audio_queued_size(), 0);
    // These calls return nothing to check; with a handle that is no longer open they just have to
    // come back.
    psx_sdl_audio_set_paused(dev, 1);
    psx_sdl_audio_clear();
    psx_sdl_audio_lock(dev);
    psx_sdl_audio_unlock(dev);
}

TEST_F(AudioGlue, PushPathQueuesMeasuresAndClears) {
    EXPECT_EQ(psx_sdl_audio_open(nullptr, nullptr), 0u);
    PsxAudioSpec want = make_audio_spec(nullptr, nullptr);
    uint32_t dev = psx_sdl_audio_open(&want, nullptr);
    ASSERT_NE(dev, 0u) << SDL_GetError();
    std::vector<uint8_t> pcm(4096, 0);
    // 4096 bytes are 1024 frames of two 16-bit channels, and the queue is measured in bytes, not
    // frames.
    ASSERT_EQ(psx_sdl_audio_queue(dev, pcm.data(), uint32_t(pcm.size())), 0);
    EXPECT_EQ(psx_sdl_audio_queued_size(), 4096);  // paused: nothing consumed yet
    psx_sdl_audio_clear();
    EXPECT_EQ(psx_sdl_audio_queued_size(), 0);
}

// Strips leading and trailing all-zero frames (the paused device and the end
// of the run write silence).
std::string trim_silence(const std::string& raw) {
    size_t frames = raw.size() / 4, first = 0, last = frames;
    auto silent = [&](size_t f) { return std::memcmp(raw.data() + 4 * f, "\0\0\0\0", 4) == 0; };
    while (first < frames && silent(first)) ++first;
    while (last > first && silent(last - 1)) --last;
    return raw.substr(4 * first, 4 * (last - first));
}

// A missing name gives -1, which fails both tolerance checks of the caller instead of passing
// unnoticed.
double sox_field(const std::string& stat, const std::string& name) {
    size_t at = stat.find(name);
    if (at == std::string::npos) return -1;
    size_t colon = stat.find(':', at);
    return std::atof(stat.c_str() + colon + 1);
}

TEST(AudioGlueOutput, ToneThroughDiskDriverHasItsFrequencyAndLength) {
    if (!fs::exists("/usr/bin/sox")) GTEST_SKIP() << "sox missing";
    ScratchDir dir;
    std::string raw = dir.file("out.raw");
    // The child gets the parent's environment without its SDL variables, so that only the three
    // added below steer the audio.
    std::vector<std::string> env_store;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "SDL_", 4) != 0) env_store.emplace_back(*e);
    env_store.push_back("SDL_AUDIODRIVER=disk");
    env_store.push_back("SDL_DISKAUDIOFILE=" + raw);
    env_store.push_back("SDL_DISKAUDIODELAY=0");
    // The pointers are taken only after env_store is complete, because a growing vector moves its
    // strings and would leave them dangling. The list must end with a null pointer.
    std::vector<char*> envp;
    for (auto& s : env_store) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string out;
    ASSERT_EQ(run_capture({HOST_HELPER_BIN, "tone", "2.0", "1000"}, &out, 60, envp.data(), true), 0) << out;

    std::string tone = trim_silence(read_file(raw));
    std::string trimmed = dir.file("tone.raw");
    write_file(trimmed, tone);
    std::string stat;
    // Raw data has no header, so rate, sample type and channel count are spelled out. The remix
    // step measures the first channel only.
    ASSERT_EQ(run_capture({"/usr/bin/sox", "-t", "raw", "-r", "44100", "-e", "signed", "-b", "16", "-c", "2", trimmed,
                           "-n", "remix", "1", "stat"},
                          &stat, 60, environ, true),
              0)
        << stat;
    double hz = sox_field(stat, "Rough   frequency");
    double secs = sox_field(stat, "Length (seconds)");
    EXPECT_NEAR(hz, 1000.0, 10.0) << stat;
    // 0.001 seconds is about 44 frames at 44100 Hz, enough room for silent frames of the tone
    // itself that the trimming takes off at its ends.
    EXPECT_NEAR(secs, 2.0, 0.001) << stat;
}

}  // namespace
