// SPU diagnostics: the event ring, the audio trace and its WAV dumps, and the
// shadow mixer with its verifier.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <nlohmann/json.hpp>

#include "debug/server/debug_internal.h"
#include "spu_test_util.h"

namespace {

namespace fs = std::filesystem;
using namespace spu_test;

// Drives the emulated SPU through register writes and rendered frames, then checks what the
// diagnostics report: events, tap levels and dumps, the shadow mixer's verdict and the state
// getters. The fixture supplies the shared run-up: tone_scene programs and keys the voices, and
// run_frames renders and collects the output. Trace tests go init, recording on, push frames,
// recording off, then read back by dump or statistics. Shadow tests set the switch and reset the
// mixer before building the scene, since the verdict is read after the run. Tests that compare
// several runs call SetUp again before a new one, so each starts from the fixture's state.
class SpuDiag : public SpuTest {
  protected:
    // The variable goes first because a recognised word in it overrides the setting: with "1"
    // still there, the call with 0 would leave the shadow on. Both outlive a test, so leaving
    // either behind would change the tests that follow.
    void TearDown() override {
        unsetenv("PSX_AUDIO_SHADOW");
        spu_shadow_set_enabled(0);
    }
    // Renders in chunks of at most 8192 frames and drains the output after each one, so the output
    // never has to hold the whole run. The last chunk is the remainder; 3 * 65536 + 8192 frames
    // take 25 full chunks, and n = 0 gives an empty vector.
    std::vector<uint32_t> run_frames(uint32_t n) {
        std::vector<uint32_t> out;
        for (uint32_t done = 0; done < n; done += 8192) {
            frames(std::min<uint32_t>(8192, n - done));
            const std::vector<uint32_t> part = pop_all();
            out.insert(out.end(), part.begin(), part.end());
        }
        return out;
    }
    // A sine on voice 0 (to the reverb) and, optionally, noise on voice 1.
    void tone_scene(bool noise) {
        // Bit 0x80 turns the reverb on; the 8 shifted by 10 goes in the noise clock field, which
        // matters only when voice 1 plays noise.
        spu_on(0x80 | (0x8 << 10));
        w(REV_BASE, 0xF000);
        w(REV_VOL_L, 0x3000);
        w(REV_VOL_R, 0x3000);
        const uint16_t preset[32] = {0x40,  0x20,  0x6000, 0x5000, 0x4000, 0,     0,     0x2000, 0x3000, 0x2000, 0x7F0,
                                     0x6F0, 0x500, 0x4F0,  0x300,  0x2F0,  0x7E0, 0x6E0, 0x600,  0x5F0,  0,      0,
                                     0,     0,     0x5E0,  0x4E0,  0x200,  0x1F0, 0x100, 0x0F0,  0x7000, 0x7000};
        for (uint32_t i = 0; i < 32; i++) w(REVERB + 2 * i, preset[i]);
        // An ADPCM block decodes to 28 samples, so these 700 samples fill 25 blocks. The flag
        // count must match the block count, so change both together.
        upload(0x1000, adpcm_encode(sine(28 * 25, 100, 12000), loop_flags(25)));
        voice_at(0, 0x1000);
        w(EON_LO, 1);
        if (noise) {
            voice_at(1, 0x1000);
            w(voice_reg(1, VOL_L), 0x1800);
            w(voice_reg(1, VOL_R), 0x1800);
            w(NON_LO, 2);
        }
        // Key-on comes last, so the voices start with their address, volume, reverb and noise bits
        // already in place. Mask 3 starts voices 0 and 1 in the same write.
        w(KON_LO, noise ? 3 : 1);
    }
};

// Each key-on write of one voice adds one record. Sequence numbers run from 0 and count on past
// the ring's size, which is how the test tells overwritten records from kept ones.
TEST_F(SpuDiag, EventRingKeepsTheNewestRecordsOldestFirst) {
    for (uint32_t v = 0; v < 3; v++) w(KON_LO, 1u << v);
    SpuEvent ev[10];
    ASSERT_EQ(spu_event_get(ev, 10), 3u);
    for (uint32_t i = 0; i < 3; i++) {
        EXPECT_EQ(ev[i].sequence, i);
        EXPECT_EQ(ev[i].voice, i);
    }
    EXPECT_EQ(spu_event_get(nullptr, 10), 0u);
    // The modulo keeps the bit inside the 16-bit register. With the three earlier records this
    // makes SPU_EVENT_RING + 3 in all, so sequences 0 to 2 drop out.
    for (uint32_t i = 0; i < SPU_EVENT_RING; i++) w(KON_LO, 1u << (i % 16));
    EXPECT_EQ(spu_event_total(), SPU_EVENT_RING + 3u);
    // The five spare entries start zeroed. The newest record has sequence SPU_EVENT_RING + 2, so a
    // 0 in the last entry can only mean that nothing was written there.
    std::vector<SpuEvent> all(SPU_EVENT_RING + 5);
    ASSERT_EQ(spu_event_get(all.data(), uint32_t(all.size())), SPU_EVENT_RING);
    EXPECT_EQ(all[0].sequence, 3u) << "the three oldest were overwritten";
    EXPECT_EQ(all.back().sequence, 0u) << "untouched past the count";
    spu_event_reset();
    EXPECT_EQ(spu_event_total(), 0u);
}

TEST_F(SpuDiag, WavDumpOfATapWritesItsFramesBehindAStandardHeader) {
    audio_trace_init();
    std::vector<uint32_t> f(100);
    // Puts 3 * i in the low half and i in the high half, so the two channels differ. Frame 99
    // holds 297 and 99, and no product carries into the upper half.
    for (uint32_t i = 0; i < 100; i++) f[i] = i * 0x00010003u;
    // Not asked for, the taps keep nothing: no frames, no levels, no register writes.
    ASSERT_EQ(audio_trace_recording(), 0);
    // Taken as a baseline, so the checks below rest on the difference and not on the trace
    // starting at zero.
    const uint64_t events = audio_trace_events_total();
    audio_trace_pcm(1, f.data(), 100);
    w(MAIN_L, 0x1234);
    EXPECT_EQ(audio_trace_tap_total(1), 0u);
    EXPECT_EQ(audio_trace_events_total(), events);
    audio_trace_set_recording(1);
    audio_trace_pcm(1, f.data(), 100);
    // Writes the same value as before recording began, so a write that changes nothing must still
    // count as an event.
    w(MAIN_L, 0x1234);
    audio_trace_set_recording(0);
    EXPECT_EQ(audio_trace_events_total(), events + 1);
    const fs::path path = fs::temp_directory_path() / ("psxv_tap1_" + std::to_string(getpid()) + ".wav");
    ASSERT_EQ(audio_trace_dump_wav(1, path.c_str(), -1, 0), 100);
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    // 44 bytes of header and 100 frames of 4 bytes each.
    ASSERT_EQ(bytes.size(), 444u);
    EXPECT_EQ(std::string(bytes.data(), 4), "RIFF");
    uint32_t data_size, first_frame, rate;
    // In a standard WAV header the sample rate is at byte 24 and the data size at byte 40. Byte 48
    // is the second frame, chosen because frame 0 is all zeros and would prove little. Copying
    // straight into integers relies on a little-endian host.
    std::memcpy(&rate, &bytes[24], 4);
    std::memcpy(&data_size, &bytes[40], 4);
    std::memcpy(&first_frame, &bytes[48], 4);
    EXPECT_EQ(rate, 44100u);
    EXPECT_EQ(data_size, 400u);
    EXPECT_EQ(first_frame, 0x00010003u);
    EXPECT_EQ(audio_trace_dump_wav(1, path.c_str(), 90, 0), 10) << "from frame 90";
    EXPECT_EQ(audio_trace_dump_wav(1, path.c_str(), 100, 0), -1) << "nothing at or past the total";
    EXPECT_EQ(audio_trace_dump_wav(2, path.c_str(), -1, 0), -1) << "nothing traced";
    EXPECT_EQ(audio_trace_dump_wav(4, path.c_str(), -1, 0), -1);
    EXPECT_EQ(audio_trace_dump_wav(1, "/nonexistent-dir/x.wav", -1, 0), -1);
    fs::remove(path);
    AudioTraceStats st;
    audio_trace_get_stats(&st);
    EXPECT_EQ(st.total[1], 100u);
    // Frame 0 is the only silent one.
    EXPECT_EQ(st.nonzero[1], 99u);
    EXPECT_EQ(st.audible[1], 100u - 86u) << "larger magnitude above 256 (3 x i > 256 from i = 86)";
    EXPECT_EQ(st.low_water, 0) << "unset";
    EXPECT_EQ(st.peak[1], 3 * 99);
}

// The levels are taken several frames a step: every lane and every tail
// length must count as one frame at a time does, the most negative sample
// included, and the peak carries from one batch to the next.
TEST_F(SpuDiag, TapLevelsCountEachFrameWhateverTheBatchLength) {
    audio_trace_init();
    audio_trace_set_recording(1);
    // The values sit on both sides of the 256 threshold in either sign, so 256 must not count as
    // audible while 257 and -257 must. The two extremes test the magnitude.
    const int16_t samples[] = {0, 1, -1, 256, -256, 257, -257, 32767, -32768, 300, -9000, 12};
    uint64_t total = 0, nonzero = 0, audible = 0;
    int32_t peak = 0;
    uint32_t seed = 7;
    // Batch lengths around every vector width, each a different frame mix.
    for (uint32_t len : {1u, 2u, 3u, 5u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 33u, 64u, 735u}) {
        SCOPED_TRACE("batch of " + std::to_string(len));
        std::vector<uint32_t> f(len);
        for (uint32_t& x : f) {
            // A fixed seed makes the frame mix the same on each run, so a failure can be repeated.
            seed = seed * 1103515245u + 12345u;
            // The cast to uint16_t stops a negative low sample from spreading its sign over the
            // high half: -1 must become 0x0000FFFF.
            x = uint16_t(samples[(seed >> 8) % 12]) | uint32_t(uint16_t(samples[(seed >> 20) % 12])) << 16;
        }
        // The loudest sample on the right, last, where a tail is taken a frame at a time.
        if (len == 9) f[8] = 0x80000000u;
        for (uint32_t x : f) {
            // Widening to 32 bits before taking the magnitude lets -32768 become 32768, which a
            // 16-bit sample cannot hold. A frame counts by its louder channel.
            const int32_t m = std::max(std::abs(int32_t(int16_t(x))), std::abs(int32_t(int16_t(x >> 16))));
            nonzero += m != 0;
            audible += m > 256;
            peak = std::max(peak, m);
        }
        total += len;
        audio_trace_pcm(1, f.data(), len);
        AudioTraceStats st;
        // The statistics add up over batches, so they are compared with running totals after each
        // one; the trace message then names the length that broke them.
        audio_trace_get_stats(&st);
        EXPECT_EQ(st.total[1], total);
        EXPECT_EQ(st.peak[1], peak);
        EXPECT_EQ(st.nonzero[1], nonzero);
        EXPECT_EQ(st.audible[1], audible);
    }
    audio_trace_set_recording(0);
}

// The ring takes a batch several frames a step with the rest one at a time:
// batches of every length around the step leave each frame in its place.
TEST_F(SpuDiag, TapRingHoldsEveryFrameOfABatchOfAnyLength) {
    audio_trace_init();
    audio_trace_set_recording(1);
    std::vector<uint32_t> all;
    for (uint32_t len : {1u, 7u, 8u, 9u, 15u, 16u, 17u, 23u, 735u}) {
        std::vector<uint32_t> f(len);
        // Multiplies the frame's running number, counted from 1 across batches, by an odd
        // constant. That is one-to-one in 32 bits, so a lost, repeated or misplaced frame cannot
        // pass for another.
        for (uint32_t& x : f) x = 0x9E3779B9u * uint32_t(all.size() + (&x - f.data()) + 1);
        audio_trace_pcm(2, f.data(), len);
        all.insert(all.end(), f.begin(), f.end());
    }
    audio_trace_set_recording(0);
    const fs::path path = fs::temp_directory_path() / ("psxv_tap2_" + std::to_string(getpid()) + ".wav");
    ASSERT_EQ(audio_trace_dump_wav(2, path.c_str(), -1, 0), int64_t(all.size()));
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    fs::remove(path);
    ASSERT_EQ(bytes.size(), 44u + all.size() * 4u);
    std::vector<uint32_t> got(all.size());
    std::memcpy(got.data(), &bytes[44], all.size() * 4u);
    EXPECT_EQ(got, all);
}

// A batch that runs over the ring's end goes on at its start: a dump of the
// newest frames reads them in order across the turn.
TEST_F(SpuDiag, TapRingKeepsABatchAcrossItsEnd) {
    audio_trace_init();
    audio_trace_set_recording(1);
    // Leaves three free slots before the ring's end, so the batch of eight puts three frames there
    // and the other five at the start.
    std::vector<uint32_t> fill(AUDIO_TRACE_FRAMES - 3, 0x00020002u), across(8);
    audio_trace_pcm(3, fill.data(), uint32_t(fill.size()));
    for (uint32_t i = 0; i < 8; i++) across[i] = 0x00010000u * (i + 1) + i;
    audio_trace_pcm(3, across.data(), 8);
    audio_trace_set_recording(0);
    const fs::path path = fs::temp_directory_path() / ("psxv_tap3_" + std::to_string(getpid()) + ".wav");
    // The start is a frame number counted since the trace began, not a ring slot. The total is
    // AUDIO_TRACE_FRAMES + 5, so starting at AUDIO_TRACE_FRAMES - 4 gives nine frames: the last
    // fill frame and the eight across the end.
    ASSERT_EQ(audio_trace_dump_wav(3, path.c_str(), int64_t(AUDIO_TRACE_FRAMES) - 4, 0), 9);
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    fs::remove(path);
    ASSERT_EQ(bytes.size(), 44u + 9u * 4u);
    std::vector<uint32_t> got(9), want = {0x00020002u};
    std::memcpy(got.data(), &bytes[44], 36);
    want.insert(want.end(), across.begin(), across.end());
    EXPECT_EQ(got, want);
}

// Each recognised word is paired with the opposite setting, so only the environment can produce
// the expected result. "onward" begins with "on" but is no match, so the setting decides, tried
// both ways.
TEST_F(SpuDiag, ShadowSwitchComparesWholeWords) {
    struct Case {
        const char* value;
        int setting;
        int expect;
    } cases[] = {{"yes", 0, 1}, {"ON", 0, 1},  {"True", 0, 1},  {"1", 0, 1},      {"no", 1, 0},
                 {"0", 1, 0},   {"off", 1, 0}, {"FALSE", 1, 0}, {"onward", 0, 0}, {"onward", 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.value) + " over setting " + std::to_string(c.setting));
        setenv("PSX_AUDIO_SHADOW", c.value, 1);
        spu_shadow_set_enabled(c.setting);
        EXPECT_EQ(spu_shadow_enabled(), c.expect);
    }
    unsetenv("PSX_AUDIO_SHADOW");
    spu_shadow_set_enabled(1);
    EXPECT_EQ(spu_shadow_enabled(), 1) << "unset: the setting decides";
}

TEST_F(SpuDiag, ASilentGameNeverProvesTheShadow) {
    spu_shadow_set_enabled(1);
    spu_shadow_reset();
    spu_on();
    // Longer than the 3 * 65536 + 8192 frames in which a tone is proven in the tests below, so the
    // verdict here is not down to a short run.
    run_frames(4 * 65536);
    SpuShadowInfo info;
    spu_shadow_get_info(&info);
    EXPECT_EQ(info.enabled, 1);
    EXPECT_EQ(info.proven, 0);
}

TEST_F(SpuDiag, CdInputKeepsTheCanonicalMixBitForBit) {
    auto run = [&](int shadow) {
        SetUp();
        spu_shadow_set_enabled(shadow);
        spu_shadow_reset();
        tone_scene(false);
        // Reads the control register back so that the reverb and noise bits from tone_scene
        // survive when the CD audio bit is added.
        w(CTRL, r(CTRL) | 0x1);
        w(CD_VOL_L, 0x4000);
        // One quiet CD frame, 64 on both channels, for each output frame to be run.
        std::vector<uint32_t> cd(3 * 65536, 0x00400040u);
        spu_cd_audio_push(cd.data(), uint32_t(cd.size()));
        return run_frames(3 * 65536);
    };
    const std::vector<uint32_t> canon = run(0);
    // Only the shadowed run is captured, since that is the one expected to print the message.
    testing::internal::CaptureStderr();
    const std::vector<uint32_t> shadowed = run(1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(shadowed, canon);
    EXPECT_NE(err.find("CD/XA input: canonical mix immediately"), std::string::npos) << err;
}

// A proven shadow replaces the mix; what it cannot rebuild from voice slots
// (noise voices, the reverb return) must still be heard.
TEST_F(SpuDiag, AProvenShadowStillCarriesNoiseAndReverb) {
    // Returns the sum of squared steps between neighbouring left samples and the sum of squared
    // samples. Noise jumps from sample to sample while a smooth tone moves little, so the first
    // follows the noise voice and the second the overall level. Starting at from + 1 gives each
    // sample a predecessor.
    auto roughness = [](const std::vector<uint32_t>& f, size_t from) {
        double d = 0, e = 0;
        for (size_t i = from + 1; i < f.size(); i++) {
            const double a = left(f[i]), b = left(f[i - 1]);
            d += (a - b) * (a - b);
            e += a * a;
        }
        return std::make_pair(d, e);
    };
    spu_shadow_set_enabled(0);
    tone_scene(true);
    const std::vector<uint32_t> canon = run_frames(3 * 65536 + 8192);

    SetUp();
    spu_shadow_set_enabled(1);
    spu_shadow_reset();
    tone_scene(true);
    const std::vector<uint32_t> shadowed = run_frames(3 * 65536 + 8192);
    SpuShadowInfo info;
    spu_shadow_get_info(&info);
    ASSERT_EQ(info.proven, 1) << "correlation " << info.correlation << " ratio " << info.level_ratio;
    // Without this the ratios below could pass for the wrong reason: if the canonical mix were
    // still playing, both would be exactly 1.
    EXPECT_NE(shadowed, canon) << "the shadow mix is heard";
    // Leaves the last 8192 frames for the comparison, after the run-up that the verifier needs.
    const size_t from = 3 * 65536;
    const auto [d_canon, e_canon] = roughness(canon, from);
    const auto [d_shadow, e_shadow] = roughness(shadowed, from);
    EXPECT_NEAR(d_shadow / d_canon, 1.0, 0.2) << "the noise voice is still there";
    EXPECT_NEAR(e_shadow / e_canon, 1.0, 0.2) << "and the level with the reverb";
}

// The debug server's display_timing reply gives the shadow mixer's record as
// it stands: the reset state while the shadow is off, and what its verifier
// made of a sounding tone while it is on.
TEST_F(SpuDiag, DisplayTimingRepliesWithTheShadowsRecord) {
    for (const int on : {0, 1}) {
        SCOPED_TRACE(on ? "shadow on, a tone proven" : "shadow off");
        SetUp();
        spu_shadow_set_enabled(on);
        spu_shadow_reset();
        tone_scene(false);
        run_frames(3 * 65536 + 8192);
        SpuShadowInfo info;
        spu_shadow_get_info(&info);
        ASSERT_EQ(info.enabled, on);
        ASSERT_EQ(info.proven, on);
        ASSERT_GT(info.gain, 0.0f);
        if (on) { ASSERT_GT(info.correlation, 0.5f); }
        // The raw text is kept because the number of decimals is checked on it; parsing would turn
        // "60.000000" and "60.0" into the same number.
        const std::string line = debug_server_run_line(R"({"cmd":"display_timing"})");
        // The rates carry six decimals, the fast-forward target one.
        EXPECT_TRUE(std::regex_search(line, std::regex(R"("guest_hz":\d+\.\d{6},"pacer_hz":\d+\.\d{6},)"))) << line;
        EXPECT_TRUE(std::regex_search(line, std::regex(R"("fast_forward_target":\d+\.\d,)"))) << line;
        const nlohmann::json t = nlohmann::json::parse(line);
        EXPECT_EQ(t["spu_hq_enabled"], info.enabled);
        EXPECT_EQ(t["spu_hq_proven"], info.proven);
        EXPECT_EQ(t["spu_hq_reverts"], info.reverts);
        // The values have passed through decimal text, so they are compared within a tolerance,
        // unlike the integers above.
        EXPECT_NEAR(t["spu_hq_correlation"].get<double>(), info.correlation, 1e-6);
        EXPECT_NEAR(t["spu_hq_level_ratio"].get<double>(), info.level_ratio, 1e-6);
        EXPECT_NEAR(t["spu_hq_gain"].get<double>(), info.gain, 1e-6);
    }
}

TEST_F(SpuDiag, GettersDescribeRegistersAndVoices) {
    spu_on(0x80);
    // Bit 15 puts the left volume in sweep mode, which is what sweep_l_mask must show for voice 3.
    w(voice_reg(3, VOL_L), 0x8000 | 0x10);
    w(EON_LO, 1u << 3);
    w(NON_LO, 1u << 3);
    w(IRQ_ADDR, 0x123);
    // Addresses are written in units of 8 bytes: 0x200 here reads back as 0x1000, as 0x123 does as
    // 0x918. It is set before the key-on that starts the voice from it.
    w(voice_reg(3, START), 0x200);
    w(KON_LO, 1u << 3);
    SpuGlobalState gs;
    spu_get_global_state(&gs);
    EXPECT_EQ(gs.voices_on, 1u << 3);
    EXPECT_EQ(gs.sweep_l_mask, 1u << 3);
    EXPECT_EQ(gs.irq_addr, 0x123u * 8);
    EXPECT_EQ(gs.reverb_on, 1);
    SpuMixVoiceState vs;
    spu_get_mix_voice_state(3, &vs);
    EXPECT_EQ(vs.flags, 3);
    EXPECT_EQ(vs.addr, 0x1000u);
    // There are 24 voices, 0 to 23, so 30 must read as off, and the private getter must return 0
    // for 24, the first number past the end.
    spu_get_voice_state(30, &vs);
    EXPECT_EQ(vs.on, 0);
    EXPECT_EQ(spu_get_private_voice_state(24, &vs), 0);
    SpuDebugInfo di;
    spu_debug_info(&di);
    EXPECT_EQ(di.key_on_count, 1u);
    EXPECT_EQ(di.main_l, 0x7FFE / 2) << "the main volume in force, halved";
}

}  // namespace
